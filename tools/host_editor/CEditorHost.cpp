#include "tools/host_editor/CEditorHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Core/System/CError.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tools/host/CPluginInstance.h"
#include "tools/wait_limit/CWaitLimit.h"

using namespace Steinberg;
namespace SL = Steinberg::Linux;

namespace bvk::host {

namespace {

using Clock = std::chrono::steady_clock;

// Errors of the harness's own connection (a window that went) are ignored; others go to
// the handler installed before.
XErrorHandler previousHandler = nullptr;
Display* harnessDisplays[64] = {};

int harnessErrorHandler(Display* dpy, XErrorEvent* event) {
  for (Display* d : harnessDisplays)
    if (d == dpy) return 0;
  return previousHandler ? previousHandler(dpy, event) : 0;
}

void registerDisplay(Display* dpy, bool add) {
  for (Display*& d : harnessDisplays) {
    if (add && !d) {
      d = dpy;
      break;
    }
    if (!add && d == dpy) {
      d = nullptr;
      break;
    }
  }
}

}  // namespace

// ---- the run loop -----------------------------------------------------------------------------

class CPollRunLoop : public SL::IRunLoop {
 public:
  struct CFd {
    SL::IEventHandler* handler;
    int fd;
  };
  struct CTimer {
    SL::ITimerHandler* handler;
    uint64 ms;
    Clock::time_point due;
  };
  std::vector<CFd> fds;
  std::vector<CTimer> timers;

  // A descriptor already registered is refused, as hosts that key their handlers by
  // descriptor refuse it.
  tresult PLUGIN_API registerEventHandler(SL::IEventHandler* handler, SL::FileDescriptor fd) override {
    if (!handler || fd < 0) return kInvalidArgument;
    if (std::any_of(fds.begin(), fds.end(), [&](const CFd& f) { return f.fd == fd; })) return kInvalidArgument;
    handler->addRef();
    fds.push_back({handler, fd});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(SL::IEventHandler* handler) override {
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].handler != handler) continue;
      fds.erase(fds.begin() + static_cast<long>(i));
      handler->release();
      return kResultOk;
    }
    return kInvalidArgument;
  }
  tresult PLUGIN_API registerTimer(SL::ITimerHandler* handler, SL::TimerInterval ms) override {
    if (!handler) return kInvalidArgument;
    handler->addRef();
    const uint64 period = ms < 1 ? 1 : ms;
    timers.push_back({handler, period, Clock::now() + std::chrono::milliseconds(period)});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(SL::ITimerHandler* handler) override {
    for (size_t i = 0; i < timers.size(); ++i) {
      if (timers[i].handler != handler) continue;
      timers.erase(timers.begin() + static_cast<long>(i));
      handler->release();
      return kResultOk;
    }
    return kInvalidArgument;
  }

  // One round: waits (at most until the deadline or the next timer) for a readable
  // descriptor, calls the handlers of the readable ones, then the due timers.
  int round(Clock::time_point deadline) {
    Clock::time_point wake = deadline;
    for (const CTimer& t : timers) wake = std::min(wake, t.due);
    std::vector<pollfd> polls;
    for (const CFd& f : fds) polls.push_back(pollfd{f.fd, POLLIN, 0});
    // Rounded up to whole milliseconds, as a host's poll-based loop does: a timer due
    // within the next millisecond is waited for, not polled for in a busy loop.
    const auto waitUs = std::chrono::duration_cast<std::chrono::microseconds>(wake - Clock::now()).count();
    const long long waitMs = waitUs <= 0 ? 0 : (waitUs + 999) / 1000;
    const int timeout = static_cast<int>(std::min<long long>(waitMs, 1000));
    int calls = 0;
    if (polls.empty()) {
      if (timeout > 0) ::poll(nullptr, 0, timeout);
    } else if (::poll(polls.data(), polls.size(), timeout) > 0) {
      const std::vector<CFd> snapshot = fds;
      for (size_t i = 0; i < polls.size() && i < snapshot.size(); ++i) {
        if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // A handler that left meanwhile is not called.
        const bool still = std::any_of(fds.begin(), fds.end(), [&](const CFd& f) { return f.handler == snapshot[i].handler; });
        if (!still) continue;
        SL::IEventHandler* h = snapshot[i].handler;
        h->addRef();
        h->onFDIsSet(snapshot[i].fd);
        h->release();
        ++calls;
      }
    }
    const Clock::time_point now = Clock::now();
    const std::vector<CTimer> snapshot = timers;
    for (const CTimer& t : snapshot) {
      if (t.due > now) continue;
      auto it = std::find_if(timers.begin(), timers.end(), [&](const CTimer& x) { return x.handler == t.handler; });
      if (it == timers.end()) continue;
      it->due = now + std::chrono::milliseconds(it->ms);
      SL::ITimerHandler* h = t.handler;
      h->addRef();
      h->onTimer();
      h->release();
      ++calls;
    }
    return calls;
  }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, SL::IRunLoop)
    QUERY_INTERFACE(iid, obj, SL::IRunLoop::iid, SL::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++m_refs); }
  uint32 PLUGIN_API release() override {
    const int32 left = --m_refs;
    if (left == 0) delete this;
    return static_cast<uint32>(left);
  }

 private:
  virtual ~CPollRunLoop() {
    for (CFd& f : fds) f.handler->release();
    for (CTimer& t : timers) t.handler->release();
  }
  int32 m_refs = 1;
};

