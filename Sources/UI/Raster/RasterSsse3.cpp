// SSSE3 span kernels: the rounded blend R(w) on 16-bit lanes. The signed multiply-high
// with rounding gives (x w + 16384) >> 15 per lane and the saturating pack the clamp.
#include <tmmintrin.h>

#include <cstring>

#include "UI/Raster/RasterKernels.h"
#include "UI/Raster/RasterVector.h"

namespace bvk {
namespace raster {

namespace {


// R(w) on eight lanes.
inline __m128i ssse3Round(__m128i d16, __m128i s16, __m128i w16) {
  return _mm_add_epi16(d16, _mm_mulhrs_epi16(_mm_sub_epi16(s16, d16), w16));
}

// Byte 4p + b of a register spread to the four 16-bit lanes of pixel p (low pixels 0-1
// of the result from bytes b and 4 + b, high from 8 + b and 12 + b).
inline __m128i ssse3SpreadLo(__m128i x, int b) {
  const char z = static_cast<char>(0x80);
  const char p0 = static_cast<char>(b), p1 = static_cast<char>(b + 4);
  return _mm_shuffle_epi8(x, _mm_setr_epi8(p0, z, p0, z, p0, z, p0, z, p1, z, p1, z, p1, z, p1, z));
}
inline __m128i ssse3SpreadHi(__m128i x, int b) {
  const char z = static_cast<char>(0x80);
  const char p0 = static_cast<char>(b + 8), p1 = static_cast<char>(b + 12);
  return _mm_shuffle_epi8(x, _mm_setr_epi8(p0, z, p0, z, p0, z, p0, z, p1, z, p1, z, p1, z, p1, z));
}
// Consecutive bytes 0-3 of a register spread to the lanes of pixels 0-1 and 2-3.
inline __m128i ssse3SpreadBytesLo(__m128i x) {
  const char z = static_cast<char>(0x80);
  return _mm_shuffle_epi8(x, _mm_setr_epi8(0, z, 0, z, 0, z, 0, z, 1, z, 1, z, 1, z, 1, z));
}
inline __m128i ssse3SpreadBytesHi(__m128i x) {
  const char z = static_cast<char>(0x80);
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, z, 2, z, 2, z, 2, z, 3, z, 3, z, 3, z, 3, z));
}

// R on four pixels in place: destination at p, sources s (four pixels), weights per
// pixel in wlo (pixels 0-1) and whi (pixels 2-3).
inline void ssse3Blend4(uint8_t* p, __m128i s, __m128i wlo, __m128i whi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lo = ssse3Round(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(s, z), wlo);
  const __m128i hi = ssse3Round(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(s, z), whi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
}
// The same for one pixel.
inline void ssse3Blend1(uint8_t* p, __m128i s, __m128i w) {
  const __m128i z = _mm_setzero_si128();
  const __m128i r = ssse3Round(_mm_unpacklo_epi8(vectorLoad32(p), z), _mm_unpacklo_epi8(s, z), w);
  vectorStore32(p, _mm_packus_epi16(r, z));
}

// R on four pixels in place for weights w in 0 .. 32767, one per pixel in both 16-bit
// lanes 2p and 2p + 1 of w16 (pixel p). The result of such a weight lies
// between d and s, so no clamp is needed: the even bytes (red, blue) and the odd bytes
// (green, fourth) are blended in the 16-bit lanes as they lie, without unpacking.
inline void ssse3Blend4Lanes(uint8_t* p, __m128i sEven, __m128i sOdd, __m128i w16) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i dEven = _mm_and_si128(x, low);
  const __m128i dOdd = _mm_srli_epi16(x, 8);
  const __m128i rEven = ssse3Round(dEven, sEven, w16);
  const __m128i rOdd = ssse3Round(dOdd, sOdd, w16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(rEven, _mm_slli_epi16(rOdd, 8)));
}

inline __m128i ssse3Gather4(const uint8_t* palette, uint8_t i0, uint8_t i1, uint8_t i2, uint8_t i3) {
  uint32_t px[4];
  std::memcpy(&px[0], palette + 4 * i0, 4);
  std::memcpy(&px[1], palette + 4 * i1, 4);
  std::memcpy(&px[2], palette + 4 * i2, 4);
  std::memcpy(&px[3], palette + 4 * i3, 4);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
}

}  // namespace

void blendConstSsse3(uint8_t* d, int32_t n, uint32_t color, int32_t w) {
  const __m128i s = _mm_set1_epi32(static_cast<int32_t>(color));
  int32_t i = 0;
  if (w == 16384) {
    // Half way (an opacity of one half): d + floor((s - d + 1) / 2) = floor((d + s + 1) / 2),
    // the byte average, on sixteen bytes at once.
    for (; i + 4 <= n; i += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(d + 4 * i);
      _mm_storeu_si128(p, _mm_avg_epu8(_mm_loadu_si128(p), s));
    }
    for (; i < n; ++i) vectorStore32(d + 4 * i, _mm_avg_epu8(vectorLoad32(d + 4 * i), s));
    return;
  }
  const __m128i w16 = _mm_set1_epi16(static_cast<int16_t>(w));
  for (; i + 4 <= n; i += 4) ssse3Blend4(d + 4 * i, s, w16, w16);
  for (; i < n; ++i) ssse3Blend1(d + 4 * i, s, w16);
}

void blendSrcSsse3(uint8_t* d, const uint8_t* s, int32_t n, int32_t w) {
  const __m128i w16 = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) ssse3Blend4(d + 4 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), w16, w16);
  for (; i < n; ++i) ssse3Blend1(d + 4 * i, vectorLoad32(s + 4 * i), w16);
}

