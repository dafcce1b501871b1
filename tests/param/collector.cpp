// The parameter collector: queued changes merged or appended, batches, the audio
// thread's application and link marking, process links, update sections and host
// notifications, remapping, registries and binding.
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "RuntimeSupport.h"
#include "core/CoreTestSupport.h"

using bvk::CAudioParamChangeList;
using bvk::CAudioParamChangeNode;
using bvk::CAudioProcessLink;
using namespace paramtest;

namespace {

class ParamCollector : public ::testing::Test {
 protected:
  RuntimeTree tree;
  Instance one{tree, "p1"};
  CAudioParamCollector& c = *one.collector;
};

struct NodeView {
  uint32_t group;
  int32_t first;
  int32_t count;
  bool truncate;
  std::vector<double> values;
  bool operator==(const NodeView& o) const {
    return group == o.group && first == o.first && count == o.count && truncate == o.truncate && values == o.values;
  }
};
std::ostream& operator<<(std::ostream& os, const NodeView& n) {
  os << "{g" << n.group << " [" << n.first << "+" << n.count << (n.truncate ? " T" : "") << "]";
  for (double v : n.values) os << " " << v;
  return os << "}";
}

NodeView nodeView(const CAudioParamChangeNode* n) {
  const CAudioParamChange& ch = n->change;
  NodeView v{ch.group, ch.firstElement, ch.count, ch.truncate != 0, {}};
  if (ch.values) v.values.assign(ch.values, ch.values + ch.count * ch.elementSize);
  return v;
}

std::vector<NodeView> view(const CAudioParamChangeList& list) {
  std::vector<NodeView> out;
  for (const CAudioParamChangeNode* n = list.head; n; n = n->next) out.push_back(nodeView(n));
  return out;
}

}  // namespace

TEST_F(ParamCollector, QueuedChangesMergeWhileStoppedAndAppendWhileProcessing) {
  struct Case {
    const char* what;
    bool processing;
    std::vector<Rec> writes;
    std::vector<NodeView> queued;
  };
  const std::vector<Case> cases = {
      {"stopped: the later value of one element", false, {{1, 0, {1}}, {1, 0, {2}}}, {{1, 0, 1, false, {2}}}},
      {"processing: both, in order", true, {{1, 0, {1}}, {1, 0, {2}}}, {{1, 0, 1, false, {1}}, {1, 0, 1, false, {2}}}},
      {"a group-9999 node stops the merge",
       false,
       {{1, 0, {1}}, {all, 0, {5}, true}, {1, 0, {2}}},
       {{1, 0, 1, false, {1}}, {all, 0, 1, true, {5}}, {1, 0, 1, false, {2}}}},
      {"gap after", false, {{0, 0, {1, 2, 3}}, {0, 4, {8, 9}}}, {{0, 0, 3, false, {1, 2, 3}}, {0, 4, 2, false, {8, 9}}}},
      {"adjacent after", false, {{0, 0, {1, 2, 3}}, {0, 3, {4, 5}}}, {{0, 0, 5, false, {1, 2, 3, 4, 5}}}},
      {"adjacent before", false, {{0, 2, {3, 4}}, {0, 0, {1, 2}}}, {{0, 0, 4, false, {1, 2, 3, 4}}}},
      {"gap before", false, {{0, 3, {4}}, {0, 0, {1, 2}}}, {{0, 3, 1, false, {4}}, {0, 0, 2, false, {1, 2}}}},
      {"covering", false, {{0, 1, {2, 3}, true}, {0, 0, {9, 9, 9, 9}}}, {{0, 0, 4, true, {9, 9, 9, 9}}}},
      {"truncating from before", false, {{0, 1, {2, 3, 4}}, {0, 0, {7}, true}}, {{0, 0, 1, true, {7}}}},
      {"inside", false, {{0, 0, {1, 2, 3, 4}}, {0, 1, {8, 9}}}, {{0, 0, 4, false, {1, 8, 9, 4}}}},
      {"inside, truncating", false, {{0, 0, {1, 2, 3, 4}}, {0, 1, {8}, true}}, {{0, 0, 2, true, {1, 8}}}},
      {"growing past the end", false, {{0, 0, {1, 2}}, {0, 1, {8, 9, 10}}}, {{0, 0, 4, false, {1, 8, 9, 10}}}},
      {"another group", false, {{0, 0, {1}}, {1, 0, {2}}}, {{0, 0, 1, false, {1}}, {1, 0, 1, false, {2}}}},
      {"into the last node of the group",
       false,
       {{0, 0, {1}}, {1, 0, {2}}, {0, 0, {3}}},
       {{0, 0, 1, false, {3}}, {1, 0, 1, false, {2}}}},
      {"group 9999 never merges", false, {{all, 0, {1}, true}, {all, 0, {2}, true}},
       {{all, 0, 1, true, {1}}, {all, 0, 1, true, {2}}}},
  };
  CAudioParam* p = c.getParam(CString("plugin.modMain.drive"));
  CAudioParam* other = c.getParam(CString("plugin.modMain.other"));
  for (const Case& k : cases) {
    one.env->setProcessing(k.processing);
    for (const Rec& r : k.writes) {
      c.queueChange(p, r.c, false);
      c.queueChange(other, Rec(r.c.group, 0, {-1}).c, false);  // interleaved, never merged with p's
    }
    CAudioParamChangeList taken;
    c.takeChangeList(taken);
    std::vector<NodeView> mine;
    for (CAudioParamChangeNode* n = taken.head; n; n = n->next)
      if (n->param == p) mine.push_back(nodeView(n));
    EXPECT_EQ(mine, k.queued) << k.what;
  }
  // A record of another format is appended.
  one.env->setProcessing(false);
  c.queueChange(p, Rec(0, 0, {1}).c, false);
  c.queueChange(p, Rec(0, 0, {2}).flags(true, false).c, false);
  CAudioParamChangeList taken;
  c.takeChangeList(taken);
  EXPECT_EQ(taken.count(), 2);
}

