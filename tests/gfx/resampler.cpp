// Image resampler: refusals, geometry, kernels and phases, and accuracy against a
// double-precision Lanczos reference.
#include "GfxTestSupport.h"
#include "Graphics/CImageResampler.h"
#include "ResampleReference.h"

using namespace bvk;
using namespace gfxtest;

namespace {
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}
}  // namespace

TEST(Resampler, RefusalsAndEmptySource) {
  CImageResampler r;
  std::vector<uint8_t> src(16, 7), dst(64, 0xAB);
  CImageResampleParams lobes15;
  lobes15.lobes = 1.5;
  EXPECT_EQ(r.resample(nullptr, 2, 2, dst.data(), 2, 2, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), 2, 2, nullptr, 2, 2, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), 2, 2, src.data(), 2, 2, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), 2, 2, dst.data(), 0, 2, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), 2, 2, dst.data(), 2, 0, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), -1, 2, dst.data(), 2, 2, 1, nullptr), 0);
  EXPECT_EQ(r.resample(src.data(), 2, 2, dst.data(), 2, 2, 1, &lobes15), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xAB));

  // A source of width 0: the destination rows (not the bytes between them) are zeroed.
  CImageResampleParams strided;
  strided.destinationStride = 5;
  EXPECT_EQ(r.resample(src.data(), 0, 5, dst.data(), 4, 3, 1, &strided), 3);
  const std::vector<uint8_t> expect = {0, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0xAB};
  EXPECT_EQ(std::vector<uint8_t>(dst.begin(), dst.begin() + 15), expect);
}

TEST(Resampler, OnePixelAndUniformImages) {
  for (int ch = 1; ch <= 4; ++ch) {
    CImageResampler r;
    const uint8_t src[4] = {17, 99, 200, 255};
    std::vector<uint8_t> dst(25 * size_t(ch));
    ASSERT_EQ(r.resample(src, 1, 1, dst.data(), 5, 5, ch, nullptr), 5) << ch;
    for (size_t i = 0; i < dst.size(); ++i) ASSERT_EQ(dst[i], src[i % size_t(ch)]) << ch << " " << i;

    const std::vector<uint8_t> uniform = [&] {
      std::vector<uint8_t> u(size_t(13 * 9 * ch));
      for (size_t i = 0; i < u.size(); ++i) u[i] = src[i % size_t(ch)];
      return u;
    }();
    for (auto size : {std::make_pair(5, 4), std::make_pair(26, 18), std::make_pair(40, 3)}) {
      std::vector<uint8_t> out(size_t(size.first * size.second * ch));
      ASSERT_EQ(r.resample(uniform.data(), 13, 9, out.data(), size.first, size.second, ch, nullptr), size.second);
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], src[i % size_t(ch)]) << ch << " " << i;
    }
  }
}

