// The window renderer ("ui:window-renderer"): turns one view tree of the editor
// description into one window of the window seam (Platform/CPlatformWindow.h), the
// main editor window embedded in the host's window or a stand-alone window (popup,
// helper window, preset manager). It is declared as the child of the window's root
// view and drives it: reads the placement attributes of the root view, keeps the
// window's scale record (pixel ratio and total scale) in the root view's area, keeps
// the window in step with the laid-out size, owns the four window timers (children
// ".render-timer", ".update-actual-pos-timer", and ".auto-click-timer" and
// ".deactivate-timer" where they apply), receives the window's events as framework
// events, and renders the dirty sectors of its sector map (the root view's render
// tile grid) into the window.
//
// Files: CWindowRenderer.cpp (life cycle, scale, geometry, the small event handlers),
// CWindowRendererRender.cpp (frames: dirty sectors, draw lists with occlusion and the
// cached static background, render threads, presenting), CWindowRendererNative.cpp
// (the seam window, its events, screens and the placement, input and close steps).
//
// Coordinates: screen positions are global points (top-left origin of the main
// display, y downwards); view areas and sectors are device pixels of the window; the
// scale record converts between them.
//
// Threads: the main thread runs everything but the sector rendering, which the main
// thread shares with the render threads while a paint runs (onPaint).
#pragma once
#include <cstdint>
#include <memory>

#include "Audio/Plugin/CEditorWindow.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Graphics/CRect.h"
#include "Platform/CPlatformWindow.h"
#include "Platform/CPlatformWindowView.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Windows/CHIDInfo.h"

namespace bvk {

class CGlobalSettings;
class CIntervalTimer;
class CObjectEventBridge;
class CRenderTileGrid;
class CUpdateTimer;
class CView;
class CWindowSharedData;
struct CRenderTile;

// The parts of rectangle a outside rectangle b, appended to out: when they overlap,
// the left strip, the right strip (both of a's full height), then the top and the
// bottom strip over the overlapping columns; when they do not, a whole.
void subtractIntRect(const CIntRect& a, const CIntRect& b, CArray<CIntRect, 8 * sizeof(CIntRect)>& out);

class CWindowRenderer : public CObject, public CPlatformWindowOwner, public CKeyFocusWindow, public CEditorWindow {
 public:
  // ---- native side ----------------------------------------------------------------
  std::unique_ptr<CPlatformWindow> platformWindow;   // the seam window
  std::unique_ptr<CPlatformWindowView> contentView;  // what the tiles draw into (platformWindow's)
  double popupAnchorX = 0.0, popupAnchorY = 0.0;
  bool popupAnchorSet = false;  // the anchor's origin is recorded (it may well be 0, 0)
  CObject* popupPositionTimer = nullptr;  // child of popup and helper windows
  // The pop-up that was open when this pop-up window opened (its full name; empty for
  // none), until onPopupChanged has closed what this one replaces of its chain.
  CString replacedPopupPath;
  uint64_t hostParent = 0;  // the host's parent window while embedded
  double autoClickDeadline = 0.0;
  CUpdateTimer* autoClickTimer = nullptr;
  CObjectEventBridge* eventBridge = nullptr;
  CPlatformIntRect appliedFrame;  // points, as last given to the window
  CUpdateTimer* deactivateTimer = nullptr;
  double openTime = 0.0;
  uint8_t layerPending = 1;
  uint8_t frameChangePending = 0;
  CTarget<CGlobalSettings*> globalSettings;
  uint8_t mouseMoved = 0;
  uint8_t isHelperWindow = 0;
  uint8_t embedded = 0;
  uint8_t isLocalPopup = 0;
  uint8_t isMainWindow = 0;
  uint8_t mouseInside = 0;
  // The last key dispatched was the editor's (see handleKey).
  uint8_t keyUsed = 0;
  uint8_t isPluginVst = 0;
  uint8_t isPopupWindow = 0;
  uint8_t closePending = 0;
  uint8_t closing = 0;  // its close was performed; it goes once its root view is released
  uint8_t nativeOpen = 0;
  uint8_t positionStored = 0;
  uint8_t positionStoredGlobally = 0;
  // The user dragged the window (CWinDrag): its place is the user's from then on, and a
  // window centred at its parent is no longer centred again.
  uint8_t placedByUser = 0;
  uint32_t paintCount = 0;
  CUpdateTimer* renderTimer = nullptr;
  CView* rootView = nullptr;
  CRenderTileGrid* sectorMap = nullptr;  // the root view's tile grid
  CString uniqueName;
  CIntervalTimer* updateActualPosTimer = nullptr;
  double actualX = 0.0, actualY = 0.0;
  double windowX = 0.0, windowY = 0.0;
  double positionX = 0.0, positionY = 0.0;
  CTarget<CWindowSharedData*> sharedData;

