// Node parameter binding and the per-block parameter step: allocations bound to the
// collector's parameters, through remaps, to fixed definition defaults or to nothing;
// the marks a change leaves; timed flags; parameter filters attached and destroyed on
// the main loop while the engine processes; graph edits on the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "GraphRig.h"
#include "param/ParamTestSupport.h"

using namespace graphtest;
using bvk::CAudioEnv;
using bvk::CAudioParam;
using bvk::CAudioParamAllocDef;
using bvk::CAudioParamChange;
using bvk::CAudioParamCollector;
using bvk::CAudioParamDef;
using bvk::CAudioParamStorage;
using bvk::CObject;

namespace {

// Records the masks its bindings show in each updateParams.
class BoundNode : public SourceNode {
 public:
  struct Binding {
    CAudioParamStorage* values = reinterpret_cast<CAudioParamStorage*>(1);  // "untouched"
    uint32_t mask = 0xABCD;
  };
  Binding b[8];
  std::vector<std::vector<uint32_t>> seen;
  std::vector<bool> changed;
  void updateParams() override {
    std::vector<uint32_t> m;
    for (const Binding& x : b) m.push_back(x.mask);
    seen.push_back(m);
    changed.push_back(inputsChanged != 0);
  }
};

// An instance's environment and collector in a shared tree, a process definition with
// parameter definitions and allocations, and a rig whose graph context uses them.
struct BindingInstance {
  PumpedMainLoop mainLoop;  // the flushes are the test's own
  paramtest::SharedTree tree{nullptr};
  CAudioEnv* env = nullptr;
  CAudioParamCollector* collector = nullptr;
  TestDef* def = nullptr;
  std::unique_ptr<Rig> rig;

  BindingInstance() {
    static bool registered = false;
    if (!registered) {
      registered = true;
      static bvk::CObjectClassInfo info;
      CObject::regAttrs(info);
      bvk::CError::destroy(CObject::registerCreator(CString("graphtest:def"), bvk::createObjectOf<TestDef>, &info));
    }
    env = tree.make<CAudioEnv>("audio:audio-env", "env", {});
    collector = tree.make<CAudioParamCollector>("audio:param-collector", "collector", {{"env", "^env"}});
    CObject* d = nullptr;
    bvk::CError::destroy(tree.root->addChild(d, CString("graphtest:def"), CString("proc"), false));
    def = dynamic_cast<TestDef*>(d);
    rig = std::make_unique<Rig>();
    rig->context.collector = collector;
    rig->context.env = env;
  }
  ~BindingInstance() { rig.reset(); }

  CAudioParamDef* paramDef(const char* name, bool global) {
    CObject* o = nullptr;
    bvk::CError::destroy(def->addChild(o, CString("audio:param"), CString(name), false));
    auto* p = dynamic_cast<CAudioParamDef*>(o);
    p->info.global = global ? 1 : 0;
    return p;
  }
  void alloc(const char* name, int32_t index, const char* param, bool allGroups = false, bool allElements = false) {
    CObject* o = nullptr;
    bvk::CError::destroy(def->addChild(o, CString("audio:param-alloc"), CString(name), false));
    auto* a = dynamic_cast<CAudioParamAllocDef*>(o);
    a->paramName = CString(param);
    a->index = index;
    a->useAllGroups = allGroups ? 1 : 0;
    a->useAllElements = allElements ? 1 : 0;
    def->paramAllocs.insert(index, a);
  }
  BoundNode* node(const char* name = "plugin.node") {
    BoundNode* n = rig->make<BoundNode>(name, def);
    n->groupIndex = 2;
    n->elementIndex = 1;
    return n;
  }
  CAudioParam* param(const char* path) { return collector->getParam(CString(path)); }
};

// Writes one value into element `element` of `group` of the parameter's audio values,
// as the block loop's change list does.
void writeAudio(CAudioParam* p, uint32_t group, int32_t element, double v) {
  if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
  CAudioParamChange c;
  c.group = group;
  c.firstElement = element;
  c.count = 1;
  c.values = &v;
  CAudioParamCollector::applyToAudio(p, c);
}

}  // namespace

