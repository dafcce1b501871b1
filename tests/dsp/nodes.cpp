// The module kinds as graph nodes, made from the fixture description "Nodes.xml" and
// run inside graph containers: every kind's output equals its module driven directly
// on the node's own parameters; a unity gain hands its input block on; the FIR node
// delays an impulse by its first block and the graph reports that latency (also after
// a change); the IIR node keeps its filter memory and crossfades a frequency change,
// and starts from silence after a generator change; the leveler's output count follows
// its link through the node (whose definition is terminal-whole without saying so); the
// Grumel chain handles a step without a value that is not a number; a warmed-up graph
// of every kind runs without the system heap; faulty definitions are logged with the
// node's path and the node still delivers its channels; and the kinds with side inputs
// pass port 0 on without them (the bypass gives noise).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/Dynamics/CModAbs.h"
#include "Audio/Processes/Dynamics/CModGrumelAtk.h"
#include "Audio/Processes/Dynamics/CModGrumelEnv.h"
#include "Audio/Processes/Dynamics/CModGrumelRls.h"
#include "Audio/Processes/Dynamics/CModGrumelTR.h"
#include "Audio/Processes/Dynamics/CModLeveler.h"
#include "Audio/Processes/Dynamics/CModTubeAmp.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "Audio/Processes/Filters/CModFilterIIR.h"
#include "Audio/Processes/Mixing/CModGain.h"
#include "Audio/Processes/Mixing/CModMix.h"
#include "Audio/Processes/Mixing/CModSignalMix.h"
#include "Audio/Processes/Routing/CModBypass.h"
#include "FilterTestSupport.h"
#include "PortRig.h"
#include "graph/GraphInstance.h"

namespace bvk {
extern const CResourceTableEntry dspTestResources[];
}

namespace {

using bvk::CAudioBlock;
using bvk::CAudioChannelRec;
using bvk::CAudioModule;
using bvk::CAudioProcess;
using bvk::CAudioProcessTerminalBase;
using bvk::CString;
using graphtest::CAudioProcessBase;
using graphtest::SinkNode;
using graphtest::SourceNode;

// The fixture's shared tree.
class NodeTree : public paramtest::SharedTree {
 public:
  NodeTree() : SharedTree(load()) {}

 private:
  static const char* load() {
    static bool registered = false;
    if (!registered) bvk::CResourceReader::registerTable(bvk::dspTestResources);
    registered = true;
    return "Nodes.xml";
  }
};

using NodeInstance = graphtest::InstanceOn<NodeTree>;

// What a source delivers on a channel at sample t (0 before the start).
using Signal = double (*)(uint32_t id, int64_t t);

// Positive levels, as the Grumel stages and the divisor of the multiply module expect.
double level(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 0.55 + 0.4 * std::sin(0.05 * t + id); }
double side(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 0.5 + 0.3 * std::sin(0.031 * t + 2.0 * id); }
// A control between 0 and 1 (the signal mix's port 2).
double control(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 0.5 + 0.5 * std::sin(0.017 * t + id); }

struct PortSignals {
  Signal port[3] = {level, side, control};
};

constexpr double rate = 48000.0;

// A container made from "audio.<def>", fed on its ports 0 .. ports-1 with the channels
// (group 0) and followed by a sink that records port 0.
struct Graph {
  NodeInstance in;
  CAudioProcess* node = nullptr;
  std::vector<SourceNode*> sources;
  SinkNode* sink = nullptr;

