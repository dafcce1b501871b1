// Routing nodes made from the fixture description: the router in both directions with
// its channel counts, the side-chain and side-chain mute nodes with their noise, and
// the mid/side coder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/Routing/CModMSCoder.h"
#include "Audio/Processes/Routing/CModRouter.h"
#include "Audio/Processes/Routing/CModSidechain.h"
#include "GraphDesc.h"

using namespace graphtest;
using bvk::CModMSCoder;
using bvk::CModRouter;
using bvk::CModSidechain;
using bvk::CModSidechainMute;

namespace {

constexpr double noiseBound = 2.2737367544323206e-13;  // 2^-42

// Channel id + 1 at every sample.
double level(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 1.0 + id; }

// Writes the values as elements of one group (or, with allGroups, as the base row) of
// the parameter's audio values, as the block loop's change list does.
void write(Instance& in, const char* path, const std::vector<double>& v, uint32_t group = 0) {
  bvk::CAudioParam* p = in.collector->getParam(CString(path));
  ASSERT_NE(p, nullptr) << path;
  if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
  bvk::CAudioParamChange c;
  c.group = group;
  c.count = static_cast<int32_t>(v.size());
  c.truncate = 1;
  c.values = v.data();
  bvk::CAudioParamCollector::applyToAudio(p, c);
}

// Leaves the parameter's audio values without any value.
void clear(Instance& in, const char* path) {
  bvk::CAudioParam* p = in.collector->getParam(CString(path));
  ASSERT_NE(p, nullptr) << path;
  bvk::CAudioParamChange c;
  c.group = bvk::CAudioParamChange::allGroups;
  c.truncate = 1;
  bvk::CAudioParamCollector::applyToAudio(p, c);
}

// A node of the fixture fed by channels {id, group}, with a sink after it; the defaults
// of its parameters have arrived.
template <class T>
T* build(Instance& in, const char* def, const std::vector<CAudioChannelDesc>& chans, SinkNode*& sink,
         double (*fn)(uint32_t, int64_t) = level) {
  T* node = in.make<T>(def);
  EXPECT_NE(node, nullptr);
  if (!node) return nullptr;
  in.collector->applyQueuedChanges();
  in.src = in.rig.make<SourceNode>("plugin.src");
  in.src->fn = fn;
  in.src->length = 16;
  setChannels(in.src, chans);
  in.src->addOutputLink(node, 0, 0);
  sink = sinkAfter(in, node);
  return node;
}

void step(Instance& in, CAudioProcessBase* node, SinkNode* sink) {
  in.src->process();
  node->process();
  sink->process();
}

struct Out {
  uint32_t channel, group;
  double first;  // first sample
};

// The sink's port-0 channels, by channel number.
std::vector<Out> outputs(SinkNode* sink) {
  std::vector<Out> out;
  for (const auto& s : sink->seen[0]) out.push_back({s.channel, s.group, s.samples.empty() ? 0.0 : s.samples[0]});
  std::sort(out.begin(), out.end(), [](const Out& a, const Out& b) { return a.channel < b.channel; });
  return out;
}

std::vector<Out> sorted(std::vector<Out> v) {
  std::sort(v.begin(), v.end(), [](const Out& a, const Out& b) { return a.channel < b.channel; });
  return v;
}

bool inNoiseRange(double v) { return v >= -noiseBound && v < noiseBound; }

// The sink's channels against the expected ones (in any order); an expected value of
// -1 stands for noise.
void expectOutputs(SinkNode* sink, const std::vector<Out>& expected) {
  const std::vector<Out> got = outputs(sink);
  const std::vector<Out> expect = sorted(expected);
  ASSERT_EQ(got.size(), expect.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].channel, expect[i].channel) << i;
    EXPECT_EQ(got[i].group, expect[i].group) << i;
    if (expect[i].first == -1.0)
      EXPECT_TRUE(inNoiseRange(got[i].first) && got[i].first != 0.0) << got[i].first;
    else
      EXPECT_EQ(got[i].first, expect[i].first) << i;
  }
}

}  // namespace

