// The off-screen window system: windows without a display, for the tests and for a
// process without a display backend.
//
// - Each window keeps a readable framebuffer of its content in device pixels (the
//   frame's size times the backing scale of its screen, rounded half away from zero),
//   pixels as red, green, blue and a fourth byte, top row first, zero until presented.
//   The framebuffer is lent for drawing straight into it (lendSurface; a new block,
//   with a new serial, whenever its size changes); presentSurface then copies nothing
//   and only logs.
// - The screens are the test's (one 1920 x 1080 screen at scale 1 by default); a
//   window lies on the screen holding the largest part of it. Host parents stand for
//   the host windows that embedded contents live in.
// - Input is injected: each injected event updates the system's pointer state at once
//   and is queued as a native event; the main loop (Platform/CMainLoop.h) hands the
//   queued events to the windows' owners one posted call each, in order, unless
//   dispatchEvents took them first. Paint requests coalesce per window into one
//   posted paint. With a CMainLoopPump attached, nothing reaches an owner before the
//   test pumps.
// - Warps, cursor calls and key-focus calls are logged.
// - The clock can follow a pump's virtual clock.
//
// Main thread only (the thread of the active main-loop driver), like the seam.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Platform/CPlatformWindow.h"

namespace bvk {

class CMainLoopPump;
class CPlatformWindowSystemOffscreen;

class CPlatformWindowOffscreen : public CPlatformWindow {
 public:
  ~CPlatformWindowOffscreen() override;

  CPlatformWindowKind getKind() const override { return m_params.kind; }
  void detachOwner() override { m_owner = nullptr; }
  void setFrame(const CPlatformIntRect& frame) override;
  CPlatformRect getFrame() override;
  bool getScreen(CPlatformScreen& screen) override;
  double getBackingScale() override { return m_scale; }
  void invalidate(const CPlatformRect& rect) override;
  void present(const uint8_t* pixels, int32_t stride, const CPlatformIntRect& pixelRect,
               const CPlatformIntRect& clip) override;
  bool lendSurface(CPlatformSurface& surface) override;
  void presentSurface(const CPlatformIntRect& rect) override;
  void orderFront() override;
  void orderOut() override;
  void minimize() override;
  void takeKeyFocus() override;
  void flushKeyEvents() override;

  // ---- what the tests read --------------------------------------------------------
  uint64_t getId() const { return m_id; }
  const CPlatformWindowParams& getParams() const { return m_params; }
  CPlatformWindowOwner* getOwner() const { return m_owner; }
  // The framebuffer.
  int32_t getPixelWidth() const { return m_pixelWidth; }
  int32_t getPixelHeight() const { return m_pixelHeight; }
  int32_t getStride() const { return m_pixelWidth * 4; }
  const uint8_t* getPixels() const { return m_pixels.data(); }
  // The pixel at (x, y) as its four bytes in memory order, the first in the low byte;
  // 0 outside the framebuffer.
  uint32_t pixelAt(int32_t x, int32_t y) const;
  // Off, the framebuffer is not lent (a window whose pixels only go out by present).
  void setLendsSurface(bool lends) { m_lendsSurface = lends; }
  uint64_t getSurfaceSerial() const { return m_surfaceSerial; }
  // The framebuffer rectangles that presents (and presentSurface) showed, in order.
  const std::vector<CPlatformIntRect>& getPresentLog() const { return m_presentLog; }
  void clearPresentLog() { m_presentLog.clear(); }
  // Paints delivered to the owner; whether one is waiting, and the rectangle it covers.
  int32_t getPaintCount() const { return m_paintCount; }
  bool isPaintPending() const { return m_paintPosted; }
  CPlatformRect getPendingPaintRect() const { return m_dirty; }
  bool isVisible() const { return m_visible; }
  bool isMinimized() const { return m_minimized; }
  // The stand-alone window this one is a child of (null: none, or it went).
  CPlatformWindowOffscreen* getParentWindow() const { return m_parent; }

 private:
  friend class CPlatformWindowSystemOffscreen;
  CPlatformWindowOffscreen(CPlatformWindowSystemOffscreen* system, uint64_t id, const CPlatformWindowParams& params,
                           CPlatformWindowOwner* owner);

  // Hands an event to the owner as the last thing the caller does with the window.
  void deliver(const CPlatformWindowEvent& event);
  // Recomputes the backing scale and the framebuffer size; true when the scale changed.
  bool updateBacking();
  void moveBy(double dx, double dy);
  static void paintProc(void* data);

  CPlatformWindowSystemOffscreen* m_system;
  uint64_t m_id;
  CPlatformWindowParams m_params;
  CPlatformWindowOwner* m_owner;
  CPlatformRect m_frame;  // stand-alone: global points; embedded: size only
  double m_scale = 1.0;
  int32_t m_pixelWidth = 0;
  int32_t m_pixelHeight = 0;
  std::vector<uint8_t> m_pixels;
  uint64_t m_surfaceSerial = 0;  // of the framebuffer's block as it is now
  bool m_lendsSurface = true;
  std::vector<CPlatformIntRect> m_presentLog;
  CPlatformRect m_dirty;
  bool m_paintPosted = false;
  int32_t m_paintCount = 0;
  bool m_visible = true;
  bool m_minimized = false;
  uint64_t m_frontStamp = 0;
  CPlatformWindowOffscreen* m_parent = nullptr;
  std::vector<CPlatformWindowOffscreen*> m_children;
};

class CPlatformWindowSystemOffscreen : public CPlatformWindowSystem {
 public:
  // One screen of 1920 x 1080 points at scale 1 whose work area is the whole screen;
  // the pointer at (0, 0) with nothing held.
  CPlatformWindowSystemOffscreen();
  // Windows still open become inert (their events go nowhere); queued events are
  // dropped.
  ~CPlatformWindowSystemOffscreen() override;

