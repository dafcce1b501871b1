// The X11 window system on a private Xvfb: an embedded window in a host's window
// (XEmbed info, position, a dead host window, the host hiding it or a window around it),
// presenting pixels in the visual's order, input turned into the seam's events through
// XTest (buttons and their click counts, the extra buttons, the wheel, keys and
// modifiers, the pointer's echo of a warp),
// popups and helper windows (a press outside deactivating a popup), screens.
// GoogleTest before the X11 headers: they define plain-word macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <vector>


#include "Platform/CMainLoop.h"
#include "Platform/X11/CPlatformWindowX11.h"
#include "support/XvfbServer.h"

namespace {

using bvk::CPlatformWindow;
using bvk::CPlatformWindowEvent;
using bvk::CPlatformWindowKind;
using bvk::CPlatformWindowParams;
using bvk::CPlatformWindowSystemX11;

struct Recorder : bvk::CPlatformWindowOwner {
  std::vector<CPlatformWindowEvent> events;
  void onPlatformEvent(CPlatformWindow*, const CPlatformWindowEvent& e) override { events.push_back(e); }
  std::vector<CPlatformWindowEvent> of(CPlatformWindowEvent::Type type) const {
    std::vector<CPlatformWindowEvent> out;
    for (const auto& e : events)
      if (e.type == type) out.push_back(e);
    return out;
  }
};

class X11Window : public ::testing::Test {
 protected:
  tarnotest::XvfbServer server;
  bvk::CMainLoopPump pump;
  CPlatformWindowSystemX11* system = nullptr;
  Display* host = nullptr;  // the test's own connection: the host's and the user's side
  Window hostWindow = 0;
  Recorder owner;

  void SetUp() override {
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(800, 600)) << server.failure();
    ASSERT_TRUE(pump.attach());
    system = CPlatformWindowSystemX11::open(server.display().c_str());
    ASSERT_NE(system, nullptr);
    host = XOpenDisplay(server.display().c_str());
    ASSERT_NE(host, nullptr);
    hostWindow = XCreateSimpleWindow(host, DefaultRootWindow(host), 20, 30, 200, 100, 0, 0, 0);
    XMapRaised(host, hostWindow);
    XSync(host, False);
  }
  void TearDown() override {
    delete system;
    if (host) XCloseDisplay(host);
    pump.detach();
  }

  CPlatformWindow* embedded(int w = 200, int h = 100) { return embeddedIn(hostWindow, &owner, w, h); }
  // Another application's window on the desktop at (500, 50), 100 by 100, hearing presses.
  Window otherApplication() {
    const Window other = XCreateSimpleWindow(host, DefaultRootWindow(host), 500, 50, 100, 100, 0, 0, 0);
    XSelectInput(host, other, ButtonPressMask | ButtonReleaseMask);
    XMapRaised(host, other);
    XSync(host, False);
    return other;
  }
  CPlatformWindow* embeddedIn(Window parent, bvk::CPlatformWindowOwner* by, int w, int h) {
    CPlatformWindowParams p;
    p.kind = CPlatformWindowKind::embedded;
    p.hostParent = parent;
    p.frame = bvk::CPlatformIntRect{0, 0, w, h};
    return system->createWindow(p, by);
  }
  // Runs the system and the main loop until the predicate holds (at most 3 s).
  template <class Pred>
  bool until(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      system->dispatchEvents(false, 1000);
      pump.runPending();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
  }
  // Runs the system and the main loop for a while.
  void drain(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      system->dispatchEvents(false, 1000);
      pump.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void fakeMove(int x, int y) {
    XTestFakeMotionEvent(host, -1, x, y, CurrentTime);
    XSync(host, False);
  }
  void fakeButton(unsigned button) {
    XTestFakeButtonEvent(host, button, True, CurrentTime);
    XTestFakeButtonEvent(host, button, False, CurrentTime);
    XSync(host, False);
  }
  void fakeKey(const char* name, const char* modifier = nullptr) {
    const KeyCode mod = modifier ? XKeysymToKeycode(host, XStringToKeysym(modifier)) : 0;
    const KeyCode code = XKeysymToKeycode(host, XStringToKeysym(name));
    ASSERT_NE(code, 0) << name;
    if (mod) XTestFakeKeyEvent(host, mod, True, CurrentTime);
    XTestFakeKeyEvent(host, code, True, CurrentTime);
    XTestFakeKeyEvent(host, code, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(host, mod, False, CurrentTime);
    XSync(host, False);
  }
  size_t count(CPlatformWindowEvent::Type type) const { return owner.of(type).size(); }
};

TEST_F(X11Window, AnEmbeddedWindowIsAChildOfTheHostsWindowWithXEmbedInfo) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  const Window xw = CPlatformWindowSystemX11::getXWindow(w.get());
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  ASSERT_TRUE(XQueryTree(host, xw, &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, hostWindow);
  // _XEMBED_INFO: version 0, flags 0, there from the creation.
  const Atom info = XInternAtom(host, "_XEMBED_INFO", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(host, xw, info, 0, 2, False, info, &type, &format, &items, &after, &data), Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(format, 32);
  ASSERT_EQ(items, 2u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[0], 0);
  EXPECT_EQ(reinterpret_cast<long*>(data)[1], 0);
  XFree(data);
  // Its frame is where the host shows it.
  const bvk::CPlatformRect frame = w->getFrame();
  EXPECT_EQ(frame.x, 20.0);
  EXPECT_EQ(frame.y, 30.0);
  EXPECT_EQ(frame.width, 200.0);
  // The first paint covers the whole content.
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::paint) > 0; }));
  EXPECT_EQ(owner.of(CPlatformWindowEvent::paint)[0].rect.width, 200.0);
  // No window for a host window that does not exist.
  CPlatformWindowParams bad;
  bad.kind = CPlatformWindowKind::embedded;
  bad.hostParent = 0x7FFFFF;
  bad.frame = bvk::CPlatformIntRect{0, 0, 10, 10};
  EXPECT_EQ(system->createWindow(bad, &owner), nullptr);
  EXPECT_FALSE(system->isDead());
}

