// Path rasteriser: thin polylines and graphs, filled graphs with a vertical gradient,
// and brush strokes through the coverage buffer.
#include <cmath>
#include <cstring>

#include "Graphics/CBrush.h"
#include "Graphics/CColor.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Bitmaps/CPathDrawItem.h"
#include "UI/Raster/RasterKernels.h"

namespace bvk {

namespace {

constexpr double pathFixedOne = 1048576.0;  // 2^20
constexpr int32_t pathFar = 1 << 30;       // a pixel coordinate far outside any bitmap
// Stamps per segment at most: far more than a clipped segment of any bitmap needs for a
// pen of a fiftieth of a pixel; it bounds the work for a diameter of 0.
constexpr int32_t pathMaxStamps = 1 << 16;

inline uint32_t pathPixelValue(const Pixel32& p) {
  uint32_t v;
  std::memcpy(&v, &p, 4);
  return v;
}

inline Pixel32 pathColorPixel(const CPathDrawItem& item) {
  return item.color ? item.color->entryOrWhite(item.paletteIndex) : Pixel32{255, 255, 255, 255};
}
inline double pathColorOpacity(const CPathDrawItem& item) { return item.color ? item.color->opacity : 1.0; }

inline double pathRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

// A pixel index from a double: saturated far outside, NaN far below or right.
inline int32_t pathToPixel(double v) {
  if (!(v == v)) return pathFar;
  if (v >= pathFar) return pathFar;
  if (v <= -pathFar) return -pathFar;
  return static_cast<int32_t>(v);
}

inline int32_t pathClampI(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : static_cast<int32_t>(v); }

// Trims a graph to the samples whose columns can matter for [L, R) (window columns):
// the first kept sample and the number kept; false when fewer than 2 remain.
bool pathTrimGraph(const CPathDrawItem& item, int64_t L, int64_t R, int32_t& first, int32_t& kept) {
  if (item.count < 2 || !item.points) return false;
  const double fx = std::floor(item.points[0].x);
  if (!(fx > -pathFar && fx < pathFar)) return false;
  const int64_t x0 = static_cast<int64_t>(fx);
  if (R <= x0) return false;
  const int64_t skip = L - x0 > 0 ? L - x0 : 0;
  int64_t keep = item.count - skip;
  if (keep > R - (x0 + skip)) keep = R - (x0 + skip);
  if (keep < 2) return false;
  first = static_cast<int32_t>(skip);
  kept = static_cast<int32_t>(keep);
  return true;
}

// Walks the columns of a graph: each column's vertical span reaches half-way towards
// the next sample; the rest of the way is handed to the next column.
struct CGraphColumns {
  const CPathPoint* points = nullptr;
  int32_t count = 0;
  int32_t offsetX = 0, offsetY = 0;
  int32_t index = 0;
  int32_t receivedTop = 0, receivedBottom = -1;  // rows handed on by the previous column

