#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Processes/Mixing/CLevelStats.h"

using bvk::CLevelStats;
using bvk::CLevelStatsSettings;

namespace {

constexpr double pi = 3.14159265358979323846;

struct Stats : ::testing::Test {
  bvk::CAudioBlockPoolSet set;
  bvk::CAudioBlockPool* pool = nullptr;
  CLevelStats st;
  double* history = nullptr;
  double* window = nullptr;
  double rate = 48000;

  void SetUp() override {
    set.init();
    pool = set.getPool(0);
  }
  void TearDown() override {
    bvk::CAudioBlock::releaseRef(&history);
    bvk::CAudioBlock::releaseRef(&window);
    set.freeAll();
  }
  void reset(const CLevelStatsSettings& s) { st.reset(s, rate, *pool, history, window); }
  // Feeds n samples of a constant (second input: of another constant).
  void feed(double x, int n, double second = 0.0) {
    std::vector<double> a(n, x), b(n, second);
    st.process(a.data(), b.data(), n);
  }
  double level() {
    double l, p;
    st.getLevels(l, p);
    return l;
  }
  double peak() {
    double l, p;
    st.getLevels(l, p);
    return p;
  }
};

CLevelStatsSettings immediate(double peakTime = 1.0) {
  CLevelStatsSettings s;
  s.peakTime = peakTime;
  s.rmsTime = 0.0;
  s.releaseTime = 0.0;
  return s;
}

}  // namespace

TEST(LevelStatsFrames, FrameLengths) {
  struct Case {
    double rate, fps;
    int32_t length;
  } cases[] = {
      {48000, 40, 1200}, {44100, 6, 7350}, {44100, 40, 1104},  // 1102.5 -> 1103 -> 1104
      {44100, 30, 1470}, {48000, 1600, 32},                    // 30 samples: at least 32
      {48000, 1412, 34},                                       // 33.99 -> 34
      {48000, 1455, 34},                                       // 32.99 -> 33, odd -> 34
      {48000, 0, CLevelStats::maxEntries},                     // no rate: no frame end in sight
      {48000, -5, 32},
  };
  for (const Case& c : cases) EXPECT_EQ(CLevelStats::frameLength(c.rate, c.fps), c.length) << c.rate << "/" << c.fps;
}

