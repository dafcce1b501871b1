#include "Audio/Blocks/CDenormNoise.h"

#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

void CDenormNoise::seedFrom(uint64_t s) {
  a = s;
  b = 0;
  c = 0;
  for (int k = 0; k < 5; ++k) step();
}

void CDenormNoise::seed() { seedFrom(seedCounter.take() + 1); }

void CDenormNoise::fill(double* dst, uint32_t n) {
  generate(
      n,
      [dst](uint32_t i, __m128d v01, __m128d v23) {
        _mm_storeu_pd(dst + i, v01);
        _mm_storeu_pd(dst + i + 2, v23);
      },
      [dst](uint32_t i, double v) { dst[i] = v; });
}

void CDenormNoise::addTo(const double* src, double* dst, uint32_t n) {
  generate(
      n,
      [src, dst](uint32_t i, __m128d v01, __m128d v23) {
        const __m128d x01 = _mm_loadu_pd(src + i);
        const __m128d x23 = _mm_loadu_pd(src + i + 2);
        _mm_storeu_pd(dst + i, _mm_add_pd(x01, v01));
        _mm_storeu_pd(dst + i + 2, _mm_add_pd(x23, v23));
      },
      [src, dst](uint32_t i, double v) { dst[i] = src[i] + v; });
}

void CDenormNoise::addToFloat(const float* src, double* dst, uint32_t n) {
  generate(
      n,
      [src, dst](uint32_t i, __m128d v01, __m128d v23) {
        const __m128 x = _mm_loadu_ps(src + i);
        _mm_storeu_pd(dst + i, _mm_add_pd(_mm_cvtps_pd(x), v01));
        _mm_storeu_pd(dst + i + 2, _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), v23));
      },
      [src, dst](uint32_t i, double v) { dst[i] = static_cast<double>(src[i]) + v; });
}

}  // namespace bvk