TEST(GraphBinding, AllocationsBindCollectorParametersDefaultsOrNothing) {
  BindingInstance in;
  in.paramDef("gain", true);
  CAudioParamDef* fixed = in.paramDef("fixed", false);
  fixed->info.defaultValues.setFormat(1, 0, false, false);
  in.alloc("a0", 0, "gain");
  in.alloc("a1", 1, "fixed");
  in.alloc("a2", 2, "missing");
  in.alloc("a3", 3, "gain", true);
  in.alloc("a4", 4, "remapped");
  in.alloc("a5", 5, "gain", false, true);
  in.collector->addRemap(CString("plugin.node.remapped"), CString("plugin.other.target"));
  BoundNode* n = in.node();
  for (int32_t i = 0; i < 6; ++i) n->bindParam(i, &n->b[i].values, &n->b[i].mask);
  n->bindParam(7, &n->b[7].values, &n->b[7].mask);  // no such allocation

  CAudioParam* gain = in.param("plugin.node.gain");
  CAudioParam* target = in.param("plugin.other.target");
  EXPECT_EQ(n->b[0].values, &gain->audioValues);
  EXPECT_EQ(n->b[1].values, &fixed->info.defaultValues);
  EXPECT_EQ(n->b[2].values, &CAudioProcessBase::emptyParamStorage());
  EXPECT_EQ(n->b[3].values, &gain->audioValues);
  EXPECT_EQ(n->b[4].values, &target->audioValues);
  EXPECT_EQ(n->b[7].values, reinterpret_cast<CAudioParamStorage*>(1));
  EXPECT_EQ(n->b[7].mask, 0xABCDu);
  EXPECT_EQ(n->fixedMasks.count, 2);
  EXPECT_FALSE(in.collector->params.contains(CString("plugin.node.fixed")));
  EXPECT_FALSE(in.collector->params.contains(CString("plugin.node.missing")));
  // The links: newest first, with the node's group and element unless told otherwise.
  struct L {
    CAudioParam* param;
    int32_t group, element;
  } want[] = {{gain, 2, -1}, {target, 2, 1}, {gain, -1, 1}, {gain, 2, 1}};
  int i = 0;
  for (bvk::CAudioProcessLink* l = n->paramLinks; l; l = l->nextOfNode, ++i) {
    ASSERT_LT(i, 4);
    EXPECT_EQ(l->param, want[i].param) << i;
    EXPECT_EQ(l->group, want[i].group) << i;
    EXPECT_EQ(l->element, want[i].element) << i;
    EXPECT_EQ(l->dirty, &n->paramsDirty);
  }
  EXPECT_EQ(i, 4);

  // A change of group 2, element 1 marks the node and the group's bit; group 5 only
  // reaches the all-groups binding.
  writeAudio(gain, 2, 1, 0.5);
  EXPECT_EQ(n->paramsDirty, 1);
  EXPECT_EQ(n->b[0].mask, 1u << 2);
  EXPECT_EQ(n->b[3].mask, 1u << 2);
  n->runParamStep();
  EXPECT_EQ(n->paramsDirty, 0);
  EXPECT_EQ(n->b[0].mask, 0u);
  ASSERT_EQ(n->seen.size(), 1u);
  EXPECT_EQ(n->seen[0][0], 1u << 2);
  EXPECT_EQ(n->seen[0][1], 0u);  // fixed values change only with a reconfiguration
  writeAudio(gain, 5, 1, 0.5);
  EXPECT_EQ(n->b[0].mask, 0u);
  EXPECT_EQ(n->b[3].mask, 1u << 5);

  // Destroying the node removes its links and gives back its remap keys.
  n->remapKeys.addCopy(CString("plugin.node.remapped"));
  in.rig->destroy(n);
  EXPECT_EQ(gain->firstLink, nullptr);
  EXPECT_EQ(target->firstLink, nullptr);
  EXPECT_FALSE(in.collector->isRemapped(CString("plugin.node.remapped")));
}

