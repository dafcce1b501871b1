// Terminal nodes made from the fixture description: modules per channel and for all
// channels, the smooth-update crossfade to a fresh instance, reset, the lookup of
// further input channels, and the absolute-value module end to end.
#include <gtest/gtest.h>

#include <cmath>

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/Dynamics/CModAbs.h"
#include "GraphDesc.h"

using namespace graphtest;
using CModuleSlot = CAudioProcessTerminalBase::CModuleSlot;

namespace {

double one(uint32_t id, int64_t t) { return t < 0 ? 0.0 : 1.0 + id; }

void run(Instance& in, CAudioProcessBase* node, SinkNode* sink, int n = 1) {
  for (int i = 0; i < n; ++i) {
    in.collector->applyQueuedChanges();
    in.src->process();
    node->process();
    sink->process();
  }
}

// The weight of the old instance at fade sample j of L.
double oldWeight(int j, int length) { return 0.5 * (1.0 + std::cos(3.14159265358979323846 * j / length)); }

}  // namespace

TEST(GraphTerminal, SmoothUpdateCrossfadesToAFreshInstanceWithExactEndPoints) {
  Instance in;
  auto* node = in.make<CAudioProcessTerminalBase>("fade");
  ASSERT_NE(node, nullptr);
  in.feed(node, {0}, 48000.0, 32)->fn = one;
  SinkNode* sink = sinkAfter(in, node);
  run(in, node, sink, 8);  // the defaults arrive and settle
  EXPECT_EQ(node->crossfadeLength, 48);  // 1 ms at 48 kHz
  ASSERT_EQ(node->slots.count, 1);
  CModuleSlot* slot = node->slots[0];
  const CAudioModule* before = slot->current;
  EXPECT_EQ(slot->crossfading, 0);
  EXPECT_EQ(sink->seen[0][0].samples[0], 1.0);

  in.setAudio("plugin.fade.gain", 3.0);
  std::vector<double> out;
  for (int b = 0; b < 4; ++b) {  // the timed flag ends the crossfade in the fourth
    run(in, node, sink);
    if (b == 0) {
      // Both instances run; the fresh one took the old one's place.
      EXPECT_EQ(slot->crossfading, 1);
      EXPECT_EQ(slot->previous, before);
      EXPECT_NE(slot->current, before);
      EXPECT_EQ(node->processCount, 2);
    }
    const auto& s = sink->seen[0][0].samples;
    out.insert(out.end(), s.begin(), s.end());
  }
  EXPECT_EQ(out[0], 1.0);  // the first fade sample is the old instance's
  for (int j = 1; j < 48; ++j) {
    const double w = oldWeight(j, 48);
    EXPECT_NEAR(out[j], w * 1.0 + (1.0 - w) * 3.0, 1e-12) << j;
  }
  for (size_t j = 48; j < out.size(); ++j) EXPECT_EQ(out[j], 3.0) << j;  // then the fresh one's exactly
  // The finished crossfade sent the old instance to the spares.
  EXPECT_EQ(slot->crossfading, 0);
  EXPECT_EQ(slot->previous, nullptr);
  ASSERT_EQ(node->spares.count, 1);
  EXPECT_EQ(node->spares[0], before);
  EXPECT_EQ(node->processCount, 1);

  // A change during a crossfade waits for it, then fades again; the spare is reused.
  in.setAudio("plugin.fade.gain", 2.0);
  run(in, node, sink);
  const CAudioModule* second = slot->current;
  EXPECT_EQ(second, before);
  in.setAudio("plugin.fade.gain", 5.0);
  run(in, node, sink);
  EXPECT_EQ(slot->restart, 1);
  run(in, node, sink, 8);
  EXPECT_EQ(slot->crossfading, 0);
  EXPECT_NE(slot->current, second);
  for (double v : sink->seen[0][0].samples) EXPECT_EQ(v, 5.0);

  // Reset ends a running crossfade at once.
  in.setAudio("plugin.fade.gain", 1.0);
  run(in, node, sink);
  EXPECT_EQ(slot->crossfading, 1);
  node->reset();
  EXPECT_EQ(slot->crossfading, 0);
  EXPECT_EQ(slot->previous, nullptr);
  EXPECT_EQ(node->processCount, 1);
}