TEST(Resampler, FiltersTapsAndPhases) {
  CImageResampler r;
  std::vector<uint8_t> src = randomBytes(24 * 24 * 2, 3), dst(48 * 48 * 2);
  ASSERT_EQ(r.resample(src.data(), 24, 24, dst.data(), 48, 48, 2, nullptr), 48);
  EXPECT_EQ(r.vertical.taps, 6);
  ASSERT_EQ(r.resample(src.data(), 24, 24, dst.data(), 12, 12, 2, nullptr), 12);
  EXPECT_EQ(r.vertical.taps, 12);
  ASSERT_EQ(r.resample(src.data(), 24, 24, dst.data(), 8, 8, 2, nullptr), 8);
  EXPECT_EQ(r.vertical.taps, 18);
  // Step x 2 and step y 1 use two filters.
  CImageResampleParams p;
  p.stepX = 2.0;
  p.stepY = 1.0;
  ASSERT_EQ(r.resample(src.data(), 24, 24, dst.data(), 12, 24, 2, &p), 24);
  EXPECT_EQ(r.vertical.taps, 6);
  EXPECT_EQ(r.horizontal.taps, 12);

  // Phases: 0.1231 and 0.1234 share phase 123, 0.1236 is phase 124, 0.9996 phase 1000.
  CResampleFilter f;
  ASSERT_TRUE(f.setup(1, 3.0, 1.0));
  EXPECT_FALSE(f.setup(1, 3.0, 1.0));
  EXPECT_EQ(CResampleFilter::phaseOf(0.1231), 123);
  EXPECT_EQ(CResampleFilter::phaseOf(0.1234), 123);
  EXPECT_EQ(CResampleFilter::phaseOf(0.1236), 124);
  EXPECT_EQ(CResampleFilter::phaseOf(0.9996), 1000);
  const float* k123 = f.getKernel(0.1231);
  EXPECT_EQ(f.getKernel(0.1234), k123);
  EXPECT_NE(f.getKernel(0.1236), k123);
  EXPECT_EQ(f.usedSlots, 2);
  // Phase 1000 (d = 0): the tap at k = 0 (index h) takes the limit weight, the others
  // sit on the zeros of the sinc.
  const float* k1000 = f.getKernel(0.9996);
  for (int i = 0; i < f.taps; ++i) EXPECT_NEAR(k1000[i], i == f.halfTaps ? 1.0f : 0.0f, 1e-6f) << i;
  // Phase 0 (d = 1): the zero tap is k = -1.
  const float* k0 = f.getKernel(0.0);
  EXPECT_NEAR(k0[f.halfTaps - 1], 1.0f, 1e-6f);
  // Every kernel sums to 1, and weights repeat per channel for interleaved pixels.
  CResampleFilter f3;
  f3.setup(3, 3.0, 2.0);
  const float* k = f3.getKernel(0.37);
  EXPECT_EQ(f3.kernelStride, 36);
  double sum = 0.0;
  for (int t = 0; t < f3.taps; ++t) {
    sum += k[3 * t];
    EXPECT_EQ(k[3 * t], k[3 * t + 1]);
    EXPECT_EQ(k[3 * t], k[3 * t + 2]);
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(Resampler, RepeatedCallsReuseTheirSetUp) {
  CImageResampler r;
  std::vector<uint8_t> src = randomBytes(30 * 20 * 4, 9), a(45 * 31 * 4), b(45 * 31 * 4);
  ASSERT_EQ(r.resample(src.data(), 30, 20, a.data(), 45, 31, 4, nullptr), 31);
  const uint32_t gen = r.vertical.generation;
  const CResampleTaps::Entry* entries = r.verticalTaps.entries;
  const int32_t slots = r.vertical.usedSlots;
  ASSERT_EQ(r.resample(src.data(), 30, 20, b.data(), 45, 31, 4, nullptr), 31);
  EXPECT_EQ(r.vertical.generation, gen);
  EXPECT_EQ(r.verticalTaps.entries, entries);
  EXPECT_EQ(r.vertical.usedSlots, slots);
  EXPECT_EQ(a, b);
}

// Against the double-precision reference: within one step for factors 0.5 to 2, every
// channel count, and an odd destination row length (group and tail conversion paths).
TEST(Resampler, MatchesDoublePrecisionReference) {
  struct Case {
    int sw, sh, dw, dh, ch;
  };
  const Case cases[] = {{40, 30, 20, 15, 1}, {40, 30, 60, 45, 2}, {33, 21, 66, 42, 3}, {32, 32, 24, 24, 4},
                        {9, 9, 7, 7, 1},     {50, 10, 37, 13, 4}};
  CImageResampler r;
  for (const Case& k : cases) {
    const std::vector<uint8_t> src = randomBytes(size_t(k.sw * k.sh * k.ch), uint32_t(k.sw + k.ch));
    std::vector<uint8_t> dst(size_t(k.dw * k.dh * k.ch));
    ASSERT_EQ(r.resample(src.data(), k.sw, k.sh, dst.data(), k.dw, k.dh, k.ch, nullptr), k.dh);
    const double sx = double(k.sw) / k.dw, sy = double(k.sh) / k.dh;
    const std::vector<double> ref =
        gfxref::lanczosReference(src.data(), k.sw, k.sh, k.dw, k.dh, k.ch, sx, sy, 0.5 * sx - 0.5, 0.5 * sy - 0.5);
    EXPECT_LE(gfxref::lanczosMaxError(ref, dst.data()), 1.0) << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh;
  }
  // A hard edge overshoots in the filter; the bytes stay clamped.
  std::vector<uint8_t> edge(16 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 8; x < 16; ++x) edge[size_t(y * 16 + x)] = 255;
  std::vector<uint8_t> out(40 * 4);
  ASSERT_EQ(r.resample(edge.data(), 16, 4, out.data(), 40, 4, 1, nullptr), 4);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 255);
}