  // ---- rendering --------------------------------------------------------------------
  // Extra render threads at most: min(ceil(0.37 x online processors), 9) - 1.
  int32_t threadLimit;
  // Tests and benchmarks: the extra threads of every frame whatever its work (-1: by
  // the work).
  int32_t forcedRenderThreads = -1;
  // What the last paint did: sectors rendered, and the extra threads it used.
  int32_t lastFrameSectors = 0;
  int32_t lastFrameThreads = 0;
  // Number of the paint for the views' once-per-paint preparation; never reset.
  uint32_t prepareStamp = 0;

  CWindowRenderer();
  ~CWindowRenderer() override;

  // ---- phases -----------------------------------------------------------------------
  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* postInit() override;
  [[nodiscard]] CError* initChilds() override;
  // Unregisters the window and destroys the seam window.
  void detachFromParent() override;

  // ---- life cycle, scale, geometry (CWindowRenderer.cpp) ------------------------------
  // Recomputes the scale record (visual scale x pixel ratio); unless initial, a
  // changed record re-applies the stored position, lays out, re-places and redraws.
  [[nodiscard]] CError* updateScale(bool initial);
  // The host adapter's change of the visual scale: the root object's "VisualScale" takes
  // it, and every window of the tree that is not closing hears "update-window-scale"
  // with mode 1 before and mode 2 after, as a change of the "ui-scale" setting tells
  // them while the root has no visual scale (CWindowRendererNative.cpp).
  bool applyVisualScale(double scale) override;
  // Sends "update-window-scale" with the mode to every open window of the shared data,
  // as `from` finds them; the first error stops the walk.
  [[nodiscard]] static CError* sendWindowScale(CObject& from, CWindowSharedData& shared, int32_t mode);
  // Lays the sector map over the root view and keeps the window frame in step.
  [[nodiscard]] CError* updateGeometry();
  // Pulls a stand-alone window of at most 80 % of its screen that lies too far off the
  // screen back onto it, whole: one whose top edge is above the screen, or of which more
  // than two thirds of its width lie beyond the left or right edge or more than two
  // thirds of its height below the bottom. A window the user drags may hang off as far.
  [[nodiscard]] CError* constrainToScreen();
  // Pulls a stand-alone window of at most 80 % of its screen wholly onto it: a window
  // the editor opens shows whole, its title bar and close button where the user can
  // reach them.
  [[nodiscard]] CError* pullOnScreen();
  // Moves a top-left corner so that a window of that size lies on the work area of its
  // screen (a window larger than the work area is left where it is).
  void keepOnScreen(double& x, double& y, double width, double height);
  // For a window with "is-window-centered-at-parent": the position that centres it over
  // the window it opened from, kept on the screen; false (nothing changed) for any other
  // window.
  bool centreAtParent();
  // Creates the window on the first "content-ready" and connects the timers.
  [[nodiscard]] CError* realizeWindow();
  // Reads the window's position; unless refreshOnly also into the position and the
  // attributes "actual-x", "actual-y", "x", "y".
  [[nodiscard]] CError* updateActualPos(bool refreshOnly);
  // Reads the window's position into the actual position and the attributes "actual-x"
  // and "actual-y", where views read it (a window drag starts from them): done whenever
  // the window is placed.
  [[nodiscard]] CError* noteActualPos();
  // The actual position after a refresh (x, y).
  const double* getActualPos();
  // The window on the screen (points).
  void getScreenRect(CRect& out);
  // The top-level window of a chain of popup windows.
  CWindowRenderer* findTopWindow();
  // The platform's extra window scale: 1.0.
  double getNativeScale() const { return 1.0; }
  // The window of the view that opened this window (the parent of the root view's
  // top view), or null.
  CWindowRenderer* findParentWindow();
  // The scale record of the root view's area (null before init).
  double pixelRatio() const;
  double invPixelRatio() const;

