// Filter kernels and the filter workspace: op records, kernel keys, the biquad and
// first-order crossfades, the half-band polyphase loop against a plain allpass chain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Blocks/LnOnePlus.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Filters/HostCopy.h"
#include "Audio/Processes/Dynamics/CModTubeAmp.h"
#include "FilterTestSupport.h"

using namespace flttest;
using bvk::CDCDAWContext;
using bvk::CDCDAWFilterWorkspace;

namespace {

// ---- op records and kernel entries ---------------------------------------------------

TEST(FilterOps, RecordsCarryTheirNamesAndBlockCounts) {
  std::set<std::string> names;
  int count = 0;
  for (const CDCDAWOp* const* p = bvk::dcdawFilterOps; *p; ++p, ++count) {
    const CDCDAWOp* op = *p;
    const std::string name = op->name;
    EXPECT_EQ(name.rfind("DCDAW_flt", 0), 0u) << name;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_NE(op->function, nullptr);
    // Init and update ops take (state, coefficients), process ops (output, state, input).
    const bool setup = name.back() == 'i' || name == "DCDAW_fltbiqu" || name == "DCDAW_fltlphp1u";
    EXPECT_EQ(op->blockArgCount, setup ? 2u : 3u) << name;
    EXPECT_EQ(op->secondCount, setup ? 1u : 3u) << name;
    EXPECT_EQ(bvk::findDCDAWOp(op->name), op);
  }
  EXPECT_EQ(count, 28);
  for (int pairs = 1; pairs <= 8; ++pairs) {
    const std::string n = "DCDAW_flthbf" + std::to_string(2 * pairs);
    EXPECT_EQ(bvk::findDCDAWOp(n.c_str()), &bvk::dcdawFltHBF[pairs - 1]);
    EXPECT_EQ(bvk::findDCDAWOp((n + "i").c_str()), &bvk::dcdawFltHBFInit[pairs - 1]);
  }
  EXPECT_EQ(bvk::findDCDAWOp("DCDAW_flthbf18"), nullptr);
  EXPECT_EQ(bvk::findDCDAWOp(nullptr), nullptr);
}

TEST(FilterOps, KernelKeyTable) {
  struct Row {
    int32_t key;
    const char *init, *update, *process;
    uint32_t stateSize;
  };
  const Row rows[] = {
      {1, "DCDAW_flthbf2i", "DCDAW_flthbf2i", "DCDAW_flthbf2", 160},
      {4, "DCDAW_flthbf8i", "DCDAW_flthbf8i", "DCDAW_flthbf8", 400},
      {5, "DCDAW_flthbf10i", "DCDAW_flthbf10i", "DCDAW_flthbf10", 480},
      {8, "DCDAW_flthbf16i", "DCDAW_flthbf16i", "DCDAW_flthbf16", 720},
      {9, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_fltlp1", 128},
      {10, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_flthp1", 128},
      {11, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqcommon", 224},
      {12, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqlp", 224},
      {13, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqhp", 224},
      {14, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqbp", 224},
      {15, "DCDAW_fltbiqi", "DCDAW_fltbiqu", "DCDAW_fltbiqnotch", 224},
      {16, "DCDAW_fltlphp1i", "DCDAW_fltlphp1u", "DCDAW_flthp1g", 128},
  };
  for (const Row& r : rows) {
    const CDCDAWFilterKernel k = kernelOf(r.key);
    EXPECT_STREQ(k.initOp->name, r.init) << r.key;
    EXPECT_STREQ(k.updateOp->name, r.update) << r.key;
    EXPECT_STREQ(k.processOp->name, r.process) << r.key;
    EXPECT_EQ(k.stateSize, r.stateSize) << r.key;
  }
  CDCDAWFilterKernel unused;
  for (int32_t key : {0, -1, 17, 65535}) EXPECT_FALSE(bvk::dcdawFilterKernelOf(key, unused)) << key;
}

TEST(FilterWorkspace, EntriesAreMadeOnceAndNeverMove) {
  CDCDAWContext* context = new CDCDAWContext();
  CDCDAWFilterWorkspace* ws = context->getFilterWorkspace();
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(context->getFilterWorkspace(), ws);
  EXPECT_EQ(ws->context, context);
  ASSERT_NE(context->workspaces.get(65535), nullptr);
  EXPECT_EQ(*context->workspaces.get(65535), ws);

  const CDCDAWFilterKernel* biquad = ws->getKernel(11);
  ASSERT_NE(biquad, nullptr);
  for (int32_t key = 1; key <= 16; ++key) EXPECT_NE(ws->getKernel(key), nullptr) << key;
  EXPECT_EQ(ws->getKernel(11), biquad);  // still the first entry, at the same place
  EXPECT_EQ(ws->kernels.count, 16);
  EXPECT_EQ(ws->getKernel(17), nullptr);
  EXPECT_EQ(ws->kernels.count, 16);

  // Call records are reused from the free list; the context frees what is left on it.
  CDCDAWCall* a = context->takeCall();
  CDCDAWCall* b = context->takeCall();
  EXPECT_EQ(a->notify, nullptr);
  context->giveCall(a);
  context->giveCall(b);
  EXPECT_EQ(context->takeCall(), b);
  context->giveCall(b);
  delete context;
}

// ---- biquad -------------------------------------------------------------------------

// Pure gains: y = g·x.
std::vector<double> gainBiquad(double g) { return {g, 0.0, 0.0, 0.0, 0.0}; }

TEST(BiquadKernel, UpdateCrossfadesOverExactly25Milliseconds) {
  struct Rate {
    double fs;
    int n;
  };
  for (Rate r : {Rate{44100.0, 1103}, Rate{48000.0, 1200}}) {
    KernelRunner k(kernelOf(11), r.fs);
    k.init(gainBiquad(1.0));
    EXPECT_EQ(k.process(std::vector<double>(10, 1.0)), std::vector<double>(10, 1.0));
    k.update(gainBiquad(2.0));
    const std::vector<double> y = k.processBlocks(std::vector<double>(3000, 1.0), {500, 77, 1});
    // The moving filter has gain old + 2·new and the old one 1: y = 1 + new².
    for (int i = 0; i < r.n; ++i) {
      const double w = newWeight(i, r.n);
      ASSERT_NEAR(y[i], 1.0 + w * w, 1e-10) << i;
      ASSERT_LT(y[i], 2.0) << i;
    }
    for (size_t i = static_cast<size_t>(r.n); i < y.size(); ++i) ASSERT_EQ(y[i], 2.0) << i;
    k.checkStateGuard();
  }
}

TEST(BiquadKernel, RunningFilterFollowsTheTwoFilterModel) {
  // Two resonant low-passes; the memories carry over every change.
  const std::vector<double> k1 = {0.02, 0.04, 0.02, -1.6, 0.7};
  const std::vector<double> k2 = {0.3, -0.2, 0.1, -0.9, 0.4};
  const std::vector<double> k3 = {1.1, 0.5, -0.3, 0.2, 0.1};
  const int n = 441;  // 25 ms at 17,640 Hz
  KernelRunner kernel(kernelOf(11), 17640.0);
  kernel.init(k1);
  BiquadModel model(k1, n);
  const std::vector<double> x = noise(4000, 7);
  std::vector<double> y;
  auto run = [&](size_t from, size_t to) {
    std::vector<double> part(x.begin() + from, x.begin() + to);
    std::vector<double> out = kernel.process(part);
    for (size_t i = from; i < to; ++i) ASSERT_NEAR(out[i - from], model.step(x[i]), 1e-11) << i;
  };
  run(0, 300);
  kernel.update(k2), model.update(k2);
  run(300, 500);
  kernel.update(k3), model.update(k3);  // pending: starts when the first transition ends
  run(500, 1111);
  kernel.update(k1), model.update(k1);
  // A count of 0 in the middle of a transition changes nothing.
  kernel.process({});
  run(1111, 4000);
}

TEST(BiquadKernel, ALaterPendingUpdateReplacesTheEarlierOne) {
  const int n = 1103;
  KernelRunner k(kernelOf(11), 44100.0);
  k.init(gainBiquad(1.0));
  k.update(gainBiquad(2.0));
  k.update(gainBiquad(3.0));
  k.update(gainBiquad(4.0));
  const std::vector<double> y = k.processBlocks(std::vector<double>(3 * n, 1.0), {256});
  // The second transition starts at sample n from the gain 2, towards 4; 3 never acts.
  EXPECT_EQ(y[n], 2.0);
  for (int i = n; i < 2 * n; ++i) {
    const double w = newWeight(i - n, n), o = 1.0 - w;
    ASSERT_NEAR(y[i], 2.0 * o + w * (2.0 * o + 4.0 * w), 1e-10) << i;
  }
  for (int i = 2 * n; i < 3 * n; ++i) ASSERT_EQ(y[i], 4.0) << i;
}

// Every numerator shape gives the general kernel's output for a numerator of its form.
TEST(BiquadKernel, ShapedNumeratorsMatchTheGeneralOne) {
  const double b0 = 0.125, a1 = -1.2, a2 = 0.5;
  struct Shape {
    int32_t key;
    std::vector<double> coeffs;
  };
  const Shape shapes[] = {
      {12, {b0, 2 * b0, b0, a1, a2}},
      {13, {b0, -2 * b0, b0, a1, a2}},
      {14, {b0, 0.0, -b0, a1, a2}},
      {15, {b0, -0.7, b0, a1, a2}},
  };
  const std::vector<double> x = noise(600, 3);
  for (const Shape& s : shapes) {
    KernelRunner shaped(kernelOf(s.key), 48000.0), general(kernelOf(11), 48000.0);
    shaped.init(s.coeffs);
    general.init(s.coeffs);
    std::vector<double> next = s.coeffs;
    next[0] *= 0.5, next[1] *= 0.5, next[2] *= 0.5;  // the same form, through a transition
    std::vector<double> ys = shaped.process(std::vector<double>(x.begin(), x.begin() + 100));
    std::vector<double> yg = general.process(std::vector<double>(x.begin(), x.begin() + 100));
    shaped.update(next);
    general.update(next);
    std::vector<double> ys2 = shaped.process(std::vector<double>(x.begin() + 100, x.end()));
    std::vector<double> yg2 = general.process(std::vector<double>(x.begin() + 100, x.end()));
    ys.insert(ys.end(), ys2.begin(), ys2.end());
    yg.insert(yg.end(), yg2.begin(), yg2.end());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(ys[i], yg[i], 1e-12) << s.key << " " << i;
  }
}

// ---- first order ----------------------------------------------------------------------

TEST(FirstOrderKernel, StepResponses) {
  struct Case {
    int32_t key;
    std::vector<double> coeffs;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {9, {0.5, 0.0, -0.5}, {0.5, 0.75, 0.875, 0.9375}},
      {10, {0.5, 0.0, -0.5}, {0.5, 0.25, 0.125, 0.0625}},
      // g = A1 / B0 = 1.5.
      {16, {0.5, -0.75, -0.5}, {0.75, 0.375, 0.1875, 0.09375}},
  };
  for (const Case& c : cases) {
    KernelRunner k(kernelOf(c.key), 44100.0);
    k.init(c.coeffs);
    EXPECT_EQ(k.process(std::vector<double>(4, 1.0)), c.expected) << c.key;
    k.checkStateGuard();
  }
}

TEST(FirstOrderKernel, UpdateCrossfadesOverExactly15Milliseconds) {
  // k = 0 keeps the memory at 0, so the gain high-pass is a pure gain g = −A1.
  for (double fs : {44100.0, 48000.0}) {
    const int n = fs == 44100.0 ? 662 : 720;
    KernelRunner k(kernelOf(16), fs);
    k.init({0.0, -1.0, -1.0});
    k.update({0.0, -2.0, -1.0});
    k.update({0.0, -3.0, -1.0});  // pending
    const std::vector<double> y = k.processBlocks(std::vector<double>(3 * n, 1.0), {100, 33});
    for (int i = 0; i < n; ++i) ASSERT_NEAR(y[i], 1.0 + newWeight(i, n), 1e-10) << i;
    for (int i = n; i < 2 * n; ++i) ASSERT_NEAR(y[i], 2.0 + newWeight(i - n, n), 1e-10) << i;
    for (int i = 2 * n; i < 3 * n; ++i) ASSERT_EQ(y[i], 3.0) << i;
  }
}

TEST(FirstOrderKernel, CountZeroKeepsARunningTransition) {
  KernelRunner a(kernelOf(9), 44100.0), b(kernelOf(9), 44100.0);
  for (KernelRunner* k : {&a, &b}) {
    k->init({0.1, 0.0, -0.9});
    k->update({0.6, 0.0, -0.4});
  }
  const std::vector<double> x = noise(1000, 11);
  std::vector<double> ya = a.process(std::vector<double>(x.begin(), x.begin() + 300));
  std::vector<double> yb = b.process(std::vector<double>(x.begin(), x.begin() + 300));
  a.process({});
  std::vector<double> ya2 = a.process(std::vector<double>(x.begin() + 300, x.end()));
  std::vector<double> yb2 = b.process(std::vector<double>(x.begin() + 300, x.end()));
  EXPECT_EQ(ya, yb);
  EXPECT_EQ(ya2, yb2);
}

// ---- half-band ---------------------------------------------------------------------

// The filter as written: per branch a chain of allpass sections
// y[n] = a·(x[n] − y[n−2]) + x[n−2] with plain delay memories, output
// 0.5·(branch A + branch B delayed by one sample).
std::vector<double> halfBandReference(const std::vector<double>& a, const std::vector<double>& b,
                                      const std::vector<double>& x) {
  const size_t m = a.size();
  std::vector<double> ax1(m, 0), ax2(m, 0), ay1(m, 0), ay2(m, 0);
  std::vector<double> bx1(m, 0), bx2(m, 0), by1(m, 0), by2(m, 0);
  double delayedB = 0.0;
  std::vector<double> y(x.size());
  auto chain = [m](const std::vector<double>& c, double u, std::vector<double>& x1, std::vector<double>& x2,
                   std::vector<double>& y1, std::vector<double>& y2) {
    for (size_t i = 0; i < m; ++i) {
      const double v = c[i] * (u - y2[i]) + x2[i];
      x2[i] = x1[i], x1[i] = u;
      y2[i] = y1[i], y1[i] = v;
      u = v;
    }
    return u;
  };
  for (size_t n = 0; n < x.size(); ++n) {
    const double ua = chain(a, x[n], ax1, ax2, ay1, ay2);
    y[n] = 0.5 * (ua + delayedB);
    delayedB = chain(b, x[n], bx1, bx2, by1, by2);
  }
  return y;
}

TEST(HalfBandKernel, OnePairOfZeroCoefficientsDelaysTheImpulse) {
  KernelRunner k(kernelOf(1), 44100.0);
  k.init({0.0, 0.0});
  const std::vector<double> y = k.process(impulse(8));
  EXPECT_EQ(y, (std::vector<double>{0, 0, 0.5, 0.5, 0, 0, 0, 0}));
  k.checkStateGuard();
}

TEST(HalfBandKernel, EveryPairCountMatchesThePlainAllpassChain) {
  const std::vector<double> x = noise(1500, 5);
  for (int m = 1; m <= 8; ++m) {
    std::vector<double> a(static_cast<size_t>(m)), b(static_cast<size_t>(m));
    const std::vector<double> r = noise(static_cast<size_t>(2 * m), static_cast<uint64_t>(100 + m));
    for (int i = 0; i < m; ++i) a[i] = 0.45 + 0.5 * r[i], b[i] = 0.45 + 0.5 * r[m + i];
    std::vector<double> coeffs(a);
    coeffs.insert(coeffs.end(), b.begin(), b.end());
    KernelRunner k(kernelOf(m), 96000.0);
    k.init(coeffs);
    // Odd and even block lengths move the history position every way.
    const std::vector<double> y = k.processBlocks(x, {1, 2, 3, 64, 5, 127});
    const std::vector<double> ref = halfBandReference(a, b, x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], ref[i], 1e-13) << m << " " << i;
    k.checkStateGuard();
  }
}

TEST(HalfBandKernel, AnUpdateRestartsFromSilence) {
  const CDCDAWFilterKernel entry = kernelOf(2);
  EXPECT_EQ(entry.updateOp, entry.initOp);
  const std::vector<double> coeffs = {0.1, 0.5, 0.3, 0.8};
  KernelRunner used(entry, 44100.0), fresh(entry, 44100.0);
  used.init(coeffs);
  used.process(noise(333, 9));
  used.update(coeffs);
  fresh.init(coeffs);
  const std::vector<double> x = noise(200, 10);
  EXPECT_EQ(used.process(x), fresh.process(x));
}


// ---- channels side by side ---------------------------------------------------------------

// The host's floats of each variant against the one-sample form: noise (which rounds),
// and in every place of a group the odd ones (beyond the float range either way, not a
// number, infinities, a float denormal, -0), at lengths that leave every kind of tail.
TEST(HostCopy, EveryVariantGivesTheFloatsOfTheOneSampleForm) {
  using Fn = void (*)(float*, const double*, uint32_t);
  const std::pair<const char*, Fn> variants[] = {{"sse2", bvk_dsp_sse2::hostFloats}, {"avx", bvk_dsp_avx::hostFloats}};
  const double odd[] = {3.5e38, -3.5e38, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(), 1e-40, -0.0, 3.4028234663852886e38};
  for (const auto& v : variants) {
    if (std::string(v.first) == "avx" && !__builtin_cpu_supports("avx")) continue;
    for (uint32_t n : {0u, 3u, 4u, 7u, 8u, 13u, 64u, 515u}) {
      for (uint32_t place = 0; place < 9; ++place) {
        std::vector<double> src = noise(n, 40 + n + place);
        for (uint32_t i = place; i < n; i += 9) src[i] = odd[(i / 9) % 8];
        std::vector<float> got(n + 1, 7.0f);
        v.second(got.data(), src.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
          const float want = bvk::hostFloatSample(src[i]);
          ASSERT_EQ(0, std::memcmp(&want, &got[i], 4)) << v.first << " length " << n << " at " << i;
        }
        ASSERT_EQ(7.0f, got[n]) << v.first << " wrote past the end";
      }
    }
  }
}

// The import of host floats with the anti-denormal noise in each variant against the
// generator's own word-by-word form over the held samples: noise that is louder than the
// bound in places, and in every place of a group the odd ones (beyond the bound either
// way, not a number, infinities, a float denormal, -0), at lengths that leave every kind
// of tail; the generator goes on from the same state.
TEST(HostCopy, EveryVariantImportsWithTheNoiseOfTheGenerator) {
  using Fn = void (*)(double*, const float*, uint32_t, double, bvk::CDenormNoise&);
  const std::pair<const char*, Fn> variants[] = {{"sse2", bvk_dsp_sse2::hostImportFloats},
                                                 {"avx", bvk_dsp_avx::hostImportFloats}};
  const float odd[] = {150.0f, -1e30f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 1e-40f, -0.0f, 100.0f};
  const double bound = 100.0;
  for (const auto& v : variants) {
    if (std::string(v.first) == "avx" && !__builtin_cpu_supports("avx")) continue;
    bvk::CDenormNoise ref, got;
    ref.seedFrom(77);
    got.seedFrom(77);
    for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 512u}) {
      for (uint32_t place = 0; place < 9; ++place) {
        std::vector<double> loud = noise(n, 60 + n + place);
        std::vector<float> src(n);
        for (uint32_t i = 0; i < n; ++i) src[i] = static_cast<float>(loud[i] * (i % 5 == 0 ? 0.5 : 120.0));
        for (uint32_t i = place; i < n; i += 9) src[i] = odd[(i / 9) % 8];
        std::vector<double> want(n), out(n + 1, 7.0);
        ref.generate(
            n,
            [&](uint32_t i, __m128d v01, __m128d v23) {
              alignas(16) double lanes[4];
              _mm_store_pd(lanes, v01);
              _mm_store_pd(lanes + 2, v23);
              for (uint32_t j = 0; j < 4; ++j) want[i + j] = bvk::heldSample(src[i + j], bound) + lanes[j];
            },
            [&](uint32_t i, double value) { want[i] = bvk::heldSample(src[i], bound) + value; });
        v.second(out.data(), src.data(), n, bound, got);
        for (uint32_t i = 0; i < n; ++i)
          ASSERT_EQ(0, std::memcmp(&want[i], &out[i], 8)) << v.first << " length " << n << " at " << i;
        ASSERT_EQ(7.0, out[n]) << v.first << " wrote past the end";
        ASSERT_TRUE(ref.a == got.a && ref.b == got.b && ref.c == got.c) << v.first << " generator state";
      }
    }
  }
}

// Each batch kernel against its per-channel op, channel by channel, for one to four
// channels (different coefficients, signals and block lengths over several blocks), in
// both processor variants: the same bits. The polyphase half-bands against the full-rate
// op: on an interpolator's output (odd samples zero) every sample, before a decimator the
// samples of the kept parity.
TEST(FilterBatchKernels, GiveTheBitsOfThePerChannelOps) {
  const bvk::CDCDAWBatchKernels* tables[] = {&bvk::dcdawBatchKernelsSse2, &bvk::dcdawBatchKernelsAvx};
  const int32_t lengths[] = {64, 2, 512, 30, 4096, 6};
  for (const bvk::CDCDAWBatchKernels* t : tables) {
    if (t == &bvk::dcdawBatchKernelsAvx && !__builtin_cpu_supports("avx")) continue;
    // The release curve against the one-value logarithm: noise levels, a stretch below
    // the minimum and a steady level (whose groups keep their curve), not a number.
    for (int b = 0; b < 6; ++b) {
      const int32_t n = lengths[b] - (b == 3 ? 1 : 0);
      std::vector<double> in = noise(static_cast<size_t>(n), static_cast<uint64_t>(500 + b)), out(in.size());
      for (int32_t i = 0; i < n; ++i)
        if (i % 97 >= 40) in[i] = i % 97 < 70 ? 1e-9 : 0.25;
      if (n > 3) in[3] = std::numeric_limits<double>::quiet_NaN();
      t->releaseCurve(out.data(), in.data(), n, 5.9, 0.005, 2.02);
      for (int32_t i = 0; i < n; ++i) {
        const double da = 5.9 * in[i], a = da > 0.005 ? da : 0.005;
        const double want = bvk::lnOnePlus(a) * 2.02 / a;
        ASSERT_EQ(0, std::memcmp(&want, &out[i], 8)) << t->name << " release curve block " << b << " at " << i;
      }
    }
    // Scaled reciprocals and quotients against the one-value forms (in place too):
    // levels, gains and the odd ones (0, -0, infinities, not a number, a tiny value).
    for (int b = 0; b < 6; ++b) {
      const int32_t n = lengths[b] - (b == 3 ? 1 : 0);
      std::vector<double> in = noise(static_cast<size_t>(n), static_cast<uint64_t>(900 + b)), out(in.size());
      const double odd[] = {0.0, -0.0, std::numeric_limits<double>::infinity(), -1e-310,
                            std::numeric_limits<double>::quiet_NaN(), 3e-300};
      for (int32_t i = 0; i < n && i < 6; ++i) in[static_cast<size_t>(i * 5 % n)] = odd[i];
      for (double scale : {127.0, 0.37}) {
        t->scaledReciprocals(out.data(), in.data(), n, scale);
        std::vector<double> inPlace(in);
        t->scaledReciprocals(inPlace.data(), inPlace.data(), n, scale);
        for (int32_t i = 0; i < n; ++i) {
          const double want = scale * (1.0 / in[static_cast<size_t>(i)]);
          ASSERT_EQ(0, std::memcmp(&want, &out[static_cast<size_t>(i)], 8)) << t->name << " reciprocal " << b << " at " << i;
          ASSERT_EQ(0, std::memcmp(&want, &inPlace[static_cast<size_t>(i)], 8)) << t->name << " in place " << b << " at " << i;
        }
      }
      // Quotients of the same values by a second signal (in place on either side too).
      std::vector<double> den = noise(static_cast<size_t>(n), static_cast<uint64_t>(950 + b));
      if (n > 7) den[7] = 0.0;
      t->quotients(out.data(), in.data(), den.data(), n);
      std::vector<double> overA(in), overB(den);
      t->quotients(overA.data(), overA.data(), den.data(), n);
      t->quotients(overB.data(), in.data(), overB.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double want = in[k] / den[k];
        ASSERT_EQ(0, std::memcmp(&want, &out[k], 8)) << t->name << " quotient " << b << " at " << i;
        ASSERT_EQ(0, std::memcmp(&want, &overA[k], 8)) << t->name << " quotient over a " << b << " at " << i;
        ASSERT_EQ(0, std::memcmp(&want, &overB[k], 8)) << t->name << " quotient over b " << b << " at " << i;
      }
      // Products (b·a, vecMul's order) and interpolations ((a − b)·c + b, vecInterp's
      // steps) of the same signals, against the vector operations, in place too.
      std::vector<double> third = noise(static_cast<size_t>(n), static_cast<uint64_t>(980 + b));
      if (n > 9) third[9] = std::numeric_limits<double>::quiet_NaN();
      std::vector<double> mulRef(in.size()), interpRef(in.size()), prod(in.size()), interp(in.size());
      bvk::vecRun(bvk::vecMul, mulRef.data(), static_cast<uint32_t>(n), 0.0, in.data(), den.data());
      bvk::vecRun(bvk::vecInterp, interpRef.data(), static_cast<uint32_t>(n), 0.0, in.data(), den.data(), third.data());
      t->products(prod.data(), in.data(), den.data(), n);
      t->interpolations(interp.data(), in.data(), den.data(), third.data(), n);
      std::vector<double> prodInPlace(in), interpInPlace(third);
      t->products(prodInPlace.data(), prodInPlace.data(), den.data(), n);
      t->interpolations(interpInPlace.data(), in.data(), den.data(), interpInPlace.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        ASSERT_EQ(0, std::memcmp(&mulRef[k], &prod[k], 8)) << t->name << " product " << b << " at " << i;
        ASSERT_EQ(0, std::memcmp(&mulRef[k], &prodInPlace[k], 8)) << t->name << " product in place " << b << " at " << i;
        ASSERT_EQ(0, std::memcmp(&interpRef[k], &interp[k], 8)) << t->name << " interpolation " << b << " at " << i;
        ASSERT_EQ(0, std::memcmp(&interpRef[k], &interpInPlace[k], 8))
            << t->name << " interpolation in place " << b << " at " << i;
      }
      // Scaled values against vecScale, and the larger magnitude against its one-value form
      // (signs, zeros of either sign and not a number on either side included).
      std::vector<double> scaleRef(in.size()), scaled(in.size()), larger(in.size()), largerInPlace(den);
      bvk::vecRun(bvk::vecScale, scaleRef.data(), static_cast<uint32_t>(n), -0.37, in.data());
      t->scaledValues(scaled.data(), in.data(), n, -0.37);
      std::vector<double> negated(third);
      for (int32_t i = 0; i < n; i += 3) negated[static_cast<size_t>(i)] = -negated[static_cast<size_t>(i)];
      if (n > 11) negated[11] = -0.0;
      t->maxMagnitudes(larger.data(), in.data(), negated.data(), n);
      t->maxMagnitudes(largerInPlace.data(), negated.data(), largerInPlace.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        ASSERT_EQ(0, std::memcmp(&scaleRef[k], &scaled[k], 8)) << t->name << " scaled " << b << " at " << i;
        const double x = std::fabs(in[k]), y = std::fabs(negated[k]), want = x > y ? x : y;
        ASSERT_EQ(0, std::memcmp(&want, &larger[k], 8)) << t->name << " larger magnitude " << b << " at " << i;
        const double u = std::fabs(negated[k]), v = std::fabs(den[k]), wantIn = u > v ? u : v;
        ASSERT_EQ(0, std::memcmp(&wantIn, &largerInPlace[k], 8)) << t->name << " larger in place " << b << " at " << i;
      }
    }
    for (int32_t channels = 1; channels <= bvk::dcdawBatchMaxChannels; ++channels) {
      // First order: low-pass, high-pass and high-pass with gain.
      const CDCDAWOp* ops[] = {&bvk::dcdawFltLP1, &bvk::dcdawFltHP1, &bvk::dcdawFltHP1Gain};
      const bvk::DCDAWBatchFn fns[] = {t->firstOrderLP, t->firstOrderHP, t->firstOrderHPGain};
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::vector<double>> ref(channels, std::vector<double>(16, 0.0)), bat(ref);
        for (int32_t c = 0; c < channels; ++c) {
          std::vector<double> coeffs = {0.9 - 0.1 * c, -0.9 + 0.1 * c, -0.01 - 0.02 * c};
          callOp(&bvk::dcdawFltLPHP1Init, 3, 48000.0, ref[c].data(), coeffs.data(), nullptr);
          callOp(&bvk::dcdawFltLPHP1Init, 3, 48000.0, bat[c].data(), coeffs.data(), nullptr);
        }
        for (int b = 0; b < 6; ++b) {
          const int32_t n = lengths[b] - (kind == 1 && b == 3 ? 1 : 0);  // an odd length too
          std::vector<std::vector<double>> in(channels), outRef(channels), outBat(channels);
          bvk::CDCDAWBatchChannel ch[bvk::dcdawBatchMaxChannels];
          for (int32_t c = 0; c < channels; ++c) {
            in[c] = noise(static_cast<size_t>(n), static_cast<uint64_t>(100 * b + c + 1));
            outRef[c].assign(static_cast<size_t>(n), 0.0);
            outBat[c].assign(static_cast<size_t>(n), 0.0);
            callOp(ops[kind], n, 0.0, outRef[c].data(), ref[c].data(), in[c].data());
            ch[c] = {outBat[c].data(), bat[c].data(), in[c].data()};
          }
          fns[kind](ch, channels, n);
          for (int32_t c = 0; c < channels; ++c)
            ASSERT_EQ(0, std::memcmp(outRef[c].data(), outBat[c].data(), outRef[c].size() * 8))
                << t->name << " first order " << kind << " channels " << channels << " block " << b;
        }
      }
      // Two high-passes in series in one pass against the per-channel op run twice: the
      // output, both memories and the first section's last sample.
      {
        std::vector<std::vector<double>> ref(2 * channels, std::vector<double>(16, 0.0)), bat(ref);
        for (int32_t c = 0; c < 2 * channels; ++c) {
          std::vector<double> coeffs = {0.99 - 0.01 * c, -0.99 + 0.01 * c, -0.001 - 0.004 * c};
          callOp(&bvk::dcdawFltLPHP1Init, 3, 48000.0, ref[c].data(), coeffs.data(), nullptr);
          callOp(&bvk::dcdawFltLPHP1Init, 3, 48000.0, bat[c].data(), coeffs.data(), nullptr);
        }
        for (int b = 0; b < 6; ++b) {
          const int32_t n = lengths[b] - (b == 3 ? 1 : 0);
          std::vector<std::vector<double>> in(channels), mid(channels), outRef(channels), outBat(channels);
          std::vector<double> last(static_cast<size_t>(channels), 0.0);
          bvk::CDCDAWSerialChannel ch[bvk::dcdawBatchMaxChannels];
          for (int32_t c = 0; c < channels; ++c) {
            in[c] = noise(static_cast<size_t>(n), static_cast<uint64_t>(300 + 10 * b + c));
            mid[c].assign(static_cast<size_t>(n), 0.0);
            outRef[c].assign(static_cast<size_t>(n), 0.0);
            outBat[c].assign(static_cast<size_t>(n), 0.0);
            callOp(&bvk::dcdawFltHP1, n, 0.0, mid[c].data(), ref[c].data(), in[c].data());
            callOp(&bvk::dcdawFltHP1, n, 0.0, outRef[c].data(), ref[channels + c].data(), mid[c].data());
            ch[c] = {outBat[c].data(), bat[c].data(), bat[channels + c].data(), in[c].data(), &last[c]};
          }
          t->firstOrderHP2(ch, channels, n);
          for (int32_t c = 0; c < channels; ++c) {
            ASSERT_EQ(0, std::memcmp(outRef[c].data(), outBat[c].data(), outRef[c].size() * 8))
                << t->name << " two high-passes channels " << channels << " block " << b;
            ASSERT_EQ(0, std::memcmp(&mid[c][n - 1], &last[c], 8)) << t->name << " first section's last sample";
            ASSERT_EQ(0, std::memcmp(ref[c].data(), bat[c].data(), 3 * 8)) << t->name << " first memory";
            ASSERT_EQ(0, std::memcmp(ref[channels + c].data(), bat[channels + c].data(), 3 * 8)) << t->name << " second memory";
          }
        }
      }
      // The tube shaper against the module's own per-channel shaper (its bias carried
      // from block to block).
      {
        std::vector<bvk::CModTubeAmpModule::Core> ref(static_cast<size_t>(channels));
        for (int32_t c = 0; c < channels; ++c) {
          bvk::CModTubeAmpModule::Core& k = ref[static_cast<size_t>(c)];
          k.inputGain = 1.5 + 0.5 * c;
          k.biasGain = 0.6 - 0.1 * c;
          k.biasCoef = 0.001 + 0.002 * c;
          k.k2 = -0.3 + 0.05 * c;
          k.k0 = -k.k2 / 4.0;
          k.outputScale = 0.8 + 0.1 * c;
          k.bias = 0.01 * c;
        }
        std::vector<bvk::CModTubeAmpModule::Core> bat(ref);
        for (int b = 0; b < 6; ++b) {
          const int32_t n = lengths[b] - (b == 3 ? 1 : 0);
          std::vector<std::vector<double>> in(channels), outRef(channels), outBat(channels);
          std::vector<std::vector<double>> settings(channels);
          bvk::CDSPTubeChannel ch[bvk::dcdawBatchMaxChannels];
          for (int32_t c = 0; c < channels; ++c) {
            const bvk::CModTubeAmpModule::Core& k = bat[static_cast<size_t>(c)];
            in[c] = noise(static_cast<size_t>(n), static_cast<uint64_t>(700 + 10 * b + c));
            outRef[c].assign(static_cast<size_t>(n), 0.0);
            outBat[c].assign(static_cast<size_t>(n), 0.0);
            bvk::CModTubeAmpModule::shape(ref[static_cast<size_t>(c)], outRef[c].data(), in[c].data(),
                                          static_cast<uint32_t>(n));
            settings[c] = {k.inputGain, k.biasGain, k.biasCoef, k.k0, k.k2, k.outputScale};
            ch[c] = {outBat[c].data(), in[c].data(), settings[c].data(), &bat[static_cast<size_t>(c)].bias};
          }
          t->tubeShape(ch, channels, n);
          for (int32_t c = 0; c < channels; ++c) {
            ASSERT_EQ(0, std::memcmp(outRef[c].data(), outBat[c].data(), outRef[c].size() * 8))
                << t->name << " tube channels " << channels << " block " << b;
            ASSERT_EQ(0, std::memcmp(&ref[static_cast<size_t>(c)].bias, &bat[static_cast<size_t>(c)].bias, 8));
          }
        }
      }
      // Half-bands of one to eight pairs in the three polyphase forms.
      for (int pairs = 1; pairs <= 8; ++pairs)
        for (int form = 0; form < 3; ++form) {
          const size_t stateSize = bvk::dcdawHalfBandStateSize(pairs) / 8;
          std::vector<std::vector<double>> ref(channels, std::vector<double>(stateSize)), bat(ref);
          for (int32_t c = 0; c < channels; ++c) {
            std::vector<double> coeffs(2 * pairs);
            for (int i = 0; i < 2 * pairs; ++i) coeffs[i] = 0.05 + 0.9 * (i + 0.5 * c) / (2 * pairs + 2);
            callOp(&bvk::dcdawFltHBFInit[pairs - 1], 2 * pairs, 48000.0, ref[c].data(), coeffs.data(), nullptr);
            callOp(&bvk::dcdawFltHBFInit[pairs - 1], 2 * pairs, 48000.0, bat[c].data(), coeffs.data(), nullptr);
          }
          const bvk::DCDAWBatchFn fn = form == 0   ? t->halfBandUp[pairs - 1]
                                       : form == 1 ? t->halfBandDownEven[pairs - 1]
                                                   : t->halfBandDownOdd[pairs - 1];
          for (int b = 0; b < 6; ++b) {
            const int32_t n = lengths[b];
            std::vector<std::vector<double>> in(channels), outRef(channels), outBat(channels);
            bvk::CDCDAWBatchChannel ch[bvk::dcdawBatchMaxChannels];
            for (int32_t c = 0; c < channels; ++c) {
              in[c] = noise(static_cast<size_t>(n), static_cast<uint64_t>(1000 * b + 10 * pairs + c));
              if (form == 0)
                for (int32_t i = 1; i < n; i += 2) in[c][i] = 0.0;
              outRef[c].assign(static_cast<size_t>(n), 0.0);
              outBat[c].assign(static_cast<size_t>(n), 5.0);
              callOp(&bvk::dcdawFltHBF[pairs - 1], n, 0.0, outRef[c].data(), ref[c].data(), in[c].data());
              ch[c] = {outBat[c].data(), bat[c].data(), in[c].data()};
            }
            fn(ch, channels, n);
            for (int32_t c = 0; c < channels; ++c)
              for (int32_t i = 0; i < n; ++i) {
                const bool kept = form == 0 || (i & 1) == form - 1;
                const double want = kept ? outRef[c][i] : 0.0;
                ASSERT_EQ(0, std::memcmp(&want, &outBat[c][i], 8))
                    << t->name << " half-band " << pairs << " form " << form << " channels " << channels << " block "
                    << b << " sample " << i << ": " << want << " vs " << outBat[c][i];
              }
          }
        }
    }
  }
}

// The phases of a run (the convolver stages' input) and a delay phase woven back into a
// full-rate run, in both processor variants: every sample in its place (the delay's
// products with the bits of the one-value product), counts below, at and beyond the
// kernels' step of four, the odd phase taken or left (then the run ends at its last even
// sample), either parity and delay samples next to each other or every second one, and
// nothing written past the counts.
TEST(FilterBatchKernels, PhaseKernelsPutEverySampleInItsPlace) {
  const bvk::CDCDAWBatchKernels* tables[] = {&bvk::dcdawBatchKernelsSse2, &bvk::dcdawBatchKernelsAvx};
  for (const bvk::CDCDAWBatchKernels* t : tables) {
    if (t == &bvk::dcdawBatchKernelsAvx && !__builtin_cpu_supports("avx")) continue;
    for (int32_t count : {0, 1, 3, 4, 7, 64, 65})
      for (bool both : {false, true}) {
        // Without the odd phase the run ends at its last even sample.
        const size_t length = static_cast<size_t>(2 * count - (both || count == 0 ? 0 : 1));
        const std::vector<double> in = noise(length, 700 + static_cast<uint64_t>(count));
        std::vector<double> even(static_cast<size_t>(count) + 1, 9.0), odd(even.size(), 9.0);
        t->phaseSplit(in.data(), even.data(), both ? odd.data() : nullptr, count);
        for (int32_t k = 0; k < count; ++k) {
          ASSERT_EQ(0, std::memcmp(&even[k], &in[2 * k], 8)) << t->name << " count " << count << " at " << k;
          ASSERT_EQ(both ? in[2 * k + 1] : 9.0, odd[k]) << t->name << " count " << count << " at " << k;
        }
        EXPECT_EQ(even[count], 9.0) << t->name << " count " << count;
        EXPECT_EQ(odd[count], 9.0) << t->name << " count " << count;
      }
    for (int32_t count : {0, 1, 3, 4, 7, 64, 65})
      for (int32_t at : {0, 1})
        for (int32_t ds : {1, 2}) {
          const std::vector<double> d = noise(static_cast<size_t>(ds * count + 1), 800 + static_cast<uint64_t>(count));
          const std::vector<double> o = noise(static_cast<size_t>(count), 900 + static_cast<uint64_t>(count));
          const double g = 0.4999999998;
          std::vector<double> out(static_cast<size_t>(2 * count) + 1, 9.0);
          t->delayWeave(out.data(), at, d.data(), ds, g, o.data(), count);
          for (int32_t k = 0; k < count; ++k) {
            const double want = g * d[static_cast<size_t>(ds * k)];
            ASSERT_EQ(0, std::memcmp(&want, &out[2 * k + at], 8)) << t->name << " count " << count << " at " << k;
            ASSERT_EQ(0, std::memcmp(&o[k], &out[2 * k + 1 - at], 8)) << t->name << " count " << count << " at " << k;
          }
          EXPECT_EQ(out[2 * count], 9.0) << t->name << " count " << count;
        }
  }
}

}  // namespace
