// Interval timers riding on the "render" of their window: the tick rhythm, interval 0,
// changes of the interval, and timers without a window or without a view.
#include "WindowTestSupport.h"

#include "UI/Timers/CIntervalTimer.h"

using namespace wintest;
using bvk::CIntervalTimer;

namespace {

class IntervalTimers : public WindowTree {
 protected:
  CTestWindow* window = nullptr;
  CObject* panel = nullptr;

  void SetUp() override {
    WindowTree::SetUp();
    window = dynamic_cast<CTestWindow*>(root->findObject(CString("ui.main-window")));
    panel = root->findObject(CString("ui.root-view.panel"));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(panel, nullptr);
  }
  CIntervalTimer* timer(CObject* parent, const char* name, const char* interval) {
    return make<CIntervalTimer>(parent, "ui:interval-timer", name, {{"interval", interval}});
  }
  // Renders the window every step seconds, count times.
  void renders(double step, int count) {
    for (int i = 0; i < count; ++i) {
      pump.advance(step);
      ErrorText e(window->render());
      EXPECT_FALSE(e.failed()) << e.text();
    }
  }
};

TEST_F(IntervalTimers, ATimerTicksOnTheFirstRenderAfterItsIntervalAndNeverCatchesUp) {
  CIntervalTimer* t = timer(panel, "every-second", "1.0");
  ASSERT_NE(t, nullptr);
  listenTo(t, "l");
  renders(0.4, 9);
  EXPECT_EQ(heard(), (std::vector<std::string>{"l:every-second@1.200", "l:every-second@2.400", "l:every-second@3.600"}));
  // A long gap still gives one tick, and the next interval counts from it.
  heard().clear();
  renders(5.0, 1);
  renders(0.4, 2);
  renders(0.2, 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"l:every-second@8.600", "l:every-second@9.600"}));
}

TEST_F(IntervalTimers, IntervalZeroTicksOnEveryRenderAndAChangeTakesEffectAtTheNext) {
  CIntervalTimer* t = timer(panel, "always", "0");
  listenTo(t, "l");
  renders(0.0, 1);
  renders(0.001, 2);
  EXPECT_EQ(heard(), (std::vector<std::string>{"l:always@0.000", "l:always@0.001", "l:always@0.002"}));
  heard().clear();
  ErrorText e(t->setAttrString(CString("interval"), CString("0.5"), true));
  EXPECT_FALSE(e.failed());
  renders(0.25, 4);
  EXPECT_EQ(heard(), (std::vector<std::string>{"l:always@0.502", "l:always@1.002"}));
  // Not a number: 0.
  ErrorText e2(t->setAttrString(CString("interval"), CString("soon"), true));
  EXPECT_EQ(t->interval, 0.0);
}

TEST_F(IntervalTimers, WithoutWindowItLogsOnceAndNeverTicksAndWithoutViewItIsSilent) {
  // A view whose window is not named: logged at initialisation.
  CObject* homeless = make<CObject>(ui, "wintest:view", "homeless", {});
  ASSERT_NE(homeless, nullptr);
  CIntervalTimer* lost = nullptr;
  {
    LogCapture log;
    lost = timer(homeless, "lost", "0");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "No parent CView for the interval timer! // ui.homeless.lost");
  }
  // No view above at all: nothing logged.
  CIntervalTimer* free = nullptr;
  {
    LogCapture log;
    free = timer(ui, "free", "0");
    EXPECT_TRUE(log.lines.empty());
  }
  listenTo(lost, "l1");
  listenTo(free, "l2");
  renders(1.0, 3);
  EXPECT_TRUE(heard().empty());

  // Released, a timer stops listening.
  CIntervalTimer* t = timer(panel, "short-lived", "0");
  listenTo(t, "l3");
  renders(0.1, 1);
  EXPECT_EQ(heard().size(), 1u);
  CObject::destroyTree(t);
  renders(0.1, 1);
  EXPECT_EQ(heard().size(), 1u);
}

}  // namespace
