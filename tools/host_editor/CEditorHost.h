// The editor harness of the host library: a plug-in's editor view opened the way a
// Linux VST 3 host opens it, for tests and tarno-shot.
//
// CEditorHost keeps its own connection to an X display (DISPLAY, or the one given; use
// CXvfbServer.h for a private one), a top-level parent window at (0, 0) of the view's
// size, a plug frame that offers a poll-based run loop (Steinberg::Linux::IRunLoop) and
// answers resizeView by resizing the parent and calling the view's onSize, and the
// view attached to the parent as "X11EmbedWindowID". Nothing runs by itself: the
// caller pumps the run loop (runFor, runUntil), which calls the plug-in's descriptor
// handlers when their descriptors are readable and its timers when they are due, on
// the calling thread. Input goes through the XTest extension at parent-relative
// pixels, as a user's would; capture reads the parent window back as RGBA pixels.
//
//   std::unique_ptr<bvk::host::CPluginInstance> plugin;   // openVst3Plugin(...)
//   std::unique_ptr<bvk::host::CEditorHost> editor;
//   if (CError* err = plugin->openEditor(display, editor)) ...;
//   editor->runFor(0.3);                                   // the first frames
//   editor->click(40, 30);                                 // left button at (40, 30)
//   editor->runFor(0.1);
//   std::vector<uint8_t> rgba; int w, h;
//   editor->capture(rgba, w, h);
//
// Several harnesses may share one run loop, as a host runs every editor of a session on
// its one loop (open with sameRunLoopAs): pumping any of them runs them all. The run
// loop refuses a descriptor that is already registered, as hosts that key their
// handlers by descriptor do.
//
// One thread drives a harness: the one that opened it (the plug-in's user-interface
// thread). Destroying it removes the view, releases it and closes the window; the run
// loop stays alive while the plug-in or another harness holds it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Steinberg {
class IPlugView;
}

namespace bvk {
class CError;
}

namespace bvk::host {

class CPollRunLoop;
class CPlugFrame;

class CEditorHost {
 public:
  // Modifier bits of key and click.
  enum : uint32_t { modShift = 1, modControl = 2, modAlt = 4 };

  // Takes over one reference of the view and attaches it to a new parent window on
  // the display (null or empty: DISPLAY). The view must support "X11EmbedWindowID".
  // The plug frame offers a run loop of its own, or sameRunLoopAs's.
  [[nodiscard]] static CError* open(Steinberg::IPlugView* view, const char* display, std::unique_ptr<CEditorHost>& out,
                      const CEditorHost* sameRunLoopAs = nullptr);
  ~CEditorHost();
  CEditorHost(const CEditorHost&) = delete;
  CEditorHost& operator=(const CEditorHost&) = delete;

  Steinberg::IPlugView* view() const { return m_view; }
  // The X connection of the harness (a Display*), the parent window, and the plug-in's
  // window inside it (its first child; 0 while it has none).
  void* display() const { return m_display; }
  unsigned long parentWindow() const { return m_parent; }
  unsigned long editorWindow() const;
  int width() const { return m_width; }
  int height() const { return m_height; }

  // ---- the run loop ---------------------------------------------------------------------
  // Runs the loop for that long (at least one round); returns the handler calls made.
  int runFor(double seconds);
  // Runs the loop until done answers true (checked after every round) or the time is
  // up; returns done's last answer.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
  // Runs the loop until done answers true, as long as one wait may take (CWaitLimit.h:
  // 180 s unless TARNO_WAIT_SECONDS says otherwise): what a busy machine delays (a
  // window, a frame, a click's effect) is waited for, not timed. Empty when done, else
  // "waited N s for <what>", which the caller reports: a wait's failure is never dropped.
  [[nodiscard]] std::string waitFor(const std::string& what, const std::function<bool()>& done);
  // Registered descriptor handlers and timers of the plug-in (on the run loop, which
  // harnesses opened with sameRunLoopAs share).
  int handlerCount() const;
  int timerCount() const;

