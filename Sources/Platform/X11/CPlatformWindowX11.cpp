// The X11 window system: windows, events, presenting, pointer, screens and drops.
#include "Platform/X11/CPlatformWindowX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/CMainLoop.h"
#include "Platform/X11/CClipboardX11.h"
#include "Platform/X11/CX11Connections.h"

namespace bvk {

namespace {

// XEmbed's messages (the _XEMBED client message's second long).
enum : long {
  xembedEmbeddedNotify = 0,
  xembedRequestFocus = 3,
  xembedFocusIn = 4,
  xembedFocusOut = 5,
};

bool isEmptyRect(const CPlatformRect& r) { return !(r.width > 0.0) || !(r.height > 0.0); }

CPlatformRect unionRect(const CPlatformRect& a, const CPlatformRect& b) {
  if (isEmptyRect(a)) return b;
  if (isEmptyRect(b)) return a;
  const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return CPlatformRect{x0, y0, x1 - x0, y1 - y0};
}

double overlapArea(const CPlatformRect& a, const CPlatformRect& b) {
  const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

uint32_t modifiersOf(unsigned int state) {
  uint32_t m = 0;
  if (state & ShiftMask) m |= platformModShift;
  if (state & ControlMask) m |= platformModCommand;
  if (state & Mod1Mask) m |= platformModAlt;
  return m;
}

uint32_t buttonsOf(unsigned int state) {
  uint32_t b = 0;
  if (state & Button1Mask) b |= platformButtonsLeft;
  if (state & Button3Mask) b |= platformButtonsRight;
  if (state & Button2Mask) b |= platformButtonsMiddle;
  return b;
}

// The seam's button of an X button (-1: none of the seam's buttons).
int32_t seamButton(unsigned int xbutton) {
  switch (xbutton) {
    case 1:
      return platformButtonLeft;
    case 3:
      return platformButtonRight;
    case 2:
      return platformButtonMiddle;
    case 8:
      return 3;
    case 9:
      return 4;
    default:
      return -1;
  }
}

uint32_t seamButtonBit(int32_t button) {
  switch (button) {
    case platformButtonLeft:
      return platformButtonsLeft;
    case platformButtonRight:
      return platformButtonsRight;
    case platformButtonMiddle:
      return platformButtonsMiddle;
    case 3:
      return platformButtonsExtra2;
    case 4:
      return platformButtonsExtra1;
    default:
      return 0;
  }
}

// The framework's key code of a key event: a special key's code, else the character
// the key gives without Control and Alt; 0 for none.
int32_t keyCodeOf(const XKeyEvent& key) {
  XKeyEvent plain = key;
  plain.state &= ~(ControlMask | Mod1Mask);
  char text[32];
  KeySym sym = NoSymbol;
  const int n = XLookupString(&plain, text, sizeof text, &sym, nullptr);
  switch (sym) {
    case XK_Escape:
      return 0xE001;
    case XK_Insert:
    case XK_KP_Insert:
      return 0xE002;
    case XK_Delete:
    case XK_KP_Delete:
      return 0xE003;
    case XK_BackSpace:
      return 0xE004;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
      return 0xE005;
    case XK_Return:
    case XK_KP_Enter:
      return 0xE006;
    case XK_Home:
    case XK_KP_Home:
      return 0xE007;
    case XK_End:
    case XK_KP_End:
      return 0xE008;
    case XK_Prior:
    case XK_KP_Prior:
      return 0xE009;
    case XK_Next:
    case XK_KP_Next:
      return 0xE00A;
    case XK_Left:
    case XK_KP_Left:
      return 0xE00B;
    case XK_Right:
    case XK_KP_Right:
      return 0xE00C;
    case XK_Up:
    case XK_KP_Up:
      return 0xE00D;
    case XK_Down:
    case XK_KP_Down:
      return 0xE00E;
    default:
      break;
  }
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return static_cast<int32_t>(sym);
  if ((sym & 0xFF000000UL) == 0x01000000UL) {
    const int32_t code = static_cast<int32_t>(sym & 0x00FFFFFFUL);
    return code < 0xE000 || code > 0xF8FF ? code : 0;
  }
  if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20 && static_cast<unsigned char>(text[0]) != 0x7F)
    return static_cast<unsigned char>(text[0]);
  return 0;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local paths of a text/uri-list: file URIs only (with an empty host or
// "localhost"), percent escapes decoded; comments and other schemes are skipped.
std::vector<std::string> pathsOfUriList(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "file://") != 0) continue;
    std::string rest = line.substr(7);
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') continue;
    std::string path;
    bool bad = false;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          bad = true;
          break;
        }
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') {
          bad = true;
          break;
        }
        path.push_back(c);
        i += 2;
      } else {
        path.push_back(rest[i]);
      }
    }
    if (!bad) paths.push_back(path);
  }
  return paths;
}

}  // namespace

class CPlatformWindowX11;

struct CPlatformWindowSystemX11::Impl {
  CPlatformWindowSystemX11* self = nullptr;
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 24;
  Colormap colormap = 0;
  int redShift = 16, greenShift = 8, blueShift = 0;
  bool dead = false;
  bool hasFixes = false;
  bool hasRandr = false;
  // XInput 2.1 or later: raw button presses reach us wherever they happen, so that an
  // open popup learns of a click outside every window of ours. They are selected while
  // a popup is open.
  int xiOpcode = -1;
  bool hasRawPresses = false;
  int32_t openPopups = 0;
  bool cursorHidden = false;
  bool kickPosted = false;
  uint64_t id = 0;
  std::map<Window, CPlatformWindowX11*> windows;
  CPlatformPointerState pointer;
  // A warp whose echoed motion is still to come.
  bool warpPending = false;
  int warpX = 0, warpY = 0;
  // Click counting.
  unsigned int lastButton = 0;
  Time lastPressTime = 0;
  int lastPressX = 0, lastPressY = 0;
  int32_t clickCount = 0;

  Atom wmProtocols = 0, wmDeleteWindow = 0, xembedInfo = 0, motifHints = 0, netWmState = 0, netWmStateAbove = 0;
  Atom netWmWindowType = 0, netWmTypeUtility = 0, netWmTypeDialog = 0, netWmTypeNormal = 0, netWorkArea = 0;
  Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0, xdndFinished = 0;
  Atom xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriList = 0, dropProperty = 0;
  Atom wmTakeFocus = 0, wmState = 0, netActiveWindow = 0, netSupportingWmCheck = 0, xembed = 0;

  bool alive() const { return dpy && !dead; }
  void kick();
  static void kickProc(void* data);
  CPlatformWindowX11* find(Window w) const {
    auto it = windows.find(w);
    return it == windows.end() ? nullptr : it->second;
  }
  bool handleEvent(XEvent& ev);
  bool handleButton(CPlatformWindowX11* w, XEvent& ev);
  bool handleMotion(CPlatformWindowX11* w, XEvent& ev);
  void handleClientMessage(CPlatformWindowX11* w, XClientMessageEvent& msg);
  void handleSelection(CPlatformWindowX11* w, XSelectionEvent& sel);
  bool handleGeneric(XEvent& ev);
  void deactivatePopups();
  void countPopup(bool opened);
  // A window of ours or one around an embedded one was mapped, unmapped or reparented.
  void noteStructureChange(Window changed, bool reparented);
  // The host's windows around the embedded windows, whose structure they follow: how
  // many embedded windows watch each, and whether this connection selected
  // StructureNotify on it for them. A selection that was there before (made through
  // this connection by someone else) is left as it is; one added is taken off when the
  // last embedded window that watches the window stops.
  struct Watch {
    int32_t windows = 0;
    bool added = false;
  };
  std::map<Window, Watch> watched;
  void watch(Window w);
  void unwatch(Window w);
  Window windowUnderPointer();
  // The top-level window above child (below the root), and in client the last window on
  // the way up that carries WM_STATE (left alone when none does); 0 when the walk fails.
  Window walkToTopLevel(Window child, Window* client);
  // The host's top-level client window that holds the window: the outermost ancestor
  // that a window manager manages (it carries WM_STATE), else the child of the root.
  Window hostClientWindow(Window child);
  // ---- the keyboard (CPlatformWindowX11 keeps its part of the state) ----
  // A window manager runs: the root names a check window that names itself.
  bool windowManagerRuns();
  // The window that has the keyboard now (0 for none, PointerRoot 1).
  Window inputFocus();
  void sendXEmbed(Window to, long message, long detail);
};

