// Update timers and their groups: periods from "fps" and "interval", groups shared by
// equal periods, the tick order, removal during a tick, and the life of a group.
#include "WindowTestSupport.h"

#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"

using namespace wintest;
using bvk::CMainLoop;
using bvk::CUpdateTimer;
using bvk::CUpdateTimerGroup;

namespace {

class UpdateTimers : public WindowTree {
 protected:
  CUpdateTimer* timer(const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
    return make<CUpdateTimer>(ui, "ui:update-timer", name, attrs);
  }
  int32_t groupChildren() {
    int32_t n = 0;
    for (CObject* c : sharedData->children)
      if (dynamic_cast<CUpdateTimerGroup*>(c)) ++n;
    return n;
  }
  std::vector<std::string> names(CUpdateTimerGroup* g) {
    std::vector<std::string> out;
    for (CUpdateTimer* t : g->timers) out.push_back(lastName(t->getFullName()));
    return out;
  }
};

TEST_F(UpdateTimers, RatesBecomeWholeMillisecondsWithinTheirLimits) {
  struct Case {
    const char* attr;
    const char* value;
    int32_t ms;
  } cases[] = {
      {"fps", "0", 1000000},   {"fps", "-4", 1000000},      {"fps", "abc", 1000000}, {"fps", "5000", 1},
      {"fps", "1000", 1},      {"fps", "60", 17},           {"fps", "25", 40},       {"fps", "0.001", 1000000},
      {"interval", "0.0004", 1}, {"interval", "0.0015", 2}, {"interval", "0.0014", 1}, {"interval", "-3", 1},
      {"interval", "0.5", 500},  {"interval", "abc", 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(i++);
    CUpdateTimer* t = timer(name.c_str(), {{c.attr, c.value}});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->interval, c.ms) << c.attr << "=" << c.value;
    CUpdateTimerGroup* g = sharedData->findTimerGroup(c.ms);
    ASSERT_NE(g, nullptr);
    EXPECT_GE(g->timers.indexOf(t), 0);
    CObject::destroyTree(t);
  }
  EXPECT_EQ(sharedData->timerGroups.count, 0);
  // Without a rate a timer stays unregistered.
  CUpdateTimer* idle = timer("idle", {});
  EXPECT_EQ(idle->interval, -1);
  EXPECT_EQ(sharedData->timerGroups.count, 0);
}

TEST_F(UpdateTimers, EqualPeriodsShareOneGroupAndTheSameRateChangesNothing) {
  CUpdateTimer* a = timer("a", {{"fps", "60"}});
  CUpdateTimer* b = timer("b", {{"fps", "59"}});
  EXPECT_EQ(a->interval, 17);
  EXPECT_EQ(b->interval, 17);
  ASSERT_EQ(sharedData->timerGroups.count, 1);
  EXPECT_EQ(groupChildren(), 1);
  CUpdateTimerGroup* g = sharedData->findTimerGroup(17);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(names(g), (std::vector<std::string>{"b", "a"}));  // equal orders: newest first in the array

  // The same period again, by any attribute: no re-registration, no reordering.
  for (auto attr : {std::make_pair("fps", "60"), std::make_pair("fps", "58.9"), std::make_pair("interval", "0.017")}) {
    ErrorText e(a->setAttrString(CString(attr.first), CString(attr.second), true));
    EXPECT_FALSE(e.failed()) << e.text();
    EXPECT_EQ(names(g), (std::vector<std::string>{"b", "a"}));
  }
  EXPECT_EQ(sharedData->findTimerGroup(17), g);

  // A new rate moves the timer (re-inserted, so now newest among equals).
  ErrorText e(a->setAttrString(CString("fps"), CString("25"), true));
  EXPECT_FALSE(e.failed()) << e.text();
  EXPECT_EQ(names(g), (std::vector<std::string>{"b"}));
  ASSERT_NE(sharedData->findTimerGroup(40), nullptr);
  EXPECT_EQ(names(sharedData->findTimerGroup(40)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(groupChildren(), 2);
  EXPECT_EQ(CMainLoop::timerCount(), 2);  // one system timer per group
}

TEST_F(UpdateTimers, TimersTickByAscendingOrderAndAmongEqualsInTheOrderAdded) {
  CUpdateTimer* first5 = timer("first5", {{"order-asc", "5"}, {"fps", "50"}});
  CUpdateTimer* one = timer("one", {{"order-asc", "1"}, {"fps", "50"}});
  CUpdateTimer* second5 = timer("second5", {{"order-asc", "5"}, {"fps", "50"}});
  listenTo(first5, "l");
  listenTo(one, "l2");
  listenTo(second5, "l3");
  pump.advance(0.019);
  EXPECT_TRUE(heard().empty());
  pump.advance(0.001);  // the group's system timer fires at 20 ms
  EXPECT_EQ(heard(), (std::vector<std::string>{"l2:one@0.020", "l:first5@0.020", "l3:second5@0.020"}));
  heard().clear();
  pump.advance(0.1);
  EXPECT_EQ(heard().size(), 15u);
}

TEST_F(UpdateTimers, ATimerReleasedByAnotherTimersTickSkipsThatPass) {
  CUpdateTimer* killer = timer("killer", {{"order-asc", "1"}, {"fps", "100"}});
  CUpdateTimer* victim = timer("victim", {{"order-asc", "5"}, {"fps", "100"}});
  CUpdateTimer* bystander = timer("bystander", {{"order-asc", "7"}, {"fps", "100"}});
  CTestListener* onKiller = listenTo(killer, "k");
  listenTo(victim, "v");
  listenTo(bystander, "b");
  onKiller->hookData = victim;
  onKiller->hook = [](CTestListener* self, CAttrMap&) -> CError* {
    if (self->hookData) CObject::destroyTree(static_cast<CObject*>(self->hookData));
    self->hookData = nullptr;
    return nullptr;
  };
  pump.advance(0.01);
  EXPECT_EQ(heard(), (std::vector<std::string>{"k:killer@0.010", "b:bystander@0.010"}));
  heard().clear();
  // A timer added during a tick ticks from the next one.
  onKiller->hook = [](CTestListener* self, CAttrMap&) -> CError* {
    if (self->hookData) return nullptr;
    CAttrMap attrs;
    attrs.findOrAdd("fps")->setText(CString("100"));
    attrs.findOrAdd("order-asc")->setText(CString("9"));
    CUpdateTimer* late = nullptr;
    self->hookData = self;
    return self->parent->createChild<CUpdateTimer>(late, CString("ui:update-timer"), CString("late"), false, nullptr,
                                                   &attrs);
  };
  pump.advance(0.01);
  EXPECT_EQ(heard(), (std::vector<std::string>{"k:killer@0.020", "b:bystander@0.020"}));
  CObject* late = ui->findObject(CString(".late"));
  ASSERT_NE(late, nullptr);
  listenTo(late, "lt");
  heard().clear();
  pump.advance(0.01);
  EXPECT_EQ(heard(), (std::vector<std::string>{"k:killer@0.030", "b:bystander@0.030", "lt:late@0.030"}));
}

TEST_F(UpdateTimers, AListenerErrorEndsThatTickOnly) {
  CUpdateTimer* a = timer("a", {{"order-asc", "1"}, {"fps", "100"}});
  CUpdateTimer* b = timer("b", {{"order-asc", "2"}, {"fps", "100"}});
  CTestListener* la = listenTo(a, "la");
  listenTo(b, "lb");
  la->hook = [](CTestListener*, CAttrMap&) -> CError* {
    return BVK_ERR(nullptr, "@bvkstr_CTestListener_onTick_Failed Tick refused.");
  };
  CUpdateTimerGroup* g = sharedData->findTimerGroup(10);
  ASSERT_NE(g, nullptr);
  ErrorText e(g->onSystemTimerTick());
  ASSERT_TRUE(e.failed());
  EXPECT_NE(e.text().find("Tick refused."), std::string::npos);
  EXPECT_NE(e.text().find("CUpdateTimerGroup.cpp"), std::string::npos);
  EXPECT_NE(e.text().find("CUpdateTimer.cpp"), std::string::npos);
  EXPECT_FALSE(g->isTicking());
  EXPECT_EQ(heard(), (std::vector<std::string>{"la:a@0.000"}));
  la->hook = nullptr;
  heard().clear();
  ErrorText again(g->onSystemTimerTick());
  EXPECT_FALSE(again.failed());
  EXPECT_EQ(heard(), (std::vector<std::string>{"la:a@0.000", "lb:b@0.000"}));
}

TEST_F(UpdateTimers, TheLastTimerOfAGroupTakesTheGroupAndItsSystemTimerAlong) {
  CUpdateTimer* a = timer("a", {{"fps", "10"}});
  CUpdateTimer* b = timer("b", {{"fps", "10"}});
  CUpdateTimerGroup* g = sharedData->findTimerGroup(100);
  ASSERT_NE(g, nullptr);
  const int32_t firstInstance = g->instanceNumber;
  ASSERT_NE(g->systemTimer.resolve(), nullptr);
  EXPECT_EQ(CMainLoop::timerCount(), 1);
  CObject::destroyTree(a);
  EXPECT_EQ(sharedData->findTimerGroup(100), g);
  CObject::destroyTree(b);
  EXPECT_EQ(sharedData->findTimerGroup(100), nullptr);
  EXPECT_EQ(groupChildren(), 0);
  EXPECT_EQ(CMainLoop::timerCount(), 0);
  pump.advance(1.0);
  EXPECT_TRUE(heard().empty());

  CUpdateTimer* c = timer("c", {{"interval", "0.1"}});
  listenTo(c, "lc");
  CUpdateTimerGroup* fresh = sharedData->findTimerGroup(100);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->instanceNumber, firstInstance);
  pump.advance(0.1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"lc:c@1.100"}));
}

