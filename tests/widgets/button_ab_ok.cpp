// The A/B button (each release flips the state, writes it and exchanges the settings
// once; the parameter sets it silently; labels, borders and the copy button show it)
// and the OK button (the confirmation title for its time on the main loop's clock,
// with the width frozen).
#include <algorithm>

#include "ButtonsTestSupport.h"

#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Buttons/CButtonOK.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Timers/CIntervalTimer.h"

namespace {

using namespace buttonstest;
using bvk::CButtonAB;
using bvk::CButtonOK;

class ButtonAB : public ButtonsTest {
 protected:
  void SetUp() override {
    editor->make<bvk::CPluginControl>(Node{"ui:plugin-control",
                                           "plugin-control",
                                           {{"interface-client", "ui.interface-client"},
                                            {"param-registry", "plugin.param-registry"}},
                                           {}});
  }
  CButtonAB* ab() {
    plugin.write("mono", {0.0});
    editor->poll();
    Node labels{"ui:view", "labels", {}, {Node{"ui:view", "a", {}, {}}, Node{"ui:view", "b", {}, {}}}};
    CButtonAB* b = button<CButtonAB>(
        "ab", {{"is-picture", "true"}, {"copy-button-path", "^ab-copy"}},
        {uiparamtest::uiParam("ui-param-ab-state", {{"bridge", "ui.mono-bridge"}}), labels}, "ui:button-ab");
    editor->sent();
    return b;
  }
  std::string colors(CButtonAB* b) { return attr(b->getLabel(true), "color") + "/" + attr(b->getLabel(false), "color"); }
  long exchanges() {
    const std::vector<std::string> sent = editor->sent();
    return std::count(sent.begin(), sent.end(), "exchange-shadow-preset");
  }
};

TEST_F(ButtonAB, EachReleaseFlipsWritesAndExchangesOnce) {
  CButtonAB* b = ab();
  ASSERT_NE(b, nullptr);
  CRecordingButton* copy = button("ab-copy", {});
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(b->isStateA());
  EXPECT_EQ(colors(b), "Selection/ButtonAB");
  CAttrMap p;
  ASSERT_EQ(nullptr, b->onMouseRelease(p));
  EXPECT_FALSE(b->isStateA());
  EXPECT_EQ(tuple(param(b, "ui-param-ab-state"))[0], 1.0);
  EXPECT_EQ(exchanges(), 1);
  EXPECT_TRUE(hasState(b, "b-state"));
  EXPECT_TRUE(hasState(copy, "b-state"));
  EXPECT_EQ(colors(b), "ButtonAB/Selection");
  ASSERT_EQ(nullptr, b->onMouseRelease(p));
  EXPECT_TRUE(b->isStateA());
  EXPECT_EQ(tuple(param(b, "ui-param-ab-state"))[0], 0.0);
  EXPECT_EQ(exchanges(), 1);
  EXPECT_FALSE(hasState(copy, "b-state"));
  // A cancelled press and a right release flip nothing.
  ASSERT_EQ(nullptr, b->onMouseCancel(p));
  ASSERT_EQ(nullptr, b->onMouseReleaseR(p));
  EXPECT_TRUE(b->isStateA());
  EXPECT_EQ(exchanges(), 0);
}

TEST_F(ButtonAB, TheParameterSetsTheStateWithoutSendingAnything) {
  CButtonAB* b = ab();
  ASSERT_NE(b, nullptr);
  for (const auto& c : {std::make_pair(0.6, false), std::make_pair(0.4, true), std::make_pair(0.4, true),
                        std::make_pair(1.0, false)}) {
    plugin.write("mono", {c.first});
    editor->poll();
    EXPECT_EQ(b->isStateA(), c.second) << c.first;
    EXPECT_EQ(hasState(b, "b-state"), !c.second) << c.first;
  }
  EXPECT_TRUE(editor->sent().empty());
}

TEST_F(ButtonAB, LabelsShiftWhileHeldAndALateCopyButtonGetsTheState) {
  CButtonAB* b = ab();
  ASSERT_NE(b, nullptr);
  CAttrMap p;
  ASSERT_EQ(nullptr, b->onMousePress(p));
  EXPECT_EQ(attr(b->getLabel(true), "outer-border"), "LT1 BR-1");
  EXPECT_EQ(attr(b->getLabel(false), "outer-border"), "LT1 BR-1");
  ASSERT_EQ(nullptr, b->onMouseRelease(p));
  EXPECT_EQ(attr(b->getLabel(true), "outer-border"), "");
  ASSERT_EQ(nullptr, b->onMousePress(p));
  ASSERT_EQ(nullptr, b->onMouseCancel(p));
  EXPECT_EQ(attr(b->getLabel(false), "outer-border"), "");
  EXPECT_FALSE(b->isStateA());
  // The copy button appears after the A/B button went to B.
  CRecordingButton* copy = button("ab-copy", {});
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(hasState(copy, "b-state"));
}

TEST_F(ButtonAB, WithoutThePluginControlOrItsLabelsTheButtonIsNotBuilt) {
  Node labels{"ui:view", "labels", {}, {Node{"ui:view", "a", {}, {}}}};
  EXPECT_EQ(editor->failure(Node{"ui:button-ab", "nolabel", {{"is-root-view", "true"}}, {labels}}),
            "Unable to find object '.labels.b' ('ui.nolabel.labels.b') at ui.nolabel.");
  CObject::destroyTree(editor->find<CObject>("plugin-control"));
  EXPECT_EQ(editor->failure(Node{"ui:button-ab", "nocontrol", {{"is-root-view", "true"}}, {}}),
            "Unable to find object 'ui.plugin-control' ('ui.plugin-control') at ui.nocontrol.");
}

class ButtonOK : public ButtonsTest {};

TEST_F(ButtonOK, ShowsItsTitleForItsTimeWithTheWidthFrozen) {
  auto* system = dynamic_cast<bvk::CPlatformWindowSystemOffscreen*>(&bvk::CPlatformWindowSystem::current());
  ASSERT_NE(system, nullptr);
  system->followClock(&pump);
  CButtonOK* ok = button<CButtonOK>("ok",
                                    {{"title", "Copy"},
                                     {"width", "compact"},
                                     {"ok-title", "OK"},
                                     {"ok-title-timeout", "0.8"},
                                     {"timer-tag", "ui:interval-timer"}},
                                    {}, "ui:button-ok");
  ASSERT_NE(ok, nullptr);
  ASSERT_EQ(nullptr, ok->runEventNoParams(CString("show-ok-title")));
  EXPECT_EQ(attr(ok, "title"), "OK");
  const std::string frozen = attr(ok, "width");
  EXPECT_NE(frozen, "compact");
  auto* timer = editor->find<bvk::CIntervalTimer>("ok.ok-wait-timer");
  ASSERT_NE(timer, nullptr);
  // A second request neither restarts nor lengthens the confirmation.
  pump.advance(0.5);
  ASSERT_EQ(nullptr, ok->runEventNoParams(CString("show-ok-title")));
  EXPECT_EQ(editor->find<bvk::CIntervalTimer>("ok.ok-wait-timer"), timer);
  ASSERT_EQ(nullptr, timer->runEventNoParams(CString("update-timer")));
  EXPECT_EQ(attr(ok, "title"), "OK");
  EXPECT_EQ(attr(ok, "width"), frozen);
  pump.advance(0.31);
  ASSERT_EQ(nullptr, timer->runEventNoParams(CString("update-timer")));
  EXPECT_EQ(attr(ok, "title"), "Copy");
  EXPECT_EQ(attr(ok, "width"), "compact");
  EXPECT_FALSE(ok->isShowingOk());
  pump.runPending();
  EXPECT_EQ(editor->find<bvk::CIntervalTimer>("ok.ok-wait-timer"), nullptr);
  system->followClock(nullptr);
  // Without a template the confirmation does not start.
  CButtonOK* bad = button<CButtonOK>("bad", {{"title", "Copy"}, {"timer-tag", "no-such-template"}}, {}, "ui:button-ok");
  ASSERT_NE(bad, nullptr);
  paramtest::Err err(bad->runEventNoParams(CString("show-ok-title")));
  EXPECT_EQ(err.first(), "Run-time template 'no-such-template' does not exist.");
  EXPECT_FALSE(bad->isShowingOk());
}

}  // namespace
