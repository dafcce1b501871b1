// Path items: polylines and graphs that a view prepares and the path rasteriser of
// CLinearBitmap draws, thin and aliased, stroked with a round brush, or as a graph whose
// area under the curve is filled with a vertical gradient. A graph has one sample per
// pixel column (sample i in column x0 + i).
#pragma once
#include <cstdint>
#include <cstring>

#include "UI/Bitmaps/CLinearBitmap.h"

namespace bvk {

class CBrush;
class CColor;

struct CPathPoint {
  double x = 0.0, y = 0.0;
};

struct CPathDrawItem {
  CLinearBitmap::PathRoutine routine = &CLinearBitmap::drawNothing;
  const CPathPoint* points = nullptr;        // window pixels
  const CPathPoint* secondPoints = nullptr;  // lower boundary of a two-curve graph
  int32_t count = 0;
  const CColor* color = nullptr;
  double opacity = 1.0;  // already multiplied by the view's opacity
  double areaHeight = 0.0, areaTop = 0.0;  // the graph area, window pixels
  // Gradient of a filled graph: factor at the area's top and bottom edges, at the
  // baseline, and the baseline's place as a ratio of the area height from its top.
  double edgeFactor = 1.0, baselineFactor = 1.0, baselineRatio = 1.0;
  uint8_t alphaMode = 0;  // shade by alpha instead of by colour
  const CBrush* brush = nullptr;
  uint32_t paletteIndex = 255;
  uint8_t curveLine = 0;
  uint8_t twoCurves = 0;

  // Chooses the routine: fewer than 2 points, or a brush routine without a brush, draw
  // nothing; thin: polyline, graph, or filled graph; else brush polyline or graph.
  void selectRoutine(bool thin, bool graph, bool filled);
  // Runs the routine on a bitmap with the given offsets (the negated tile origin).
  void draw(CLinearBitmap& bitmap, int32_t offsetX, int32_t offsetY, const CIntRect& clip) const {
    (bitmap.*routine)(*this, offsetX, offsetY, clip);
  }
};

// The coverage buffer of brush strokes, owned by a bitmap: height + 32 rows of
// {i32 start, i32 end, width + 32 coverage bytes}, in coordinates 16 pixels beyond the
// bitmap's on every side; start = -1 marks an empty row, [start, end) its span.
class CLinearBitmap::CStrokeBuffer {
 public:
  static constexpr int32_t guard = 16;

  const uint8_t* masks = nullptr;
  int32_t maskStride = 0;  // size << shift
  uint32_t size = 0;
  int32_t shift = 0;
  uint32_t phaseMask = 0;   // P - 1
  int32_t fixedShift = 20;  // 20 - shift
  uint32_t width = 0, height = 0;
  uint8_t* memory = nullptr;
  uint8_t* rows = nullptr;
  int32_t rowStride = 0;  // width + 40

  CStrokeBuffer() = default;
  ~CStrokeBuffer();
  CStrokeBuffer(const CStrokeBuffer&) = delete;
  CStrokeBuffer& operator=(const CStrokeBuffer&) = delete;

  // (Re)allocates for a bitmap size; 0 x 0 allocates nothing.
  void allocate(uint32_t width, uint32_t height);
  // The span of a row (start -1: empty). Rows are width + 40 bytes apart, so their
  // headers are not always 4-byte aligned.
  void getSpan(int32_t row, int32_t& start, int32_t& end) const {
    const uint8_t* p = rows + static_cast<intptr_t>(row) * rowStride;
    std::memcpy(&start, p, 4);
    std::memcpy(&end, p + 4, 4);
  }
  void setSpan(int32_t row, int32_t start, int32_t end) {
    uint8_t* p = rows + static_cast<intptr_t>(row) * rowStride;
    std::memcpy(p, &start, 4);
    std::memcpy(p + 4, &end, 4);
  }

  uint8_t* coverage(int32_t row) { return rows + static_cast<intptr_t>(row) * rowStride + 8; }

  // Builds the coverage of a polyline: offsets are added to the points.
  void strokePolyline(const CPathPoint* points, int32_t count, const CBrush& brush, double offsetX, double offsetY);
  // count stamps from (x, y) stepping (dx, dy), in 2^20 fixed point.
  void stampSegment(int64_t x, int64_t y, int64_t dx, int64_t dy, int32_t count);
  // R(c x a) of every coverage c >= 3 inside the clip, a = round(opacity x 128 x colour
  // opacity) clamped to 0..128.
  void fillBitmap(CLinearBitmap& bitmap, const CIntRect& clip, const CColor& color, uint32_t index, double opacity);
};

}  // namespace bvk
