// Stack and multiband nodes made from the fixture description: instances per group and
// lane with their run order and depth changes, band counts, the split into bands and
// their sum at the consumer, and a multiband definition that fails to start.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "GraphDesc.h"

using namespace graphtest;
using bvk::CAudioProcessMB;
using bvk::CAudioProcessStack;

namespace {

double channelLevel(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 1.0 + id; }

void writeBaseRow(bvk::CAudioParam* p, const std::vector<double>& v) {
  if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
  bvk::CAudioParamChange c;
  c.group = bvk::CAudioParamChange::allGroups;
  c.count = static_cast<int32_t>(v.size());
  c.truncate = 1;
  c.values = v.data();
  bvk::CAudioParamCollector::applyToAudio(p, c);
}

void writeBaseRow(Instance& in, const char* path, const std::vector<double>& v) {
  bvk::CAudioParam* p = in.collector->getParam(CString(path));
  ASSERT_NE(p, nullptr) << path;
  writeBaseRow(p, v);
}

void runSteps(Instance& in, CAudioProcessBase* node, SinkNode* sink, int n = 1) {
  for (int i = 0; i < n; ++i) {
    in.src->process();
    node->process();
    sink->process();
  }
}

// {group, element} of the nodes of a run list.
template <class L>
std::vector<std::pair<int32_t, int32_t>> runOrder(const L& list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < list.count; ++i) out.emplace_back(list[i]->groupIndex, list[i]->elementIndex);
  return out;
}

// First sample of each channel at port 0 of the sink, by channel number.
std::vector<double> firsts(SinkNode* sink) {
  std::vector<double> out(16, -1.0);
  for (const auto& s : sink->seen[0]) out[s.channel] = s.samples[0];
  return out;
}

}  // namespace

// ---- stack ----------------------------------------------------------------------------------

