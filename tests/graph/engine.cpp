// Graphs while the engine processes: children made on the audio thread register their
// parameters without write sections (the flush finishes the job), a rebuild waits for
// the next sub-block while the collector's parameter mutex is busy, and a warmed-up
// graph built from a description runs, crossfades and switches states without the
// system heap.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AllocCounter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "GraphDesc.h"

using namespace graphtest;

namespace {

struct Engine {
  Instance in;
  CAudioProcess* main = nullptr;
  CModOutput* out = nullptr;
  std::vector<float> host = std::vector<float>(2 * 64);
  void* buffers[2] = {};

  Engine() {
    main = in.make<CAudioProcess>("big");
    out = in.make<CModOutput>("out");
    if (!main || !out) return;
    main->addOutputLink(out, 0, 0);
    in.feed(main, {0, 1});
    out->hostChannelCount = 2;
    buffers[0] = host.data();
    buffers[1] = host.data() + 64;
    in.env->setProcessing(true);
  }
  void block() {
    in.collector->applyQueuedChanges();
    in.src->process();
    main->process();
    out->writeHostOutput(buffers, 64, 0);
  }
};

}  // namespace

// The instance's main loop runs only when pumped (GraphRig.h), so that the state before
// the flush is seen however slowly this thread runs.
TEST(GraphEngine, ChildrenMadeOnTheAudioThreadLeaveTheWritePathToTheFlush) {
  Engine e;
  ASSERT_NE(e.main, nullptr);
  e.block();
  ASSERT_NE(e.main->findChildNode(CString("smooth")), nullptr);
  bvk::CAudioParam* gain = e.in.collector->getParam(CString("plugin.big.smooth.gain"));
  // The audio side has the defaults at once; the parameter gets its definition later.
  EXPECT_EQ(gain->info, nullptr);
  EXPECT_EQ(gain->audioValues.getValue(0, 0, -1.0), 1.0);
  EXPECT_FALSE(gain->values.formatValid);
  e.in.collector->flushDeferredWrites();
  ASSERT_NE(gain->info, nullptr);
  EXPECT_EQ(gain->values.getValue(0, 0, -1.0), 1.0);
  e.block();
  EXPECT_EQ(gain->audioValues.getValue(0, 0, -1.0), 1.0);
}

TEST(GraphEngine, ARebuildWaitsWhileTheParameterMutexIsBusy) {
  Engine e;
  ASSERT_NE(e.main, nullptr);
  std::atomic<int> phase{0};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> guard(e.in.collector->paramMutex);
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  });
  while (phase.load() != 1) std::this_thread::yield();
  e.block();
  EXPECT_EQ(e.main->findChildNode(CString("pre")), nullptr);
  EXPECT_EQ(e.main->rebuildNeeded, 1);
  EXPECT_EQ(e.main->sequence.count, 0);
  phase = 2;
  holder.join();
  e.block();
  EXPECT_EQ(e.main->rebuildNeeded, 0);
  EXPECT_NE(e.main->findChildNode(CString("pre")), nullptr);
}

TEST(GraphEngine, AWarmedUpGraphRunsWithoutTheSystemHeap) {
  Engine e;
  ASSERT_NE(e.main, nullptr);
  // Warm up: every structure once, a crossfade and a state change included.
  auto cycle = [&](double gain) {
    for (int i = 0; i < 4; ++i) e.block();
    e.in.setAudio("plugin.big.smooth.gain", gain);
    for (int i = 0; i < 8; ++i) e.block();
    e.in.setAudio("plugin.big.extra-off", 1.0);
    for (int i = 0; i < 2; ++i) e.block();
    e.in.setAudio("plugin.big.extra-off", 0.0);
    for (int i = 0; i < 4; ++i) e.block();
  };
  cycle(2.0);
  e.in.collector->flushDeferredWrites();
  cycle(1.0);
  auto* smooth = dynamic_cast<CAudioProcessTerminalBase*>(e.main->findChildNode(CString("smooth")));
  ASSERT_NE(smooth, nullptr);
  const CAudioModule* running = smooth->slots[0]->current;
  {
    tarnotest::AllocScope scope;
    cycle(3.0);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
  // The change crossfaded to the other instance.
  EXPECT_NE(smooth->slots[0]->current, running);
  EXPECT_EQ(smooth->slots[0]->crossfading, 0);
  EXPECT_EQ(e.main->findChildNode(CString("smooth")), smooth);
  // The output carries the last gain.
  EXPECT_NE(e.host[40], 0.0f);
}

// Prepared before processing (spare modules for the smooth updates, timed flags, the
// block pool reserved for the blocks one pass takes), a graph crossfades from its very
// first parameter change without the system heap: no warm-up pass is needed.
TEST(GraphEngine, APreparedGraphCrossfadesWithoutTheSystemHeapAtOnce) {
  Engine e;
  ASSERT_NE(e.main, nullptr);
  e.in.rig.pool->restartPeak();
  e.block();
  auto prepare = [](CAudioProcessBase* node, void*) { node->prepareProcessing(); };
  e.main->forEachNode(prepare, nullptr);
  e.in.rig.pool->reserve(64 * 8, 2 * e.in.rig.pool->peakBlocksInUse() + 16);
  auto* smooth = dynamic_cast<CAudioProcessTerminalBase*>(e.main->findChildNode(CString("smooth")));
  ASSERT_NE(smooth, nullptr);
  EXPECT_EQ(smooth->spares.count, smooth->slots.count);
  const CAudioModule* running = smooth->slots[0]->current;
  {
    tarnotest::AllocScope scope;
    e.in.setAudio("plugin.big.smooth.gain", 2.0);
    for (int i = 0; i < 8; ++i) e.block();
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_NE(smooth->slots[0]->current, running);
}
