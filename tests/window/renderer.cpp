// The window renderer's life cycle: initialisation and its refusals, the scale record
// (visual scale, backing scale, retina mode), the window frame (positions at once,
// sizes on the next render tick), pulling a window back onto its screen, the frame
// trigger and the log lines, and the small window events.
#include "RenderTestSupport.h"

#include "UI/Timers/CIntervalTimer.h"

using namespace rendertest;
using bvk::CPlatformRect;

namespace {

class Renderer : public RenderTree {
 protected:
  void useScreen(double width, double height, double backing, CPlatformRect work = {}) {
    bvk::CPlatformScreen screen;
    screen.frame = CPlatformRect{0, 0, width, height};
    screen.workArea = work.width > 0 ? work : screen.frame;
    screen.backingScale = backing;
    system.setScreens({screen});
  }
  const bvk::CViewScaleRecord& scale(CWindowRenderer* w) { return *w->rootView->area->scaleRecord(); }
};

TEST_F(Renderer, InitRefusesAParentThatIsNoViewAndATreeWithoutEventBridge) {
  CObject* holder = nullptr;
  viewtest::ErrorText e(viewtest::build(ui, TreeNode{"core:object", "holder", {}, {rendererNode()}}, &holder));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Unable to find root view.");
  // A tree without an event bridge.
  CObject* bare = new CObject();
  bare->initAsRoot(new bvk::CObjectRootContext());
  viewtest::ErrorText e2(viewtest::build(
      bare, TreeNode{"core:object", "ui", {},
                     {TreeNode{"ui:window-shared-data", "window-shared-data", {}, {}},
                      TreeNode{"test:palette", "palette", {}, {}},
                      TreeNode{"ui:view", "v", {{"is-root-view", "true"}}, {rendererNode()}}}}));
  ASSERT_TRUE(e2.failed());
  EXPECT_EQ(e2.line(0), "Unable to locate a suitable event bridge.");
  CObject::destroyTree(bare);
}

TEST_F(Renderer, TheFirstPaintTakesTheBackingScaleOfTheScreen) {
  useScreen(1920, 1080, 2.0);
  viewtest::LogCapture log;
  CWindowRenderer* w = openWindow("w", 200, 100, {placed("test:cover-view", "a", 0, 0, 200, 100, {{"fill", "0x102030"}})});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->paintCount, 1u);
  EXPECT_EQ(scale(w).backing, 2.0);
  EXPECT_EQ(scale(w).total, 2.0);
  EXPECT_EQ(scale(w).invTotal, 0.5);
  EXPECT_EQ(w->rootView->area->totalRect().width, 400.0);
  EXPECT_EQ(platform(w)->getPixelWidth(), 400);
  EXPECT_EQ(rgbAt(w, 399, 199), 0x102030u);
  // The log: the opening, then the first render.
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind("Open window on: ", 0), 0u);
  EXPECT_NE(log.lines[0].find(" s // ui.w.window"), std::string::npos);
  EXPECT_EQ(log.lines.back().rfind("First render time: ", 0), 0u);
  EXPECT_NE(log.lines.back().find(" // ui.w.window"), std::string::npos);
}

TEST_F(Renderer, VisualScaleMultipliesTheTotalScaleAndZeroTakesTheUiScaleSetting) {
  ASSERT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), 1.5, true));
  CWindowRenderer* w = openWindow("w", 200, 100, {});
  EXPECT_EQ(scale(w).backing, 1.0);
  EXPECT_EQ(scale(w).total, 1.5);
  EXPECT_EQ(w->rootView->area->totalRect().width, 300.0);
  EXPECT_EQ(w->getWindowIntRect().width, 300);
  // Zero: the "ui-scale" setting, 1.0 while none is stored.
  ASSERT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), 0.0, true));
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("update-pixel-size")));
  EXPECT_EQ(scale(w).total, 1.0);
}

