#include "Audio/Blocks/CDenormNoise.h"

#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

namespace {

// The four values of a word, in bit order.
inline void unpack(uint64_t w, double v[4]) {
  for (int j = 0; j < 4; ++j) v[j] = static_cast<double>((w >> (16 * j)) & 0xFFFF) * CDenormNoise::scale - CDenormNoise::offset;
}

// Runs put(i, v01, v23) for the values i to i + 3 of every whole word, then
// put1(i, value) for the values of a last part word. The state runs in a local copy:
// the compiler cannot tell that the stores do not reach the generator, and would
// otherwise carry the state through memory from one word to the next.
template <class Put4, class Put1>
inline void generate(CDenormNoise& shared, uint32_t n, Put4 put4, Put1 put1) {
  CDenormNoise g = shared;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128d v01, v23;
    g.next4(v01, v23);
    put4(i, v01, v23);
  }
  if (i < n) {
    double v[4];
    unpack(g.step(), v);
    for (uint32_t j = 0; i + j < n; ++j) put1(i + j, v[j]);
  }
  shared = g;
}

}  // namespace

void CDenormNoise::seedFrom(uint64_t s) {
  a = s;
  b = 0;
  c = 0;
  for (int k = 0; k < 5; ++k) step();
}

void CDenormNoise::seed() { seedFrom(seedCounter.take() + 1); }

void CDenormNoise::fill(double* dst, uint32_t n) {
  generate(
      *this, n,
      [dst](uint32_t i, __m128d v01, __m128d v23) {
        _mm_storeu_pd(dst + i, v01);
        _mm_storeu_pd(dst + i + 2, v23);
      },
      [dst](uint32_t i, double v) { dst[i] = v; });
}

void CDenormNoise::addTo(const double* src, double* dst, uint32_t n) {
  generate(
      *this, n,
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
      *this, n,
      [src, dst](uint32_t i, __m128d v01, __m128d v23) {
        const __m128 x = _mm_loadu_ps(src + i);
        _mm_storeu_pd(dst + i, _mm_add_pd(_mm_cvtps_pd(x), v01));
        _mm_storeu_pd(dst + i + 2, _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), v23));
      },
      [src, dst](uint32_t i, double v) { dst[i] = static_cast<double>(src[i]) + v; });
}

}  // namespace bvk