  // ---- frames (CWindowRendererRender.cpp) ---------------------------------------------
  // The layout pass, then the views' redraw requests into the sector map.
  [[nodiscard]] CError* flushInvalidations();
  // Applies the wanted frame (position and size) to the window.
  [[nodiscard]] CError* applyWindowFrame();
  // The tile's draw list for this paint (main thread).
  void prepareSector(CRenderTile* tile);
  // Renders the tile's draw list into its bitmap (any thread).
  void renderSector(CRenderTile* tile);
  // Takes one sector of the job stack for the render thread of that run and renders
  // it; false when none was left.
  bool renderOneJob(int32_t run);
  // The dirty bounds snapped outward to the tile step, inside the grid (pixels).
  CIntRect getDirtyTileRect() const;
  // Marks the pixel rectangle dirty on the window (in points).
  void invalidateNativeRect(const CIntRect& pixels);

  // Extra render threads for a machine of n online processors.
  static int32_t renderThreadLimit(int32_t processors);
  // Extra threads for a frame of that much work under the limit: one per 600,000
  // units (rounded half away from zero).
  static int32_t renderThreadCount(int32_t limit, uint64_t work);

  // ---- the seam window and the steps of placement, input and closing
  // (CWindowRendererNative.cpp) ---------------------------------------------------------
  [[nodiscard]] CError* createNativeWindow();
  // The embedded window was hidden or shown by the host (its timers stop or start).
  void onViewableChanged(bool viewable);
  void destroyNativeWindow(bool unlistenTimers);
  // The visible part of the window's screen (a) and the window on it (b), global
  // points; false without a window.
  bool getScreenRects(CRect& a, CRect& b);
  // The frame to give the window: position (0, 0 when embedded) and the root area's
  // size in points, rounded half away from zero.
  CPlatformIntRect getWindowIntRect() const;
  // Placement steps of the window placement (alignment to the opener, the flip above
  // it, stored positions).
  [[nodiscard]] CError* alignWindow();
  [[nodiscard]] CError* flipPopupAboveOpener();
  [[nodiscard]] CError* restoreWindowPosition();
  void storeWindowPosition();
  // The visible part of the first screen whose frame holds the point (global points);
  // false when none does.
  static bool getMonitorRect(double x, double y, CRect& out);
  // The visible part of the main screen (zero without one).
  static void getMainScreenVisibleRect(CRect& out);
  // The view named by the root view's "opener", or null.
  CView* findOpenerView();
  // Closes the windows of the pop-up chain that was open when this pop-up opened and
  // that this one did not open from: the outermost pop-up window of that chain that
  // does not hold this one's opener, with every window inside it. The ways a pop-up
  // closes (Escape, a click outside it, a click in another application) reach the open
  // pop-up alone, so that what this one replaced could not close by them any more.
  [[nodiscard]] CError* closeReplacedPopups();
  // The settings key of the stored position ("winpos-", the parent window's id and
  // "-" when there is a parent window, the own id).
  CString windowPositionKey(CWindowRenderer* parentWindow);
  // ---- input (CWindowRendererInput.cpp) ---------------------------------------------
  // Lets go of the view under the pointer and of its hint when the pointer lies outside
  // the window: after a pop-up closed, the pointer may have left the window meanwhile (a
  // click outside the editor closed it) without the window hearing of it.
  [[nodiscard]] CError* leaveWhenPointerOutside();
  // A wheel step the host hands to the editor: "mouse-wheel" at the pointer with
  // "delta" -1 (negative) or 1 and the modifiers and buttons held now; always true.
  bool injectMouseWheel(bool negative) override;
  // A key press the host hands to the editor (a character or a special key's code of
  // the framework, 0 for none): dispatched as a key of this window; true when the
  // editor used it, false when it is the host's.
  bool injectKey(int32_t keyCode, bool shift, bool alt, bool ctrl) override;
  // Dispatches a key press of this window with the platform's modifiers: the window that
  // holds the key focus takes it (passed on to it), else the open pop-up, else this
  // window. True when the
  // editor used it: a view that holds the keys heard it, Escape closed the open pop-up,
  // or a window other than the main window heard it with its own view; a key without
  // a code, a Ctrl code that is no editing command and a key the main window's own view
  // hears are not the editor's.
  bool handleKey(int32_t keyCode, uint32_t modifiers);
  // The key focus view gets "key-press" / "key-release" with the mapped "keycode":
  // with "is-ctrl" the editing commands (A select all, C copy, V paste, X cut, Y
  // redo, Z undo or with "is-shift" redo, Insert copy), with "is-shift" Insert paste;
  // other Ctrl codes and codes 0, 0xE00F, 0xE010 are dropped.
  [[nodiscard]] CError* dispatchKey(CAttrMap& params, bool press);
  // A key event of the platform window: brings the held modifiers up to date and,
  // unless a modal window blocks this one, dispatches the key.
  [[nodiscard]] CError* onKey(CAttrMap& params, bool press);
  // The view is the other view or lies inside it.
  static bool isWithin(CView* view, CView* other);
  // The window's native input as framework events: "mouse-button", "mouse-xbutton",
  // "mouse-move", "mouse-wheel" (records of the common mouse path), "key-press" on the
  // window that holds the key focus (passed on to it from another window), and
  // "drop-files".
  void raiseMouseEvent(const CPlatformWindowEvent& event);
  void raiseKeyPress(const CPlatformWindowEvent& event);
  void raiseDropFiles(const CPlatformWindowEvent& event);
  // CPlatformWindowOwner: the window's events become framework events.
  void onPlatformEvent(CPlatformWindow* window, const CPlatformWindowEvent& event) override;
  // CKeyFocusWindow.
  void takeNativeKeyFocus() override;