TEST(GraphTerminal, AFreshInstanceWithMoreLatencyIsCoveredByTheOldOneFirst) {
  Instance in;
  auto* node = in.make<CAudioProcessTerminalBase>("fadeDelay");
  in.feed(node, {0}, 48000.0, 32)->fn = [](uint32_t, int64_t t) { return static_cast<double>(t); };
  SinkNode* sink = sinkAfter(in, node);
  run(in, node, sink, 8);
  EXPECT_EQ(node->outputChannels[0].latency, 0u);
  in.setAudio("plugin.fadeDelay.delay", 16.0);
  std::vector<double> out;
  for (int b = 0; b < 3; ++b) {
    run(in, node, sink);
    const auto& s = sink->seen[0][0].samples;
    out.insert(out.end(), s.begin(), s.end());
  }
  EXPECT_EQ(node->outputChannels[0].latency, 16u);
  const double t0 = 8 * 32;
  // 16 samples of the old instance alone, then the fade, then the fresh one's.
  for (int j = 0; j <= 16; ++j) EXPECT_EQ(out[j], t0 + j) << j;
  for (int j = 17; j < 16 + 48; ++j) {
    const double w = oldWeight(j - 16, 48);
    EXPECT_NEAR(out[j], w * (t0 + j) + (1.0 - w) * (t0 + j - 16), 1e-9) << j;
  }
  for (size_t j = 16 + 48; j < out.size(); ++j) EXPECT_EQ(out[j], t0 + j - 16) << j;
}

TEST(GraphTerminal, ModulesFollowTheChannelsOfPortZero) {
  Instance in;
  auto* node = in.make<CAudioProcessTerminalBase>("fade");
  SourceNode* src = in.feed(node, {1});
  src->fn = one;
  SinkNode* sink = sinkAfter(in, node);
  run(in, node, sink);
  ASSERT_EQ(node->slots.count, 1);
  CAudioModule* m1 = node->slots[0]->current;
  EXPECT_EQ(m1->channelKind, 1);

  // Channel 0 joins: a new slot after channel 1's, outputs in slot order.
  setChannels(src, channels({0, 1}));
  run(in, node, sink);
  ASSERT_EQ(node->slots.count, 2);
  EXPECT_EQ(node->slots[0]->current, m1);
  EXPECT_EQ(node->slots[1]->current->channelKind, 0);
  ASSERT_EQ(node->outputChannelCount, 2u);
  EXPECT_EQ(node->outputChannels[0].id, 1u);
  EXPECT_EQ(node->outputChannels[1].id, 0u);
  ASSERT_EQ(sink->seen[0].size(), 2u);
  EXPECT_EQ(sink->seen[0][0].samples[5], 1.0);
  EXPECT_EQ(sink->seen[0][1].samples[5], 2.0);

  // Channel 1 goes: its instance becomes spare and serves the next new channel.
  setChannels(src, channels({0}));
  run(in, node, sink);
  ASSERT_EQ(node->slots.count, 1);
  ASSERT_EQ(node->spares.count, 1);
  EXPECT_EQ(node->spares[0], m1);
  setChannels(src, channels({0, 3}));
  run(in, node, sink);
  ASSERT_EQ(node->slots.count, 2);
  EXPECT_EQ(node->slots[1]->current, m1);
  EXPECT_EQ(m1->channelKind, 3);
  EXPECT_EQ(node->spares.count, 0);
}

