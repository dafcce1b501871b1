// The process switch made from the fixture description "Switches.xml": the alternative
// chosen by the rounded index and its fallback, instance names, all-pass banks, the
// forwarding of further ports, instances that fail to start, and the errors of the
// alternatives' list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Audio/Processes/Routing/CModProcessSwitch.h"
#include "Core/System/CLog.h"
#include "GraphDesc.h"

using namespace graphtest;
using bvk::CModProcessSwitch;
using bvk::CModProcessSwitchDef;
using paramtest::Err;

namespace {

// Collects log lines while it lives.
struct LogCapture : bvk::CConsole {
  LogCapture() : prev(bvk::logConsole.exchange(this)) {}
  ~LogCapture() override { bvk::logConsole.store(prev); }
  void clear() override { lines.clear(); }
  void print(const char* text) override { lines.emplace_back(text); }
  int count(const char* text) const {
    int n = 0;
    for (const std::string& l : lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> lines;
  bvk::CConsole* prev;
};

double rampFromOne(uint32_t, int64_t t) { return t < 0 ? 0.0 : 1.0 + static_cast<double>(t); }

struct SwitchRig {
  Instance in{"Switches.xml"};
  CModProcessSwitch* sw = nullptr;
  SinkNode* sink = nullptr;

  explicit SwitchRig(const char* def) {
    sw = in.make<CModProcessSwitch>(def);
    if (!sw) return;
    in.feed(sw, {0}, 48000.0, 16)->fn = rampFromOne;
    sink = sinkAfter(in, sw);
  }
  void run(int n = 1) {
    for (int i = 0; i < n; ++i) {
      in.collector->applyQueuedChanges();
      in.src->process();
      sw->process();
      sink->process();
    }
  }
  // The gain from the source to the sink in the last sub-block (0 without output).
  double gain() const {
    const auto it = sink->seen.find(0);
    if (it == sink->seen.end() || it->second.empty()) return 0.0;
    const std::vector<double>& s = it->second[0].samples;
    const double t0 = static_cast<double>(in.src->time) - static_cast<double>(s.size());
    return s.empty() ? 0.0 : s[0] / (1.0 + t0);
  }
  std::string instanceName(int32_t k) const { return coretest::str(sw->instances[k]->getName()); }
};

}  // namespace

TEST(GraphSwitch, TheIndexChoosesTheAlternativeAndFallsBackToTheDefaultIndex) {
  SwitchRig r("sw");
  ASSERT_NE(r.sw, nullptr);
  r.run(2);  // the defaults (index 1) build the instance
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.sw->currentIndex, 1);
  EXPECT_EQ(r.instanceName(0), "plugin.sw.mod");
  EXPECT_EQ(r.gain(), 3.0);  // ".b"
  const CAudioProcessBase* b = r.sw->instances[0];

  r.in.setAudio("plugin.sw.index", 1.4);  // still 1: nothing changes
  r.run();
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.sw->instances[0], b);

  r.in.setAudio("plugin.sw.index", 0.0);
  r.run();
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.gain(), 2.0);  // ".a"

  r.in.setAudio("plugin.sw.index", 1.5);  // halves round away from zero: 2, not in the list
  r.run();
  EXPECT_EQ(r.sw->currentIndex, 2);
  EXPECT_EQ(r.gain(), 2.0);  // "def-index" 0

  r.in.setAudio("plugin.sw.index", 7.0);
  r.run();
  EXPECT_EQ(r.sw->currentIndex, 7);
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.gain(), 2.0);
}

TEST(GraphSwitch, AFallbackThatTheListLacksRelaysTheInputAndItemsNameTheirInstance) {
  SwitchRig r("named");
  ASSERT_NE(r.sw, nullptr);
  r.run(2);
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.instanceName(0), "plugin.named.stage");
  EXPECT_EQ(r.gain(), 2.0);

  r.in.setAudio("plugin.named.index", 2.0);  // the empty item is skipped: ".b" is item 1, index 2
  r.run();
  ASSERT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.instanceName(0), "plugin.named");  // no child name and no "def-child-name"
  EXPECT_EQ(r.gain(), 3.0);

  r.in.setAudio("plugin.named.index", 7.0);  // "def-index" 5 is not in the list either
  r.run(2);
  EXPECT_EQ(r.sw->instances.count, 0);
  EXPECT_EQ(r.gain(), 1.0);  // the consumers receive the input unchanged

  r.in.setAudio("plugin.named.index", 0.0);  // and it takes an instance again
  r.run();
  EXPECT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.gain(), 2.0);
}