// ---- the plug frame -----------------------------------------------------------------------------

class CPlugFrame final : public IPlugFrame {
 public:
  CPlugFrame(CEditorHost* host, CPollRunLoop* loop) : m_host(host), m_loop(loop) {}
  virtual ~CPlugFrame() = default;
  tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override {
    if (!view || !newSize || view != m_host->m_view) return kInvalidArgument;
    const int w = newSize->right - newSize->left, h = newSize->bottom - newSize->top;
    m_host->m_resizeRequests.emplace_back(w, h);
    if (m_host->m_refuseResize) return kResultFalse;
    if (CError* err = m_host->resize(w, h)) {
      CError::destroy(err);
      return kResultFalse;
    }
    return kResultTrue;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (FUnknownPrivate::iidEqual(iid, SL::IRunLoop::iid)) {
      m_loop->addRef();
      *obj = static_cast<SL::IRunLoop*>(m_loop);
      return kResultOk;
    }
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
    *obj = nullptr;
    return kNoInterface;
  }
  // Lives as long as its harness, which outlives the view's use of it.
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

 private:
  CEditorHost* m_host;
  CPollRunLoop* m_loop;
};

// ---- the harness ----------------------------------------------------------------------------------

CError* CEditorHost::open(IPlugView* view, const char* display, std::unique_ptr<CEditorHost>& out,
                          const CEditorHost* sameRunLoopAs) {
  out.reset();
  if (!view) return BVK_ERR(nullptr, "@bvkstr_CEditorHost_open_NoView The plug-in has no editor.");
  // A harness that hangs outside its waits is the watchdog's.
  CWaitLimit::watch();
  const CWaitLimit::Step step("the editor's opening");
  std::unique_ptr<CEditorHost> h(new CEditorHost());
  h->m_view = view;  // released by the destructor from here on
  if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    return BVK_ERR(nullptr, "@bvkstr_CEditorHost_open_NoX11 The editor does not support X11 embedding.");
  Display* dpy = XOpenDisplay(display && *display ? display : nullptr);
  if (!dpy)
    return BVK_ERR(nullptr, "@bvkstr_CEditorHost_open_NoDisplay Cannot open the X display %1.",
                   CString(display && *display ? display : "(DISPLAY)"));
  if (!previousHandler) previousHandler = XSetErrorHandler(harnessErrorHandler);
  registerDisplay(dpy, true);
  h->m_display = dpy;
  ViewRect size;
  if (view->getSize(&size) != kResultOk || size.right - size.left < 1 || size.bottom - size.top < 1)
    size = ViewRect(0, 0, 400, 300);
  h->m_width = size.right - size.left;
  h->m_height = size.bottom - size.top;
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof attrs);
  attrs.background_pixel = BlackPixel(dpy, screen);
  // The host hears the keys that reach its window (those the plug-in hands back).
  attrs.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask;
  h->m_parent = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(h->m_width),
                              static_cast<unsigned>(h->m_height), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWBackPixel | CWEventMask, &attrs);
  XStoreName(dpy, h->m_parent, "editor harness");
  XMapRaised(dpy, h->m_parent);
  XSync(dpy, False);
  if (sameRunLoopAs) {
    h->m_loop = sameRunLoopAs->m_loop;
    h->m_loop->addRef();
  } else {
    h->m_loop = new CPollRunLoop();
  }
  h->m_frame = new CPlugFrame(h.get(), h->m_loop);
  view->setFrame(h->m_frame);
  if (CError* err = h->attach()) return BVK_PASS(err);
  out = std::move(h);
  return nullptr;
}