// Systems by id, so that a posted call finds out whether its system still exists.
namespace {
std::mutex x11SystemsMutex;
std::map<uint64_t, CPlatformWindowSystemX11::Impl*>* const x11Systems =
    new std::map<uint64_t, CPlatformWindowSystemX11::Impl*>();
uint64_t x11NextId = 1;
std::map<uint64_t, CPlatformWindowX11*>* const x11Windows = new std::map<uint64_t, CPlatformWindowX11*>();

void* idToData(uint64_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
uint64_t dataToId(void* data) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)); }
}  // namespace

class CPlatformWindowX11 : public CPlatformWindow {
 public:
  CPlatformWindowX11(CPlatformWindowSystemX11::Impl* system, const CPlatformWindowParams& params,
                     CPlatformWindowOwner* owner)
      : m_system(system), m_params(params), m_owner(owner) {
    std::lock_guard<std::mutex> lock(x11SystemsMutex);
    m_id = x11NextId++;
    (*x11Windows)[m_id] = this;
  }

  ~CPlatformWindowX11() override {
    {
      std::lock_guard<std::mutex> lock(x11SystemsMutex);
      x11Windows->erase(m_id);
    }
    if (!m_system) return;
    if (m_countedPopup) m_system->countPopup(false);
    handKeyboardBack();
    for (Window a : m_ancestors) m_system->unwatch(a);
    m_system->windows.erase(m_window);
    if (m_window && !m_gone && m_system->alive()) {
      Display* dpy = m_system->dpy;
      if (m_gc) XFreeGC(dpy, m_gc);
      XDestroyWindow(dpy, m_window);
      XFlush(dpy);
    }
  }

  bool create(unsigned long hostTop);

  CPlatformWindowKind getKind() const override { return m_params.kind; }
  void detachOwner() override { m_owner = nullptr; }

