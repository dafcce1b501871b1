// Helpers shared by the graphics tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "stream/stream_util.h"

namespace bvk {
inline bool operator==(const Pixel32& p, const Pixel32& q) { return std::memcmp(&p, &q, 4) == 0; }
inline ::std::ostream& operator<<(::std::ostream& os, const Pixel32& p) {
  return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}
}  // namespace bvk

namespace gfxtest {

using streamtest::Bytes;

inline void putU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
using streamtest::putU32;

inline bvk::Pixel32 px(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return bvk::Pixel32{r, g, b, a}; }

// Everything written to a segmented buffer, as bytes.
inline Bytes bufferBytes(bvk::CWriteSeqBuffer& buffer) {
  bvk::CByteArray a;
  buffer.moveTo(a);
  return Bytes(a.data, a.data + a.size);
}

inline Bytes toBytesOf(const bvk::CByteArray& a) { return Bytes(a.data, a.data + a.size); }

// A bitmap filled with a pattern from a seed.
inline void fillRandom(bvk::CLinearBitmap& b, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width * 4; ++x) b.pixels[y * b.stride + x] = static_cast<uint8_t>(rng());
}

// The pixel bytes of a bitmap, row by row.
inline Bytes bitmapBytes(const bvk::CLinearBitmap& b) {
  Bytes out;
  for (int32_t y = 0; y < b.height; ++y) out.insert(out.end(), b.pixels + y * b.stride, b.pixels + y * b.stride + b.width * 4);
  return out;
}

// A colour with a linear ramp of the given base.
inline bvk::CColor linearColor(uint8_t r, uint8_t g, uint8_t b, double opacity = 1.0) {
  bvk::CColor c;
  c.setLinear(r, g, b);
  c.opacity = opacity;
  return c;
}

// An encoded layer made from packed 32-bit source pixels (blue, green, red, alpha).
inline void encodeLayer(bvk::CImageLayer& layer, int32_t w, int32_t h, int32_t bpp, const std::vector<uint8_t>& src,
                        int32_t bits = 32) {
  layer.setup(0, w, h, 0, 0, 0, 0, 0, bpp, 128, src.data(), bits, 1.0, 0.0);
  layer.setPixels(src.data(), bits);
}

}  // namespace gfxtest
