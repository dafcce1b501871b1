// Helpers shared by the vector units of the raster (SSE2 instructions, which every
// vector unit has): single-pixel loads and stores. Internal to each unit (static), so
// that units built for different instruction sets never share a copy.
#pragma once
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace bvk {
namespace raster {

static inline __m128i vectorLoad32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
static inline void vectorStore32(uint8_t* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

}  // namespace raster
}  // namespace bvk
