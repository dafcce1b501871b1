// The state that all windows of one editor user interface share ("ui:window-shared-
// data", the object "ui.window-shared-data" of the editor description):
// - the registered windows (full names of window renderers, oldest first), which of
//   them a modal window blocks ("is-blocked" on each window's view), the main window
//   and the open popup window;
// - the animation clock, the pointer and keyboard state (CHIDInfo), the update-timer
//   groups (one child "group-timer" per period);
// - the view whose click waits to act (a list's click-to-edit), which the next press,
//   key or change of the key focus in any window ends;
// - the image preparation pool: the views' requests for image layers prepared at
//   their window's total scale, collected per scale factor while a window prepares a
//   frame and scaled once per layer and scale on the calling thread and a few worker
//   threads before the frame renders (CWindowSharedDataPrepare.cpp), with the pool of
//   request records;
// - the path to the window opener and closer (children ".window-opener" and
//   ".window-closer"), to which opening windows and closing window trees go.
//
// Views reach it as CViewWindowServices. Windows are referred to by full name and
// resolved on use.
//
// Threads: main thread only, except the preparation: while prepareImages runs, its
// worker threads share the pending and prepared maps of one scale group under the
// prepare lock (a spin lock held only for map operations).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Platform/CSpinLock.h"
#include "UI/Bitmaps/CLayerRequestPool.h"
#include "UI/Views/CViewServices.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CWindowOpenClose.h"

namespace bvk {

class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowRenderer;

class CWindowSharedData : public CObject, public CViewWindowServices {
 public:
  // Pending and finished preparation of one scale factor.
  struct CScaleGroup {
    double scale = 0.0;
    // Layer -> its scaled copy at this scale (the copies belong to the layers).
    CPoolAddrMap<CImageLayer*> prepared;
    // Layer -> the records waiting for its copy; the count of the map is the number of
    // pending jobs.
    CPoolAddrMap<CArray<CLayerBlit*>> pending;
    int64_t pixelWork = 0;    // P: target pixels of the queued requests
    int64_t rescaleWork = 0;  // R: bytes read and written by the rescaling
  };

  CString focusViewPath;
  CString keyFocusWindowName;
  CPoolIntMap<CUpdateTimerGroup*> timerGroups;  // interval (ms) -> group child
  CHIDInfo hidInfo;                             // pointer and keyboard state
  CString hintViewPath;
  CString hintWindowPath;
  CStringArray mouseViewChain;  // the view under the mouse and its ancestors, innermost first
  CString pressedViewPath;      // the intercepting view that captures the mouse
  CString pressOriginViewPath;  // the view that received the last press
  uint8_t mouseChangeBusy = 0;
  uint8_t mouseChangePending = 0;
  uint8_t eventDispatch = 0;  // set while runModalEvents hands a native event on
  uint8_t rightClickSimulated = 0;
  int32_t heldButton = 63;  // '?': no button held
  CString mainWindowPath;
  CString popupOpenerPath;
  CString popupWindowPath;
  CString pendingMouseViewPath;
  CString pressedWindowPath;
  double animationTime = 0.0;  // seconds since program start
  int32_t popupCounter = 0;    // numbers the popup windows ("popup-1" first), incremented before use
  CTarget<CWindowCloserService*> windowCloser;
  CTarget<CWindowOpenerService*> windowOpener;
  CStringArray windowList;  // full names of the registered renderers, oldest first
  CSpinLock prepareLock;    // guards the maps of the scale groups
  CArray<CScaleGroup*> scaleGroups;
  CLayerRequestPool requests;

  CWindowSharedData() = default;
  ~CWindowSharedData() override;

  // The CObject phase; the opener and closer paths; the animation clock starts.
  [[nodiscard]] CError* initChilds() override;

  // ---- clock ------------------------------------------------------------------------
  // Animation time := seconds since program start on the user interface's clock
  // (CPlatformWindowSystem::clockNs).
  void updateAnimationTime();