TEST(GraphStack, ChannelStackInstancesPerGroupRunInLevelOrder) {
  Instance in;
  auto* stack = in.make<CAudioProcessStack>("stackCh");
  ASSERT_NE(stack, nullptr);
  SourceNode* src = in.feed(stack, {0});
  src->fn = channelLevel;
  setChannels(src, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}});
  SinkNode* sink = sinkAfter(in, stack);
  writeBaseRow(in, "plugin.stackCh.depth", {2});
  runSteps(in, stack, sink, 2);
  // Group 0: level 0 lanes 0 and 1, level 1 lanes 0 and 1; then group 1 levels 0 and 1.
  const std::vector<std::pair<int32_t, int32_t>> order = {{0, 0}, {0, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
  EXPECT_EQ(runOrder(stack->runList), order);
  ASSERT_EQ(stack->records.count, 2);
  EXPECT_EQ(stack->records[0]->laneCount, 2u);
  EXPECT_EQ(stack->records[1]->laneCount, 1u);
  // Each lane carries its own channel; factor 2 per level.
  const std::vector<double> out = firsts(sink);
  EXPECT_EQ(out[0], 4.0);
  EXPECT_EQ(out[1], 8.0);
  EXPECT_EQ(out[2], 12.0);
  for (const auto& s : sink->seen[0]) EXPECT_EQ(s.group, s.channel == 2 ? 1u : 0u);
}

TEST(GraphStack, DepthFollowsTheParameter) {
  Instance in;
  auto* stack = in.make<CAudioProcessStack>("stackCh");
  ASSERT_NE(stack, nullptr);
  in.feed(stack, {0}, 48000.0, 16)->fn = channelLevel;
  SinkNode* sink = sinkAfter(in, stack);
  // Depth 1 until the parameter has a value.
  runSteps(in, stack, sink);
  EXPECT_EQ(firsts(sink)[0], 2.0);
  writeBaseRow(in, "plugin.stackCh.depth", {2});
  runSteps(in, stack, sink);
  EXPECT_EQ(firsts(sink)[0], 4.0);
  CAudioProcessBase* level1 = stack->records[0]->levels[1]->instances[0]->node;
  // 2 to 3: level 2 is appended and alone delivers; lower levels keep their nodes.
  writeBaseRow(in, "plugin.stackCh.depth", {3});
  runSteps(in, stack, sink);
  EXPECT_EQ(firsts(sink)[0], 8.0);
  EXPECT_EQ(stack->records[0]->levels[1]->instances[0]->node, level1);
  ASSERT_EQ(sink->seen[0].size(), 1u);
  // Back to 2: level 1 delivers again.
  writeBaseRow(in, "plugin.stackCh.depth", {2});
  runSteps(in, stack, sink);
  EXPECT_EQ(firsts(sink)[0], 4.0);
  EXPECT_EQ(stack->records[0]->levels.count, 2);
  // Halves away from zero; 0 and below leave no instance, and the input is relayed.
  const std::pair<double, int32_t> cases[] = {{2.5, 3}, {0.0, 0}, {-1.0, 0}, {-0.4, 0}, {1.0, 1}};
  for (const auto& c : cases) {
    writeBaseRow(in, "plugin.stackCh.depth", {c.first});
    runSteps(in, stack, sink);
    EXPECT_EQ(stack->records[0]->levels.count, c.second) << c.first;
    EXPECT_EQ(stack->runList.count, c.second) << c.first;
    double expect = 1.0;
    for (int32_t l = 0; l < c.second; ++l) expect *= 2.0;
    ASSERT_EQ(sink->seen[0].size(), 1u) << c.first;
    EXPECT_EQ(firsts(sink)[0], expect) << c.first;
  }
}

TEST(GraphStack, GroupStackFollowsTheGroupsOfItsInput) {
  Instance in;
  auto* stack = in.make<CAudioProcessStack>("stackGrp");
  ASSERT_NE(stack, nullptr);
  SourceNode* src = in.feed(stack, {0}, 48000.0, 16);
  src->fn = channelLevel;
  SinkNode* sink = sinkAfter(in, stack);
  runSteps(in, stack, sink);
  ASSERT_EQ(stack->runList.count, 1);  // no stack-param: depth 1
  CAudioProcessBase* first = stack->runList[0];
  // A channel joining the group adds no instance; the lane carries it too.
  setChannels(src, {{0, 0, 0}, {1, 0, 0}});
  runSteps(in, stack, sink);
  ASSERT_EQ(stack->runList.count, 1);
  EXPECT_EQ(stack->runList[0], first);
  std::vector<double> out = firsts(sink);
  EXPECT_EQ(out[0], 3.0);
  EXPECT_EQ(out[1], 6.0);
  // A second group gets its own instance; the first group's record goes when its
  // channels leave.
  setChannels(src, {{0, 0, 0}, {1, 3, 0}});
  runSteps(in, stack, sink);
  EXPECT_EQ(runOrder(stack->runList), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {3, 0}}));
  setChannels(src, {{1, 3, 0}});
  runSteps(in, stack, sink);
  ASSERT_EQ(stack->records.count, 1);
  EXPECT_EQ(stack->records[0]->group, 3u);
  EXPECT_EQ(runOrder(stack->runList), (std::vector<std::pair<int32_t, int32_t>>{{3, 0}}));
  out = firsts(sink);
  EXPECT_EQ(out[1], 6.0);
  EXPECT_EQ(out[0], -1.0);
  // Channel ids of 16 and more stay outside the tables.
  setChannels(src, {{1, 3, 0}, {17, 3, 0}});
  runSteps(in, stack, sink);
  EXPECT_EQ(stack->records[0]->channelTotal, 1u);
}

// ---- multiband ------------------------------------------------------------------------------