// The embedded window follows whether it can be seen: the host unmapping its window or
// any window around it, and mapping it again, each reach the owner once as a change of
// viewability; a host window moved under another top-level window is followed there.
TEST_F(X11Window, AnEmbeddedWindowReportsWhenTheHostHidesItOrAWindowAroundIt) {
  const Window root = DefaultRootWindow(host);
  const Window top = XCreateSimpleWindow(host, root, 40, 40, 300, 200, 0, 0, 0);
  const Window inner = XCreateSimpleWindow(host, top, 10, 10, 220, 120, 0, 0, 0);
  const Window other = XCreateSimpleWindow(host, root, 400, 40, 300, 200, 0, 0, 0);
  for (Window w : {inner, top, other}) XMapWindow(host, w);
  XSync(host, False);
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::embedded;
  p.hostParent = inner;
  p.frame = bvk::CPlatformIntRect{0, 0, 200, 100};
  std::unique_ptr<CPlatformWindow> w(system->createWindow(p, &owner));
  ASSERT_NE(w, nullptr);
  drain(0.1);
  EXPECT_EQ(count(CPlatformWindowEvent::viewableChanged), 0u) << "shown from the start";

  struct Step {
    const char* what;
    std::function<void()> act;
    bool viewable;
  };
  const std::vector<Step> steps = {
      {"the host's top-level window unmapped", [&] { XUnmapWindow(host, top); }, false},
      {"mapped again", [&] { XMapWindow(host, top); }, true},
      {"the host's window itself unmapped", [&] { XUnmapWindow(host, inner); }, false},
      {"mapped again", [&] { XMapWindow(host, inner); }, true},
      {"moved under another top-level window",
       [&] {
         XReparentWindow(host, inner, other, 5, 5);
         XMapWindow(host, inner);
       },
       true},
      {"that one unmapped", [&] { XUnmapWindow(host, other); }, false},
      {"mapped again", [&] { XMapWindow(host, other); }, true},
  };
  bool viewable = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t before = count(CPlatformWindowEvent::viewableChanged);
    step.act();
    XSync(host, False);
    if (step.viewable == viewable) {
      drain(0.2);
      EXPECT_EQ(count(CPlatformWindowEvent::viewableChanged), before);
      continue;
    }
    ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::viewableChanged) > before; }));
    drain(0.05);
    const auto changes = owner.of(CPlatformWindowEvent::viewableChanged);
    EXPECT_EQ(changes.size(), before + 1);
    EXPECT_EQ(changes.back().viewable, step.viewable);
    viewable = step.viewable;
  }
  w.reset();
  for (Window x : {inner, top, other}) XDestroyWindow(host, x);
  XSync(host, False);
}

