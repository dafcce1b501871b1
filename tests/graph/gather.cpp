// Per-block input gathering and release: channels fed by one or several producers (sum,
// average, maximum), reconfiguration when a producer changes what it delivers, latency
// compensation, relaying ports, ignored slots, and a warmed-up set of hand-wired nodes
// that returns every block to the pool and touches no system heap.
#include <gtest/gtest.h>

#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CDSPModDelay.h"
#include "GraphRig.h"
#include "support/AllocCounter.h"

using namespace graphtest;
using bvk::CAudioProcessTap;

namespace {

double constA(uint32_t, int64_t) { return 0.75; }
double constB(uint32_t, int64_t) { return -0.5; }
double constC(uint32_t, int64_t) { return -0.25; }
double ramp(uint32_t, int64_t t) { return 0.001 * static_cast<double>(t); }
double sameWave(uint32_t, int64_t t) { return wave(0, t); }

struct Fn {
  double (*fn)(uint32_t, int64_t);
};

}  // namespace

TEST(GraphGather, SeveralSourcesOfAChannelAreSummedAveragedOrMaximised) {
  struct Case {
    const char* mode;
    std::vector<Fn> sources;
    double (*expected)(double t);
  };
  const std::vector<Case> cases = {
      {"", {{constA}, {constB}}, [](double) { return 0.25; }},
      {"sum", {{constB}, {constC}, {ramp}}, [](double t) { return -0.75 + 0.001 * t; }},
      {"avg", {{constA}, {constB}}, [](double) { return 0.125; }},
      {"max", {{constB}, {constC}}, [](double) { return -0.25; }},
      {"max", {{constB}, {constC}, {constB}, {constB}, {constB}}, [](double) { return -0.25; }},
      {"max", {{constB}, {constC}, {ramp}, {constB}}, [](double t) { return 0.001 * t; }},
      {"Max", {{constA}, {constB}}, [](double) { return 0.25; }},  // not "max": summed
      {"avg", {{ramp}, {ramp}, {ramp}, {ramp}, {ramp}}, [](double t) { return 0.001 * t; }},
      {"sum", {{ramp}, {ramp}, {ramp}, {ramp}, {ramp}, {ramp}, {ramp}}, [](double t) { return 0.007 * t; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " of " + std::to_string(c.sources.size()));
    Rig rig;
    TestDef def;
    def.inputComboMode = CAudioProcessDefBase::parseInputComboMode(CString(c.mode));
    auto* sink = rig.make<SinkNode>("sink", &def);
    std::vector<SourceNode*> sources;
    for (const Fn& f : c.sources) {
      auto* s = rig.make<SourceNode>("src");
      s->fn = f.fn;
      setChannels(s, channels({0}));
      s->addOutputLink(sink, 0, 0);
      sources.push_back(s);
    }
    for (int block = 0; block < 2; ++block) {
      for (SourceNode* s : sources) s->process();
      sink->process();
    }
    ASSERT_EQ(sink->seen[0].size(), 1u);
    const auto& got = sink->seen[0][0].samples;
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(got[i], c.expected(64.0 + i), 1e-12) << i;
    EXPECT_EQ(sink->mainPort->channels[0].sourceCount, c.sources.size());
  }
}

TEST(GraphGather, OneSourceIsReadInPlaceAndSeveralGetABlockOfTheirOwn) {
  Rig rig;
  auto* a = rig.make<SourceNode>("a");
  auto* b = rig.make<SourceNode>("b");
  auto* sink = rig.make<SinkNode>("s");
  setChannels(a, channels({0, 1}));
  setChannels(b, channels({1}));
  a->addOutputLink(sink, 0, 0);
  b->addOutputLink(sink, 0, 0);
  a->process();
  b->process();
  CAudioProcessTap* ta = sink->mainPort->taps[0];
  double* fromA = ta->layout.slotOf(0)->block;
  sink->gatherInputs();
  // Channel 0: the producer's slot and block themselves.
  EXPECT_EQ(sink->mainPort->channelPtrs[0], ta->layout.slotOf(0));
  EXPECT_EQ(sink->mainPort->channelPtrs[0]->block, fromA);
  EXPECT_EQ(CAudioBlock::getRefCount(fromA), 1u);
  // Channel 1: the port's record with a combined block.
  EXPECT_EQ(sink->mainPort->channelPtrs[1], &sink->mainPort->channels[1]);
  EXPECT_EQ(sink->multiHead, &sink->mainPort->channels[1]);
  EXPECT_EQ(sink->multiSlots.count, 2);
  double* combined = sink->mainPort->channels[1].block;
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(combined[5], wave(1, 5) + wave(1, 5));
  const uint32_t freeBefore = rig.pool->countFree(0);
  sink->releaseBlocks();
  EXPECT_EQ(rig.pool->countFree(0), freeBefore + 4);  // three delivered, one combined
  EXPECT_EQ(sink->mainPort->channels[1].block, nullptr);
}

TEST(GraphGather, AProducerThatAddsAChannelReconfiguresItsConsumer) {
  Rig rig;
  auto* src = rig.make<SourceNode>("a");
  auto* sink = rig.make<SinkNode>("s");
  setChannels(src, channels({0}));
  src->addOutputLink(sink, 0, 0);
  src->process();
  sink->process();
  EXPECT_EQ(sink->changedUpdates, 1);
  src->process();
  sink->process();
  EXPECT_EQ(sink->changedUpdates, 1);  // nothing changed
  EXPECT_EQ(sink->updates, 1);
  const uint32_t counter = sink->changeCounter;
  setChannels(src, channels({0}));  // the same layout again
  EXPECT_EQ(sink->changeCounter, counter);
  setChannels(src, channels({0, 3}));
  EXPECT_EQ(sink->changeCounter, counter + 1);
  src->process();
  sink->process();
  EXPECT_EQ(sink->changedUpdates, 2);
  ASSERT_EQ(sink->seen[0].size(), 2u);
  EXPECT_EQ(sink->seen[0][0].channel, 0u);
  EXPECT_EQ(sink->seen[0][1].channel, 3u);
  EXPECT_EQ(sink->seen[0][1].samples[2], wave(3, 128 + 2));
  // A group change of a channel is a change too; dropping a channel as well.
  setChannels(src, {{0, 0, 0}, {3, 1, 0}});
  src->process();
  sink->process();
  EXPECT_EQ(sink->changedUpdates, 3);
  EXPECT_EQ(sink->seen[0][1].group, 1u);
  setChannels(src, {{3, 1, 0}});
  src->process();
  sink->process();
  EXPECT_EQ(sink->changedUpdates, 4);
  ASSERT_EQ(sink->seen[0].size(), 1u);
  EXPECT_EQ(sink->mainPort->channels[1].channel, bvk::CAudioProcessPort::noChannel);
}

TEST(GraphGather, InputsOfDifferentLatencyAreAlignedExactly) {
  for (bool compInput : {false, true}) {
    SCOPED_TRACE(compInput);
    Rig rig;
    TestDef def;
    def.isCompInput = compInput ? 1 : 0;
    auto* early = rig.make<SourceNode>("early");
    auto* late = rig.make<SourceNode>("late");
    auto* sink = rig.make<SinkNode>("sink", &def);
    early->fn = sameWave;
    late->fn = sameWave;
    late->shift = 64;  // the same signal, 64 samples later
    setChannels(early, channels({0}, 0, 0), 44100.0);
    setChannels(late, channels({1}, 0, 64), 44100.0);
    early->addOutputLink(sink, 0, 0);
    late->addOutputLink(sink, 0, 0);
    const uint32_t lengths[] = {64, 100, 512, 1, 333, 512};
    for (uint32_t n : lengths) {
      early->length = late->length = n;
      early->process();
      late->process();
      sink->process();
    }
    EXPECT_EQ(sink->inputLatency, 64u);
    ASSERT_EQ(sink->seen[0].size(), 2u);
    EXPECT_EQ(sink->seen[0][0].latency, 64u);
    EXPECT_EQ(sink->seen[0][1].latency, 64u);
    const auto& a = sink->history[0][0];
    const auto& b = sink->history[0][1];
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 64; t < a.size(); ++t) ASSERT_EQ(a[t], b[t]) << t;
    for (size_t t = 0; t < 64; ++t) ASSERT_EQ(a[t], compInput ? wave(0, 0) : 0.0) << t;
    EXPECT_EQ(sink->compList.count, 1);
  }
}