TEST(GraphBinding, AReconfigurationShowsEveryBindingChangedOnce) {
  BindingInstance in;
  in.paramDef("gain", true);
  in.paramDef("fixed", false);
  in.alloc("a0", 0, "gain");
  in.alloc("a1", 1, "fixed");
  BoundNode* n = in.node();
  n->bindParam(0, &n->b[0].values, &n->b[0].mask);
  n->bindParam(1, &n->b[1].values, &n->b[1].mask);
  n->bindParamByName(CString("plugin.elsewhere"), &n->b[2].values, &n->b[2].mask, true, true);
  auto* sink = in.rig->make<SinkNode>("sink");
  setChannels(n, channels({0}));
  n->addOutputLink(sink, 0, 0);
  // The node steps inside its gathering: give it a producer.
  auto* src = in.rig->make<SourceNode>("src");
  setChannels(src, channels({0}));
  src->addOutputLink(n, 0, 0);
  auto block = [&] {
    src->process();
    n->gatherInputs();
    n->releaseBlocks();
  };
  block();
  ASSERT_EQ(n->seen.size(), 1u);
  EXPECT_TRUE(n->changed[0]);
  EXPECT_EQ(n->seen[0][0], 0xFFFFFFFFu);
  EXPECT_EQ(n->seen[0][1], 0xFFFFFFFFu);
  EXPECT_EQ(n->seen[0][2], 0xFFFFFFFFu);
  EXPECT_EQ(n->b[1].mask, 0u);
  EXPECT_EQ(n->inputsChanged, 0);
  block();
  EXPECT_EQ(n->seen.size(), 1u);  // nothing due
  writeAudio(in.param("plugin.elsewhere"), 0, 3, 1.0);
  block();
  ASSERT_EQ(n->seen.size(), 2u);
  EXPECT_FALSE(n->changed[1]);
  EXPECT_EQ(n->seen[1][0], 0u);
  EXPECT_EQ(n->seen[1][1], 0u);
  EXPECT_EQ(n->seen[1][2], 1u);
}

TEST(GraphBinding, TimedFlagsFireInTheStepAfterTheirTimeRunsOut) {
  Rig rig;
  auto* n = rig.make<BoundNode>("n");
  n->inputRate = 44100.0;
  n->blockLength = 512;
  uint8_t f1 = 0, f2 = 0, f3 = 0;
  n->addTimedFlag(0.01, &f1);
  n->addTimedFlag(0.0, &f2);
  n->addTimedFlag(0.03, &f3);
  EXPECT_EQ(n->paramsDirty, 1);
  n->runParamStep();
  EXPECT_EQ(f1 + f2 + f3, 1);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(n->paramsDirty, 1);
  n->runParamStep();
  EXPECT_EQ(f1, 1);  // 0.01 s less one 512-sample block is below zero
  EXPECT_EQ(f3, 0);
  EXPECT_EQ(n->timedHead, n->timedTail);
  uint8_t f4 = 0;
  n->addTimedFlag(0.0, &f4);  // behind the last one
  n->runParamStep();
  n->runParamStep();
  EXPECT_EQ(f4, 1);
  EXPECT_EQ(f3, 1);
  EXPECT_EQ(n->timedHead, nullptr);
  EXPECT_EQ(n->timedTail, nullptr);
  EXPECT_EQ(n->paramsDirty, 0);
  // Records are reused; dropped flags never fire.
  for (int i = 0; i < 40; ++i) n->addTimedFlag(1.0, &f1);
  EXPECT_EQ(n->timedChunks.count, 2);
  n->clearTimedFlags();
  f1 = 0;
  n->runParamStep();
  EXPECT_EQ(f1, 0);
  for (int i = 0; i < 64; ++i) n->addTimedFlag(1.0, &f1);
  EXPECT_EQ(n->timedChunks.count, 2);
}

