// The block accumulator, the channel leveler and the tube amplifier stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Audio/Blocks/CAudioBlockAccumulator.h"
#include "Audio/Processes/Dynamics/CModLeveler.h"
#include "Audio/Processes/Dynamics/CModTubeAmp.h"
#include "PortRig.h"

using bvk::CAudioBlock;
using bvk::CAudioBlockAccumulator;
using namespace dsptest;

namespace {

double* blockOf(bvk::CAudioBlockPool* pool, const std::vector<double>& v) {
  double* b = pool->allocBlock(static_cast<uint32_t>(v.size()) * 8u);
  std::memcpy(b, v.data(), v.size() * sizeof(double));
  return b;
}

}  // namespace

TEST(BlockAccumulator, FoldsAndFinishes) {
  bvk::CAudioBlockPoolSet set;
  set.init();
  bvk::CAudioBlockPool* pool = set.getPool(0);
  const std::vector<std::vector<double>> in{{1, -1, 3}, {2, 5, -4}, {0.5, 2, 7}, {-3, 0, 1}, {4, 1, -2}};
  std::vector<double*> blocks;
  for (const auto& v : in) blocks.push_back(blockOf(pool, v));

  // For 1 to 5 blocks: minimum, maximum, sum and sum of squares of the first n blocks.
  // Each fold runs twice: the second run takes every block from the free lists and must
  // return them all.
  for (size_t run = 0; run < 2 * in.size(); ++run) {
    const size_t n = run / 2 + 1;
    SCOPED_TRACE(n);
    const uint32_t before = pool->countFreeAll();
    CAudioBlockAccumulator mn, mx, sum, sq;
    for (CAudioBlockAccumulator* a : {&mn, &mx, &sum, &sq}) a->pool = pool;
    mn.start(3, false);
    mx.start(3, false);
    sum.start(3, false);
    sq.start(3, true);
    for (size_t k = 0; k < n; ++k) {
      mn.addMin(blocks[k]);
      mx.addMax(blocks[k]);
      sum.addSum(blocks[k]);
      sq.addSquares(blocks[k]);
      if (k == 3) {
        // The fourth block folds the first four into one block of the accumulator's own.
        EXPECT_EQ(mn.pendingCount, 1u);
        EXPECT_TRUE(mn.firstOwned);
        EXPECT_EQ(CAudioBlock::getRefCount(mn.pending[0]), 1u);
      }
    }
    if (n == 5) {
      EXPECT_EQ(mx.pendingCount, 2u);  // the fold and the fifth block beside it
      EXPECT_EQ(mx.pending[1], blocks[4]);
    }
    double* rMin = mn.finishMin();
    double* rMax = mx.finishMax();
    double* rSum = bvk::mixInputBlocks(sum, 0.5);
    double* rSq = bvk::mixInputBlocks(sq, 1.0 / static_cast<double>(n));
    if (n == 1) {
      // One pending block of the caller's: the result is that block, one more reference
      // (for the minimum and for the maximum).
      EXPECT_EQ(rMin, blocks[0]);
      EXPECT_EQ(rMax, blocks[0]);
      EXPECT_EQ(CAudioBlock::getRefCount(blocks[0]), 3u);
    }
    for (int i = 0; i < 3; ++i) {
      double lo = in[0][i], hi = in[0][i], s = 0, q = 0;
      for (size_t k = 0; k < n; ++k) {
        lo = std::min(lo, in[k][i]);
        hi = std::max(hi, in[k][i]);
        s += in[k][i];
        q += in[k][i] * in[k][i];
      }
      EXPECT_EQ(rMin[i], lo) << i;
      EXPECT_EQ(rMax[i], hi) << i;
      EXPECT_DOUBLE_EQ(rSum[i], s * 0.5) << i;
      EXPECT_DOUBLE_EQ(rSq[i], q / static_cast<double>(n)) << i;
    }
    for (double* r : {rMin, rMax, rSum, rSq}) CAudioBlock::release(r);
    // Every block the accumulators made is back on the pool.
    if (run % 2) {
      EXPECT_EQ(pool->countFreeAll(), before);
    }
    for (double* b : blocks) EXPECT_EQ(CAudioBlock::getRefCount(b), 1u);
  }
  for (double* b : blocks) CAudioBlock::release(b);
  set.freeAll();
}