TEST(GraphGather, CompensationFollowsTheLatencies) {
  Rig rig;
  auto* a = rig.make<SourceNode>("a");
  auto* b = rig.make<SourceNode>("b");
  auto* sink = rig.make<SinkNode>("sink");
  setChannels(a, channels({0}, 0, 10), 44100.0);
  setChannels(b, channels({1}, 0, 74), 44100.0);
  a->addOutputLink(sink, 0, 0);
  b->addOutputLink(sink, 0, 0);
  a->process();
  b->process();
  sink->process();
  ASSERT_EQ(sink->compList.count, 1);
  EXPECT_EQ(sink->compList[0]->line.delay, 64u);
  EXPECT_EQ(sink->compList[0]->line.crossfadeLength, 662u);
  EXPECT_EQ(sink->compList[0]->channel, 0u);
  EXPECT_EQ(sink->mainPort->taps[0]->compEntries.count, 1);
  // The second input's latency drops to 10: no entry any more, the first passes as it is.
  setChannels(b, channels({1}, 0, 10), 44100.0);
  a->process();
  b->process();
  sink->process();
  EXPECT_EQ(sink->inputLatency, 10u);
  EXPECT_EQ(sink->compList.count, 0);
  EXPECT_EQ(sink->mainPort->taps[0]->compEntries.count, 0);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(sink->seen[0][0].samples[i], wave(0, 64 + i));
  // A node reset resets its lines; a later latency step crossfades.
  setChannels(b, channels({1}, 0, 20), 44100.0);
  a->process();
  b->process();
  sink->process();
  ASSERT_EQ(sink->compList.count, 1);
  EXPECT_EQ(sink->compList[0]->line.delay, 10u);
  setChannels(b, channels({1}, 0, 30), 44100.0);
  a->process();
  b->process();
  sink->process();
  EXPECT_EQ(sink->compList[0]->line.delay, 20u);
  EXPECT_EQ(sink->compList[0]->line.crossfadeActive, 1);
  sink->reset();
  EXPECT_EQ(sink->compList[0]->line.crossfadeActive, 0);
  EXPECT_EQ(sink->compList[0]->line.fresh, 1);
}