CEditorHost::~CEditorHost() {
  if (m_view) {
    if (m_attached) m_view->removed();
    m_view->setFrame(nullptr);
    m_view->release();
  }
  delete m_frame;
  if (m_loop) m_loop->release();
  if (Display* dpy = static_cast<Display*>(m_display)) {
    if (m_parent && !m_parentGone) XDestroyWindow(dpy, m_parent);
    for (unsigned long w : m_others) XDestroyWindow(dpy, w);
    XSync(dpy, False);
    registerDisplay(dpy, false);
    XCloseDisplay(dpy);
  }
}

CError* CEditorHost::attach() {
  if (m_attached) return nullptr;
  const tresult r = m_view->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(m_parent)), kPlatformTypeX11EmbedWindowID);
  if (r != kResultOk && r != kResultTrue)
    return BVK_ERR(nullptr, "@bvkstr_CEditorHost_attach_Refused The editor refused to open (result %1).",
                   CString::fromInt(static_cast<int32_t>(r)));
  m_attached = true;
  return nullptr;
}

CError* CEditorHost::detach() {
  if (!m_attached) return nullptr;
  m_attached = false;
  m_view->removed();
  return nullptr;
}

unsigned long CEditorHost::editorWindow() const {
  Display* dpy = static_cast<Display*>(m_display);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  unsigned long first = 0;
  if (XQueryTree(dpy, m_parent, &root, &parent, &children, &n) && n > 0) first = children[0];
  if (children) XFree(children);
  return first;
}

void CEditorHost::socketParent() {
  Display* dpy = static_cast<Display*>(m_display);
  m_socket = true;
  m_socketChild = m_parentGone ? 0 : editorWindow();
  XSelectInput(dpy, m_parent, StructureNotifyMask | SubstructureNotifyMask);
  sync();
}

void CEditorHost::readOwnEvents() {
  // One reader for every event the harness's own windows hear: the socket parent's
  // structure, the keys handed back to the host's window, the XEmbed messages and the
  // clicks on the other applications' windows.
  Display* dpy = static_cast<Display*>(m_display);
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (m_socket) readSocketEvent(&e);
    readHostEvent(&e);
  }
}

void CEditorHost::readSocketEvent(const void* xevent) {
  const XEvent& e = *static_cast<const XEvent*>(xevent);
  Display* dpy = static_cast<Display*>(m_display);
  if (m_parentGone) return;
  if (e.type == CreateNotify && e.xcreatewindow.parent == m_parent && m_socketChild == 0) {
    m_socketChild = e.xcreatewindow.window;
  } else if (e.type == DestroyNotify && e.xdestroywindow.event == m_parent && e.xdestroywindow.window != m_parent &&
             e.xdestroywindow.window == m_socketChild) {
    // GtkSocket's "plug-removed": the socket is destroyed with its plug.
    XDestroyWindow(dpy, m_parent);
    XSync(dpy, False);
    m_parentGone = true;
  }
}

int CEditorHost::runFor(double seconds) {
  const CWaitLimit::Step step("a run of the editor's loop");
  const Clock::time_point deadline = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
  int calls = 0;
  do {
    calls += m_loop->round(deadline);
    readOwnEvents();
    // Each round is progress: a handler that never returns is the watchdog's.
    CWaitLimit::progress("a round of the editor's loop");
  } while (Clock::now() < deadline);
  return calls;
}

bool CEditorHost::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const CWaitLimit::Step step("a run of the editor's loop until done");
  const Clock::time_point deadline =
      Clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutSeconds * 1e6));
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return done();
    m_loop->round(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    readOwnEvents();
    CWaitLimit::progress("a round of the editor's loop");
  }
}