  Graph(const char* def, const char* name, uint32_t ports, std::initializer_list<uint32_t> ids = {0, 1},
        const PortSignals& signals = PortSignals()) {
    node = in.make<CAudioProcess>(def, name);
    if (!node) return;
    for (uint32_t p = 0; p < ports; ++p) {
      SourceNode* s = in.feed(node, ids, rate, 64, p);
      s->fn = signals.port[p];
      sources.push_back(s);
    }
    sink = graphtest::sinkAfter(in, node);
  }
  // One sub-block of n samples: the block loop's change list, the sources, the graph,
  // the sink.
  void block(uint32_t n) {
    in.collector->applyQueuedChanges();
    for (SourceNode* s : sources) {
      s->length = n;
      s->process();
    }
    node->process();
    sink->process();
  }
  // The first two blocks: the children are made with the first one, their parameters
  // get their values with the second one.
  void settle() {
    block(64);
    block(64);
  }
  template <class T = CAudioProcessTerminalBase>
  T* child(const char* name) const {
    return dynamic_cast<T*>(node->findChildNode(CString(name)));
  }
  const std::vector<double>& out(uint32_t channel) { return sink->history[0][channel]; }
};

// The modules of a terminal node made once more outside the graph and driven as the
// node drives them: on the node's own definition and parameter storages, with channel
// records that mirror the node's input ports 0 to 2, fed with the sources' signals.
class DirectModules {
 public:
  DirectModules(CAudioProcessTerminalBase* node, const PortSignals& signals = PortSignals())
      : m_node(node), m_signals(signals) {
    m_set.init();
    m_pool = m_set.getPool(0);
    m_context = new bvk::CDCDAWContext();
    m_params.definition = node->definition;
    m_params.path = coretest::str(node->getName());
    for (const CAudioProcessTerminalBase::CParamRecord& r : node->params) m_params.params[r.id] = r.values;
    m_host.base = &m_params;
    for (uint32_t p = 0; p < 3; ++p) {
      const bvk::CAudioProcessPort* port = node->findPort(p);
      for (uint32_t k = 0; port && k < port->channelCount; ++k) {
        m_recs.push_back({});
        m_recs.back().channel = port->channels[k].channel;
        m_recs.back().group = port->channels[k].group;
        m_recs.back().port = p;  // which signal feeds it
        m_host.ports[p].push_back(&m_recs.back());
      }
    }
    const uint32_t n = static_cast<uint32_t>(m_host.ports[0].size());
    if (node->definition->isTerminalWhole)
      make(0, n, true);
    else
      for (uint32_t k = 0; k < n; ++k) make(k, 1, false);
  }
  ~DirectModules() {
    for (CAudioModule* m : m_modules) delete m;
    delete m_context;
    m_set.freeAll();
  }
  DirectModules(const DirectModules&) = delete;
  DirectModules& operator=(const DirectModules&) = delete;

  // A parameter change as the node delivers it.
  void update() {
    for (CAudioModule* m : m_modules) dsptest::updateModule(m, false);
  }
  // One block of n samples from sample t on.
  void block(int64_t t, uint32_t n) {
    for (CAudioChannelRec& r : m_recs) {
      r.block = m_pool->allocBlock(n * 8u);
      for (uint32_t i = 0; i < n; ++i) r.block[i] = m_signals.port[r.port](r.channel, t + i);
    }
    for (CAudioModule* m : m_modules) {
      m->blockLength = n;
      m->process();
      for (uint32_t k = 0; k < m->outputCount; ++k) {
        std::vector<double>& o = m_out[m->outputs[k].channel];
        o.insert(o.end(), m->outputs[k].block, m->outputs[k].block + n);
        CAudioBlock::releaseRef(&m->outputs[k].block);
        m->outputs[k].block = nullptr;
      }
    }
    for (CAudioChannelRec& r : m_recs) {
      CAudioBlock::releaseRef(&r.block);
      r.block = nullptr;
    }
  }
  const std::vector<double>& out(uint32_t channel) { return m_out[channel]; }

 private:
  void make(uint32_t first, uint32_t count, bool whole) {
    CAudioModule* m = m_node->createModule();
    ASSERT_NE(m, nullptr);
    m_modules.push_back(m);
    m->hostNode = &m_host;
    m->environment = m_context;
    m->blockPool = m_pool;
    m->elementIndex = static_cast<uint32_t>(m_node->elementIndex);
    m->setParamCount(m_node->highestId + 1);
    m->regParams();
    auto& port0 = m_host.ports[0];
    m->groupIndex = whole ? static_cast<uint32_t>(m_node->groupIndex) : port0[first]->group;
    m->channelKind = whole ? -1 : static_cast<int32_t>(port0[first]->channel);
    for (uint32_t k = 0; k < count; ++k) {
      m->inputs[k] = &port0[first + k];
      m->outputs[k] = {port0[first + k]->channel, port0[first + k]->group, m_node->inputLatency, nullptr};
    }
    m->inputCount = m->outputCount = count;
    m->sampleRate = m_node->inputRate;
    m->inputLatency = m_node->inputLatency;
    m->readAttrs();
    dsptest::updateModule(m, true);
  }