void blendSrcAlphaSsse3(uint8_t* d, const uint8_t* s, int32_t n, int32_t k) {
  const __m128i k16 = _mm_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  if (k >= 0 && k <= 128) {
    // Weights a x k of at most 255 x 128: each pixel's in both of its lanes of a register.
    const char z = static_cast<char>(0x80);
    const __m128i spread = _mm_setr_epi8(3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z);
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; i + 4 <= n; i += 4) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      const __m128i w16 = _mm_mullo_epi16(_mm_shuffle_epi8(x, spread), k16);
      ssse3Blend4Lanes(d + 4 * i, _mm_and_si128(x, low), _mm_srli_epi16(x, 8), w16);
    }
  }
  for (; i + 4 <= n; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    ssse3Blend4(d + 4 * i, x, _mm_mullo_epi16(ssse3SpreadLo(x, 3), k16), _mm_mullo_epi16(ssse3SpreadHi(x, 3), k16));
  }
  for (; i < n; ++i) {
    const __m128i x = vectorLoad32(s + 4 * i);
    ssse3Blend1(d + 4 * i, x, _mm_mullo_epi16(ssse3SpreadLo(x, 3), k16));
  }
}

void blendSrcAlphaOrCopySsse3(uint8_t* d, const uint8_t* s, const uint8_t* copy, int32_t n) {
  // The blend of blendSrcAlphaSsse3 at k = 128 where a pixel is blended, the source
  // pixel where it is copied; four pixels that are all copied are stored as they are.
  const char z = static_cast<char>(0x80);
  const __m128i spread = _mm_setr_epi8(3, z, 3, z, 7, z, 7, z, 11, z, 11, z, 15, z, 15, z);
  const __m128i spreadCopy = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i k16 = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint8_t* p = d + 4 * i;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    // 0xFF in every byte of a pixel to blend.
    const __m128i blend = _mm_cmpeq_epi8(_mm_shuffle_epi8(vectorLoad32(copy + i), spreadCopy), zero);
    const int blended = _mm_movemask_epi8(blend);
    if (blended == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
      continue;
    }
    const __m128i w16 = _mm_mullo_epi16(_mm_shuffle_epi8(x, spread), k16);
    const __m128i dx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i rEven = ssse3Round(_mm_and_si128(dx, low), _mm_and_si128(x, low), w16);
    const __m128i rOdd = ssse3Round(_mm_srli_epi16(dx, 8), _mm_srli_epi16(x, 8), w16);
    const __m128i r = _mm_or_si128(rEven, _mm_slli_epi16(rOdd, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     blended == 0xFFFF ? r : _mm_or_si128(_mm_and_si128(blend, r), _mm_andnot_si128(blend, x)));
  }
  for (; i < n; ++i) {
    if (copy[i]) {
      std::memcpy(d + 4 * i, s + 4 * i, 4);
      continue;
    }
    const __m128i x = vectorLoad32(s + 4 * i);
    ssse3Blend1(d + 4 * i, x, _mm_mullo_epi16(ssse3SpreadLo(x, 3), k16));
  }
}

void blendIndexAlphaSsse3(uint8_t* d, const uint8_t* pairs, int32_t n, const uint8_t* palette, int32_t k) {
  const __m128i k16 = _mm_set1_epi16(static_cast<int16_t>(k));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t* q = pairs + 2 * i;
    const __m128i s = ssse3Gather4(palette, q[0], q[2], q[4], q[6]);
    const __m128i a = _mm_cvtsi32_si128(q[1] | q[3] << 8 | q[5] << 16 | q[7] << 24);
    ssse3Blend4(d + 4 * i, s, _mm_mullo_epi16(ssse3SpreadBytesLo(a), k16), _mm_mullo_epi16(ssse3SpreadBytesHi(a), k16));
  }
  for (; i < n; ++i) {
    const __m128i a = _mm_cvtsi32_si128(pairs[2 * i + 1]);
    ssse3Blend1(d + 4 * i, vectorLoad32(palette + 4 * pairs[2 * i]), _mm_mullo_epi16(ssse3SpreadBytesLo(a), k16));
  }
}

void blendIndexSsse3(uint8_t* d, const uint8_t* index, int32_t n, const uint8_t* palette, int32_t w) {
  const __m128i w16 = _mm_set1_epi16(static_cast<int16_t>(w));
  int32_t i = 0;
  for (; i + 4 <= n; i += 4)
    ssse3Blend4(d + 4 * i, ssse3Gather4(palette, index[i], index[i + 1], index[i + 2], index[i + 3]), w16, w16);
  for (; i < n; ++i) ssse3Blend1(d + 4 * i, vectorLoad32(palette + 4 * index[i]), w16);
}

void blendCoverSsse3(uint8_t* d, const uint8_t* cover, int32_t n, uint32_t color, int32_t a) {
  const __m128i s = _mm_set1_epi32(static_cast<int32_t>(color));
  const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i two = _mm_set1_epi8(2);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i c = vectorLoad32(cover + i);
    c = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_min_epu8(c, two), c), c);  // coverage below 3 weighs 0
    ssse3Blend4(d + 4 * i, s, _mm_mullo_epi16(ssse3SpreadBytesLo(c), a16), _mm_mullo_epi16(ssse3SpreadBytesHi(c), a16));
  }
  for (; i < n; ++i) {
    if (cover[i] < 3) continue;
    ssse3Blend1(d + 4 * i, s, _mm_mullo_epi16(ssse3SpreadBytesLo(_mm_cvtsi32_si128(cover[i])), a16));
  }
}

}  // namespace raster
}  // namespace bvk