std::string CEditorHost::waitFor(const std::string& what, const std::function<bool()>& done) {
  // Its own limit, however long the process has run: a missing effect is reported a few
  // minutes after it was awaited.
  const Clock::time_point since = Clock::now(), deadline = CWaitLimit::deadline(since);
  const CWaitLimit::Step step("a wait for " + what);
  for (;;) {
    if (done()) return std::string();
    if (Clock::now() >= deadline) return done() ? std::string() : CWaitLimit::waited(what, since);
    m_loop->round(std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    readOwnEvents();
    CWaitLimit::progress("a round of the editor's loop");
  }
}

int CEditorHost::handlerCount() const { return static_cast<int>(m_loop->fds.size()); }
int CEditorHost::timerCount() const { return static_cast<int>(m_loop->timers.size()); }

void CEditorHost::sync() { XSync(static_cast<Display*>(m_display), False); }

void CEditorHost::moveTo(int x, int y) {
  const CWaitLimit::Step step("a pointer move to (" + std::to_string(x) + ", " + std::to_string(y) + ")");
  Display* dpy = static_cast<Display*>(m_display);
  Window child = 0;
  int rx = 0, ry = 0;
  XTranslateCoordinates(dpy, m_parent, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  sync();
}

void CEditorHost::press(int button) {
  const CWaitLimit::Step step("a press of button " + std::to_string(button));
  XTestFakeButtonEvent(static_cast<Display*>(m_display), static_cast<unsigned>(button), True, CurrentTime);
  sync();
}

void CEditorHost::release(int button) {
  const CWaitLimit::Step step("a release of button " + std::to_string(button));
  XTestFakeButtonEvent(static_cast<Display*>(m_display), static_cast<unsigned>(button), False, CurrentTime);
  sync();
}

namespace {
void modifierKeys(Display* dpy, uint32_t modifiers, bool down) {
  const char* names[] = {"Shift_L", "Control_L", "Alt_L"};
  for (int i = 0; i < 3; ++i) {
    if (!(modifiers & (1u << i))) continue;
    const KeyCode code = XKeysymToKeycode(dpy, XStringToKeysym(names[i]));
    if (code) XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
  }
}
}  // namespace

void CEditorHost::click(int x, int y, int button, uint32_t modifiers) {
  const CWaitLimit::Step step("a click of button " + std::to_string(button) + " at (" + std::to_string(x) + ", " +
                              std::to_string(y) + ")");
  Display* dpy = static_cast<Display*>(m_display);
  moveTo(x, y);
  modifierKeys(dpy, modifiers, true);
  press(button);
  release(button);
  modifierKeys(dpy, modifiers, false);
  sync();
}

void CEditorHost::doubleClick(int x, int y, int button) {
  const CWaitLimit::Step step("a double click of button " + std::to_string(button) + " at (" + std::to_string(x) +
                              ", " + std::to_string(y) + ")");
  Display* dpy = static_cast<Display*>(m_display);
  moveTo(x, y);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
  }
  sync();
}

void CEditorHost::drag(int x0, int y0, int x1, int y1, int steps, int button) {
  const CWaitLimit::Step step("a drag from (" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" +
                              std::to_string(x1) + ", " + std::to_string(y1) + ")");
  moveTo(x0, y0);
  press(button);
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i) {
    moveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    runFor(0.005);
  }
  release(button);
}

void CEditorHost::holdModifiers(uint32_t modifiers, bool held) {
  const CWaitLimit::Step step(held ? "a hold of modifier keys" : "a release of modifier keys");
  modifierKeys(static_cast<Display*>(m_display), modifiers, held);
  sync();
}

void CEditorHost::wheel(int x, int y, int steps) {
  const CWaitLimit::Step step("a wheel turn of " + std::to_string(steps) + " at (" + std::to_string(x) + ", " +
                              std::to_string(y) + ")");
  moveTo(x, y);
  const int button = steps > 0 ? 4 : 5;
  for (int i = 0; i < std::abs(steps); ++i) {
    press(button);
    release(button);
  }
}

bool CEditorHost::key(const char* keysymName, uint32_t modifiers) {
  Display* dpy = static_cast<Display*>(m_display);
  const KeySym sym = XStringToKeysym(keysymName);
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (!code) return false;
  const CWaitLimit::Step step(std::string("the key ") + keysymName);
  modifierKeys(dpy, modifiers, true);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  modifierKeys(dpy, modifiers, false);
  sync();
  return true;
}