  CAudioProcessTerminalBase* m_node;
  PortSignals m_signals;
  bvk::CAudioBlockPoolSet m_set;
  bvk::CAudioBlockPool* m_pool = nullptr;
  bvk::CDCDAWContext* m_context = nullptr;
  dsptest::TestHost m_params;
  dsptest::PortHost m_host;
  std::deque<CAudioChannelRec> m_recs;
  std::vector<CAudioModule*> m_modules;
  std::map<uint32_t, std::vector<double>> m_out;
};

// The same samples, bit for bit (the first few differences reported).
void expectSame(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int failures = 0;
  for (size_t i = 0; i < got.size() && failures < 5; ++i)
    if (!(got[i] == want[i])) {
      ADD_FAILURE() << what << ": sample " << i << " graph " << got[i] << " direct " << want[i];
      ++failures;
    }
}

template <class N>
bool isNode(const CAudioProcessBase* n) {
  return dynamic_cast<const N*>(n) != nullptr;
}

struct KindCase {
  const char* name;  // "audio.kinds.<name>", its module "m"
  uint32_t ports;    // input ports the module reads
  bool (*isKind)(const CAudioProcessBase*);
  int32_t modules;  // on two channels
};

const KindCase kindCases[] = {
    {"abs", 1, isNode<bvk::CModAbs>, 2},
    {"bypass", 2, isNode<bvk::CModBypass>, 2},
    {"atk", 1, isNode<bvk::CModGrumelAtk>, 2},
    {"atkInv", 1, isNode<bvk::CModGrumelAtk>, 2},
    {"env", 2, isNode<bvk::CModGrumelEnv>, 2},
    {"rls", 1, isNode<bvk::CModGrumelRls>, 2},
    {"tr", 1, isNode<bvk::CModGrumelTR>, 2},
    {"leveler", 1, isNode<bvk::CModLeveler>, 1},
    {"tube", 1, isNode<bvk::CModTubeAmp>, 2},
    {"gain", 1, isNode<bvk::CModGain>, 2},
    {"mix", 2, isNode<bvk::CModMix>, 2},
    {"mult", 2, isNode<bvk::CModMult>, 2},
    {"div", 2, isNode<bvk::CModMult>, 2},
    {"sigmix", 3, isNode<bvk::CModSignalMix>, 2},
    {"iir", 1, isNode<bvk::CModFilterIIR>, 2},
    {"fir", 1, isNode<bvk::CModFilterFIR>, 2},
};

}  // namespace

