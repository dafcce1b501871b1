// The off-screen window system: framebuffers after presents and lent for drawing,
// screens and work areas, host parents, injected input reaching the owner through the
// main loop, paints, and the logs of warps, cursor and key-focus calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"

using namespace bvk;

namespace {

// Records what reaches it; may destroy its window on a chosen event.
struct Recorder : CPlatformWindowOwner {
  std::vector<CPlatformWindowEvent> events;
  CPlatformWindow* destroyOn = nullptr;
  CPlatformWindowEvent::Type destroyType = CPlatformWindowEvent::paint;

  void onPlatformEvent(CPlatformWindow* window, const CPlatformWindowEvent& event) override {
    events.push_back(event);
    if (window == destroyOn && event.type == destroyType) {
      destroyOn = nullptr;
      delete window;
    }
  }
  std::vector<int> types() const {
    std::vector<int> t;
    for (auto& e : events) t.push_back(e.type);
    return t;
  }
};

CPlatformScreen screen(double x, double y, double w, double h, double scale, double menu = 0.0) {
  CPlatformScreen s;
  s.frame = CPlatformRect{x, y, w, h};
  s.workArea = CPlatformRect{x, y + menu, w, h - menu};
  s.backingScale = scale;
  return s;
}

class OffscreenWindows : public ::testing::Test {
 protected:
  CMainLoopPump pump;
  CPlatformWindowSystemOffscreen system;
  Recorder owner;

  void SetUp() override { ASSERT_TRUE(pump.attach()); }
  void TearDown() override {
    pump.runPending();
    pump.detach();
  }
  CPlatformWindowOffscreen* open(CPlatformWindowKind kind, int32_t x, int32_t y, int32_t w, int32_t h,
                                 CPlatformWindowOwner* o = nullptr, CPlatformWindow* parent = nullptr) {
    CPlatformWindowParams p;
    p.kind = kind;
    p.frame = CPlatformIntRect{x, y, w, h};
    p.parentWindow = parent;
    return static_cast<CPlatformWindowOffscreen*>(system.createWindow(p, o ? o : &owner));
  }
};

// A block of w x h pixels whose bytes encode their position, rows stride bytes apart.
std::vector<uint8_t> block(int32_t w, int32_t h, int32_t stride, uint8_t tag) {
  std::vector<uint8_t> px(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xEE);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[static_cast<size_t>(y * stride + x * 4)];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = tag;
      p[3] = 255;
    }
  return px;
}

uint32_t encoded(int32_t x, int32_t y, uint8_t tag) {
  return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(tag) << 16 | 0xFF000000u;
}

TEST_F(OffscreenWindows, PresentCopiesTheClippedBlockIntoTheFramebuffer) {
  CPlatformWindowOffscreen* w = open(CPlatformWindowKind::floating, 100, 100, 64, 32);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->getPixelWidth(), 64);
  ASSERT_EQ(w->getPixelHeight(), 32);
  EXPECT_EQ(w->getStride(), 256);
  EXPECT_EQ(w->pixelAt(0, 0), 0u);

  // A 20 x 10 block with a padded stride at (10, 5), clipped to x 12..24, y 0..8.
  const std::vector<uint8_t> px = block(20, 10, 100, 7);
  w->present(px.data(), 100, CPlatformIntRect{10, 5, 20, 10}, CPlatformIntRect{12, 0, 12, 8});
  ASSERT_EQ(w->getPresentLog().size(), 1u);
  const CPlatformIntRect r = w->getPresentLog()[0];
  EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), (std::vector<int32_t>{12, 5, 12, 3}));
  EXPECT_EQ(w->pixelAt(12, 5), encoded(2, 0, 7));
  EXPECT_EQ(w->pixelAt(23, 7), encoded(13, 2, 7));
  EXPECT_EQ(w->pixelAt(11, 5), 0u);   // left of the clip
  EXPECT_EQ(w->pixelAt(24, 5), 0u);   // right of the clip
  EXPECT_EQ(w->pixelAt(12, 8), 0u);   // below the clip
  EXPECT_EQ(w->pixelAt(12, 4), 0u);   // above the block

  // A block hanging over the edges keeps to the framebuffer; nothing outside is touched.
  const std::vector<uint8_t> big = block(40, 40, 160, 9);
  w->present(big.data(), 160, CPlatformIntRect{50, -20, 40, 40}, CPlatformIntRect{0, 0, 64, 32});
  EXPECT_EQ(w->pixelAt(50, 0), encoded(0, 20, 9));
  EXPECT_EQ(w->pixelAt(63, 19), encoded(13, 39, 9));
  EXPECT_EQ(w->pixelAt(63, 20), 0u);
  // Empty or disjoint clips, and null pixels, change nothing.
  w->clearPresentLog();
  w->present(big.data(), 160, CPlatformIntRect{0, 0, 40, 40}, CPlatformIntRect{100, 100, 5, 5});
  w->present(big.data(), 160, CPlatformIntRect{0, 0, 40, 40}, CPlatformIntRect{0, 0, 0, 5});
  w->present(nullptr, 160, CPlatformIntRect{0, 0, 40, 40}, CPlatformIntRect{0, 0, 5, 5});
  EXPECT_TRUE(w->getPresentLog().empty());
  EXPECT_EQ(w->pixelAt(0, 0), 0u);
  delete w;
}

