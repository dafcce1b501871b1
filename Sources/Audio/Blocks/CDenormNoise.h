// Inaudible noise against denormal numbers: a small 64-bit generator whose every step
// yields four 16-bit values u, each turned into the sample u * 2^-57 - 2^-42, so that the
// noise lies in [-2^-42, 2^-42). Channels that would carry silence carry this instead,
// which keeps the recursive stages downstream away from denormal arithmetic.
//
// One step of the state {a, b, c} (all arithmetic modulo 2^64):
//   m = a (2b + 1); r = m rotated left by 32 bits;
//   c += r + 0xAAAAAAAAAAAAAAAA; b += m + 0x5555555555555555;
//   word = r ^ b; a = m ^ c.
// The word's bits 0-15, 16-31, 32-47 and 48-63 give the four values in that order.
//
// Every user seeds its own state from the process-wide seed counter, so that no two
// generators of the process run the same sequence.
#pragma once
#include <emmintrin.h>

#include <cstdint>

namespace bvk {

// One step of the state {a, b, c}; returns its word. Internal linkage: a processor
// variant's build of it (the host copies run it on a local copy of the state) can never
// stand in for another build's.
static inline uint64_t denormNoiseStep(uint64_t& a, uint64_t& b, uint64_t& c) {
  const uint64_t m = a * (2 * b + 1);
  const uint64_t r = (m << 32) | (m >> 32);
  c += r + 0xAAAAAAAAAAAAAAAAull;
  b += m + 0x5555555555555555ull;
  a = m ^ c;
  return r ^ b;
}

// Value j (0 to 3) of a word as noise: field j times 2^-57, less 2^-42 (defined below
// the generator, whose constants it takes).
static inline double denormNoiseValue(uint64_t word, uint32_t j);

struct CDenormNoise {
  static constexpr double scale = 6.938893903907228e-18;    // 2^-57
  static constexpr double offset = 2.2737367544323206e-13;  // 2^-42

  uint64_t a = 0, b = 0, c = 0;

  // Takes the next value s of the seed counter (under its lock), starts from {s, 0, 0}
  // and runs five steps whose output is dropped.
  void seed();
  // The same from a given seed value s.
  void seedFrom(uint64_t s);

  // One step; returns its word.
  uint64_t step() { return denormNoiseStep(a, b, c); }

  // The four values of the next word, two a vector (in order: v01 holds values 0 and 1).
  void next4(__m128d& v01, __m128d& v23) {
    const __m128i fields = _mm_unpacklo_epi16(_mm_cvtsi64_si128(static_cast<long long>(step())), _mm_setzero_si128());
    const __m128d s = _mm_set1_pd(scale);
    const __m128d o = _mm_set1_pd(offset);
    v01 = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(fields), s), o);
    v23 = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(fields, 0x4E)), s), o);
  }

  // Runs put4(i, v01, v23) for the values i to i + 3 of every whole word of n values,
  // then put1(i, value) for those of a last part word (its others are dropped). The
  // state runs in a local copy: the compiler cannot tell that the callers' stores do not
  // reach the generator, and would otherwise carry it through memory from one word to
  // the next.
  template <class Put4, class Put1>
  void generate(uint32_t n, Put4 put4, Put1 put1) {
    CDenormNoise g = *this;
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
      __m128d v01, v23;
      g.next4(v01, v23);
      put4(i, v01, v23);
    }
    if (i < n) {
      const uint64_t w = g.step();
      for (uint32_t j = 0; i + j < n; ++j)
        put1(i + j, denormNoiseValue(w, j));
    }
    *this = g;
  }

  // n noise values; the values of the last word that are not needed are dropped.
  void fill(double* dst, uint32_t n);
  // dst[i] = src[i] + noise value i (src may be dst).
  void addTo(const double* src, double* dst, uint32_t n);
  // dst[i] = double(src[i]) + noise value i.
  void addToFloat(const float* src, double* dst, uint32_t n);
};

static inline double denormNoiseValue(uint64_t word, uint32_t j) {
  return static_cast<double>((word >> (16 * j)) & 0xFFFF) * CDenormNoise::scale - CDenormNoise::offset;
}

}  // namespace bvk