namespace {

// A rectangle of a drawable as RGBA rows.
bool readPixels(Display* dpy, Drawable d, int width, int height, std::vector<uint8_t>& rgba, int x0 = 0,
                int y0 = 0) {
  XImage* image =
      XGetImage(dpy, d, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return false;
  CEditorHost::imagePixels(image, rgba);
  XDestroyImage(image);
  return true;
}

}  // namespace

void CEditorHost::imagePixels(const void* ximage, std::vector<uint8_t>& rgba) {
  XImage* image = const_cast<XImage*>(static_cast<const XImage*>(ximage));
  const int width = image->width, height = image->height;
  rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 255);
  auto shiftOf = [](unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++s;
    }
    return s;
  };
  const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
  auto put = [&](uint8_t* o, unsigned long p) {
    o[0] = static_cast<uint8_t>((p >> rs) & 255);
    o[1] = static_cast<uint8_t>((p >> gs) & 255);
    o[2] = static_cast<uint8_t>((p >> bs) & 255);
  };
  if (image->format == ZPixmap && image->bits_per_pixel == 32) {
    // What a TrueColor screen of depth 24 or 32 gives: each pixel a 32-bit word in the
    // image's byte order, its low `depth` bits the value (as XGetPixel has it), read a row
    // at a time. A screen capture is a million pixels or more, which a call per pixel
    // makes slow where the harness polls the screen.
    const uint32_t valueBits = image->depth >= 32 ? 0xffffffffu : (1u << image->depth) - 1u;
    const bool msb = image->byte_order == MSBFirst;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) *
                                                                               static_cast<size_t>(image->bytes_per_line);
      uint8_t* o = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4u;
      for (int x = 0; x < width; ++x, row += 4, o += 4) {
        const uint32_t word = msb ? (uint32_t{row[0]} << 24 | uint32_t{row[1]} << 16 | uint32_t{row[2]} << 8 | row[3])
                                  : (uint32_t{row[3]} << 24 | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0]);
        put(o, word & valueBits);
      }
    }
    return;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      put(rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u,
          XGetPixel(image, x, y));
}

bool CEditorHost::capture(std::vector<uint8_t>& rgba, int& width, int& height) {
  const CWaitLimit::Step step("a capture of the editor");
  width = m_width;
  height = m_height;
  return readPixels(static_cast<Display*>(m_display), m_parent, width, height, rgba);
}

void CEditorHost::screenSize(int& width, int& height) {
  Display* dpy = static_cast<Display*>(m_display);
  width = DisplayWidth(dpy, DefaultScreen(dpy));
  height = DisplayHeight(dpy, DefaultScreen(dpy));
}

void CEditorHost::origin(int& x, int& y) {
  Display* dpy = static_cast<Display*>(m_display);
  Window child = 0;
  x = y = 0;
  XTranslateCoordinates(dpy, m_parent, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
}

bool CEditorHost::captureScreen(std::vector<uint8_t>& rgba, int& width, int& height) {
  const CWaitLimit::Step step("a capture of the screen");
  Display* dpy = static_cast<Display*>(m_display);
  sync();
  screenSize(width, height);
  return readPixels(dpy, DefaultRootWindow(dpy), width, height, rgba);
}

bool CEditorHost::captureArea(int x, int y, int width, int height, std::vector<uint8_t>& rgba) {
  Display* dpy = static_cast<Display*>(m_display);
  int screenWidth = 0, screenHeight = 0;
  screenSize(screenWidth, screenHeight);
  rgba.clear();
  if (width < 1 || height < 1 || x < 0 || y < 0 || x + width > screenWidth || y + height > screenHeight) return false;
  const CWaitLimit::Step step("a capture of the screen's area at (" + std::to_string(x) + ", " + std::to_string(y) +
                              ")");
  sync();
  return readPixels(dpy, DefaultRootWindow(dpy), width, height, rgba, x, y);
}

unsigned long CEditorHost::focusWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(static_cast<Display*>(m_display), &focus, &revert);
  return focus;
}

namespace {

Window managerCheckWindow(Display* dpy) {
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  auto named = [&](Window w, Window& out) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    out = 0;
    if (XGetWindowProperty(dpy, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left, &data) == Success && data &&
        format == 32 && n == 1)
      out = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return out != 0;
  };
  Window wm = 0, self = 0;
  return named(DefaultRootWindow(dpy), wm) && named(wm, self) && self == wm ? wm : 0;
}

bool managerRuns(Display* dpy) { return managerCheckWindow(dpy) != 0; }

}  // namespace

