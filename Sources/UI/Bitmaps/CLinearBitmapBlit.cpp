// Layer blit: preparation of a layer with a colour and an opacity, and the run-length
// row decoder with its table of pixel operations.
#include <cstring>

#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Raster/RasterKernels.h"

namespace bvk {

void CLinearBitmap::prepareLayerBlit(CLayerBlit& blit, const CImageLayer& layer, const CColor& color, bool absolute,
                                     double opacity) {
  const double a = absolute ? opacity : opacity * color.opacity;
  if (!(a >= 0.005)) {
    blit.alpha = 0;
    return;
  }
  blit.width = layer.width;
  blit.height = layer.height;
  blit.x = layer.x;
  blit.y = layer.y;
  // Layers of 1 and 2 bytes per pixel are drawn through the palette: without one (a
  // colour never filled) the blit stays disabled.
  if (layer.width == 0 || layer.height == 0 || (layer.bytesPerPixel != 4 && !color.palette)) {
    blit.alpha = 0;
    return;
  }
  blit.bytesPerPixel = layer.bytesPerPixel;
  blit.palette = color.palette;
  blit.layer = &layer;
  blit.alpha = alphaOf(a);
  blit.translucent = blit.alpha < opaqueAlpha;
}

namespace {

using BlitOp = void (*)(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette);

inline uint32_t blitEntry(const uint8_t* palette, int32_t i) {
  uint32_t v;
  std::memcpy(&v, palette + 4 * i, 4);
  return v;
}

// 1 byte per pixel: coverage in palette entry 255.
void blit1CoverT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette) {
  const uint8_t* p = palette + 4 * 255;
  for (int32_t i = 0; i < count; ++i, dst += 4) {
    const int64_t w = static_cast<int64_t>(data[i]) * alpha;
    for (int k = 0; k < 3; ++k) dst[k] = raster::blendTrunc(dst[k], p[k], w, 23);
  }
}
void blit1CoverO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t* palette) {
  raster::trunc8CoverSse2(dst, data, count, blitEntry(palette, 255));
}
void blit1FullT(const uint8_t*, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette) {
  raster::trunc15Sse2(dst, count, blitEntry(palette, 255), alpha);
}
void blit1FullO(const uint8_t*, uint8_t* dst, int32_t count, int32_t, const uint8_t* palette) {
  raster::fillSse2(dst, count, blitEntry(palette, 255));
}

// 2 bytes per pixel: palette index and alpha.
void blit2PairT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette) {
  raster::blendIndexAlphaSsse3(dst, data, count, palette, alpha >> 8);
}
void blit2PairO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t* palette) {
  raster::trunc8IndexSse2(dst, data, count, palette);
}
void blit2FullT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette) {
  raster::blendIndexSsse3(dst, data, count, palette, alpha);
}
void blit2FullO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t* palette) {
  for (int32_t i = 0; i < count; ++i) std::memcpy(dst + 4 * i, palette + 4 * data[i], 4);
}
void blit2SolidT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t* palette) {
  raster::trunc15Sse2(dst, count, blitEntry(palette, data[0]), alpha);
}
void blit2SolidO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t* palette) {
  raster::fillSse2(dst, count, blitEntry(palette, data[0]));
}

// 4 bytes per pixel: red, green, blue, alpha.
void blit4PairT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t*) {
  raster::blendSrcAlphaSsse3(dst, data, count, alpha >> 8);
}
void blit4PairO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t*) {
  raster::blendSrcAlphaSsse3(dst, data, count, 128);
}
void blit4FullT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t*) {
  raster::blendSrcSsse3(dst, data, count, alpha);
}
void blit4FullO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t*) {
  std::memcpy(dst, data, static_cast<size_t>(count) * 4);
}
void blit4SolidT(const uint8_t* data, uint8_t* dst, int32_t count, int32_t alpha, const uint8_t*) {
  uint32_t v;
  std::memcpy(&v, data, 4);
  raster::blendConstSsse3(dst, count, v, alpha);
}
void blit4SolidO(const uint8_t* data, uint8_t* dst, int32_t count, int32_t, const uint8_t*) {
  uint32_t v;
  std::memcpy(&v, data, 4);
  raster::fillSse2(dst, count, v | 0xFF000000u);
}