TEST_F(ParamCollector, BatchesMergeIntoTheQueueOnlyWhileStopped) {
  CAudioParam* p = c.getParam(CString("plugin.modMain.drive"));
  auto batchOf = [&](std::vector<Rec> recs) {
    auto* b = new CAudioParamChangeList();
    for (const Rec& r : recs) b->append(CAudioParamChangeNode::create(p, r.c));
    return b;
  };
  for (bool processing : {false, true}) {
    one.env->setProcessing(processing);
    c.queueChange(p, Rec(0, 0, {1}).c, false);
    c.queueChange(p, Rec(1, 0, {1}).c, false);
    CAudioParamChangeList* batch = batchOf({{0, 0, {5}}, {all, 0, {7}, true}, {1, 0, {6}}, {0, 0, {8}}});
    c.mergeChangeList(batch);
    EXPECT_TRUE(batch->isEmpty());
    delete batch;
    CAudioParamChangeList taken;
    c.takeChangeList(taken);
    if (!processing) {
      // Group 0's first change merged into the queued node; the 9999 node ends the
      // merging of p, so groups 1 and 0 after it are appended.
      EXPECT_EQ(view(taken), (std::vector<NodeView>{{0, 0, 1, false, {5}},
                                                    {1, 0, 1, false, {1}},
                                                    {all, 0, 1, true, {7}},
                                                    {1, 0, 1, false, {6}},
                                                    {0, 0, 1, false, {8}}}));
    } else {
      EXPECT_EQ(taken.count(), 6);
    }
  }
  // Into an empty queue the batch goes as it is.
  one.env->setProcessing(false);
  CAudioParamChangeList* batch = batchOf({{0, 0, {1}}, {0, 0, {2}}});
  c.mergeChangeList(batch);
  delete batch;
  CAudioParamChangeList taken;
  c.takeChangeList(taken);
  EXPECT_EQ(taken.count(), 2);
}

