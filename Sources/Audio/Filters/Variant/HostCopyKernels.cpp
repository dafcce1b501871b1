// The host copies (Audio/Filters/HostCopy.h) of one processor variant, four samples a
// vector under AVX and in two vectors of two in the SSE2 build (the form the copies had
// before they were built per variant). Out: each group of four converted at once where
// all four lie within the float range. In: four samples and one word of noise a step.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Filters/HostCopy.h"

#include "Audio/Filters/Variant/DspVariantBuild.h"

namespace BVK_DSP_VARIANT_NS {
namespace {

// Four doubles and the operations the copies need on them.
#if defined(__AVX__)
struct Quad {
  __m256d v;
  static Quad ofInts(__m128i x) { return {_mm256_cvtepi32_pd(x)}; }
  static Quad ofFloats(const float* p) { return {_mm256_cvtps_pd(_mm_loadu_ps(p))}; }
  static Quad load(const double* p) { return {_mm256_loadu_pd(p)}; }
  static Quad all(double x) { return {_mm256_set1_pd(x)}; }
  Quad operator+(Quad o) const { return {_mm256_add_pd(v, o.v)}; }
  Quad operator-(Quad o) const { return {_mm256_sub_pd(v, o.v)}; }
  Quad operator*(Quad o) const { return {_mm256_mul_pd(v, o.v)}; }
  // Whether all four have a magnitude of at most bound (not a number has not).
  bool within(Quad bound) const {
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(v, magnitude), bound.v, _CMP_LE_OQ)) == 15;
  }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
  void storeFloats(float* p) const { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
};
#else
struct Quad {
  __m128d lo, hi;
  static Quad ofInts(__m128i x) { return {_mm_cvtepi32_pd(x), _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0x4E))}; }
  static Quad ofFloats(const float* p) {
    const __m128 x = _mm_loadu_ps(p);
    return {_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x))};
  }
  static Quad load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
  static Quad all(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
  Quad operator+(Quad o) const { return {_mm_add_pd(lo, o.lo), _mm_add_pd(hi, o.hi)}; }
  Quad operator-(Quad o) const { return {_mm_sub_pd(lo, o.lo), _mm_sub_pd(hi, o.hi)}; }
  Quad operator*(Quad o) const { return {_mm_mul_pd(lo, o.lo), _mm_mul_pd(hi, o.hi)}; }
  bool within(Quad bound) const {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d in01 = _mm_cmple_pd(_mm_and_pd(lo, magnitude), bound.lo);
    const __m128d in23 = _mm_cmple_pd(_mm_and_pd(hi, magnitude), bound.hi);
    return _mm_movemask_pd(_mm_and_pd(in01, in23)) == 3;
  }
  void store(double* p) const {
    _mm_storeu_pd(p, lo);
    _mm_storeu_pd(p + 2, hi);
  }
  void storeFloats(float* p) const { _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi))); }
};
#endif

// Four host samples, each held at the bound: a function apart from the usual path.
BVK_APART Quad heldFloats(const float* src, double bound) {
  double held[4];
  for (int j = 0; j < 4; ++j) held[j] = bvk::heldSample(static_cast<double>(src[j]), bound);
  return Quad::load(held);
}

// The n samples (fewer than four) after the last group, with the noise of the word w.
BVK_APART void importFloatsEach(double* dst, const float* src, uint32_t n, double bound, uint64_t w) {
  for (uint32_t j = 0; j < n; ++j)
    dst[j] = bvk::heldSample(static_cast<double>(src[j]), bound) + bvk::denormNoiseValue(w, j);
}

}  // namespace

BVK_DSP_HOT void hostImportFloats(double* dst, const float* src, uint32_t n, double bound, bvk::CDenormNoise& noise) {
  // The generator's steps on a local copy of its state (CDenormNoise::step's inline form
  // must not be built here).
  uint64_t a = noise.a, b = noise.b, c = noise.c;
  const auto step = [&]() { return bvk::denormNoiseStep(a, b, c); };
  const Quad scale = Quad::all(bvk::CDenormNoise::scale), offset = Quad::all(bvk::CDenormNoise::offset);
  const Quad limit = Quad::all(bound);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The word's four 16-bit fields as numbers, then as noise values (CDenormNoise::next4).
    const __m128i fields = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(step())), _mm_setzero_si128());
    const Quad v = Quad::ofInts(fields) * scale - offset;
    Quad x = Quad::ofFloats(src + i);
    if (__builtin_expect(!x.within(limit), 0)) x = heldFloats(src + i, bound);
    (x + v).store(dst + i);
  }
  if (i < n) importFloatsEach(dst + i, src + i, n - i, bound, step());
  noise.a = a;
  noise.b = b;
  noise.c = c;
}

namespace {

// Sample by sample: the groups of four with a sample beyond the float range and the
// samples after the last group, a function apart from the usual path.
BVK_APART void hostFloatsEach(float* dst, const double* src, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = bvk::hostFloatSample(src[i]);
}

}  // namespace

BVK_DSP_HOT void hostFloats(float* dst, const double* src, uint32_t n) {
  const Quad largest = Quad::all(static_cast<double>(FLT_MAX));
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Quad x = Quad::load(src + i);
    if (__builtin_expect(x.within(largest), 1))
      x.storeFloats(dst + i);
    else
      hostFloatsEach(dst + i, src + i, 4);
  }
  if (i < n) hostFloatsEach(dst + i, src + i, n - i);
}

}  // namespace BVK_DSP_VARIANT_NS