namespace {

// The child of the root that holds the window (itself, or a window manager's frame).
Window topLevelOf(Display* dpy, Window w) {
  for (int i = 0; i < 64 && w; ++i) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return 0;
}

// WM_TRANSIENT_FOR of the window, or of the first window below it that has one (a
// window manager's frame holds the client window a few levels down).
Window transientForOf(Display* dpy, Window w, int depth) {
  Window to = 0;
  if (XGetTransientForHint(dpy, w, &to) && to) return to;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (depth >= 3 || !XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !to; ++i) to = transientForOf(dpy, children[i], depth + 1);
  if (children) XFree(children);
  return to;
}

// The window that carries WM_STATE, the window itself or one a few levels below it (the
// client window inside a window manager's frame); 0 when none does.
Window withWmState(Display* dpy, Window w, int depth) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  const bool has = XGetWindowProperty(dpy, w, XInternAtom(dpy, "WM_STATE", False), 0, 2, False, AnyPropertyType, &type,
                                      &format, &n, &left, &data) == Success && type != None;
  if (data) XFree(data);
  if (has) return w;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (depth >= 3 || !XQueryTree(dpy, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = withWmState(dpy, children[i], depth + 1);
  if (children) XFree(children);
  return found;
}

// The client window of a window of the root: inside a window manager's frame the one
// that carries WM_STATE, else the window itself.
Window clientOf(Display* dpy, Window w) {
  const Window client = withWmState(dpy, w, 0);
  return client ? client : w;
}

// The names of the atoms of a window's property of atoms (empty when it has none).
std::vector<std::string> atomNames(Display* dpy, Window w, const char* property) {
  std::vector<std::string> names;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, property, False), 0, 64, False, XA_ATOM, &type, &format, &n, &left,
                         &data) == Success && data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) {
      char* name = XGetAtomName(dpy, atoms[i]);
      names.push_back(name ? name : "?");
      if (name) XFree(name);
    }
  }
  if (data) XFree(data);
  return names;
}

}  // namespace

std::vector<CEditorHost::CTopWindow> CEditorHost::topWindows() {
  Display* dpy = static_cast<Display*>(m_display);
  sync();
  std::vector<CTopWindow> out;
  std::vector<Window> own{topLevelOf(dpy, m_parent)};
  for (unsigned long w : m_others) own.push_back(topLevelOf(dpy, w));
  // A window manager's own windows (its check window, which may hold the keyboard).
  if (Window wm = managerCheckWindow(dpy)) own.push_back(wm);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    if (std::find(own.begin(), own.end(), children[i]) != own.end()) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    CTopWindow w;
    w.id = children[i];
    w.x = a.x;
    w.y = a.y;
    w.width = a.width;
    w.height = a.height;
    w.overrideRedirect = a.override_redirect != 0;
    w.transientFor = transientForOf(dpy, children[i], 0);
    w.states = atomNames(dpy, clientOf(dpy, children[i]), "_NET_WM_STATE");
    out.push_back(w);
  }
  if (children) XFree(children);
  return out;
}

bool CEditorHost::keyboardIn(unsigned long window) {
  Display* dpy = static_cast<Display*>(m_display);
  sync();
  const unsigned long focus = focusWindow();
  // 0 and 1 are no window and "the window under the pointer".
  if (focus <= 1 || !window) return false;
  const Window top = topLevelOf(dpy, focus);
  return top != 0 && top == topLevelOf(dpy, window);
}

bool CEditorHost::isShown(unsigned long window) {
  Display* dpy = static_cast<Display*>(m_display);
  sync();
  XWindowAttributes a;
  return window && XGetWindowAttributes(dpy, window, &a) && a.map_state == IsViewable;
}

bool CEditorHost::isAbove(unsigned long upper, unsigned long lower) {
  Display* dpy = static_cast<Display*>(m_display);
  sync();
  const Window a = topLevelOf(dpy, upper), b = topLevelOf(dpy, lower);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!a || !b || a == b || !XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return false;
  // Bottom to top: the one found last lies above.
  int ia = -1, ib = -1;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == a) ia = static_cast<int>(i);
    if (children[i] == b) ib = static_cast<int>(i);
  }
  if (children) XFree(children);
  return ia >= 0 && ib >= 0 && ia > ib;
}

unsigned long CEditorHost::activeWindow() {
  Display* dpy = static_cast<Display*>(m_display);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  Window active = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &left, &data) == Success && data && format == 32 && n == 1)
    active = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
  if (data) XFree(data);
  return active;
}


bool CEditorHost::windowManagerRuns() { return managerRuns(static_cast<Display*>(m_display)); }