TEST_F(X11Window, PresentedPixelsShowInTheVisualsOrder) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  // Red, green, blue and a fourth byte in memory: a block of 4 x 2 at (10, 5).
  std::vector<uint8_t> pixels(4 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0xC0;
    pixels[i + 1] = 0x20;
    pixels[i + 2] = 0x08;
    pixels[i + 3] = 0xFF;
  }
  w->present(pixels.data(), 16, bvk::CPlatformIntRect{10, 5, 4, 2}, bvk::CPlatformIntRect{0, 0, 200, 100});
  XSync(static_cast<Display*>(system->getDisplay()), False);
  XImage* image = XGetImage(host, hostWindow, 10, 5, 4, 2, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  const unsigned long p = XGetPixel(image, 3, 1);
  const Visual* v = DefaultVisual(host, DefaultScreen(host));
  auto channel = [&](unsigned long mask) {
    unsigned long value = p & mask;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      value >>= 1;
    }
    return value;
  };
  EXPECT_EQ(channel(v->red_mask), 0xC0u);
  EXPECT_EQ(channel(v->green_mask), 0x20u);
  EXPECT_EQ(channel(v->blue_mask), 0x08u);
  XDestroyImage(image);
}

TEST_F(X11Window, ButtonsClicksWheelAndTheWarpEcho) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  fakeMove(60, 70);
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::mouseMove) > 0; }));
  // Two quick presses: click counts 1 and 2; the right button; the extra buttons 8, 9.
  fakeButton(1);
  fakeButton(1);
  fakeButton(3);
  fakeButton(2);
  fakeButton(8);
  fakeButton(9);
  fakeButton(4);
  fakeButton(5);
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::mouseWheel) >= 2; }));
  const auto downs = owner.of(CPlatformWindowEvent::mouseDown);
  ASSERT_EQ(downs.size(), 6u);
  std::vector<int32_t> buttons, clicks;
  for (const auto& e : downs) {
    buttons.push_back(e.button);
    clicks.push_back(e.clickCount);
  }
  EXPECT_EQ(buttons, (std::vector<int32_t>{bvk::platformButtonLeft, bvk::platformButtonLeft, bvk::platformButtonRight,
                                           bvk::platformButtonMiddle, 3, 4}));
  EXPECT_EQ(clicks[0], 1);
  EXPECT_EQ(clicks[1], 2);
  EXPECT_EQ(clicks[2], 1);
  EXPECT_EQ(downs[0].x, 60.0);
  EXPECT_EQ(downs[0].y, 70.0);
  EXPECT_EQ(downs[0].buttons & bvk::platformButtonsLeft, bvk::platformButtonsLeft);
  EXPECT_EQ(count(CPlatformWindowEvent::mouseUp), 6u);
  const auto wheels = owner.of(CPlatformWindowEvent::mouseWheel);
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0].wheelDelta, 1.0);
  EXPECT_EQ(wheels[1].wheelDelta, -1.0);

  // A drag of the left button reports the button.
  owner.events.clear();
  XTestFakeButtonEvent(host, 1, True, CurrentTime);
  fakeMove(80, 75);
  XTestFakeButtonEvent(host, 1, False, CurrentTime);
  XSync(host, False);
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::mouseUp) > 0; }));
  const auto moves = owner.of(CPlatformWindowEvent::mouseMove);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().button, bvk::platformButtonLeft);

  // The program's own warp is no movement of the user.
  owner.events.clear();
  system->warpPointer(90, 80);
  drain(0.3);
  for (const auto& e : owner.of(CPlatformWindowEvent::mouseMove)) EXPECT_FALSE(e.x == 90.0 && e.y == 80.0);
  EXPECT_EQ(system->getPointerState().x, 90.0);
}

TEST_F(X11Window, KeysBecomeTheFrameworksCodesWithControlAsCommand) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  fakeMove(60, 70);
  until([&] { return count(CPlatformWindowEvent::paint) > 0; });
  w->takeKeyFocus();
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::focusIn) > 0; }));
  struct Case {
    const char* key;
    const char* modifier;
    int32_t code;
    uint32_t modifiers;
  } cases[] = {
      {"Return", nullptr, 0xE006, 0},
      {"KP_Enter", nullptr, 0xE006, 0},
      {"Insert", nullptr, 0xE002, 0},
      {"Escape", nullptr, 0xE001, 0},
      {"BackSpace", nullptr, 0xE004, 0},
      {"Delete", nullptr, 0xE003, 0},
      {"Left", nullptr, 0xE00B, 0},
      {"Next", nullptr, 0xE00A, 0},
      {"a", nullptr, 'a', 0},
      {"a", "Shift_L", 'A', bvk::platformModShift},
      {"z", "Control_L", 'z', bvk::platformModCommand},
      {"1", "Alt_L", '1', bvk::platformModAlt},
  };
  for (const Case& c : cases) {
    owner.events.clear();
    fakeKey(c.key, c.modifier);
    ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::keyUp) > 0 || count(CPlatformWindowEvent::keyDown) > 1; }))
        << c.key;
    std::vector<CPlatformWindowEvent> downs;
    for (const auto& e : owner.of(CPlatformWindowEvent::keyDown))
      if (e.keyCode == c.code) downs.push_back(e);
    ASSERT_EQ(downs.size(), 1u) << c.key;
    EXPECT_EQ(downs[0].modifiers, c.modifiers) << c.key;
  }
}