  int32_t rowOf(int32_t i) const {
    const double v = std::trunc(points[i].y + 0.5);
    return pathClampI(static_cast<int64_t>(pathToPixel(v)) + offsetY, -pathFar, pathFar);
  }
  int32_t columnOf(int32_t i) const {
    return pathClampI(static_cast<int64_t>(pathToPixel(std::floor(points[i].x))) + offsetX, -pathFar, pathFar);
  }
  // The next column: its x, its span [top, bottom] and its own sample row.
  bool next(int32_t& x, int32_t& top, int32_t& bottom, int32_t& row) {
    if (index >= count) return false;
    const int32_t y = rowOf(index);
    const int32_t yn = index + 1 < count ? rowOf(index + 1) : y;
    x = columnOf(index);
    row = y;
    if (index == 0) {
      receivedTop = y;
      receivedBottom = y;
    }
    const int32_t d = yn > y ? yn - y : y - yn;
    const int32_t h = (d + 1) >> 1;
    top = receivedTop;
    bottom = receivedBottom;
    if (h > 0) {
      const int32_t ownTop = yn >= y ? y : y - h + 1;
      const int32_t ownBottom = yn >= y ? y + h - 1 : y;
      if (ownTop < top) top = ownTop;
      if (ownBottom > bottom) bottom = ownBottom;
    }
    if (yn >= y) {
      receivedTop = y + h;
      receivedBottom = yn;
    } else {
      receivedTop = yn;
      receivedBottom = y - h;
    }
    ++index;
    return true;
  }
};

inline void pathBlendPixel(uint8_t* p, uint32_t color, int32_t w) { raster::blendConstScalar(p, 1, color, w); }

}  // namespace

// ---- selection and clipping ---------------------------------------------------------

void CPathDrawItem::selectRoutine(bool thin, bool graph, bool filled) {
  if (count <= 1) {
    routine = &CLinearBitmap::drawNothing;
  } else if (thin) {
    routine = !graph ? &CLinearBitmap::drawThinPolyline
                     : filled ? &CLinearBitmap::drawFilledGraph : &CLinearBitmap::drawThinGraph;
  } else if (brush) {
    routine = graph ? &CLinearBitmap::drawBrushGraph : &CLinearBitmap::drawBrushPolyline;
  } else {
    routine = &CLinearBitmap::drawNothing;
  }
}

bool clipSegmentToRect(double& x1, double& y1, double& x2, double& y2, double xmin, double ymin, double xmax,
                       double ymax) {
  auto code = [&](double x, double y) {
    if (!(x == x) || !(y == y)) return 16;
    int c = 0;
    if (x < xmin) c |= 8;
    else if (x > xmax) c |= 4;
    if (y < ymin) c |= 2;
    else if (y > ymax) c |= 1;
    return c;
  };
  double ax = x1, ay = y1, bx = x2, by = y2;
  int ca = code(ax, ay), cb = code(bx, by);
  for (int guard = 0; guard < 32; ++guard) {
    if ((ca | cb) == 0) {
      x1 = ax;
      y1 = ay;
      x2 = bx;
      y2 = by;
      return true;
    }
    if ((ca & cb) || ((ca | cb) & 16)) return false;
    const bool moveFirst = ca != 0;
    const int c = moveFirst ? ca : cb;
    double x, y;
    if (c & 8) {
      y = ay + (by - ay) * (xmin - ax) / (bx - ax);
      x = xmin;
    } else if (c & 4) {
      y = ay + (by - ay) * (xmax - ax) / (bx - ax);
      x = xmax;
    } else if (c & 2) {
      x = ax + (bx - ax) * (ymin - ay) / (by - ay);
      y = ymin;
    } else {
      x = ax + (bx - ax) * (ymax - ay) / (by - ay);
      y = ymax;
    }
    if (moveFirst) {
      ax = x;
      ay = y;
      ca = code(ax, ay);
    } else {
      bx = x;
      by = y;
      cb = code(bx, by);
    }
  }
  return false;
}

void CLinearBitmap::drawNothing(const CPathDrawItem&, int32_t, int32_t, const CIntRect&) {}

// ---- thin lines and graphs ----------------------------------------------------------

void CLinearBitmap::drawThinPolyline(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  if (item.count < 2 || !item.points || clip.width < 1 || clip.height < 1) return;
  const int32_t alpha = alphaOf(item.opacity);
  const bool opaque = alpha >= opaqueAlpha;
  const uint32_t color = pathPixelValue(pathColorPixel(item));
  const double xmin = clip.x + 1e-5, ymin = clip.y + 1e-5;
  const double xmax = clip.x + clip.width - 1e-5, ymax = clip.y + clip.height - 1e-5;
  auto plot = [&](int32_t x, int32_t y) {
    uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(x, y));
    if (opaque)
      std::memcpy(p, &color, 4);
    else
      raster::trunc15Scalar(p, 1, color, alpha);
  };
  bool lastAccepted = false;
  int32_t ex = 0, ey = 0;
  for (int32_t i = 0; i + 1 < item.count; ++i) {
    double x1 = item.points[i].x + ox, y1 = item.points[i].y + oy;
    double x2 = item.points[i + 1].x + ox, y2 = item.points[i + 1].y + oy;
    lastAccepted = clipSegmentToRect(x1, y1, x2, y2, xmin, ymin, xmax, ymax);
    if (!lastAccepted) continue;
    int32_t x = static_cast<int32_t>(std::floor(x1)), y = static_cast<int32_t>(std::floor(y1));
    ex = static_cast<int32_t>(std::floor(x2));
    ey = static_cast<int32_t>(std::floor(y2));
    const int32_t dx = ex - x, dy = ey - y;
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (ax > ay) {
      int32_t e = 2 * ay - ax;
      const int32_t n = ax + ((ex == 0 || ex == width - 1) ? 1 : 0);
      for (int32_t k = 0; k < n; ++k) {
        plot(x, y);
        if (e >= 0) {
          y += sy;
          e -= 2 * ax;
        }
        e += 2 * ay;
        x += sx;
      }
    } else {
      int32_t e = 2 * ax - ay;
      const int32_t n = ay + ((ey == 0 || ey == height - 1) ? 1 : 0);
      for (int32_t k = 0; k < n; ++k) {
        plot(x, y);
        if (e >= 0) {
          x += sx;
          e -= 2 * ay;
        }
        e += 2 * ax;
        y += sy;
      }
    }
  }
  if (lastAccepted) {
    uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(ex, ey));
    if (opaque)
      std::memcpy(p, &color, 3);
    else
      raster::trunc15Scalar(p, 1, color, alpha);
  }
}

