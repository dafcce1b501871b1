// The block delay line: ring sizes, fill, crossfades between delays, pending delays,
// reset, and the ring keeping its samples when its size changes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CDSPModDelay.h"

using bvk::CAudioBlockPool;
using bvk::CAudioBlockPoolSet;
using bvk::CDSPModDelay;

namespace {

constexpr double pi = 3.14159265358979323846;

double input(int64_t t) { return std::sin(0.013 * static_cast<double>(t)) + 0.25 * std::cos(0.31 * static_cast<double>(t)); }

// A line on a pool with the input signal's running time and everything it put out.
struct Line {
  CAudioBlockPoolSet set;
  CDSPModDelay line;
  int64_t time = 0;
  std::vector<double> out;

  Line(uint32_t crossfade, bool fillFirst = false, uint32_t minLength = 0) {
    set.init();
    line.init(set.getPool(0), 1024, crossfade, fillFirst, minLength);
  }
  ~Line() {
    line.reset();  // chunks back to the pool before it goes
    set.freeAll();
  }
  // Processes n samples in place, in one block.
  void run(uint32_t n, double (*signal)(int64_t) = input) {
    std::vector<double> b(n);
    for (uint32_t i = 0; i < n; ++i) b[i] = signal(time + i);
    line.process(b.data(), b.data(), n);
    out.insert(out.end(), b.begin(), b.end());
    time += n;
  }
  void runBlocks(uint32_t total, uint32_t block = 512) {
    while (total > 0) {
      const uint32_t n = total < block ? total : block;
      run(n);
      total -= n;
    }
  }
};

}  // namespace

TEST(GraphDelayLine, RingHoldsTheDelayPlusAStepInWholeChunks) {
  struct Case {
    uint32_t delay, minLength, chunks;
  } cases[] = {{0, 0, 1}, {768, 0, 1}, {769, 0, 2}, {1792, 0, 2}, {1793, 0, 3}, {0, 662, 1}, {0, 769, 2}};
  for (const Case& c : cases) {
    Line l(662, false, c.minLength);
    l.line.setDelay(c.delay);
    EXPECT_EQ(l.line.getChunkCount(), c.chunks) << c.delay << " min " << c.minLength;
    EXPECT_EQ(l.line.totalLength, 1024u * c.chunks);
  }
}

TEST(GraphDelayLine, FreshLineStartsWithItsFillValue) {
  for (bool fillFirst : {false, true}) {
    Line l(662, fillFirst);
    l.line.setDelay(64);  // fresh: at once
    EXPECT_EQ(l.line.crossfadeActive, 0);
    l.runBlocks(1000, 300);
    const double fill = fillFirst ? input(0) : 0.0;
    for (int64_t t = 0; t < 1000; ++t) ASSERT_EQ(l.out[t], t < 64 ? fill : input(t - 64)) << t << " " << fillFirst;
  }
}

TEST(GraphDelayLine, DelayChangeCrossfadesAlongARaisedCosine) {
  Line l(662);  // 15 ms at 44,100 Hz
  l.line.setDelay(64);
  l.runBlocks(2048);
  l.line.setDelay(128);
  EXPECT_EQ(l.line.crossfadeActive, 1);
  EXPECT_EQ(l.line.prevDelay, 64u);
  const int64_t start = l.time;
  l.runBlocks(662 + 1000, 480);
  EXPECT_EQ(l.line.crossfadeActive, 0);
  for (int64_t j = 0; j < 662; ++j) {
    const int64_t t = start + j;
    const double w = 0.5 * std::cos(pi * static_cast<double>(j) / 662.0);
    ASSERT_NEAR(l.out[t], (w + 0.5) * input(t - 64) + (0.5 - w) * input(t - 128), 1e-9) << j;
  }
  EXPECT_EQ(l.out[start], input(start - 64));  // the first sample is the old delay's alone
  for (int64_t t = start + 662; t < l.time; ++t) ASSERT_EQ(l.out[t], input(t - 128)) << t;
}

TEST(GraphDelayLine, RequestsDuringACrossfadeWaitAndOnlyTheLatestSurvives) {
  // 200, then 300: 300 follows through a second crossfade from 128; 200 is never used.
  Line l(662);
  l.line.setDelay(64);
  l.runBlocks(1024);
  l.line.setDelay(128);
  l.runBlocks(100);
  l.line.setDelay(200);
  l.line.setDelay(300);
  EXPECT_EQ(l.line.pendingDelay, 300u);
  EXPECT_EQ(l.line.getTargetDelay(), 300u);
  const int64_t second = l.time + 562;  // where the first crossfade ends
  l.runBlocks(562 + 662 + 500, 256);
  EXPECT_EQ(l.line.delay, 300u);
  EXPECT_EQ(l.line.crossfadeActive, 0);
  for (int64_t j = 0; j < 662; ++j) {
    const int64_t t = second + j;
    const double w = 0.5 * std::cos(pi * static_cast<double>(j) / 662.0);
    ASSERT_NEAR(l.out[t], (w + 0.5) * input(t - 128) + (0.5 - w) * input(t - 300), 1e-9) << j;
  }
  for (int64_t t = second + 662; t < l.time; ++t) ASSERT_EQ(l.out[t], input(t - 300));

  // Asking for the running crossfade's target clears the pending delay.
  Line m(662);
  m.line.setDelay(64);
  m.runBlocks(1024);
  m.line.setDelay(128);
  m.line.setDelay(200);
  m.line.setDelay(128);
  EXPECT_EQ(m.line.pendingDelay, CDSPModDelay::noDelay);
  m.runBlocks(662 + 300);
  EXPECT_EQ(m.line.crossfadeActive, 0);
  for (int64_t t = m.time - 300; t < m.time; ++t) ASSERT_EQ(m.out[t], input(t - 128));
}