TEST(LevelStatsFrames, OnePoleCoefficients) {
  // The formula, and the immediate coefficient for times below 0.0001 s.
  const double t = 0.3, fs = 48000;
  const double c = std::cos(2 * pi / (fs * t * 1.362));
  EXPECT_DOUBLE_EQ(CLevelStats::onePoleCoefficient(t, fs), c - 1 + std::sqrt((2 - c) * (2 - c) - 1));
  EXPECT_GT(CLevelStats::onePoleCoefficient(0.0001, fs), 0.0);
  EXPECT_LT(CLevelStats::onePoleCoefficient(0.0001, fs), 1.0);
  for (double tiny : {0.0, 0.00009, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(CLevelStats::onePoleCoefficient(tiny, fs), 1.0) << tiny;
  EXPECT_EQ(CLevelStats::onePoleCoefficient(0.1, 0.0), 1.0);
  // A longer time moves more slowly.
  EXPECT_LT(CLevelStats::onePoleCoefficient(1.0, fs), CLevelStats::onePoleCoefficient(0.1, fs));
}

TEST_F(Stats, LevelModeConstantInput) {
  reset(immediate());
  EXPECT_EQ(st.subWindowLength, 1200);
  EXPECT_EQ(st.holdCount, 40);
  EXPECT_EQ(st.operation, &CLevelStats::processLevel);
  feed(0.5, 3000);
  EXPECT_DOUBLE_EQ(level(), 0.5);
  EXPECT_DOUBLE_EQ(peak(), 0.5);
  // Gain on both, peak gain on the peak only, inverted: reciprocals.
  st.gain = 2.0;
  st.peakGain = 3.0;
  EXPECT_DOUBLE_EQ(level(), 1.0);
  EXPECT_DOUBLE_EQ(peak(), 3.0);
  st.isInverted = true;
  EXPECT_DOUBLE_EQ(level(), 1.0);
  EXPECT_DOUBLE_EQ(peak(), 1.0 / 3.0);
}

TEST_F(Stats, LevelModeReleaseAndPeakHold) {
  // Release: after a burst the level falls by the release coefficient per sample.
  CLevelStatsSettings s = immediate(0.1);
  s.releaseTime = 0.05;
  reset(s);
  feed(1.0, 600);
  const double lc = CLevelStats::onePoleCoefficient(0.05, rate);
  EXPECT_DOUBLE_EQ(level(), 1.0);
  feed(0.0, 480);
  EXPECT_NEAR(level() * level(), std::pow(1 - lc, 480), 1e-12);
  EXPECT_LT(level(), 1.0);

  // Peak hold with an immediate level: P = round(0.1 * 48000 / 1200) = 4 sub-windows.
  reset(immediate(0.1));
  ASSERT_EQ(st.holdCount, 4);
  const int S = 1200;
  feed(0.8, S);  // sub-window 0 holds the burst; sub-window 1 starts at its level
  std::vector<double> peaks;
  for (int k = 1; k <= 8; ++k) {
    feed(0.0, S);
    peaks.push_back(peak());
  }
  // The second sub-window starts at the burst's level, so both hold it: held through
  // the ends of sub-windows 1..4, gone at the end of sub-window 5 when the ring of four
  // holds only silence.
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(peaks[k], 0.8) << k;
  for (int k = 4; k < 8; ++k) EXPECT_EQ(peaks[k], 0.0) << k;
  EXPECT_EQ(level(), 0.0);

  // When the held sub-window leaves the ring, the hold falls back to the largest one
  // still in it. (Each sub-window ends on a zero sample, so that the next one starts
  // from silence.)
  reset(immediate(0.1));
  std::vector<double> got;
  for (double amplitude : {0.9, 0.6, 0.3, 0.3, 0.3, 0.3, 0.3}) {
    feed(amplitude, S - 1);
    feed(0.0, 1);
    got.push_back(peak());
  }
  const double expected[] = {0.9, 0.9, 0.9, 0.9, 0.6, 0.3, 0.3};
  for (size_t k = 0; k < got.size(); ++k) EXPECT_DOUBLE_EQ(got[k], expected[k]) << k;
}

TEST_F(Stats, GainModeHoldsMinima) {
  st.isCompression = true;
  reset(immediate(0.1));
  EXPECT_EQ(st.operation, &CLevelStats::processGain);
  EXPECT_EQ(st.neutral, 1.0);
  feed(1.0, 2400);
  EXPECT_DOUBLE_EQ(level(), 1.0);
  EXPECT_DOUBLE_EQ(peak(), 1.0);
  // A dip drops the level at once; the peak holds the dip.
  feed(0.5, 1);
  EXPECT_DOUBLE_EQ(level(), 0.5);
  EXPECT_DOUBLE_EQ(peak(), 0.5);
  feed(0.5, 1199);
  feed(1.0, 1);
  EXPECT_DOUBLE_EQ(level(), 1.0);
  for (int k = 0; k < 4; ++k) {
    feed(1.0, 1200);
    EXPECT_DOUBLE_EQ(peak(), 0.5) << k;
  }
  feed(1.0, 2400);
  EXPECT_DOUBLE_EQ(peak(), 1.0);

  // With a release time the level rises slowly after the dip.
  CLevelStatsSettings s = immediate(0.1);
  s.releaseTime = 0.2;
  reset(s);
  feed(0.5, 100);
  feed(1.0, 100);
  EXPECT_GT(level(), 0.5);
  EXPECT_LT(level(), 0.6);
}

TEST_F(Stats, RatioMode) {
  st.isDiff = true;
  reset(immediate());
  EXPECT_EQ(st.operation, &CLevelStats::processDiff);
  feed(0.5, 100, 0.25);
  EXPECT_NEAR(level(), 2.0, 1e-12);
  st.gain = 1.5;
  st.peakGain = 2.0;
  EXPECT_NEAR(level(), 3.0, 1e-12);
  EXPECT_NEAR(peak(), 6.0, 1e-12);
  st.gain = 1.0;
  st.peakGain = 1.0;
  st.isInverted = true;
  EXPECT_NEAR(level(), 0.5, 1e-12);
  // Silence on both: ratio 1, not a division by zero.
  st.isInverted = false;
  reset(immediate());
  feed(0.0, 10, 0.0);
  EXPECT_DOUBLE_EQ(level(), 1.0);

  // Relative to its own slow average: a steady ratio settles at 1, a step up shows at
  // once and then fades back; minima are held.
  CLevelStatsSettings s = immediate(0.1);
  s.useBias = true;
  s.biasTime = 0.05;
  reset(s);
  feed(0.5, 48000, 0.25);
  EXPECT_NEAR(level(), 1.0, 1e-6);
  feed(1.0, 1, 0.25);
  EXPECT_GT(level(), 1.9);
  feed(0.5, 24000, 0.25);
  EXPECT_LT(peak(), 1.0);  // the dip below the average after the step back
  feed(0.5, 48000, 0.25);
  EXPECT_NEAR(level(), 1.0, 1e-6);
}

TEST_F(Stats, LoudnessMode) {
  CLevelStatsSettings s = immediate(0.1);
  s.useLoudness = true;
  s.rmsTime = 0.4;
  reset(s);
  EXPECT_EQ(st.operation, &CLevelStats::processLoudness);
  EXPECT_EQ(st.windowLength, 19200);
  feed(0.0, 30000);
  EXPECT_EQ(level(), 0.0);
  EXPECT_EQ(peak(), 0.0);

  // The K-weighting at 48 kHz stays within 3e-4 of the standard's coefficients.
  const double hpStd[5] = {1.0, -2.0, 1.0, 1.99004745483398, -0.99007225036621};
  const double shelfStd[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, 1.69065929318241,
                              -0.73248077421585};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(st.shelfCoef[i], shelfStd[i], 3e-4) << i;
    if (i >= 3) {
      EXPECT_NEAR(st.hpCoef[i], hpStd[i], 1e-8) << i;
    }
  }
  EXPECT_NEAR(st.hpCoef[1] / st.hpCoef[0], -2.0, 1e-12);

  // A full-scale 1 kHz sine reads about -3 dB; its peak is its amplitude.
  std::vector<double> sine(96000);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = std::sin(2 * pi * 1000 * i / rate);
  st.process(sine.data(), nullptr, static_cast<int32_t>(sine.size()));
  EXPECT_NEAR(20 * std::log10(level()), -3.0, 0.1);
  EXPECT_NEAR(peak(), 1.0, 1e-6);
  // The window slides: after a second of silence only the filters' decay is left.
  feed(0.0, 48000);
  EXPECT_LT(level(), 1e-30);
}

TEST_F(Stats, ShortPeakTimeHoldsOneSubWindow) {
  reset(immediate(0.01));  // round(480 / 1200) = 0 -> 1
  EXPECT_EQ(st.holdCount, 1);
  feed(0.7, 1200);
  feed(0.1, 1200);  // starts at the level 0.7 of the burst
  EXPECT_DOUBLE_EQ(peak(), 0.7);
  feed(0.1, 1200);
  EXPECT_DOUBLE_EQ(peak(), 0.1);
}

// Times of zero (or below 0.0001 s, or not a number) act at once; nothing turns into
// NaN or infinity, in any mode.
TEST_F(Stats, ZeroTimesStayFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int mode = 0; mode < 5; ++mode) {
    SCOPED_TRACE(mode);
    st = CLevelStats();
    st.isDiff = mode == 2 || mode == 3;
    st.isCompression = mode == 1;
    CLevelStatsSettings s;
    s.peakTime = 0.0;
    s.rmsTime = mode == 4 ? 0.0 : nan;
    s.releaseTime = -1.0;
    s.biasTime = 0.0;
    s.useBias = mode == 1 || mode == 3;
    s.useLoudness = mode == 4;
    reset(s);
    EXPECT_EQ(st.rmsCoef, 1.0);
    EXPECT_EQ(st.releaseCoef, 1.0);
    EXPECT_EQ(st.biasCoef, 1.0);
    EXPECT_EQ(st.holdCount, 1);
    if (mode == 4) {
      EXPECT_EQ(st.windowLength, 1);
    }
    feed(0.25, 100, 0.5);
    feed(0.0, 5000, 0.0);  // a gain of zero with a bias: no 0/0
    feed(0.5, 100, 0.25);
    double l, p;
    st.getLevels(l, p);
    EXPECT_TRUE(std::isfinite(l)) << l;
    EXPECT_TRUE(std::isfinite(p)) << p;
  }
}

