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
#include <cstdint>

namespace bvk {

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
  uint64_t step() {
    const uint64_t m = a * (2 * b + 1);
    const uint64_t r = (m << 32) | (m >> 32);
    c += r + 0xAAAAAAAAAAAAAAAAull;
    b += m + 0x5555555555555555ull;
    a = m ^ c;
    return r ^ b;
  }

  // n noise values; the values of the last word that are not needed are dropped.
  void fill(double* dst, uint32_t n);
  // dst[i] = src[i] + noise value i (src may be dst).
  void addTo(const double* src, double* dst, uint32_t n);
  // dst[i] = double(src[i]) + noise value i.
  void addToFloat(const float* src, double* dst, uint32_t n);
};

}  // namespace bvk