TEST(ModuleNodes, EveryKindFromItsDescriptionEqualsItsModuleDrivenDirectly) {
  const uint32_t lengths[] = {64, 37, 128, 5, 512, 1, 300, 64};
  for (const KindCase& c : kindCases) {
    SCOPED_TRACE(c.name);
    Graph g((std::string("kinds.") + c.name).c_str(), c.name, c.ports);
    ASSERT_NE(g.node, nullptr);
    coretest::LogCapture log;
    g.block(lengths[0]);
    auto* node = g.child("m");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(c.isKind(node));
    EXPECT_EQ(node->slots.count, c.modules);
    DirectModules direct(node);
    direct.block(0, lengths[0]);
    int64_t t = lengths[0];
    for (size_t i = 1; i < sizeof(lengths) / sizeof(lengths[0]); ++i) {
      g.block(lengths[i]);
      // The parameters made with the node get their values with the second block.
      if (i == 1) direct.update();
      direct.block(t, lengths[i]);
      t += lengths[i];
    }
    for (uint32_t channel : {0u, 1u})
      expectSame(g.out(channel), direct.out(channel), std::string(c.name) + " channel " + std::to_string(channel));
    // Every parameter the modules ask for is there, every array is found.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  }
}

// A channel that joins the node's one input port and leaves it again (a side-chain's
// channels coming and going before them) changes nothing for the module of a channel that
// stays: its output runs on as the same module's driven alone, bit for bit, with its
// filter memory, envelope or delay line as it was.
TEST(ModuleNodes, AChannelThatComesAndGoesLeavesTheStateOfTheOthers) {
  for (const KindCase& c : kindCases) {
    if (c.ports != 1 || c.modules != 2) continue;  // one port, a module per channel
    SCOPED_TRACE(c.name);
    Graph g((std::string("kinds.") + c.name).c_str(), c.name, 1, {0});
    ASSERT_NE(g.node, nullptr);
    g.block(64);
    auto* node = g.child("m");
    ASSERT_NE(node, nullptr);
    DirectModules direct(node);
    direct.block(0, 64);
    int64_t t = 64;
    for (int b = 1; b < 24; ++b, t += 64) {
      if (b == 8) graphtest::setChannels(g.sources[0], graphtest::channels({0, 1}), rate);
      if (b == 16) graphtest::setChannels(g.sources[0], graphtest::channels({0}), rate);
      g.block(64);
      // The parameters made with the node get their values with the second block.
      if (b == 1) direct.update();
      direct.block(t, 64);
    }
    EXPECT_EQ(node->slots.count, 1);
    expectSame(g.out(0), direct.out(0), std::string(c.name) + " channel 0");
  }
}

TEST(ModuleNodes, AUnityGainHandsItsInputBlockOn) {
  NodeInstance in;
  auto* node = in.make<bvk::CModGain>("kinds.gain.m", "unity");
  ASSERT_NE(node, nullptr);
  SourceNode* src = in.feed(node, {0, 1});
  SinkNode* sink = graphtest::sinkAfter(in, node);
  in.setAudio("plugin.unity.gain", 1.0);
  in.setAudio("plugin.unity.polarity", 0.0);
  src->process();
  node->process();
  sink->process();
  ASSERT_EQ(node->processCount, 2);

  // The node's own steps, watched between the module and the hand-over.
  src->process();
  const bvk::CAudioProcessPort* port = node->findPort(0);
  double* delivered[2] = {port->channelPtrs[0]->block, port->channelPtrs[1]->block};
  for (double* b : delivered) CAudioBlock::addRef(b);  // kept to look at after the sink
  node->gatherInputs();
  for (int32_t i = 0; i < node->processCount; ++i) {
    CAudioModule* m = node->processList[i];
    const uint32_t before = CAudioBlock::getRefCount(delivered[i]);
    m->blockLength = node->blockLength;
    EXPECT_EQ(m->process(), delivered[i]);
    EXPECT_EQ(m->outputs[0].block, delivered[i]);
    EXPECT_EQ(CAudioBlock::getRefCount(delivered[i]), before + 1);
  }
  node->writeOutputs();
  node->releaseBlocks();
  // The sink holds the very blocks; only its reference and the test's are left.
  const bvk::CAudioProcessPort* sinkPort = sink->findPort(0);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(sinkPort->channelPtrs[k]->block, delivered[k]);
    EXPECT_EQ(CAudioBlock::getRefCount(delivered[k]), 2u);
  }
  sink->process();
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(sink->seen[0][k].samples[5], graphtest::wave(k, 64 + 5));
    CAudioBlock::release(delivered[k]);
  }
}