TEST_F(OffscreenWindows, TheFramebufferIsLentForDrawingStraightIntoIt) {
  CPlatformWindowOffscreen* w = open(CPlatformWindowKind::floating, 100, 100, 64, 32);
  ASSERT_NE(w, nullptr);
  CPlatformSurface s;
  ASSERT_TRUE(w->lendSurface(s));
  EXPECT_EQ(s.pixels, w->getPixels());
  EXPECT_EQ((std::vector<int32_t>{s.stride, s.width, s.height}), (std::vector<int32_t>{256, 64, 32}));
  EXPECT_NE(s.serial, 0u);
  // What is drawn into the block is the framebuffer; presenting it copies nothing and
  // logs the part inside the framebuffer.
  const std::vector<uint8_t> px = block(4, 2, 16, 3);
  for (int32_t y = 0; y < 2; ++y) std::memcpy(s.pixels + (10 + y) * s.stride + 60 * 4, &px[size_t(y) * 16], 16);
  EXPECT_EQ(w->pixelAt(63, 11), encoded(3, 1, 3));
  w->presentSurface(CPlatformIntRect{60, 10, 8, 40});
  ASSERT_EQ(w->getPresentLog().size(), 1u);
  const CPlatformIntRect r = w->getPresentLog()[0];
  EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}), (std::vector<int32_t>{60, 10, 4, 22}));
  w->presentSurface(CPlatformIntRect{64, 0, 8, 8});
  EXPECT_EQ(w->getPresentLog().size(), 1u);
  EXPECT_EQ(w->pixelAt(63, 11), encoded(3, 1, 3));

  // The same block while the size stays; a new one (and serial) when it changes, with
  // the shared part kept. Other windows never lend a serial used before.
  CPlatformSurface again;
  ASSERT_TRUE(w->lendSurface(again));
  EXPECT_EQ(again.serial, s.serial);
  w->setFrame(CPlatformIntRect{100, 100, 80, 32});
  CPlatformSurface grown;
  ASSERT_TRUE(w->lendSurface(grown));
  EXPECT_NE(grown.serial, s.serial);
  EXPECT_EQ((std::vector<int32_t>{grown.stride, grown.width, grown.height}), (std::vector<int32_t>{320, 80, 32}));
  EXPECT_EQ(w->pixelAt(63, 11), encoded(3, 1, 3));
  CPlatformWindowOffscreen* other = open(CPlatformWindowKind::floating, 0, 0, 64, 32);
  ASSERT_NE(other, nullptr);
  CPlatformSurface third;
  ASSERT_TRUE(other->lendSurface(third));
  EXPECT_NE(third.serial, s.serial);
  EXPECT_NE(third.serial, grown.serial);
  // A window told not to lend behaves as one without such memory.
  other->setLendsSurface(false);
  EXPECT_FALSE(other->lendSurface(third));
  EXPECT_EQ(third.pixels, nullptr);
  delete other;
  delete w;
}

