// Brushes: disc masks, the brush cache and the brush record.
#include "Graphics/CBrush.h"

#include <cmath>
#include <cstring>

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Graphics/CRecordBytes.h"

namespace bvk {

namespace {

// Coverage bytes of one mask row j of a disc of radius r0 centred at (cx, cy): 40
// sample lines per pixel row, exact horizontal overlap per line.
void brushMaskRow(int32_t size, uint8_t* out, double r0, double cx, double cy, int32_t j) {
  double acc[CBrush::maxSize * 4];
  double* sum = size <= static_cast<int32_t>(sizeof(acc) / sizeof(acc[0])) ? acc : nullptr;
  if (!sum) return;
  for (int32_t i = 0; i < size; ++i) sum[i] = 0.0;
  const double r2 = r0 * r0;
  for (int32_t k = 0; k < 40; ++k) {
    const double t = j + 0.0125 + k * 0.025;
    const double dy = t - cy;
    if (dy * dy >= r2) continue;
    const double w = std::sqrt(r2 - dy * dy);
    for (int32_t i = 0; i < size; ++i) {
      const double x0 = i - cx, x1 = i - cx + 1.0;
      const double lo = x0 > -w ? x0 : -w;
      const double hi = x1 < w ? x1 : w;
      if (hi > lo) sum[i] += hi - lo;
    }
  }
  for (int32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(std::floor(sum[i] * 6.375 + 0.5));
}

}  // namespace

void renderDiscMask(int32_t size, uint8_t* out, int32_t stride, double diameter, double cx, double cy) {
  if (size <= 0 || size > static_cast<int32_t>(CBrush::maxSize * 4)) return;
  const double r0 = diameter / 2.0;
  for (int32_t j = 0; j < size; ++j) brushMaskRow(size, out + static_cast<ptrdiff_t>(j) * stride, r0, cx, cy, j);
}

void CBrush::create(uint32_t newShift, double d) {
  inPlaceMasks = nullptr;
  diameter = d;
  shift = newShift > maxShift ? maxShift : newShift;
  const double nd = std::ceil(d + 1.0);
  const int32_t n = nd > 0.0 ? (nd < 64.0 ? static_cast<int32_t>(nd) : 64) : 0;
  size = static_cast<uint32_t>(n < static_cast<int32_t>(maxSize) ? n : static_cast<int32_t>(maxSize));
  const double r0 = n <= static_cast<int32_t>(maxSize) ? d / 2.0 : 7.5;
  const uint32_t phases = 1u << shift;
  const uint32_t stride = size * phases;
  masks.alloc(static_cast<int32_t>(stride * stride));
  for (uint32_t py = 0; py < phases; ++py)
    for (uint32_t px = 0; px < phases; ++px) {
      const double cx = r0 + static_cast<double>(px) / phases;
      const double cy = r0 + static_cast<double>(py) / phases;
      uint8_t* base = masks.data + static_cast<size_t>(py) * size * stride + static_cast<size_t>(px) * size;
      for (uint32_t j = 0; j < size; ++j)
        brushMaskRow(static_cast<int32_t>(size), base + static_cast<size_t>(j) * stride, r0, cx, cy,
                     static_cast<int32_t>(j));
    }
  radius = r0 - 0.5;
}

CError* CBrush::read(CInputStream& stream) {
  if (CError* err = stream.readDouble(radius)) return BVK_PASS(err);
  if (CError* err = stream.readDouble(diameter)) return BVK_PASS(err);
  if (CError* err = stream.readUInt32(size)) return BVK_PASS(err);
  if (CError* err = stream.readUInt32(shift)) return BVK_PASS(err);
  uint32_t n = 0;
  if (CError* err = readRecordBytes(stream, masks, inPlaceMasks, n)) return BVK_PASS(err);
  // The stroke routines index the atlas by size and shift without checking.
  if (size > maxSize || shift > maxShift || n != getMaskBytes()) {
    CError* err = BVK_ERR(nullptr, "@bvkstr_CBrush_read_BadMasks Brush masks of %1 bytes do not fit size %2 and shift %3.",
                          CString::fromInt64(n, 0, 10), CString::fromInt64(size, 0, 10), CString::fromInt64(shift, 0, 10));
    masks.reset();
    inPlaceMasks = nullptr;
    size = 0;
    shift = 0;
    return err;
  }
  return nullptr;
}

CError* CBrush::write(COutputStream& stream) const {
  if (CError* err = stream.writeDouble(radius)) return BVK_PASS(err);
  if (CError* err = stream.writeDouble(diameter)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt32(size)) return BVK_PASS(err);
  if (CError* err = stream.writeUInt32(shift)) return BVK_PASS(err);
  if (CError* err = writeRecordBytes(stream, masks, inPlaceMasks, getMaskBytes())) return BVK_PASS(err);
  return nullptr;
}

CBrushCache::~CBrushCache() {
  for (auto* n = m_brushes.first(); n; n = m_brushes.next(n)) memDelete(n->value);
  m_brushes.destroy();
}

const CBrush* CBrushCache::getBrush(double diameter) {
  std::lock_guard<std::mutex> guard(m_mutex);
  bool inserted = false;
  auto* node = m_brushes.findOrInsert(diameter, &inserted);
  if (inserted) {
    node->value = memNew<CBrush>();
    node->value->create(4, diameter);
  }
  return node->value;
}

}  // namespace bvk