  void setFrame(const CPlatformIntRect& frame) override {
    if (frame.width < 1 || frame.height < 1 || !usable()) return;
    const bool resized = frame.width != m_width || frame.height != m_height;
    m_width = frame.width;
    m_height = frame.height;
    Display* dpy = m_system->dpy;
    if (m_params.kind == CPlatformWindowKind::embedded) {
      XResizeWindow(dpy, m_window, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    } else {
      m_x = frame.x;
      m_y = frame.y;
      setSizeHints();
      XMoveResizeWindow(dpy, m_window, m_x, m_y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    }
    XFlush(dpy);
    if (resized) invalidate(CPlatformRect{0.0, 0.0, double(m_width), double(m_height)});
  }

  CPlatformRect getFrame() override {
    CPlatformRect r{double(m_x), double(m_y), double(m_width), double(m_height)};
    if (!usable()) return r;
    Window child = 0;
    int x = 0, y = 0;
    if (XTranslateCoordinates(m_system->dpy, m_window, m_system->root, 0, 0, &x, &y, &child)) {
      r.x = x;
      r.y = y;
    }
    m_system->kick();
    return r;
  }

  bool getScreen(CPlatformScreen& screen) override {
    std::vector<CPlatformScreen> screens;
    if (m_system) m_system->self->getScreens(screens);
    const CPlatformRect frame = getFrame();
    double best = 0.0;
    bool found = false;
    screen = CPlatformScreen();
    for (const CPlatformScreen& s : screens) {
      const double a = overlapArea(frame, s.frame);
      if (a > best) {
        best = a;
        screen = s;
        found = true;
      }
    }
    return found;
  }

  double getBackingScale() override { return 1.0; }

  void invalidate(const CPlatformRect& rect) override {
    if (isEmptyRect(rect)) return;
    m_dirty = unionRect(m_dirty, rect);
    if (m_paintPosted) return;
    m_paintPosted = true;
    CMainLoop::post(paintProc, idToData(m_id));
  }

  void present(const uint8_t* pixels, int32_t stride, const CPlatformIntRect& pixelRect,
               const CPlatformIntRect& clip) override {
    if (!usable() || !pixels) return;
    const int64_t x0 = std::max<int64_t>({pixelRect.x, clip.x, 0});
    const int64_t y0 = std::max<int64_t>({pixelRect.y, clip.y, 0});
    const int64_t x1 = std::min<int64_t>({int64_t(pixelRect.x) + pixelRect.width, int64_t(clip.x) + clip.width,
                                          int64_t(m_width)});
    const int64_t y1 = std::min<int64_t>({int64_t(pixelRect.y) + pixelRect.height, int64_t(clip.y) + clip.height,
                                          int64_t(m_height)});
    if (x1 <= x0 || y1 <= y0) return;
    const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    m_scratch.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const int rs = m_system->redShift, gs = m_system->greenShift, bs = m_system->blueShift;
    for (int row = 0; row < h; ++row) {
      const uint8_t* src = pixels + (y0 + row - pixelRect.y) * static_cast<int64_t>(stride) + (x0 - pixelRect.x) * 4;
      uint32_t* dst = m_scratch.data() + static_cast<size_t>(row) * static_cast<size_t>(w);
      for (int col = 0; col < w; ++col, src += 4)
        dst[col] = uint32_t(src[0]) << rs | uint32_t(src[1]) << gs | uint32_t(src[2]) << bs;
    }
    Display* dpy = m_system->dpy;
    XImage* image = XCreateImage(dpy, m_system->visual, static_cast<unsigned>(m_system->depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(m_scratch.data()), static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32, w * 4);
    if (!image) return;
    // The pixels are host-order 32-bit words; Xlib converts them for the server.
    image->byte_order = LSBFirst;
    image->bitmap_bit_order = LSBFirst;
    if (!m_gc) m_gc = XCreateGC(dpy, m_window, 0, nullptr);
    XPutImage(dpy, m_window, m_gc, image, 0, 0, static_cast<int>(x0), static_cast<int>(y0), static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    image->data = nullptr;  // the buffer is ours
    XDestroyImage(image);
    XFlush(dpy);
  }

  void orderFront() override {
    if (m_params.kind == CPlatformWindowKind::embedded || !usable()) return;
    XMapRaised(m_system->dpy, m_window);
    XFlush(m_system->dpy);
  }

  void orderOut() override {
    if (m_params.kind == CPlatformWindowKind::embedded || !usable()) return;
    handKeyboardBack();
    XUnmapWindow(m_system->dpy, m_window);
    XFlush(m_system->dpy);
  }

  void minimize() override {
    if (m_params.kind != CPlatformWindowKind::main || !usable()) return;
    XIconifyWindow(m_system->dpy, m_window, m_system->screen);
    XFlush(m_system->dpy);
  }

  void takeKeyFocus() override {
    if (!usable()) return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_system->dpy, m_window, &attrs) || attrs.map_state != IsViewable) return;
    giveKeyboard(CurrentTime);
  }

  // Gives the window the keyboard, at a click's time or now: an embedded window asks an
  // XEmbed embedder for it (XEMBED_REQUEST_FOCUS) and takes it itself inside any other
  // host; a window the window manager manages asks the manager (_NET_ACTIVE_WINDOW)
  // while one runs, and a popup, which no manager manages, has its keyboard window take
  // it then; without a manager every window takes it (XSetInputFocus), remembering the
  // window of ours that had it, to hand it back when it goes.
  void giveKeyboard(Time time) {
    Display* dpy = m_system->dpy;
    // A window manager takes the keyboard back from a window it does not manage: the
    // popup's keyboard window takes it for the popup.
    if (m_params.kind == CPlatformWindowKind::popup && !managed() && m_system->windowManagerRuns()) {
      CPlatformWindowX11* home = m_system->find(m_keyboardWindow);
      if (home && home != this && home->usable() && (home->managed() || home->m_params.kind == CPlatformWindowKind::embedded))
        home->giveKeyboard(time);
      return;
    }
    if (m_params.kind == CPlatformWindowKind::embedded && m_embedder) {
      if (!m_embedderFocus) m_system->sendXEmbed(m_embedder, xembedRequestFocus, 0);
      return;
    }
    const Window focus = m_system->inputFocus();
    if (focus == m_window) return;
    if (managed() && m_system->windowManagerRuns()) {
      XEvent ev;
      std::memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = m_window;
      ev.xclient.message_type = m_system->netActiveWindow;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = 1;  // an application asks
      ev.xclient.data.l[1] = static_cast<long>(time);
      ev.xclient.data.l[2] = m_system->find(focus) ? static_cast<long>(focus) : 0;
      XSendEvent(dpy, m_system->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      CPlatformWindowX11* before = m_system->find(focus);
      m_focusBefore = before && before != this ? focus : 0;
      XSetInputFocus(dpy, m_window, RevertToParent, time);
    }
    XFlush(dpy);
  }

  // The key just delivered is not the editor's: a window embedded in a host that does
  // not speak XEmbed, which took the keyboard from the host at a click, sends it on to
  // the host's top-level window (its release follows when it comes). Keys an embedder
  // sent us are its own to judge and go nowhere.
  void returnKeyToHost() override {
    if (m_params.kind != CPlatformWindowKind::embedded || m_embedder || !usable()) return;
    if (m_lastKeyEvent.type != KeyPress || m_lastKeyEvent.send_event) return;
    if (!sendKeyToHost(m_lastKeyEvent)) return;
    // A held key's repeats are presses of a key the list has already; a key whose release
    // went elsewhere (the keyboard moved on) leaves no more than a few behind.
    const unsigned int code = m_lastKeyEvent.keycode;
    if (std::find(m_returnedKeys.begin(), m_returnedKeys.end(), code) != m_returnedKeys.end()) return;
    if (m_returnedKeys.size() >= 16) m_returnedKeys.erase(m_returnedKeys.begin());
    m_returnedKeys.push_back(code);
  }

  bool sendKeyToHost(const XKeyEvent& key) {
    const Window top = m_system->hostClientWindow(m_window);
    if (!top || top == m_window) return false;
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xkey = key;
    ev.xkey.window = top;
    ev.xkey.subwindow = None;
    ev.xkey.send_event = True;
    XSendEvent(m_system->dpy, top, False, key.type == KeyPress ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(m_system->dpy);
    return true;
  }

  // A key event of the window: remembered for returnKeyToHost; the release of a key
  // whose press went to the host goes there too.
  void noteKey(const XKeyEvent& key) {
    m_lastKeyEvent = key;
    if (key.type != KeyRelease) return;
    auto it = std::find(m_returnedKeys.begin(), m_returnedKeys.end(), key.keycode);
    if (it == m_returnedKeys.end()) return;
    m_returnedKeys.erase(it);
    sendKeyToHost(key);
  }

  // The keyboard goes back to the window of ours that had it before this one took it,
  // when this one has it as it goes.
  void handKeyboardBack() {
    if (!m_focusBefore || !usable() || m_system->inputFocus() != m_window) return;
    CPlatformWindowX11* before = m_system->find(m_focusBefore);
    if (!before || !before->usable()) return;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_system->dpy, m_focusBefore, &attrs) || attrs.map_state != IsViewable) return;
    XSetInputFocus(m_system->dpy, m_focusBefore, RevertToParent, CurrentTime);
  }

  // Only the repeats of the key just handled go: with detectable auto-repeat (set when
  // the display opens) they are presses of that key while it is still held, so the
  // queue is cleared of its presses up to its release. The key typed again after the
  // release (a doubled letter) and every other key stay queued.
  void flushKeyEvents() override {
    if (!usable() || !m_lastKey) return;
    struct Match {
      Window window;
      unsigned int keycode;
      bool released;
    } match{m_window, m_lastKey, false};
    auto predicate = [](Display*, XEvent* ev, XPointer arg) -> Bool {
      Match* m = reinterpret_cast<Match*>(arg);
      if (m->released || (ev->type != KeyPress && ev->type != KeyRelease) || ev->xkey.window != m->window ||
          ev->xkey.keycode != m->keycode)
        return False;
      if (ev->type == KeyRelease) {
        m->released = true;
        return False;
      }
      return True;
    };
    XEvent ev;
    while (XCheckIfEvent(m_system->dpy, &ev, predicate, reinterpret_cast<XPointer>(&match))) {
    }
  }

  // ---- the system's side -------------------------------------------------------------
  void deliver(const CPlatformWindowEvent& event) {
    if (m_owner) m_owner->onPlatformEvent(this, event);
  }
  bool usable() const { return m_system && m_window && !m_gone && m_system->alive(); }
  // A window a window manager manages: every stand-alone window but a popup list.
  bool managed() const {
    return m_params.kind != CPlatformWindowKind::embedded &&
           (m_params.kind != CPlatformWindowKind::popup || m_params.managed);
  }
  void markGone() { m_gone = true; }
  void detachSystem() { m_system = nullptr; }

  static void paintProc(void* data) {
    CPlatformWindowX11* w = nullptr;
    {
      std::lock_guard<std::mutex> lock(x11SystemsMutex);
      auto it = x11Windows->find(dataToId(data));
      if (it != x11Windows->end()) w = it->second;
    }
    if (!w || !w->m_paintPosted) return;
    w->m_paintPosted = false;
    CPlatformWindowEvent e;
    e.type = CPlatformWindowEvent::paint;
    e.rect = w->m_dirty;
    w->m_dirty = CPlatformRect();
    if (!w->usable() || isEmptyRect(e.rect)) return;
    w->deliver(e);
  }

  void setSizeHints() {
    const CXFreePtr<XSizeHints> owned(XAllocSizeHints());
    XSizeHints* hints = owned.get();
    if (!hints) return;
    hints->flags = PPosition | USPosition | PMinSize | PMaxSize;
    hints->x = m_x;
    hints->y = m_y;
    hints->min_width = hints->max_width = m_width;
    hints->min_height = hints->max_height = m_height;
    XSetWMNormalHints(m_system->dpy, m_window, hints);
  }

  CPlatformWindowSystemX11::Impl* m_system;
  CPlatformWindowParams m_params;
  // Embedded: the host's windows around ours, up to the root, whose mapping we follow
  // (StructureNotify), and whether ours is viewable as last seen.
  void watchAncestors();
  bool watches(Window w) const { return std::find(m_ancestors.begin(), m_ancestors.end(), w) != m_ancestors.end(); }
  void updateViewable();

  CPlatformWindowOwner* m_owner;
  uint64_t m_id = 0;
  Window m_window = 0;
  std::vector<Window> m_ancestors;
  bool m_viewable = true;
  GC m_gc = nullptr;
  bool m_gone = false;
  int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
  CPlatformRect m_dirty;
  bool m_paintPosted = false;
  std::vector<uint32_t> m_scratch;
  unsigned int m_lastKey = 0;  // the X key code of the last press delivered
  XKeyEvent m_lastKeyEvent{};  // the last key event delivered
  std::vector<unsigned int> m_returnedKeys;  // keys pressed and sent on to the host
  Window m_focusBefore = 0;  // the window of ours that had the keyboard before this one
  Window m_keyboardWindow = 0;  // a popup's: the window that takes the keyboard for it
  // XEmbed: the embedder that told us of itself (0: the host does not speak it), and
  // whether it gave us its keyboard.
  Window m_embedder = 0;
  bool m_embedderFocus = false;
  bool m_countedPopup = false;  // an open popup the system counts
  // A drag of files over the window (XDND).
  Window m_dndSource = 0;
  bool m_dndAccept = false;
  double m_dndX = 0.0, m_dndY = 0.0;
};

bool CPlatformWindowX11::create(unsigned long hostTop) {
  CPlatformWindowSystemX11::Impl* s = m_system;
  Display* dpy = s->dpy;
  const bool embedded = m_params.kind == CPlatformWindowKind::embedded;
  m_width = m_params.frame.width;
  m_height = m_params.frame.height;
  m_x = embedded ? 0 : m_params.frame.x;
  m_y = embedded ? 0 : m_params.frame.y;
  Window parent = s->root;
  if (embedded) {
    parent = static_cast<Window>(m_params.hostParent);
    // A host window that does not exist (any more) gives no window.
    const unsigned long before = CX11Connections::errorCount(dpy);
    XWindowAttributes attrs;
    const Status ok = XGetWindowAttributes(dpy, parent, &attrs);
    if (!ok || CX11Connections::errorCount(dpy) != before) return false;
  }
  XSetWindowAttributes attrs;
  std::memset(&attrs, 0, sizeof attrs);
  attrs.background_pixmap = None;
  attrs.border_pixel = 0;
  attrs.colormap = s->colormap;
  attrs.override_redirect = embedded || managed() ? False : True;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                     LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  const unsigned long before = CX11Connections::errorCount(dpy);
  m_window = XCreateWindow(dpy, parent, m_x, m_y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 0,
                           s->depth, InputOutput, s->visual,
                           CWBackPixmap | CWBorderPixel | CWColormap | CWOverrideRedirect | CWEventMask, &attrs);
  if (!m_window) return false;
  if (embedded) {
    // XEmbed version 0, flags 0, from the start.
    const long info[2] = {0, 0};
    XChangeProperty(dpy, m_window, s->xembedInfo, s->xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  } else {
    // The window takes the keyboard when the user clicks it (the locally active model:
    // input, and the manager's WM_TAKE_FOCUS answered).
    const CXFreePtr<XWMHints> wmHints(XAllocWMHints());
    if (wmHints) {
      wmHints->flags = InputHint;
      wmHints->input = True;
      XSetWMHints(dpy, m_window, wmHints.get());
    }
  }
  if (managed()) {
    Atom protocols[2] = {s->wmDeleteWindow, s->wmTakeFocus};
    XSetWMProtocols(dpy, m_window, protocols, 2);
    // No decorations (the Motif hints: flags decorations, decorations none).
    const long motif[5] = {2, 0, 0, 0, 0};
    XChangeProperty(dpy, m_window, s->motifHints, s->motifHints, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
    Atom type = s->netWmTypeNormal;
    if (m_params.kind == CPlatformWindowKind::modal) type = s->netWmTypeDialog;
    if (m_params.kind == CPlatformWindowKind::helper || m_params.kind == CPlatformWindowKind::floating ||
        m_params.kind == CPlatformWindowKind::popup)
      type = s->netWmTypeUtility;
    XChangeProperty(dpy, m_window, s->netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    // A floating window stays above every normal window. The windows of an editor (its
    // helpers and the popups with a title bar) stay above the window they belong to by
    // WM_TRANSIENT_FOR alone, as a dialog stays above its application's window: above
    // the windows of other programs they would float over those programs too.
    if (m_params.kind == CPlatformWindowKind::floating) {
      XChangeProperty(dpy, m_window, s->netWmState, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&s->netWmStateAbove), 1);
    }
    Window transientFor = hostTop;
    if (!transientFor && m_params.parentWindow)
      transientFor = static_cast<Window>(CPlatformWindowSystemX11::getXWindow(m_params.parentWindow));
    if (transientFor && m_params.kind != CPlatformWindowKind::main) XSetTransientForHint(dpy, m_window, transientFor);
    setSizeHints();
    if (m_params.acceptsDrops) {
      const long version = 5;
      XChangeProperty(dpy, m_window, s->xdndAware, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&version), 1);
    }
  }
  XStoreName(dpy, m_window, "Tarnovelite");
  XMapWindow(dpy, m_window);
  XSync(dpy, False);
  if (CX11Connections::errorCount(dpy) != before) {
    XDestroyWindow(dpy, m_window);
    XSync(dpy, False);
    m_window = 0;
    return false;
  }
  s->windows[m_window] = this;
  if (m_params.kind == CPlatformWindowKind::popup) {
    m_countedPopup = true;
    s->countPopup(true);
  }
  if (embedded) watchAncestors();
  return true;
}

void CPlatformWindowX11::watchAncestors() {
  Display* dpy = m_system->dpy;
  std::vector<Window> ancestors;
  Window w = m_window;
  for (int i = 0; i < 64 && w; ++i) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (!parent || parent == rootReturn) break;
    m_system->watch(parent);
    ancestors.push_back(parent);
    w = parent;
  }
  // The windows it no longer lies in (the host moved it) after the new ones: a window
  // both hold keeps its selection throughout.
  for (Window old : m_ancestors) m_system->unwatch(old);
  m_ancestors.swap(ancestors);
  XFlush(dpy);
}

void CPlatformWindowSystemX11::Impl::watch(Window w) {
  Watch& watch = watched[w];
  if (watch.windows++ > 0) return;
  // Added to what this connection already selects on the host's window.
  XWindowAttributes attrs;
  watch.added = XGetWindowAttributes(dpy, w, &attrs) && !(attrs.your_event_mask & StructureNotifyMask);
  if (watch.added) XSelectInput(dpy, w, attrs.your_event_mask | StructureNotifyMask);
}

void CPlatformWindowSystemX11::Impl::unwatch(Window w) {
  auto it = watched.find(w);
  if (it == watched.end() || --it->second.windows > 0) return;
  const bool added = it->second.added;
  watched.erase(it);
  // What else this connection selects there meanwhile stays.
  XWindowAttributes attrs;
  if (added && alive() && XGetWindowAttributes(dpy, w, &attrs) && (attrs.your_event_mask & StructureNotifyMask)) {
    XSelectInput(dpy, w, attrs.your_event_mask & ~StructureNotifyMask);
    XFlush(dpy);
  }
}

void CPlatformWindowX11::updateViewable() {
  if (!usable()) return;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(m_system->dpy, m_window, &attrs)) return;
  const bool viewable = attrs.map_state == IsViewable;
  if (viewable == m_viewable) return;
  m_viewable = viewable;
  CPlatformWindowEvent e;
  e.type = CPlatformWindowEvent::viewableChanged;
  e.viewable = viewable;
  deliver(e);
}

// ---- system ---------------------------------------------------------------------------------

void CPlatformWindowSystemX11::Impl::kick() {
  if (!alive() || kickPosted || XQLength(dpy) <= 0) return;
  kickPosted = true;
  CMainLoop::post(kickProc, idToData(id));
}

void CPlatformWindowSystemX11::Impl::kickProc(void* data) {
  Impl* impl = nullptr;
  {
    std::lock_guard<std::mutex> lock(x11SystemsMutex);
    auto it = x11Systems->find(dataToId(data));
    if (it != x11Systems->end()) impl = it->second;
  }
  if (!impl) return;
  impl->kickPosted = false;
  impl->self->dispatchEvents(false, 1000);
}

Window CPlatformWindowSystemX11::Impl::walkToTopLevel(Window child, Window* client) {
  Window w = child;
  for (int i = 0; i < 64 && w; ++i) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    const Status ok = XQueryTree(dpy, w, &rootReturn, &parent, &children, &n);
    const CXFreePtr<Window> ownedChildren(children);
    if (!ok) return 0;
    if (client && w != child) {
      CX11Property state;
      if (state.read(dpy, w, wmState, 2, false, AnyPropertyType)) *client = w;
    }
    if (parent == 0 || parent == rootReturn) return w;
    w = parent;
  }
  return 0;
}

