// Brushes: the round antialiased pen of the path rasteriser. A brush holds, for one
// diameter, the coverage masks of a filled disc at P x P sub-pixel positions of its
// centre (P = 2^shift), so that strokes stamp precomputed masks.
//
// Mask atlas: P x P masks of size x size bytes laid out as one (size x P)-square image,
// row stride size x P; the mask of phase (px, py) is the block at column px x size, row
// py x size, its disc centred at (r0 + px/P, r0 + py/P), r0 = radius + 0.5.
//
// Serialised (little-endian): f64 radius, f64 diameter, u32 size, u32 shift, u32 n,
// n atlas bytes.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;

class CBrush {
 public:
  static constexpr uint32_t maxSize = 16;
  static constexpr uint32_t maxShift = 6;  // atlases of at most 1 MB

  double radius = 0.0;  // disc radius - 0.5: stamps start at the point minus this
  CByteArray masks;     // owned atlas, empty when in place
  const uint8_t* inPlaceMasks = nullptr;
  double diameter = 0.0;
  uint32_t size = 0;   // mask width and height
  uint32_t shift = 0;  // log2 of the phases per axis

  CBrush() = default;
  CBrush(const CBrush&) = delete;
  CBrush& operator=(const CBrush&) = delete;

  const uint8_t* getMasks() const { return inPlaceMasks ? inPlaceMasks : masks.data; }
  uint32_t getMaskBytes() const { return (size << shift) * (size << shift); }

  // Computes every field and the masks (shift is capped at maxShift).
  void create(uint32_t shift, double diameter);
  // A record whose size exceeds 16, whose shift exceeds maxShift or whose atlas length
  // does not match them is refused with an error.
  [[nodiscard]] CError* read(CInputStream& stream);
  [[nodiscard]] CError* write(COutputStream& stream) const;
};

// One size x size coverage mask of a disc centred at (cx, cy) in mask pixels.
void renderDiscMask(int32_t size, uint8_t* out, int32_t stride, double diameter, double cx, double cy);

// Brushes by exact diameter, created with shift 4 on first request and kept for the
// cache's lifetime. Safe from several threads.
class CBrushCache {
 public:
  CBrushCache() = default;
  ~CBrushCache();
  CBrushCache(const CBrushCache&) = delete;
  CBrushCache& operator=(const CBrushCache&) = delete;

  const CBrush* getBrush(double diameter);

 private:
  std::mutex m_mutex;
  CPoolMap<double, CBrush*> m_brushes;
};

}  // namespace bvk
