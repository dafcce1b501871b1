// Path rasteriser on path items made by hand: selection, clipping, thin lines and
// graphs, filled graphs and brush strokes.
#include "GfxTestSupport.h"
#include "Graphics/CBrush.h"
#include "UI/Bitmaps/CPathDrawItem.h"
#include "UI/Raster/RasterKernels.h"

using namespace bvk;
using namespace gfxtest;

namespace {

struct Canvas {
  CLinearBitmap b;
  Canvas(int w, int h, Pixel32 fill = Pixel32{0, 0, 0, 0}) {
    EXPECT_OK(b.setSize(w, h, false));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *b.pixelAt(x, y) = fill;
  }
  Pixel32 at(int x, int y) const { return *b.pixelAt(x, y); }
  CIntRect all() const { return CIntRect{0, 0, b.width, b.height}; }
  int changed(Pixel32 fill = Pixel32{0, 0, 0, 0}) const {
    int n = 0;
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) n += !(at(x, y) == fill);
    return n;
  }
};

CPathDrawItem item(const std::vector<CPathPoint>& pts, const CColor* color, double opacity = 1.0) {
  CPathDrawItem it;
  it.points = pts.data();
  it.count = int32_t(pts.size());
  it.color = color;
  it.opacity = opacity;
  return it;
}

}  // namespace

TEST(PathRaster, SelectionAndSegmentClipping) {
  std::vector<CPathPoint> two = {{0, 0}, {1, 1}}, one = {{0, 0}};
  CBrush brush;
  brush.create(4, 2.0);
  CPathDrawItem it = item(two, nullptr);
  struct Case {
    bool thin, graph, filled, brush;
    CLinearBitmap::PathRoutine expect;
  };
  const Case cases[] = {
      {true, false, true, false, &CLinearBitmap::drawThinPolyline},
      {true, true, false, false, &CLinearBitmap::drawThinGraph},
      {true, true, true, false, &CLinearBitmap::drawFilledGraph},
      {false, false, false, true, &CLinearBitmap::drawBrushPolyline},
      {false, true, true, true, &CLinearBitmap::drawBrushGraph},
      {false, false, false, false, &CLinearBitmap::drawNothing},
  };
  for (const Case& k : cases) {
    it.brush = k.brush ? &brush : nullptr;
    it.selectRoutine(k.thin, k.graph, k.filled);
    EXPECT_TRUE(it.routine == k.expect);
  }
  CPathDrawItem single = item(one, nullptr);
  single.selectRoutine(true, false, false);
  EXPECT_TRUE(single.routine == &CLinearBitmap::drawNothing);

  double x1 = -5, y1 = 5, x2 = 15, y2 = 5;
  ASSERT_TRUE(clipSegmentToRect(x1, y1, x2, y2, 0, 0, 10, 10));
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, 10);
  EXPECT_EQ(y1, 5);
  double a = -5, b = -1, c = 20, d = -3;  // wholly above: rejected, nothing written back
  EXPECT_FALSE(clipSegmentToRect(a, b, c, d, 0, 0, 10, 10));
  EXPECT_EQ(a, -5);
  double e = -10, f = 0, g = 10, h = 20;  // through the corner region
  ASSERT_TRUE(clipSegmentToRect(e, f, g, h, 0, 0, 10, 10));
  EXPECT_EQ(e, 0);
  EXPECT_EQ(f, 10);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(h, 10);
  double n1 = std::nan(""), n2 = 1, n3 = 2, n4 = 2;
  EXPECT_FALSE(clipSegmentToRect(n1, n2, n3, n4, 0, 0, 10, 10));
  double i1 = -INFINITY, i2 = 1, i3 = 2, i4 = 2;
  EXPECT_FALSE(clipSegmentToRect(i1, i2, i3, i4, 0, 0, 10, 10));
}

// Joints are drawn once: blended at half opacity every pixel of the path changes once.
TEST(PathRaster, ThinPolylineCorners) {
  CColor white = linearColor(255, 255, 255);
  const std::vector<CPathPoint> pts = {{0.2, 0.7}, {4.5, 0}, {4, 4.9}};
  for (double opacity : {1.0, 0.5}) {
    Canvas c(20, 20);
    CPathDrawItem it = item(pts, &white, opacity);
    it.selectRoutine(true, false, false);
    it.draw(c.b, 3, 2, c.all());
    const uint8_t v = opacity == 1.0 ? 255 : 127;  // F_15(16384) of 0 towards 255
    for (int x = 3; x <= 7; ++x) EXPECT_EQ(c.at(x, 2).r, v) << x;
    for (int y = 2; y <= 6; ++y) EXPECT_EQ(c.at(7, y).r, v) << y;
    EXPECT_EQ(c.changed(), 9) << opacity;
    // Storing sets the fourth byte; blending leaves it.
    EXPECT_EQ(c.at(3, 2).a, opacity == 1.0 ? 255 : 0);
  }
  // One point draws nothing; the clip limits every pixel.
  Canvas c(20, 20);
  const std::vector<CPathPoint> one = {{3, 3}};
  CPathDrawItem it = item(one, &white);
  c.b.drawThinPolyline(it, 0, 0, c.all());
  EXPECT_EQ(c.changed(), 0);
  const std::vector<CPathPoint> diag = {{-10, -10}, {30, 30}};
  CPathDrawItem d = item(diag, &white);
  c.b.drawThinPolyline(d, 0, 0, CIntRect{5, 5, 4, 4});
  EXPECT_EQ(c.changed(), 4);
  EXPECT_EQ(c.at(8, 8).r, 255);
}

