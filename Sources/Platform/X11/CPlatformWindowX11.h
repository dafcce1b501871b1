// The X11 window system: the windows of the window seam (Platform/CPlatformWindow.h) on
// an X server, through Xlib, XFixes, XRandR and XInput 2.
//
// - Embedded (the plug-in editor): a plain child window of the host's window id at
//   (0, 0), which also carries _XEMBED_INFO (version 0, flags 0) from its creation, so
//   that hosts that speak XEmbed map it too; the connection is synced before
//   createWindow returns. It never accepts drops. It follows the host's windows around
//   it (StructureNotify, added to what the connection selects there) while it is open:
//   the system counts the embedded windows that watch each one, and the last to go takes
//   off what was added for them.
// - Popups: override-redirect windows, but for managed ones (windows with a title bar of
//   their own), which are top-level windows as helper windows are. While one is open
//   the system hears of every mouse button pressed on the screen (XInput 2 raw events);
//   a press outside every window of this system (the desktop, another application, the
//   host's own window), the wheel's notches aside, reports focusOut to each open popup,
//   as a click in another application deactivates a pop-up menu; the keyboard leaving
//   a managed popup for another application's window deactivates nothing. Helper windows:
//   top-level windows transient for the window they belong to or, when that one is
//   embedded, for the host's top-level client window (the outermost window around it
//   that a window manager manages, found with XQueryTree); they take the key focus for
//   their text fields. Main, modal and floating windows: undecorated top-level windows
//   (a modal or floating one transient for its parent window; a floating one kept above
//   every normal window, _NET_WM_STATE_ABOVE). A managed popup is transient as a helper
//   is (for the host's client window when its keyboard window is embedded), and is
//   otherwise a popup. Helpers and managed popups stay above the window they belong to
//   by WM_TRANSIENT_FOR alone, as a dialog does: the windows of other programs may come
//   above them.
// - The keyboard: a click in a window of ours gives it the keys. Top-level windows other
//   than popup lists say so to a window manager (WM_HINTS input, WM_TAKE_FOCUS among
//   their WM_PROTOCOLS, answered by taking the focus at the manager's time) and, while
//   one runs, ask it for the focus (_NET_ACTIVE_WINDOW), so that they have the keys in a
//   host that passes none on; a popup list, which a manager does not let keep the
//   focus, has the top window of its chain (its keyboard window) take it then, and the
//   framework's key focus carries the keys on to the popup. Without a manager the
//   clicked window takes the focus (XSetInputFocus), and hands it back to the window of
//   ours that had it when it closes. The embedded window asks an embedder that speaks
//   XEmbed (it sent XEMBED_EMBEDDED_NOTIFY) for its focus (XEMBED_REQUEST_FOCUS;
//   XEMBED_FOCUS_IN and _OUT tell it the answer) and takes the focus itself inside any
//   other host; keys the editor then does not use go on to the host's top-level client
//   window (returnKeyToHost), releases with their presses (a held key's once; at most 16
//   presses wait for their releases).
// - Stand-alone windows whose parameters accept drops take files dropped by XDND
//   (text/uri-list of file URIs).
// - Expose becomes a paint; presents go out with XPutImage in the visual's byte order
//   (red and blue swapped for the usual 24-bit visual). The backing scale is 1.
// - Buttons 1, 3, 2 are the seam's left, right and middle buttons, 8 and 9 its buttons
//   3 and 4; 4 and 5 are wheel steps of +1 and -1. The backend counts the clicks
//   (same button within 400 ms and 4 pixels). Keys become the framework's codes
//   (characters, or 0xE001.. for the special keys, Insert 0xE002); Control is the
//   seam's Command modifier and Alt (Mod1) its Alt; the right-click modifier is never
//   set. A motion that only echoes a warp of the pointer is ignored.
// - The cursor is hidden with XFixes; screens come from XRandR's monitors, each with
//   its part of the root's _NET_WORKAREA. Without XInput 2.1 a popup closes only on the
//   framework's own terms (a click in the editor, Escape).
//
// Threads: Xlib is used only on the thread that opened the system, which must be the
// platform main loop's main thread (the host's user-interface thread). The host run
// loop watches getEventDescriptor and calls dispatchEvents without waiting; a call
// when nothing is pending returns at once.
//
// Errors of the protocol on this connection (a window the host destroyed, ...) are
// ignored; a broken connection marks the system dead, after which windows are inert
// instead of ending the process.
#pragma once
#include <cstdint>

#include "Platform/CPlatformWindow.h"

namespace bvk {

class CPlatformWindowSystemX11 : public CPlatformWindowSystem {
 public:
  // Connects to the display (null: the one DISPLAY names); null when it cannot.
  static CPlatformWindowSystemX11* open(const char* displayName);
  // Windows still open become inert; the connection closes.
  ~CPlatformWindowSystemX11() override;

  // The process's shared system of the editors: the first acquire opens the display
  // and installs the system as the current window system; each further acquire counts.
  // Null (nothing counted) when the display cannot be opened.
  static CPlatformWindowSystemX11* acquireShared();
  // The last release puts the window system installed before back and closes it.
  static void releaseShared();

  CPlatformWindow* createWindow(const CPlatformWindowParams& params, CPlatformWindowOwner* owner) override;
  void getScreens(std::vector<CPlatformScreen>& screens) override;
  CPlatformPointerState getPointerState() override;
  void warpPointer(double x, double y) override;
  void setCursorHidden(bool hidden) override;
  int32_t dispatchEvents(bool wait, int32_t count) override;
  int getEventDescriptor() override;

  // The connection (a Display*), and whether it broke.
  void* getDisplay() const;
  bool isDead() const;
  // The X window of a window of this system (0 for none).
  static unsigned long getXWindow(CPlatformWindow* window);

  struct Impl;

 private:
  explicit CPlatformWindowSystemX11(Impl* impl) : m_impl(impl) {}
  Impl* m_impl;
};

}  // namespace bvk
