// The oversampling path: the interpolator and decimator nodes on hand-wired graphs, the
// resampler's chain of rate changers and filter switches made from the fixture
// description "Oversampling.xml", the latency uniformer's table and delay, and the
// round trip through both resamplers at every level with the uniformer behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "Audio/Processes/Filters/CModFilterIIR.h"
#include "Audio/Processes/Rate/CModDecimator.h"
#include "Audio/Processes/Rate/CModLatencyUniformer.h"
#include "Audio/Processes/Rate/CModResampler.h"
#include "Audio/Processes/Routing/CModProcessSwitch.h"
#include "ModuleRig.h"
#include "graph/GraphDesc.h"

using namespace graphtest;
using bvk::CModDecimator;
using bvk::CModInterpolator;
using bvk::CModProcessSwitch;
using bvk::CModResampler;

namespace {

// The filter modules hosted by nodes of the tests' own (the IIR node owns the DSP
// context of its modules).
class TestFilterIIR : public bvk::CAudioProcessTerminal<bvk::CModFilterIIRModule> {
 public:
  bvk::CDCDAWContext dsp;
  ~TestFilterIIR() override { destroyModules(); }
  void* getModuleEnvironment() override { return &dsp; }
};
class TestFilterIIRDef : public bvk::CAudioNodeDef<TestFilterIIR> {};
class TestFilterFIR : public bvk::CAudioProcessTerminal<bvk::CModFilterFIRModule> {};
class TestFilterFIRDef : public bvk::CAudioNodeDef<TestFilterFIR> {};

const char* registerFilterNodes() {
  static bool done = false;
  if (!done) {
    done = true;
    static bvk::CObjectClassInfo info;
    CObject::regAttrs(info);
    CError::destroy(CObject::registerCreator(CString("dsptest:modFilterIIR"), bvk::createObjectOf<TestFilterIIRDef>, &info));
    CError::destroy(CObject::registerCreator(CString("dsptest:modFilterFIR"), bvk::createObjectOf<TestFilterFIRDef>, &info));
  }
  return "Oversampling.xml";
}

// Samples of a list (0 outside).
std::vector<double> listed;
double fromList(uint32_t, int64_t t) { return t >= 0 && t < static_cast<int64_t>(listed.size()) ? listed[t] : 0.0; }

// A source of one channel with the latency and blocks of n samples, feeding the node.
SourceNode* feedList(graphtest::Rig& rig, CAudioProcessBase* node, const std::vector<double>& x, uint32_t latency,
                     uint32_t n) {
  listed = x;
  auto* src = rig.make<SourceNode>("plugin.src");
  src->fn = fromList;
  src->length = n;
  setChannels(src, channels({0}, 0, latency));
  src->addOutputLink(node, 0, 0);
  return src;
}

struct Chain {
  std::vector<CAudioProcessBase*> nodes;
  void run(int n = 1) {
    for (int i = 0; i < n; ++i)
      for (CAudioProcessBase* node : nodes) node->process();
  }
};

}  // namespace

TEST(DspRateChangers, InterpolatorInsertsZerosAndDoublesRateAndLatency) {
  graphtest::Rig rig;
  auto* interp = rig.make<CModInterpolator>("plugin.interp");
  SourceNode* src = feedList(rig, interp, {1.0, -1.0, 0.5}, 5, 3);
  SinkNode* sink = rig.make<SinkNode>("plugin.sink");
  SinkNode* sink2 = rig.make<SinkNode>("plugin.sink2");
  interp->addOutputLink(sink, 0, 0);
  interp->addOutputLink(sink2, 0, 0);
  Chain{{src, interp, sink, sink2}}.run();
  ASSERT_EQ(sink->seen[0].size(), 1u);
  EXPECT_EQ(sink->seen[0][0].samples, (std::vector<double>{2, 0, -2, 0, 1, 0}));
  EXPECT_EQ(sink->seen[0][0].latency, 10u);
  EXPECT_EQ(sink->inputRate, 96000.0);
  EXPECT_EQ(sink2->seen[0][0].samples, sink->seen[0][0].samples);  // both taps hold the one block
}

