// The button: its on/off state tied to the activity parameter, the shadow, the item
// list's states, cycling and pop-up opening, stepping through the selectable items
// with the extra buttons and the wheel, the pressed look, and the shared-attribute
// toggle.
#include <algorithm>

#include "ButtonsTestSupport.h"

#include "Core/Objects/CSharedAttribute.h"

namespace {

using namespace buttonstest;
using bvk::CButton;

class Button : public ButtonsTest {
 protected:
  CRecordingButton* toggle(Attrs more = {}) {
    Attrs attrs = {{"is-picture", "true"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return button("toggle", attrs, {uiparamtest::uiParam("ui-param-activity", {{"bridge", "ui.gain-bridge"}})});
  }
  static bool contains(const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

TEST_F(Button, FollowsTheActivityParameterWithoutWritingItBack) {
  CRecordingButton* b = toggle();
  ASSERT_NE(b, nullptr);
  const struct {
    double value;
    bool on;
  } cases[] = {{0.4, false}, {0.5, true}, {-0.4, false}, {-0.5, true}, {0.0, false}, {3.0, true}};
  for (const auto& c : cases) {
    plugin.write("gain", {c.value});
    editor->poll();
    EXPECT_EQ(b->activeState, c.on) << c.value;
    EXPECT_EQ(hasState(b, "active"), c.on) << c.value;
    pump.runPending();
    EXPECT_EQ(b->getAttrBool("is-active"), c.on) << c.value;
  }
  EXPECT_FALSE(contains(editor->sent(), "change-param"));
}

TEST_F(Button, SettingIsActiveWritesOneValueInOneGesture) {
  CRecordingButton* b = toggle();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(nullptr, b->setAttrInt(CString("is-active"), 1, true));
  EXPECT_EQ(tuple(param(b, "ui-param-activity"))[0], 1.0);
  std::vector<std::string> sent = editor->sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "change-param"), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "submit-undo-data"), 1);
  ASSERT_EQ(nullptr, b->setAttrInt(CString("is-active"), 0, true));
  EXPECT_EQ(tuple(param(b, "ui-param-activity"))[0], 0.0);
  // The same value again is no change and sends nothing.
  editor->sent();
  ASSERT_EQ(nullptr, b->setAttrInt(CString("is-active"), 0, true));
  EXPECT_TRUE(editor->sent().empty());
}

TEST_F(Button, AnInverseButtonShowsActiveWhileOffAndAnnouncesChanges) {
  CRecordingButton* b = button("inverse", {{"is-inverse", "true"}, {"is-active", "false"}});
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(hasState(b, "active"));
  auto* events = editor->make<linktest::EventLog>(Node{"test:link-events", "events", {}, {}});
  events->listenObject(b->getFullName(), CString("state-changed"), CString("count"));
  ASSERT_EQ(nullptr, b->setAttrInt(CString("is-active"), 1, true));
  EXPECT_FALSE(hasState(b, "active"));
  EXPECT_EQ(events->events.size(), 1u);
}

TEST_F(Button, ShadowIsHiddenWhileActiveUnlessACheckboxAndWhilePressed) {
  CRecordingButton* plain = button("plain", {});
  CRecordingButton* box = button("box", {{"is-checkbox", "true"}});
  ASSERT_TRUE(plain && box);
  CAttrMap p;
  for (CButton* b : {static_cast<CButton*>(plain), static_cast<CButton*>(box)}) {
    EXPECT_FALSE(b->getAttrBool("is-shadow-hidden"));
    ASSERT_EQ(nullptr, b->setAttrInt(CString("is-active"), 1, true));
  }
  EXPECT_EQ(attr(plain, "is-shadow-hidden"), "1");
  EXPECT_EQ(attr(box, "is-shadow-hidden"), "0");
  ASSERT_EQ(nullptr, box->onMousePress(p));
  EXPECT_EQ(attr(box, "is-shadow-hidden"), "1");
  ASSERT_EQ(nullptr, box->onMouseRelease(p));
  EXPECT_EQ(attr(box, "is-shadow-hidden"), "0");
  ASSERT_EQ(nullptr, box->setAttrInt(CString("ui-style-shadow-hidden"), 1, true));
  EXPECT_EQ(attr(box, "is-shadow-hidden"), "1");
}

TEST_F(Button, AnEmptyItemListDisablesTheButtonAndLeavesTheValueUndefined) {
  const struct {
    std::vector<std::string> items;
    const char* title;
    bool empty, undefined;
  } cases[] = {{{}, "A", true, true},
               {{"---"}, "A", true, true},
               {{"---", "B"}, "A", false, false},
               {{"A"}, "A", false, false},
               {{"A", "B"}, "?", false, true},
               {{"A", "B"}, "---", false, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "items" + std::to_string(n++);
    list(name, c.items);
    CRecordingButton* b = button("b" + name, {{"item-list", "ui." + name}, {"title", c.title}});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(attr(b, "is-item-list-empty"), c.empty ? "1" : "0") << name;
    EXPECT_EQ(attr(b, "is-value-undefined"), c.undefined ? "1" : "0") << name;
    EXPECT_EQ(b->disabled, c.empty) << name;
  }
  // The list fills later: the button follows its update.
  bvk::CValueList* later = list("later", {});
  CRecordingButton* b = button("blater", {{"item-list", "ui.later"}});
  ASSERT_TRUE(later && b);
  EXPECT_TRUE(b->disabled);
  setItems(later, {"X", "Y"});
  EXPECT_FALSE(b->disabled);
  EXPECT_EQ(attr(b, "is-value-undefined"), "0");
}

TEST_F(Button, TwoItemsCycleOnReleaseAndThreeOpenThePopupOnPress) {
  list("two", {"A", "B"});
  list("three", {"A", "B", "C"});
  CRecordingButton* two = button("two-b", {{"item-list", "ui.two"}, {"selected-item", "0"}});
  CRecordingButton* three = button("three-b", {{"item-list", "ui.three"}, {"selected-item", "0"}});
  ASSERT_TRUE(two && three);
  CAttrMap p = params({{"popup-tag", "ui:popup-list"}});
  for (CRecordingButton* b : {two, three}) {
    ASSERT_EQ(nullptr, b->runEvent(CString("popup-toggle-check-press"), p));
    ASSERT_EQ(nullptr, b->runEventNoParams(CString("popup-toggle-check-release")));
  }
  EXPECT_EQ(two->take(), (std::vector<std::string>{"result 1"}));
  EXPECT_EQ(three->take(), (std::vector<std::string>{"toggle"}));
  ASSERT_EQ(nullptr, two->setAttrInt(CString("selected-item"), 1, true));
  ASSERT_EQ(nullptr, two->runEventNoParams(CString("popup-toggle-check-release")));
  EXPECT_EQ(two->take(), (std::vector<std::string>{"result 0"}));
  // A closed pop-up leaves the opener inactive.
  ASSERT_EQ(nullptr, three->setAttrInt(CString("is-active"), 1, true));
  ASSERT_EQ(nullptr, three->runEventNoParams(CString("popup-closed")));
  EXPECT_FALSE(three->activeState);
}

TEST_F(Button, StepsWrapAtBothEndsAndSkipUnselectableItems) {
  list("steps", {"A", "[N/A]B", "[IMG=is.button#HR:Action]", "C"});
  list("lonely", {"A", "[N/A]B"});
  const struct {
    const char* list;
    int selected;
    int xbutton;
    std::vector<std::string> expected;
  } cases[] = {{"steps", 3, 1, {"result 0 A combine 1"}},
               {"steps", 0, 2, {"result 3 C combine 1"}},
               {"steps", 0, 1, {"result 3 C combine 1"}},
               {"steps", 3, 2, {"result 0 A combine 1"}},
               {"steps", 0, 3, {}},
               {"lonely", 0, 1, {}}};
  int n = 0;
  for (const auto& c : cases) {
    CRecordingButton* b = button("step" + std::to_string(n++), {{"item-list", std::string("ui.") + c.list},
                                                                {"selected-item", std::to_string(c.selected)},
                                                                {"is-x-button-allowed", "true"}});
    ASSERT_NE(b, nullptr);
    CAttrMap p = params({{"xbutton", std::to_string(c.xbutton)}});
    ASSERT_EQ(nullptr, b->onMouseXButtonRelease(p));
    EXPECT_EQ(b->take(), c.expected) << n;
  }
}

TEST_F(Button, TheWheelAndTheExtraButtonsAreSilencedByTheirSettings) {
  list("wheel", {"A", "B", "C"});
  Attrs base = {{"item-list", "ui.wheel"}, {"selected-item", "1"}, {"is-x-button-allowed", "true"}};
  CRecordingButton* b = button("wheel-b", base);
  Attrs quietAttrs = base;
  quietAttrs.push_back({"is-mouse-wheel-disabled", "true"});
  CRecordingButton* quiet = button("quiet-b", quietAttrs);
  ASSERT_TRUE(b && quiet);
  CAttrMap down = params({{"delta", "-1"}}), up = params({{"delta", "1"}}), x1 = params({{"xbutton", "1"}});
  // The global setting is off: the wheel does nothing, the extra buttons still step.
  ASSERT_EQ(nullptr, b->onMouseWheel(down));
  EXPECT_TRUE(b->take().empty());
  ASSERT_EQ(nullptr, b->onMouseXButtonRelease(x1));
  EXPECT_EQ(b->take(), (std::vector<std::string>{"result 2 C combine 1"}));
  ASSERT_EQ(nullptr, settings->setAttrInt(CString("is-mouse-wheel-on-lists"), 1, true));
  ASSERT_EQ(nullptr, b->onMouseWheel(down));
  ASSERT_EQ(nullptr, b->onMouseWheel(up));
  EXPECT_EQ(b->take(), (std::vector<std::string>{"result 2 C combine 1", "result 0 A combine 1"}));
  ASSERT_EQ(nullptr, quiet->onMouseWheel(down));
  ASSERT_EQ(nullptr, quiet->onMouseXButtonRelease(x1));
  EXPECT_TRUE(quiet->take().empty());
}

TEST_F(Button, APressDraggedOffAndBackLooksPressedAgain) {
  CRecordingButton* b = button("press", {});
  ASSERT_NE(b, nullptr);
  CAttrMap p;
  ASSERT_EQ(nullptr, b->onMousePress(p));
  EXPECT_TRUE(hasState(b, "pushed"));
  ASSERT_EQ(nullptr, b->onMouseExitTop(p));
  EXPECT_FALSE(hasState(b, "pushed"));
  EXPECT_FALSE(hasState(b, "hover"));
  EXPECT_TRUE(b->pushed);
  ASSERT_EQ(nullptr, b->onMouseEnterTop(p));
  EXPECT_TRUE(hasState(b, "pushed"));
  EXPECT_TRUE(hasState(b, "hover"));
  ASSERT_EQ(nullptr, b->onMouseRelease(p));
  EXPECT_FALSE(hasState(b, "pushed"));
  EXPECT_TRUE(hasState(b, "hover"));
  // Right presses count only where allowed.
  ASSERT_EQ(nullptr, b->onMousePressR(p));
  EXPECT_FALSE(b->pushed);
  CRecordingButton* right = button("right", {{"is-right-click-allowed", "true"}});
  ASSERT_NE(right, nullptr);
  ASSERT_EQ(nullptr, right->onMousePressR(p));
  EXPECT_TRUE(hasState(right, "pushed"));
}

TEST_F(Button, SharedAttributeToggleStoresTrueOverAMissingOrOddValue) {
  auto* flag = editor->make<bvk::CSharedAttribute>(
      Node{"core:shared-attribute", "flag", {{"storage-type", "local"}, {"attribute", "value"}}, {}});
  ASSERT_NE(flag, nullptr);
  CRecordingButton* b = button("flag-b", {{"shared-attribute", "ui.flag"}});
  ASSERT_NE(b, nullptr);
  for (const char* expected : {"true", "false", "true"}) {
    ASSERT_EQ(nullptr, b->runEventNoParams(CString("shared-attr-toggle")));
    pump.runPending();
    EXPECT_EQ(attr(flag, "value"), expected);
  }
  ASSERT_EQ(nullptr, flag->storeValue(CString("maybe")));
  pump.runPending();
  ASSERT_EQ(nullptr, b->runEventNoParams(CString("shared-attr-toggle")));
  pump.runPending();
  EXPECT_EQ(attr(flag, "value"), "true");
}

}  // namespace