void CLinearBitmap::drawThinGraph(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  if (clip.width < 1 || clip.height < 1) return;
  int32_t first = 0, kept = 0;
  if (!pathTrimGraph(item, static_cast<int64_t>(clip.x) - ox - 1, static_cast<int64_t>(clip.x) + clip.width - ox + 1,
                     first, kept))
    return;
  const int32_t alpha = alphaOf(item.opacity);
  const uint32_t color = pathPixelValue(pathColorPixel(item));
  CGraphColumns walk;
  walk.points = item.points + first;
  walk.count = kept;
  walk.offsetX = ox;
  walk.offsetY = oy;
  int32_t x, top, bottom, row;
  while (walk.next(x, top, bottom, row)) {
    if (x >= clip.x + clip.width) break;
    if (x < clip.x) continue;
    const int32_t y1 = top > clip.y ? top : clip.y;
    const int32_t y2 = bottom < clip.y + clip.height - 1 ? bottom : clip.y + clip.height - 1;
    for (int32_t y = y1; y <= y2; ++y) {
      uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(x, y));
      if (alpha >= opaqueAlpha)
        std::memcpy(p, &color, 4);
      else
        pathBlendPixel(p, color, alpha);
    }
  }
}

// ---- column kernels -----------------------------------------------------------------

void CLinearBitmap::blendColumnRamp(int32_t x, int32_t y1, int32_t y2, uint32_t color, const uint32_t* weights,
                                    int32_t a, int32_t step) {
  for (int32_t y = y1; y < y2; ++y, a += step)
    pathBlendPixel(reinterpret_cast<uint8_t*>(pixelAt(x, y)), color,
                   static_cast<int32_t>((static_cast<int64_t>(weights[y - y1]) * a) >> 15));
}

void CLinearBitmap::blendColumnColorsRamp(int32_t x, int32_t y1, int32_t y2, const uint32_t* colors, int32_t a,
                                          int32_t step) {
  for (int32_t y = y1; y < y2; ++y, a += step) pathBlendPixel(reinterpret_cast<uint8_t*>(pixelAt(x, y)), colors[y - y1], a);
}

void CLinearBitmap::blendColumnLinear(int32_t x, int32_t y1, int32_t y2, uint32_t color, int32_t a1, int32_t a2) {
  const int32_t rows = y2 - y1;
  const int32_t step = (a2 - a1) / (rows > 1 ? rows - 1 : 1);
  int32_t a = a1;
  for (int32_t y = y1; y < y2; ++y, a += step) pathBlendPixel(reinterpret_cast<uint8_t*>(pixelAt(x, y)), color, a);
}

void CLinearBitmap::blendColumnAlphas(int32_t x, int32_t y1, int32_t y2, uint32_t color, const uint32_t* weights) {
  for (int32_t y = y1; y < y2; ++y)
    pathBlendPixel(reinterpret_cast<uint8_t*>(pixelAt(x, y)), color, static_cast<int32_t>(weights[y - y1]));
}

void CLinearBitmap::blendColumnColors(int32_t x, int32_t y1, int32_t y2, const uint32_t* colors, int32_t alpha) {
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(x, y));
    if (alpha >= opaqueAlpha)
      std::memcpy(p, &colors[y - y1], 4);
    else
      pathBlendPixel(p, colors[y - y1], alpha);
  }
}