// A node whose last sub-block passed its block, or ran its modules, with nothing changed
// takes a shorter way through the next one; a parameter change, a new block length and a
// new input layout must each reach it in the very sub-block they come with, also
// together.
TEST(ModuleNodes, ANodeOnItsUsualSubBlocksTakesEachChangeInTheNextOne) {
  NodeInstance in;
  auto* node = in.make<bvk::CModGain>("kinds.gain.m", "usual");
  ASSERT_NE(node, nullptr);
  SourceNode* src = in.feed(node, {0});
  SinkNode* sink = graphtest::sinkAfter(in, node);
  in.setAudio("plugin.usual.polarity", 0.0);
  const auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) {
      src->process();
      node->process();
      sink->process();
    }
  };
  // The samples the sink saw last of the channel, against the source's times gain.
  const auto expectGain = [&](uint32_t channel, double gain, const char* what) {
    ASSERT_LT(channel, sink->seen[0].size()) << what;
    const std::vector<double>& got = sink->seen[0][channel].samples;
    ASSERT_EQ(got.size(), src->length) << what;
    for (uint32_t i = 0; i < src->length; ++i)
      ASSERT_EQ(got[i], gain * graphtest::wave(channel, src->time - src->length + i)) << what << ", sample " << i;
  };
  const struct {
    double gain;  // 1 passes the input on
    const char* what;
  } changes[] = {{1.0, "passing"}, {0.5, "from passing to a gain"}, {0.25, "another gain"}, {1.0, "back to passing"}};
  for (const auto& c : changes) {
    in.setAudio("plugin.usual.gain", c.gain);
    for (int i = 0; i < 3; ++i) {  // the change's sub-block, then two usual ones
      steps(1);
      expectGain(0, c.gain, c.what);
    }
  }
  src->length = 32;
  steps(1);
  expectGain(0, 1.0, "passing, a shorter block");
  in.setAudio("plugin.usual.gain", 0.5);
  steps(2);
  src->length = 48;
  steps(1);
  expectGain(0, 0.5, "a gain, a longer block");
  graphtest::setChannels(src, graphtest::channels({0, 1}));
  steps(1);
  expectGain(0, 0.5, "a channel more");
  expectGain(1, 0.5, "the new channel");
  // A value that changes with the layout reaches the module that keeps its channel.
  in.setAudio("plugin.usual.gain", 0.25);
  graphtest::setChannels(src, graphtest::channels({0}));
  steps(1);
  expectGain(0, 0.25, "a new gain with a channel less");
}

TEST(ModuleNodes, FIRNodeDelaysAnImpulseByItsFirstBlockAndTheGraphReportsTheLatency) {
  PortSignals impulses;
  impulses.port[0] = [](uint32_t id, int64_t t) { return t == 100 + 200 * static_cast<int64_t>(id) ? 1.0 : 0.0; };
  Graph g("kinds.fir", "fir", 1, {0, 1}, impulses);
  ASSERT_NE(g.node, nullptr);
  auto* out = g.in.make<bvk::CModOutput>("out");
  ASSERT_NE(out, nullptr);
  g.node->addOutputLink(out, 0, 0);
  out->hostChannelCount = 2;
  out->is64BitOutput = 1;
  std::vector<double> host(2 * 64);
  void* buffers[2] = {host.data(), host.data() + 64};
  auto block = [&] {
    g.block(64);
    out->writeHostOutput(buffers, 64, 0);
  };

  // The low-pass the node's generator designs from the node's values.
  auto* gen = g.in.tree.find<bvk::CAudioFilterGen>("audio.flt.firlp");
  ASSERT_NE(gen, nullptr);
  flttest::Values values{{"length", 0.000625}, {"freq", 12000.0}, {"beta", 8.0}};
  bvk::CAudioFilterDesign design;
  gen->design(design, values.params(), nullptr, rate);
  ASSERT_EQ(design.sections.count, 1);
  const std::vector<double> taps(design.sections[0]->a.begin(), design.sections[0]->a.end());
  const uint32_t half = static_cast<uint32_t>(design.latency);
  ASSERT_EQ(taps.size(), 2u * half + 1u);

  for (int i = 0; i < 10; ++i) block();
  EXPECT_EQ(g.in.env->latency.load(), 128u + half);
  EXPECT_EQ(g.child("m")->outputChannels[0].latency, 128u + half);
  for (uint32_t channel : {0u, 1u}) {
    const std::vector<double>& y = g.out(channel);
    const int64_t at = 100 + 200 * static_cast<int64_t>(channel) + 128;
    for (int64_t t = 0; t < static_cast<int64_t>(y.size()); ++t) {
      const int64_t k = t - at;
      const double want = k >= 0 && k < static_cast<int64_t>(taps.size()) ? taps[static_cast<size_t>(k)] : 0.0;
      ASSERT_NEAR(y[static_cast<size_t>(t)], want, 1e-13) << "channel " << channel << " sample " << t;
    }
  }

  // A first block of 256 samples: the node re-reads its outputs, the graph reports
  // the new latency.
  g.in.setAudio("plugin.fir.m.latency", 8.0);
  block();
  EXPECT_EQ(g.child("m")->outputChannels[0].latency, 256u + half);
  EXPECT_EQ(g.in.env->latency.load(), 256u + half);
}