TEST(DspRateChangers, DecimatorKeepsEveryOtherSampleAndDelaysAnOddLatency) {
  struct Case {
    std::vector<double> in;
    uint32_t latency;
    std::vector<double> out;
    uint32_t outLatency;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, 0, {1, 3}, 0},
      {{1, 2, 3, 4}, 4, {1, 3}, 2},
      {{1, 2, 3, 4}, 3, {0, 2}, 2},  // one sample later, then decimated
      {{1, 2, 3, 4, 5}, 0, {1, 3}, 0},  // an odd block drops its last sample
      {{7}, 1, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + " latency " + std::to_string(c.latency));
    graphtest::Rig rig;
    auto* decim = rig.make<CModDecimator>("plugin.decim");
    SourceNode* src = feedList(rig, decim, c.in, c.latency, static_cast<uint32_t>(c.in.size()));
    SinkNode* sink = rig.make<SinkNode>("plugin.sink");
    decim->addOutputLink(sink, 0, 0);
    Chain{{src, decim, sink}}.run();
    ASSERT_EQ(sink->seen[0].size(), 1u);
    EXPECT_EQ(sink->seen[0][0].samples, c.out);
    EXPECT_EQ(sink->seen[0][0].latency, c.outLatency);
    EXPECT_EQ(sink->inputRate, 24000.0);
    EXPECT_EQ(decim->carries.count, (c.latency & 1) ? 1 : 0);
  }
  // Over several blocks the odd-latency line carries the last sample of each block.
  graphtest::Rig rig;
  auto* decim = rig.make<CModDecimator>("plugin.decim");
  SourceNode* src = feedList(rig, decim, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 4);
  SinkNode* sink = rig.make<SinkNode>("plugin.sink");
  decim->addOutputLink(sink, 0, 0);
  Chain{{src, decim, sink}}.run(2);
  EXPECT_EQ(sink->history[0][0], (std::vector<double>{0, 2, 4, 6}));
  // Reset clears the carried sample.
  ASSERT_EQ(decim->carries.count, 1);
  EXPECT_EQ(decim->carries[0], 8.0);
  decim->reset();
  ASSERT_EQ(decim->carries.count, 1);
  EXPECT_EQ(decim->carries[0], 0.0);
}

TEST(DspRateChangers, InterpolatingThenDecimatingWithoutFiltersDoublesEachSample) {
  graphtest::Rig rig;
  auto* interp = rig.make<CModInterpolator>("plugin.interp");
  auto* decim = rig.make<CModDecimator>("plugin.decim");
  SourceNode* src = feedList(rig, interp, {0.25, -3, 1, 9, 4}, 7, 5);
  interp->addOutputLink(decim, 0, 0);
  SinkNode* sink = rig.make<SinkNode>("plugin.sink");
  decim->addOutputLink(sink, 0, 0);
  Chain{{src, interp, decim, sink}}.run();
  EXPECT_EQ(sink->seen[0][0].samples, (std::vector<double>{0.5, -6, 2, 18, 8}));
  EXPECT_EQ(sink->seen[0][0].latency, 7u);
  EXPECT_EQ(sink->inputRate, 48000.0);
}

TEST(DspResampler, ChildCountOfModeAndHostLevel) {
  struct Case {
    int32_t mode, host, children;
  };
  for (const Case& c : std::vector<Case>{{3, 0, 4}, {0, 2, 4}, {4, -1, 2}, {1, 0, 0}, {2, 3, 2}, {4, 0, 6},
                                         {0, -3, 6}, {0, 0, 0}, {9, 0, 6}, {0, 7, 6}})
    EXPECT_EQ(CModResampler::targetChildCount(c.mode, c.host), c.children) << c.mode << " " << c.host;
}

namespace {

// Both resamplers, the uniformer and a sink, fed with a source at 48 kHz.
struct Oversampling {
  Instance in{registerFilterNodes()};
  CModResampler* up = nullptr;
  CModResampler* down = nullptr;
  CAudioProcessBase* uniformer = nullptr;
  SinkNode* sink = nullptr;