TEST_F(ParamCollector, ABatchOvertakenByANewerWriteIsFollowedByTheCurrentValues) {
  CAudioParam* drive = one.param("drive");
  c.applyQueuedChanges();
  one.env->setProcessing(true);
  // Written into a batch, then overtaken by a direct write before the batch goes.
  CAudioParamChangeList batch;
  CParamUpdateContext batched;
  batched.batch = &batch;
  drive->writeElement(0, 0, 4, nullptr, nullptr, batched);
  drive->writeElement(0, 0, 6, nullptr, nullptr, CParamUpdateContext());
  c.mergeChangeList(&batch);
  CAudioParamChangeList taken;
  c.takeChangeList(taken);
  EXPECT_EQ(view(taken).back(), (NodeView{0, 0, 3, true, {6, 2, 3}})) << "the current values come last";
  c.applyChangeList(&taken);
  c.recycleChangeList(taken);
  EXPECT_EQ(row(drive->audioValues, 0), (std::vector<double>{6, 2, 3}));
  EXPECT_EQ(row(drive->values, 0), (std::vector<double>{6, 2, 3}));
  // A batch that nothing overtook goes alone.
  drive->writeElement(0, 1, 5, nullptr, nullptr, batched);
  c.mergeChangeList(&batch);
  c.takeChangeList(taken);
  EXPECT_EQ(taken.count(), 1);
  c.applyChangeList(&taken);
  c.recycleChangeList(taken);
}

TEST_F(ParamCollector, QueuedStringsCarryTheirOwnItems) {
  CAudioParam* names = one.param("names");
  one.env->setProcessing(false);
  names->setString(0, 1, CString("Left"), nullptr, nullptr, CParamUpdateContext());
  names->setString(0, 1, CString("Right"), nullptr, nullptr, CParamUpdateContext());
  names->setString(0, 4, CString("Far"), nullptr, nullptr, CParamUpdateContext());
  CAudioParamChangeList taken;
  c.takeChangeList(taken);
  // The values change meanwhile; the queued copies keep what was written.
  names->setString(0, 1, CString("Other"), nullptr, nullptr, CParamUpdateContext());
  c.applyChangeList(&taken);
  c.recycleChangeList(taken);
  EXPECT_EQ(texts(names->audioValues, 0), (std::vector<std::string>{"L", "Right", "C", "L", "Far"}));
}

TEST_F(ParamCollector, TheAudioThreadMarksTheLinksAChangeConcerns) {
  CAudioParam* p = one.param("drive");
  struct LinkSpec {
    int32_t group;
    int32_t element;
  };
  const std::vector<LinkSpec> specs = {{2, -1}, {-1, -1}, {1, -1}, {0, 3}, {0, 0}};
  std::vector<uint8_t> dirty(specs.size());
  std::vector<uint32_t> masks(specs.size());
  std::vector<CAudioProcessLink*> links;
  for (size_t i = 0; i < specs.size(); ++i)
    links.push_back(p->addProcessLink(nullptr, &dirty[i], &masks[i], specs[i].group, specs[i].element));
  struct Case {
    const char* what;
    Rec rec;
    std::vector<uint32_t> masks;  // 0x55 = untouched
  };
  const uint32_t u = 0x55;
  const std::vector<Case> cases = {
      {"all groups", Rec(all, 0, {4}, true), {~0u, ~0u, ~0u, ~0u, ~0u}},
      {"group 2", Rec(2, 0, {4}), {4, 4, u, u, u}},
      {"single group, group 0", Rec(0, 0, {4}).flags(true, false), {1, 1, 1, u, 1}},
      {"element 3 of group 0", Rec(0, 3, {4}), {u, 1, u, 1, u}},
      {"from element 1, truncating", Rec(0, 1, {4}, true), {u, 1, u, 1, u}},
      {"elements 1 and 2", Rec(0, 1, {4, 4}), {u, 1, u, u, u}},
      {"single element from 0", Rec(0, 0, {4}).flags(false, true), {u, 1, u, 1, 1}},
      {"group 33", Rec(33, 0, {4}), {u, 2, u, u, u}},
  };
  for (const Case& k : cases) {
    std::fill(dirty.begin(), dirty.end(), 0);
    std::fill(masks.begin(), masks.end(), u);
    CAudioParamChangeList list;
    list.append(CAudioParamChangeNode::create(p, k.rec.c));
    c.applyChangeList(&list);
    EXPECT_EQ(masks, k.masks) << k.what;
    for (size_t i = 0; i < specs.size(); ++i) EXPECT_EQ(dirty[i], masks[i] != u ? 1 : 0) << k.what << " link " << i;
  }
  // The audio values took the last writes; a removed link is no longer marked.
  EXPECT_EQ(row(p->audioValues, 2), std::vector<double>{4});
  p->removeProcessLink(links[1]);
  dirty[1] = 0;
  CAudioParamChangeList list;
  list.append(CAudioParamChangeNode::create(p, Rec(all, 0, {1}, true).c));
  c.applyChangeList(&list);
  EXPECT_EQ(dirty[1], 0);
  EXPECT_EQ(dirty[0], 1);
}

