// The state switch: the condition language and its errors, rounding of the watched
// values, several states at once, the default state, and targets re-created from a
// state's template only when the tag changes.
#include "WidgetTestSupport.h"

#include "UI/Params/CStateSwitch.h"
#include "UI/Params/CUIParam.h"

namespace {

using namespace widgettest;
using bvk::CObject;
using bvk::CStateSwitch;
using bvk::CString;
using Attrs = std::vector<std::pair<std::string, std::string>>;

class StateSwitch : public WidgetTest {
 protected:
  StateSwitch() {
    target = editor->make<CObject>(Node{"core:object", "t", {}, {}});
    holder = editor->make<CObject>(Node{"core:object", "holder", {}, {Node{"core:object", "thing", {}, {}}}});
  }
  static Node state(Attrs attrs) { return Node{"ui:state-data", "s", std::move(attrs), {}}; }
  CStateSwitch* make(Attrs attrs, std::vector<Node> states) {
    return editor->make<CStateSwitch>(Node{"ui:state-switch", "sw", std::move(attrs), std::move(states)});
  }
  std::string mark() { return attr(target, "mark"); }
  // Sets element 0 of the parameter through the switch's own ui-param of the bridge.
  static void set(CStateSwitch* sw, const char* bridge, double value) {
    bvk::CUIParam* const* p = sw->uiParams.get(CString(bridge));
    ASSERT_NE(p, nullptr) << bridge;
    const double tuple[4] = {value, 0, 0, 0};
    (*p)->setValues(0, -1, tuple);
  }
  CObject* target = nullptr;
  CObject* holder = nullptr;
};

TEST_F(StateSwitch, ConditionTextsThatCannotBeParsedFailWithTheirMessages) {
  struct Case {
    const char* condition;
    const char* message;
  } const cases[] = {
      {"ui.mode-bridge=1=2", "Invalid 'if' attribute syntax."},
      {"ui.mode-bridge=", "Default bridge name is not set."},
      {"ui.mode-bridge=   ", "Value list cannot be empty: 'ui.mode-bridge=   '"},
      {"ui.mode-bridge=1 !2", "The '!' sign is only allowed before the list of values: '1 !2'"},
      {"ui.mode-bridge=1 x", "Invalid integer value 'x'"},
      {"||", "Condition group list cannot be empty: '||'"},
      {"ui.mode-bridge=1|&&", "Condition list cannot be empty: '&&'"},
      {"ui.no-bridge=1", "Unable to find object 'ui.no-bridge' ('ui.no-bridge') at ui.sw."},
  };
  for (const Case& c : cases) {
    const std::string first = editor->failure(
        Node{"ui:state-switch", "sw", {}, {state({{"if", c.condition}, {"state-attrs", "mark"}, {"mark", "x"}})}});
    EXPECT_EQ(first, c.message) << c.condition;
    if (CObject* sw = editor->find("sw")) CObject::destroyTree(sw);
  }
  EXPECT_EQ(editor->failure(Node{"ui:state-switch", "sw", {}, {state({{"if", "ui.mode-bridge=1"}})}}),
            "Both state-attrs and state-tag are empty in ui.sw.s");
  if (CObject* sw = editor->find("sw")) CObject::destroyTree(sw);
  EXPECT_EQ(editor->failure(Node{"ui:state-switch", "sw", {}, {state({{"state-attrs", "mark if"}})}}),
            "Reserved attribute name specified in state-attrs in ui.sw.s");
}

TEST_F(StateSwitch, ValuesRoundHalfAwayFromZeroAndTheDefaultStateTakesOverWhenNothingHolds) {
  CStateSwitch* sw = make({}, {state({{"state-attrs", "mark"}, {"state-target", "ui.t"}, {"mark", "default"}}),
                               state({{"if", "ui.gain-bridge = 2"}, {"state-attrs", "mark"}, {"state-target", "ui.t"},
                                      {"mark", "two"}}),
                               state({{"if", "ui.gain-bridge==-2"}, {"state-attrs", "mark"}, {"state-target", "ui.t"},
                                      {"mark", "minus-two"}})});
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(mark(), "default");
  for (auto c : std::vector<std::pair<double, const char*>>{{1.5, "two"}, {-1.5, "minus-two"}, {0.49, "default"}}) {
    set(sw, "ui.gain-bridge", c.first);
    EXPECT_EQ(mark(), c.second) << c.first;
  }
}

TEST_F(StateSwitch, NegationsAndStatesThatHoldTogether) {
  CStateSwitch* sw = make({{"bridge", "ui.mode-bridge"}},
       {state({{"if", "0 1"}, {"state-attrs", "mark other"}, {"state-target", "ui.t"}, {"mark", "a"}, {"other", "a"}}),
        state({{"if", "ui.mode-bridge != 2 3 && ui.mode-bridge=!3"}, {"state-attrs", "mark"}, {"state-target", "ui.t"},
               {"mark", "b"}})});
  // Mode 0: both hold, the later one wins where both set.
  EXPECT_EQ(mark(), "b");
  EXPECT_EQ(attr(target, "other"), "a");
  set(sw, "ui.mode-bridge", 3);
  // Nothing holds: the (empty) default state changes nothing.
  EXPECT_EQ(mark(), "b");
}

TEST_F(StateSwitch, AStateTagReCreatesTheTargetsOnlyWhenItChanges) {
  CStateSwitch* sw = make({{"target", "ui.holder.thing"}},
                          {state({{"state-tag", "test-state-a"}}),
                           state({{"if", "ui.mode-bridge=1"}, {"state-tag", "test-state-b"}})});
  ASSERT_NE(sw, nullptr);
  CObject* a = editor->find("holder.thing");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(attr(a, "made-from"), "a");
  const int32_t instance = a->instanceNumber;
  ASSERT_EQ(nullptr, sw->updateStates(true));
  EXPECT_EQ(editor->find("holder.thing")->instanceNumber, instance);
  set(sw, "ui.mode-bridge", 1);
  CObject* b = editor->find("holder.thing");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(attr(b, "made-from"), "b");
  EXPECT_EQ(uiparamtest::str(sw->currentStateTag), "test-state-b");
}

}  // namespace