// An absurd sample (1e200: its square is out of any range, its fourth power infinite)
// leaves the level meter at most what +40 dBFS shows once the block is held within its
// bound, and the meter falls from there with its release; not-a-number states go back
// to neutral. Ratios are not held.
TEST_F(Stats, StatesAreHeldWithinTheBoundAfterABlock) {
  CLevelStatsSettings s = immediate(0.1);
  s.releaseTime = 0.05;
  reset(s);
  feed(0.5, 600);
  feed(1e200, 1);
  st.holdWithinBound();
  EXPECT_EQ(st.meanSquareA, CLevelStats::powerBound);
  EXPECT_EQ(st.value, CLevelStats::powerBound);
  feed(0.5, 48000);  // one second: long past the peak time, the level released
  st.holdWithinBound();
  EXPECT_NEAR(level(), 0.5, 1e-9);
  EXPECT_NEAR(peak(), 0.5, 1e-9);

  st.meanSquareA = st.value = st.bias = std::numeric_limits<double>::quiet_NaN();
  st.holdWithinBound();
  EXPECT_EQ(st.meanSquareA, st.neutral);
  EXPECT_EQ(st.value, st.neutral);
  EXPECT_EQ(st.bias, st.neutral);

  // A ratio meter keeps large ratios (an output against a silent input), only not a
  // number goes.
  st = CLevelStats();
  st.isDiff = true;
  CLevelStatsSettings r = immediate(0.1);
  r.useBias = true;
  reset(r);
  st.bias = 1e12;
  st.value = 1e13;
  st.holdWithinBound();
  EXPECT_EQ(st.bias, 1e12);
  EXPECT_EQ(st.value, 1e13);
}

TEST_F(Stats, ResetKeepsLargeEnoughBlocks) {
  CLevelStatsSettings s = immediate(1.0);
  s.useLoudness = true;
  s.rmsTime = 0.4;
  reset(s);
  double* h = history;
  double* w = window;
  s.peakTime = 0.5;
  s.rmsTime = 0.1;
  reset(s);
  EXPECT_EQ(history, h);
  EXPECT_EQ(window, w);
  s.peakTime = 3.0;  // 120 entries: a larger block
  reset(s);
  EXPECT_GE(bvk::CAudioBlock::getCapacity(history), 120u * 8);
  EXPECT_EQ(pool->countFreeAll(), 1u);  // the old history went back to the pool
}