TEST_F(ParamCollector, ProcessLinksStartWithTheMaskOfTheirGroups) {
  CAudioParam* unset = c.getParam(CString("plugin.modMain.unset"));
  CAudioParam* gain = one.param("gain");  // three groups
  uint8_t dirty = 7;
  uint32_t mask = 0x55;
  bvk::CAudioParamStorage* audio = nullptr;
  CAudioProcessLink* l = unset->addProcessLink(&audio, &dirty, &mask, -1, -1);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(audio, &unset->audioValues);
  EXPECT_EQ(dirty, 7) << "the dirty flag is the node's";
  unset->removeProcessLink(l);
  const std::vector<std::pair<int32_t, uint32_t>> masks = {{-1, 7u}, {1, 2u}, {2, 4u}, {3, 0u}};
  for (auto [group, expected] : masks) {
    gain->removeProcessLink(gain->addProcessLink(nullptr, &dirty, &mask, group, 0));
    EXPECT_EQ(mask, expected) << group;
  }
  // The pool grows by whole chunks and reuses returned links.
  std::vector<CAudioProcessLink*> links;
  for (int i = 0; i < 300; ++i) links.push_back(gain->addProcessLink(nullptr, &dirty, &mask, 0, 0));
  EXPECT_EQ(c.linkCount, 512);
  for (CAudioProcessLink* l2 : links) gain->removeProcessLink(l2);
  EXPECT_EQ(gain->firstLink, nullptr);
  for (int i = 0; i < 300; ++i) gain->addProcessLink(nullptr, &dirty, &mask, 0, 0);
  EXPECT_EQ(c.linkCount, 512);
}