TEST(GraphSwitch, AnAllPassBankChainsCountMinusOneInstances) {
  SwitchRig r("bank");
  ASSERT_NE(r.sw, nullptr);
  r.run(2);
  ASSERT_EQ(r.sw->instances.count, 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.sw->instances[k]->elementIndex, k + 1);
    EXPECT_EQ(r.instanceName(k), "plugin.bank");
  }
  EXPECT_EQ(r.gain(), 8.0);  // three chained gains of 2

  r.in.setAudio("plugin.bank.count", 1.0);
  r.run(2);
  EXPECT_EQ(r.sw->instances.count, 0);
  EXPECT_EQ(r.gain(), 1.0);

  r.in.setAudio("plugin.bank.count", 2.0);
  r.run();
  EXPECT_EQ(r.sw->instances.count, 1);
  EXPECT_EQ(r.gain(), 2.0);
}

TEST(GraphSwitch, FurtherPortsAreForwardedToTheFirstInstance) {
  SwitchRig r("bank");
  ASSERT_NE(r.sw, nullptr);
  SourceNode* side = r.in.rig.make<SourceNode>("plugin.side");
  setChannels(side, channels({0}));
  side->addOutputLink(r.sw, 1, 0);
  auto step = [&] {
    r.in.collector->applyQueuedChanges();
    r.in.src->process();
    side->process();
    r.sw->process();
    r.sink->process();
  };
  step();
  step();
  ASSERT_EQ(r.sw->instances.count, 3);
  EXPECT_EQ(r.sw->forwardedPorts.count, 1);
  EXPECT_NE(r.sw->instances[0]->findPort(1), nullptr);
  EXPECT_EQ(r.sw->instances[1]->findPort(1), nullptr);
  // The forward is renewed with the instances.
  r.in.setAudio("plugin.bank.count", 3.0);
  step();
  ASSERT_EQ(r.sw->instances.count, 2);
  EXPECT_EQ(r.sw->forwardedPorts.count, 1);
  EXPECT_NE(r.sw->instances[0]->findPort(1), nullptr);
  EXPECT_EQ(r.gain(), 4.0);
}

TEST(GraphSwitch, InstancesThatFailToStartAreLeftOutOfTheChain) {
  SwitchRig r("failing");
  ASSERT_NE(r.sw, nullptr);
  LogCapture log;
  r.run(2);
  EXPECT_EQ(r.sw->instances.count, 0);
  EXPECT_EQ(r.gain(), 1.0);  // nothing linked through a missing node: the input is relayed
  EXPECT_EQ(log.count("Test node refuses to start."), 2);
}

TEST(GraphSwitch, ListErrors) {
  GraphTree tree("Switches.xml");
  struct Case {
    const char* list;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"x:.a", "Invalid index value 'x' in item #0."},
      {"-1:.a", "Invalid index value '-1' in item #0."},
      {"1:shared::audio.sw.a;1:shared::audio.sw.b",
       "Duplicate index value '1' used in item #1."},
      {"0:shared::audio.sw.a;;x:.b", "Invalid index value 'x' in item #1."},
      {".b", "No index delimiter ':' found in item #0."},
      {"0:.zz", "Unable to find object '.zz'"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    CObject* o = nullptr;
    Err err(tree.make(o, "audio:modProcessSwitch", ("def" + std::to_string(n++)).c_str(), {{"process-list", c.list}}));
    ASSERT_TRUE(err.failed());
    EXPECT_EQ(err.first().rfind(c.message, 0), 0u) << err.first();
  }
  // Empty items are skipped; an empty list is no error.
  CObject* o = nullptr;
  Err ok(tree.make(o, "audio:modProcessSwitch", "empty", {{"process-list", ";;"}}));
  EXPECT_FALSE(ok.failed()) << ok.all();
  auto* def = dynamic_cast<CModProcessSwitchDef*>(o);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->alternatives.count, 0);
}