TEST(GraphGather, RelayingPortsPassTheirBlocksOnAndEveryBlockComesBack) {
  Rig rig;
  auto* src = rig.make<SourceNode>("src");
  auto* relay = rig.make<RelayNode>("relay");
  auto* sink = rig.make<SinkNode>("sink");
  setChannels(src, channels({0, 1}, 2, 5));
  relay->addOutputLink(sink, 1, 0);
  src->addOutputLink(relay, 0, 0);
  src->process();
  relay->gatherInputs();
  const double* block = relay->mainPort->channelPtrs[1]->block;
  EXPECT_EQ(CAudioBlock::getRefCount(block), 2u);  // the relay's slot and the sink's
  CAudioProcessTap* forwarded = sink->findPort(1)->taps[0];
  EXPECT_EQ(forwarded->layout.slotOf(1)->block, block);
  EXPECT_EQ(forwarded->layout.slotOf(1)->group, 2u);
  EXPECT_EQ(forwarded->layout.slotOf(1)->latency, 5u);
  EXPECT_EQ(forwarded->blockLength, 64u);
  relay->releaseBlocks();
  EXPECT_EQ(CAudioBlock::getRefCount(block), 1u);
  const uint32_t free = rig.pool->countFree(0);
  sink->process();
  EXPECT_EQ(rig.pool->countFree(0), free + 2);
  EXPECT_EQ(sink->seen[1][1].samples[7], wave(1, 7));
  // Steady state: what a sub-block takes, it gives back.
  for (int i = 0; i < 3; ++i) {
    src->process();
    relay->process();
    sink->process();
    EXPECT_EQ(rig.pool->countFree(0), free + 2);
  }
}