// ---- router ---------------------------------------------------------------------------------

TEST(GraphRouter, InputRouterTable) {
  // Routing values (group 0 row) over input channels 0-3 (level: id + 1); the expected
  // output channels {channel, group, value} in delivery order.
  struct Case {
    std::vector<double> routing;
    std::vector<double> grouping;
    std::vector<Out> expect;
  };
  const Case cases[] = {
      // The product's defaults: channels 0 and 1 pass through, 2 and 3 are dropped.
      {{1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3}, {{0, 0, 1.0}, {1, 0, 2.0}}},
      // Two inputs on one output: their average, in a block of the router's own.
      {{1, 1}, {0, 0}, {{0, 0, 1.5}}},
      // 0.5 rounds to 1, -0.5 to -1 (dropped), 1.49 to 1, 2.5 to 3; group from the output.
      {{0.5, -0.5, 1.49, 2.5}, {2, 0, 1}, {{0, 2, 2.0}, {2, 1, 4.0}}},
      // Output channels above 15 and groups outside 0-7 are dropped.
      {{17, 2, 3, 4}, {0, 0, 8, -1}, {{1, 0, 2.0}}},
      // Nothing routed: one silent channel 0 in group 0.
      {{0, 0, 0, 0}, {5}, {{0, 0, 0.0}}},
  };
  for (const Case& c : cases) {
    Instance in;
    SinkNode* sink = nullptr;
    auto* r = build<CModRouter>(in, "inRouter", channels({0, 1, 2, 3}), sink);
    ASSERT_NE(r, nullptr);
    write(in, "plugin.inRouter.routing", c.routing);
    write(in, "plugin.inRouter.grouping", c.grouping);
    step(in, r, sink);
    SCOPED_TRACE(c.routing[0]);
    expectOutputs(sink, c.expect);
  }
}

TEST(GraphRouter, InputChannelBeyondTheRoutingElementsIsDropped) {
  Instance in;
  SinkNode* sink = nullptr;
  auto* r = build<CModRouter>(in, "inRouter", channels({0, 8}), sink);
  write(in, "plugin.inRouter.routing", {1, 2, 3, 4, 5, 6, 7, 8});
  step(in, r, sink);
  const std::vector<Out> got = outputs(sink);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].channel, 0u);
}

TEST(GraphRouter, PassThroughForwardsTheInputBlockAndMixesAverage) {
  Instance in;
  SinkNode* sink = nullptr;
  auto* r = build<CModRouter>(in, "outRouter", channels({0, 1}), sink, wave);
  // Output router {2, 0, 1}: output 0 from input 1, output 2 from input 0, no output 1.
  write(in, "plugin.outRouter.routing", {2, 0, 1});
  step(in, r, sink);
  ASSERT_EQ(sink->seen[0].size(), 2u);
  EXPECT_EQ(sink->seen[0][0].channel, 0u);
  EXPECT_EQ(sink->seen[0][1].channel, 2u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(sink->seen[0][0].samples[i], wave(1, i));
    EXPECT_EQ(sink->seen[0][1].samples[i], wave(0, i));
  }
  // {1, 1}: the same input block under ids 0 and 1.
  write(in, "plugin.outRouter.routing", {1, 1});
  in.src->process();
  r->process();
  const bvk::CAudioChannelRec* a = sink->inputTaps[0]->layout.slotOf(0);
  const bvk::CAudioChannelRec* b = sink->inputTaps[0]->layout.slotOf(1);
  ASSERT_TRUE(a && b && a->block);
  EXPECT_EQ(a->block, b->block);
  sink->process();
  // A routing parameter without values: one silent channel.
  clear(in, "plugin.outRouter.routing");
  step(in, r, sink);
  ASSERT_EQ(sink->seen[0].size(), 1u);
  EXPECT_EQ(sink->seen[0][0].channel, 0u);
  EXPECT_EQ(sink->seen[0][0].samples[0], 0.0);
}