  // ---- windows ----------------------------------------------------------------------
  // Appends the window's name (no duplicate check), then recomputes the blocked windows.
  [[nodiscard]] CError* addWindow(CWindowRenderer* window);
  // Removes the first entry of the window's name, recomputes the blocked windows and,
  // when the window is the main window, forgets the main window. The process is the
  // host's: closing the main window never ends it.
  [[nodiscard]] CError* removeWindow(CWindowRenderer* window);
  // "is-blocked" on every window's view: while a window whose view has
  // "is-modal-window" is listed, the newest such window and the windows inside its
  // view stay unblocked and all others are blocked; then the hint and the mouse view
  // are cleared.
  [[nodiscard]] CError* updateBlockedWindows();
  // Closes the window and every registered window inside its view through one close
  // queue named after the window: modal windows first, newest first within each pass.
  [[nodiscard]] CError* closeWindowTree(CWindowRenderer* window);
  void setMainWindow(CWindowRenderer* window);
  CWindowRenderer* getMainWindow();
  // Remembers the open popup (nulls: none).
  void setPopup(CObject* opener, CWindowRenderer* popup);
  CWindowRenderer* getPopupWindow();
  // The view of the open popup window, or null.
  CView* getPopupView();
  void setPressedWindow(CWindowRenderer* window);
  CWindowRenderer* getPressedWindow();
  // The first registered window whose "unique-name" equals the text.
  CWindowRenderer* findWindowByUniqueName(const CString& name);
  // Forwards to the window opener.
  [[nodiscard]] CError* openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                     CAttrMap& params, const CString& waitPath, bool showErrors);
  // Hands up to count native events to the windows (the first waited for with wait),
  // then tells whether a registered window is open and not closing. From inside an
  // event it dispatched: true at once.
  bool runModalEvents(bool wait, int32_t count);

  // ---- update timers ----------------------------------------------------------------
  // Files the timer in the group of its interval, creating the group from the
  // run-time template "ui:update-timer-group" when there is none.
  [[nodiscard]] CError* addUpdateTimer(CUpdateTimer* timer);
  // Takes the timer out of its group; a group left empty goes with its system timer
  // (once its tick is over when the group is ticking).
  void removeUpdateTimer(CUpdateTimer* timer);
  CUpdateTimerGroup* findTimerGroup(int32_t interval) const;
  // The editor's window cannot be seen (the host hid it without closing the view): every
  // group's system timer stops, a group made meanwhile starts stopped, until it is seen
  // again.
  void setTimersSuspended(bool on);
  bool timersSuspended = false;

