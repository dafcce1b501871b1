// The software raster of the user interface: a 32-bit pixel buffer (bytes red, green,
// blue and a fourth byte, rows top to bottom) with fill, line, XOR, copy and blend
// kernels, the layer blit and the path rasteriser.
//
// Alpha convention: an opacity in [0, 1] becomes alpha = round(opacity x 32768) (halves
// away from zero); where an operation says so, alpha below 129 draws nothing and 32640
// (255 x 128) or more is opaque (plain store or copy). The blends R(w) and F_k(w) are
// those of UI/Raster/RasterKernels.h.
//
// No operation clips to the bitmap unless it says so: callers pass rectangles and
// coordinates inside the bitmap.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CBvkMemAllocator.h"

namespace bvk {

class CError;
class CColor;
class CImageLayer;
struct Pixel32;
struct CPathDrawItem;

struct CIntRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
struct CIntPoint {
  int32_t x = 0, y = 0;
};

// An image layer prepared for drawing with a colour and an opacity.
struct CLayerBlit {
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;  // the layer's offset inside its image
  const Pixel32* palette = nullptr;
  const CImageLayer* layer = nullptr;
  int32_t bytesPerPixel = 1;
  int32_t alpha = 0;  // x 32768; 0 draws nothing
  // Arguments of a preparation that waits for a scaled copy (not used by the raster).
  double opacity = 0.0;
  const CColor* color = nullptr;
  uint8_t absolute = 0;
  uint8_t translucent = 0;  // alpha < 32640
};

class CLinearBitmap : public CBvkMemAllocator {
 public:
  class CStrokeBuffer;
  using PathRoutine = void (CLinearBitmap::*)(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY,
                                               const CIntRect& clip);

  static constexpr int32_t opaqueAlpha = 32640;
  static constexpr int32_t minAlpha = 129;

  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  int32_t stride = 0;  // bytes per row
  CStrokeBuffer* strokeBuffer = nullptr;
  CArray<uint32_t, 64> columns;  // one entry per clip row of the filled graph (16 inline)

  CLinearBitmap() = default;
  virtual ~CLinearBitmap();
  CLinearBitmap(const CLinearBitmap&) = delete;
  CLinearBitmap& operator=(const CLinearBitmap&) = delete;

  // round(opacity x 32768) with halves away from zero; 0 for NaN, saturated at the
  // i32 range.
  static int32_t alphaOf(double opacity);
  // round(v) as above for a value already on the scale of 32768.
  static int32_t roundAlpha(double v);
  // The alpha fillRect and fillRectBlended fill with: the colour's opacity times the
  // fill's; from opaqueAlpha on the pixels are replaced, not blended.
  static int32_t fillAlpha(const CColor& color, double opacity);

  // Reallocates for a new size (old contents are not kept; nothing happens at the
  // current size); zero-fills when clear is set. Never fails here.
  [[nodiscard]] virtual CError* setSize(int32_t width, int32_t height, bool clear);

  Pixel32* pixelAt(int32_t x, int32_t y) const {
    return reinterpret_cast<Pixel32*>(pixels + static_cast<intptr_t>(y) * stride + static_cast<intptr_t>(x) * 4);
  }

  void fillRect(const CIntRect& rect, const CColor& color, uint32_t index, double opacity);
  // What fillRect at fillOpacity into a copy of this bitmap, blended back at opacity
  // (blendRectFrom), gives, in one pass. False, with nothing drawn, when the fill is
  // translucent itself: its rounding and the blend's are not one blend's.
  bool fillRectBlended(const CIntRect& rect, const CColor& color, uint32_t index, double fillOpacity, double opacity);
  void xorRect(const CIntRect& rect, uint8_t a, uint8_t r, uint8_t g, uint8_t b);
  void drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);
  void drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t r, uint8_t g, uint8_t b, int32_t alpha);
  void copyFrom(const CLinearBitmap& source);
  void copyRectFrom(const CLinearBitmap& source, const CIntRect& rect);
  // Copies sourceRect to position + its origin, clipped to this bitmap only.
  void blitFrom(const CLinearBitmap& source, const CIntPoint& position, const CIntRect& sourceRect);
  void blendFrom(const CLinearBitmap& source, double opacity);
  void blendRectFrom(const CLinearBitmap& source, const CIntRect& rect, double opacity);
  void brighten();

  // ---- layer blit (CLinearBitmapBlit.cpp) ----
  static void prepareLayerBlit(CLayerBlit& blit, const CImageLayer& layer, const CColor& color, bool absolute,
                               double opacity);
  // Draws the blit with its layer origin at (x + blit x, y + blit y), clipped to clip
  // (which lies inside the bitmap). An opaque layer of 1 or 2 bytes per pixel is drawn
  // from the rows it keeps unpacked, one kernel call per row.
  void drawLayer(const CLayerBlit& blit, int32_t x, int32_t y, const CIntRect& clip);
  // The same pixels as drawLayer for copies c = 0 .. copies - 1 at (x + c x pitch, y) in
  // turn. Copies of an opaque 4-byte layer that do not overlap (pitch at least the
  // blit's width) are drawn row by row from the rows the layer keeps unpacked, one
  // kernel call per copy and row.
  void drawLayerRepeated(const CLayerBlit& blit, int32_t x, int32_t y, int32_t pitch, int32_t copies,
                         const CIntRect& clip);

  // ---- path rasteriser (CLinearBitmapPath.cpp) ----
  void drawNothing(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void drawThinPolyline(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void drawThinGraph(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void drawFilledGraph(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void drawBrushPolyline(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void drawBrushGraph(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  void stampBrushPolyline(const CPathDrawItem& item, int32_t offsetX, int32_t offsetY, const CIntRect& clip);
  // Room for count column entries (grown by c + c x 10 / 16 + 1).
  void reserveColumns(int32_t count) { columns.ensure(count); }

  // Column kernels: rows y1 .. y2 - 1 of column x, R(w) on all four bytes. Tables are
  // indexed from row y1.
  void blendColumnRamp(int32_t x, int32_t y1, int32_t y2, uint32_t color, const uint32_t* weights, int32_t a,
                       int32_t step);
  void blendColumnColorsRamp(int32_t x, int32_t y1, int32_t y2, const uint32_t* colors, int32_t a, int32_t step);
  void blendColumnLinear(int32_t x, int32_t y1, int32_t y2, uint32_t color, int32_t a1, int32_t a2);
  void blendColumnAlphas(int32_t x, int32_t y1, int32_t y2, uint32_t color, const uint32_t* weights);
  void blendColumnColors(int32_t x, int32_t y1, int32_t y2, const uint32_t* colors, int32_t alpha);

 private:
  // The rectangle's rows filled with the pixel value at the alpha (x 32768; opaque from
  // opaqueAlpha), the rectangle inside the bitmap.
  void fillRows(const CIntRect& rect, uint32_t px, int32_t alpha);
  void strokeBrush(const CPathDrawItem& item, int32_t first, int32_t count, int32_t offsetX, int32_t offsetY,
                   const CIntRect& clip);
};

// Cohen-Sutherland clip of the segment (x1, y1)-(x2, y2) to [xmin, xmax] x [ymin, ymax];
// the clipped end points are written back when it is accepted. Coordinates that are not
// numbers reject the segment.
bool clipSegmentToRect(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax,
                       double ymax);

}  // namespace bvk
