// Graph containers built from the fixture description: the automatic chain with
// bypassed, out-of-order and prototype children, junctions expanded into direct links,
// link states that keep the nodes they share, the order of the sequence and its
// errors, cycles in a description and children that fail to start.
#include <gtest/gtest.h>

#include <algorithm>

#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "GraphDesc.h"

using namespace graphtest;
using CProcessEntry = CAudioProcess::CProcessEntry;

namespace {

// Runs n sub-blocks: the block loop's change list, the source, the graph.
void run(Instance& in, CAudioProcessBase* graph, int n = 1) {
  for (int i = 0; i < n; ++i) {
    in.collector->applyQueuedChanges();
    in.src->process();
    graph->process();
    for (CAudioProcessBase* node : in.rig.nodes)
      if (node != in.src) node->process();
  }
}

// The active links of a child as "source/port->port" ("*" for the input).
std::vector<std::string> linksOf(const CAudioProcess* c, const char* child) {
  std::vector<std::string> out;
  const CProcessEntry* e = child ? c->findEntry(CString(child)) : nullptr;
  const CAudioProcess::CLinkList& list = e ? e->links : c->outputLinks;
  for (const CAudioProcess::CLinkEntry& l : list) {
    if (l.active == 0) continue;
    std::string s = l.source ? coretest::str(l.source->fullName) : std::string("*");
    s = s.substr(s.rfind('.') + 1);
    out.push_back(s + "/" + std::to_string(l.sourcePort) + "->" + std::to_string(l.destPort));
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Names = std::vector<std::string>;

bool before(const Names& seq, const char* a, const char* b) {
  auto ia = std::find(seq.begin(), seq.end(), a);
  auto ib = std::find(seq.begin(), seq.end(), b);
  return ia != seq.end() && ib != seq.end() && ia < ib;
}

}  // namespace

TEST(GraphContainer, AutomaticChainLeavesOutBypassedOutOfOrderAndPrototypes) {
  Instance in;
  auto* chain = in.make<CAudioProcess>("chain");
  ASSERT_NE(chain, nullptr);
  in.feed(chain, {0, 1});
  SinkNode* sink = sinkAfter(in, chain);
  EXPECT_EQ(chain->findEntry(CString("proto")), nullptr);
  run(in, chain, 2);

  EXPECT_EQ(linksOf(chain, "a"), (Names{"*/0->0"}));
  EXPECT_EQ(linksOf(chain, "b"), (Names{"a/0->0"}));
  EXPECT_EQ(linksOf(chain, "c"), (Names{"a/0->0"}));
  EXPECT_EQ(linksOf(chain, "d"), (Names{"b/0->0", "c/0->1"}));
  EXPECT_EQ(linksOf(chain, nullptr), (Names{"d/0->0"}));
  const Names seq = sequenceNames(chain);
  EXPECT_EQ(seq.size(), 4u);
  EXPECT_TRUE(before(seq, "a", "b") && before(seq, "a", "c") && before(seq, "b", "d") && before(seq, "c", "d"));
  // input x a(2) b(3) d(5); c feeds d's port 1, which the gain does not read.
  ASSERT_EQ(sink->seen[0].size(), 2u);
  for (const SinkNode::Seen& s : sink->seen[0])
    for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(s.samples[i], 30.0 * wave(s.channel, 64 + i), 1e-12);

  // b switched off: a links straight to d, b's node goes, the others stay.
  CAudioProcessBase* a = chain->findChildNode(CString("a"));
  CAudioProcessBase* d = chain->findChildNode(CString("d"));
  in.setAudio("plugin.chain.bypass-b", 1.0);
  run(in, chain);
  EXPECT_EQ(linksOf(chain, "d"), (Names{"a/0->0", "c/0->1"}));
  EXPECT_EQ(chain->findChildNode(CString("b")), nullptr);
  EXPECT_EQ(chain->findChildNode(CString("a")), a);
  EXPECT_EQ(chain->findChildNode(CString("d")), d);
  EXPECT_EQ(sequenceNames(chain).size(), 3u);
  for (const SinkNode::Seen& s : sink->seen[0])
    for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(s.samples[i], 10.0 * wave(s.channel, 128 + i), 1e-12);

  // A value within 0.1 of the state's value counts as on; beyond it, off again.
  in.setAudio("plugin.chain.bypass-b", 0.95);
  run(in, chain);
  EXPECT_EQ(chain->findChildNode(CString("b")), nullptr);
  in.setAudio("plugin.chain.bypass-b", 0.0);
  run(in, chain);
  EXPECT_NE(chain->findChildNode(CString("b")), nullptr);
  for (const SinkNode::Seen& s : sink->seen[0])
    for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(s.samples[i], 30.0 * wave(s.channel, 256 + i), 1e-12);
}

TEST(GraphContainer, JunctionsBecomeDirectLinksFromTheirSources) {
  Instance in;
  auto* g = in.make<CAudioProcess>("junction");
  in.feed(g, {0});
  sinkAfter(in, g);
  run(in, g);
  // J's sources reach C's port 1 from their port 0, whatever port fed J.
  EXPECT_EQ(linksOf(g, "C"), (Names{"*/0->0", "A/0->1", "B/0->1"}));
  EXPECT_EQ(g->findChildNode(CString("J")), nullptr);
  CAudioProcessBase* a = g->findChildNode(CString("A"));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->outputLinks.count, 1);
  EXPECT_EQ(a->outputLinks[0].consumer, g->findChildNode(CString("C")));
  EXPECT_EQ(a->outputLinks[0].consumerPort, 1u);
  EXPECT_EQ(a->outputLinks[0].ownPort, 0u);

  // Inside the automatic chain the junction hands its predecessor on.
  Instance in2;
  auto* j = in2.make<CAudioProcess>("jchain");
  in2.feed(j, {0});
  SinkNode* sink = sinkAfter(in2, j);
  run(in2, j, 2);
  EXPECT_EQ(linksOf(j, "Y"), (Names{"X/0->0", "Z/0->1"}));
  EXPECT_EQ(linksOf(j, "Z"), (Names{"X/0->0"}));
  EXPECT_EQ(linksOf(j, nullptr), (Names{"Y/0->0"}));
  EXPECT_EQ(j->findChildNode(CString("J")), nullptr);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 6.0 * wave(0, 64 + i), 1e-12);
}