TEST(GraphBinding, FiltersAttachAtOnceOrOnTheMainLoopWhileTheEngineProcesses) {
  BindingInstance in;
  auto* fdef = in.tree.make<bvk::CAudioParamFilterBypassMSDef>("audio:param-filter-bypass-ms", "f",
                                                                 {{"src", "ms-pairs"}, {"dst", "bypass-ms"}});
  ASSERT_NE(fdef, nullptr);
  CAudioParam* src = in.param("plugin.node.grp.ms-pairs");
  CAudioParam* src2 = in.param("plugin.live.grp.ms-pairs");

  BoundNode* n = in.node();
  ASSERT_EQ(n->addParamFilter(fdef, CString(".grp")), nullptr);
  ASSERT_EQ(n->paramFilters.count, 1);
  bvk::CAudioParamFilter* f = n->paramFilters[0];
  EXPECT_EQ(f->attached, 1);
  EXPECT_EQ(f->sources[0], src);
  EXPECT_EQ(f->destinations[0], in.param("plugin.node.grp.bypass-ms"));
  EXPECT_EQ(src->filters.count, 1);
  EXPECT_TRUE(in.collector->flushTrigger.isInstalled());

  // While the engine processes (a node made on the audio thread).
  in.env->setProcessing(true);
  BoundNode* live = in.node("plugin.live");
  ASSERT_EQ(live->addParamFilter(fdef, CString(".grp")), nullptr);
  bvk::CAudioParamFilter* g = live->paramFilters[0];
  EXPECT_EQ(g->attached, 0);
  EXPECT_EQ(src2->filters.count, 0);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(g->attached, 1);
  EXPECT_EQ(src2->filters.count, 1);
  // Destroyed while processing: the filter stays attached until the flush.
  in.rig->destroy(live);
  EXPECT_EQ(src2->filters.count, 1);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(src2->filters.count, 0);
  // Made and destroyed before any flush: never attached, destroyed by the flush.
  BoundNode* brief = in.node("plugin.live");
  ASSERT_EQ(brief->addParamFilter(fdef, CString(".grp")), nullptr);
  in.rig->destroy(brief);
  EXPECT_NE(in.collector->deferredFilters, nullptr);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(in.collector->deferredFilters, nullptr);
  EXPECT_EQ(src2->filters.count, 0);
  // A node made live but destroyed once processing stopped: still through the queue.
  BoundNode* late = in.node("plugin.live");
  ASSERT_EQ(late->addParamFilter(fdef, CString(".grp")), nullptr);
  in.env->setProcessing(false);
  in.rig->destroy(late);
  in.collector->flushDeferredWrites();
  EXPECT_EQ(src2->filters.count, 0);
  EXPECT_EQ(in.collector->deferredFilters, nullptr);
  in.rig->destroy(n);
  EXPECT_EQ(src->filters.count, 0);
}

TEST(GraphBinding, AFilterThatCannotBindIsReportedAndNotKept) {
  BindingInstance in;
  auto* fdef = in.tree.make<bvk::CAudioParamFilterBypassMSDef>(
      "audio:param-filter-bypass-ms", "f", {{"src", "a,b,c,d,e,f,g,h,i,j"}, {"dst", "bypass-ms"}});
  ASSERT_NE(fdef, nullptr);
  BoundNode* n = in.node();
  paramtest::Err err(n->addParamFilter(fdef, CString()));
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.first(), "Too many source parameters 10 defined in the param filter.");
  EXPECT_TRUE(err.hasLocation("CAudioProcessParams", "plugin.node")) << err.all();
  EXPECT_EQ(n->paramFilters.count, 0);
}

TEST(GraphBinding, GraphEditsOnTheAudioThreadDoNotWaitForTheParameterMutex) {
  BindingInstance in;
  {
    bvk::CAudioGraphEditLock lock(in.collector);
    EXPECT_TRUE(lock.isHeld());
    bvk::CAudioGraphEditLock again(in.collector);  // the same thread again
    EXPECT_TRUE(again.isHeld());
  }
  std::atomic<int> stage{0};
  std::thread other([&] {
    std::lock_guard<std::recursive_mutex> guard(in.collector->paramMutex);
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  {
    bvk::CAudioGraphEditLock lock(in.collector);
    EXPECT_FALSE(lock.isHeld());
  }
  stage = 2;
  other.join();
  bvk::CAudioGraphEditLock lock(in.collector);
  EXPECT_TRUE(lock.isHeld());
}