Window CPlatformWindowSystemX11::Impl::hostClientWindow(Window child) {
  Window client = 0;
  const Window top = walkToTopLevel(child, &client);
  return top && client ? client : top;
}

bool CPlatformWindowSystemX11::Impl::windowManagerRuns() {
  CX11Property check;
  if (!check.read(dpy, root, netSupportingWmCheck, 1, false, XA_WINDOW) || check.format != 32 || check.count < 1)
    return false;
  const Window wm = static_cast<Window>(check.as<long>()[0]);
  const unsigned long before = CX11Connections::errorCount(dpy);
  CX11Property self;
  const bool named = self.read(dpy, wm, netSupportingWmCheck, 1, false, XA_WINDOW) && self.format == 32 &&
                     self.count >= 1 && static_cast<Window>(self.as<long>()[0]) == wm;
  return named && CX11Connections::errorCount(dpy) == before;
}

Window CPlatformWindowSystemX11::Impl::inputFocus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return focus;
}

void CPlatformWindowSystemX11::Impl::sendXEmbed(Window to, long message, long detail) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = xembed;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = CurrentTime;
  ev.xclient.data.l[1] = message;
  ev.xclient.data.l[2] = detail;
  XSendEvent(dpy, to, False, NoEventMask, &ev);
  XFlush(dpy);
}