TEST(GraphMultiband, BandCountFromCountAndFrequencies) {
  struct Case {
    double count;
    std::vector<double> freqs;
    int32_t bands;
  };
  const Case cases[] = {
      {4, {200, 2000, 8000}, 4}, {4, {200, 30000, 8000}, 2}, {4, {2000, 1000}, 2}, {3, {200, 2000, 8000}, 3},
      {0, {200}, 1},             {-2, {200}, 1},             {4, {}, 1},           {2.5, {100, 200, 300}, 3},
  };
  for (const Case& c : cases) {
    Instance in;
    auto* mb = in.make<CAudioProcessMB>("mb");
    ASSERT_NE(mb, nullptr);
    in.feed(mb, {0}, 48000.0, 16);
    SinkNode* sink = sinkAfter(in, mb);
    writeBaseRow(in, "plugin.mb.count", {c.count});
    writeBaseRow(in, "plugin.mb.freqs", c.freqs);
    runSteps(in, mb, sink);
    EXPECT_EQ(mb->bands.count, c.bands) << c.count << " " << c.freqs.size();
  }
}

TEST(GraphMultiband, BandsSplitTheInputAndAddUpAtTheConsumer) {
  Instance in;
  auto* mb = in.make<CAudioProcessMB>("mb");  // stacked too: still a multiband node
  ASSERT_NE(mb, nullptr);
  EXPECT_EQ(mb->passThroughPorts.count, 2);
  EXPECT_EQ(mb->passThroughPorts[0], 1);
  EXPECT_EQ(mb->passThroughPorts[1], 3);
  in.feed(mb, {0, 1}, 48000.0, 32);
  SinkNode* sink = sinkAfter(in, mb);
  writeBaseRow(in, "plugin.mb.freqs", {100, 1000, 5000});
  // Band b carries 0.5^(b+1) of the input, the last band the rest: the sum is the input.
  for (double count : {3.0, 4.0, 2.0, 1.0, 3.0}) {
    writeBaseRow(in, "plugin.mb.count", {count});
    runSteps(in, mb, sink, 2);
    ASSERT_EQ(mb->bands.count, static_cast<int32_t>(count));
    ASSERT_EQ(sink->seen[0].size(), 2u);
    for (const auto& s : sink->seen[0])
      for (uint32_t i = 0; i < 32; ++i)
        EXPECT_NEAR(s.samples[i], wave(s.channel, in.src->time - 32 + i), 1e-12) << count << " " << i;
  }
  // Three bands: lp0, hp0, process 0, lp1, hp1, process 1, process 2.
  std::vector<std::string> names;
  for (int32_t i = 0; i < mb->runList.count; ++i) {
    const std::string n = coretest::str(mb->runList[i]->getName());
    names.push_back(n.substr(n.rfind('.') + 1) + std::to_string(mb->runList[i]->elementIndex));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"lp0", "hp0", "mod0", "lp1", "hp1", "mod1", "mod2"}));
}

TEST(GraphMultiband, WithoutHighPassEveryBandFiltersTheInput) {
  Instance in;
  auto* mb = in.make<CAudioProcessMB>("mbNoHp");
  ASSERT_NE(mb, nullptr);
  in.feed(mb, {0}, 48000.0, 16)->fn = channelLevel;
  SinkNode* sink = sinkAfter(in, mb);
  writeBaseRow(in, "plugin.mbNoHp.freqs", {100, 1000});
  writeBaseRow(in, "plugin.mbNoHp.count", {3});
  runSteps(in, mb, sink);
  ASSERT_EQ(mb->bands.count, 3);
  EXPECT_EQ(firsts(sink)[0], 1.5);  // three bands of half the input
  for (int32_t b = 0; b < 3; ++b) {
    EXPECT_EQ(mb->bands[b]->hpNodes.count, 0);
    ASSERT_EQ(mb->bands[b]->lpNodes.count, 1);
    EXPECT_EQ(mb->bands[b]->lpNodes[0]->elementIndex, b);
  }
  // One band takes the input unfiltered.
  writeBaseRow(in, "plugin.mbNoHp.count", {1});
  runSteps(in, mb, sink);
  EXPECT_EQ(mb->bands.count, 1);
  EXPECT_EQ(mb->runList.count, 1);
  EXPECT_EQ(firsts(sink)[0], 1.0);
}