TEST_F(X11Window, PopupsAndHelpersAndAHostWindowThatGoes) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::popup;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  std::unique_ptr<CPlatformWindow> popup(system->createWindow(p, &owner));
  ASSERT_NE(popup, nullptr);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(host, CPlatformWindowSystemX11::getXWindow(popup.get()), &attrs));
  EXPECT_TRUE(attrs.override_redirect);
  EXPECT_EQ(popup->getFrame().x, 300.0);
  // A helper of the embedded editor stays above the host's top-level window.
  p.kind = CPlatformWindowKind::helper;
  p.parentWindow = w.get();
  std::unique_ptr<CPlatformWindow> helper(system->createWindow(p, &owner));
  ASSERT_NE(helper, nullptr);
  Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(host, CPlatformWindowSystemX11::getXWindow(helper.get()), &transientFor));
  EXPECT_EQ(transientFor, hostWindow);
  // So does a managed popup of the embedded editor (its keyboard window): a window that a
  // window manager manages.
  p.kind = CPlatformWindowKind::popup;
  p.parentWindow = nullptr;
  p.keyboardWindow = w.get();
  p.managed = true;
  std::unique_ptr<CPlatformWindow> managed(system->createWindow(p, &owner));
  ASSERT_NE(managed, nullptr);
  ASSERT_TRUE(XGetWindowAttributes(host, CPlatformWindowSystemX11::getXWindow(managed.get()), &attrs));
  EXPECT_FALSE(attrs.override_redirect);
  transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(host, CPlatformWindowSystemX11::getXWindow(managed.get()), &transientFor));
  EXPECT_EQ(transientFor, hostWindow);
  // Screens: one, with its work area.
  std::vector<bvk::CPlatformScreen> screens;
  system->getScreens(screens);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame.width, 800.0);
  EXPECT_EQ(screens[0].frame.height, 600.0);
  // The host destroys its window: the content is gone.
  XDestroyWindow(host, hostWindow);
  XSync(host, False);
  ASSERT_TRUE(until([&] { return count(CPlatformWindowEvent::contentGone) > 0; }));
  w.reset();
  EXPECT_FALSE(system->isDead());
}

// The windows an editor inside a host opens (a helper, a popup with a title bar) stay
// above the host's top-level window only: transient for it, also when the editor lies
// in a window inside it, and in no state that keeps them above the windows of other
// programs. A floating window is kept above every normal window.
TEST_F(X11Window, AnEditorsWindowsStayAboveTheHostsTopLevelWindowAlone) {
  const Window inner = XCreateSimpleWindow(host, hostWindow, 10, 10, 150, 60, 0, 0, 0);
  XMapWindow(host, inner);
  XSync(host, False);
  std::unique_ptr<CPlatformWindow> w(embeddedIn(inner, &owner, 100, 50));
  ASSERT_NE(w, nullptr);
  const Atom above = XInternAtom(host, "_NET_WM_STATE_ABOVE", False);
  auto keptAbove = [&](Window x) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(host, x, XInternAtom(host, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type, &format,
                           &n, &left, &data) == Success && data && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      found = std::find(atoms, atoms + n, above) != atoms + n;
    }
    if (data) XFree(data);
    return found;
  };
  const struct {
    const char* name;
    CPlatformWindowKind kind;
    bool managed;
  } cases[] = {{"helper", CPlatformWindowKind::helper, false}, {"titled popup", CPlatformWindowKind::popup, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPlatformWindowParams p;
    p.kind = c.kind;
    p.managed = c.managed;
    p.parentWindow = c.kind == CPlatformWindowKind::helper ? w.get() : nullptr;
    p.keyboardWindow = w.get();
    p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
    std::unique_ptr<CPlatformWindow> opened(system->createWindow(p, &owner));
    ASSERT_NE(opened, nullptr);
    const Window x = CPlatformWindowSystemX11::getXWindow(opened.get());
    Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(host, x, &transientFor));
    EXPECT_EQ(transientFor, hostWindow);
    EXPECT_FALSE(keptAbove(x));
  }
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  std::unique_ptr<CPlatformWindow> floating(system->createWindow(p, &owner));
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(keptAbove(CPlatformWindowSystemX11::getXWindow(floating.get())));
}