TEST_F(OffscreenWindows, ScreensGiveWorkAreasBackingScalesAndTheWindowsScreen) {
  std::vector<CPlatformScreen> screens;
  system.getScreens(screens);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame.width, 1920.0);

  system.setScreens({screen(0, 0, 1440, 900, 1.0, 25), screen(1440, -200, 1280, 1024, 2.0)});
  system.getScreens(screens);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].workArea.y, 25.0);
  EXPECT_EQ(screens[0].workArea.height, 875.0);

  // Mostly on the second screen: its scale, a framebuffer twice the size.
  CPlatformWindowOffscreen* w = open(CPlatformWindowKind::main, 1400, 100, 200, 100);
  CPlatformScreen on;
  ASSERT_TRUE(w->getScreen(on));
  EXPECT_EQ(on.frame.x, 1440.0);
  EXPECT_EQ(w->getBackingScale(), 2.0);
  EXPECT_EQ(w->getPixelWidth(), 400);
  EXPECT_EQ(w->getPixelHeight(), 200);
  pump.runPending();
  owner.events.clear();

  // Moved onto the first screen: the new scale is reported, then the whole content
  // is painted again.
  w->setFrame(CPlatformIntRect{300, 200, 200, 100});
  EXPECT_EQ(w->getBackingScale(), 1.0);
  EXPECT_EQ(w->getPixelWidth(), 200);
  CPlatformRect f = w->getFrame();
  EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{300, 200, 200, 100}));
  EXPECT_TRUE(owner.events.empty());
  pump.runPending();
  ASSERT_EQ(owner.types(), (std::vector<int>{CPlatformWindowEvent::backingChanged, CPlatformWindowEvent::paint}));
  EXPECT_EQ(owner.events[1].rect.width, 200.0);

  // Off every screen: no screen, scale 1.
  w->setFrame(CPlatformIntRect{-5000, -5000, 200, 100});
  EXPECT_FALSE(w->getScreen(on));
  EXPECT_EQ(w->getBackingScale(), 1.0);
  delete w;
}

TEST_F(OffscreenWindows, EmbeddedContentLivesInItsHostParent) {
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::embedded;
  p.frame = CPlatformIntRect{999, 999, 300, 200};
  p.hostParent = 42;
  p.acceptsDrops = true;
  EXPECT_EQ(system.createWindow(p, &owner), nullptr);  // no such host window

  p.hostParent = system.addHostParent(CPlatformRect{250, 150, 800, 600});
  auto* w = static_cast<CPlatformWindowOffscreen*>(system.createWindow(p, &owner));
  ASSERT_NE(w, nullptr);
  CPlatformRect f = w->getFrame();
  EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{250, 150, 300, 200}));
  w->setFrame(CPlatformIntRect{10, 10, 320, 240});  // only the size counts
  f = w->getFrame();
  EXPECT_EQ((std::vector<double>{f.x, f.y, f.width, f.height}), (std::vector<double>{250, 150, 320, 240}));
  system.moveHostParent(p.hostParent, 40, 60);
  EXPECT_EQ(w->getFrame().x, 40.0);
  EXPECT_EQ(w->getFrame().y, 60.0);
  // Embedded contents take no drops and have no stacking of their own.
  EXPECT_FALSE(system.injectDrop(w, {"/tmp/a.cpf"}, 50, 70));
  w->orderOut();
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(system.getStackingOrder().empty());

  pump.runPending();
  owner.events.clear();
  system.removeHostParent(p.hostParent);
  pump.runPending();
  EXPECT_EQ(owner.types(), (std::vector<int>{CPlatformWindowEvent::contentGone}));
  delete w;
}