TEST(GraphRouter, ChannelCountsAreWrittenForTheGroupsThatChanged) {
  Instance in;
  bvk::CAudioParam* counts = in.collector->getParam(CString("plugin.counts"));
  counts->audioValues.setFormat(1, 0, false, false);
  counts->values.setFormat(1, 0, false, false);
  SinkNode* sink = nullptr;
  auto* r = build<CModRouter>(in, "inRouter", channels({0, 1, 2, 3}), sink);
  ASSERT_EQ(r->countsParam, counts);
  step(in, r, sink);
  const double expect[8] = {2, 0, 0, 0, 0, 0, 0, 0};
  for (int32_t g = 0; g < 8; ++g) EXPECT_EQ(counts->audioValues.readValue(g, 0, 0), expect[g]) << g;
  // Marks: a group that is written again would lose them.
  for (int32_t g = 0; g < 8; ++g) write(in, "plugin.counts", {100.0 + g}, static_cast<uint32_t>(g));
  write(in, "plugin.inRouter.routing", {1, 2, 0, 7});  // input 3 to output 6, group 3
  step(in, r, sink);
  for (int32_t g = 0; g < 8; ++g)
    EXPECT_EQ(counts->audioValues.readValue(g, 0, 0), g == 3 ? 1.0 : 100.0 + g) << g;
  // The editor side follows at the collector's flush.
  in.collector->flushDeferredWrites();
  EXPECT_EQ(counts->values.readValue(3, 0, 0), 1.0);
}

// ---- side-chain -----------------------------------------------------------------------------

TEST(GraphSidechain, KeySelectionAndMutingPerChannel) {
  // Source and mute values over input channels 0 and 1 (group 4); the expected key
  // channels {channel, group, value} (value -1: noise).
  struct Case {
    std::vector<double> source;
    std::vector<double> mute;
    std::vector<Out> expect;
  };
  const Case cases[] = {
      {{0, 1}, {0, 0}, {{0, 4, 1.0}, {1, 4, 2.0}}},
      {{1, 0}, {0, 0}, {{0, 4, 2.0}, {1, 4, 1.0}}},
      // A missing source, and one outside 0-15, give noise after the taken channels.
      {{5, 0}, {0, 0}, {{1, 4, 1.0}, {0, 4, -1}}},
      {{0, 99}, {0, 0}, {{0, 4, 1.0}, {1, 4, -1}}},
      {{0, -3}, {0, 0}, {{0, 4, 1.0}, {1, 4, -1}}},
      // Mute 0.5 leaves the channel out, 0.49 keeps it.
      {{0, 1}, {0.49, 0.5}, {{0, 4, 1.0}}},
      // Every channel muted: one noise channel {0, 0}.
      {{0, 1}, {1, 1}, {{0, 0, -1}}},
  };
  for (const Case& c : cases) {
    Instance in;
    SinkNode* sink = nullptr;
    auto* n = build<CModSidechain>(in, "sc", channels({0, 1}, 4), sink);
    ASSERT_NE(n, nullptr);
    write(in, "plugin.sc.source", c.source);
    write(in, "plugin.sc.mute", c.mute);
    step(in, n, sink);
    SCOPED_TRACE(c.source[1]);
    expectOutputs(sink, c.expect);
  }
}

TEST(GraphSidechain, MuteNodeDropsMutedChannelsAndFillsWithNoise) {
  Instance in;
  SinkNode* sink = nullptr;
  auto* n = build<CModSidechainMute>(in, "scMute", {{2, 1, 0}, {3, 1, 0}}, sink);
  ASSERT_NE(n, nullptr);
  write(in, "plugin.scMute.enable", {0, 0, 0, 0.5});
  step(in, n, sink);
  std::vector<Out> got = outputs(sink);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].channel, 2u);
  EXPECT_EQ(got[0].first, 3.0);
  // All muted: noise under the first channel's id and group.
  write(in, "plugin.scMute.enable", {0, 0, 1, 1});
  step(in, n, sink);
  got = outputs(sink);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].channel, 2u);
  EXPECT_EQ(got[0].group, 1u);
  EXPECT_TRUE(inNoiseRange(got[0].first));
}