// A stand-alone window tells a window manager that it takes the keyboard (WM_HINTS
// input, WM_TAKE_FOCUS among its protocols) and takes it when the manager hands it over;
// a popup clicked without a manager takes it and hands it back as it goes.
TEST_F(X11Window, WindowsTakeTheKeyboardAsAWindowManagerHandsItOverAndAtAClick) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  Recorder standOwner;
  std::unique_ptr<CPlatformWindow> stand(system->createWindow(p, &standOwner));
  ASSERT_NE(stand, nullptr);
  const Window x = CPlatformWindowSystemX11::getXWindow(stand.get());
  XWMHints* hints = XGetWMHints(host, x);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE((hints->flags & InputHint) && hints->input);
  XFree(hints);
  Atom* protocols = nullptr;
  int n = 0;
  ASSERT_TRUE(XGetWMProtocols(host, x, &protocols, &n));
  const Atom takeFocus = XInternAtom(host, "WM_TAKE_FOCUS", False);
  EXPECT_NE(std::find(protocols, protocols + n, takeFocus), protocols + n);
  XFree(protocols);
  // The manager's WM_TAKE_FOCUS.
  drain(0.1);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = x;
  ev.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(takeFocus);
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(host, x, False, NoEventMask, &ev);
  XSync(host, False);
  EXPECT_TRUE(until([&] { return standOwner.of(CPlatformWindowEvent::focusIn).size() > 0; }));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, x);
  // A popup clicked takes it, and hands it back to the window that had it as it goes.
  p.kind = CPlatformWindowKind::popup;
  p.frame = bvk::CPlatformIntRect{500, 200, 80, 60};
  std::unique_ptr<CPlatformWindow> popup(system->createWindow(p, &owner));
  ASSERT_NE(popup, nullptr);
  drain(0.1);
  fakeMove(520, 220);
  fakeButton(1);
  drain(0.2);
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, CPlatformWindowSystemX11::getXWindow(popup.get()));
  popup.reset();
  XSync(host, False);
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, x);
}