TEST(PathRaster, ThinGraphColumns) {
  CColor white = linearColor(255, 255, 255);
  Canvas c(10, 30);
  const std::vector<CPathPoint> pts = {{2, 10}, {3, 14}, {4, 13.4}, {5, 13.6}};
  CPathDrawItem it = item(pts, &white);
  it.selectRoutine(true, true, false);
  it.draw(c.b, 0, 0, c.all());
  auto rows = [&](int x) {
    std::vector<int> r;
    for (int y = 0; y < 30; ++y)
      if (c.at(x, y).r) r.push_back(y);
    return r;
  };
  EXPECT_EQ(rows(2), (std::vector<int>{10, 11}));
  EXPECT_EQ(rows(3), (std::vector<int>{12, 13, 14}));
  EXPECT_EQ(rows(4), (std::vector<int>{13}));
  EXPECT_EQ(rows(5), (std::vector<int>{14}));
  EXPECT_EQ(c.changed(), 7);
  // Clipped to columns 3-4 and rows up to 13: the columns left of it are computed but
  // not drawn.
  Canvas d(10, 30);
  d.b.drawThinGraph(it, 0, 0, CIntRect{3, 0, 2, 14});
  EXPECT_EQ(d.changed(), 3);
}

TEST(PathRaster, FilledGraphGradient) {
  CColor white = linearColor(255, 255, 255);
  std::vector<CPathPoint> flat;
  for (int x = 0; x < 10; ++x) flat.push_back({double(x), 20.0});
  for (double ratio : {0.0, 1.0}) {
    Canvas c(10, 120);
    CPathDrawItem it = item(flat, &white);
    it.areaTop = 0;
    it.areaHeight = 100;
    it.edgeFactor = 0.2;
    it.baselineFactor = 1.0;
    it.baselineRatio = ratio;
    it.selectRoutine(true, true, true);
    it.draw(c.b, 0, 0, c.all());
    EXPECT_EQ(c.at(5, 20), px(0, 0, 0, 0));  // the curve span itself is not filled
    EXPECT_EQ(c.at(5, 19), px(0, 0, 0, 0));
    // Ratio 0: no slope above the baseline (at the top), 1 - 0.008 r below;
    // ratio 1: 0.2 + 0.008 r above the baseline (at the bottom), flat below.
    EXPECT_EQ(c.at(5, 30).r, ratio == 0.0 ? 194 : 112) << ratio;
    EXPECT_EQ(c.at(5, 110).r, ratio == 0.0 ? 31 : 255) << ratio;
    EXPECT_EQ(c.at(5, 110).a, 255);
  }

  // Curve line above the baseline: one row longer upwards, a ramp rising from 0 by
  // alpha / n per row towards the row's gradient pixel; the fill starts below it.
  Canvas c(10, 60);
  CPathDrawItem it = item(flat, &white);
  it.areaTop = 0;
  it.areaHeight = 60;
  it.edgeFactor = 1.0;
  it.baselineFactor = 1.0;
  it.baselineRatio = 0.5;
  it.curveLine = 1;
  it.opacity = 0.5;
  c.b.drawFilledGraph(it, 0, 0, c.all());
  const int32_t step = 16384 / 2;
  EXPECT_EQ(c.at(3, 19), px(0, 0, 0, 0));  // ramp 0
  EXPECT_EQ(c.at(3, 20).r, raster::blendRound(0, 255, step));
  EXPECT_EQ(c.at(3, 21).r, raster::blendRound(0, 255, 16384));

  // Two curves: the rows from one below the upper span's top to the lower span's
  // bottom.
  std::vector<CPathPoint> lower;
  for (int x = 0; x < 10; ++x) lower.push_back({double(x), 30.0});
  Canvas t(10, 60);
  CPathDrawItem two = item(flat, &white);
  two.secondPoints = lower.data();
  two.twoCurves = 1;
  two.areaHeight = 60;
  two.edgeFactor = two.baselineFactor = 1.0;
  t.b.drawFilledGraph(two, 0, 0, t.all());
  std::vector<int> rows;
  for (int y = 0; y < 60; ++y)
    if (t.at(4, y).r) rows.push_back(y);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), 21);
  EXPECT_EQ(rows.back(), 30);
}