TEST(GraphMultiband, PassThroughPortReachesEveryBandUnfiltered) {
  Instance in;
  auto* mb = in.make<CAudioProcessMB>("mb");
  ASSERT_NE(mb, nullptr);
  in.feed(mb, {0}, 48000.0, 16);
  auto* key = in.rig.make<SourceNode>("plugin.key");
  setChannels(key, channels({0}));
  key->addOutputLink(mb, 1, 0);
  auto* other = in.rig.make<SourceNode>("plugin.other");
  setChannels(other, channels({0}));
  other->addOutputLink(mb, 2, 0);
  SinkNode* sink = sinkAfter(in, mb);
  writeBaseRow(in, "plugin.mb.freqs", {100, 1000});
  writeBaseRow(in, "plugin.mb.count", {3});
  in.src->process();
  key->process();
  other->process();
  mb->process();
  sink->process();
  ASSERT_EQ(mb->bands.count, 3);
  for (int32_t b = 0; b < 3; ++b) {
    const CAudioProcessMB::CBand* band = mb->bands[b];
    // Port 1 is forwarded to the process as it is; port 2 goes through filters.
    bvk::CAudioProcessPort* p1 = band->process->findPort(1);
    ASSERT_NE(p1, nullptr) << b;
    EXPECT_EQ(p1->channelCount, 1u);
    EXPECT_EQ(band->lpNodes.count > 1 ? band->lpNodes[1] : nullptr, nullptr) << b;
    if (b < 2) {
      ASSERT_GT(band->lpNodes.count, 2) << b;
      EXPECT_NE(band->lpNodes[2], nullptr) << b;
    }
  }
}

TEST(GraphMultiband, MissingParameterFailsInitAndTheNodeStaysInert) {
  Instance in;
  auto* def = in.tree.find<CAudioProcessDefBase>("audio.mbBad");
  ASSERT_NE(def, nullptr);
  CString name("plugin.mbBad");
  CAudioProcessBase* node = nullptr;
  paramtest::Err err(def->instantiate(&node, &name, &in.rig.context, 0, 0, in.rig.pool, false, false));
  EXPECT_NE(err.all().find("No 'multiband-freq-param' attribute defined."), std::string::npos) << err.all();
  EXPECT_TRUE(err.hasLocation("Sources/Audio/Graph/CAudioProcessMB", "plugin.mbBad")) << err.all();
  ASSERT_NE(node, nullptr);
  in.made.push_back(node);
  in.feed(node, {0}, 48000.0, 16)->fn = channelLevel;
  SinkNode* sink = sinkAfter(in, node);
  runSteps(in, node, sink);
  EXPECT_EQ(static_cast<CAudioProcessMB*>(node)->bands.count, 0);
  EXPECT_EQ(firsts(sink)[0], 1.0);  // port 0 relays
}