// ---- filled graph -------------------------------------------------------------------

void CLinearBitmap::drawFilledGraph(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  if (clip.width < 1 || clip.height < 1) return;
  const bool two = item.twoCurves && item.secondPoints;
  int32_t first = 0, kept = 0;
  if (!pathTrimGraph(item, static_cast<int64_t>(clip.x) - ox - 1, static_cast<int64_t>(clip.x) + clip.width - ox + 1,
                     first, kept))
    return;
  int32_t alpha = alphaOf(item.opacity);
  alpha = alpha < 0 ? 0 : alpha > 32767 ? 32767 : alpha;
  const Pixel32 cp = pathColorPixel(item);
  const uint32_t color = pathPixelValue(cp);
  const int32_t rows = clip.height;

  // Gradient factor per clip row, linear from the baseline (knee) to the area's edges.
  const double ratio = item.baselineRatio, areaH = item.areaHeight;
  const double kneeD = pathRound(oy - clip.y + item.areaTop + areaH * ratio);
  const int32_t knee = pathClampI(static_cast<int64_t>(pathToPixel(kneeD)), -pathFar, pathFar);
  const double above = areaH * ratio, below = (1.0 - ratio) * areaH;
  const double slopeAbove = ratio > 0.0 && above > 0.0 ? (item.baselineFactor - item.edgeFactor) / above : 0.0;
  const double slopeBelow = ratio < 1.0 && below > 0.0 ? (item.edgeFactor - item.baselineFactor) / below : 0.0;
  reserveColumns(rows);
  uint32_t* table = columns.data;
  for (int32_t r = 0; r < rows; ++r) {
    const double k = item.baselineFactor + (r - static_cast<double>(knee)) * (r < knee ? slopeAbove : slopeBelow);
    if (item.alphaMode) {
      const double w = pathRound(k * item.opacity * 32768.0);
      table[r] = static_cast<uint32_t>(!(w > 0.0) ? 0 : w > 32767.0 ? 32767 : static_cast<int32_t>(w));
    } else {
      auto channel = [&](uint8_t c) -> uint32_t {
        const double v = pathRound(k * c);
        return !(v > 0.0) ? 0u : v > 255.0 ? 255u : static_cast<uint32_t>(v);
      };
      table[r] = channel(cp.r) | channel(cp.g) << 8 | channel(cp.b) << 16 | 0xFF000000u;
    }
  }
  auto clampWeight = [](double v) {
    const double r = pathRound(v);
    return !(r > 0.0) ? 0 : r > 32767.0 ? 32767 : static_cast<int32_t>(r);
  };

  CGraphColumns walk1, walk2;
  walk1.points = item.points + first;
  walk1.count = kept;
  walk1.offsetX = ox;
  walk1.offsetY = oy;
  if (two) {
    walk2 = walk1;
    walk2.points = item.secondPoints + first;
  }
  const int32_t cy = clip.y;
  int32_t x, top, bottom, row;
  int32_t x2 = 0, top2 = 0, bottom2 = 0, row2 = 0;
  while (walk1.next(x, top, bottom, row)) {
    if (two) walk2.next(x2, top2, bottom2, row2);
    if (x >= clip.x + clip.width) break;
    if (x < clip.x) continue;
    // Clip-relative rows from here on.
    const int32_t t = top - cy, b = bottom - cy;
    int32_t fillFrom = b + 1;
    if (item.curveLine) {
      const bool startsAbove = t < knee;
      const int32_t lt = startsAbove ? t - 1 : t;
      const int32_t lb = startsAbove ? b : b + 1;
      const int32_t n = lb - lt + 1;
      const int32_t L = item.alphaMode ? 32767 : alpha;
      const int32_t step = startsAbove ? L / n : -(L / n);
      const int32_t start = startsAbove ? 0 : L;
      const int32_t r0 = lt > 0 ? lt : 0, r1 = lb < rows - 1 ? lb : rows - 1;
      if (r1 >= r0) {
        const int32_t a0 = start + (r0 - lt) * step;
        if (item.alphaMode)
          blendColumnRamp(x, cy + r0, cy + r1 + 1, color, table + r0, a0, step);
        else
          blendColumnColorsRamp(x, cy + r0, cy + r1 + 1, table + r0, a0, step);
      }
      fillFrom = lb + 1;
    }
    if (two) {
      const int32_t t2 = top2 - cy, b2 = bottom2 - cy;
      const bool firstUpper = t <= t2;
      const int32_t from = (firstUpper ? t : t2) + 1;
      const int32_t to = firstUpper ? b2 : b;  // inclusive
      const int32_t r0 = from > 0 ? from : 0, r1 = to < rows - 1 ? to : rows - 1;
      if (r1 < r0) continue;
      if (!item.alphaMode) {
        blendColumnColors(x, cy + r0, cy + r1 + 1, table + r0, alpha);
      } else {
        const int32_t wf = clampWeight(item.baselineFactor * alpha), ws = clampWeight(item.edgeFactor * alpha);
        const int32_t wTop = firstUpper ? wf : ws, wBottom = firstUpper ? ws : wf;
        const int32_t span = to - from + 1;
        const int32_t step = (wBottom - wTop) / (span > 1 ? span - 1 : 1);
        const int32_t a1 = wTop + (r0 - from) * step;
        blendColumnLinear(x, cy + r0, cy + r1 + 1, color, a1, a1 + (r1 - r0) * step);
      }
      continue;
    }
    if (!item.alphaMode) {
      const int32_t r0 = fillFrom > 0 ? fillFrom : 0;
      if (r0 < rows) blendColumnColors(x, cy + r0, cy + rows, table + r0, alpha);
    } else {
      const int32_t curveRow = row - cy;
      int32_t from, to;  // [from, to)
      if (curveRow >= knee) {
        from = knee;
        to = t;
      } else {
        from = b + 1;
        to = knee;
      }
      const int32_t r0 = from > 0 ? from : 0, r1 = to < rows ? to : rows;
      if (r1 > r0) blendColumnAlphas(x, cy + r0, cy + r1, color, table + r0);
    }
  }
}