TEST(GraphDelayLine, ResetEndsACrossfadeAndTakesThePendingDelayAtOnce) {
  Line l(662);
  l.line.setDelay(64);
  l.runBlocks(1024);
  l.line.setDelay(128);
  l.runBlocks(100);
  l.line.setDelay(400);
  l.line.reset();
  EXPECT_EQ(l.line.crossfadeActive, 0);
  EXPECT_EQ(l.line.delay, 400u);
  EXPECT_EQ(l.line.fresh, 1);
  const int64_t start = l.time;
  l.runBlocks(1500);
  for (int64_t t = start; t < l.time; ++t) ASSERT_EQ(l.out[t], t - start < 400 ? 0.0 : input(t - 400)) << t - start;
  // A fresh line takes a change at once, too.
  l.line.reset();
  l.line.setDelay(10);
  EXPECT_EQ(l.line.crossfadeActive, 0);
  EXPECT_EQ(l.line.delay, 10u);
}

TEST(GraphDelayLine, NoCrossfadeLengthMakesChangesImmediate) {
  Line l(0);  // the rate 1.0 of a tap that was never assigned gives this
  l.line.setDelay(64);
  l.runBlocks(1000);
  l.line.setDelay(128);
  const int64_t start = l.time;
  l.runBlocks(500, 100);
  for (int64_t t = start; t < l.time; ++t) ASSERT_EQ(l.out[t], input(t - 128));
  EXPECT_EQ(l.line.crossfadeActive, 0);
}

// Whatever the ring's size does, a delay reads the sample it names as long as the ring
// kept it; samples the ring never held (or gave up when it shrank) read as the fill.
TEST(GraphDelayLine, ResizingKeepsTheMostRecentSamplesInOrder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Line l(0);
    int64_t lostBefore = 0;
    uint32_t delay = 0;
    for (int step = 0; step < 30; ++step) {
      if (step > 0 && rng() % 3 == 0) {
        const uint32_t next = rng() % 4 == 0 ? rng() % 5000 : rng() % 1800;
        const int64_t t = l.time;
        const uint64_t before = l.line.totalLength;
        l.line.setDelay(next);
        const uint64_t middle = l.line.totalLength;
        l.run(0);
        const uint32_t n = 1 + rng() % 700;
        const int64_t blockStart = l.time;
        l.run(n);
        const uint64_t after = l.line.totalLength;
        const int64_t lost1 = t - static_cast<int64_t>(before < middle ? before : middle);
        const int64_t lost2 = t - static_cast<int64_t>(middle < after ? middle : after);
        if (before != middle && lost1 > lostBefore) lostBefore = lost1;
        if (middle != after && lost2 > lostBefore) lostBefore = lost2;
        delay = next;
        ASSERT_EQ(l.line.delay, delay);
        for (int64_t u = blockStart; u < l.time; ++u) {
          const int64_t s = u - delay;
          ASSERT_EQ(l.out[u], s >= 0 && s >= lostBefore ? input(s) : 0.0)
              << "round " << round << " step " << step << " delay " << delay << " sample " << u - blockStart;
        }
        continue;
      }
      const int64_t blockStart = l.time;
      l.run(1 + rng() % 700);
      for (int64_t u = blockStart; u < l.time; ++u) {
        const int64_t s = u - delay;
        ASSERT_EQ(l.out[u], s >= 0 && s >= lostBefore ? input(s) : 0.0) << "round " << round << " step " << step;
      }
    }
  }
}

TEST(GraphDelayLine, ChunksComeFromThePoolAndGoBack) {
  CAudioBlockPoolSet set;
  set.init();
  CAudioBlockPool* pool = set.getPool(0);
  {
    CDSPModDelay line;
    line.init(pool, 1024, 0, false, 0);
    line.setDelay(3000);  // four chunks
    std::vector<double> b(512, 1.0);
    for (int i = 0; i < 20; ++i) line.process(b.data(), b.data(), 512);
    const uint32_t held = line.getChunkCount();
    EXPECT_EQ(held, 4u);
    EXPECT_EQ(pool->countFree(15), 0u);  // 8,192-byte chunks: class 15
    line.setDelay(10);  // crossfade of no length: shrinks at the next block
    line.process(b.data(), b.data(), 512);
    EXPECT_EQ(line.getChunkCount(), 1u);
    EXPECT_EQ(pool->countFree(15), 3u);
    line.reset();
    EXPECT_EQ(pool->countFree(15), 4u);
    line.process(b.data(), b.data(), 512);
    EXPECT_EQ(pool->countFree(15), 3u);  // reused, no new chunk
  }
  EXPECT_EQ(pool->countFree(15), 4u);  // the destructor gave the last one back
  set.freeAll();
}