TEST(GraphMultiband, InputPortAppearingLaterIsSplitIntoEveryBand) {
  Instance in;
  auto* mb = in.make<CAudioProcessMB>("mb");
  ASSERT_NE(mb, nullptr);
  in.feed(mb, {0}, 48000.0, 16);
  SinkNode* sink = sinkAfter(in, mb);
  writeBaseRow(in, "plugin.mb.freqs", {100, 1000});
  writeBaseRow(in, "plugin.mb.count", {3});
  runSteps(in, mb, sink);
  ASSERT_EQ(mb->bands.count, 3);
  // Port 2 appears: it gets the same filter chain, each band fed by the band before.
  auto* late = in.rig.make<SourceNode>("plugin.late");
  late->length = 16;
  setChannels(late, channels({5}));
  late->addOutputLink(mb, 2, 0);
  for (int k = 0; k < 2; ++k) {
    in.src->process();
    late->process();
    mb->process();
    sink->process();
  }
  for (int32_t b = 0; b < 2; ++b) {
    const CAudioProcessMB::CBand* band = mb->bands[b];
    ASSERT_GT(band->lpNodes.count, 2) << b;
    ASSERT_NE(band->lpNodes[2], nullptr) << b;
    ASSERT_NE(band->hpNodes[2], nullptr) << b;
    EXPECT_EQ(band->lpNodes[2]->mainPort->channelCount, 1u) << b;
    EXPECT_EQ(band->hpNodes[2]->mainPort->channelCount, 1u) << b;
  }
  bvk::CAudioProcessPort* last = mb->bands[2]->process->findPort(2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->channelCount, 1u);
  EXPECT_EQ(sink->seen[0].size(), 1u);
  // It goes again: its filter nodes go with it.
  late->removeOutputLink(mb, 2, 0);
  runSteps(in, mb, sink);
  for (int32_t b = 0; b < 3; ++b) {
    EXPECT_LE(mb->bands[b]->lpNodes.count, 1) << b;
    EXPECT_LE(mb->bands[b]->portFlags.count, 1) << b;
  }
  EXPECT_EQ(mb->runList.count, 7);
  EXPECT_NEAR(sink->seen[0][0].samples[3], wave(0, in.src->time - 16 + 3), 1e-12);
}

// ---- while the engine processes ---------------------------------------------------------------

namespace {

// src -> input router -> mid/side encoder -> channel stack -> decoder -> side-chain -> sink.
struct Chain {
  Instance in;
  CAudioProcessBase* nodes[5] = {};
  SinkNode* sink = nullptr;

  Chain() {
    const char* defs[5] = {"inRouter", "msEnc", "stackCh", "msDec", "sc"};
    for (int i = 0; i < 5; ++i) nodes[i] = in.make(defs[i]);
    in.collector->applyQueuedChanges();
    in.feed(nodes[0], {0, 1}, 48000.0, 32)->fn = channelLevel;
    for (int i = 0; i < 4; ++i) nodes[i]->addOutputLink(nodes[i + 1], 0, 0);
    sink = sinkAfter(in, nodes[4]);
    writeBaseRow(in, "plugin.stackCh.depth", {2});
    in.env->setProcessing(true);
  }
  void block() {
    in.collector->applyQueuedChanges();
    in.src->process();
    for (CAudioProcessBase* n : nodes) n->process();
    sink->process();
  }
  CAudioProcessStack* stack() const { return static_cast<CAudioProcessStack*>(nodes[2]); }
};

}  // namespace

TEST(GraphReplicaEngine, AStackRebuildWaitsWhileTheParameterMutexIsBusy) {
  Chain c;
  c.block();
  ASSERT_EQ(c.stack()->runList.count, 4);
  bvk::CAudioParam* depth = c.in.collector->getParam(CString("plugin.stackCh.depth"));
  std::atomic<int> phase{0};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> guard(c.in.collector->paramMutex);
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  });
  while (phase.load() != 1) std::this_thread::yield();
  writeBaseRow(depth, {3});
  c.block();
  EXPECT_EQ(c.stack()->runList.count, 4);  // the old instances run on
  EXPECT_EQ(c.stack()->rebuildNeeded, 1);
  phase = 2;
  holder.join();
  c.block();
  EXPECT_EQ(c.stack()->rebuildNeeded, 0);
  EXPECT_EQ(c.stack()->runList.count, 6);
  // Mid and side doubled three times, decoded: L and R times 8.
  const std::vector<double> out = firsts(c.sink);
  EXPECT_EQ(out[0], 8.0);
  EXPECT_EQ(out[1], 16.0);
}

TEST(GraphReplicaEngine, AWarmedUpChainRunsWithoutTheSystemHeap) {
  Chain c;
  c.sink->record = false;
  for (int i = 0; i < 8; ++i) c.block();
  c.in.collector->flushDeferredWrites();
  for (int i = 0; i < 4; ++i) c.block();
  tarnotest::AllocScope scope;
  for (int i = 0; i < 8; ++i) c.block();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}
