// The scroll bar's model and interaction: the minimum thumb and the real-range strip,
// ratio limits, resizing about the centre, snapshots, page stepping on the main loop's
// virtual clock (and no stepping without a step size), and the wheel on a resizable
// bar.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Controls/Knobs/CScrollerBar.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Windows/CUpdateTimer.h"
#include "view/ViewTestSupport.h"

namespace {

using bvk::CAttrMap;
using bvk::CScrollerBar;
using bvk::CString;
using bvk::CView;
using viewtest::placed;
using viewtest::TreeNode;
using BarAttrs = std::vector<std::pair<std::string, std::string>>;

class ScrollerBar : public viewtest::ViewTest {
 protected:
  bvk::CMainLoopPump pump;
  std::unique_ptr<viewtest::OffscreenRenderer> renderer;
  CView* main = nullptr;
  CView* scrolled = nullptr;
  CScrollerBar* bar = nullptr;

  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(pump.attach());
    system()->followClock(&pump);
  }
  void TearDown() override {
    renderer.reset();
    ViewTest::TearDown();
    system()->followClock(nullptr);
  }
  static bvk::CPlatformWindowSystemOffscreen* system() {
    return dynamic_cast<bvk::CPlatformWindowSystemOffscreen*>(&bvk::CPlatformWindowSystem::current());
  }
  // A scrolled view "s" and a 200 x 10 horizontal bar (or 10 x 200 vertical) in its
  // container, with the description's tuning.
  void make(BarAttrs barAttrs, bool verticalBar = false) {
    BarAttrs attrs = {{"placement", "full"},         {"scroll-fast-fps", "8"},   {"scroll-frame-size", "0.9"},
                   {"scroll-hold-time", "0.2"},   {"scroll-step-size", "0.1"}, {"scroll-screens-per-second", "4"},
                   {"scroll-timer", ".scroll-timer"}};
    if (verticalBar) attrs.push_back({"is-vertical", "true"});
    attrs.insert(attrs.end(), barAttrs.begin(), barAttrs.end());
    TreeNode barNode{"ui:scroller-bar", "bar", attrs, {TreeNode{"ui:update-timer", "scroll-timer", {}, {}}}};
    main = rootView("main", 240, 240,
                    {placed("ui:view", "s", 0, 0, 100, 100, {{"is-scrollable", "true"}}),
                     placed("ui:view", "container", 10, 220, verticalBar ? 10 : 200, verticalBar ? 200 : 10,
                            {{"scrolled-view", "ui.main.s"}}, {barNode})});
    ASSERT_NE(main, nullptr);
    scrolled = find("ui.main.s");
    bar = find<CScrollerBar>("ui.main.container.bar");
    ASSERT_TRUE(scrolled && bar);
    renderer = std::make_unique<viewtest::OffscreenRenderer>(main, window, windowData);
    renderer->frame();
    ASSERT_EQ(bar->barLength(), 200.0);
  }
  void press(double x, double y = 5.0) {
    CAttrMap p;
    p.findOrAdd("x")->setDouble(x);
    p.findOrAdd("y")->setDouble(y);
    ASSERT_EQ(nullptr, bar->onMousePress(p));
  }
  void tickAt(double seconds) {
    pump.advance(seconds - pump.now());
    ASSERT_EQ(nullptr, bar->runEventNoParams(CString("scroll-timer")));
  }
};

TEST_F(ScrollerBar, ASmallRatioKeepsAFortyPixelThumbAndATwoPixelStrip) {
  make({{"is-show-real-range", "true"}});
  ASSERT_EQ(nullptr, bar->setRatio(0.01, 0, true));
  EXPECT_DOUBLE_EQ(bar->ratio, 0.01);
  EXPECT_DOUBLE_EQ(bar->thumbLength, 0.2);
  EXPECT_DOUBLE_EQ(bar->zones[CScrollerBar::zoneBody].width, 40.0);
  EXPECT_EQ(bar->drawLayers[bar->realRangeLayer].unclipped.width, 2);
  EXPECT_DOUBLE_EQ(scrolled->getAttrDouble("ratio-x"), 0.01);
  // The container shows while not everything is visible.
  EXPECT_TRUE(find("ui.main.container")->isStateSet(CString("shown")));
  ASSERT_EQ(nullptr, bar->setRatio(1.0, 0, true));
  EXPECT_FALSE(find("ui.main.container")->isStateSet(CString("shown")));
}

TEST_F(ScrollerBar, RatiosAreClampedAndResizingAboutTheCentreIsPinnedAtTheEnd) {
  make({});
  ASSERT_EQ(nullptr, scrolled->setAttrDouble(CString("min-ratio-x"), 0.25, true));
  const struct {
    double request, expected;
  } limits[] = {{0.1, 0.25}, {1.7, 1.0}, {0.5, 0.5}};
  for (const auto& c : limits) {
    ASSERT_EQ(nullptr, bar->setRatio(c.request, 0, true));
    EXPECT_DOUBLE_EQ(bar->ratio, c.expected) << c.request;
  }
  const struct {
    double ratio, offset, request, offsetAfter;
  } resizes[] = {{0.3, 0.7, 0.5, 0.5},   // beyond 1 - r' + 0.01: pinned to the end
                 {0.3, 0.3, 0.5, 0.2},   // the centre stays
                 {0.5, 0.0, 0.3, 0.1}};
  for (const auto& c : resizes) {
    ASSERT_EQ(nullptr, bar->setRatio(c.ratio, 0, true));
    ASSERT_EQ(nullptr, bar->setOffset(c.offset, true, true));
    ASSERT_EQ(nullptr, bar->setRatio(c.request, 0, true));
    EXPECT_NEAR(bar->offset, c.offsetAfter, 1e-12) << c.offset;
    EXPECT_NEAR(scrolled->getAttrDouble("offset-x"), c.offsetAfter, 1e-12) << c.offset;
  }
  // The edges: from the start the offset stays at or above 0, from the end the range
  // stays within 1.
  ASSERT_EQ(nullptr, bar->setRatio(0.3, 0, true));
  ASSERT_EQ(nullptr, bar->setOffset(0.1, true, true));
  ASSERT_EQ(nullptr, bar->setRatio(0.6, 1, true));
  EXPECT_DOUBLE_EQ(bar->offset, 0.0);
  EXPECT_NEAR(bar->ratio, 0.4, 1e-12);
  ASSERT_EQ(nullptr, bar->setOffset(0.5, true, true));
  ASSERT_EQ(nullptr, bar->setRatio(0.9, -1, true));
  EXPECT_NEAR(bar->ratio, 0.5, 1e-12);
}