TEST_F(Renderer, RetinaModeOfTheMainWindowScalesEveryWindow) {
  CWindowRenderer* main = openWindow("main", 200, 100, {}, {}, {{"is-main-window", "true"}});
  CWindowRenderer* tool = openWindow("tool", 100, 50, {});
  ASSERT_EQ(scale(tool).backing, 1.0);
  ASSERT_EQ(nullptr, main->setAttrInt(CString("is-retina-mode"), 1, true));
  EXPECT_EQ(scale(main).backing, 2.0);
  EXPECT_EQ(scale(tool).backing, 2.0);
  EXPECT_EQ(tool->getAttrInt("is-retina-mode"), 1);
  // The window keeps its size in points and draws at twice the pixels.
  EXPECT_EQ(tool->getWindowIntRect().width, 100);
  EXPECT_EQ(tool->rootView->area->totalRect().width, 200.0);
  frame(tool);
  EXPECT_EQ(platform(tool)->getPixelWidth(), 100);
  // On another window it re-scales that window only (and the main window's flag still
  // decides).
  ASSERT_EQ(nullptr, tool->setAttrInt(CString("is-retina-mode"), 0, true));
  EXPECT_EQ(scale(tool).backing, 2.0);
  ASSERT_EQ(nullptr, main->setAttrInt(CString("is-retina-mode"), 0, true));
  EXPECT_EQ(scale(tool).backing, 1.0);
}

TEST_F(Renderer, AnUnchangedScaleChangesNothing) {
  CWindowRenderer* w = openWindow("w", 200, 100, {placed("test:cover-view", "a", 0, 0, 50, 50, {{"fill", "0xFFFFFF"}})});
  CCoverView* a = find<CCoverView>("ui.w.a");
  ASSERT_EQ(nullptr, w->updateScale(false));
  frame(w);
  EXPECT_EQ(a->draws, 1);
  // A new backing scale re-lays and redraws all.
  useScreen(1920, 1080, 2.0);
  pump.runPending();
  EXPECT_EQ(scale(w).backing, 2.0);
  frame(w);
  EXPECT_EQ(a->draws, 2);
}

TEST_F(Renderer, APositionChangeMovesAtOnceAndASizeChangeWaitsForTheRenderTimer) {
  CWindowRenderer* w = openWindow("w", 200, 100, {}, {{"window-x", "30"}, {"window-y", "40"}});
  bvk::CPlatformWindowOffscreen* p = platform(w);
  EXPECT_EQ(p->getFrame().x, 30.0);
  EXPECT_EQ(p->getFrame().y, 40.0);
  ASSERT_EQ(nullptr, w->setAttrDouble(CString("x"), 300.0, true));
  EXPECT_EQ(p->getFrame().x, 300.0);
  ASSERT_EQ(nullptr, w->rootView->setAttrString(CString("width"), CString("250"), true));
  ASSERT_EQ(nullptr, w->rootView->updateLayout());
  EXPECT_EQ(w->frameChangePending, 1);
  EXPECT_EQ(p->getFrame().width, 200.0);
  ASSERT_EQ(nullptr, w->onRenderTimer());
  EXPECT_EQ(w->frameChangePending, 0);
  EXPECT_EQ(p->getFrame().width, 250.0);
  pump.runPending();
  EXPECT_EQ(p->getPixelWidth(), 250);
  // The actual position follows the window.
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("update-window-origin")));
  EXPECT_EQ(w->getAttrDouble("actual-x"), 300.0);
  EXPECT_EQ(w->getAttrDouble("actual-y"), 40.0);
}