TEST_F(ParamCollector, HostNotificationsWaitForTheOutermostSection) {
  HostBridge bridge;
  CAudioParam* a = c.getParam(CString("plugin.a"));
  CAudioParam* b = c.getParam(CString("plugin.b"));
  {
    CParamLock outer(a, nullptr);
    c.addPendingNotification(&bridge, 3, 0.25);
    {
      CParamLock nested(a, &outer);
      EXPECT_EQ(nested.outer, &outer);
      CParamLock deeper(b, &nested);
      EXPECT_EQ(deeper.outer, &outer);
    }
    {
      CParamLock own(b, nullptr);  // a section of its own, inside the outer one
    }
    EXPECT_TRUE(bridge.calls.empty());
    c.addPendingNotification(&bridge, 1, 0.5);
  }
  ASSERT_EQ(bridge.calls.size(), 2u);
  EXPECT_EQ(bridge.calls[0].index, 3u);
  EXPECT_EQ(bridge.calls[1].index, 1u);
  EXPECT_EQ(c.writeSections, 0);

  // A registry section holds delivery back until it ends.
  bridge.calls.clear();
  c.beginRegistrySection();
  {
    CParamLock l(a, nullptr);
    c.addPendingNotification(&bridge, 2, 1.0);
  }
  EXPECT_TRUE(bridge.calls.empty());
  EXPECT_EQ(c.writeSections, 0);
  c.endUpdate(1);
  ASSERT_EQ(bridge.calls.size(), 1u);

  // Notifications queued while delivering are delivered by the same end.
  struct Chain : bvk::CAudioExtParamHostBridge {
    CAudioParamCollector* c;
    std::vector<uint32_t> seen;
    void onExtParamChanged(uint32_t index, double) override {
      seen.push_back(index);
      if (index < 3) {
        CParamLock l(c->getParam(CString("plugin.a")), nullptr);
        c->addPendingNotification(this, index + 1, 0.0);
      }
    }
  } chain;
  chain.c = &c;
  {
    CParamLock l(a, nullptr);
    c.addPendingNotification(&chain, 0, 0.0);
  }
  EXPECT_EQ(chain.seen, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(c.writeSections, 0);
  EXPECT_EQ(c.registrySections, 0);
}

TEST_F(ParamCollector, RemappedPathsAreFollowedToTheirEnd) {
  const CString a("plugin.a"), b("plugin.b"), cc("plugin.c"), self("plugin.self"), p("plugin.p"), q("plugin.q");
  c.addRemap(a, b);
  c.addRemap(b, cc);
  c.addRemap(self, self);
  EXPECT_EQ(c.getRemappedParam(a), c.getParam(cc));
  EXPECT_TRUE(c.isRemapped(a));
  EXPECT_FALSE(c.isRemapped(cc));
  EXPECT_FALSE(c.isRemapped(self));
  bvk::CError* err = nullptr;
  EXPECT_EQ(c.getRemappedParam(self, &err), c.getParam(self));
  EXPECT_EQ(err, nullptr);

  // A loop stops at the repeated path with an error (logged when nobody takes it).
  c.addRemap(p, q);
  c.addRemap(q, p);
  EXPECT_EQ(c.getRemappedParam(p, &err), c.getParam(p));
  Err loop(err);
  EXPECT_EQ(loop.first(), "Parameter remapping of 'plugin.p' loops at 'plugin.p'.");
  coretest::LogCapture log;
  EXPECT_EQ(c.getRemappedParam(q), c.getParam(q));
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], "Parameter remapping of 'plugin.q' loops at 'plugin.q'.");

  // Uses are counted: the entry goes with its last use.
  c.addRemap(a, b);
  c.removeRemap(a);
  EXPECT_TRUE(c.isRemapped(a));
  c.removeRemap(a);
  EXPECT_FALSE(c.isRemapped(a));
  EXPECT_EQ(c.getRemappedParam(a), c.getParam(a));
}

