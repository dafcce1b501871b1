// The junction and output nodes: references handed on without copies, host buffers of
// every shape filled with zeros where no channel wrote, and the latency a graph with
// delays reports through the output node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "GraphDesc.h"

using namespace graphtest;

namespace {

double impulse(uint32_t, int64_t t) { return t == 0 ? 1.0 : 0.0; }

// The main graph and the output node the wrapper links to it.
struct Plugin {
  Instance in;
  CAudioProcessBase* main = nullptr;
  CModOutput* out = nullptr;

  Plugin(const char* def, std::initializer_list<uint32_t> ids, uint32_t length = 64) {
    main = in.make(def);
    out = in.make<CModOutput>("out");
    if (!main || !out) return;
    main->addOutputLink(out, 0, 0);
    in.feed(main, ids, 48000.0, length);
  }
  void block(void* const* buffers, uint32_t n, uint32_t offset) {
    in.collector->applyQueuedChanges();
    in.src->process();
    main->process();
    out->writeHostOutput(buffers, n, offset);
  }
};

}  // namespace

TEST(GraphOutput, JunctionHandsItsBlocksOnByReference) {
  Instance in;
  auto* j = in.make<bvk::CModNode>("junction.J", "j");
  ASSERT_NE(j, nullptr);
  in.feed(j, {0, 1});
  SinkNode* sinks[3];
  for (SinkNode*& s : sinks) s = sinkAfter(in, j);
  in.src->process();
  j->process();
  // Each input block now sits in three taps; the junction's own reference is gone.
  for (uint32_t k = 0; k < 2; ++k) {
    const double* block = sinks[0]->inputTaps[0]->layout.slotOf(k)->block;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bvk::CAudioBlock::getRefCount(block), 3u);
    for (SinkNode* s : sinks) EXPECT_EQ(s->inputTaps[0]->layout.slotOf(k)->block, block);
  }
  for (SinkNode* s : sinks) s->process();
  EXPECT_EQ(sinks[2]->seen[0].size(), 2u);

  // Without consumers nothing is delivered and nothing is held.
  Instance lone;
  auto* k = lone.make<bvk::CModNode>("junction.J", "k");
  lone.feed(k, {0});
  lone.src->process();
  k->process();
  lone.src->process();
  k->process();
  const uint32_t free = lone.rig.pool->countFreeAll();
  lone.src->process();
  k->process();
  EXPECT_EQ(lone.rig.pool->countFreeAll(), free);
}

TEST(GraphOutput, HostBuffersOfEveryShapeWithZeroFill) {
  struct Case {
    const char* what;
    std::initializer_list<uint32_t> ids;
    int32_t hostChannels;
    bool interleaved;
    bool doubles;
    uint32_t blockLength;  // the graph's sub-block; the host asks for 48
    int32_t missingBuffer;  // separate buffers: this channel has none (-1: all have one)
  } cases[] = {
      {"interleaved floats, 4 host channels for 2", {0, 1}, 4, true, false, 48, -1},
      {"interleaved doubles, channel 2 dropped", {0, 1, 2}, 2, true, true, 48, -1},
      {"separate doubles, a missing buffer", {0, 1}, 3, false, true, 48, 1},
      {"separate floats, a short block", {0, 1}, 2, false, false, 32, -1},
  };
  constexpr uint32_t n = 48, offset = 16, total = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plugin p("abs", c.ids, c.blockLength);
    ASSERT_NE(p.out, nullptr);
    p.out->is64BitOutput = c.doubles ? 1 : 0;
    p.out->isInterleavedOutput = c.interleaved ? 1 : 0;
    p.out->hostChannelCount = c.hostChannels;
    const size_t h = static_cast<size_t>(c.hostChannels);
    std::vector<double> d(total * h, -7.0);
    std::vector<float> f(total * h, -7.0f);
    std::vector<void*> buffers(h, nullptr);
    for (size_t k = 0; k < h; ++k) {
      if (c.interleaved) {
        buffers[k] = c.doubles ? static_cast<void*>(d.data()) : static_cast<void*>(f.data());
      } else if (static_cast<int32_t>(k) != c.missingBuffer) {
        buffers[k] = c.doubles ? static_cast<void*>(d.data() + k * total) : static_cast<void*>(f.data() + k * total);
      }
    }
    p.block(buffers.data(), n, offset);
    auto at = [&](size_t k, size_t s) -> double {
      const size_t i = c.interleaved ? s * h + k : k * total + s;
      return c.doubles ? d[i] : static_cast<double>(f[i]);
    };
    for (size_t k = 0; k < h; ++k) {
      const bool present = std::find(c.ids.begin(), c.ids.end(), static_cast<uint32_t>(k)) != c.ids.end();
      for (size_t s = 0; s < total; ++s) {
        double want;
        if (static_cast<int32_t>(k) == c.missingBuffer || s < offset || s >= offset + n)
          want = -7.0;  // untouched
        else if (present && s - offset < c.blockLength)
          want = std::fabs(wave(static_cast<uint32_t>(k), static_cast<int64_t>(s - offset)));
        else
          want = 0.0;
        if (!c.doubles) want = static_cast<double>(static_cast<float>(want));
        ASSERT_EQ(at(k, s), want) << "channel " << k << " sample " << s;
      }
    }
  }
}

TEST(GraphOutput, AGraphWithDelaysReportsItsLatency) {
  Plugin p("latency", {0});
  ASSERT_NE(p.out, nullptr);
  p.in.src->fn = impulse;
  p.out->is64BitOutput = 1;
  p.out->hostChannelCount = 1;
  EXPECT_EQ(p.in.env->latency.load(), 0u);
  std::vector<double> host(64, -1.0);
  void* buffers[1] = {host.data()};
  p.block(buffers, 64, 0);
  // slow (10 samples, x2) and fast (x3, compensated by 10) meet at join (4 more).
  EXPECT_EQ(p.in.env->latency.load(), 14u);
  for (size_t s = 0; s < host.size(); ++s) EXPECT_EQ(host[s], s == 14 ? 5.0 : 0.0) << s;
}