TEST_F(Renderer, AWindowPartlyOffItsScreenIsPulledBackWhole) {
  useScreen(1000, 800, 1.0, CPlatformRect{0, 25, 1000, 775});
  struct Case {
    int width, height, x, y;
    double wantX, wantY;
  };
  const Case cases[] = {
      {810, 400, -700, 100, -700, 100},  // 81 % of the screen's width: left alone
      {800, 400, -700, 100, 0, 100},     // 80 %: off the left edge
      {800, 400, 100, -50, 100, 25},     // top edge above the visible frame
      {400, 300, 700, 700, 600, 500},    // partly past the right and bottom edges
      {400, 300, 700, 750, 600, 500},    // mostly below the bottom
      {400, 300, 500, 300, 500, 300},    // inside: left alone
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "w" + std::to_string(n++);
    CWindowRenderer* w = openWindow(name, c.width, c.height, {},
                                    {{"window-x", std::to_string(c.x)}, {"window-y", std::to_string(c.y)}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(platform(w)->getFrame().x, c.wantX) << name;
    EXPECT_EQ(platform(w)->getFrame().y, c.wantY) << name;
  }
}

TEST_F(Renderer, TheRenderTimerDoesNothingBeforeTheFirstPaintThenSendsRender) {
  CWindowRenderer* w = openWindow("w", 100, 50, {});
  ASSERT_EQ(w->paintCount, 1u);
  // The position timer rides on "render".
  auto* timer = find<bvk::CIntervalTimer>("ui.w.window.update-actual-pos-timer");
  ASSERT_NE(timer, nullptr);
  ASSERT_EQ(nullptr, w->setAttrDouble(CString("x"), 77.0, true));
  pump.advance(0.6);
  ASSERT_EQ(nullptr, w->onRenderTimer());
  EXPECT_EQ(w->actualX, 77.0);
  // A window closed is no longer painted: its timer does nothing.
  w->destroyNativeWindow(true);
  EXPECT_EQ(w->paintCount, 0u);
  EXPECT_EQ(w->renderTimer, nullptr);
  ASSERT_EQ(nullptr, w->onRenderTimer());
}

TEST_F(Renderer, TheRenderTimerTicksProduceFrames) {
  CWindowRenderer* w = openWindow("w", 100, 50, {placed("test:cover-view", "a", 0, 0, 50, 50, {{"fill", "0xFFFFFF"}})});
  CCoverView* a = find<CCoverView>("ui.w.a");
  find("ui.w.a")->invalidate();
  pump.advance(0.02);  // one tick at 60 frames per second
  EXPECT_EQ(a->draws, 2);
  EXPECT_EQ(w->paintCount, 2u);
}

TEST_F(Renderer, TheAutoClickTimerIsLookedUpOnlyWithATimeout) {
  CWindowRenderer* w = openWindow("w", 100, 50, {}, {{"auto-click-timeout", "0"}});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->autoClickTimer, nullptr);
  CObject* view = nullptr;
  viewtest::ErrorText e(viewtest::build(
      ui, TreeNode{"ui:view", "v", {{"is-root-view", "true"}, {"auto-click-timeout", "0.5"}, {"width", "10"}, {"height", "10"}},
                   {rendererNode()}},
      &view));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Unable to find object '.auto-click-timer' ('ui.v.window.auto-click-timer') at ui.v.window.");
}

TEST_F(Renderer, WindowScaleEventsRefuseAnUnknownMode) {
  CWindowRenderer* w = openWindow("w", 100, 50, {});
  CAttrMap params;
  params.findOrAdd("mode")->setInt(3);
  viewtest::ErrorText e(w->runEvent(CString("update-window-scale"), params));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Invalid mode.");
  params.findOrAdd("mode")->setInt(2);
  EXPECT_EQ(nullptr, w->runEvent(CString("update-window-scale"), params));
}

TEST_F(Renderer, ThePointerWrapsAroundNearTheMonitorEdges) {
  useScreen(1000, 800, 1.0);
  CWindowRenderer* w = openWindow("w", 100, 50, {});
  const std::pair<double, double> cases[] = {{950, 90}, {40, 900}, {500, 500}};
  for (const auto& c : cases) {
    system.clearLogs();
    sharedData->hidInfo.x = c.first;
    sharedData->hidInfo.y = 400;
    ASSERT_EQ(nullptr, w->runEventNoParams(CString("wrap-around-mouse-cursor")));
    if (c.first == c.second) {
      EXPECT_TRUE(system.getWarpLog().empty());
    } else {
      ASSERT_EQ(system.getWarpLog().size(), 1u);
      EXPECT_EQ(system.getWarpLog()[0].x, c.second);
      EXPECT_EQ(system.getWarpLog()[0].y, 400.0);
      EXPECT_EQ(sharedData->hidInfo.x, c.second);
    }
  }
}

TEST_F(Renderer, MinimizeAndFocusEvents) {
  // The key focus goes only to a view that takes it.
  CWindowRenderer* w = openWindow("w", 100, 50, {}, {{"is-focusable", "true"}}, {{"is-main-window", "true"}});
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("minimize-window")));
  EXPECT_TRUE(platform(w)->isMinimized());
  CAttrMap params;
  params.findOrAdd("key-focus-view")->setText(CString("ui.w"));
  params.findOrAdd("is-tab")->setInt(1);
  ASSERT_EQ(nullptr, w->runEvent(CString("change-key-focus"), params));
  EXPECT_EQ(str(sharedData->focusViewPath), "ui.w");
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("focus-lost")));
  EXPECT_TRUE(sharedData->focusViewPath.isEmpty());
  bvk::setKeyFocusWindow(w);
  EXPECT_EQ(system.getKeyFocusWindow(), platform(w));
  w->destroyNativeWindow(false);
  EXPECT_EQ(bvk::getKeyFocusWindow(), nullptr);
}

}  // namespace
