// SSE2 span kernels: fills, truncating blends and brightening on 16-bit lanes.
#include <emmintrin.h>

#include <cstring>

#include "UI/Raster/RasterKernels.h"
#include "UI/Raster/RasterVector.h"

namespace bvk {
namespace raster {

namespace {

inline __m128i sse2Pixel(uint32_t c) { return _mm_set1_epi32(static_cast<int32_t>(c)); }

// Lanes of the colour bytes of every pixel, and a mask that keeps lanes 0-2 of each.
inline __m128i sse2RgbMask() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }

// Four coverage bytes (as the low bytes of a register) spread to the colour lanes of
// pixels 0-1 (lo) and 2-3 (hi); the fourth lane of every pixel is 0.
inline void sse2SpreadCover(__m128i c4, __m128i& lo, __m128i& hi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i w = _mm_unpacklo_epi8(c4, z);
  const __m128i p = _mm_unpacklo_epi16(w, w);
  lo = _mm_and_si128(_mm_unpacklo_epi32(p, p), sse2RgbMask());
  hi = _mm_and_si128(_mm_unpackhi_epi32(p, p), sse2RgbMask());
}

// F_8(c): (d x (256 - c) + s x c) >> 8 per lane, exact on unsigned 16-bit lanes.
inline __m128i sse2Trunc8(__m128i d16, __m128i s16, __m128i c16) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), c16);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, inv), _mm_mullo_epi16(s16, c16)), 8);
}

// Four coverage bytes (as the low bytes of a register) spread for the byte lanes of
// four pixels: in even, both 16-bit lanes of pixel p (its red and blue bytes) hold
// c_p; in odd, the lane of its green byte holds c_p and that of its fourth byte 0.
inline void sse2SpreadCoverLanes(__m128i c4, __m128i& even, __m128i& odd) {
  const __m128i w = _mm_unpacklo_epi8(c4, _mm_setzero_si128());
  even = _mm_unpacklo_epi16(w, w);
  odd = _mm_and_si128(even, _mm_set1_epi32(0xFFFF));
}

// F_8 on four pixels in place with the weights of sse2SpreadCoverLanes: the even bytes
// and the odd bytes are blended in the 16-bit lanes as they lie (a result never
// exceeds 255, so it stays in its lane's low byte), without unpacking.
inline void sse2Trunc8Lanes(uint8_t* p, __m128i s, __m128i cEven, __m128i cOdd) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i rEven = sse2Trunc8(_mm_and_si128(x, low), _mm_and_si128(s, low), cEven);
  const __m128i rOdd = sse2Trunc8(_mm_srli_epi16(x, 8), _mm_srli_epi16(s, 8), cOdd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(rEven, _mm_slli_epi16(rOdd, 8)));
}

// Four copy flags (as the low bytes of a register) spread to the four bytes of their
// pixels and compared with 0: 0xFF in every byte of a pixel to blend.
inline __m128i sse2BlendBytes(__m128i c4) {
  const __m128i b = _mm_unpacklo_epi8(c4, c4);
  return _mm_cmpeq_epi8(_mm_unpacklo_epi16(b, b), _mm_setzero_si128());
}

// Four pixels at p of the truncating blends of sse2Trunc8Lanes (weights the four bytes
// a4) where blend is 0xFF, the source pixels s where it is 0: stored only where
// anything changes (all weights 0 and nothing copied leaves the pixels as they are).
inline void sse2Trunc8OrCopy4(uint8_t* p, __m128i s, uint32_t a4, uint32_t c4) {
  if ((a4 | c4) == 0) return;
  const __m128i blend = sse2BlendBytes(_mm_cvtsi32_si128(static_cast<int32_t>(c4)));
  const int blended = _mm_movemask_epi8(blend);
  if (blended == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), s);
    return;
  }
  __m128i cEven, cOdd;
  sse2SpreadCoverLanes(_mm_cvtsi32_si128(static_cast<int32_t>(a4)), cEven, cOdd);
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i rEven = sse2Trunc8(_mm_and_si128(x, low), _mm_and_si128(s, low), cEven);
  const __m128i rOdd = sse2Trunc8(_mm_srli_epi16(x, 8), _mm_srli_epi16(s, 8), cOdd);
  const __m128i r = _mm_or_si128(rEven, _mm_slli_epi16(rOdd, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                   blended == 0xFFFF ? r : _mm_or_si128(_mm_and_si128(blend, r), _mm_andnot_si128(blend, s)));
}