TEST_F(ScrollerBar, SnapshotsSwitchedTwiceReturn) {
  make({{"is-snapshots-enabled", "true"}});
  ASSERT_EQ(nullptr, scrolled->setAttrDouble(CString("ratio-x"), 0.4, true));
  ASSERT_EQ(nullptr, scrolled->setAttrDouble(CString("offset-x"), 0.3, true));
  double o = 0, r = 0;
  ASSERT_EQ(nullptr, bar->runEventNoParams(CString("switch-snapshot")));
  o = scrolled->getAttrDouble("offset-x"), r = scrolled->getAttrDouble("ratio-x");
  EXPECT_EQ(o, 0.0);
  EXPECT_EQ(r, 1.0);
  ASSERT_EQ(nullptr, bar->runEventNoParams(CString("switch-snapshot")));
  EXPECT_NEAR(scrolled->getAttrDouble("offset-x"), 0.3, 1e-12);
  EXPECT_NEAR(scrolled->getAttrDouble("ratio-x"), 0.4, 1e-12);
}

TEST_F(ScrollerBar, ATrackPressPagesAfterTheHoldTimeUntilThePointIsVisible) {
  make({});
  ASSERT_EQ(nullptr, bar->setRatio(0.1, 0, true));
  ASSERT_EQ(nullptr, bar->setOffset(0.0, true, true));
  EXPECT_DOUBLE_EQ(bar->zones[CScrollerBar::zoneBody].width, 40.0);
  EXPECT_DOUBLE_EQ(bar->zones[CScrollerBar::zoneBody].x, 0.0);
  // The thumb is 40 pixels at the start; a press at 180 pages toward 0.9.
  press(180.0);
  EXPECT_NEAR(bar->offset, 0.09, 1e-12);
  std::vector<double> offsets;
  // Ticks every 50 ms (off the step times): nothing before the hold time (0.2 s), then
  // one page of 0.09 every 1/8 s until 0.81, which shows the pressed point.
  for (int k = 0; k < 40; ++k) {
    tickAt(0.01 + 0.05 * k);
    offsets.push_back(bar->offset);
  }
  EXPECT_NEAR(offsets[3], 0.09, 1e-12);  // 0.16 s
  EXPECT_NEAR(offsets[4], 0.18, 1e-12);  // 0.21 s
  EXPECT_NEAR(offsets[6], 0.18, 1e-12);  // 0.31 s
  EXPECT_NEAR(offsets[7], 0.27, 1e-12);  // 0.36 s
  EXPECT_NEAR(offsets.back(), 0.81, 1e-9);
  int changes = 0;
  for (size_t i = 1; i < offsets.size(); ++i) changes += offsets[i] != offsets[i - 1];
  EXPECT_EQ(changes, 8);
  CAttrMap p;
  ASSERT_EQ(nullptr, bar->onMouseRelease(p));
  EXPECT_FALSE(bar->autoScroll);
}

TEST_F(ScrollerBar, AStepSizeOfZeroOrLessSkipsStepping) {
  for (const char* size : {"0", "-0.1"}) {
    make({{"scroll-step-size", size}});
    ASSERT_EQ(nullptr, bar->setRatio(0.1, 0, true));
    ASSERT_EQ(nullptr, bar->setOffset(0.0, true, true));
    press(180.0);
    CAttrMap start;
    start.findOrAdd("delta")->setDouble(1.0);
    ASSERT_EQ(nullptr, bar->runEvent(CString("scroll-start"), start));
    tickAt(pump.now() + 1.0);
    EXPECT_EQ(bar->offset, 0.0) << size;
    EXPECT_FALSE(std::isnan(scrolled->getAttrDouble("offset-x"))) << size;
    EXPECT_FALSE(bar->autoScroll) << size;
    bvk::CObject::destroyTree(main);
  }
}

TEST_F(ScrollerBar, TheWheelChangesTheRatioOfAResizableBar) {
  make({{"is-resizeable", "true"}});
  ASSERT_EQ(nullptr, bar->setRatio(0.5, 0, true));
  const struct {
    double delta, ratio;
  } cases[] = {{1.0, 0.6}, {-2.0, 0.4}, {10.0, 1.0}};
  for (const auto& c : cases) {
    CAttrMap p;
    p.findOrAdd("delta")->setDouble(c.delta);
    ASSERT_EQ(nullptr, bar->onMouseWheel(p));
    EXPECT_NEAR(bar->ratio, c.ratio, 1e-12) << c.delta;
  }
  CAttrMap by;
  by.findOrAdd("delta")->setDouble(-0.25);
  ASSERT_EQ(nullptr, bar->runEvent(CString("change-ratio-by"), by));
  EXPECT_NEAR(bar->ratio, 0.75, 1e-12);
}

}  // namespace