TEST(GraphContainer, StateChangesKeepTheNodesBothStatesUse) {
  Instance in;
  auto* g = in.make<CAudioProcess>("states");
  in.feed(g, {0});
  SinkNode* sink = sinkAfter(in, g);
  // Without a value only the links of every state: j has no feed, nothing reaches the
  // output, and the container passes nothing on.
  run(in, g);
  EXPECT_EQ(linksOf(g, nullptr), Names{});
  EXPECT_EQ(g->findChildNode(CString("b")), nullptr);

  in.setAudio("plugin.states.mode", 0.0);
  run(in, g);
  // The feed of j in state 0 reaches the output link of every state.
  EXPECT_EQ(linksOf(g, nullptr), (Names{"b/0->0"}));
  CAudioProcessBase* a = g->findChildNode(CString("a"));
  auto* aTerminal = dynamic_cast<CAudioProcessTerminalBase*>(a);
  ASSERT_NE(aTerminal, nullptr);
  const CAudioModule* aModule = aTerminal->slots[0]->current;
  ASSERT_NE(g->findChildNode(CString("b")), nullptr);
  run(in, g);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 6.0 * wave(0, 128 + i), 1e-12);

  // 1.4 still rounds to state 1, 1.45 does not change it: one rebuild.
  in.setAudio("plugin.states.mode", 1.4);
  run(in, g);
  EXPECT_EQ(linksOf(g, nullptr), (Names{"c/0->0"}));
  EXPECT_EQ(g->findChildNode(CString("a")), a);
  EXPECT_EQ(aTerminal->slots[0]->current, aModule);
  EXPECT_EQ(g->findChildNode(CString("b")), nullptr);
  ASSERT_NE(g->findChildNode(CString("c")), nullptr);
  CAudioProcessBase* c = g->findChildNode(CString("c"));
  in.setAudio("plugin.states.mode", 1.45);
  run(in, g);
  EXPECT_EQ(g->findChildNode(CString("c")), c);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 10.0 * wave(0, 256 + i), 1e-12);

  // A state no link uses leaves only the links of every state.
  in.setAudio("plugin.states.mode", 7.0);
  run(in, g);
  EXPECT_EQ(linksOf(g, nullptr), Names{});
  EXPECT_EQ(g->findChildNode(CString("a")), a);
}