// While a window manager runs (the test's connection stands in for one: it announces
// itself and redirects the root's children), a click in a managed window (a managed
// popup too) asks it for the keyboard (_NET_ACTIVE_WINDOW from an application, at the
// click's time), and a click in a popup, which it would take the keyboard back from,
// gives the keyboard to the popup's keyboard window (here the embedded editor) instead.
TEST_F(X11Window, UnderAWindowManagerAClickAsksItOrGivesTheKeysToThePopupsKeyboardWindow) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  std::unique_ptr<CPlatformWindow> stand(system->createWindow(p, &owner));
  ASSERT_NE(stand, nullptr);
  p.kind = CPlatformWindowKind::popup;
  p.frame = bvk::CPlatformIntRect{500, 200, 80, 60};
  p.keyboardWindow = w.get();
  std::unique_ptr<CPlatformWindow> popup(system->createWindow(p, &owner));
  ASSERT_NE(popup, nullptr);
  p.frame = bvk::CPlatformIntRect{650, 200, 80, 60};
  p.managed = true;
  std::unique_ptr<CPlatformWindow> managed(system->createWindow(p, &owner));
  ASSERT_NE(managed, nullptr);
  drain(0.1);
  // The manager: a check window naming itself, and the root's redirection.
  const Window root = DefaultRootWindow(host);
  const Window check = XCreateSimpleWindow(host, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(host, "_NET_SUPPORTING_WM_CHECK", False);
  for (Window on : {root, check})
    XChangeProperty(host, on, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  XSelectInput(host, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(host, False);
  auto activations = [&]() {
    std::vector<Window> asked;
    XSync(host, False);
    const Atom active = XInternAtom(host, "_NET_ACTIVE_WINDOW", False);
    while (XPending(host) > 0) {
      XEvent ev;
      XNextEvent(host, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == active && ev.xclient.data.l[0] == 1)
        asked.push_back(ev.xclient.window);
    }
    return asked;
  };
  activations();
  for (CPlatformWindow* clicked : {stand.get(), managed.get()}) {
    const bvk::CPlatformRect f = clicked->getFrame();
    fakeMove(static_cast<int>(f.x) + 20, static_cast<int>(f.y) + 20);
    fakeButton(1);
    drain(0.2);
    const std::vector<Window> asked = activations();
    ASSERT_EQ(asked.size(), 1u) << "no _NET_ACTIVE_WINDOW for the clicked window";
    EXPECT_EQ(asked[0], CPlatformWindowSystemX11::getXWindow(clicked));
  }
  // The popup: the embedded editor takes the keyboard; the manager is not asked.
  fakeMove(520, 220);
  fakeButton(1);
  drain(0.2);
  EXPECT_TRUE(activations().empty());
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(host, &focus, &revert);
  EXPECT_EQ(focus, CPlatformWindowSystemX11::getXWindow(w.get()));
  XSelectInput(host, root, NoEventMask);
  XDeleteProperty(host, root, checkAtom);
  XDestroyWindow(host, check);
  XSync(host, False);
}

// A press outside every window of the system (the desktop, another application's
// window) deactivates a popup, while a press in a window of the system (which takes the
// keyboard from the other: no deactivation either), a wheel notch and a press with no
// popup open do not.
TEST_F(X11Window, APressOutsideTheSystemsWindowsDeactivatesItsPopups) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  otherApplication();
  Recorder popupOwner;
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::popup;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  std::unique_ptr<CPlatformWindow> popup(system->createWindow(p, &popupOwner));
  ASSERT_NE(popup, nullptr);
  drain(0.1);
  auto deactivations = [&] { return popupOwner.of(CPlatformWindowEvent::focusOut).size(); };
  const struct {
    const char* where;
    int x, y;
    unsigned button;
    bool deactivates;
  } presses[] = {{"the popup", 320, 220, 1, false},     {"the editor", 60, 60, 1, false},
                 {"the desktop", 700, 500, 4, false},  {"the desktop", 700, 500, 1, true},
                 {"another application", 550, 100, 3, true}, {"the desktop", 650, 450, 2, true}};
  size_t expected = 0;
  for (const auto& press : presses) {
    SCOPED_TRACE(std::string(press.where) + ", button " + std::to_string(press.button));
    fakeMove(press.x, press.y);
    fakeButton(press.button);
    if (press.deactivates) {
      ++expected;
      EXPECT_TRUE(until([&] { return deactivations() == expected; }));
    } else {
      drain(0.2);
      EXPECT_EQ(deactivations(), expected);
    }
  }
  EXPECT_EQ(owner.of(CPlatformWindowEvent::focusOut).size(), 0u) << "the editor's window was deactivated";
  // Without a popup a press anywhere passes unseen.
  popup.reset();
  fakeMove(700, 500);
  fakeButton(1);
  drain(0.2);
  EXPECT_EQ(deactivations(), expected);
  EXPECT_EQ(owner.of(CPlatformWindowEvent::focusOut).size(), 0u);
}

// The keyboard leaving a window for another application's window deactivates a floating
// window but not a popup with a title bar, which had it from a click: a popup is
// deactivated by a press outside the system's windows, whether or not it had the keyboard.
TEST_F(X11Window, TheKeyboardLeavingAManagedPopupForAnotherApplicationDeactivatesNothing) {
  std::unique_ptr<CPlatformWindow> w(embedded());
  ASSERT_NE(w, nullptr);
  const Window other = otherApplication();
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = bvk::CPlatformIntRect{100, 300, 80, 60};
  Recorder floatingOwner;
  std::unique_ptr<CPlatformWindow> floating(system->createWindow(p, &floatingOwner));
  ASSERT_NE(floating, nullptr);
  p.kind = CPlatformWindowKind::popup;
  p.frame = bvk::CPlatformIntRect{300, 200, 80, 60};
  p.keyboardWindow = w.get();
  p.managed = true;
  Recorder popupOwner;
  std::unique_ptr<CPlatformWindow> popup(system->createWindow(p, &popupOwner));
  ASSERT_NE(popup, nullptr);
  drain(0.1);
  auto focus = [&] {
    Window f = 0;
    int revert = 0;
    XGetInputFocus(host, &f, &revert);
    return f;
  };
  const struct {
    const char* name;
    CPlatformWindow* window;
    Recorder* by;
    int x, y;
    size_t deactivations;
  } cases[] = {{"the floating window", floating.get(), &floatingOwner, 120, 320, 1},
               {"the popup with a title bar", popup.get(), &popupOwner, 320, 220, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakeMove(c.x, c.y);
    fakeButton(1);
    ASSERT_TRUE(until([&] { return focus() == CPlatformWindowSystemX11::getXWindow(c.window); }));
    // Another application takes the keyboard.
    XSetInputFocus(host, other, RevertToParent, CurrentTime);
    XSync(host, False);
    ASSERT_TRUE(until([&] { return focus() == other; }));
    drain(0.3);
    EXPECT_EQ(c.by->of(CPlatformWindowEvent::focusOut).size(), c.deactivations);
  }
  // A press on the other application's window deactivates the popup.
  fakeMove(550, 100);
  fakeButton(1);
  EXPECT_TRUE(until([&] { return popupOwner.of(CPlatformWindowEvent::focusOut).size() == 1; }));
  XDestroyWindow(host, other);
  XSync(host, False);
}

// The embedded windows follow the host's windows around them (StructureNotify selected
// on the system's connection) only while one of them is open: two embedded windows in
// one host window share the selection, the last one to close takes it off, and a
// selection made on the connection before them stays with what else was selected.
TEST_F(X11Window, TheHostsWindowsAreFollowedOnlyWhileAnEmbeddedWindowLiesInThem) {
  const Window top = XCreateSimpleWindow(host, DefaultRootWindow(host), 40, 40, 300, 200, 0, 0, 0);
  const Window inner = XCreateSimpleWindow(host, top, 10, 10, 220, 120, 0, 0, 0);
  for (Window w : {inner, top}) XMapWindow(host, w);
  XSync(host, False);
  // The host's connection selects nothing there: what the server reports is the system's.
  auto followed = [&](Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(host, w, &a) && (a.all_event_masks & StructureNotifyMask) != 0;
  };
  auto open = [&]() {
    std::unique_ptr<CPlatformWindow> w(embeddedIn(inner, &owner, 100, 50));
    EXPECT_NE(w, nullptr);
    drain(0.05);
    return w;
  };
  std::unique_ptr<CPlatformWindow> first = open(), second = open();
  EXPECT_TRUE(followed(inner) && followed(top));
  // The host moves its window under another top-level window: that one is followed now.
  const Window other = XCreateSimpleWindow(host, DefaultRootWindow(host), 400, 40, 300, 200, 0, 0, 0);
  XMapWindow(host, other);
  XReparentWindow(host, inner, other, 5, 5);
  XMapWindow(host, inner);
  XSync(host, False);
  EXPECT_TRUE(until([&] { return followed(other) && !followed(top); })) << "the windows did not follow the move";
  first.reset();
  drain(0.05);
  EXPECT_TRUE(followed(inner) && followed(other)) << "the second window stopped following";
  second.reset();
  drain(0.05);
  EXPECT_FALSE(followed(inner)) << "the host's window is still followed after the last window closed";
  EXPECT_FALSE(followed(other)) << "the host's top-level window is still followed after the last window closed";
  XReparentWindow(host, inner, top, 10, 10);
  XMapWindow(host, inner);
  XDestroyWindow(host, other);
  XSync(host, False);

  // Selected through the system's connection before: it stays, and so does the rest.
  Display* own = static_cast<Display*>(system->getDisplay());
  XSelectInput(own, top, StructureNotifyMask | PropertyChangeMask);
  XSync(own, False);
  std::unique_ptr<CPlatformWindow> third = open();
  third.reset();
  drain(0.05);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(own, top, &a));
  EXPECT_EQ(a.your_event_mask, StructureNotifyMask | PropertyChangeMask);
  EXPECT_FALSE(followed(inner));
  for (Window w : {inner, top}) XDestroyWindow(host, w);
  XSync(host, False);
}

// Keys the editor hands back go on to the host's window with their releases, each
// release once: a held key's repeats leave nothing behind that would later carry the
// release of a key the editor used to the host. At most 16 presses wait for their
// releases: with more keys held at once, the oldest release stays the editor's.
TEST_F(X11Window, KeysHandedBackReachTheHostWithOneReleaseEach) {
  struct Returner : Recorder {
    bool handBack = true;
    void onPlatformEvent(CPlatformWindow* w, const CPlatformWindowEvent& e) override {
      Recorder::onPlatformEvent(w, e);
      if (e.type == CPlatformWindowEvent::keyDown && handBack) w->returnKeyToHost();
    }
  } returner;
  std::unique_ptr<CPlatformWindow> w(embeddedIn(hostWindow, &returner, 200, 100));
  ASSERT_NE(w, nullptr);
  XSelectInput(host, hostWindow, KeyPressMask | KeyReleaseMask);
  fakeMove(60, 70);
  w->takeKeyFocus();
  ASSERT_TRUE(until([&] { return returner.of(CPlatformWindowEvent::focusIn).size() > 0; }));
  // What the host heard: presses and releases of each key code.
  std::map<unsigned, int> presses, releases;
  auto hear = [&](double seconds) {
    drain(seconds);
    XSync(host, False);
    while (XPending(host) > 0) {
      XEvent ev;
      XNextEvent(host, &ev);
      if (ev.type == KeyPress) ++presses[ev.xkey.keycode];
      if (ev.type == KeyRelease) ++releases[ev.xkey.keycode];
    }
  };
  auto code = [&](const char* name) { return static_cast<unsigned>(XKeysymToKeycode(host, XStringToKeysym(name))); };
  auto keyEvent = [&](unsigned c, bool down) {
    XTestFakeKeyEvent(host, c, down ? True : False, CurrentTime);
    XSync(host, False);
  };
  hear(0.1);
  // A held key: the server repeats its press (soon and fast here), one release.
  XAutoRepeatOn(host);
  ASSERT_TRUE(XkbSetAutoRepeatRate(host, XkbUseCoreKbd, 100, 20));
  const unsigned f5 = code("F5");
  keyEvent(f5, true);
  hear(0.6);
  keyEvent(f5, false);
  hear(0.2);
  EXPECT_GE(presses[f5], 2) << "the repeats did not reach the host";
  EXPECT_EQ(releases[f5], 1);
  // The same key, used by the editor: its release is the editor's too.
  returner.handBack = false;
  keyEvent(f5, true);
  keyEvent(f5, false);
  hear(0.2);
  EXPECT_EQ(releases[f5], 1) << "the release of a key the editor used went to the host";
  // Seventeen keys held at once.
  returner.handBack = true;
  const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q"};
  for (const char* n : names) keyEvent(code(n), true);
  hear(0.2);
  for (const char* n : names) keyEvent(code(n), false);
  hear(0.3);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_GE(presses[code(names[i])], 1);
    EXPECT_EQ(releases[code(names[i])], i == 0 ? 0 : 1);
  }
}

