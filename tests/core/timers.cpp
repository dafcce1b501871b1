// Queued timers on the main loop's virtual clock: rates, clamps, restarts, posted
// ticks, release and destruction.
#include "object/EventTestSupport.h"

#include "Core/System/CTimerQueued.h"

using namespace evtest;
using bvk::CMainLoop;
using bvk::CTimerQueued;

namespace {

void registerTimerClass() {
  static bool done = false;
  if (done) return;
  done = true;
  static const bvk::CObjectFactoryEntry table[] = {
      {"core:timer", bvk::createObjectOf<CTimerQueued>, CTimerQueued::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
}

class Timers : public EventTree {
 protected:
  CTimerQueued* timer = nullptr;
  CListenerItem* watcher = nullptr;

  void SetUp() override {
    EventTree::SetUp();
    registerTimerClass();
    timer = dynamic_cast<CTimerQueued*>(add(root, "core:timer", "clock"));
    ASSERT_NE(timer, nullptr);
    watcher = listener(ui, "watcher");
    watcher->listenObject(CString("clock"), CString("tick"), CString("on-ping"));
  }
  void set(const char* attr, const char* text) {
    CError* err = timer->setAttrString(CString(attr), CString(text), true);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
  }
  size_t ticks() { return calls().size(); }
};

TEST_F(Timers, RatesAndIntervalsAreClampedToTheirRanges) {
  struct Case {
    const char* attr;
    const char* text;
    double period;
  } cases[] = {
      {"fps", "60", 1.0 / 60.0}, {"fps", "5000", 0.001}, {"fps", "0", 1000.0},   {"fps", "-3", 1000.0},
      {"fps", "abc", 1000.0},    {"fps", "0.5", 2.0},    {"interval", "0.5", 0.5}, {"interval", "0", 0.001},
      {"interval", "-1", 0.001}, {"interval", "abc", 0.001},
  };
  for (const Case& c : cases) {
    timer->period = 0.0;  // every case counts as a change
    set(c.attr, c.text);
    EXPECT_DOUBLE_EQ(timer->period, c.period) << c.attr << "=" << c.text;
    EXPECT_TRUE(timer->timerInstalled);
  }
  EXPECT_EQ(CMainLoop::timerCount(), 1);  // each change replaced the one timer
}

TEST_F(Timers, ATimerWithoutRateNeverTicksAndARateTicksThroughTheBridge) {
  pump.advance(10.0);
  EXPECT_EQ(ticks(), 0u);
  EXPECT_FALSE(timer->timerInstalled);
  set("fps", "10");
  pump.advance(0.099);
  EXPECT_EQ(ticks(), 0u);
  pump.advance(0.901);
  EXPECT_EQ(ticks(), 10u);
  // Even a listener on the main thread gets the tick posted through its bridge.
  EXPECT_EQ(paramText(watcher->lastParams, "listener"), "ui.watcher");
  EXPECT_EQ(paramText(watcher->lastParams, "event-name"), "tick");
  EXPECT_EQ(paramText(watcher->lastParams, "sender"), "clock");
}

TEST_F(Timers, AnEqualPeriodKeepsThePhaseAndADifferentOneRestartsTheTimer) {
  set("fps", "50");
  const bvk::CMainLoopTimerRef first = timer->timerRef;
  pump.advance(0.015);
  set("interval", "0.02");  // the same period: nothing changes
  set("fps", "50");
  EXPECT_EQ(timer->timerRef, first);
  pump.advance(0.005);
  EXPECT_EQ(ticks(), 1u);  // at 0.02 s, on the original phase
  set("fps", "25");        // restarts: the next tick comes 0.04 s from now
  EXPECT_NE(timer->timerRef, first);
  pump.advance(0.039);
  EXPECT_EQ(ticks(), 1u);
  pump.advance(0.001);
  EXPECT_EQ(ticks(), 2u);
  set("is-high-precision", "true");
  set("is-high-precision", "false");
  EXPECT_DOUBLE_EQ(timer->period, 0.04);
}

TEST_F(Timers, ReleaseAndDestructionStopThePlatformTimer) {
  set("fps", "100");
  pump.advance(0.05);
  EXPECT_EQ(ticks(), 5u);
  CObject::destroyTree(timer);
  EXPECT_EQ(CMainLoop::timerCount(), 0);
  pump.advance(1.0);
  EXPECT_EQ(ticks(), 5u);

  // Deleted without release (or stopTimer): the destructor removes the timer, so it
  // never fires on a dead object.
  auto* loose = new CTimerQueued();
  loose->classAttrHandlers = &bvk::CObject::creatorRegistry.get(CString("core:timer"))->classInfo->attrHandlers;
  CError::destroy(loose->setAttrString(CString("interval"), CString("0.01"), true));
  EXPECT_TRUE(loose->timerInstalled);
  EXPECT_EQ(CMainLoop::timerCount(), 1);
  delete loose;
  EXPECT_EQ(CMainLoop::timerCount(), 0);
  pump.advance(1.0);
}

}  // namespace