// ---- brush strokes ------------------------------------------------------------------

CLinearBitmap::CStrokeBuffer::~CStrokeBuffer() {
  if (memory) memFree(memory);
}

void CLinearBitmap::CStrokeBuffer::allocate(uint32_t w, uint32_t h) {
  if (memory) memFree(memory);
  memory = rows = nullptr;
  width = w;
  height = h;
  rowStride = static_cast<int32_t>(w + 40);
  if (w == 0 || h == 0) return;
  memory = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(h + 32) * static_cast<size_t>(rowStride)));
  rows = memory;
}

void CLinearBitmap::CStrokeBuffer::stampSegment(int64_t x, int64_t y, int64_t dx, int64_t dy, int32_t count) {
  const int32_t sz = static_cast<int32_t>(size);
  const int64_t maxColumn = static_cast<int64_t>(width) + 2 * guard - sz;
  const int64_t maxRow = static_cast<int64_t>(height) + 2 * guard - sz;
  for (int32_t k = 0; k < count; ++k, x += dx, y += dy) {
    const int64_t u = x >> fixedShift, v = y >> fixedShift;
    const int64_t c = u >> shift, r0 = v >> shift;
    if (c < 0 || c > maxColumn || r0 < 0 || r0 > maxRow) continue;  // outside the guard band
    const uint8_t* mask = masks + static_cast<size_t>((v & phaseMask) * size) * maskStride + (u & phaseMask) * size;
    const int32_t ci = static_cast<int32_t>(c);
    for (int32_t j = 0; j < sz; ++j, mask += maskStride) {
      const int32_t r = static_cast<int32_t>(r0) + j;
      uint8_t* cov = coverage(r);
      int32_t s, e;
      getSpan(r, s, e);
      if (s == -1) {
        std::memcpy(cov + ci, mask, size);
        setSpan(r, ci, ci + sz);
        continue;
      }
      if (ci + sz < s) std::memset(cov + ci + sz, 0, static_cast<size_t>(s - ci - sz));
      if (ci > e) std::memset(cov + e, 0, static_cast<size_t>(ci - e));
      for (int32_t i = 0; i < sz; ++i) {
        const int32_t X = ci + i;
        const uint8_t m = mask[i];
        cov[X] = (X >= s && X < e) ? (cov[X] > m ? cov[X] : m) : m;
      }
      setSpan(r, s < ci ? s : ci, e > ci + sz ? e : ci + sz);
    }
  }
}