TEST_F(UpdateTimers, AGroupEmptiedDuringItsOwnTickGoesAfterTheTick) {
  CUpdateTimer* self = timer("self", {{"order-asc", "1"}, {"fps", "100"}});
  CUpdateTimer* other = timer("other", {{"order-asc", "2"}, {"fps", "100"}});
  CTestListener* l = listenTo(self, "ls");
  listenTo(other, "lo");
  l->hookData = other;
  // The first timer's listener releases both timers of the group while it ticks.
  l->hook = [](CTestListener* listener, CAttrMap& p) -> CError* {
    CObject::destroyTree(static_cast<CObject*>(listener->hookData));
    CObject* sender = listener->findObject(p.findValue("sender")->toText());
    CObject::destroyTree(sender);
    return nullptr;
  };
  pump.advance(0.01);
  EXPECT_EQ(heard(), (std::vector<std::string>{"ls:self@0.010"}));
  EXPECT_EQ(sharedData->findTimerGroup(10), nullptr);
  // The released group went through the bridge once its tick was over.
  EXPECT_EQ(groupChildren(), 0);
  EXPECT_EQ(CMainLoop::timerCount(), 0);
  pump.advance(0.1);
  EXPECT_EQ(heard().size(), 1u);
}

// A tree with the shared data but without the group templates, and one without the
// shared data.
TEST_F(UpdateTimers, AMissingTemplateOrSharedDataLeavesTheTimerUnregistered) {
  CObject* bare = new CObject();
  bare->initAsRoot(new bvk::CObjectRootContext());
  CObject* bareUi = nullptr;
  ErrorText e1(bare->addChild(bareUi, CString("ui:ui-event-bridge"), CString("ui"), false));
  ASSERT_FALSE(e1.failed()) << e1.text();
  bvk::CWindowSharedData* bareShared = nullptr;
  ErrorText e2(bareUi->createChild<bvk::CWindowSharedData>(bareShared, CString("ui:window-shared-data"),
                                                            CString("window-shared-data"), false, nullptr, nullptr));
  ASSERT_FALSE(e2.failed()) << e2.text();

  CAttrMap attrs;
  attrs.findOrAdd("fps")->setText(CString("30"));
  CUpdateTimer* t = nullptr;
  ErrorText made(bareUi->createChild<CUpdateTimer>(t, CString("ui:update-timer"), CString("t"), false, nullptr, &attrs));
  ASSERT_TRUE(made.failed());
  EXPECT_NE(made.text().find("Run-time template 'ui:update-timer-group' does not exist."), std::string::npos)
      << made.text();
  EXPECT_NE(made.text().find("CWindowSharedData.cpp"), std::string::npos);
  EXPECT_EQ(bareShared->timerGroups.count, 0);
  EXPECT_EQ(bareShared->children.count, 0);  // no half-made group stays behind
  CObject::destroyTree(bare);

  CObject* lonely = new CObject();
  lonely->initAsRoot(new bvk::CObjectRootContext());
  CObject* lonelyUi = nullptr;
  ErrorText e3(lonely->addChild(lonelyUi, CString("ui:ui-event-bridge"), CString("ui"), false));
  {
    LogCapture log;
    CUpdateTimer* u = nullptr;
    ErrorText e4(lonelyUi->createChild<CUpdateTimer>(u, CString("ui:update-timer"), CString("u"), false, nullptr, &attrs));
    EXPECT_FALSE(e4.failed()) << e4.text();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->interval, -1);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Target object not found: ui.window-shared-data (attr: )");
  }
  CObject::destroyTree(lonely);
}

}  // namespace