// Raw button presses are asked for while a popup is open, and only then: the server
// sends them for every press on the screen, ours or not.
void CPlatformWindowSystemX11::Impl::countPopup(bool opened) {
  const int32_t before = openPopups;
  openPopups = std::max(0, openPopups + (opened ? 1 : -1));
  if (!hasRawPresses || !alive() || (before > 0) == (openPopups > 0)) return;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  if (openPopups > 0) XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask;
  mask.deviceid = XIAllMasterDevices;
  mask.mask_len = sizeof bits;
  mask.mask = bits;
  XISelectEvents(dpy, root, &mask, 1);
  XFlush(dpy);
}

// The innermost window under the pointer, of any client (0 when the query fails).
Window CPlatformWindowSystemX11::Impl::windowUnderPointer() {
  Window w = root;
  for (int depth = 0; depth < 64; ++depth) {
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
    if (child == 0) return w;
    w = child;
  }
  return w;
}

// A raw button press: one outside every window of ours (the desktop, another
// application, the host's own window) deactivates the open popups, as a click in
// another application deactivates a pop-up menu. A press in a window of ours is the
// framework's to judge, and the wheel's notches are no clicks.
bool CPlatformWindowSystemX11::Impl::handleGeneric(XEvent& ev) {
  if (!hasRawPresses || ev.xcookie.extension != xiOpcode || !XGetEventData(dpy, &ev.xcookie)) return false;
  bool outside = false;
  if (ev.xcookie.evtype == XI_RawButtonPress) {
    const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
    const int button = raw->detail;
    outside = (button < 4 || button > 7) && openPopups > 0 && !find(windowUnderPointer());
  }
  XFreeEventData(dpy, &ev.xcookie);
  if (outside) deactivatePopups();
  return outside;
}

void CPlatformWindowSystemX11::Impl::deactivatePopups() {
  // By id: an owner may close windows while it hears of its own.
  std::vector<uint64_t> ids;
  for (const auto& entry : windows)
    if (entry.second->getKind() == CPlatformWindowKind::popup) ids.push_back(entry.second->m_id);
  CPlatformWindowEvent e;
  e.type = CPlatformWindowEvent::focusOut;
  for (uint64_t id : ids) {
    CPlatformWindowX11* w = nullptr;
    {
      std::lock_guard<std::mutex> lock(x11SystemsMutex);
      auto it = x11Windows->find(id);
      if (it != x11Windows->end()) w = it->second;
    }
    if (w && w->usable()) w->deliver(e);
  }
}