TEST(GraphGather, ABlockDeliveredToSeveralConsumersCarriesOneReferenceEach) {
  Rig rig;
  auto* src = rig.make<SourceNode>("src");
  setChannels(src, channels({0}));
  src->process();  // no consumer: released at once
  EXPECT_EQ(rig.pool->countFree(0), 1u);
  std::vector<SinkNode*> sinks;
  for (int i = 0; i < 3; ++i) {
    sinks.push_back(rig.make<SinkNode>("sink"));
    src->addOutputLink(sinks.back(), 0, 0);
  }
  src->process();
  const double* block = src->outputTaps[0]->layout.slotOf(0)->block;
  EXPECT_EQ(CAudioBlock::getRefCount(block), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(src->outputTaps[i]->layout.slotOf(0)->block, block);
  for (SinkNode* s : sinks) s->process();
  EXPECT_EQ(rig.pool->countFree(0), 1u);
}

TEST(GraphGather, ASlotItsProducerLeftEmptyReadsAsSilenceAndIsNotReleasedTwice) {
  Rig rig;
  auto* src = rig.make<SourceNode>("src");
  auto* sink = rig.make<SinkNode>("sink");
  setChannels(src, channels({0}));
  src->addOutputLink(sink, 0, 0);
  src->process();
  sink->process();
  const uint32_t free = rig.pool->countFree(0);
  sink->process();  // the producer did not run
  ASSERT_EQ(sink->seen[0].size(), 1u);
  for (double v : sink->seen[0][0].samples) ASSERT_EQ(v, 0.0);
  EXPECT_EQ(rig.pool->countFree(0), free);
  src->process();
  sink->process();
  EXPECT_EQ(sink->seen[0][0].samples[0], wave(0, 64));
  EXPECT_EQ(rig.pool->countFree(0), free);
}

TEST(GraphGather, SlotsOfAnotherProducerPortAreIgnoredButReleased) {
  Rig rig;
  auto* src = rig.make<SourceNode>("src");
  auto* sink = rig.make<SinkNode>("sink");
  setChannels(src, {{0, 0, 0}, {16, 0, 500}});
  src->addOutputLink(sink, 0, 0);  // from output port 0: id 16 belongs to port 1
  src->process();
  sink->process();
  ASSERT_EQ(sink->seen[0].size(), 1u);
  EXPECT_EQ(sink->seen[0][0].channel, 0u);
  EXPECT_EQ(sink->inputLatency, 0u);  // the ignored slot's latency does not count
  const uint32_t free = rig.pool->countFree(0);
  src->process();
  sink->process();
  EXPECT_EQ(rig.pool->countFree(0), free);
}

// The acceptance set: three sources (one 64 samples late, two meeting at one channel),
// a pass-through node, a relaying node and a sink that needs compensation, 512-sample
// sub-blocks. Warmed up, it allocates nothing and gives back every block it takes.
TEST(GraphGather, WarmedUpNodesAllocateNothingAndReturnEveryBlock) {
  Rig rig;
  TestDef avg;
  avg.inputComboMode = CAudioProcessDefBase::comboAvg;
  auto* s1 = rig.make<SourceNode>("s1");
  auto* s2 = rig.make<SourceNode>("s2");
  auto* s3 = rig.make<SourceNode>("s3");
  auto* pass = rig.make<PassNode>("pass", &avg);
  auto* relay = rig.make<RelayNode>("relay");
  auto* sink = rig.make<SinkNode>("sink");
  sink->record = false;
  setChannels(s1, channels({0, 1, 2, 3}, 0, 0), 48000.0);
  setChannels(s2, channels({0, 1}, 0, 0), 48000.0);
  setChannels(s3, channels({4, 5}, 1, 64), 48000.0);
  s1->addOutputLink(pass, 0, 0);
  s2->addOutputLink(pass, 0, 0);
  pass->addOutputLink(relay, 0, 0);
  relay->addOutputLink(sink, 0, 0);
  s3->addOutputLink(sink, 0, 0);
  std::vector<bvk::CAudioProcessBase*> order = {s1, s2, s3, pass, relay, sink};
  for (auto* n : {s1, s2, s3}) static_cast<SourceNode*>(n)->length = 512;
  auto run = [&] {
    for (auto* n : order) n->process();
  };
  for (int i = 0; i < 4; ++i) run();
  EXPECT_EQ(sink->inputLatency, 64u);
  EXPECT_EQ(sink->compList.count, 4);
  const uint32_t freeBefore = rig.pool->countFreeAll();
  {
    tarnotest::AllocScope scope;
    for (int i = 0; i < 50; ++i) run();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  EXPECT_EQ(rig.pool->countFreeAll(), freeBefore);
  // Taking the nodes down gives back the compensation chunks as well.
  uint32_t chunks = 0;
  for (int32_t i = 0; i < sink->compList.count; ++i) chunks += sink->compList[i]->line.getChunkCount();
  EXPECT_EQ(chunks, 4u);
  rig.destroyNodes();
  EXPECT_EQ(rig.pool->countFreeAll(), freeBefore + chunks);
}