  explicit Oversampling(bool withUniformer = true, uint32_t block = 64) {
    up = in.make<CModResampler>("up");
    down = in.make<CModResampler>("down");
    if (!up || !down) return;
    in.feed(up, {0}, 48000.0, block);
    up->addOutputLink(down, 0, 0);
    CAudioProcessBase* last = down;
    if (withUniformer) {
      uniformer = in.make("uniformer");
      down->addOutputLink(uniformer, 0, 0);
      last = uniformer;
    }
    sink = sinkAfter(in, last);
  }
  void run(int n = 1) {
    for (int i = 0; i < n; ++i) {
      in.collector->applyQueuedChanges();
      in.src->process();
      up->process();
      down->process();
      if (uniformer) uniformer->process();
      sink->process();
    }
  }
  void setMode(double mode) {
    in.setAudio("plugin.up.mode", mode);
    in.setAudio("plugin.down.mode", mode);
  }
  std::vector<std::string> names(const CModResampler* r) const {
    std::vector<std::string> out;
    for (int32_t k = 0; k < r->getChildCount(); ++k) out.push_back(coretest::str(r->getChild(k)->getName()));
    return out;
  }
};

}  // namespace

TEST(DspResampler, StagesAreAddedAndRemovedAtTheHighRateEnd) {
  Oversampling o(false);
  ASSERT_NE(o.up, nullptr);
  o.run();  // no values: 1X
  EXPECT_EQ(o.up->getChildCount(), 0);
  EXPECT_EQ(o.sink->inputRate, 48000.0);

  o.setMode(4);  // 8X
  o.run();
  EXPECT_EQ(o.names(o.up), (std::vector<std::string>{"plugin.up.modInterpInterp0", "plugin.up.modFilter1",
                                                       "plugin.up.modInterpInterp2", "plugin.up.modFilter3",
                                                       "plugin.up.modInterpInterp4", "plugin.up.modFilter5"}));
  EXPECT_EQ(o.names(o.down), (std::vector<std::string>{"plugin.down.modFilter5", "plugin.down.modInterpDecim4",
                                                         "plugin.down.modFilter3", "plugin.down.modInterpDecim2",
                                                         "plugin.down.modFilter1", "plugin.down.modInterpDecim0"}));
  // The stage at the host rate has the steep filter, the others the soft one.
  auto alternativeOf = [](CAudioProcessBase* n) {
    return coretest::str(dynamic_cast<bvk::CObject*>(n->definition)->getShortName());
  };
  EXPECT_EQ(alternativeOf(o.up->getChild(1)), "modUpsamplerFilterSteep");
  EXPECT_EQ(alternativeOf(o.up->getChild(3)), "modResamplerFilterSoft");
  EXPECT_EQ(alternativeOf(o.down->getChild(4)), "modDownsamplerFilterSteep");
  EXPECT_EQ(alternativeOf(o.down->getChild(0)), "modResamplerFilterSoft");
  o.run();
  EXPECT_EQ(o.down->inputRate, 384000.0);
  EXPECT_EQ(o.sink->inputRate, 48000.0);

  // 8X to 2X: the downsampler keeps its steep filter and last decimator.
  CAudioProcessBase* steep = o.down->getChild(4);
  CAudioProcessBase* lastDecim = o.down->getChild(5);
  o.setMode(2);
  o.run();
  ASSERT_EQ(o.down->getChildCount(), 2);
  EXPECT_EQ(o.down->getChild(0), steep);
  EXPECT_EQ(o.down->getChild(1), lastDecim);
  EXPECT_EQ(o.up->getChildCount(), 2);
  o.run();
  EXPECT_EQ(o.down->inputRate, 96000.0);

  // Names stay unique over rebuilds: the counter never restarts.
  o.setMode(3);
  o.run();
  EXPECT_EQ(o.names(o.up)[2], "plugin.up.modInterpInterp6");
  EXPECT_EQ(o.names(o.down)[0], "plugin.down.modFilter7");

  // Auto follows the host's level; a negative host level wins over the mode.
  o.setMode(0);
  o.in.setAudio("plugin.up.host-mode", 1.0);
  o.run();
  EXPECT_EQ(o.up->getChildCount(), 2);
  o.in.setAudio("plugin.up.mode", 4.0);
  o.in.setAudio("plugin.up.host-mode", -3.0);
  o.run();
  EXPECT_EQ(o.up->getChildCount(), 6);
}