TEST(GraphSidechain, NoiseStaysInRangeAndDiffersBetweenNodes) {
  Instance in;
  SinkNode* s1 = nullptr;
  auto* a = build<CModSidechain>(in, "sc", channels({0}), s1);
  write(in, "plugin.sc.mute", {1});
  auto* b = in.make<CModSidechain>("sc", "sc2");
  in.collector->applyQueuedChanges();
  write(in, "plugin.sc2.mute", {1});
  in.src->addOutputLink(b, 0, 0);
  SinkNode* s2 = sinkAfter(in, b);
  std::vector<double> na, nb;
  for (int k = 0; k < 8; ++k) {
    in.src->process();
    a->process();
    b->process();
    s1->process();
    s2->process();
    ASSERT_EQ(s1->seen[0].size(), 1u);
    ASSERT_EQ(s2->seen[0].size(), 1u);
    na.insert(na.end(), s1->seen[0][0].samples.begin(), s1->seen[0][0].samples.end());
    nb.insert(nb.end(), s2->seen[0][0].samples.begin(), s2->seen[0][0].samples.end());
  }
  double lo = 1, hi = -1;
  for (double v : na) lo = std::min(lo, v), hi = std::max(hi, v);
  for (double v : nb) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_GE(lo, -noiseBound);
  EXPECT_LT(hi, noiseBound);
  EXPECT_LT(lo, 0.0);  // it is noise, not silence
  EXPECT_GT(hi, 0.0);
  EXPECT_NE(na, nb);
}

TEST(GraphSidechain, MuteNodeWithoutChannelsDeliversUnderAValidId) {
  Instance in;
  auto* n = in.make<CModSidechainMute>("scMute");
  ASSERT_NE(n, nullptr);
  n->updateParams();
  ASSERT_EQ(n->outputChannelCount, 1u);
  EXPECT_EQ(n->outputChannels[0].id, 0u);
  EXPECT_EQ(n->outputChannels[0].group, 0u);
}

// ---- mid/side coder -------------------------------------------------------------------------

namespace {

double leftRight(uint32_t id, int64_t t) { return t < 0 ? 0.0 : id == 0 ? 1.0 : id == 1 ? 0.25 : 7.0; }

}  // namespace

TEST(GraphMSCoder, EncoderThenDecoderRestoresLeftAndRight) {
  Instance in;
  SinkNode* mid = nullptr;
  auto* enc = build<CModMSCoder>(in, "msEnc", channels({0, 1}), mid, leftRight);
  auto* dec = in.make<CModMSCoder>("msDec");
  in.collector->applyQueuedChanges();
  enc->addOutputLink(dec, 0, 0);
  SinkNode* out = sinkAfter(in, dec);
  for (int k = 0; k < 2; ++k) {
    in.src->process();
    enc->process();
    dec->process();
    mid->process();
    out->process();
  }
  EXPECT_EQ(enc->kernel, &CModMSCoder::encode);
  EXPECT_EQ(dec->kernel, &CModMSCoder::decode);
  ASSERT_EQ(mid->seen[0].size(), 2u);
  EXPECT_EQ(mid->seen[0][0].samples[5], 0.625);  // (L + R) / 2
  EXPECT_EQ(mid->seen[0][1].samples[5], 0.375);  // (L - R) / 2
  ASSERT_EQ(out->seen[0].size(), 2u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(out->seen[0][0].samples[i], 1.0, 1e-15);
    EXPECT_NEAR(out->seen[0][1].samples[i], 0.25, 1e-15);
  }
}