TEST(ModuleNodes, IIRNodeKeepsItsFilterMemoryThroughAFrequencyChangeAndCrossfadesIt) {
  PortSignals dcAndTone;
  dcAndTone.port[0] = [](uint32_t, int64_t t) {
    return t < 0 ? 0.0 : 1.0 + 0.2 * std::sin(2.0 * 3.14159265358979323846 * 2000.0 * t / rate);
  };
  Graph g("kinds.iir", "iir", 1, {0}, dcAndTone);
  ASSERT_NE(g.node, nullptr);
  g.block(64);
  auto* node = g.child<bvk::CModFilterIIR>("m");
  ASSERT_NE(node, nullptr);
  DirectModules direct(node, dcAndTone);
  direct.block(0, 64);
  g.block(64);
  direct.update();
  direct.block(64, 64);
  int64_t t = 128;
  auto run = [&](int blocks) {
    for (int i = 0; i < blocks; ++i, t += 64) {
      g.block(64);
      direct.block(t, 64);
    }
  };
  auto* module = static_cast<bvk::CModFilterIIRModule*>(node->slots[0]->current);
  run(98);
  ASSERT_EQ(module->states.count, 1);
  const double* memory = module->states[0].stateBlock;

  // 1 kHz to 8 kHz: the running section moves to the new coefficients.
  const size_t change = static_cast<size_t>(t);
  g.in.setAudio("plugin.iir.m.freq", 8000.0);
  direct.update();
  run(50);
  EXPECT_EQ(module->states.count, 1);
  EXPECT_EQ(module->states[0].stateBlock, memory);
  const std::vector<double>& y = g.out(0);
  // The low-pass passes the constant part throughout: no restart from silence.
  for (size_t i = change; i < change + 64; ++i) EXPECT_GT(y[i], 0.7) << i;
  // The tone's amplitude (peak to peak / 2) moves from the old response to the new one
  // over the crossfade (25 ms).
  auto amplitude = [&](size_t from, size_t to) {
    double lo = y[from], hi = y[from];
    for (size_t i = from; i < to; ++i) {
      lo = std::min(lo, y[i]);
      hi = std::max(hi, y[i]);
    }
    return 0.5 * (hi - lo);
  };
  const double before = amplitude(change - 480, change);
  const double middle = amplitude(change + 576, change + 624);
  const double after = amplitude(change + 1800, change + 2400);
  EXPECT_LT(before, 0.1);
  EXPECT_GT(after, 0.18);
  EXPECT_GT(middle, before + 0.1 * (after - before));
  EXPECT_LT(middle, after - 0.1 * (after - before));

  // Another generator (the high-pass) starts from silence: its first samples answer
  // the constant part, which then decays.
  const size_t switched = static_cast<size_t>(t);
  g.in.setAudio("plugin.iir.m.index", 2.0);
  direct.update();
  run(40);
  EXPECT_GT(y[switched], 0.4);  // b0 of the 8 kHz high-pass (0.46) times the input
  double mean = 0.0;
  for (size_t i = switched + 2016; i < switched + 2496; ++i) mean += y[i];
  EXPECT_NEAR(mean / 480.0, 0.0, 0.01);
  expectSame(g.out(0), direct.out(0), "iir");
}

TEST(ModuleNodes, TheLevelerOutputCountFollowsItsLinkThroughTheNode) {
  Graph g("kinds.leveler", "leveler", 1);
  ASSERT_NE(g.node, nullptr);
  g.settle();
  auto* node = g.child("m");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->outputChannelCount, 2u);

  // Full linking: one output, the common value (power mode: the root of the peak
  // square blended a quarter of the way to the mean square).
  g.in.setAudio("plugin.leveler.m.link", 1.0);
  g.block(64);
  EXPECT_EQ(node->outputChannelCount, 1u);
  ASSERT_EQ(g.sink->seen[0].size(), 1u);
  EXPECT_EQ(g.sink->seen[0][0].channel, 0u);
  for (uint32_t i = 0; i < 64; ++i) {
    const double a = level(0, 128 + i), b = level(1, 128 + i);
    const double peak = std::max(a * a, b * b), mean = 0.5 * (a * a + b * b);
    EXPECT_NEAR(g.sink->seen[0][0].samples[i], std::sqrt(peak + (mean - peak) * 0.25), 1e-12) << i;
  }

  // Back to partial linking: an output per channel again.
  g.in.setAudio("plugin.leveler.m.link", 0.5);
  g.block(64);
  EXPECT_EQ(node->outputChannelCount, 2u);
  EXPECT_EQ(g.sink->seen[0].size(), 2u);
}

