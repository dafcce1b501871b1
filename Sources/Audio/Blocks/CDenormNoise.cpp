#include "Audio/Blocks/CDenormNoise.h"

#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

namespace {

// The four values of a word, in bit order.
inline void unpack(uint64_t w, double v[4]) {
  for (int j = 0; j < 4; ++j) v[j] = static_cast<double>((w >> (16 * j)) & 0xFFFF) * CDenormNoise::scale - CDenormNoise::offset;
}

// Runs put(i, value) for the n values, four per step.
template <class Put>
inline void generate(CDenormNoise& g, uint32_t n, Put put) {
  double v[4];
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    unpack(g.step(), v);
    put(i, v[0]);
    put(i + 1, v[1]);
    put(i + 2, v[2]);
    put(i + 3, v[3]);
  }
  if (i < n) {
    unpack(g.step(), v);
    for (uint32_t j = 0; i + j < n; ++j) put(i + j, v[j]);
  }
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
  generate(*this, n, [dst](uint32_t i, double v) { dst[i] = v; });
}

void CDenormNoise::addTo(const double* src, double* dst, uint32_t n) {
  generate(*this, n, [src, dst](uint32_t i, double v) { dst[i] = src[i] + v; });
}

void CDenormNoise::addToFloat(const float* src, double* dst, uint32_t n) {
  generate(*this, n, [src, dst](uint32_t i, double v) { dst[i] = static_cast<double>(src[i]) + v; });
}

}  // namespace bvk