// One pixel of the same: the source pixel s where copied, else F_8(a) towards it.
inline void sse2Trunc8OrCopy1(uint8_t* p, __m128i s, int32_t a, uint8_t copied) {
  if (copied) {
    vectorStore32(p, s);
    return;
  }
  const __m128i z = _mm_setzero_si128();
  __m128i clo, chi;
  sse2SpreadCover(_mm_cvtsi32_si128(a), clo, chi);
  const __m128i r = sse2Trunc8(_mm_unpacklo_epi8(vectorLoad32(p), z), _mm_unpacklo_epi8(s, z), clo);
  vectorStore32(p, _mm_packus_epi16(r, z));
}

inline uint32_t sse2Load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// F_15(alpha): d + floor(2 (s - d) x alpha / 65536).
inline __m128i sse2Trunc15(__m128i d16, __m128i s16, __m128i a16) {
  const __m128i diff = _mm_sub_epi16(s16, d16);
  return _mm_add_epi16(d16, _mm_mulhi_epi16(_mm_add_epi16(diff, diff), a16));
}

// Stores the pixel c over the row's whole groups of four pixels; returns the pixels done.
inline int32_t fillGroupsSse2(uint8_t* d, int32_t n, __m128i c) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
    _mm_storeu_si128(p, c);
    _mm_storeu_si128(p + 1, c);
    _mm_storeu_si128(p + 2, c);
    _mm_storeu_si128(p + 3, c);
  }
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), c);
  return i;
}

}  // namespace

void fillSse2(uint8_t* d, int32_t n, uint32_t color) {
  for (int32_t i = fillGroupsSse2(d, n, sse2Pixel(color)); i < n; ++i) std::memcpy(d + 4 * i, &color, 4);
}

void fillRowsSse2(uint8_t* d, int32_t stride, int32_t n, int32_t rows, uint32_t color) {
  // A row of four pixels or more ends with a store of its last four (over pixels the
  // loop may have stored already, with the same bytes): no per-pixel tail.
  if (n < 4) {
    for (int32_t r = 0; r < rows; ++r) fillSse2(d + static_cast<intptr_t>(r) * stride, n, color);
    return;
  }
  const __m128i c = sse2Pixel(color);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = d + static_cast<intptr_t>(r) * stride;
    if (fillGroupsSse2(row, n, c) < n) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * (n - 4)), c);
  }
}

void trunc15Sse2(uint8_t* d, int32_t n, uint32_t color, int32_t alpha) {
  const __m128i z = _mm_setzero_si128();
  const __m128i s16 = _mm_unpacklo_epi8(sse2Pixel(color), z);
  const __m128i a16 = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(alpha)), sse2RgbMask());
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i lo = sse2Trunc15(_mm_unpacklo_epi8(x, z), s16, a16);
    const __m128i hi = sse2Trunc15(_mm_unpackhi_epi8(x, z), s16, a16);
    _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    const __m128i r = sse2Trunc15(_mm_unpacklo_epi8(vectorLoad32(d + 4 * i), z), s16, a16);
    vectorStore32(d + 4 * i, _mm_packus_epi16(r, z));
  }
}

void trunc8CoverSse2(uint8_t* d, const uint8_t* cover, int32_t n, uint32_t color) {
  const __m128i z = _mm_setzero_si128();
  const __m128i s16 = _mm_unpacklo_epi8(sse2Pixel(color), z);
  int32_t i = 0;
  const __m128i s = sse2Pixel(color);
  for (; i + 4 <= n; i += 4) {
    __m128i cEven, cOdd;
    sse2SpreadCoverLanes(vectorLoad32(cover + i), cEven, cOdd);
    sse2Trunc8Lanes(d + 4 * i, s, cEven, cOdd);
  }
  for (; i < n; ++i) {
    __m128i clo, chi;
    sse2SpreadCover(_mm_cvtsi32_si128(cover[i]), clo, chi);
    const __m128i r = sse2Trunc8(_mm_unpacklo_epi8(vectorLoad32(d + 4 * i), z), s16, clo);
    vectorStore32(d + 4 * i, _mm_packus_epi16(r, z));
  }
}