TEST(ModuleNodes, TheGrumelChainHandlesAStepWithoutValuesThatAreNotNumbers) {
  // Silence, then a 1 kHz tone of amplitude 0.8 from sample 2000 on.
  PortSignals step;
  step.port[0] = [](uint32_t id, int64_t t) {
    return t < 2000 ? 0.0 : 0.8 * std::sin(2.0 * 3.14159265358979323846 * 1000.0 * t / rate + id);
  };
  for (bool zeroTimes : {false, true}) {
    SCOPED_TRACE(zeroTimes ? "every time 0" : "the description's times");
    Graph g("grumel", "grumel", 1, {0, 1}, step);
    ASSERT_NE(g.node, nullptr);
    if (zeroTimes)
      for (const char* p : {"plugin.grumel.rls.release", "plugin.grumel.atk.attack", "plugin.grumel.tr.attack",
                            "plugin.grumel.tr.release", "plugin.grumel.env.release"})
        g.in.setAudio(p, 0.0);
    g.block(64);
    // Sinks after the stages, to look at what they hand on.
    std::map<std::string, SinkNode*> probes;
    for (const char* stage : {"level", "rls", "atk", "tr", "env"}) {
      CAudioProcessBase* n = g.child<CAudioProcessBase>(stage);
      ASSERT_NE(n, nullptr) << stage;
      probes[stage] = g.in.rig.make<SinkNode>("plugin.probe");
      n->addOutputLink(probes[stage], 0, 0);
    }
    for (int i = 0; i < 80; ++i) {
      g.block(64);
      for (auto& p : probes) p.second->process();
    }
    const size_t before = 2000 - 64;  // probe index of sample 2000
    for (auto& p : probes)
      for (uint32_t channel : {0u, 1u}) {
        const std::vector<double>& v = p.second->history[0][channel];
        ASSERT_EQ(v.size(), 80u * 64u);
        for (size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(std::isfinite(v[i])) << p.first << " " << i;
      }
    for (uint32_t channel : {0u, 1u}) {
      for (double v : g.out(channel)) ASSERT_TRUE(std::isfinite(v));
      const std::vector<double>& gain = probes["rls"]->history[0][channel];
      const std::vector<double>& smooth = probes["atk"]->history[0][channel];
      const std::vector<double>& amount = probes["env"]->history[0][channel];
      // At rest the gain computer gives its resting gain; the tone pulls it down, and
      // the attack stage follows.
      EXPECT_GT(gain[before - 1], 1.0);
      EXPECT_LT(*std::min_element(gain.begin() + before, gain.end()), gain[before - 1] - 0.1);
      EXPECT_LT(smooth.back(), smooth[before - 1]);
      for (double a : amount) {
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, 0.99995);
      }
    }
  }
}

