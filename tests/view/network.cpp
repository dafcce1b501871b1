// Layout network: node store, the token machine with its bounds, propagation and its
// recursion limit, constants, and the pending-area lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LayoutTestSupport.h"

using bvk::CLayoutExpression;
using bvk::CLayoutNetwork;
using bvk::CViewArea;

namespace {

TEST(LayoutNetwork, HandsOutNodesInOrderAndOpensChunks) {
  CLayoutNetwork net;
  EXPECT_EQ(net.nodeCapacity(), 0);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(net.allocateNode(nullptr, nullptr), i);
  EXPECT_EQ(net.chunkCount(), 1);
  bvk::CLayoutNode* record = nullptr;
  EXPECT_EQ(net.allocateNode(nullptr, &record), 2048);
  EXPECT_EQ(net.chunkCount(), 2);
  EXPECT_EQ(net.nodeCapacity(), 4096);
  EXPECT_EQ(record, net.node(2048));
  // Records never move: the first chunk's records keep their addresses.
  bvk::CLayoutNode* five = net.node(5);
  net.freeNode(5);
  EXPECT_EQ(net.allocateNode(nullptr, nullptr), 5);
  EXPECT_EQ(net.node(5), five);
  EXPECT_EQ(net.allocateNode(nullptr, nullptr), 2049);
}

// Each program runs on a node that held 42; "unchanged" means the node kept 42.
TEST(LayoutNetwork, TokenMachine) {
  constexpr double unchanged = 42.0;
  struct Case {
    const char* what;
    std::vector<double> pushes;     // constants pushed in order
    std::vector<uint32_t> ops;      // then these tokens
    double expected;
  };
  const std::vector<Case> cases = {
      {"guarded division by zero takes the fallback", {10, 0, 7}, {2}, 7.0},
      {"guarded division", {10, 4, 7}, {2}, 2.5},
      {"plain division", {9, 4}, {1}, 2.25},
      {"plain division by zero stores nothing", {1, 0}, {1}, unchanged},
      {"n-ary maximum", {3, 9, 5, 3}, {6}, 9.0},
      {"n-ary maximum of nothing", {0}, {6}, 0.0},
      {"a count of 2.5 takes three entries", {9, 1, 2, 2.5}, {6}, 9.0},
      {"a count above the entries underflows", {1, 2, 3}, {6}, unchanged},
      {"n-ary maximum below -1e20 stays -1e20", {-1e30, 1}, {6}, -1e20},
      {"clamp with lo above hi gives hi (v below)", {1, 10, 5}, {8}, 5.0},
      {"clamp with lo above hi gives hi (v between)", {7, 10, 5}, {8}, 5.0},
      {"clamp with lo above hi gives hi (v above)", {70, 10, 5}, {8}, 5.0},
      {"clamp", {-3, 0, 5}, {8}, 0.0},
      {"round -2.5", {-2.5}, {12}, -3.0},
      {"round 2.5", {2.5}, {12}, 3.0},
      {"floor -2.5", {-2.5}, {4}, -3.0},
      {"half", {5}, {3}, 2.5},
      {"min", {4, 3}, {7}, 3.0},
      {"max", {4, 3}, {5}, 4.0},
      {"sub in push order", {10, 3}, {9}, 7.0},
      {"mul", {10, 3}, {10}, 30.0},
      {"add", {10, 3}, {11}, 13.0},
      {"tokens above 13 are skipped", {10, 3}, {14, 11, 99}, 13.0},
      {"two entries left", {10, 3}, {}, unchanged},
      {"nothing left", {}, {}, unchanged},
      {"underflow", {10}, {11}, unchanged},
      {"three-operand underflow", {10, 1}, {8}, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLayoutNetwork net;
    const int32_t n = net.allocateNode(nullptr, nullptr);
    net.setValue(n, unchanged);
    CLayoutExpression e;
    for (double v : c.pushes) e.constant(net, v);
    for (uint32_t t : c.ops) e.op(t);
    net.setExpression(n, e);
    EXPECT_EQ(net.value(n), c.expected);
  }
}

// The stack holds 256 entries; a program that would leave it keeps its node unchanged.
TEST(LayoutNetwork, StackBoundsAndBadOperands) {
  CLayoutNetwork net;
  const int32_t n = net.allocateNode(nullptr, nullptr);
  const int32_t one = net.allocateNode(nullptr, nullptr);
  net.setValue(one, 1.0);
  auto run = [&](const CLayoutExpression& e) {
    net.setValue(n, -5.0);
    net.setExpression(n, e);
    return net.value(n);
  };
  CLayoutExpression full;
  for (int i = 0; i < 256; ++i) full.node(one);
  for (int i = 0; i < 255; ++i) full.op(bvk::layoutAdd);
  EXPECT_EQ(run(full), 256.0);
  CLayoutExpression over;
  for (int i = 0; i < 257; ++i) over.node(one);
  for (int i = 0; i < 256; ++i) over.op(bvk::layoutAdd);
  EXPECT_EQ(run(over), -5.0);
  CLayoutExpression badConstant;
  badConstant.op(bvk::layoutConstant).op(1000);
  EXPECT_EQ(run(badConstant), -5.0);
  CLayoutExpression badNode;
  badNode.op(bvk::layoutNode).op(1u << 30);
  EXPECT_EQ(run(badNode), -5.0);
  CLayoutExpression missingOperand;
  missingOperand.node(one).op(bvk::layoutNode);
  EXPECT_EQ(run(missingOperand), -5.0);
  // The node that took the bad programs still follows a good one.
  CLayoutExpression good;
  good.node(one).constant(net, 2.0).op(bvk::layoutAdd);
  EXPECT_EQ(run(good), 3.0);
}

TEST(LayoutNetwork, ConstantsMergeWithinOneHundredthPercent) {
  CLayoutNetwork net;
  const uint32_t a = net.addConstant(100.0);
  EXPECT_EQ(net.addConstant(100.0), a);
  EXPECT_EQ(net.addConstant(100.005), a);
  EXPECT_EQ(net.constantAt(a), 100.0);
  const uint32_t b = net.addConstant(100.05);
  EXPECT_NE(b, a);
  EXPECT_EQ(net.constantCount(), 2);
  EXPECT_EQ(net.addConstant(0.0), 2u);
  EXPECT_EQ(net.addConstant(0.0), 2u);
}

TEST(LayoutNetwork, SumFollowsItsInputsAndQueuesOwners) {
  layouttest::Recorder ra, rb;
  CViewArea root(&ra, nullptr, false);
  CViewArea child(&rb, &root, false);
  CLayoutNetwork& net = *root.network();
  const int32_t a = net.allocateNode(&root, nullptr);
  const int32_t b = net.allocateNode(nullptr, nullptr);
  const int32_t sum = net.allocateNode(&child, nullptr);
  net.setValue(b, 4.0);
  CLayoutExpression e;
  e.node(a).node(b).op(bvk::layoutAdd);
  net.setExpression(sum, e);
  EXPECT_EQ(net.value(sum), 4.0);
  CLayoutNetwork::releaseList(net.takeList(CLayoutNetwork::listUpdate));

  net.setValue(a, 3.0);
  EXPECT_EQ(net.value(sum), 7.0);
  bvk::CViewAreaList* updates = net.takeList(CLayoutNetwork::listUpdate);
  ASSERT_NE(updates, nullptr);
  std::vector<CViewArea*> queued(updates->begin(), updates->end());
  CLayoutNetwork::releaseList(updates);
  EXPECT_EQ(queued, (std::vector<CViewArea*>{&child, &root}));  // the sum settles first

  net.setValue(b, -1.0);
  EXPECT_EQ(net.value(sum), 2.0);
  // A value that does not differ changes nothing and queues nothing.
  CLayoutNetwork::releaseList(net.takeList(CLayoutNetwork::listUpdate));
  net.setValue(a, 3.0 + 1e-17);
  EXPECT_FALSE(net.hasPending(CLayoutNetwork::listUpdate));
  // setValue drops the program: the sum no longer follows.
  net.setValue(sum, 0.5);
  net.setValue(a, 100.0);
  EXPECT_EQ(net.value(sum), 0.5);
  EXPECT_EQ(net.node(a)->dependants.count, 0);
}

TEST(LayoutNetwork, SameProgramTwiceEvaluatesOnce) {
  CLayoutNetwork net;
  const int32_t in = net.allocateNode(nullptr, nullptr);
  const int32_t out = net.allocateNode(nullptr, nullptr);
  net.setValue(in, 5.0);
  CLayoutExpression e;
  e.node(in);
  net.setExpression(out, e);
  EXPECT_EQ(net.value(out), 5.0);
  // Change the input behind the network's back: only an evaluation would see it.
  net.node(in)->value = 9.0;
  net.setExpression(out, e);
  EXPECT_EQ(net.value(out), 5.0);
  CLayoutExpression other;
  other.node(in).constant(net, 0.0).op(bvk::layoutAdd);
  net.setExpression(out, other);
  EXPECT_EQ(net.value(out), 9.0);
  // clearExpression keeps the value and follows nothing.
  net.clearExpression(out);
  net.setValue(in, 1.0);
  EXPECT_EQ(net.value(out), 9.0);
}

TEST(LayoutNetwork, RecursionLimitOnAChain) {
  coretest::LogCapture log;
  CLayoutNetwork net;
  const int32_t first = net.allocateNode(nullptr, nullptr);
  std::vector<int32_t> chain;
  int32_t prev = first;
  for (int i = 0; i < 201; ++i) {
    const int32_t n = net.allocateNode(nullptr, nullptr);
    CLayoutExpression e;
    e.node(prev).constant(net, 1.0).op(bvk::layoutAdd);
    net.setExpression(n, e);
    chain.push_back(n);
    prev = n;
  }
  EXPECT_EQ(net.value(chain.back()), 201.0);
  EXPECT_TRUE(log.lines.empty());
  net.setValue(first, 1000.0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(net.value(chain[i]), 1001.0 + i) << i;
  EXPECT_EQ(net.value(chain[200]), 201.0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Too many recursions (level 201)"}));
}

TEST(LayoutNetwork, RecursionLimitOnACycle) {
  coretest::LogCapture log;
  CLayoutNetwork net;
  const int32_t a = net.allocateNode(nullptr, nullptr);
  const int32_t b = net.allocateNode(nullptr, nullptr);
  CLayoutExpression ea, eb;
  ea.node(b).constant(net, 1.0).op(bvk::layoutAdd);
  eb.node(a).constant(net, 1.0).op(bvk::layoutAdd);
  net.setExpression(a, ea);
  EXPECT_TRUE(log.lines.empty());
  net.setExpression(b, eb);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Too many recursions (level 201)"}));
  // It stopped with the values stored so far: each one more than the other.
  EXPECT_EQ(std::fabs(net.value(a) - net.value(b)), 1.0);
  // The network stays usable.
  const int32_t c = net.allocateNode(nullptr, nullptr);
  net.setValue(c, 3.0);
  EXPECT_EQ(net.value(c), 3.0);
}

TEST(LayoutNetwork, FreeingUnlinksDependantsFully) {
  CLayoutNetwork net;
  const int32_t a = net.allocateNode(nullptr, nullptr);
  const int32_t b = net.allocateNode(nullptr, nullptr);
  const int32_t x = net.allocateNode(nullptr, nullptr);
  net.setValue(a, 1.0);
  net.setValue(b, 2.0);
  CLayoutExpression e;
  e.node(a).node(b).op(bvk::layoutAdd);
  net.setExpression(x, e);
  EXPECT_EQ(net.value(x), 3.0);

  net.freeNode(a);
  EXPECT_EQ(net.node(x)->expression.count, 0);
  EXPECT_EQ(net.value(x), 3.0);
  EXPECT_EQ(net.node(b)->dependants.count, 0);  // x left b's list as well
  net.setValue(b, 10.0);
  EXPECT_EQ(net.value(x), 3.0);

  // x's index is handed out again for another variable that follows c; freeing b
  // must not touch it.
  net.freeNode(x);
  const int32_t c = net.allocateNode(nullptr, nullptr);
  const int32_t y = net.allocateNode(nullptr, nullptr);
  EXPECT_EQ(c, x);
  EXPECT_EQ(y, a);
  CLayoutExpression follow;
  follow.node(y).constant(net, 1.0).op(bvk::layoutAdd);
  net.setExpression(c, follow);
  net.freeNode(b);
  net.setValue(y, 4.0);
  EXPECT_EQ(net.value(c), 5.0);
}

TEST(LayoutNetwork, PendingListsKeepEachAreaOnce) {
  layouttest::Recorder r;
  CViewArea root(&r, nullptr, false);
  CViewArea child(&r, &root, false);
  CLayoutNetwork& net = *root.network();
  for (int k = 0; k < CLayoutNetwork::listCount; ++k)
    CLayoutNetwork::releaseList(net.takeList(static_cast<CLayoutNetwork::ListKind>(k)));
  net.queueAreaUpdate(&child);
  net.queueAreaUpdate(&root);
  net.queueAreaUpdate(&child);
  net.queueAreaStructure(&child);
  net.queueAreaResize(&child);
  net.queueAreaRedraw(&child);
  ASSERT_EQ(net.pendingList(CLayoutNetwork::listUpdate)->count, 2);
  EXPECT_EQ((*net.pendingList(CLayoutNetwork::listUpdate))[0], &child);
  net.removeArea(&child);
  for (int k = 0; k < CLayoutNetwork::listCount; ++k) {
    const bvk::CViewAreaList* list = net.pendingList(static_cast<CLayoutNetwork::ListKind>(k));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->indexOf(&child), -1);
  }
  EXPECT_EQ((*net.pendingList(CLayoutNetwork::listUpdate))[0], &root);
  // Taking a list starts a new one; the area can be queued again.
  bvk::CViewAreaList* taken = net.takeList(CLayoutNetwork::listUpdate);
  EXPECT_EQ(net.pendingList(CLayoutNetwork::listUpdate), nullptr);
  net.queueAreaUpdate(&root);
  EXPECT_EQ(net.pendingList(CLayoutNetwork::listUpdate)->count, 1);
  CLayoutNetwork::releaseList(taken);
}

}  // namespace