void trunc8IndexSse2(uint8_t* d, const uint8_t* pairs, int32_t n, const uint8_t* palette) {
  const __m128i z = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t* q = pairs + 2 * i;
    uint32_t px[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&px[k], palette + 4 * q[2 * k], 4);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const int32_t a4 = q[1] | q[3] << 8 | q[5] << 16 | q[7] << 24;
    __m128i cEven, cOdd;
    sse2SpreadCoverLanes(_mm_cvtsi32_si128(a4), cEven, cOdd);
    sse2Trunc8Lanes(d + 4 * i, s, cEven, cOdd);
  }
  for (; i < n; ++i) {
    const __m128i s16 = _mm_unpacklo_epi8(vectorLoad32(palette + 4 * pairs[2 * i]), z);
    __m128i clo, chi;
    sse2SpreadCover(_mm_cvtsi32_si128(pairs[2 * i + 1]), clo, chi);
    const __m128i r = sse2Trunc8(_mm_unpacklo_epi8(vectorLoad32(d + 4 * i), z), s16, clo);
    vectorStore32(d + 4 * i, _mm_packus_epi16(r, z));
  }
}

void trunc8CoverOrFillSse2(uint8_t* d, const uint8_t* cover, const uint8_t* copy, int32_t n, uint32_t color) {
  const __m128i s = sse2Pixel(color);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) sse2Trunc8OrCopy4(d + 4 * i, s, sse2Load4(cover + i), sse2Load4(copy + i));
  for (; i < n; ++i) sse2Trunc8OrCopy1(d + 4 * i, s, cover[i], copy[i]);
}

void trunc8IndexOrCopySse2(uint8_t* d, const uint8_t* index, const uint8_t* alpha, const uint8_t* copy, int32_t n,
                           const uint8_t* palette) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t a4 = sse2Load4(alpha + i), c4 = sse2Load4(copy + i);
    if ((a4 | c4) == 0) continue;
    // The four entries joined in registers (not stored and loaded back as one vector,
    // which stalls on the four narrower stores).
    const __m128i s01 = _mm_unpacklo_epi32(vectorLoad32(palette + 4 * index[i]), vectorLoad32(palette + 4 * index[i + 1]));
    const __m128i s23 =
        _mm_unpacklo_epi32(vectorLoad32(palette + 4 * index[i + 2]), vectorLoad32(palette + 4 * index[i + 3]));
    sse2Trunc8OrCopy4(d + 4 * i, _mm_unpacklo_epi64(s01, s23), a4, c4);
  }
  for (; i < n; ++i) sse2Trunc8OrCopy1(d + 4 * i, vectorLoad32(palette + 4 * index[i]), alpha[i], copy[i]);
}

void brightenSse2(uint8_t* d, int32_t n) {
  const __m128i limit = _mm_set1_epi8(static_cast<char>(239));
  const __m128i add = _mm_set1_epi8(16);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x);
    _mm_storeu_si128(p, _mm_add_epi8(x, _mm_and_si128(below, add)));
  }
  for (; i < n; ++i) {
    const __m128i x = vectorLoad32(d + 4 * i);
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, limit), x);
    vectorStore32(d + 4 * i, _mm_add_epi8(x, _mm_and_si128(below, add)));
  }
}

// (d x factor) >> 16 as d x high + mulhi(d, low) on 16-bit lanes: exact while the high
// half of the factor is below 128 (the sum then fits a signed lane); packing saturates
// at 255. Larger factors take the scalar path.
void scale16Sse2(uint8_t* d, int32_t n, int32_t factor) {
  if (factor < 0 || factor >= (128 << 16)) {
    scale16Scalar(d, n, factor);
    return;
  }
  const __m128i z = _mm_setzero_si128();
  const __m128i high = _mm_set1_epi16(static_cast<int16_t>(factor >> 16));
  const __m128i low = _mm_set1_epi16(static_cast<int16_t>(factor & 0xFFFF));
  const __m128i keep = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  auto scale = [&](__m128i x) {
    const __m128i lo = _mm_unpacklo_epi8(x, z), hi = _mm_unpackhi_epi8(x, z);
    const __m128i rlo = _mm_add_epi16(_mm_mullo_epi16(lo, high), _mm_mulhi_epu16(lo, low));
    const __m128i rhi = _mm_add_epi16(_mm_mullo_epi16(hi, high), _mm_mulhi_epu16(hi, low));
    const __m128i r = _mm_packus_epi16(rlo, rhi);
    return _mm_or_si128(_mm_andnot_si128(keep, r), _mm_and_si128(keep, x));
  };
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
    _mm_storeu_si128(p, scale(_mm_loadu_si128(p)));
  }
  for (; i < n; ++i) vectorStore32(d + 4 * i, scale(vectorLoad32(d + 4 * i)));
}

}  // namespace raster
}  // namespace bvk