TEST(GraphTerminal, OneModuleForAllChannelsCrossfadesEveryOutput) {
  Instance in;
  auto* node = in.make<CAudioProcessTerminalBase>("fadeWhole");
  in.feed(node, {0, 1}, 48000.0, 32)->fn = one;
  SinkNode* sink = sinkAfter(in, node);
  run(in, node, sink, 8);
  ASSERT_EQ(node->slots.count, 1);
  CAudioModule* m = node->slots[0]->current;
  EXPECT_EQ(m->channelKind, -1);
  EXPECT_EQ(m->inputCount, 2u);
  in.setAudio("plugin.fadeWhole.gain", 2.0);
  run(in, node, sink);
  EXPECT_EQ(node->slots[0]->oscillators.count, 2);
  for (uint32_t k = 0; k < 2; ++k) {
    const auto& s = sink->seen[0][k].samples;
    EXPECT_EQ(s[0], 1.0 + k);
    const double w = oldWeight(20, 48);
    EXPECT_NEAR(s[20], (1.0 + k) * (w + 2.0 * (1.0 - w)), 1e-12);
  }
}

TEST(GraphTerminal, FurtherInputChannelsByChannelAndGroup) {
  Instance in;
  auto* node = in.make<CAudioProcessTerminalBase>("fade");
  in.feed(node, {0});
  SourceNode* side = in.rig.make<SourceNode>("plugin.side");
  std::vector<bvk::CAudioChannelDesc> d = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  setChannels(side, d);
  side->addOutputLink(node, 1, 0);
  SinkNode* sink = sinkAfter(in, node);
  side->process();
  run(in, node, sink);
  bvk::CAudioProcessPort* port = node->findPort(1);
  ASSERT_NE(port, nullptr);
  auto rec = [](uint32_t channel, uint32_t group) { return bvk::CAudioChannelRec{channel, group, 0, 0, nullptr}; };
  const bvk::CAudioChannelRec exact = rec(2, 1), other = rec(5, 0), none = rec(5, 4);
  bvk::CAudioChannelSlot* one = nullptr;
  const bvk::CAudioChannelRec* w1[] = {&exact};
  node->findInputChannels(&one, w1, 1, 1);
  EXPECT_EQ(one, &port->channelPtrs[2]);
  const bvk::CAudioChannelRec* w2[] = {&other};
  node->findInputChannels(&one, w2, 1, 1);
  EXPECT_EQ(one, &port->channelPtrs[1]);  // the last of group 0
  const bvk::CAudioChannelRec* w3[] = {&none};
  node->findInputChannels(&one, w3, 1, 1);
  EXPECT_EQ(one, nullptr);
  bvk::CAudioChannelSlot* two[2] = {};
  const bvk::CAudioChannelRec* w4[] = {&other, &exact};
  node->findInputChannels(two, w4, 2, 1);
  EXPECT_EQ(two[0], nullptr);
  EXPECT_EQ(two[1], &port->channelPtrs[2]);
  node->findInputChannels(two, w4, 2, 9);
  EXPECT_EQ(two[0], nullptr);
  EXPECT_EQ(two[1], nullptr);
}

TEST(GraphTerminal, AbsoluteValueModuleFromTheDescription) {
  Instance in;
  auto* g = in.make<CAudioProcess>("abs");
  in.feed(g, {0, 1});
  SinkNode* sink = sinkAfter(in, g);
  for (int b = 0; b < 2; ++b) {
    in.src->process();
    g->process();
    sink->process();
  }
  auto* node = dynamic_cast<bvk::CModAbs*>(g->findChildNode(CString("abs")));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->slots.count, 2);
  EXPECT_EQ(node->crossfadeLength, 5);  // no "xfade-length": 0.1 ms at 48 kHz
  ASSERT_EQ(sink->seen[0].size(), 2u);
  for (const SinkNode::Seen& s : sink->seen[0])
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(s.samples[i], std::fabs(wave(s.channel, 64 + i)));
}
