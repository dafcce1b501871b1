// Rectangles of the view layer: window pixels as doubles, x to the right and y
// downwards.
#pragma once

namespace bvk {

// A point of the view layer (window pixels, or screen points where said).
struct CPoint {
  double x = 0.0;
  double y = 0.0;
};

struct CRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  CRect() = default;
  CRect(double x_, double y_, double width_, double height_) : x(x_), y(y_), width(width_), height(height_) {}

  double right() const { return x + width; }
  double bottom() const { return y + height; }

  // Empty when the width or the height is below 1e-5.
  bool isEmpty() const { return width < 1e-5 || height < 1e-5; }

  // Unites r into this rectangle: nothing when r is empty, a copy of r when this one
  // is empty, else the bounding box of both.
  void unite(const CRect& r) {
    if (r.isEmpty()) return;
    if (isEmpty()) {
      *this = r;
      return;
    }
    const double l = x < r.x ? x : r.x;
    const double t = y < r.y ? y : r.y;
    const double rr = right() > r.right() ? right() : r.right();
    const double bb = bottom() > r.bottom() ? bottom() : r.bottom();
    *this = CRect(l, t, rr - l, bb - t);
  }

  // The common part of both rectangles; all zeros when they do not overlap.
  static CRect intersect(const CRect& a, const CRect& b) {
    const double l = a.x > b.x ? a.x : b.x;
    const double t = a.y > b.y ? a.y : b.y;
    const double r = a.right() < b.right() ? a.right() : b.right();
    const double bo = a.bottom() < b.bottom() ? a.bottom() : b.bottom();
    if (!(r > l) || !(bo > t)) return CRect();
    return CRect(l, t, r - l, bo - t);
  }

  bool operator==(const CRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const CRect& o) const { return !(*this == o); }
};

}  // namespace bvk