TEST(GraphMSCoder, PairsAndBypass) {
  // Pairs and bypass over channels 0, 1, 2 (L = 1, R = 0.25, 7); expected first samples
  // per output channel id.
  struct Case {
    std::vector<double> pairs;
    double bypass;
    std::vector<double> expect;
  };
  const Case cases[] = {
      {{1, 0, 1}, 0, {4.0, 0.25, -3.0}},   // 0 and 2 pair up (0 first), 1 passes
      {{2, 2, 2}, 0, {0.625, 0.375, 7.0}},  // a third member passes
      {{1, 2}, 0, {1.0, 0.25, 7.0}},        // no complete pair
      {{-1, -1}, 0, {0.625, 0.375, 7.0}},   // negative pair numbers pair too
      {{-3e9, -3e9}, 0, {0.625, 0.375, 7.0}},  // numbers beyond the i32 range too
      {{1, 1}, 1, {1.0, 0.25, 7.0}},        // bypass
      {{1, 1}, 0.49, {0.625, 0.375, 7.0}},
  };
  for (const Case& c : cases) {
    Instance in;
    SinkNode* sink = nullptr;
    auto* n = build<CModMSCoder>(in, "msEnc", channels({0, 1, 2}), sink, leftRight);
    ASSERT_NE(n, nullptr);
    write(in, "plugin.msEnc.pairs", c.pairs);
    write(in, "plugin.msEnc.bypass", {c.bypass});
    step(in, n, sink);
    ASSERT_EQ(sink->seen[0].size(), 3u);
    for (const auto& s : sink->seen[0]) EXPECT_EQ(s.samples[3], c.expect[s.channel]) << s.channel << " " << c.pairs[0];
  }
}

TEST(GraphMSCoder, ModeChangeSwitchesTheKernelOnly) {
  Instance in;
  SinkNode* sink = nullptr;
  auto* n = build<CModMSCoder>(in, "msEnc", channels({0, 1}), sink, leftRight);
  step(in, n, sink);
  ASSERT_EQ(n->pairs.count, 1);
  // A mode change alone keeps the pair list (its storage is not touched).
  const void* before = n->pairs.data;
  n->pairs[0].number = 41;  // would be reset by a rebuild
  write(in, "plugin.msEnc.mode", {1});
  step(in, n, sink);
  EXPECT_EQ(n->kernel, &CModMSCoder::decode);
  EXPECT_EQ(n->pairs.data, before);
  EXPECT_EQ(n->pairs[0].number, 41);
  EXPECT_EQ(sink->seen[0][0].samples[0], 1.25);
  EXPECT_EQ(sink->seen[0][1].samples[0], 0.75);
  // A mode without values selects the encoder.
  clear(in, "plugin.msEnc.mode");
  step(in, n, sink);
  EXPECT_EQ(n->kernel, &CModMSCoder::encode);
}

TEST(GraphRouter, CountWritersOfRoutersMadeWhileTheEngineProcessesWaitForTheFlush) {
  Instance in;
  bvk::CAudioParam* counts = in.collector->getParam(CString("plugin.counts"));
  counts->audioValues.setFormat(1, 0, false, false);
  counts->values.setFormat(1, 0, false, false);
  in.env->setProcessing(true);
  // Made and destroyed before any flush: registered and dropped by the flush.
  auto* gone = in.make<CModRouter>("inRouter", "gone");
  ASSERT_NE(gone, nullptr);
  bvk::CAudioParamAudioWriter* w = gone->countWriters[3];
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->registeredWith, nullptr);
  in.made.pop_back();
  delete gone;
  in.collector->flushDeferredWrites();
  // Made, registered by a flush, writing, then destroyed: the flush after it deletes.
  SinkNode* sink = nullptr;
  auto* r = build<CModRouter>(in, "inRouter", channels({0, 1, 2, 3}), sink);
  ASSERT_NE(r, nullptr);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(r->countWriters[0]->registeredWith, in.collector);
  step(in, r, sink);
  EXPECT_EQ(counts->audioValues.readValue(0, 0, 0), 2.0);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(counts->values.readValue(0, 0, 0), 2.0);
  // One destroyed while its writes wait: the collector's end takes the writers along.
  auto* last = in.make<CModRouter>("inRouter", "last");
  ASSERT_NE(last, nullptr);
  in.made.pop_back();
  delete last;
}
