// Linear bitmaps: sizing, fills, lines, copies and blends.
#include "UI/Bitmaps/CLinearBitmap.h"

#include <cmath>
#include <cstring>

#include "Core/System/CError.h"
#include "Graphics/CColor.h"
#include "UI/Bitmaps/CPathDrawItem.h"
#include "UI/Raster/RasterKernels.h"

namespace bvk {

namespace {
inline uint32_t bitmapPixelValue(const Pixel32& p) {
  uint32_t v;
  std::memcpy(&v, &p, 4);
  return v;
}
inline uint32_t bitmapRgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 | 0xFF000000u;
}
}  // namespace

CLinearBitmap::~CLinearBitmap() {
  if (pixels) memFree(pixels);
  pixels = nullptr;
  if (strokeBuffer) memDelete(strokeBuffer);
}

int32_t CLinearBitmap::alphaOf(double opacity) { return roundAlpha(opacity * 32768.0); }

int32_t CLinearBitmap::roundAlpha(double v) {
  if (!(v == v)) return 0;
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(r);
}

CError* CLinearBitmap::setSize(int32_t w, int32_t h, bool clear) {
  if (w == width && h == height) return nullptr;
  if (pixels) memFree(pixels);
  pixels = nullptr;
  if (w <= 0 || h <= 0) {
    width = height = stride = 0;
    return nullptr;
  }
  width = w;
  height = h;
  stride = w * 4;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(h);
  pixels = static_cast<uint8_t*>(memAlloc(bytes));
  if (clear) std::memset(pixels, 0, bytes);
  return nullptr;
}

int32_t CLinearBitmap::fillAlpha(const CColor& color, double opacity) {
  return roundAlpha(opacity * 32768.0 * color.opacity);
}

void CLinearBitmap::fillRect(const CIntRect& rect, const CColor& color, uint32_t index, double opacity) {
  const int32_t alpha = fillAlpha(color, opacity);
  if (alpha < minAlpha || rect.width < 1 || rect.height < 1) return;
  fillRows(rect, bitmapPixelValue(color.entryOrWhite(index)), alpha);
}

void CLinearBitmap::fillRows(const CIntRect& rect, uint32_t px, int32_t alpha) {
  if (alpha >= opaqueAlpha) {
    if (rect.width > 0 && rect.height > 0)
      raster::fillRowsSse2(reinterpret_cast<uint8_t*>(pixelAt(rect.x, rect.y)), stride, rect.width, rect.height, px);
    return;
  }
  for (int32_t r = 0; r < rect.height; ++r)
    raster::blendConstSsse3(reinterpret_cast<uint8_t*>(pixelAt(rect.x, rect.y + r)), rect.width, px, alpha);
}

bool CLinearBitmap::fillRectBlended(const CIntRect& rect, const CColor& color, uint32_t index, double fillOpacity,
                                   double opacity) {
  const int32_t colorAlpha = fillAlpha(color, fillOpacity);
  if (colorAlpha < minAlpha || rect.width < 1 || rect.height < 1) return true;
  if (colorAlpha < opaqueAlpha) return false;
  // The copy holds the colour inside the rectangle and the bitmap's own pixels around
  // it, which blend back unchanged (R(w) of a pixel with itself is the pixel).
  const int32_t alpha = alphaOf(opacity);
  if (alpha < minAlpha) return true;
  fillRows(rect, bitmapPixelValue(color.entryOrWhite(index)), alpha);
  return true;
}

void CLinearBitmap::xorRect(const CIntRect& rect, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  if (rect.width < 1 || rect.height < 1) return;
  const uint8_t mask[4] = {r, g, b, a};
  for (int32_t y = 0; y < rect.height; ++y) {
    uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(rect.x, rect.y + y));
    for (int32_t i = 0; i < rect.width * 4; ++i) p[i] ^= mask[i & 3];
  }
}