// The tables' index of a layer's bytes per pixel: 1, 2, 4.
constexpr int kindOf(int bytesPerPixel) { return bytesPerPixel == 4 ? 2 : bytesPerPixel == 2 ? 1 : 0; }

// Operations by [kindOf(bytes per pixel)][translucent][run type: pairs, whole pixels,
// one colour].
constexpr BlitOp blitOps[3][2][3] = {
    {{blit1CoverO, blit1FullO, blit1FullO}, {blit1CoverT, blit1FullT, blit1FullT}},
    {{blit2PairO, blit2FullO, blit2SolidO}, {blit2PairT, blit2FullT, blit2SolidT}},
    {{blit4PairO, blit4FullO, blit4SolidO}, {blit4PairT, blit4FullT, blit4SolidT}},
};

// The run-length rows of a layer from row top to bottom (layer rows), columns skip0 to
// skip0 + width of each, to dst (the first row's first pixel, rows stride bytes apart).
// A row's runs: a header (CImageLayerData::readRunHeader: the run type and length),
// then the run's data: nothing for type 0 (transparent), the
// pixels' bytes for types 1 and 2 (pairs: a value and a coverage or alpha byte, whole
// pixels: B bytes, or B - 1 below 4), one pixel for type 3 (one colour).
template <int B, bool T>
void drawLayerRows(const uint8_t* data, int32_t top, int32_t bottom, int32_t skip0, int32_t width, uint8_t* dst,
                   size_t stride, int32_t alpha, const uint8_t* palette) {
  constexpr int kind = kindOf(B);
  constexpr BlitOp pair = blitOps[kind][T][0], full = blitOps[kind][T][1], solid = blitOps[kind][T][2];
  constexpr int32_t pairBytes = B, fullBytes = B == 4 ? 4 : B - 1, solidBytes = fullBytes;
  for (int32_t r = top; r < bottom; ++r, dst += stride) {
    int32_t offset;
    std::memcpy(&offset, data + 2 + 4 * static_cast<size_t>(r), 4);
    if (offset == 0) continue;
    const uint8_t* p = data + offset;
    uint8_t* d = dst;
    int32_t skip = skip0;
    int32_t remaining = width;
    while (remaining > 0) {
      const auto [type, length] = CImageLayerData::readRunHeader(p);
      const int32_t perPixel = type == 1 ? pairBytes : type == 2 ? fullBytes : 0;
      const int32_t runBytes = length * perPixel + (type == 3 ? solidBytes : 0);
      if (skip >= length) {
        skip -= length;
        p += runBytes;
        continue;
      }
      int32_t count = length - skip;
      if (count > remaining) count = remaining;
      const uint8_t* run = p + skip * perPixel;
      switch (type) {
        case 1:
          pair(run, d, count, alpha, palette);
          break;
        case 2:
          full(run, d, count, alpha, palette);
          break;
        case 3:
          solid(run, d, count, alpha, palette);
          break;
        default:
          break;
      }
      skip = 0;
      d += 4 * count;
      remaining -= count;
      p += runBytes;
    }
  }
}

using RowsFn = void (*)(const uint8_t*, int32_t, int32_t, int32_t, int32_t, uint8_t*, size_t, int32_t, const uint8_t*);
// By [kindOf(bytes per pixel)][translucent].
const RowsFn layerRows[3][2] = {{drawLayerRows<1, false>, drawLayerRows<1, true>},
                                {drawLayerRows<2, false>, drawLayerRows<2, true>},
                                {drawLayerRows<4, false>, drawLayerRows<4, true>}};

}  // namespace

