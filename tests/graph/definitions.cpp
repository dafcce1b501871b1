// Process definitions: the common attributes, the parameter tables and what
// instantiation registers; link, link-state and bypass-state definitions with their
// syntax, messages and the evaluation of bypass states.
#include <gtest/gtest.h>

#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "GraphDesc.h"

using namespace graphtest;
using bvk::CAudioProcessBypassState;
using bvk::CAudioProcessBypassStateDef;
using bvk::CAudioProcessDefBase;
using bvk::CAudioProcessLinkDef;
using bvk::CAudioProcessLinkState;
using bvk::CAudioProcessLinkStateDef;
using bvk::CAudioProcessRange;
using paramtest::Err;

namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// A definition made under the root with the attributes; its init error, if any.
template <class T>
std::string makeDef(GraphTree& tree, const char* tag, const Attrs& attrs, T** out = nullptr) {
  CObject* o = nullptr;
  Err err(tree.make(o, tag, "def", attrs));
  if (out) *out = dynamic_cast<T*>(o);
  return err.first();
}

}  // namespace

TEST(GraphDefinitions, CommonAttributesAndParameterTables) {
  Instance in;
  auto* def = in.tree.find<CAudioProcessDefBase>("audio.params");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->stackIndexShift, 2);
  EXPECT_EQ(def->inputComboMode, CAudioProcessDefBase::comboMax);
  for (auto [text, mode] : std::vector<std::pair<const char*, int32_t>>{
           {"avg", 1}, {"max", 2}, {"AVG", 0}, {"sum", 0}, {"", 0}})
    EXPECT_EQ(CAudioProcessDefBase::parseInputComboMode(CString(text)), mode) << text;
  // The later allocation of an index wins.
  ASSERT_EQ(def->paramAllocs.count, 1);
  EXPECT_EQ(coretest::str(def->findParamAlloc(2)->paramName), "p1");
  std::vector<std::string> suffixes;
  for (int32_t i = 0; i < def->params.count; ++i) suffixes.push_back(coretest::str(def->params[i]->suffix));
  EXPECT_EQ(suffixes, (std::vector<std::string>{".p1", ".tmp", ".grp.inner"}));
  EXPECT_EQ(def->remaps.count, 1);

  auto* tables = in.tree.find<CAudioProcessDefBase>("audio.tables");
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->paramFilters.count, 2);
  EXPECT_EQ(coretest::str(tables->paramFilters[0]->suffix), ".grp");
  EXPECT_EQ(coretest::str(tables->paramFilters[1]->suffix), "");
  ASSERT_EQ(tables->sharedStorages.count, 2);
  EXPECT_EQ(coretest::str(tables->sharedStorages[0]->suffix), ".grp.q");
  EXPECT_EQ(coretest::str(tables->sharedStorages[1]->suffix), ".q");

  // A negative shift fails the definition; the message carries the value.
  EXPECT_EQ(makeDef<CAudioProcessDefBase>(in.tree, "audio:process-def", {{"stack-index-shift", "-1"}}),
            "Invalid stack index shift value '-1' specified.");
}

TEST(GraphDefinitions, InstantiationRegistersRemapsAndShiftsTheElementIndex) {
  Instance in;
  coretest::LogCapture log;
  auto* node = in.make<CAudioProcessTerminalBase>("params");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->elementIndex, 2);
  // Parameters that keep their value exist, with their definitions' information and
  // defaults on the way to the audio side; the others are made only when asked for.
  EXPECT_TRUE(in.collector->params.contains(CString("plugin.params.p1")));
  EXPECT_TRUE(in.collector->params.contains(CString("plugin.params.grp.inner")));
  EXPECT_FALSE(in.collector->params.contains(CString("plugin.params.tmp")));
  EXPECT_FALSE(in.collector->params.contains(CString("plugin.params.grp.deeper.lost")));
  bvk::CAudioParam* p1 = in.collector->getParam(CString("plugin.params.p1"));
  ASSERT_NE(p1->info, nullptr);
  EXPECT_EQ(coretest::str(p1->info->name), "audio.params.p1");
  EXPECT_TRUE(in.collector->isRemapped(CString("plugin.params.old")));
  // The allocation binds the collector's parameter; the module asks for id 0 too, which
  // the node lacks.
  ASSERT_EQ(node->params.count, 1);
  EXPECT_EQ(node->params[0].values, &p1->audioValues);
  in.feed(node, {0});
  in.src->process();
  node->process();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"regModuleParam error 0 // plugin.params"}));
  bvk::CAudioParamStorage* untouched = nullptr;
  node->regModuleParam(7, &untouched);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(log.lines.back(), "regModuleParam error 7 // plugin.params");
  in.collector->applyQueuedChanges();
  EXPECT_EQ(p1->audioValues.getValue(0, 0, -1.0), 4.0);
  // Taking the node down gives the remapping back.
  in.teardown();
  EXPECT_FALSE(in.collector->isRemapped(CString("plugin.params.old")));
}