TEST_F(OffscreenWindows, InjectedInputReachesTheOwnerInOrderThroughTheMainLoop) {
  CPlatformWindowParams p;
  p.kind = CPlatformWindowKind::floating;
  p.frame = CPlatformIntRect{0, 0, 100, 100};
  p.acceptsDrops = true;
  auto* w = static_cast<CPlatformWindowOffscreen*>(system.createWindow(p, &owner));
  pump.runPending();
  owner.events.clear();

  system.setModifiers(platformModShift);
  system.injectMouseDown(w, platformButtonLeft, 10, 20, 2);
  // The system's state changes at once; the owner hears nothing before the loop runs.
  EXPECT_EQ(system.getPointerState().buttons, platformButtonsLeft);
  EXPECT_EQ(system.getPointerState().x, 10.0);
  system.injectMouseMove(w, 15, 25);
  system.injectMouseUp(w, platformButtonLeft, 16, 26);
  system.injectMouseMove(w, 30, 30);
  system.injectWheel(w, -0.5);
  system.injectKey(w, 0xE006, true);
  system.injectKey(w, 'a', false);
  EXPECT_TRUE(system.injectDrop(w, {"/tmp/one.cpf", "/tmp/two.cbf"}, 40, 41));
  EXPECT_FALSE(system.injectDrop(w, {}, 40, 41));
  system.injectFocus(w, false);
  system.injectMouseExit(w);
  EXPECT_TRUE(owner.events.empty());
  EXPECT_EQ(system.getQueuedEventCount(), 10);
  pump.runPending();
  using E = CPlatformWindowEvent;
  ASSERT_EQ(owner.types(), (std::vector<int>{E::mouseDown, E::mouseMove, E::mouseUp, E::mouseMove, E::mouseWheel,
                                             E::keyDown, E::keyUp, E::drop, E::focusOut, E::mouseExit}));
  const auto& ev = owner.events;
  EXPECT_EQ(ev[0].button, platformButtonLeft);
  EXPECT_EQ(ev[0].clickCount, 2);
  EXPECT_EQ(ev[0].buttons, platformButtonsLeft);
  EXPECT_EQ(ev[0].modifiers, platformModShift);
  EXPECT_EQ(ev[1].button, platformButtonLeft);  // a drag
  EXPECT_EQ(ev[2].buttons, 0u);
  EXPECT_EQ(ev[3].button, platformButtonNone);  // a plain move
  EXPECT_EQ(ev[4].wheelDelta, -0.5);
  EXPECT_EQ(ev[4].x, 30.0);
  EXPECT_EQ(ev[5].keyCode, 0xE006);
  EXPECT_EQ(ev[6].keyCode, 'a');
  EXPECT_EQ(ev[7].paths, (std::vector<std::string>{"/tmp/one.cpf", "/tmp/two.cbf"}));
  EXPECT_EQ(ev[7].y, 41.0);
  EXPECT_EQ(system.getQueuedEventCount(), 0);

  // Extra buttons: the right bit for each number.
  system.injectMouseDown(w, platformButtonExtra1, 1, 1);
  EXPECT_EQ(system.getPointerState().buttons, platformButtonsExtra1);
  system.injectMouseUp(w, platformButtonExtra1, 1, 1);
  system.injectMouseDown(w, platformButtonRight, 1, 1);
  system.injectMouseMove(w, 2, 2);
  pump.runPending();
  EXPECT_EQ(owner.events.back().button, platformButtonRight);
  delete w;
}

