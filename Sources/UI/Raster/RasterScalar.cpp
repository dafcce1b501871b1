// Scalar references of the span kernels: the definition of every kernel's result, one
// pixel at a time.
#include "UI/Raster/RasterKernels.h"

#include <cstring>

namespace bvk {
namespace raster {

namespace {
inline void scalarColorBytes(uint32_t color, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(color);
  out[1] = static_cast<uint8_t>(color >> 8);
  out[2] = static_cast<uint8_t>(color >> 16);
  out[3] = static_cast<uint8_t>(color >> 24);
}
}  // namespace

void fillScalar(uint8_t* d, int32_t n, uint32_t color) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i) std::memcpy(d + 4 * i, c, 4);
}

void fillRowsScalar(uint8_t* d, int32_t stride, int32_t n, int32_t rows, uint32_t color) {
  for (int32_t r = 0; r < rows; ++r) fillScalar(d + static_cast<intptr_t>(r) * stride, n, color);
}

void trunc15Scalar(uint8_t* d, int32_t n, uint32_t color, int32_t alpha) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i, d += 4)
    for (int k = 0; k < 3; ++k) d[k] = blendTrunc(d[k], c[k], alpha, 15);
}

void trunc8CoverScalar(uint8_t* d, const uint8_t* cover, int32_t n, uint32_t color) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i, d += 4)
    for (int k = 0; k < 3; ++k) d[k] = blendTrunc(d[k], c[k], cover[i], 8);
}

void trunc8IndexScalar(uint8_t* d, const uint8_t* pairs, int32_t n, const uint8_t* palette) {
  for (int32_t i = 0; i < n; ++i, d += 4) {
    const uint8_t* p = palette + 4 * pairs[2 * i];
    const int32_t a = pairs[2 * i + 1];
    for (int k = 0; k < 3; ++k) d[k] = blendTrunc(d[k], p[k], a, 8);
  }
}

void trunc8CoverOrFillScalar(uint8_t* d, const uint8_t* cover, const uint8_t* copy, int32_t n, uint32_t color) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i, d += 4) {
    if (copy[i]) {
      std::memcpy(d, c, 4);
      continue;
    }
    for (int k = 0; k < 3; ++k) d[k] = blendTrunc(d[k], c[k], cover[i], 8);
  }
}

void trunc8IndexOrCopyScalar(uint8_t* d, const uint8_t* index, const uint8_t* alpha, const uint8_t* copy, int32_t n,
                             const uint8_t* palette) {
  for (int32_t i = 0; i < n; ++i, d += 4) {
    const uint8_t* p = palette + 4 * index[i];
    if (copy[i]) {
      std::memcpy(d, p, 4);
      continue;
    }
    for (int k = 0; k < 3; ++k) d[k] = blendTrunc(d[k], p[k], alpha[i], 8);
  }
}

void brightenScalar(uint8_t* d, int32_t n) {
  for (int32_t i = 0; i < 4 * n; ++i)
    if (d[i] < 240) d[i] = static_cast<uint8_t>(d[i] + 16);
}

void scale16Scalar(uint8_t* d, int32_t n, int32_t factor) {
  const uint64_t f = static_cast<uint64_t>(factor < 0 ? 0 : factor);
  for (int32_t i = 0; i < n; ++i, d += 4) {
    for (int k = 0; k < 3; ++k) {
      const uint64_t v = (d[k] * f) >> 16;
      d[k] = static_cast<uint8_t>(v > 255u ? 255u : v);
    }
  }
}

void blendConstScalar(uint8_t* d, int32_t n, uint32_t color, int32_t w) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i, d += 4)
    for (int k = 0; k < 4; ++k) d[k] = blendRound(d[k], c[k], w);
}

void blendSrcScalar(uint8_t* d, const uint8_t* s, int32_t n, int32_t w) {
  for (int32_t i = 0; i < 4 * n; ++i) d[i] = blendRound(d[i], s[i], w);
}

void blendSrcAlphaScalar(uint8_t* d, const uint8_t* s, int32_t n, int32_t k) {
  for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
    const int32_t w = s[3] * k;
    for (int b = 0; b < 4; ++b) d[b] = blendRound(d[b], s[b], w);
  }
}

void blendSrcAlphaOrCopyScalar(uint8_t* d, const uint8_t* s, const uint8_t* copy, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 4, s += 4) {
    if (copy[i]) {
      std::memcpy(d, s, 4);
      continue;
    }
    const int32_t w = s[3] * 128;
    for (int b = 0; b < 4; ++b) d[b] = blendRound(d[b], s[b], w);
  }
}

void blendIndexAlphaScalar(uint8_t* d, const uint8_t* pairs, int32_t n, const uint8_t* palette, int32_t k) {
  for (int32_t i = 0; i < n; ++i, d += 4) {
    const uint8_t* p = palette + 4 * pairs[2 * i];
    const int32_t w = pairs[2 * i + 1] * k;
    for (int b = 0; b < 4; ++b) d[b] = blendRound(d[b], p[b], w);
  }
}

void blendIndexScalar(uint8_t* d, const uint8_t* index, int32_t n, const uint8_t* palette, int32_t w) {
  for (int32_t i = 0; i < n; ++i, d += 4) {
    const uint8_t* p = palette + 4 * index[i];
    for (int b = 0; b < 4; ++b) d[b] = blendRound(d[b], p[b], w);
  }
}

void blendCoverScalar(uint8_t* d, const uint8_t* cover, int32_t n, uint32_t color, int32_t a) {
  uint8_t c[4];
  scalarColorBytes(color, c);
  for (int32_t i = 0; i < n; ++i, d += 4) {
    if (cover[i] < 3) continue;
    const int32_t w = cover[i] * a;
    for (int b = 0; b < 4; ++b) d[b] = blendRound(d[b], c[b], w);
  }
}

}  // namespace raster
}  // namespace bvk