  // ---- attributes and events ----------------------------------------------------------
  [[nodiscard]] virtual CError* attrIsRetinaMode(CAttrValue& value);
  [[nodiscard]] virtual CError* attrXY(CAttrValue& value);
  [[nodiscard]] virtual CError* onActivateWindow();
  [[nodiscard]] virtual CError* onAutoClickTimer();
  [[nodiscard]] virtual CError* onChangeKeyFocus(CAttrMap& params);
  [[nodiscard]] virtual CError* onCloseApp();
  [[nodiscard]] virtual CError* onCloseWindow();
  [[nodiscard]] virtual CError* onConstrainWindow();
  [[nodiscard]] virtual CError* onContentReady();
  [[nodiscard]] virtual CError* onDeactivateTimer();
  [[nodiscard]] virtual CError* onDeactivateWindow();
  [[nodiscard]] virtual CError* onDropFiles(CAttrMap& params);
  [[nodiscard]] virtual CError* onFocusLost();
  [[nodiscard]] virtual CError* onKeyPress(CAttrMap& params);
  [[nodiscard]] virtual CError* onKeyRelease(CAttrMap& params);
  [[nodiscard]] virtual CError* onMinimizeWindow();
  [[nodiscard]] virtual CError* onMouseButton(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseExit();
  [[nodiscard]] virtual CError* onMouseMove(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseWheel(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseXButton(CAttrMap& params);
  [[nodiscard]] virtual CError* onMoveMouseCursor(CAttrMap& params);
  [[nodiscard]] virtual CError* onPaint(CAttrMap& params);
  [[nodiscard]] virtual CError* onPerformCloseWindow();
  [[nodiscard]] virtual CError* onPopupChanged(CAttrMap& params);
  [[nodiscard]] virtual CError* onPopupClose();
  [[nodiscard]] virtual CError* onPopupPositionTimer();
  [[nodiscard]] virtual CError* onRenderTimer();
  [[nodiscard]] virtual CError* onResetAutoClick();
  [[nodiscard]] virtual CError* onUpdateActualPosTimer();
  [[nodiscard]] virtual CError* onUpdatePixelSize();
  [[nodiscard]] virtual CError* onUpdateWindowBounds(CAttrMap& params);
  [[nodiscard]] virtual CError* onUpdateWindowOrigin();
  [[nodiscard]] virtual CError* onUpdateWindowScale(CAttrMap& params);
  [[nodiscard]] virtual CError* onWrapAroundMouseCursor();

  BVK_ATTR_HANDLER(CWindowRenderer, attrIsRetinaMode)
  BVK_ATTR_HANDLER(CWindowRenderer, attrXY)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // How the wanted frame differs from the applied one: not at all, in position only, or
  // in size.
  enum class FrameChange : uint8_t { none, position, size };
  FrameChange frameChange() const;
  // A line "<text> // <full name>" (the text alone without a name).
  void logNamed(const char* text);
  // constrainToScreen (whole false) and pullOnScreen (whole true).
  [[nodiscard]] CError* constrainTo(bool whole);
  // Writes the position into "x" and "y" (the chosen ones, in that order); the last
  // write runs its handler at once when lastImmediate is set, else handlers queue.
  [[nodiscard]] CError* setPosition(bool setX, bool setY, bool lastImmediate);
};

// The job of a render thread: renders sectors of its renderer until none is left.
class CWindowRendererThread;

}  // namespace bvk
