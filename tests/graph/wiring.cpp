// Node wiring: output links and their input taps, port forwards of relaying nodes,
// children, channel layouts, channel lookup and the limits of links and channel ids.
#include <gtest/gtest.h>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/System/CLog.h"
#include "GraphRig.h"

using namespace graphtest;
using bvk::CAudioChannelLayout;
using bvk::CAudioProcessPort;
using bvk::CAudioProcessTap;

namespace {

// Collects log lines while it lives.
struct LineLog : bvk::CConsole {
  LineLog() { bvk::logConsole.store(this); }
  ~LineLog() override { bvk::logConsole.store(nullptr); }
  void clear() override { lines.clear(); }
  void print(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

uint32_t tapCount(CAudioProcessBase* n, uint32_t port) {
  const CAudioProcessPort* p = n->findPort(port);
  return p ? static_cast<uint32_t>(p->taps.count) : 0;
}
uint32_t forwardCount(CAudioProcessBase* n, uint32_t port) {
  const CAudioProcessPort* p = n->findPort(port);
  return p ? static_cast<uint32_t>(p->forwards.count) : 0;
}

}  // namespace

TEST(GraphWiring, TwoOutputPortsIntoOneConsumerPortGiveTwoTaps) {
  Rig rig;
  auto* src = rig.make<SourceNode>("a");
  auto* sink = rig.make<SinkNode>("b");
  setChannels(src, channels({0, 1, 16, 17}));
  ASSERT_TRUE(src->addOutputLink(sink, 0, 0));
  ASSERT_TRUE(src->addOutputLink(sink, 0, 1));
  ASSERT_EQ(tapCount(sink, 0), 2u);
  EXPECT_EQ(sink->inputTaps.count, 2);
  CAudioProcessTap* t0 = sink->mainPort->taps[0];
  CAudioProcessTap* t1 = sink->mainPort->taps[1];
  EXPECT_EQ(t0->producerPort, 0u);
  EXPECT_EQ(t1->producerPort, 1u);
  EXPECT_EQ(src->outputTaps[0], t0);
  EXPECT_EQ(src->outputTaps[1], t1);
  // Both taps carry the four channels; each is read only for its own port's ids.
  src->process();
  sink->process();
  ASSERT_EQ(sink->seen[0].size(), 2u);
  EXPECT_EQ(sink->seen[0][0].channel, 0u);
  EXPECT_EQ(sink->seen[0][1].channel, 1u);
  // Channel 0 comes from id 0 through the first tap and id 16 through the second: summed.
  for (uint32_t i = 0; i < src->length; ++i) EXPECT_DOUBLE_EQ(sink->seen[0][0].samples[i], wave(0, i) + wave(16, i));
}

TEST(GraphWiring, RelayingNodeForwardsPortZeroAndHandsLinksToChildren) {
  Rig rig;
  auto* relay = rig.make<RelayNode>("r");
  auto* c1 = rig.make<SinkNode>("c1");
  auto* c2 = rig.make<SinkNode>("c2");
  auto* k1 = rig.make<SourceNode>("k1");
  auto* k2 = rig.make<SourceNode>("k2");
  relay->addOutputLink(c1, 0, 0);
  relay->addOutputLink(c2, 3, 0);
  // No child: port 0 relays, no output taps.
  EXPECT_EQ(forwardCount(relay, 0), 2u);
  EXPECT_EQ(relay->outputTaps[0], nullptr);
  EXPECT_EQ(tapCount(c1, 0), 1u);
  EXPECT_EQ(tapCount(c2, 3), 1u);
  // The first child takes both links; the forwards go.
  relay->addChild(k1);
  EXPECT_EQ(forwardCount(relay, 0), 0u);
  EXPECT_EQ(k1->outputLinks.count, 2);
  EXPECT_EQ(tapCount(c1, 0), 1u);
  EXPECT_EQ(tapCount(c2, 3), 1u);
  EXPECT_EQ(c1->mainPort->taps[0], k1->outputTaps[0]);
  // A second child gets copies.
  relay->addChild(k2);
  EXPECT_EQ(k2->outputLinks.count, 2);
  EXPECT_EQ(tapCount(c1, 0), 2u);
  EXPECT_EQ(tapCount(c2, 3), 2u);
  // Removing both children restores the forwards.
  relay->removeChild(k1);
  relay->removeChild(k2);
  EXPECT_EQ(k1->outputLinks.count, 0);
  EXPECT_EQ(forwardCount(relay, 0), 2u);
  EXPECT_EQ(tapCount(c1, 0), 1u);
  EXPECT_EQ(tapCount(c2, 3), 1u);
  relay->removeChild(k1);  // not a child: nothing
  EXPECT_EQ(forwardCount(relay, 0), 2u);
  // unlinkOutputs leaves the consumers without taps.
  relay->unlinkOutputs();
  EXPECT_EQ(relay->outputLinks.count, 0);
  EXPECT_EQ(tapCount(c1, 0), 0u);
  EXPECT_EQ(tapCount(c2, 3), 0u);
  EXPECT_EQ(relay->forwardList.count, 0);
}

TEST(GraphWiring, AssignRaisesTheConsumersCounterOnlyOnAChange) {
  uint32_t counter = 0;
  CAudioChannelLayout layout;
  layout.changeCounter = &counter;
  const auto d = channels({0, 1, 17}, 2, 10);
  struct Step {
    const char* what;
    std::vector<CAudioChannelDesc> channels;
    double rate;
    uint32_t counter;
  };
  auto changedGroup = d;
  changedGroup[1].group = 3;
  auto changedLatency = changedGroup;
  changedLatency[2].latency = 11;
  const std::vector<Step> steps = {
      {"first", d, 48000.0, 1},
      {"same", d, 48000.0, 1},
      {"one group", changedGroup, 48000.0, 2},
      {"same again", changedGroup, 48000.0, 2},
      {"one latency", changedLatency, 48000.0, 3},
      {"rate", changedLatency, 44100.0, 4},
      {"fewer", channels({0}, 2, 10), 44100.0, 5},
  };
  for (const Step& s : steps) {
    layout.assign(s.channels.data(), static_cast<uint32_t>(s.channels.size()), s.rate);
    EXPECT_EQ(counter, s.counter) << s.what;
  }
  EXPECT_EQ(layout.channelCount, 1u);
  EXPECT_NE(layout.slotOf(0), nullptr);
  EXPECT_EQ(layout.slotOf(17), nullptr);  // no longer in use
  // Slot fields: channel number, producer port.
  layout.assign(d.data(), 3, 44100.0);
  const auto* s = layout.slotOf(17);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->channel, 1u);
  EXPECT_EQ(s->port, 1u);
  EXPECT_EQ(s->group, 2u);
  EXPECT_EQ(s->latency, 10u);
}

TEST(GraphWiring, RemovingTheOnlyLinkEmptiesThePortAndRaisesTheCounter) {
  Rig rig;
  auto* a = rig.make<SourceNode>("a");
  auto* b = rig.make<SourceNode>("b");
  auto* sink = rig.make<SinkNode>("s");
  setChannels(a, channels({0}));
  setChannels(b, channels({0}));
  a->addOutputLink(sink, 2, 0);
  b->addOutputLink(sink, 0, 0);
  CAudioProcessTap* tapOfB = b->outputTaps[0];
  a->process();
  b->process();
  sink->process();
  ASSERT_EQ(sink->ports.count, 2);
  const uint32_t before = sink->changeCounter;
  a->removeOutputLink(sink, 2, 0);
  EXPECT_EQ(sink->changeCounter, before + 1);
  EXPECT_EQ(tapCount(sink, 2), 0u);
  EXPECT_EQ(sink->inputTaps.count, 1);
  EXPECT_EQ(a->outputLinks.count, 0);
  a->removeOutputLink(sink, 2, 0);  // absent: nothing
  EXPECT_EQ(sink->changeCounter, before + 1);
  // The empty port goes with the next gather, which counts as a channel change.
  b->process();
  sink->process();
  EXPECT_EQ(sink->ports.count, 1);
  EXPECT_EQ(sink->changedUpdates, 2);
  EXPECT_EQ(b->outputTaps[0], tapOfB);
}

TEST(GraphWiring, FindInputChannelMatchesChannelAndGroup) {
  Rig rig;
  auto* src = rig.make<SourceNode>("a");
  auto* sink = rig.make<SinkNode>("s");
  setChannels(src, {{0, 4, 0}, {3, 5, 0}});
  src->addOutputLink(sink, 1, 0);
  src->process();
  sink->process();
  EXPECT_EQ(sink->findInputChannel(1, 3, 5), &sink->findPort(1)->channelPtrs[1]);
  EXPECT_EQ(sink->findInputChannel(1, 0, 4), &sink->findPort(1)->channelPtrs[0]);
  EXPECT_EQ(sink->findInputChannel(1, 3, 4), nullptr);  // another group
  EXPECT_EQ(sink->findInputChannel(0, 3, 5), nullptr);
  EXPECT_EQ(sink->findInputChannel(7, 3, 5), nullptr);
}

TEST(GraphWiring, MoreThanSixteenLinksAndIdsFromThirtyTwoAreRefusedAndLogged) {
  Rig rig;
  LineLog log;
  auto* src = rig.make<SourceNode>("plugin.src");
  std::vector<SinkNode*> sinks;
  for (int i = 0; i < 17; ++i) sinks.push_back(rig.make<SinkNode>("sink"));
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(src->addOutputLink(sinks[i], 0, 0));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(src->addOutputLink(sinks[16], 0, 0));
  EXPECT_EQ(src->outputLinks.count, 16);
  EXPECT_EQ(tapCount(sinks[16], 0), 0u);
  ASSERT_EQ(log.lines.size(), 2u);  // the message and its location line
  EXPECT_EQ(log.lines[0], "Output link to 'sink' port 0 refused: a node has at most 16 output links.");
  EXPECT_NE(log.lines[1].find(" // plugin.src"), std::string::npos);
  log.lines.clear();

  // Ids of 32 and more never reach a layout's lookup.
  std::vector<CAudioChannelDesc> d = channels({0, 32, 1, 999});
  setChannels(src, d);
  EXPECT_EQ(src->outputChannelCount, 2u);
  EXPECT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0], "Output channel id 32 refused: a node delivers at most 32 channels of ids 0 to 31.");
  EXPECT_EQ(sinks[0]->mainPort->taps[0]->layout.channelCount, 2u);
  // More than 32 valid channels: the ones beyond are refused.
  log.lines.clear();
  std::vector<CAudioChannelDesc> many;
  for (uint32_t i = 0; i < 33; ++i) many.push_back({i % 32, i, 0});
  setChannels(src, many);
  EXPECT_EQ(src->outputChannelCount, 32u);
  EXPECT_EQ(log.lines.size(), 2u);
  // A layout skips ids it cannot hold.
  uint32_t counter = 0;
  CAudioChannelLayout layout;
  layout.changeCounter = &counter;
  EXPECT_TRUE(layout.assign(d.data(), 4, 1.0));
  EXPECT_EQ(layout.channelCount, 2u);
  EXPECT_EQ(layout.slotOf(32), nullptr);
}