  CPlatformWindow* createWindow(const CPlatformWindowParams& params, CPlatformWindowOwner* owner) override;
  void getScreens(std::vector<CPlatformScreen>& screens) override { screens = m_screens; }
  CPlatformPointerState getPointerState() override { return m_pointer; }
  void warpPointer(double x, double y) override;
  void setCursorHidden(bool hidden) override;
  int32_t dispatchEvents(bool wait, int32_t count) override;
  uint64_t clockNs() override;

  // ---- the test's world -----------------------------------------------------------
  // Replaces the screens (the main display first). Windows whose backing scale changes
  // get a new framebuffer, a queued backingChanged and a paint of the whole content.
  void setScreens(const std::vector<CPlatformScreen>& screens);
  // A host window (global points) to embed contents into; returns its handle (never 0).
  uint64_t addHostParent(const CPlatformRect& frame);
  void moveHostParent(uint64_t handle, double x, double y);
  // The host destroys its window: each content embedded in it gets contentGone.
  void removeHostParent(uint64_t handle);
  void setPointerState(const CPlatformPointerState& state) { m_pointer = state; }
  void setModifiers(uint32_t modifiers) { m_pointer.modifiers = modifiers; }
  // The clock follows the pump's virtual clock (plus the monotonic raw clock at this
  // call, so that it never lies before the program's start); null goes back to the
  // monotonic raw clock.
  void followClock(CMainLoopPump* pump);

  // ---- injected input (see the file comment) --------------------------------------
  // A press or release of a button (platformButton*) at (x, y).
  void injectMouseDown(CPlatformWindow* window, int32_t button, double x, double y, int32_t clickCount = 1);
  void injectMouseUp(CPlatformWindow* window, int32_t button, double x, double y);
  // A move to (x, y): a drag of the left button when it is held, else of the right
  // button when that is held, else a plain move.
  void injectMouseMove(CPlatformWindow* window, double x, double y);
  // A wheel movement at the pointer.
  void injectWheel(CPlatformWindow* window, double delta);
  void injectMouseExit(CPlatformWindow* window);
  void injectKey(CPlatformWindow* window, int32_t keyCode, bool down);
  // Drops files at (x, y); a window that takes no drops (embedded ones included) or a
  // drag without paths is refused: false, nothing queued.
  bool injectDrop(CPlatformWindow* window, const std::vector<std::string>& paths, double x, double y);
  void injectFocus(CPlatformWindow* window, bool in);
  // Queues an event as it is given.
  void inject(CPlatformWindow* window, const CPlatformWindowEvent& event);
  int32_t getQueuedEventCount() const { return static_cast<int32_t>(m_queue.size()); }

  // ---- logs -----------------------------------------------------------------------
  struct CWarp {
    double x = 0.0, y = 0.0;
  };
  const std::vector<CWarp>& getWarpLog() const { return m_warps; }
  // Every setCursorHidden call: true hide, false show.
  const std::vector<bool>& getCursorLog() const { return m_cursorCalls; }
  bool isCursorHidden() const { return m_cursorHidden; }
  // Ids of the windows that called takeKeyFocus, in order.
  const std::vector<uint64_t>& getKeyFocusLog() const { return m_keyFocusCalls; }
  void clearLogs();
  // The window that holds the keyboard: the last one other than a popup that took the
  // key focus, while it exists; null for none.
  CPlatformWindowOffscreen* getKeyFocusWindow() const;

  // ---- windows --------------------------------------------------------------------
  CPlatformWindowOffscreen* findWindow(uint64_t id) const;
  int32_t getWindowCount() const { return static_cast<int32_t>(m_windows.size()); }
  // The visible stand-alone windows from bottom to top: by level (main, floating,
  // modal, popup and helper), then by the order they were last brought to the front.
  std::vector<CPlatformWindowOffscreen*> getStackingOrder() const;

 private:
  friend class CPlatformWindowOffscreen;
  struct CQueued {
    uint64_t window = 0;
    CPlatformWindowEvent event;
  };
  struct CHostParent {
    CPlatformRect frame;
  };

  void enqueue(CPlatformWindow* window, const CPlatformWindowEvent& event);
  // An event of the type carrying the pointer state as it is now.
  CPlatformWindowEvent pointerEvent(CPlatformWindowEvent::Type type) const;
  void mouseEvent(CPlatformWindow* window, CPlatformWindowEvent::Type type, int32_t button, double x, double y,
                  int32_t clickCount);
  // The screen with the largest part of the rectangle; -1 for none.
  int32_t screenIndexOf(const CPlatformRect& rect) const;
  static void dispatchProc(void* data);

  uint64_t m_id;
  std::vector<CPlatformScreen> m_screens;
  std::map<uint64_t, CPlatformWindowOffscreen*> m_windows;
  std::map<uint64_t, CHostParent> m_hostParents;
  uint64_t m_nextHostParent = 0x1000;
  std::deque<CQueued> m_queue;
  CPlatformPointerState m_pointer;
  CMainLoopPump* m_clockPump = nullptr;
  uint64_t m_clockBase = 0;
  uint64_t m_frontCounter = 0;
  uint64_t m_keyFocus = 0;
  bool m_cursorHidden = false;
  std::vector<CWarp> m_warps;
  std::vector<bool> m_cursorCalls;
  std::vector<uint64_t> m_keyFocusCalls;
};

}  // namespace bvk