namespace {

// A leveler over constant inputs (one value per input) and its outputs' first samples.
struct LevelerRun {
  std::vector<double> outs;
  uint32_t outputCount;
};

LevelerRun runLeveler(const std::vector<double>& inputs, double peakKind, double blend, double link, double power,
                      double squared) {
  PortRig<bvk::CModLevelerModule> rig;
  std::vector<bvk::CAudioChannelRec*> recs;
  for (size_t k = 0; k < inputs.size(); ++k) recs.push_back(rig.addChannel(0, static_cast<uint32_t>(k), 0));
  rig.setParam(0, peakKind);
  rig.setParam(1, blend);
  rig.setParam(2, link);
  rig.setParam(3, power);
  rig.setParam(4, squared);
  bvk::CModLevelerModule* m = rig.create(48000, 5);
  for (size_t k = 0; k < inputs.size(); ++k) rig.feed(recs[k], 16, inputs[k]);
  rig.run(16);
  LevelerRun r{{}, m->outputCount};
  for (uint32_t k = 0; k < m->outputCount; ++k) {
    const std::vector<double> y = rig.out(k);
    for (double v : y) EXPECT_EQ(v, y[0]);
    r.outs.push_back(y[0]);
  }
  return r;
}

}  // namespace

TEST(ModuleLeveler, Linking) {
  struct Case {
    const char* what;
    std::vector<double> inputs;
    double peakKind, blend, link, power, squared;
    std::vector<double> want;
  } cases[] = {
      {"maximum, full link", {0.2, 0.8}, 0, 0, 1, 0, 0, {0.8}},
      {"minimum, full link", {0.2, 0.8}, 1, 0, 1, 0, 0, {0.2}},
      {"mean, full link", {0.2, 0.8}, 0, 1, 1, 0, 0, {0.5}},
      {"power mean, full link", {0.2, 0.8}, 0, 1, 1, 1, 0, {std::sqrt((0.04 + 0.64) / 2)}},
      {"power mean, squared output", {0.2, 0.8}, 0, 1, 1, 1, 1, {(0.04 + 0.64) / 2}},
      {"maximum, squared output", {0.2, 0.8}, 0, 0, 1, 0, 1, {0.64}},
      {"power maximum", {0.2, -0.9, 0.8}, 0, 0, 1, 1, 0, {0.8}},
      {"minimum, blend 0.5, link 0.5", {0.2, 0.8}, 1, 0.5, 0.5, 0, 0, {0.275, 0.575}},
      {"three inputs, maximum, blend 0.25, link 0.5",
       {0.1, 0.4, 0.7},
       0,
       0.25,
       0.5,
       0,
       0,
       {0.1 + ((0.7 + (0.4 - 0.7) * 0.25) - 0.1) * 0.5, 0.4 + ((0.7 + (0.4 - 0.7) * 0.25) - 0.4) * 0.5,
        0.7 + ((0.7 + (0.4 - 0.7) * 0.25) - 0.7) * 0.5}},
      {"power, link 0.5: roots",
       {0.2, 0.8},
       0,
       1,
       0.5,
       1,
       0,
       {std::sqrt(0.04 + (0.34 - 0.04) * 0.5), std::sqrt(0.64 + (0.34 - 0.64) * 0.5)}},
      {"link 0.5, squared output", {0.2, 0.8}, 0, 0, 0.5, 0, 1, {0.25, 0.64}},
      {"power 2: neither root nor square", {0.2, 0.8}, 0, 1, 1, 2, 0, {0.5}},
      {"no linking", {0.2, 0.8}, 0, 0.5, 0, 0, 0, {0.2, 0.8}},
      {"no linking, squared", {0.2, 0.8}, 0, 0.5, 0, 0, 1, {0.04, 0.64}},
      {"five inputs, maximum", {0.3, 0.1, 0.9, 0.5, 0.7}, 0, 0, 1, 0, 0, {0.9}},
      {"five inputs, mean", {0.3, 0.1, 0.9, 0.5, 0.7}, 0, 1, 1, 0, 0, {0.5}},
      {"blend not a number uses the peak", {0.2, 0.8}, 0, std::nan(""), 1, 0, 0, {0.8}},
      {"link not a number: no linking", {0.2, 0.8}, 0, 0, std::nan(""), 0, 0, {0.2, 0.8}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const LevelerRun r = runLeveler(k.inputs, k.peakKind, k.blend, k.link, k.power, k.squared);
    ASSERT_EQ(r.outs.size(), k.want.size());
    for (size_t i = 0; i < k.want.size(); ++i) EXPECT_NEAR(r.outs[i], k.want[i], 1e-15) << i;
  }
}

// With "is-magnitude" the leveler gives, bit for bit, what it gives for the inputs'
// absolute values (the absolute-value node it stands in for): the one-pass larger
// magnitude of two fully linked inputs and every other way through. Signed samples,
// zeros of either sign and not a number on either input.
TEST(ModuleLeveler, MagnitudesGiveTheBitsOfAbsoluteInputs) {
  struct Case {
    const char* what;
    int inputs;
    double peakKind, blend, link, power, squared;
  } cases[] = {
      {"maximum, full link (one pass)", 2, 0, 0, 1, 0, 0},
      {"maximum, full link, squared (one pass)", 2, 0, 0, 1, 0, 1},
      {"minimum, full link", 2, 1, 0, 1, 0, 0},
      {"power maximum", 2, 0, 0, 1, 1, 0},
      {"mean, link 0.5", 2, 0, 1, 0.5, 0, 0},
      {"three inputs, blend 0.25, link 1", 3, 0, 0.25, 1, 0, 0},
      {"no linking", 2, 0, 0, 0, 0, 0},
      {"one input", 1, 0, 0, 1, 0, 0},
  };
  const uint32_t n = 37;
  auto signal = [&](int k) {
    std::vector<double> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = std::sin(0.37 * i * (k + 1) + k) * (i % 5 == 0 ? -1.0 : 1.0);
    v[static_cast<size_t>(3 + 4 * k)] = -0.0;
    v[static_cast<size_t>(10 + 6 * k)] = std::numeric_limits<double>::quiet_NaN();
    v[static_cast<size_t>(20 + k)] = -std::numeric_limits<double>::quiet_NaN();
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::vector<double>> outs[2];
    for (int magnitude = 0; magnitude < 2; ++magnitude) {
      PortRig<bvk::CModLevelerModule> rig;
      if (magnitude)
        bvk::CError::destroy(rig.def->setAttrString(bvk::CString("is-magnitude"), bvk::CString("true"), true));
      std::vector<bvk::CAudioChannelRec*> recs;
      for (int k = 0; k < c.inputs; ++k) recs.push_back(rig.addChannel(0, static_cast<uint32_t>(k), 0));
      rig.setParam(0, c.peakKind);
      rig.setParam(1, c.blend);
      rig.setParam(2, c.link);
      rig.setParam(3, c.power);
      rig.setParam(4, c.squared);
      bvk::CModLevelerModule* m = rig.create(48000, 5);
      EXPECT_EQ(m->magnitudes, magnitude == 1);
      for (int k = 0; k < c.inputs; ++k) {
        std::vector<double> x = signal(k);
        if (!magnitude)
          for (double& v : x) v = std::fabs(v);
        rig.feed(recs[static_cast<size_t>(k)], x);
      }
      rig.run(n);
      for (uint32_t k = 0; k < m->outputCount; ++k) outs[magnitude].push_back(rig.out(k));
    }
    ASSERT_EQ(outs[0].size(), outs[1].size());
    for (size_t k = 0; k < outs[0].size(); ++k) {
      ASSERT_EQ(outs[1][k].size(), n);
      EXPECT_EQ(0, std::memcmp(outs[0][k].data(), outs[1][k].data(), n * sizeof(double))) << "output " << k;
    }
  }
}

TEST(ModuleLeveler, OutputsAndPassThrough) {
  PortRig<bvk::CModLevelerModule> rig;
  bvk::CAudioChannelRec* a = rig.addChannel(0, 0, 3);
  bvk::CAudioChannelRec* b = rig.addChannel(0, 1, 3);
  rig.setParam(2, 1.0);
  rig.host.outputsChanged = false;
  bvk::CModLevelerModule* m = rig.create(48000, 5);
  // Full link: one output, the channel of input 0, told to the node.
  EXPECT_TRUE(rig.host.outputsChanged);
  EXPECT_EQ(m->outputCount, 1u);
  EXPECT_EQ(m->outputs[0].channel, 0u);
  EXPECT_EQ(m->outputs[0].group, 3u);

  // Link 0.5: one output per input.
  rig.host.outputsChanged = false;
  rig.setParam(2, 0.5);
  rig.update(false);
  EXPECT_TRUE(rig.host.outputsChanged);
  ASSERT_EQ(m->outputCount, 2u);
  EXPECT_EQ(m->outputs[1].channel, 1u);
  EXPECT_EQ(m->outputs[1].group, 3u);

  // A link change that keeps the count (0.5 to 0) leaves the node alone, and without
  // linking the blocks pass on.
  rig.host.outputsChanged = false;
  rig.setParam(2, 0.0);
  rig.update(false);
  EXPECT_FALSE(rig.host.outputsChanged);
  double* ba = rig.feed(a, 8, 0.1);
  double* bb = rig.feed(b, 8, 0.2);
  rig.run(8);
  EXPECT_EQ(m->outputs[0].block, ba);
  EXPECT_EQ(m->outputs[1].block, bb);
  EXPECT_EQ(CAudioBlock::getRefCount(ba), 2u);
  rig.endBlock();

  // Back to full link.
  rig.setParam(2, 1.0);
  rig.update(false);
  EXPECT_TRUE(rig.host.outputsChanged);
  EXPECT_EQ(m->outputCount, 1u);

  // Full link with a single input: that input's block is passed on.
  PortRig<bvk::CModLevelerModule> one;
  bvk::CAudioChannelRec* only = one.addChannel(0, 4, 0);
  one.setParam(2, 1.0);
  one.setParam(1, 0.5);
  bvk::CModLevelerModule* m1 = one.create(48000, 5);
  EXPECT_EQ(m1->outputCount, 1u);
  double* block = one.feed(only, 8, 0.3);
  EXPECT_EQ(one.run(8), block);
  EXPECT_EQ(CAudioBlock::getRefCount(block), 2u);
}

namespace {

using LD = long double;

// The shaper, step by step in long double.
struct RefTube {
  LD ig, bg, cB, k0, k2, scale, b = 0;
  LD step(LD x) {
    const LD u = ig * x;
    b = b + (u * u - b) * cB;
    const LD v = b * bg + u;
    const LD y = v >= 0 ? v + k0 + (v - 0.5L) * (v - 0.5L) * k2 : v - (-0.5L - v) * (-0.5L - v) * k2 - k0;
    return y * scale;
  }
};

// The calibration sum R of the settings, in long double from the same definition.
LD refCalibration(LD biasFreq, LD bg, LD c, LD ig) {
  LD R = 0;
  for (int tone = 0; tone < 2; ++tone) {
    const int n = tone == 0 ? 88 : 22;
    const LD x = (tone == 0 ? 1000 : 4000) * ldPi / 44100;
    RefTube t{ig, bg, refOnePole(biasFreq * 2 * ldPi / 44100), c * c / 4, -c * c, 1};
    LD pos = 0, neg = 0;
    int np = 0, nn = 0;
    LD prev = -sinl(x), cur = 0;
    for (int i = 0; i < n; ++i) {
      const LD y = t.step(cur);
      const LD next = 2 * cosl(x) * cur - prev;
      prev = cur;
      cur = next;
      if (y >= 0) {
        pos += y * y;
        ++np;
      } else {
        neg += y * y;
        ++nn;
      }
    }
    if (np) R += sqrtl(pos / np);
    if (nn) R += sqrtl(neg / nn);
  }
  return R;
}

}  // namespace

TEST(ModuleTubeAmp, Calibration) {
  struct Case {
    const char* what;
    double biasFreq, biasGain, curvature, inGain, outGain;  // biasFreq < 0: no values at all
    double R, scale;                                        // the figures to 6 decimals
  } cases[] = {
      {"defaults", -1, 0, 0, 0, 0, 2.820713, 1.002725},
      {"linear", 5.65, 0.0, 0.0, 1.0, 1.0, 2.836273, 0.997224},
      {"strong curve", 7.0, 0.6291655290358853, 0.8, 1.0015397408783866, 0.8912509381337456, 3.117733, 0.808541},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    for (double rate : {44100.0, 96000.0}) {
      PortRig<bvk::CModTubeAmpModule> rig;
      rig.addChannel(0, 0, 0);
      if (k.biasFreq >= 0) {
        rig.setParam(0, k.biasFreq);
        rig.setParam(1, k.biasGain);
        rig.setParam(2, k.curvature);
        rig.setParam(3, k.inGain);
        rig.setParam(4, k.outGain);
      }
      bvk::CModTubeAmpModule* m = rig.create(rate, 5);
      // calibrate leaves the scale as the update left it when run on the same settings.
      const double scale = m->core.outputScale;
      bvk::CModTubeAmpModule::Core saved = m->core;
      m->core.biasCoef = bvk::CAudioModule::onePoleCoefficient(m->core.biasFrequency * 0.00014247585730565955);
      m->core.outputScale = 1.0;
      const double R = m->calibrate();
      EXPECT_EQ(m->core.outputScale, scale);
      m->core = saved;
      EXPECT_NEAR(R, k.R, 1e-6);
      EXPECT_NEAR(scale, k.scale, 1e-6);
      const LD refR = k.biasFreq >= 0 ? refCalibration(k.biasFreq, k.biasGain, k.curvature, k.inGain)
                                      : refCalibration(5.65, 1.0, 0.1, 1.0);
      EXPECT_NEAR(R, static_cast<double>(refR), 1e-13);
      // The bias then runs at the module's own rate.
      expectOnePole(m->core.biasCoef, 2 * ldPi * m->core.biasFrequency / rate, "bias coefficient");
    }
  }
}

TEST(ModuleTubeAmp, Shaping) {
  // Against the long-double shaper over a loud burst with the preset's settings, across
  // block boundaries; then a reset restarts the bias.
  PortRig<bvk::CModTubeAmpModule> rig;
  bvk::CAudioChannelRec* in = rig.addChannel(0, 0, 0);
  rig.setParam(0, 7.0);
  rig.setParam(1, 0.6291655290358853);
  rig.setParam(2, 0.8);
  rig.setParam(3, 1.0015397408783866);
  rig.setParam(4, 0.8912509381337456);
  bvk::CModTubeAmpModule* m = rig.create(48000, 5);
  std::vector<double> x(3000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i < 2000 ? 0.9 : 0.0) * std::sin(2 * M_PI * 220.0 * i / 48000.0);
  const auto& c = m->core;
  RefTube ref{c.inputGain, c.biasGain, c.biasCoef, c.k0, c.k2, c.outputScale};
  std::vector<double> got;
  std::vector<LD> want;
  for (size_t pos = 0; pos < x.size(); pos += 500) {
    rig.feed(in, std::vector<double>(x.begin() + pos, x.begin() + pos + 500));
    rig.run(500);
    const std::vector<double> y = rig.out(0);
    got.insert(got.end(), y.begin(), y.end());
    rig.endBlock();
  }
  for (double v : x) want.push_back(ref.step(v));
  expectMatches(got, want, 1e-13, "preset shaping");
  // The bias moved the loud part towards positive values: the silent tail is positive
  // and decays.
  EXPECT_GT(got[2000], 0.0);
  EXPECT_LT(got[2999], got[2000]);
  EXPECT_GT(m->core.bias, 0.0);
  m->reset();
  EXPECT_EQ(m->core.bias, 0.0);

  // A sample far beyond +40 dBFS (or not a number) that leaves the bias beyond the
  // power of a +40 dBFS level: the block is shaped again with its samples held at that
  // level, so it shapes like a +40 dBFS block; alone and in the batch of the node's
  // channels side by side alike.
  for (double absurd : {1e30, -3e38, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(absurd);
    PortRig<bvk::CModTubeAmpModule> a, b, c;
    bvk::CAudioChannelRec* ai = a.addChannel(0, 0, 0);
    bvk::CAudioChannelRec* bi = b.addChannel(0, 0, 0);
    bvk::CAudioChannelRec* ci = c.addChannel(0, 0, 0);
    bvk::CModTubeAmpModule* ma = a.create(48000, 5);
    bvk::CModTubeAmpModule* mb = b.create(48000, 5);
    bvk::CModTubeAmpModule* mc = c.create(48000, 5);
    std::vector<double> burst(x.begin(), x.begin() + 200), held = burst;
    burst[50] = absurd;
    held[50] = std::isnan(absurd) ? 0.0 : std::copysign(100.0, absurd);
    a.feed(ai, burst);
    b.feed(bi, held);
    c.feed(ci, burst);
    a.run(200);
    b.run(200);
    bvk::CAudioModule* group[1] = {mc};
    mc->blockLength = 200;
    EXPECT_EQ(mc->processGroup(group, 1), 1u);
    EXPECT_EQ(a.out(0), b.out(0));
    EXPECT_EQ(c.out(0), b.out(0));
    EXPECT_EQ(ma->core.bias, mb->core.bias);
    EXPECT_EQ(mc->core.bias, mb->core.bias);
    EXPECT_LE(ma->core.bias, ma->core.biasBound);
    a.endBlock();
    b.endBlock();
    c.endBlock();
  }

  // Linear settings: the output is the input times the scale.
  PortRig<bvk::CModTubeAmpModule> lin;
  bvk::CAudioChannelRec* li = lin.addChannel(0, 0, 0);
  lin.setParam(1, 0.0);
  lin.setParam(2, 0.0);
  bvk::CModTubeAmpModule* ml = lin.create(48000, 5);
  lin.feed(li, std::vector<double>(x.begin(), x.begin() + 256));
  lin.run(256);
  const std::vector<double> y = lin.out(0);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(y[i], x[i] * ml->core.outputScale, 1e-16) << i;
}
