// Span kernels of the software raster. Pixels are 4 bytes in memory order red, green,
// blue and a fourth byte; a colour argument is such a pixel read as a little-endian
// u32 (red in the low byte). Spans need no alignment.
//
// Blends (d destination byte, s source or colour byte, w weight below 32768):
//   R(w)    all four bytes: d + (((s - d) x w + 16384) >> 15), clamped to 0..255
//   F_k(w)  first three bytes: d + floor((s - d) x w / 2^k); the fourth byte is kept
//
// Every kernel exists as a scalar reference (suffix Scalar, the definition of its
// result) and as a vector kernel (suffix Sse2 or Ssse3, built in its own unit with that
// instruction set only), and both give the same bytes for every input. The raster
// calls the vector kernels.
#pragma once
#include <cstdint>

namespace bvk {
namespace raster {

#define BVK_RASTER_KERNELS(X)                                                                             \
  /* Stores the colour into n pixels. */                                                                  \
  X(fill, Sse2, (uint8_t * d, int32_t n, uint32_t color))                                                 \
  /* Stores the colour into n pixels of each of rows rows, stride bytes apart. */                         \
  X(fillRows, Sse2, (uint8_t * d, int32_t stride, int32_t n, int32_t rows, uint32_t color))               \
  /* F_15(alpha) towards the colour. */                                                                    \
  X(trunc15, Sse2, (uint8_t * d, int32_t n, uint32_t color, int32_t alpha))                               \
  /* F_8(cover[i]) towards the colour. */                                                                  \
  X(trunc8Cover, Sse2, (uint8_t * d, const uint8_t* cover, int32_t n, uint32_t color))                    \
  /* F_8(a) towards palette[i] for pairs (i, a). */                                                       \
  X(trunc8Index, Sse2, (uint8_t * d, const uint8_t* pairs, int32_t n, const uint8_t* palette))            \
  /* Per pixel: the colour itself where copy[i] is not 0, else F_8(cover[i]) towards it. */               \
  X(trunc8CoverOrFill, Sse2, (uint8_t * d, const uint8_t* cover, const uint8_t* copy, int32_t n, uint32_t color)) \
  /* Per pixel: palette[index[i]] itself where copy[i] is not 0, else F_8(alpha[i]) towards it. */        \
  X(trunc8IndexOrCopy, Sse2,                                                                              \
    (uint8_t * d, const uint8_t* index, const uint8_t* alpha, const uint8_t* copy, int32_t n, const uint8_t* palette)) \
  /* Adds 16 to every byte below 240. */                                                                  \
  X(brighten, Sse2, (uint8_t * d, int32_t n))                                                             \
  /* First three bytes: min(255, (d x factor) >> 16), factor 0 .. 2^31 - 1; the fourth kept. */          \
  X(scale16, Sse2, (uint8_t * d, int32_t n, int32_t factor))                                              \
  /* R(w) towards the colour. */                                                                           \
  X(blendConst, Ssse3, (uint8_t * d, int32_t n, uint32_t color, int32_t w))                               \
  /* R(w) towards the source pixels. */                                                                    \
  X(blendSrc, Ssse3, (uint8_t * d, const uint8_t* s, int32_t n, int32_t w))                               \
  /* R(a x k) towards the source pixels, a their fourth byte (k at most 128). */                          \
  X(blendSrcAlpha, Ssse3, (uint8_t * d, const uint8_t* s, int32_t n, int32_t k))                          \
  /* Per pixel: R(a x 128) towards the source pixel (a its fourth byte) where copy[i] is 0, else the   \
     source pixel itself. */                                                                               \
  X(blendSrcAlphaOrCopy, Ssse3, (uint8_t * d, const uint8_t* s, const uint8_t* copy, int32_t n))          \
  /* R(a x k) towards palette[i] for pairs (i, a) (k at most 127). */                                     \
  X(blendIndexAlpha, Ssse3, (uint8_t * d, const uint8_t* pairs, int32_t n, const uint8_t* palette, int32_t k)) \
  /* R(w) towards palette[i] for indexes i. */                                                             \
  X(blendIndex, Ssse3, (uint8_t * d, const uint8_t* index, int32_t n, const uint8_t* palette, int32_t w)) \
  /* R(c x a) towards the colour where c = cover[i] >= 3, else nothing (a at most 128). */                \
  X(blendCover, Ssse3, (uint8_t * d, const uint8_t* cover, int32_t n, uint32_t color, int32_t a))

#define BVK_RASTER_DECLARE(name, isa, args) \
  void name##Scalar args;                   \
  void name##isa args;
BVK_RASTER_KERNELS(BVK_RASTER_DECLARE)
#undef BVK_RASTER_DECLARE

// R(w) and F_k(w) on one byte, for the kernels and the per-pixel paths of the raster.
inline uint8_t blendRound(int32_t d, int32_t s, int32_t w) {
  const int32_t v = d + (((s - d) * w + 16384) >> 15);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline uint8_t blendTrunc(int32_t d, int32_t s, int64_t w, int32_t k) {
  const int64_t p = static_cast<int64_t>(s - d) * w;
  // floor division by 2^k (arithmetic shift of a two's complement value)
  return static_cast<uint8_t>(d + static_cast<int32_t>(p >> k));
}

}  // namespace raster
}  // namespace bvk