TEST_F(ParamCollector, RegistriesTakeParametersByHierarchy) {
  CAudioParam* early = c.getParam(CString("plugin.t.m.io.route"));
  TestRegistry* master = makeRegistry(one.plugin, "master", "plugin.t.m");
  TestRegistry* io = makeRegistry(one.plugin, "io", "plugin.t.m.io");
  TestRegistry* mode = makeRegistry(one.plugin, "mode", "plugin.t.m.mode", true);
  TestRegistry* sub = makeRegistry(one.plugin, "sub", "plugin.t.m.mode.sub", true);
  TestRegistry* top = makeRegistry(one.plugin, "top", "plugin.t");
  TestRegistry* top2 = makeRegistry(one.plugin, "top2", "plugin.u");
  for (TestRegistry* r : {master, io, top, mode, sub, top2}) c.addRegistry(r);
  ASSERT_EQ(c.registryList.count, 6);
  // Longest hierarchy first; equal lengths in the order they came.
  const std::vector<bvk::CAudioParamRegistryBase*> order = {sub, mode, io, master, top, top2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.registryList[i], order[static_cast<size_t>(i)]) << i;

  for (const char* path : {"plugin.t.m.mode.sub.x", "plugin.t.m.mode.y", "plugin.t.m", "plugin.t.mX"})
    c.getParam(CString(path));
  EXPECT_TRUE(top->claimed.empty()) << "nothing is offered before binding";
  c.bindParams();
  c.bindParams();  // once only
  // An enumerated registry takes a parameter alone; the others all take what they cover.
  EXPECT_EQ(sub->claimed, std::vector<std::string>{"plugin.t.m.mode.sub.x"});
  EXPECT_EQ(mode->claimed, std::vector<std::string>{"plugin.t.m.mode.y"});
  EXPECT_EQ(io->claimed, std::vector<std::string>{"plugin.t.m.io.route"});
  EXPECT_EQ(master->claimed, std::vector<std::string>{"plugin.t.m.io.route"});
  EXPECT_EQ(top->claimed, (std::vector<std::string>{"plugin.t.m", "plugin.t.m.io.route", "plugin.t.mX"}));
  EXPECT_TRUE(top2->claimed.empty());
  for (TestRegistry* r : {master, io, mode, sub, top, top2}) EXPECT_EQ(r->initialPresets, 1);

  // Once bound, a new parameter is offered at once.
  c.getParam(CString("plugin.t.m.late"));
  EXPECT_EQ(master->claimed.back(), "plugin.t.m.late");
  EXPECT_EQ(c.findRegistry(CString("p1.io")), io);
  EXPECT_EQ(c.findRegistry(CString("p1.none")), nullptr);
  c.removeRegistry(io);
  EXPECT_EQ(c.registryList.count, 5);
  EXPECT_EQ(c.findRegistry(CString("p1.io")), nullptr);
  EXPECT_EQ(early, c.getParam(CString("plugin.t.m.io.route")));
}

TEST_F(ParamCollector, ApplyingOnTheAudioThreadTakesNoSystemHeap) {
  CAudioParam* gain = one.param("gain");
  CAudioParam* drive = one.param("drive");
  uint8_t dirty = 0;
  uint32_t mask = 0;
  gain->addProcessLink(nullptr, &dirty, &mask, -1, -1);
  one.env->setProcessing(true);
  auto write = [&] {
    for (int i = 0; i < 50; ++i) {
      gain->setValue(static_cast<uint32_t>(i % 3), nullptr, nullptr, 0.5 + i * 0.01);
      drive->writeElement(0, i % 3, i, nullptr, nullptr, CParamUpdateContext());
    }
  };
  write();
  c.applyQueuedChanges();  // warm-up
  write();
  CAudioParamChangeList list;
  {
    tarnotest::AllocScope scope;
    c.takeChangeList(list);
    EXPECT_EQ(list.count(), 100);
    c.applyChangeList(&list);
    c.recycleChangeList(list);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  EXPECT_EQ(row(gain->audioValues, 2), row(gain->values, 2));
  EXPECT_EQ(row(drive->audioValues, 0), row(drive->values, 0));
  EXPECT_EQ(dirty, 1);
  // The spent nodes go with the next writer's queueing.
  EXPECT_FALSE(c.spent.isEmpty());
  gain->setValue(0, nullptr, nullptr, 1.0);
  EXPECT_TRUE(c.spent.isEmpty());
}

TEST_F(ParamCollector, InitNeedsTheEnvironment) {
  bvk::CObject* bad = nullptr;
  Err err(tree.root->createChild(bad, CString("bad-collector-env"), CString("badc"), true, nullptr, nullptr));
  EXPECT_EQ(err.first(), "Name attribute 'env' refers to a non-existent object 'nowhere' ('nowhere') at badc.");
  EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamCollector.cpp", "badc"));
}