namespace {

// Whether the manager that announced itself frames windows: a probe window is mapped and
// waited for until the manager has taken it from the root. A manager announces itself
// early in its start; one that reads requests into its queue while it starts may then
// sleep on them until something else reaches it (openbox 3.6 does, and a window mapped
// then stays unmapped for good), so each round also changes a property of the root,
// which every manager hears. The probe goes again, its frame too, before the answer.
bool managerFramesWindows(Display* dpy, Clock::time_point deadline) {
  const Window root = DefaultRootWindow(dpy);
  const Atom wake = XInternAtom(dpy, "_TARNO_HARNESS_WAKE", False);
  const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(dpy, probe);
  Window frame = 0;
  long round = 0;
  CWaitLimit::waitUntil("a window manager to frame a window", deadline, std::chrono::milliseconds(50), [&] {
    frame = topLevelOf(dpy, probe);
    if (frame && frame != probe) return true;
    frame = 0;
    XChangeProperty(dpy, root, wake, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&++round), 1);
    XSync(dpy, False);
    return false;
  });
  XDestroyWindow(dpy, probe);
  XDeleteProperty(dpy, root, wake);
  XSync(dpy, False);
  auto frameShown = [&] {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool found = false;
    if (XQueryTree(dpy, root, &r, &parent, &children, &n))
      found = std::find(children, children + n, frame) != children + n;
    if (children) XFree(children);
    return found;
  };
  if (frame)
    CWaitLimit::waitUntil("a window manager to take a window's frame away", deadline, std::chrono::milliseconds(20),
                          [&] { return !frameShown(); });
  return frame != 0 && !frameShown();
}

}  // namespace

bool CEditorHost::windowManagerRunsOn(const char* display, double waitSeconds) {
  Display* dpy = XOpenDisplay(display && *display ? display : nullptr);
  if (!dpy) return false;
  if (!previousHandler) previousHandler = XSetErrorHandler(harnessErrorHandler);
  registerDisplay(dpy, true);
  const Clock::time_point deadline =
      waitSeconds < 0.0 ? CWaitLimit::deadline(Clock::now())
                        : Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(waitSeconds * 1000));
  bool runs = CWaitLimit::waitUntil("a window manager to announce itself", deadline, std::chrono::milliseconds(50),
                                    [&] { return managerRuns(dpy); });
  runs = runs && managerFramesWindows(dpy, deadline);
  registerDisplay(dpy, false);
  XCloseDisplay(dpy);
  return runs;
}

void CEditorHost::readEvents() {
  XSync(static_cast<Display*>(m_display), False);
  readOwnEvents();
}

void CEditorHost::readHostEvent(const void* xevent) {
  const XEvent& ev = *static_cast<const XEvent*>(xevent);
  Display* dpy = static_cast<Display*>(m_display);
  const Atom xembed = XInternAtom(dpy, "_XEMBED", False);
  if (ev.type == ConfigureNotify && ev.xconfigure.window == m_parent && m_fixedSize) {
    // The window's size, whatever the plug-in asked for: the view hears of it.
    m_width = ev.xconfigure.width;
    m_height = ev.xconfigure.height;
    ViewRect now;
    if (m_attached && m_view->getSize(&now) == kResultOk && (now.getWidth() != m_width || now.getHeight() != m_height)) {
      ViewRect r(0, 0, m_width, m_height);
      (void)m_view->onSize(&r);
    }
  } else if (ev.type == ButtonPress && std::find(m_others.begin(), m_others.end(), ev.xbutton.window) != m_others.end()) {
    // Another application's window comes to the top at a click: the window manager raises
    // it, and without one the harness does.
    if (!managerRuns(dpy)) {
      XRaiseWindow(dpy, ev.xbutton.window);
      XFlush(dpy);
    }
  } else if (ev.type == KeyPress && ev.xkey.window == m_parent) {
    XKeyEvent key = ev.xkey;
    const char* name = XKeysymToString(XLookupKeysym(&key, 0));
    m_hostKeys.push_back(name ? name : "?");
  } else if (ev.type == ClientMessage && ev.xclient.message_type == xembed && ev.xclient.window == m_parent) {
    const long message = ev.xclient.data.l[1];
    m_xembedMessages.push_back(message);
    // XEMBED_REQUEST_FOCUS: the embedder gives its focus (XEMBED_FOCUS_IN, current).
    if (m_xembed && message == 3) {
      const Window child = editorWindow();
      XEvent out;
      std::memset(&out, 0, sizeof out);
      out.xclient.type = ClientMessage;
      out.xclient.window = child;
      out.xclient.message_type = xembed;
      out.xclient.format = 32;
      out.xclient.data.l[0] = CurrentTime;
      out.xclient.data.l[1] = 4;
      out.xclient.data.l[2] = 1;
      XSendEvent(dpy, child, False, NoEventMask, &out);
      XFlush(dpy);
    }
  }
}