TEST(GraphContainer, AnOrderThatCannotExistIsLoggedAndLeftOut) {
  Instance in;
  auto* g = in.make<CAudioProcess>("seqerr");
  in.feed(g, {0});
  SinkNode* sink = sinkAfter(in, g);
  coretest::LogCapture log;
  run(in, g);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"process seq err // plugin.seqerr"}));
  EXPECT_EQ(sequenceNames(g), (Names{"F"}));
  ASSERT_EQ(sink->seen[0].size(), 1u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 3.0 * wave(0, i), 1e-12);
}

TEST(GraphContainer, CyclesInADescriptionAreLoggedNotFollowed) {
  Instance in;
  auto* g = in.make<CAudioProcess>("cycle");
  in.feed(g, {0});
  SinkNode* sink = sinkAfter(in, g);
  coretest::LogCapture log;
  run(in, g, 2);
  auto logged = [&](const char* text) {
    return std::count_if(log.lines.begin(), log.lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(logged("The main inputs of processes of 'plugin.cycle' form a cycle."), 1);
  EXPECT_EQ(logged("The junctions of 'plugin.cycle' feed each other in a cycle."), 1);
  // A and B feed each other: neither is fed, so neither is made, though B links to the
  // output.
  EXPECT_EQ(g->findChildNode(CString("A")), nullptr);
  EXPECT_EQ(g->findChildNode(CString("B")), nullptr);
  EXPECT_EQ(linksOf(g, nullptr), (Names{"C/0->0"}));
  EXPECT_EQ(linksOf(g, "A"), Names{});
  EXPECT_EQ(linksOf(g, "C"), (Names{"*/0->0"}));
  ASSERT_EQ(sink->seen[0].size(), 1u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 3.0 * wave(0, 64 + i), 1e-12);
}

TEST(GraphContainer, AChildThatFailsToStartIsLeftOutOfTheLinks) {
  Instance in;
  auto* g = in.make<CAudioProcess>("failing");
  in.feed(g, {0});
  SinkNode* sink = sinkAfter(in, g);
  coretest::LogCapture log;
  run(in, g, 2);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "Test node refuses to start.");
  EXPECT_NE(std::find_if(log.lines.begin(), log.lines.end(),
                         [](const std::string& l) { return l.find("// plugin.failing") != std::string::npos; }),
            log.lines.end());
  const CProcessEntry* bad = g->findEntry(CString("bad"));
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->failed, 1);
  EXPECT_EQ(bad->node, nullptr);
  EXPECT_EQ(linksOf(g, "c"), (Names{"a/0->0"}));
  EXPECT_EQ(sequenceNames(g), (Names{"a", "c"}));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 10.0 * wave(0, 64 + i), 1e-12);
  // Later rebuilds do not try again.
  log.lines.clear();
  g->removeProcess(CString("a"));
  run(in, g);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(g->findEntry(CString("a")), nullptr);
  EXPECT_EQ(sequenceNames(g), (Names{"c"}));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NEAR(sink->seen[0][0].samples[i], 5.0 * wave(0, 128 + i), 1e-12);
}

TEST(GraphContainer, NestedContainersAndAModuleKindFromTheAudioTable) {
  Instance in;
  auto* g = in.make<CAudioProcess>("big");
  in.feed(g, {0, 1});
  SinkNode* sink = sinkAfter(in, g);
  run(in, g, 3);
  auto* inner = dynamic_cast<CAudioProcess*>(g->findChildNode(CString("inner")));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(sequenceNames(inner), (Names{"x", "abs"}));
  EXPECT_EQ(coretest::str(inner->findChildNode(CString("abs"))->getName()), "plugin.big.inner.abs");
  EXPECT_EQ(linksOf(g, "smooth"), (Names{"side/0->1", "slow/0->0"}));
  // pre 0.5, slow 2 (12 samples later), smooth 1, x 3, |.|, extra 4.
  for (const SinkNode::Seen& s : sink->seen[0]) {
    EXPECT_EQ(s.latency, 12u);
    for (uint32_t i = 0; i < 64; ++i)
      EXPECT_NEAR(s.samples[i], 12.0 * std::fabs(wave(s.channel, 128 + i - 12)), 1e-12) << i;
  }
}