// A stage whose filter cannot be made is left out whole: the chain stays shorter and
// linked through the nodes it has, the error is logged, and the level is tried again
// only when it changes.
TEST(DspResampler, AStageThatCannotBeMadeIsLeftOut) {
  Oversampling o(false);
  ASSERT_NE(o.up, nullptr);
  CObject* failing = nullptr;
  paramtest::Err made(o.in.tree.make(failing, "graphtest:modGain", "failing", {{"fail-init", "true"}}));
  ASSERT_FALSE(made.failed()) << made.all();
  o.up->softDef = dynamic_cast<CAudioProcessDefBase*>(failing);
  o.down->softDef = o.up->softDef;
  o.run();
  dsptest::LogCapture log;
  o.setMode(3);  // 4X: the second stage needs the soft filter
  o.run(3);
  EXPECT_EQ(o.up->getChildCount(), 2);
  EXPECT_EQ(o.down->getChildCount(), 2);
  EXPECT_EQ(o.up->failedTarget, 4);
  int refusals = 0;
  for (const std::string& l : log.lines) refusals += l.find("Test node refuses to start.") != std::string::npos;
  EXPECT_EQ(refusals, 2);  // once per resampler, not once per block
  EXPECT_EQ(o.down->inputRate, 96000.0);
  EXPECT_EQ(o.sink->inputRate, 48000.0);
  EXPECT_EQ(o.sink->seen[0][0].samples.size(), 64u);
  o.setMode(2);
  o.run();
  EXPECT_EQ(o.up->failedTarget, -1);
  EXPECT_EQ(o.up->getChildCount(), 2);
}

namespace {

constexpr double kPi = 3.14159265358979323846;
double sine(uint32_t, int64_t t) { return t < 0 ? 0.0 : 0.5 * std::sin(2 * kPi * 1000.0 * static_cast<double>(t) / 48000.0); }

}  // namespace

// The linear-phase path returns the input delayed by exactly the reported latency, which
// the uniformer makes the same at every level.
TEST(DspResampler, RoundTripOfASineAtEveryLevelWithTheUniformer) {
  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Oversampling o(true, 64);
    ASSERT_NE(o.uniformer, nullptr);
    o.in.src->fn = sine;
    o.run();  // the parameters' first values arrive
    o.setMode(mode);
    o.run(79);  // 5120 samples in all
    ASSERT_EQ(o.up->getChildCount(), 2 * (mode - 1));
    ASSERT_EQ(o.sink->seen[0].size(), 1u);
    EXPECT_EQ(o.sink->seen[0][0].latency, 2000u);
    EXPECT_EQ(o.sink->inputRate, 48000.0);
    const std::vector<double>& y = o.sink->history[0][0];
    ASSERT_EQ(y.size(), 5120u);
    double worst = 0.0;
    for (size_t n = 2000 + 1500; n < y.size(); ++n)  // after the filters' start
      worst = std::max(worst, std::fabs(y[n] - sine(0, static_cast<int64_t>(n) - 2000)));
    EXPECT_LT(worst, 1e-6);
  }
}