CPlatformWindowSystemX11* CPlatformWindowSystemX11::open(const char* displayName) {
  Display* dpy = XOpenDisplay(displayName);
  if (!dpy) return nullptr;
  // A held key repeats as presses alone (no release before each), so that a release
  // always means the key went up.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(dpy, True, &detectable);
  Impl* impl = new Impl();
  impl->dpy = dpy;
  CX11Connections::add(dpy);
  XSetIOErrorExitHandler(
      dpy, [](Display*, void* data) { static_cast<Impl*>(data)->dead = true; }, impl);
  impl->screen = DefaultScreen(dpy);
  impl->root = RootWindow(dpy, impl->screen);
  impl->visual = DefaultVisual(dpy, impl->screen);
  impl->depth = DefaultDepth(dpy, impl->screen);
  impl->colormap = DefaultColormap(dpy, impl->screen);
  auto shiftOf = [](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  impl->redShift = shiftOf(impl->visual->red_mask);
  impl->greenShift = shiftOf(impl->visual->green_mask);
  impl->blueShift = shiftOf(impl->visual->blue_mask);
  int eventBase = 0, errorBase = 0;
  impl->hasFixes = XFixesQueryExtension(dpy, &eventBase, &errorBase) != 0;
  impl->hasRandr = XRRQueryExtension(dpy, &eventBase, &errorBase) != 0;
  if (XQueryExtension(dpy, "XInputExtension", &impl->xiOpcode, &eventBase, &errorBase)) {
    int major = 2, minor = 2;
    impl->hasRawPresses = XIQueryVersion(dpy, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
  }
  // The atoms are interned here, whatever the host has interned before.
  auto atom = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
  impl->wmProtocols = atom("WM_PROTOCOLS");
  impl->wmDeleteWindow = atom("WM_DELETE_WINDOW");
  impl->xembedInfo = atom("_XEMBED_INFO");
  impl->motifHints = atom("_MOTIF_WM_HINTS");
  impl->netWmState = atom("_NET_WM_STATE");
  impl->netWmStateAbove = atom("_NET_WM_STATE_ABOVE");
  impl->netWmWindowType = atom("_NET_WM_WINDOW_TYPE");
  impl->netWmTypeUtility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
  impl->netWmTypeDialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
  impl->netWmTypeNormal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
  impl->netWorkArea = atom("_NET_WORKAREA");
  impl->xdndAware = atom("XdndAware");
  impl->xdndEnter = atom("XdndEnter");
  impl->xdndPosition = atom("XdndPosition");
  impl->xdndStatus = atom("XdndStatus");
  impl->xdndLeave = atom("XdndLeave");
  impl->xdndDrop = atom("XdndDrop");
  impl->xdndFinished = atom("XdndFinished");
  impl->xdndSelection = atom("XdndSelection");
  impl->xdndTypeList = atom("XdndTypeList");
  impl->xdndActionCopy = atom("XdndActionCopy");
  impl->uriList = atom("text/uri-list");
  impl->dropProperty = atom("BVK_DROPPED_FILES");
  impl->wmTakeFocus = atom("WM_TAKE_FOCUS");
  impl->wmState = atom("WM_STATE");
  impl->netActiveWindow = atom("_NET_ACTIVE_WINDOW");
  impl->netSupportingWmCheck = atom("_NET_SUPPORTING_WM_CHECK");
  impl->xembed = atom("_XEMBED");
  auto* system = new CPlatformWindowSystemX11(impl);
  impl->self = system;
  {
    std::lock_guard<std::mutex> lock(x11SystemsMutex);
    impl->id = x11NextId++;
    (*x11Systems)[impl->id] = impl;
  }
  return system;
}

CPlatformWindowSystemX11::~CPlatformWindowSystemX11() {
  Impl* impl = m_impl;
  {
    std::lock_guard<std::mutex> lock(x11SystemsMutex);
    x11Systems->erase(impl->id);
  }
  for (auto& entry : impl->windows) entry.second->detachSystem();
  impl->windows.clear();
  if (impl->cursorHidden && impl->alive() && impl->hasFixes) XFixesShowCursor(impl->dpy, impl->root);
  if (!impl->dead)
    XCloseDisplay(impl->dpy);
  else
    CX11Connections::keepBroken(impl->dpy);
  CX11Connections::remove(impl->dpy);
  delete impl;
}

namespace {
std::mutex x11SharedMutex;
CPlatformWindowSystemX11* x11Shared = nullptr;
CPlatformWindowSystem* x11SharedPrevious = nullptr;
int32_t x11SharedCount = 0;
}  // namespace

CPlatformWindowSystemX11* CPlatformWindowSystemX11::acquireShared() {
  std::lock_guard<std::mutex> lock(x11SharedMutex);
  if (!x11Shared) {
    x11Shared = open(nullptr);
    if (!x11Shared) return nullptr;
    x11SharedPrevious = CPlatformWindowSystem::setCurrent(x11Shared);
    CClipboardX11::registerAsSystemClipboard();
  }
  ++x11SharedCount;
  return x11Shared;
}

void CPlatformWindowSystemX11::releaseShared() {
  std::lock_guard<std::mutex> lock(x11SharedMutex);
  if (x11SharedCount <= 0 || --x11SharedCount > 0) return;
  CPlatformWindowSystem::setCurrent(x11SharedPrevious);
  x11SharedPrevious = nullptr;
  delete x11Shared;
  x11Shared = nullptr;
}

void* CPlatformWindowSystemX11::getDisplay() const { return m_impl->dpy; }
bool CPlatformWindowSystemX11::isDead() const { return m_impl->dead; }

unsigned long CPlatformWindowSystemX11::getXWindow(CPlatformWindow* window) {
  auto* w = dynamic_cast<CPlatformWindowX11*>(window);
  return w ? static_cast<unsigned long>(w->m_window) : 0;
}

int CPlatformWindowSystemX11::getEventDescriptor() { return m_impl->alive() ? ConnectionNumber(m_impl->dpy) : -1; }

CPlatformWindow* CPlatformWindowSystemX11::createWindow(const CPlatformWindowParams& params,
                                                        CPlatformWindowOwner* owner) {
  Impl* s = m_impl;
  if (!s->alive() || params.frame.width < 1 || params.frame.height < 1) return nullptr;
  if (params.kind == CPlatformWindowKind::embedded && params.hostParent == 0) return nullptr;
  CPlatformWindowParams p = params;
  p.managed = p.managed && p.kind == CPlatformWindowKind::popup;
  auto* keyboard = dynamic_cast<CPlatformWindowX11*>(p.keyboardWindow);
  if (!keyboard || keyboard->m_system != s) keyboard = nullptr;
  unsigned long hostTop = 0;
  if (p.kind == CPlatformWindowKind::embedded) {
    p.parentWindow = nullptr;
    p.acceptsDrops = false;
  } else {
    p.hostParent = 0;
    auto* parent = dynamic_cast<CPlatformWindowX11*>(p.parentWindow);
    if (!parent || parent->m_system != s) p.parentWindow = nullptr;
    // A helper of an embedded window stays above the host's top-level window (transient
    // for the client window a window manager manages, not for the manager's frame).
    if (parent && p.parentWindow && parent->m_params.kind == CPlatformWindowKind::embedded) {
      if (p.kind == CPlatformWindowKind::helper) hostTop = s->hostClientWindow(parent->m_window);
      p.parentWindow = nullptr;
    }
    // So does a managed popup of an embedded editor (its keyboard window).
    if (p.managed && !p.parentWindow && keyboard && keyboard->m_params.kind == CPlatformWindowKind::embedded)
      hostTop = s->hostClientWindow(keyboard->m_window);
  }
  auto* w = new CPlatformWindowX11(s, p, owner);
  if (p.kind == CPlatformWindowKind::popup && keyboard) w->m_keyboardWindow = keyboard->m_window;
  if (!w->create(hostTop)) {
    w->markGone();
    delete w;
    s->kick();
    return nullptr;
  }
  w->invalidate(CPlatformRect{0.0, 0.0, double(w->m_width), double(w->m_height)});
  s->kick();
  return w;
}

void CPlatformWindowSystemX11::getScreens(std::vector<CPlatformScreen>& screens) {
  screens.clear();
  Impl* s = m_impl;
  if (!s->alive()) return;
  Display* dpy = s->dpy;
  if (s->hasRandr) {
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy, s->root, True, &n);
    if (monitors) {
      // The primary monitor first: it holds the origin of the global coordinates.
      for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
          if ((pass == 0) != (monitors[i].primary != 0)) continue;
          CPlatformScreen screen;
          screen.frame = CPlatformRect{double(monitors[i].x), double(monitors[i].y), double(monitors[i].width),
                                       double(monitors[i].height)};
          screen.workArea = screen.frame;
          screens.push_back(screen);
        }
      }
      XRRFreeMonitors(monitors);
    }
  }
  if (screens.empty()) {
    CPlatformScreen screen;
    screen.frame = CPlatformRect{0.0, 0.0, double(DisplayWidth(dpy, s->screen)), double(DisplayHeight(dpy, s->screen))};
    screen.workArea = screen.frame;
    screens.push_back(screen);
  }
  // The work area of the desktop, where the window manager publishes one.
  CX11Property area;
  if (area.read(dpy, s->root, s->netWorkArea, 4, false, XA_CARDINAL) && area.format == 32 && area.count >= 4) {
    const long* v = area.as<long>();
    const CPlatformRect work{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
    for (CPlatformScreen& screen : screens) {
      const CPlatformRect& f = screen.frame;
      const double x0 = std::max(f.x, work.x), y0 = std::max(f.y, work.y);
      const double x1 = std::min(f.x + f.width, work.x + work.width), y1 = std::min(f.y + f.height, work.y + work.height);
      if (x1 > x0 && y1 > y0) screen.workArea = CPlatformRect{x0, y0, x1 - x0, y1 - y0};
    }
  }
  s->kick();
}