TEST(ModuleNodes, AWarmedUpGraphOfEveryKindRunsWithoutTheSystemHeap) {
  Graph g("kinds", "kinds", 3);
  ASSERT_NE(g.node, nullptr);
  g.in.env->setProcessing(true);
  auto cycle = [&](double gain, double freq) {
    for (int i = 0; i < 4; ++i) g.block(64);
    g.in.setAudio("plugin.kinds.gain.m.gain", gain);
    g.in.setAudio("plugin.kinds.iir.m.freq", freq);
    for (int i = 0; i < 4; ++i) g.block(64);
    g.in.setAudio("plugin.kinds.leveler.m.link", 1.0);
    for (int i = 0; i < 2; ++i) g.block(64);
    g.in.setAudio("plugin.kinds.leveler.m.link", 0.5);
    for (int i = 0; i < 4; ++i) g.block(64);
  };
  cycle(0.25, 2000.0);
  g.in.collector->flushDeferredWrites();
  cycle(0.5, 1000.0);
  ASSERT_EQ(g.node->sequence.count, static_cast<int32_t>(sizeof(kindCases) / sizeof(kindCases[0])));
  ASSERT_GT(g.out(0).size(), 0u);
  g.sink->record = false;  // its history grows on the system heap
  {
    tarnotest::AllocScope scope;
    cycle(0.75, 3000.0);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  g.in.env->setProcessing(false);
}

namespace {

// Whether a log line holds every one of the texts.
bool logged(const std::vector<std::string>& lines, std::initializer_list<const char*> texts) {
  for (const std::string& line : lines) {
    bool all = true;
    for (const char* t : texts) all = all && line.find(t) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace

TEST(ModuleNodes, AFaultyDefinitionIsLoggedWithTheNodePathAndTheNodeStillDeliversItsChannels) {
  struct Case {
    const char* def;  // under "audio.faults"
    std::initializer_list<const char*> log;  // texts of one log line
    double factor;  // output = input x factor
  };
  const Case cases[] = {
      {"iirMissing", {"The 'gen-array' 'shared::audio.fltarray.none' not found.", " // plugin.iirMissing"}, 1.0},
      // No array is no fault; the generator index has no allocation.
      {"iirNone", {"regModuleParam error 0 // plugin.iirNone"}, 1.0},
      {"firNone", {"The 'gen-array' '' not found.", " // plugin.firNone"}, 1.0},
      // The mute and the polarity have no allocation: the module's defaults (off).
      {"gainPartial", {"regModuleParam error 1 // plugin.gainPartial"}, 0.5},
      {"gainPartial", {"regModuleParam error 2 // plugin.gainPartial"}, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    NodeInstance in;
    coretest::LogCapture log;
    auto* node = in.make<CAudioProcessTerminalBase>((std::string("faults.") + c.def).c_str(), c.def);
    ASSERT_NE(node, nullptr);
    SourceNode* src = in.feed(node, {0, 1});
    SinkNode* sink = graphtest::sinkAfter(in, node);
    for (int i = 0; i < 3; ++i) {
      in.collector->applyQueuedChanges();
      src->process();
      node->process();
      sink->process();
    }
    EXPECT_TRUE(logged(log.lines, c.log)) << (log.lines.empty() ? std::string("nothing logged") : log.lines.front());
    EXPECT_FALSE(std::string(c.def) == "iirNone" && logged(log.lines, {"gen-array"}));
    EXPECT_EQ(node->outputChannelCount, 2u);
    for (uint32_t channel : {0u, 1u}) {
      const std::vector<double>& y = sink->history[0][channel];
      ASSERT_EQ(y.size(), 3u * 64u);
      for (int64_t t = 128; t < 192; ++t)
        ASSERT_EQ(y[static_cast<size_t>(t)], graphtest::wave(channel, t) * c.factor) << channel << " " << t;
    }
  }
}

TEST(ModuleNodes, WithoutTheirSideInputsTheSideInputKindsPassPortZeroAndTheBypassGivesNoise) {
  struct Case {
    const char* name;  // "audio.kinds.<name>", fed on port 0 only
    bool noise;        // else the input passes unchanged
  };
  const Case cases[] = {{"mix", false}, {"mult", false}, {"div", false}, {"sigmix", false}, {"bypass", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g((std::string("kinds.") + c.name).c_str(), c.name, 1);
    ASSERT_NE(g.node, nullptr);
    g.settle();
    g.block(64);
    for (uint32_t channel : {0u, 1u}) {
      const std::vector<double>& y = g.out(channel);
      ASSERT_EQ(y.size(), 192u);
      for (int64_t t = 128; t < 192; ++t) {
        const double v = y[static_cast<size_t>(t)];
        if (c.noise) {
          ASSERT_LE(std::fabs(v), std::ldexp(1.0, -42)) << t;
        } else {
          ASSERT_EQ(v, level(channel, t)) << t;
        }
      }
    }
  }
}