  // ---- input (XTest; parent-relative pixels; buttons as X numbers: 1 left, 2 middle,
  // 3 right, 4 and 5 the wheel) -------------------------------------------------------------
  void moveTo(int x, int y);
  void press(int button);
  void release(int button);
  void click(int x, int y, int button = 1, uint32_t modifiers = 0);
  // Two clicks at the point, sent to the server in one go: it stamps the four events
  // within a moment of each other, so they are a double click however long this thread
  // waits for the server between calls (two calls of click() wait for it four times
  // between the presses, and on a loaded machine that can pass the double-click time).
  void doubleClick(int x, int y, int button = 1);
  // Press at the start, moves in steps, release at the end.
  void drag(int x0, int y0, int x1, int y1, int steps = 8, int button = 1);
  // Presses (or lets go of) the modifier keys, for input with them held.
  void holdModifiers(uint32_t modifiers, bool held);
  // One wheel step at the point (positive: away from the user).
  void wheel(int x, int y, int steps);
  // A key by its keysym name ("a", "Return", "Insert", "z") with modifiers held.
  bool key(const char* keysymName, uint32_t modifiers = 0);

  // ---- the window ---------------------------------------------------------------------------
  // The parent window's pixels, rows top to bottom, 4 bytes each (red, green, blue, 255).
  bool capture(std::vector<uint8_t>& rgba, int& width, int& height);
  // The whole screen as the user sees it (every window the plug-in opened on it too),
  // in the same form.
  bool captureScreen(std::vector<uint8_t>& rgba, int& width, int& height);
  // A rectangle of the screen in root coordinates, inside the screen, in the same form.
  bool captureArea(int x, int y, int width, int height, std::vector<uint8_t>& rgba);
  // An X image's pixels (an XImage*, ZPixmap) in that form, as the captures read them:
  // each channel the 8 bits at its mask's lowest bit.
  static void imagePixels(const void* ximage, std::vector<uint8_t>& rgba);
  // The windows mapped on the screen besides the harness's own (and the window
  // manager's frame around it), bottom to top, in root coordinates: the windows and
  // pop-ups the plug-in opened.
  struct CTopWindow {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool overrideRedirect = false;
    // The window it says it is transient for (WM_TRANSIENT_FOR, read from the window or,
    // inside a window manager's frame, from the client window in it); 0 for none.
    unsigned long transientFor = 0;
    // The names of the states in its _NET_WM_STATE (from the client window inside a
    // window manager's frame), such as "_NET_WM_STATE_ABOVE".
    std::vector<std::string> states{};
  };
  std::vector<CTopWindow> topWindows();
  // Whether the first window lies above the second on the screen (the windows of the
  // root that hold them, in its stacking order); false when either is not on it.
  bool isAbove(unsigned long upper, unsigned long lower);
  // The window the window manager calls active (_NET_ACTIVE_WINDOW of the root; 0 for none
  // or without a manager).
  unsigned long activeWindow();
  // The window that has the keyboard (1 for "the window under the pointer", 0 for none).
  unsigned long focusWindow();
  // The window that has the keyboard lies in that top-level window (root coordinates'
  // windows as topWindows gives them, or any window inside one).
  bool keyboardIn(unsigned long window);
  // The window shows on the screen (it and every window around it are mapped; under a
  // window manager, once the manager has framed and mapped it).
  bool isShown(unsigned long window);
  // A window manager runs on the display (it announces itself on the root window as
  // EWMH says).
  bool windowManagerRuns();
  // The same on a display the harness has not opened, once the manager frames windows
  // (waits for one to announce itself and frame a probe window at most that long; a
  // negative wait: as long as one wait may take).
  static bool windowManagerRunsOn(const char* display, double waitSeconds);
  // The keys the host's window heard since the last call (keysym names, presses only):
  // the keys the plug-in handed back to its host. Reads the harness's own event queue.
  std::vector<std::string> hostKeys();
  // Speaks XEmbed as an embedder does: tells the plug-in's window of the parent
  // (XEMBED_EMBEDDED_NOTIFY) and, from then on, answers its focus requests in
  // pumpXEmbed. The XEmbed messages the plug-in sent the parent since the last call
  // (their message numbers) are returned by pumpXEmbed.
  void speakXEmbed();
  std::vector<long> pumpXEmbed();
  // The screen's size in pixels, and where the parent window lies on it.
  void screenSize(int& width, int& height);
  void origin(int& x, int& y);
  // Hides (unmaps) or shows (maps) the parent window, as a host hides its window of the
  // editor and shows it again with the view attached.
  void showWindow(bool shown);
  // Moves the parent window on the screen (root coordinates), as a user dragging the
  // host's window would.
  void moveWindow(int x, int y);
  // A plain top-level window of another application at root coordinates, which takes its
  // own clicks (the plug-in knows nothing of it); it is not among topWindows and goes with
  // the harness. A click raises it: the window manager does, and without one the harness
  // does so for it while the run loop runs.
  unsigned long openOtherWindow(int x, int y, int width, int height);
  // Closes (destroys) a window openOtherWindow opened.
  void closeOtherWindow(unsigned long window);
  // What a host does when its window is resized: the parent takes the size, then the
  // view's onSize. Also what resizeView of the plug frame does.
  [[nodiscard]] CError* resize(int width, int height);
  // The plug-in's resizeView calls, in order, as (width, height).
  const std::vector<std::pair<int, int>>& resizeRequests() const { return m_resizeRequests; }
  // From now on the plug frame refuses (or takes again) the plug-in's resizeView, as a
  // host whose window cannot change its size does: the window keeps its size.
  void refuseResize(bool refuse) { m_refuseResize = refuse; }
  // From now on the host's window has a fixed size, as a host whose window is not
  // resizable tells the window manager (its minimum and maximum size in WM_NORMAL_HINTS
  // are its size now): under a window manager a resize leaves it as it is. The harness
  // then goes by its window's size as such hosts do: when the window's size (from its
  // ConfigureNotify) is other than the view's, the view hears of it through onSize.
  void fixSize();
  // From now on the parent window goes as a GtkSocket goes: when the first window embedded
  // in it (the plug-in's window now, else the next one that comes) is destroyed, the
  // harness destroys the parent, and the plug-in's later windows in it are lost with it.
  // The harness reads its own connection's events for it while the run loop runs.
  void socketParent();
  // The parent was destroyed with its first child (socketParent).
  bool parentGone() const { return m_parentGone; }
  // removed, and attached again to the same parent.
  [[nodiscard]] CError* detach();
  [[nodiscard]] CError* attach();
  bool isAttached() const { return m_attached; }