  // ---- mouse view, hint, focus and cursor ---------------------------------------------
  // The view under the pointer: in the open popup window when the pointer lies in
  // it, else in the window (null: none); strictly inside the window view's inner
  // borders; through the window's tile-grid hit test with both flags passed on.
  CView* findViewAtMouse(CWindowRenderer* window, bool hintSearch, bool skipClickThrough);
  // Makes the view (null: none) the view under the mouse: "mouse-exit" to the views
  // left, "mouse-enter" to those entered (innermost first, none in a disabled
  // branch), "mouse-top-exit" to every ancestor of the new view, then
  // "mouse-exit-top" to the old innermost view and "mouse-enter-top" to the new one.
  // A call made while one runs is deferred and runs at its end with the latest view.
  [[nodiscard]] CError* setMouseView(CView* view);
  // The view whose hint the status of its window (or of the given window) shows. The
  // window that showed the hint before shows none once the hint belongs to another
  // window, or to no view at all (also when the view went with its window).
  [[nodiscard]] CError* changeHintView(CView* view, CWindowRenderer* window);
  // Writes the hint of the hint view (or of its nearest ancestor that has one) into
  // the "title" of the hint window's status object.
  [[nodiscard]] CError* setHintView();
  // Writes a hint into a window's status object ("window-status-path" of its root view);
  // a window without one shows its hints in the main window's status object. An empty
  // hint shows the status object's "rest-title".
  [[nodiscard]] CError* showHint(CWindowRenderer* window, const CString& hint);
  // Moves the key focus to a focusable view (null or not focusable: no focus view):
  // "blur" to the old one, "focus" ("is-tab") to the new one, and the key-focus window
  // follows.
  [[nodiscard]] CError* setFocusView(CView* view, bool isTab);
  // Takes the key focus from a view of the window, if one holds it, before the window
  // closes: the view loses the focus as on a click elsewhere (an edit in it ends and
  // keeps what was typed; only Escape cancels).
  [[nodiscard]] CError* releaseFocusIn(CWindowRenderer* window);
  // What lies under the pointer may have changed while it rested (a window closed, the
  // host showed the editor again, a window took another size): the next frame of the main
  // window follows it (followPointer).
  void followPointerSoon() { pointerMayHaveMoved = 1; }
  // The mouse view and the hint become those of what lies under the pointer now: a move
  // to where the pointer is, handed to the newest of the windows that holds it, or none
  // (the status line rests) when the pointer is over no window of the editor. Nothing
  // while a button is held.
  [[nodiscard]] CError* followPointer();
  uint8_t pointerMayHaveMoved = 0;
  void setPressedView(CView* view);
  void setPressOriginView(CView* view);
  // A view's pending click: what a view does a while after a click unless the user does
  // something else first (a list's click on its selected item asks for the item's edit
  // box after a delay). Any press in a window of the editor, any key and any change of
  // the key focus end it before they are handled, by "cancel-pending-click" to the view,
  // so that nothing opens by itself later over what the user went on to do. One at a
  // time: a view that arms one ends another view's. The view clears its own once it
  // acted on it or dropped it.
  [[nodiscard]] CError* setPendingClickView(CView* view);
  void clearPendingClickView(CView* view);
  [[nodiscard]] CError* cancelPendingClick();
  CString pendingClickViewPath;
  // Hides (false) or shows (true) the cursor with a balance count; more shows than
  // hides is logged.
  void showCursor(bool show);
  // Shows a hidden cursor whatever the balance.
  void showCursorForced();

  // ---- image preparation (CWindowSharedDataPrepare.cpp) -------------------------------
  // CViewWindowServices.
  double getAnimationTime() override { return animationTime; }
  CLayerBlit* takeLayerRequest() override { return requests.take(); }
  // A layer in row format fills the record at once; else the request joins the group
  // of its scale: filled at once when the layer is prepared at that scale, else queued
  // on the layer's job with its opacity, colour and flag, adding its work estimate.
  void addPrepareJob(CLayerBlit* record, CImageLayer* layer, const CColor& color, bool absolute, double opacity,
                     double totalScale) override;
  // Runs the queued jobs of every group with up to limit extra threads, then returns
  // every record handed out since the last call to the free list.
  void prepareImages(int32_t limit);
  // Takes one pending job of the group and fills its records; true when more jobs
  // were waiting. Any thread.
  bool runPrepareJob(CScaleGroup* group);
  // The group of exactly that scale, or null.
  CScaleGroup* findScaleGroup(double scale) const;

  // The work estimate of one request for the layer at scale sigma: P += target pixels;
  // R += bytes of the rescaling (nothing when sigma is the layer's own scale).
  static void addRequestWork(const CImageLayer& layer, double sigma, int64_t& pixelWork, int64_t& rescaleWork);
  // Extra threads for jobs pending jobs of work P, R under the limit: one per 800,000
  // units of 35 P + 14 R (rounded half away from zero), at most jobs - 1 and limit.
  static int32_t prepareThreadCount(int32_t jobs, int64_t pixelWork, int64_t rescaleWork, int32_t limit);

  // The preparation job of a worker thread: runs the group's jobs until none is left.
  class CPrepareThread;

 private:
  // The window renderers of the window list, oldest first; the first lookup failure
  // is returned.
  [[nodiscard]] CError* resolveWindows(CArray<CWindowRenderer*>& out);
  CWindowRenderer* resolveWindow(const CString& path);
};

}  // namespace bvk