TEST(PathRaster, BrushStrokes) {
  CColor white = linearColor(255, 255, 255);
  CBrush brush;
  brush.create(4, 3.0);
  // Two identical points still stamp: once at the point and once at the end.
  Canvas c(30, 30);
  const std::vector<CPathPoint> dot = {{10.5, 10.5}, {10.5, 10.5}};
  CPathDrawItem it = item(dot, &white);
  it.brush = &brush;
  it.selectRoutine(false, false, false);
  it.draw(c.b, 0, 0, c.all());
  EXPECT_EQ(c.at(10, 10), px(254, 254, 254, 254));  // coverage 255: weight 32640
  EXPECT_GT(c.changed(), 4);
  const std::vector<CPathPoint> one = {{10.5, 10.5}};
  CPathDrawItem single = item(one, &white);
  single.brush = &brush;
  Canvas e(30, 30);
  e.b.drawBrushPolyline(single, 0, 0, e.all());
  EXPECT_EQ(e.changed(), 0);

  // Overlapping stamps take the maximum coverage: a stroke over a dot's position gives
  // the same centre pixel; the stamping routine accumulates instead.
  const std::vector<CPathPoint> line = {{2.5, 10.5}, {25.5, 10.5}};
  CPathDrawItem stroke = item(line, &white, 0.5);
  stroke.brush = &brush;
  Canvas s(30, 30), p(30, 30);
  s.b.drawBrushPolyline(stroke, 0, 0, s.all());
  p.b.stampBrushPolyline(stroke, 0, 0, p.all());
  EXPECT_EQ(s.at(12, 10).r, raster::blendRound(0, 255, 255 * 64));
  EXPECT_GT(p.at(12, 10).r, s.at(12, 10).r);

  // A last segment wholly outside the guard band: the earlier ones are drawn, without
  // a final stamp.
  const std::vector<CPathPoint> out = {{2.5, 20.5}, {25.5, 20.5}, {200, 300}, {300, 300}};
  const std::vector<CPathPoint> kept = {{2.5, 20.5}, {25.5, 20.5}, {200, 300}};
  Canvas o(30, 30), k(30, 30);
  CPathDrawItem io = item(out, &white), ik = item(kept, &white);
  io.brush = ik.brush = &brush;
  o.b.drawBrushPolyline(io, 0, 0, o.all());
  k.b.drawBrushPolyline(ik, 0, 0, k.all());
  EXPECT_EQ(bitmapBytes(o.b), bitmapBytes(k.b));
  EXPECT_GT(o.changed(), 0);
  auto coverageSum = [](CLinearBitmap& b) {
    long sum = 0;
    for (int r = 0; r < b.height + 32; ++r) {
      int32_t start, end;
      b.strokeBuffer->getSpan(r, start, end);
      if (start == -1) continue;
      for (int x = start; x < end; ++x) sum += b.strokeBuffer->coverage(r)[x];
    }
    return sum;
  };
  EXPECT_LT(coverageSum(o.b), coverageSum(k.b));  // the kept stroke's final stamp lies in the guard band

  // Coverage 1 and 2 are ignored by the fill.
  CLinearBitmap::CStrokeBuffer buf;
  buf.allocate(4, 1);
  for (int r = 0; r < 33; ++r) buf.setSpan(r, -1, 0);
  buf.setSpan(16, 16, 20);
  const uint8_t cov[4] = {1, 2, 3, 255};
  std::memcpy(buf.coverage(16) + 16, cov, 4);
  Canvas f(4, 1);
  buf.fillBitmap(f.b, f.all(), white, 255, 1.0);
  EXPECT_EQ(f.at(0, 0), px(0, 0, 0, 0));
  EXPECT_EQ(f.at(1, 0), px(0, 0, 0, 0));
  EXPECT_EQ(f.at(2, 0).r, raster::blendRound(0, 255, 3 * 128));
  EXPECT_EQ(f.at(3, 0).r, 254);

  // The brush graph keeps only the samples that can reach the clip.
  std::vector<CPathPoint> graph;
  for (int x = 0; x < 300; ++x) graph.push_back({double(x), 5.0 + (x % 7)});
  CPathDrawItem g = item(graph, &white);
  g.brush = &brush;
  g.selectRoutine(false, true, false);
  Canvas gc(40, 20), gr(40, 20);
  g.draw(gc.b, -100, 0, gc.all());
  CPathDrawItem whole = g;
  whole.routine = &CLinearBitmap::drawBrushPolyline;
  whole.draw(gr.b, -100, 0, gr.all());
  EXPECT_EQ(bitmapBytes(gc.b), bitmapBytes(gr.b));
}