// The test's connection drags files over a stand-alone window that takes drops (XDND):
// enter, position, drop, then it answers the window's request for the URI list.
TEST_F(X11Window, FilesDroppedByXdndArriveAsPathsInOrder) {
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = bvk::CPlatformIntRect{100, 100, 120, 80};
  p.acceptsDrops = true;
  std::unique_ptr<CPlatformWindow> w(system->createWindow(p, &owner));
  ASSERT_NE(w, nullptr);
  const Window target = CPlatformWindowSystemX11::getXWindow(w.get());
  // The window says which XDND version it speaks.
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(host, target, XInternAtom(host, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format,
                               &items, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(reinterpret_cast<long*>(data)[0], 5);
  XFree(data);

  const Window source = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1, 1, 0, 0, 0);
  const Atom selection = XInternAtom(host, "XdndSelection", False);
  const Atom uriList = XInternAtom(host, "text/uri-list", False);
  XSetSelectionOwner(host, selection, source, CurrentTime);
  auto send = [&](const char* name, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(host, name, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(source);
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(host, target, False, NoEventMask, &ev);
    XSync(host, False);
  };
  send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
  send("XdndPosition", 0, (130L << 16) | 120L, CurrentTime, static_cast<long>(XInternAtom(host, "XdndActionCopy", False)));
  send("XdndDrop", 0, CurrentTime, 0, 0);
  // Answer the window's request for the list, then wait for the drop.
  const std::string list = "file:///tmp/one%20two.cpf\r\n# a comment\r\nhttp://elsewhere/x\r\nfile://localhost/b.cbf\r\n";
  bool answered = false, finished = false;
  ASSERT_TRUE(until([&] {
    while (XPending(host) > 0) {
      XEvent ev;
      XNextEvent(host, &ev);
      if (ev.type == SelectionRequest && !answered) {
        const XSelectionRequestEvent& r = ev.xselectionrequest;
        XChangeProperty(host, r.requestor, r.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(host, r.requestor, False, NoEventMask, &reply);
        XSync(host, False);
        answered = true;
      } else if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(host, "XdndFinished", False)) {
        finished = true;
      }
    }
    return count(CPlatformWindowEvent::drop) > 0 && finished;
  }));
  const auto drops = owner.of(CPlatformWindowEvent::drop);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/tmp/one two.cpf", "/b.cbf"}));
  EXPECT_EQ(drops[0].x, 130.0);
  EXPECT_EQ(drops[0].y, 120.0);
}

}  // namespace