TEST(GraphDefinitions, LinkEndsStatesAndBypassIds) {
  GraphTree tree;
  struct Case {
    const char* src;
    const char* dst;
    const char* message;  // "" when the link is valid
    const char* srcName;
    int32_t srcPort;
  } cases[] = {
      {"modA/2", "*", "", "modA", 2},
      {"modA", "b", "", "modA", 0},
      {"*", "modMix/1", "", "*", 0},
      {"modA/0x10", "b", "", "modA", 16},
      {"modA/", "b", "Invalid port in the 'src' attribute value 'modA/' specified.", "", 0},
      {"modA/x", "b", "Invalid port in the 'src' attribute value 'modA/x' specified.", "", 0},
      {"modA/-1", "b", "Invalid port in the 'src' attribute value 'modA/-1' specified.", "", 0},
      {"/2", "b", "Invalid process in the 'src' attribute value '/2' specified.", "", 0},
      {"a", "b/", "Invalid port in the 'dst' attribute value 'b/' specified.", "", 0},
      {"a", "/1", "Invalid process in the 'dst' attribute value '/1' specified.", "", 0},
      {"", "b", "No 'src' attribute defined.", "", 0},
      {"a", "", "No 'dst' attribute defined.", "", 0},
  };
  for (const Case& c : cases) {
    CAudioProcessLinkDef* link = nullptr;
    Attrs attrs;
    if (*c.src) attrs.push_back({"src", c.src});
    if (*c.dst) attrs.push_back({"dst", c.dst});
    EXPECT_EQ(makeDef(tree, "audio:process-link", attrs, &link), c.message) << c.src << " " << c.dst;
    if (*c.message || !link) continue;
    EXPECT_EQ(coretest::str(link->srcName), c.srcName);
    EXPECT_EQ(link->srcPort, c.srcPort);
  }
  // "modMix/1/2": only the first '/' separates, and "1/2" is no number.
  CAudioProcessLinkDef* link = nullptr;
  EXPECT_EQ(makeDef(tree, "audio:process-link", {{"src", "a"}, {"dst", "modMix/1/2"}}, &link),
            "Invalid port in the 'dst' attribute value 'modMix/1/2' specified.");

  // States: not a number counts as every state; below -1 fails.
  EXPECT_EQ(makeDef(tree, "audio:process-link", {{"src", "a"}, {"dst", "b"}, {"state-id", "x"}}, &link), "");
  EXPECT_EQ(link->stateId, -1);
  EXPECT_EQ(makeDef(tree, "audio:process-link", {{"src", "a"}, {"dst", "b"}, {"state-id", "-2"}}, &link),
            "Invalid state identifier '-2' specified.");
  EXPECT_EQ(makeDef(tree, "audio:process-link", {{"src", "a"}, {"dst", "b"}, {"bypass-state-id", "3  x 5 -1"}}, &link),
            "");
  ASSERT_EQ(link->bypassStateIds.count, 2);
  EXPECT_EQ(link->bypassStateIds[0], 3);
  EXPECT_EQ(link->bypassStateIds[1], 5);

  CAudioProcessLinkStateDef* linkState = nullptr;
  EXPECT_EQ(makeDef(tree, "graphtest:process-link-state", {}, &linkState), "Invalid parameter name specified.");
  EXPECT_EQ(makeDef(tree, "graphtest:process-link-state", {{"param", "plugin.x.mode"}}, &linkState), "");
  EXPECT_EQ(coretest::str(linkState->paramName), "plugin.x.mode");
}