CPlatformPointerState CPlatformWindowSystemX11::getPointerState() {
  Impl* s = m_impl;
  if (!s->alive()) return s->pointer;
  Window rootReturn = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(s->dpy, s->root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask)) {
    s->pointer.x = rx;
    s->pointer.y = ry;
    s->pointer.buttons = buttonsOf(mask);
    s->pointer.modifiers = modifiersOf(mask);
  }
  s->kick();
  return s->pointer;
}

void CPlatformWindowSystemX11::warpPointer(double x, double y) {
  Impl* s = m_impl;
  if (!s->alive()) return;
  const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
  XWarpPointer(s->dpy, None, s->root, 0, 0, 0, 0, ix, iy);
  XFlush(s->dpy);
  s->warpPending = true;
  s->warpX = ix;
  s->warpY = iy;
  s->pointer.x = ix;
  s->pointer.y = iy;
}

void CPlatformWindowSystemX11::setCursorHidden(bool hidden) {
  Impl* s = m_impl;
  if (!s->alive() || !s->hasFixes || hidden == s->cursorHidden) return;
  if (hidden)
    XFixesHideCursor(s->dpy, s->root);
  else
    XFixesShowCursor(s->dpy, s->root);
  XFlush(s->dpy);
  s->cursorHidden = hidden;
}

int32_t CPlatformWindowSystemX11::dispatchEvents(bool wait, int32_t count) {
  Impl* s = m_impl;
  int32_t handled = 0;
  while (handled < count && s->alive()) {
    if (XPending(s->dpy) <= 0) {
      if (!wait || handled > 0) break;
      // Waiting is bounded: a modal loop comes back to look at its windows.
      pollfd fd{ConnectionNumber(s->dpy), POLLIN, 0};
      if (::poll(&fd, 1, 250) <= 0 || XPending(s->dpy) <= 0) break;
    }
    XEvent ev;
    XNextEvent(s->dpy, &ev);
    ++handled;
    s->handleEvent(ev);
  }
  // Events read meanwhile and left in Xlib's queue make the descriptor silent: they
  // are handed on by a later pass of the main loop.
  s->kick();
  return handled;
}

bool CPlatformWindowSystemX11::Impl::handleEvent(XEvent& ev) {
  if (ev.type == MappingNotify) {
    XRefreshKeyboardMapping(&ev.xmapping);
    return false;
  }
  if (ev.type == GenericEvent) return handleGeneric(ev);
  if (ev.type == MapNotify || ev.type == UnmapNotify || ev.type == ReparentNotify) {
    noteStructureChange(ev.xany.window, ev.type == ReparentNotify);
    return true;
  }
  CPlatformWindowX11* w = find(ev.xany.window);
  if (!w) return false;
  CPlatformWindowEvent e;
  switch (ev.type) {
    case Expose: {
      w->invalidate(CPlatformRect{double(ev.xexpose.x), double(ev.xexpose.y), double(ev.xexpose.width),
                                  double(ev.xexpose.height)});
      return true;
    }
    case ButtonPress:
    case ButtonRelease:
      return handleButton(w, ev);
    case MotionNotify:
      return handleMotion(w, ev);
    case LeaveNotify: {
      if (ev.xcrossing.mode != NotifyNormal || ev.xcrossing.detail == NotifyInferior) return false;
      e.type = CPlatformWindowEvent::mouseExit;
      e.x = ev.xcrossing.x_root;
      e.y = ev.xcrossing.y_root;
      e.modifiers = modifiersOf(ev.xcrossing.state);
      e.buttons = buttonsOf(ev.xcrossing.state);
      w->deliver(e);
      return true;
    }
    case KeyPress:
    case KeyRelease: {
      e.type = ev.type == KeyPress ? CPlatformWindowEvent::keyDown : CPlatformWindowEvent::keyUp;
      if (ev.type == KeyPress) w->m_lastKey = ev.xkey.keycode;
      w->noteKey(ev.xkey);
      e.keyCode = keyCodeOf(ev.xkey);
      e.modifiers = modifiersOf(ev.xkey.state);
      pointer.modifiers = e.modifiers;
      e.x = ev.xkey.x_root;
      e.y = ev.xkey.y_root;
      e.buttons = buttonsOf(ev.xkey.state);
      w->deliver(e);
      return true;
    }
    case FocusIn:
    case FocusOut: {
      if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) return false;
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) return false;
      // The keyboard moving on to another window of ours (a click there) leaves the
      // editor the keyboard's: no deactivation. Nor does the keyboard leaving a popup
      // with a title bar (another application took it, or the window manager gave it
      // on when a window closed): a popup is deactivated by a press outside the
      // system's windows alone, as a pop-up list, which never has the keyboard, is.
      if (ev.type == FocusOut) {
        if (w->m_params.kind == CPlatformWindowKind::popup) return false;
        CPlatformWindowX11* to = find(inputFocus());
        if (to && to != w) return false;
      }
      e.type = ev.type == FocusIn ? CPlatformWindowEvent::focusIn : CPlatformWindowEvent::focusOut;
      w->deliver(e);
      return true;
    }
    case DestroyNotify: {
      if (ev.xdestroywindow.window != w->m_window) return false;
      // The host destroyed its window, and ours with it.
      w->markGone();
      windows.erase(w->m_window);
      e.type = CPlatformWindowEvent::contentGone;
      w->deliver(e);
      return true;
    }
    case ClientMessage:
      handleClientMessage(w, ev.xclient);
      return true;
    case SelectionNotify:
      handleSelection(w, ev.xselection);
      return true;
    default:
      return false;
  }
}

void CPlatformWindowSystemX11::Impl::noteStructureChange(Window changed, bool reparented) {
  // The windows concerned first: delivering may open or close windows.
  std::vector<uint64_t> concerned;
  for (const auto& entry : windows) {
    CPlatformWindowX11* w = entry.second;
    if (w->getKind() == CPlatformWindowKind::embedded && (entry.first == changed || w->watches(changed)))
      concerned.push_back(w->m_id);
  }
  for (uint64_t id : concerned) {
    CPlatformWindowX11* w = nullptr;
    {
      std::lock_guard<std::mutex> lock(x11SystemsMutex);
      auto it = x11Windows->find(id);
      if (it != x11Windows->end()) w = it->second;
    }
    if (!w) continue;
    if (reparented) w->watchAncestors();
    w->updateViewable();
  }
}

// A press or release of a mouse button (the wheel's notches come as buttons 4 and 5).
bool CPlatformWindowSystemX11::Impl::handleButton(CPlatformWindowX11* w, XEvent& ev) {
  CPlatformWindowEvent e;
  const XButtonEvent& b = ev.xbutton;
  pointer.x = b.x_root;
  pointer.y = b.y_root;
  pointer.modifiers = modifiersOf(b.state);
  e.x = b.x_root;
  e.y = b.y_root;
  e.modifiers = pointer.modifiers;
  if (b.button == 4 || b.button == 5) {
    if (ev.type == ButtonRelease) return false;
    e.type = CPlatformWindowEvent::mouseWheel;
    e.wheelDelta = b.button == 4 ? 1.0 : -1.0;
    e.buttons = buttonsOf(b.state);
    pointer.buttons = e.buttons;
    w->deliver(e);
    return true;
  }
  const int32_t button = seamButton(b.button);
  if (button < 0) return false;
  uint32_t held = buttonsOf(b.state) | (pointer.buttons & (platformButtonsExtra1 | platformButtonsExtra2));
  if (ev.type == ButtonPress) {
    // A click in a window of ours gives it the keyboard.
    w->giveKeyboard(b.time);
    held |= seamButtonBit(button);
    const bool again = b.button == lastButton && b.time - lastPressTime <= 400 &&
                       std::abs(b.x_root - lastPressX) <= 4 && std::abs(b.y_root - lastPressY) <= 4;
    clickCount = again ? clickCount + 1 : 1;
    lastButton = b.button;
    lastPressTime = b.time;
    lastPressX = b.x_root;
    lastPressY = b.y_root;
    e.type = CPlatformWindowEvent::mouseDown;
    e.clickCount = clickCount;
  } else {
    held &= ~seamButtonBit(button);
    e.type = CPlatformWindowEvent::mouseUp;
    e.clickCount = b.button == lastButton ? clickCount : 1;
  }
  pointer.buttons = held;
  e.button = button;
  e.buttons = held;
  w->deliver(e);
  return true;
}