std::vector<std::string> CEditorHost::hostKeys() {
  readEvents();
  std::vector<std::string> keys;
  keys.swap(m_hostKeys);
  return keys;
}

void CEditorHost::speakXEmbed() {
  Display* dpy = static_cast<Display*>(m_display);
  m_xembed = true;
  const Window child = editorWindow();
  if (!child) return;
  XEvent out;
  std::memset(&out, 0, sizeof out);
  out.xclient.type = ClientMessage;
  out.xclient.window = child;
  out.xclient.message_type = XInternAtom(dpy, "_XEMBED", False);
  out.xclient.format = 32;
  out.xclient.data.l[0] = CurrentTime;
  out.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
  out.xclient.data.l[3] = static_cast<long>(m_parent);
  out.xclient.data.l[4] = 0;
  XSendEvent(dpy, child, False, NoEventMask, &out);
  XFlush(dpy);
}

std::vector<long> CEditorHost::pumpXEmbed() {
  readEvents();
  std::vector<long> messages;
  messages.swap(m_xembedMessages);
  return messages;
}

CError* CEditorHost::resize(int width, int height) {
  if (width < 1 || height < 1)
    return BVK_ERR(nullptr, "@bvkstr_CEditorHost_resize_Size No window can be %1 x %2.", CString::fromInt(width),
                   CString::fromInt(height));
  Display* dpy = static_cast<Display*>(m_display);
  m_width = width;
  m_height = height;
  XResizeWindow(dpy, m_parent, static_cast<unsigned>(width), static_cast<unsigned>(height));
  sync();
  ViewRect r(0, 0, width, height);
  const tresult result = m_view->onSize(&r);
  if (result != kResultOk && result != kResultTrue)
    return BVK_ERR(nullptr, "@bvkstr_CEditorHost_resize_Refused The editor refused the size (result %1).",
                   CString::fromInt(static_cast<int32_t>(result)));
  return nullptr;
}

void CEditorHost::fixSize() {
  Display* dpy = static_cast<Display*>(m_display);
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = m_width;
  hints->min_height = hints->max_height = m_height;
  XSetWMNormalHints(dpy, m_parent, hints);
  XFree(hints);
  m_fixedSize = true;
  sync();
}

unsigned long CEditorHost::openOtherWindow(int x, int y, int width, int height) {
  Display* dpy = static_cast<Display*>(m_display);
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof attrs);
  attrs.background_pixel = WhitePixel(dpy, screen);
  attrs.event_mask = ButtonPressMask | ButtonReleaseMask;
  const Window w = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(std::max(1, width)),
                                 static_cast<unsigned>(std::max(1, height)), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  XStoreName(dpy, w, "another application");
  // Where it asks to be: a window manager places it there.
  if (XSizeHints* hints = XAllocSizeHints()) {
    hints->flags = USPosition | PPosition;
    hints->x = x;
    hints->y = y;
    XSetWMNormalHints(dpy, w, hints);
    XFree(hints);
  }
  XMapRaised(dpy, w);
  sync();
  m_others.push_back(w);
  return w;
}

void CEditorHost::closeOtherWindow(unsigned long window) {
  const auto it = std::find(m_others.begin(), m_others.end(), window);
  if (it == m_others.end()) return;
  m_others.erase(it);
  XDestroyWindow(static_cast<Display*>(m_display), window);
  sync();
}

void CEditorHost::showWindow(bool shown) {
  Display* dpy = static_cast<Display*>(m_display);
  if (shown)
    XMapWindow(dpy, m_parent);
  else
    XUnmapWindow(dpy, m_parent);
  sync();
}

void CEditorHost::moveWindow(int x, int y) {
  Display* dpy = static_cast<Display*>(m_display);
  XMoveWindow(dpy, m_parent, x, y);
  sync();
}

}  // namespace bvk::host

namespace bvk::host {

CError* CPluginInstance::openEditor(const char* display, std::unique_ptr<CEditorHost>& editor,
                                    const CEditorHost* sameRunLoopAs) {
  editor.reset();
  void* view = nullptr;
  if (CError* err = createEditorView(view)) return BVK_PASS(err);
  if (CError* err = CEditorHost::open(static_cast<IPlugView*>(view), display, editor, sameRunLoopAs))
    return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk::host