TEST_F(OffscreenWindows, DispatchEventsTakesQueuedEventsFirstAndDeadWindowsGetNothing) {
  Recorder other;
  CPlatformWindowOffscreen* a = open(CPlatformWindowKind::floating, 0, 0, 50, 50);
  CPlatformWindowOffscreen* b = open(CPlatformWindowKind::floating, 60, 0, 50, 50, &other);
  pump.runPending();
  owner.events.clear();
  other.events.clear();
  EXPECT_EQ(system.dispatchEvents(true, 5), 0);  // nothing queued: nothing comes
  system.injectKey(a, 'x', true);
  system.injectKey(b, 'y', true);
  system.injectKey(a, 'z', true);
  EXPECT_EQ(system.dispatchEvents(false, 0), 0);
  EXPECT_EQ(system.dispatchEvents(false, 2), 2);
  ASSERT_EQ(owner.events.size(), 1u);
  ASSERT_EQ(other.events.size(), 1u);
  EXPECT_EQ(other.events[0].keyCode, 'y');
  pump.runPending();  // the posted calls find one event left
  ASSERT_EQ(owner.events.size(), 2u);
  EXPECT_EQ(owner.events[1].keyCode, 'z');

  // Key repeats queued behind a handled press can be dropped; other events stay.
  system.injectKey(a, 'r', true);
  system.injectMouseExit(a);
  system.injectKey(a, 'r', true);
  system.injectKey(b, 's', true);
  a->flushKeyEvents();
  pump.runPending();
  ASSERT_EQ(owner.events.size(), 3u);
  EXPECT_EQ(owner.events[2].type, CPlatformWindowEvent::mouseExit);
  EXPECT_EQ(other.events.back().keyCode, 's');
  other.events.clear();

  // Queued events, and a paint asked for, die with their window.
  system.injectKey(b, 'q', true);
  b->invalidate(CPlatformRect{0, 0, 10, 10});
  delete b;
  EXPECT_EQ(system.dispatchEvents(false, 5), 0);
  pump.runPending();
  EXPECT_TRUE(other.events.empty());

  // A detached owner hears nothing either.
  a->detachOwner();
  system.injectKey(a, 'w', true);
  a->invalidate(CPlatformRect{0, 0, 10, 10});
  pump.runPending();
  EXPECT_EQ(owner.events.size(), 3u);
  EXPECT_EQ(a->getPaintCount(), 1);
  delete a;
}

TEST_F(OffscreenWindows, PaintRequestsCoalesceIntoOnePaint) {
  CPlatformWindowOffscreen* w = open(CPlatformWindowKind::popup, 0, 0, 200, 100);
  EXPECT_TRUE(w->isPaintPending());  // a new window asks for its whole content
  pump.runPending();
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].rect.width, 200.0);
  EXPECT_EQ(owner.events[0].rect.height, 100.0);
  owner.events.clear();

  w->invalidate(CPlatformRect{10, 10, 20, 20});
  w->invalidate(CPlatformRect{50, 5, 10, 10});
  w->invalidate(CPlatformRect{0, 0, 0, 30});  // empty: ignored
  CPlatformRect pending = w->getPendingPaintRect();
  EXPECT_EQ((std::vector<double>{pending.x, pending.y, pending.width, pending.height}),
            (std::vector<double>{10, 5, 50, 25}));
  pump.runPending();
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].rect.x, 10.0);
  EXPECT_EQ(owner.events[0].rect.width, 50.0);
  EXPECT_EQ(w->getPaintCount(), 2);
  EXPECT_FALSE(w->isPaintPending());

  // The owner may close the window from inside its paint.
  owner.destroyOn = w;
  w->invalidate(CPlatformRect{0, 0, 1, 1});
  pump.runPending();
  EXPECT_EQ(system.getWindowCount(), 0);
}