void CLinearBitmap::drawLayerRepeated(const CLayerBlit& blit, int32_t x, int32_t y, int32_t pitch, int32_t copies,
                                      const CIntRect& clip) {
  if (blit.alpha < 1 || copies < 1) return;
  // An opaque layer of 4 bytes per pixel: its unpacked rows drawn at every copy, each
  // by one kernel call with the runs' own operations (a transparent pixel as a source of
  // alpha 0, which blends to the destination unchanged).
  const uint8_t* rows = blit.bytesPerPixel == 4 && !blit.translucent && pitch >= blit.width && copies > 1
                            ? blit.layer->getUnpackedRows()
                            : nullptr;
  if (!rows || blit.layer->width != blit.width || blit.layer->height != blit.height) {
    for (int32_t c = 0; c < copies; ++c)
      drawLayer(blit, static_cast<int32_t>(x + static_cast<int64_t>(c) * pitch), y, clip);
    return;
  }
  const int32_t dy = y + blit.y;
  const int32_t top = dy > clip.y ? dy : clip.y;
  const int32_t bottom = dy + blit.height < clip.y + clip.height ? dy + blit.height : clip.y + clip.height;
  if (bottom <= top) return;
  const size_t rowBytes = 5 * static_cast<size_t>(blit.width);  // 4-byte values and copy flags
  const int64_t clipRight = static_cast<int64_t>(clip.x) + clip.width;
  // Row by row, the copies of a row one after another (the same row's runs in turn).
  for (int32_t r = top; r < bottom; ++r) {
    if (!rows[r - dy]) continue;
    const uint8_t* pixels = rows + blit.height + static_cast<size_t>(r - dy) * rowBytes;
    const uint8_t* copy = pixels + 4 * static_cast<size_t>(blit.width);
    for (int32_t c = 0; c < copies; ++c) {
      // The copy's columns inside the clip: from .. to of the layer's.
      const int64_t dx = static_cast<int64_t>(x) + blit.x + static_cast<int64_t>(c) * pitch;
      const int64_t from = clip.x > dx ? clip.x - dx : 0;
      const int64_t to = clipRight < dx + blit.width ? clipRight - dx : blit.width;
      if (to <= from) continue;
      raster::blendSrcAlphaOrCopySsse3(reinterpret_cast<uint8_t*>(pixelAt(static_cast<int32_t>(dx + from), r)),
                                       pixels + 4 * from, copy + from, static_cast<int32_t>(to - from));
    }
  }
}

void CLinearBitmap::drawLayer(const CLayerBlit& blit, int32_t x, int32_t y, const CIntRect& clip) {
  if (blit.alpha < 1) return;
  const int32_t dx = x + blit.x, dy = y + blit.y;
  const int32_t left = clip.x > dx ? clip.x : dx;
  const int32_t right = dx + blit.width < clip.x + clip.width ? dx + blit.width : clip.x + clip.width;
  const int32_t top = dy > clip.y ? dy : clip.y;
  const int32_t bottom = dy + blit.height < clip.y + clip.height ? dy + blit.height : clip.y + clip.height;
  if (right <= left || bottom <= top) return;

  // An opaque layer of 1 or 2 bytes per pixel: each row from its unpacked values by one
  // kernel call with the runs' own operations (a transparent pixel as coverage or alpha
  // 0, which leaves the destination unchanged).
  const uint8_t* unpacked =
      blit.bytesPerPixel != 4 && !blit.translucent && blit.layer->width == blit.width &&
              blit.layer->height == blit.height
          ? blit.layer->getUnpackedRows()
          : nullptr;
  if (unpacked) {
    const size_t w = static_cast<size_t>(blit.width);
    const size_t rowBytes = (static_cast<size_t>(blit.bytesPerPixel) + 1) * w;
    const size_t from = static_cast<size_t>(left - dx);
    const int32_t count = right - left;
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(blit.palette);
    uint8_t* d = reinterpret_cast<uint8_t*>(pixelAt(left, top));
    for (int32_t r = top - dy; r < bottom - dy; ++r, d += stride) {
      if (!unpacked[r]) continue;
      const uint8_t* values = unpacked + blit.height + static_cast<size_t>(r) * rowBytes + from;
      if (blit.bytesPerPixel == 1)
        raster::trunc8CoverOrFillSse2(d, values, values + w, count, blitEntry(palette, 255));
      else
        raster::trunc8IndexOrCopySse2(d, values, values + w, values + 2 * w, count, palette);
    }
    return;
  }
  const RowsFn rows = layerRows[kindOf(blit.bytesPerPixel)][blit.translucent ? 1 : 0];
  rows(blit.layer->getPixelData(), top - dy, bottom - dy, left - dx, right - left,
       reinterpret_cast<uint8_t*>(pixelAt(left, top)), static_cast<size_t>(stride), blit.alpha,
       reinterpret_cast<const uint8_t*>(blit.palette));
}

}  // namespace bvk