void CLinearBitmap::CStrokeBuffer::strokePolyline(const CPathPoint* points, int32_t count, const CBrush& brush,
                                                  double offsetX, double offsetY) {
  masks = brush.getMasks();
  size = brush.size;
  shift = static_cast<int32_t>(brush.shift);
  maskStride = static_cast<int32_t>(size << shift);
  phaseMask = (1u << shift) - 1;
  fixedShift = 20 - shift;
  if (!memory) return;
  for (uint32_t r = 0; r < height + 2 * guard; ++r) setSpan(static_cast<int32_t>(r), -1, 0);
  if (count < 2 || size == 0 || !masks) return;
  offsetX += guard - brush.radius;
  offsetY += guard - brush.radius;
  const double xmax = width - static_cast<double>(size) + 2 * guard - 1e-5;
  const double ymax = height - static_cast<double>(size) + 2 * guard - 1e-5;
  const double invDiameter = 1.0 / brush.diameter;
  bool lastAccepted = false;
  double ex = 0.0, ey = 0.0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    double x1 = points[i].x + offsetX, y1 = points[i].y + offsetY;
    double x2 = points[i + 1].x + offsetX, y2 = points[i + 1].y + offsetY;
    lastAccepted = clipSegmentToRect(x1, y1, x2, y2, 1e-5, 1e-5, xmax, ymax);
    if (!lastAccepted) continue;
    const double dx = x2 - x1, dy = y2 - y1;
    const double nd = std::floor(std::sqrt(dx * dx + dy * dy) * 3.7 * invDiameter);
    const int32_t n = nd >= 1.0 ? (nd < pathMaxStamps ? static_cast<int32_t>(nd) : pathMaxStamps) : 1;
    const double step = pathFixedOne / n;
    stampSegment(static_cast<int64_t>(std::floor(x1 * pathFixedOne)), static_cast<int64_t>(std::floor(y1 * pathFixedOne)),
                 static_cast<int64_t>(pathRound(dx * step)), static_cast<int64_t>(pathRound(dy * step)), n);
    ex = x2;
    ey = y2;
  }
  if (lastAccepted)
    stampSegment(static_cast<int64_t>(std::floor(ex * pathFixedOne)), static_cast<int64_t>(std::floor(ey * pathFixedOne)),
                 0, 0, 1);
}

void CLinearBitmap::CStrokeBuffer::fillBitmap(CLinearBitmap& bitmap, const CIntRect& clip, const CColor& color,
                                              uint32_t index, double opacity) {
  if (!memory) return;
  const double av = pathRound(opacity * 128.0 * color.opacity);
  const int32_t a = !(av > 0.0) ? 0 : av > 128.0 ? 128 : static_cast<int32_t>(av);
  const uint32_t px = pathPixelValue(color.entryOrWhite(index));
  for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
    int32_t start, end;
    getSpan(y + guard, start, end);
    if (start == -1) continue;
    const int32_t x0 = start - guard > clip.x ? start - guard : clip.x;
    const int32_t x1 = end - guard < clip.x + clip.width ? end - guard : clip.x + clip.width;
    if (x1 > x0)
      raster::blendCoverSsse3(reinterpret_cast<uint8_t*>(bitmap.pixelAt(x0, y)), coverage(y + guard) + x0 + guard, x1 - x0,
                              px, a);
  }
}