TEST(GraphDefinitions, RangesAndBypassStates) {
  struct RangeCase {
    const char* text;
    bool valid;
    double value;
    bool in;
  } ranges[] = {
      {"[0;1]", true, 0.994, true},  {"[0;1]", true, 1.006, false}, {"(0;1]", true, 0.004, false},
      {"(0;1]", true, 0.006, true},  {"[1;*]", true, 1.0, true},    {"[1;*]", true, 1000.0, true},
      {"[*;0)", true, -5.0, true},   {"[*;0)", true, 0.0, false},   {"[1;3;1]", true, 2.4, true},
      {"[ 1 ; 3 ;1]", true, 3.6, false}, {"[2;1]", false, 0, false}, {"[1;2;0.5;3]", false, 0, false},
      {"[1;2", false, 0, false},     {"[1;]", false, 0, false},     {"{1;2}", false, 0, false},
      {"[a;2]", false, 0, false},    {"[1;2;0]", false, 0, false},  {"[1;2;-1]", false, 0, false},
  };
  for (const RangeCase& c : ranges) {
    CAudioProcessRange r;
    EXPECT_EQ(r.parse(CString(c.text)), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(r.contains(c.value), c.in) << c.text << " " << c.value;
    }
  }

  GraphTree tree;
  CAudioProcessBypassStateDef* def = nullptr;
  EXPECT_EQ(makeDef(tree, "audio:process-bypass-state", {{"id", "3"}}, &def), "Invalid parameter name specified.");
  EXPECT_EQ(makeDef(tree, "audio:process-bypass-state", {{"param", "p"}, {"range", "[1;2;0]"}}, &def),
            "Invalid 'range' attribute value '[1;2;0]' specified.");
  EXPECT_EQ(makeDef(tree, "audio:process-bypass-state", {{"param", "p"}, {"and-range", "(1;"}}, &def),
            "Invalid 'and-range' attribute value '(1;' specified.");

  // By value: within 0.1; inverted; with a second parameter.
  ASSERT_EQ(makeDef(tree, "audio:process-bypass-state", {{"param", "p"}, {"value", "1"}}, &def), "");
  EXPECT_TRUE(def->evaluate(0.95, 0.0));
  EXPECT_TRUE(def->evaluate(1.05, 0.0));
  EXPECT_FALSE(def->evaluate(1.2, 0.0));
  ASSERT_EQ(makeDef(tree, "audio:process-bypass-state", {{"param", "p"}, {"value", "1"}, {"is-inverted", "true"}}, &def),
            "");
  EXPECT_FALSE(def->evaluate(0.95, 0.0));
  EXPECT_TRUE(def->evaluate(1.2, 0.0));
  ASSERT_EQ(makeDef(tree, "audio:process-bypass-state",
                    {{"param", "p"}, {"range", "[1;*]"}, {"and-param", "q"}, {"and-range", "[*;0]"}}, &def),
            "");
  EXPECT_TRUE(def->evaluate(2.0, -1.0));
  EXPECT_FALSE(def->evaluate(2.0, 1.0));
  // One range only with a second parameter: both compared by value (the ranged one
  // against 0).
  ASSERT_EQ(makeDef(tree, "audio:process-bypass-state",
                    {{"param", "p"}, {"range", "[1;*]"}, {"and-param", "q"}, {"and-value", "1"}}, &def),
            "");
  EXPECT_TRUE(def->evaluate(0.0, 1.0));
  EXPECT_FALSE(def->evaluate(2.0, 1.0));

  // The records read the values of their group and element; without values a bypass
  // state reads 0, a link state stays unset.
  bvk::CAudioParamStorage values;
  values.setFormat(1, 0, false, false);
  double row[2] = {0.0, 1.0};
  bvk::CAudioParamChange change;
  change.group = 1;
  change.count = 2;
  change.values = row;
  values.setValues(change);
  ASSERT_EQ(makeDef(tree, "audio:process-bypass-state", {{"param", "p"}, {"value", "1"}}, &def), "");
  CAudioProcessBypassState bypass;
  bypass.definition = def;
  bypass.groupIndex = 1;
  EXPECT_FALSE(bypass.isOn(1));
  bypass.values = &values;
  EXPECT_FALSE(bypass.isOn(0));
  EXPECT_TRUE(bypass.isOn(1));
  CAudioProcessLinkState link;
  EXPECT_FALSE(link.update());
  EXPECT_EQ(link.value, CAudioProcessLinkState::noValue);
  link.values = &values;
  link.groupIndex = 1;
  EXPECT_TRUE(link.update());
  EXPECT_EQ(link.value, 0);
  EXPECT_FALSE(link.update());
}