// The IIR half-band path carries no latency: the uniformer pads it to the same figure,
// and the level of a sine below the pass band comes back.
TEST(DspResampler, HalfBandPathKeepsTheLevelAndTheUniformLatency) {
  Oversampling o(true, 64);
  o.in.src->fn = sine;
  o.run();
  o.setMode(4);
  o.run(2);  // the chains, then the first values of the switches' parameters
  ASSERT_EQ(o.up->getChildCount(), 6);
  for (CModResampler* r : {o.up, o.down})
    for (int32_t k = 0; k < r->getChildCount(); ++k)
      if (auto* sw = dynamic_cast<CModProcessSwitch*>(r->getChild(k)))
        o.in.setAudio((coretest::str(sw->getName()) + ".index").c_str(), 0.0);
  o.run(80);
  for (CModResampler* r : {o.up, o.down})
    for (int32_t k = 0; k < r->getChildCount(); ++k)
      if (auto* sw = dynamic_cast<CModProcessSwitch*>(r->getChild(k))) {
        EXPECT_EQ(sw->currentIndex, 0);
        ASSERT_EQ(sw->instances.count, 1);
        EXPECT_NE(dynamic_cast<TestFilterIIR*>(sw->instances[0]), nullptr);
      }
  EXPECT_EQ(o.sink->seen[0][0].latency, 2000u);
  const std::vector<double>& y = o.sink->history[0][0];
  double peak = 0.0;
  for (size_t n = y.size() - 960; n < y.size(); ++n) peak = std::max(peak, std::fabs(y[n]));
  EXPECT_NEAR(peak, 0.5, 1e-3);
}

// ---- latency uniformer ---------------------------------------------------------------

TEST(DspLatencyUniformer, TableParsingAndLookup) {
  bvk::CLatencyDef t;
  t.parseLatencies(CString("96000=300;;768000=584;x=5;44100 = 9;48000=-1;0x10=#20;12"));
  ASSERT_EQ(t.latencies.count, 3);
  EXPECT_EQ(t.findLatency(48000)->latency, 300);
  EXPECT_EQ(t.findLatency(96001)->latency, 584);
  EXPECT_EQ(t.latencies[2].sampleRate, 16);  // hexadecimal entries
  EXPECT_EQ(t.latencies[2].latency, 32);
  EXPECT_EQ(t.findLatency(800000), nullptr);
  bvk::CLatencyDef other;
  other.parseLatencies(CString("768000=584;96000=300"));
  EXPECT_EQ(other.findLatency(48000)->latency, 584);  // the first entry whose rate is high enough
}

TEST(DspLatencyUniformer, DelayAndReportedLatencyFromTheTable) {
  struct Case {
    const char* table;
    double rate;
    uint32_t inputLatency;
    uint32_t delay, outLatency;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"768000=584", 48000.0, 100, 484, 584, nullptr},
      {"768000=584", 44100.4, 100, 484, 584, nullptr},
      {"768000=584", 800000.0, 100, 0, 100,
       "Unsupported sample rate 800000.000000 in LatencyUniformer // plugin.modMain.modTest"},
      {"768000=584", 48000.0, 600, 0, 584,
       "Too high latency 600 at sample rate 48000.000000 in LatencyUniformer // plugin.modMain.modTest"},
      {"96000=300;768000=584", 48000.0, 0, 300, 300, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " at " + std::to_string(c.rate));
    bvk::CLatencyDef table;
    table.parseLatencies(CString(c.table));
    dsptest::Rig<bvk::CModLatencyUniformerModule> rig;
    rig.inputLatency = c.inputLatency;
    dsptest::LogCapture log;
    auto* m = rig.create(c.rate, 0);
    m->table = &table;
    log.lines.clear();
    rig.update(true);
    EXPECT_EQ(m->delay.getTargetDelay(), c.delay);
    EXPECT_EQ(m->outputs[0].latency, c.outLatency);
    if (c.message) {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0].rfind(c.message, 0), 0u) << log.lines[0];
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
    // The delay from zeros, over blocks of any length.
    std::vector<double> x(1200);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 1.0 + static_cast<double>(i);
    const std::vector<double> y = rig.run(x, {}, {512, 7, 300});
    for (size_t i = 0; i < y.size(); ++i)
      ASSERT_EQ(y[i], i < c.delay ? 0.0 : x[i - c.delay]) << i;
    // Reset clears the line and keeps the delay.
    m->reset();
    EXPECT_EQ(m->delay.getTargetDelay(), c.delay);
    EXPECT_EQ(rig.run({5.0})[0], c.delay ? 0.0 : 5.0);
  }
}