void CLinearBitmap::strokeBrush(const CPathDrawItem& item, int32_t first, int32_t count, int32_t ox, int32_t oy,
                                const CIntRect& clip) {
  if (!item.brush || !item.points || count < 2 || clip.width < 1 || clip.height < 1) return;
  if (!strokeBuffer) {
    strokeBuffer = memNew<CStrokeBuffer>();
    strokeBuffer->allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  } else if (strokeBuffer->width != static_cast<uint32_t>(width) || strokeBuffer->height != static_cast<uint32_t>(height)) {
    strokeBuffer->allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  strokeBuffer->strokePolyline(item.points + first, count, *item.brush, ox, oy);
  static const CColor white;
  strokeBuffer->fillBitmap(*this, clip, item.color ? *item.color : white, item.paletteIndex, item.opacity);
}

void CLinearBitmap::drawBrushPolyline(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  strokeBrush(item, 0, item.count, ox, oy, clip);
}

void CLinearBitmap::drawBrushGraph(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  if (!item.brush) return;
  const int64_t size = item.brush->size;
  int32_t first = 0, kept = 0;
  if (!pathTrimGraph(item, clip.x - size - ox, clip.x + clip.width + size - ox, first, kept)) return;
  strokeBrush(item, first, kept, ox, oy, clip);
}

void CLinearBitmap::stampBrushPolyline(const CPathDrawItem& item, int32_t ox, int32_t oy, const CIntRect& clip) {
  const CBrush* brush = item.brush;
  if (!brush || !item.points || item.count < 2 || clip.width < 1 || clip.height < 1) return;
  const uint8_t* masks = brush->getMasks();
  const int32_t size = static_cast<int32_t>(brush->size);
  if (!masks || size == 0) return;
  const int32_t phases = 1 << brush->shift;
  const int32_t maskStride = size << brush->shift;
  const int32_t alpha = roundAlpha(item.opacity * 32768.0 * pathColorOpacity(item));
  const bool opaque = alpha >= opaqueAlpha;
  const Pixel32 cp = pathColorPixel(item);
  const uint8_t rgb[3] = {cp.r, cp.g, cp.b};
  const double margin = 15.99999;
  const double xmin = clip.x - margin, ymin = clip.y - margin;
  const double xmax = clip.x + clip.width + margin, ymax = clip.y + clip.height + margin;
  auto stamp = [&](double px, double py) {
    const double sx = px - brush->radius, sy = py - brush->radius;
    if (!(std::fabs(sx) < pathFar && std::fabs(sy) < pathFar)) return;  // far outside, or not a number
    const double fx = std::floor(sx), fy = std::floor(sy);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    int32_t phx = static_cast<int32_t>(std::floor((sx - fx) * phases));
    int32_t phy = static_cast<int32_t>(std::floor((sy - fy) * phases));
    phx = phx < 0 ? 0 : phx >= phases ? phases - 1 : phx;
    phy = phy < 0 ? 0 : phy >= phases ? phases - 1 : phy;
    const uint8_t* mask = masks + static_cast<size_t>(phy * size) * maskStride + static_cast<size_t>(phx * size);
    for (int32_t j = 0; j < size; ++j) {
      const int32_t Y = iy + j;
      if (Y < clip.y || Y >= clip.y + clip.height) continue;
      for (int32_t i = 0; i < size; ++i) {
        const int32_t X = ix + i;
        if (X < clip.x || X >= clip.x + clip.width) continue;
        const int32_t c = mask[j * maskStride + i];
        uint8_t* p = reinterpret_cast<uint8_t*>(pixelAt(X, Y));
        for (int k = 0; k < 3; ++k)
          p[k] = opaque ? raster::blendTrunc(p[k], rgb[k], c, 8)
                        : raster::blendTrunc(p[k], rgb[k], static_cast<int64_t>(c) * alpha, 23);
      }
    }
  };
  const double invDiameter = 1.0 / brush->diameter;
  bool lastAccepted = false;
  double ex = 0.0, ey = 0.0;
  for (int32_t i = 0; i + 1 < item.count; ++i) {
    double x1 = item.points[i].x + ox, y1 = item.points[i].y + oy;
    double x2 = item.points[i + 1].x + ox, y2 = item.points[i + 1].y + oy;
    lastAccepted = clipSegmentToRect(x1, y1, x2, y2, xmin, ymin, xmax, ymax);
    if (!lastAccepted) continue;
    const double dx = x2 - x1, dy = y2 - y1;
    const double nd = std::floor(std::sqrt(dx * dx + dy * dy) * 3.0 * invDiameter);
    const int32_t n = nd >= 1.0 ? (nd < pathMaxStamps ? static_cast<int32_t>(nd) : pathMaxStamps) : 1;
    for (int32_t k = 0; k < n; ++k) stamp(x1 + dx * k / n, y1 + dy * k / n);
    ex = x2;
    ey = y2;
  }
  if (lastAccepted) stamp(ex, ey);
}

}  // namespace bvk