 private:
  friend class CPlugFrame;
  CEditorHost() = default;
  void sync();
  // Reads the harness's event queue (what is there now) and hands each event to both
  // readers below: one reader, so that neither drops what the other waits for.
  void readOwnEvents();
  // The socket parent's events: the first child's destruction takes the parent along.
  void readSocketEvent(const void* xevent);
  // The host window's events: the keys handed back to it, the XEmbed messages; and the
  // clicks on the other applications' windows, which raise them without a window manager.
  void readHostEvent(const void* xevent);

  void* m_display = nullptr;
  unsigned long m_parent = 0;
  std::vector<unsigned long> m_others;  // openOtherWindow's
  int m_width = 0, m_height = 0;
  Steinberg::IPlugView* m_view = nullptr;
  CPollRunLoop* m_loop = nullptr;  // one reference
  CPlugFrame* m_frame = nullptr;
  bool m_attached = false;
  bool m_refuseResize = false;
  bool m_fixedSize = false;  // fixSize
  bool m_xembed = false;
  std::vector<std::string> m_hostKeys;
  std::vector<long> m_xembedMessages;
  // Reads the harness's event queue once the server has sent all it has.
  void readEvents();
  bool m_socket = false;             // socketParent
  unsigned long m_socketChild = 0;   // the first window embedded in the socket parent
  bool m_parentGone = false;
  std::vector<std::pair<int, int>> m_resizeRequests;
};

}  // namespace bvk::host