TEST_F(OffscreenWindows, WarpsCursorCallsAndKeyFocusAreLogged) {
  CPlatformWindowOffscreen* main = open(CPlatformWindowKind::main, 0, 0, 100, 100);
  CPlatformWindowOffscreen* popup = open(CPlatformWindowKind::popup, 10, 10, 50, 50);
  pump.runPending();
  owner.events.clear();
  system.warpPointer(500.5, 300.0);
  system.warpPointer(20.0, 10.0);
  ASSERT_EQ(system.getWarpLog().size(), 2u);
  EXPECT_EQ(system.getWarpLog()[0].x, 500.5);
  EXPECT_EQ(system.getPointerState().x, 20.0);
  pump.runPending();
  EXPECT_TRUE(owner.events.empty());  // a warp reports no move

  system.setCursorHidden(true);
  EXPECT_TRUE(system.isCursorHidden());
  system.setCursorHidden(false);
  EXPECT_EQ(system.getCursorLog(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(system.isCursorHidden());

  main->takeKeyFocus();
  popup->takeKeyFocus();  // a popup never becomes the keyboard's window
  EXPECT_EQ(system.getKeyFocusLog(), (std::vector<uint64_t>{main->getId(), popup->getId()}));
  EXPECT_EQ(system.getKeyFocusWindow(), main);
  delete main;
  EXPECT_EQ(system.getKeyFocusWindow(), nullptr);
  system.clearLogs();
  EXPECT_TRUE(system.getWarpLog().empty() && system.getCursorLog().empty() && system.getKeyFocusLog().empty());
  delete popup;
}

TEST_F(OffscreenWindows, LevelsOrderTheWindowsAndChildWindowsMoveWithTheirParent) {
  CPlatformWindowOffscreen* popup = open(CPlatformWindowKind::popup, 0, 0, 10, 10);
  CPlatformWindowOffscreen* main = open(CPlatformWindowKind::main, 100, 100, 300, 200);
  CPlatformWindowOffscreen* modal = open(CPlatformWindowKind::modal, 0, 0, 10, 10);
  CPlatformWindowOffscreen* child = open(CPlatformWindowKind::floating, 150, 120, 50, 40, nullptr, main);
  CPlatformWindowOffscreen* other = open(CPlatformWindowKind::floating, 0, 0, 10, 10);
  using V = std::vector<CPlatformWindowOffscreen*>;
  EXPECT_EQ(system.getStackingOrder(), (V{main, child, other, modal, popup}));
  child->orderFront();
  EXPECT_EQ(system.getStackingOrder(), (V{main, other, child, modal, popup}));
  modal->orderOut();
  main->minimize();
  popup->minimize();  // only the main window can be minimised
  EXPECT_EQ(system.getStackingOrder(), (V{other, child, popup}));
  main->orderFront();
  EXPECT_FALSE(main->isMinimized());

  EXPECT_EQ(child->getParentWindow(), main);
  main->setFrame(CPlatformIntRect{130, 90, 300, 200});
  EXPECT_EQ(child->getFrame().x, 180.0);
  EXPECT_EQ(child->getFrame().y, 110.0);
  delete main;
  EXPECT_EQ(child->getParentWindow(), nullptr);
  for (CPlatformWindowOffscreen* w : {popup, modal, child, other}) delete w;
  EXPECT_EQ(system.createWindow(CPlatformWindowParams(), &owner), nullptr);  // 0 x 0
}

TEST_F(OffscreenWindows, TheProcessSystemAndTheClock) {
  CPlatformWindowSystem& fallback = CPlatformWindowSystem::current();
  EXPECT_NE(dynamic_cast<CPlatformWindowSystemOffscreen*>(&fallback), nullptr);
  EXPECT_EQ(CPlatformWindowSystem::setCurrent(&system), nullptr);
  EXPECT_EQ(&CPlatformWindowSystem::current(), &system);
  EXPECT_EQ(CPlatformWindowSystem::setCurrent(nullptr), &system);
  EXPECT_EQ(&CPlatformWindowSystem::current(), &fallback);

  system.followClock(&pump);
  const uint64_t t0 = system.clockNs();
  pump.advance(0.25);
  EXPECT_EQ(system.clockNs() - t0, 250000000u);
  system.followClock(nullptr);
  EXPECT_GE(system.clockNs(), t0);
}

TEST_F(OffscreenWindows, WindowsOutlivingTheirSystemGoQuiet) {
  auto other = std::make_unique<CPlatformWindowSystemOffscreen>();
  CPlatformWindowParams p;
  p.frame = CPlatformIntRect{0, 0, 20, 20};
  auto* w = static_cast<CPlatformWindowOffscreen*>(other->createWindow(p, &owner));
  other->injectKey(w, 'k', true);
  other.reset();
  pump.runPending();  // the creation paint still comes; the queued key went with the system
  EXPECT_EQ(owner.types(), (std::vector<int>{CPlatformWindowEvent::paint}));
  CPlatformScreen s;
  EXPECT_FALSE(w->getScreen(s));
  w->takeKeyFocus();
  w->orderFront();
  delete w;
}

}  // namespace