// Pointer motion, reduced to the newest queued motion of the window; the motion that a
// pointer warp of ours caused is dropped.
bool CPlatformWindowSystemX11::Impl::handleMotion(CPlatformWindowX11* w, XEvent& ev) {
  CPlatformWindowEvent e;
  // Only the newest of the queued motions of this window counts.
  while (XCheckTypedWindowEvent(dpy, ev.xany.window, MotionNotify, &ev)) {
  }
  const XMotionEvent& m = ev.xmotion;
  if (warpPending) {
    warpPending = false;
    if (m.x_root == warpX && m.y_root == warpY) return false;
  }
  pointer.x = m.x_root;
  pointer.y = m.y_root;
  pointer.modifiers = modifiersOf(m.state);
  pointer.buttons = buttonsOf(m.state) | (pointer.buttons & (platformButtonsExtra1 | platformButtonsExtra2));
  e.type = CPlatformWindowEvent::mouseMove;
  e.x = m.x_root;
  e.y = m.y_root;
  e.modifiers = pointer.modifiers;
  e.buttons = pointer.buttons;
  e.button = (m.state & Button1Mask) ? platformButtonLeft : (m.state & Button3Mask) ? platformButtonRight
                                                                                   : platformButtonNone;
  w->deliver(e);
  return true;
}

void CPlatformWindowSystemX11::Impl::handleClientMessage(CPlatformWindowX11* w, XClientMessageEvent& msg) {
  if (msg.message_type == wmProtocols && static_cast<Atom>(msg.data.l[0]) == wmDeleteWindow) {
    CPlatformWindowEvent e;
    e.type = CPlatformWindowEvent::contentGone;
    w->deliver(e);
    return;
  }
  if (msg.message_type == wmProtocols && static_cast<Atom>(msg.data.l[0]) == wmTakeFocus) {
    // The manager hands us the keyboard: the window takes it at the manager's time.
    if (w->usable()) XSetInputFocus(dpy, w->m_window, RevertToParent, static_cast<Time>(msg.data.l[1]));
    XFlush(dpy);
    return;
  }
  if (msg.message_type == xembed && msg.format == 32 && w->m_params.kind == CPlatformWindowKind::embedded) {
    switch (msg.data.l[1]) {
      case xembedEmbeddedNotify:
        w->m_embedder = static_cast<Window>(msg.data.l[3]);
        break;
      case xembedFocusIn:
        w->m_embedderFocus = true;
        break;
      case xembedFocusOut:
        w->m_embedderFocus = false;
        break;
      default:
        break;
    }
    return;
  }
  if (!w->m_params.acceptsDrops) return;
  auto reply = [&](Atom type, long l1, long l2, long l3, long l4) {
    XEvent out;
    std::memset(&out, 0, sizeof out);
    out.xclient.type = ClientMessage;
    out.xclient.display = dpy;
    out.xclient.window = w->m_dndSource;
    out.xclient.message_type = type;
    out.xclient.format = 32;
    out.xclient.data.l[0] = static_cast<long>(w->m_window);
    out.xclient.data.l[1] = l1;
    out.xclient.data.l[2] = l2;
    out.xclient.data.l[3] = l3;
    out.xclient.data.l[4] = l4;
    XSendEvent(dpy, w->m_dndSource, False, NoEventMask, &out);
    XFlush(dpy);
  };
  if (msg.message_type == xdndEnter) {
    w->m_dndSource = static_cast<Window>(msg.data.l[0]);
    w->m_dndAccept = false;
    if (msg.data.l[1] & 1) {
      CX11Property list;
      if (list.read(dpy, w->m_dndSource, xdndTypeList, 1024, false, XA_ATOM) && list.format == 32) {
        const Atom* types = list.as<Atom>();
        for (unsigned long i = 0; i < list.count; ++i)
          if (types[i] == uriList) w->m_dndAccept = true;
      }
    } else {
      for (int i = 2; i <= 4; ++i)
        if (static_cast<Atom>(msg.data.l[i]) == uriList) w->m_dndAccept = true;
    }
  } else if (msg.message_type == xdndPosition) {
    w->m_dndSource = static_cast<Window>(msg.data.l[0]);
    w->m_dndX = static_cast<double>((msg.data.l[2] >> 16) & 0xFFFF);
    w->m_dndY = static_cast<double>(msg.data.l[2] & 0xFFFF);
    reply(xdndStatus, w->m_dndAccept ? 1 : 0, 0, 0, w->m_dndAccept ? static_cast<long>(xdndActionCopy) : 0);
  } else if (msg.message_type == xdndLeave) {
    w->m_dndSource = 0;
    w->m_dndAccept = false;
  } else if (msg.message_type == xdndDrop) {
    w->m_dndSource = static_cast<Window>(msg.data.l[0]);
    if (!w->m_dndAccept) {
      reply(xdndFinished, 0, 0, 0, 0);
      return;
    }
    XConvertSelection(dpy, xdndSelection, uriList, dropProperty, w->m_window, static_cast<Time>(msg.data.l[2]));
    XFlush(dpy);
  }
}

void CPlatformWindowSystemX11::Impl::handleSelection(CPlatformWindowX11* w, XSelectionEvent& sel) {
  if (sel.selection != xdndSelection || !w->m_dndSource) return;
  std::string text;
  if (sel.property != None) {
    CX11Property drop;
    if (drop.read(dpy, w->m_window, dropProperty, 1 << 20, true, AnyPropertyType) && drop.format == 8)
      text.assign(drop.as<char>(), drop.count);
  }
  const std::vector<std::string> paths = pathsOfUriList(text);
  XEvent out;
  std::memset(&out, 0, sizeof out);
  out.xclient.type = ClientMessage;
  out.xclient.display = dpy;
  out.xclient.window = w->m_dndSource;
  out.xclient.message_type = xdndFinished;
  out.xclient.format = 32;
  out.xclient.data.l[0] = static_cast<long>(w->m_window);
  out.xclient.data.l[1] = paths.empty() ? 0 : 1;
  out.xclient.data.l[2] = paths.empty() ? 0 : static_cast<long>(xdndActionCopy);
  XSendEvent(dpy, w->m_dndSource, False, NoEventMask, &out);
  XFlush(dpy);
  w->m_dndSource = 0;
  w->m_dndAccept = false;
  if (paths.empty()) return;
  CPlatformWindowEvent e;
  e.type = CPlatformWindowEvent::drop;
  e.paths = paths;
  e.x = w->m_dndX;
  e.y = w->m_dndY;
  e.modifiers = pointer.modifiers;
  e.buttons = pointer.buttons;
  pointer.x = e.x;
  pointer.y = e.y;
  w->deliver(e);
}

}  // namespace bvk