void CLinearBitmap::drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t alpha) {
  if (x2 < x1) return;
  uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(x1, y));
  if (alpha >= opaqueAlpha)
    raster::fillSse2(p, x2 - x1 + 1, bitmapRgb(r, g, b));
  else
    raster::blendConstSsse3(p, x2 - x1 + 1, bitmapRgb(r, g, b), alpha);
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b, int32_t alpha) {
  if (y2 < y1) return;
  const uint32_t px = bitmapRgb(r, g, b);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(x, y));
    if (alpha >= opaqueAlpha)
      std::memcpy(p, &px, 4);
    else
      raster::blendConstScalar(p, 1, px, alpha);
  }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) {
  if (source.width != width || source.height != height) {
    if (CError* err = setSize(source.width, source.height, false)) {
      CError::destroy(err);
      return;
    }
  }
  if (!pixels || !source.pixels) return;
  if (stride == source.stride) {
    std::memcpy(pixels, source.pixels, static_cast<size_t>(height) * static_cast<size_t>(stride));
  } else {
    for (int32_t r = 0; r < height; ++r)
      std::memcpy(pixelAt(0, r), source.pixelAt(0, r), static_cast<size_t>(width) * 4);
  }
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CIntRect& rect) {
  if (source.width != width || source.height != height) {
    if (CError* err = setSize(source.width, source.height, false)) {
      CError::destroy(err);
      return;
    }
  }
  if (!pixels || !source.pixels) return;
  if (stride == source.stride && rect.width == width && rect.height == height) {
    std::memcpy(pixels, source.pixels, static_cast<size_t>(height) * static_cast<size_t>(stride));
    return;
  }
  if (rect.width < 1) return;
  for (int32_t r = 0; r < rect.height; ++r)
    std::memcpy(pixelAt(rect.x, rect.y + r), source.pixelAt(rect.x, rect.y + r), static_cast<size_t>(rect.width) * 4);
}

void CLinearBitmap::blitFrom(const CLinearBitmap& source, const CIntPoint& position, const CIntRect& sourceRect) {
  int32_t dx = position.x + sourceRect.x, dy = position.y + sourceRect.y;
  int32_t sx = sourceRect.x, sy = sourceRect.y;
  int32_t w = sourceRect.width, h = sourceRect.height;
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  if (dx + w > width) w = width - dx;
  if (dy + h > height) h = height - dy;
  if (w < 1 || h < 1) return;
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(pixelAt(dx, dy + r), source.pixelAt(sx, sy + r), static_cast<size_t>(w) * 4);
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, double opacity) {
  if (width < 1 || source.width != width || source.height != height) return;
  const int32_t alpha = alphaOf(opacity);
  if (alpha < minAlpha) return;
  if (alpha >= opaqueAlpha) {
    copyFrom(source);
    return;
  }
  for (int32_t r = 0; r < height; ++r)
    raster::blendSrcSsse3(reinterpret_cast<uint8_t*>(pixelAt(0, r)), reinterpret_cast<const uint8_t*>(source.pixelAt(0, r)),
                          width, alpha);
}

void CLinearBitmap::blendRectFrom(const CLinearBitmap& source, const CIntRect& rect, double opacity) {
  if (rect.width < 1 || source.width != width || source.height != height) return;
  const int32_t alpha = alphaOf(opacity);
  if (alpha < minAlpha) return;
  if (alpha >= opaqueAlpha) {
    copyRectFrom(source, rect);
    return;
  }
  for (int32_t r = 0; r < rect.height; ++r)
    raster::blendSrcSsse3(reinterpret_cast<uint8_t*>(pixelAt(rect.x, rect.y + r)),
                          reinterpret_cast<const uint8_t*>(source.pixelAt(rect.x, rect.y + r)), rect.width, alpha);
}

void CLinearBitmap::brighten() {
  for (int32_t r = 0; r < height; ++r) raster::brightenSse2(reinterpret_cast<uint8_t*>(pixelAt(0, r)), width);
}

}  // namespace bvk
