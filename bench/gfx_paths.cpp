// The path rasteriser against cairo on an image surface, with 1,024-point data (a
// graph-like signal across a 1024 x 256 bitmap, white on black): time per path and the
// RMS difference of the resulting coverage ("rms", in 8-bit steps over all pixels).
//   Stroke      brush polyline (round antialiased pen) vs cairo_stroke, round caps and joins
//   Thin        one-pixel aliased polyline vs cairo_stroke of width 1 without antialiasing
//   FilledGraph graph with curve line and vertical gradient fill vs cairo_fill with a
//               linear gradient under the same curve
// Our points are pixel centres; cairo gets them shifted by half a pixel.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/System/CError.h"
#include "Graphics/CBrush.h"
#include "Graphics/CColor.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Bitmaps/CPathDrawItem.h"

namespace {

constexpr int W = 1024, H = 256, N = 1024;

// A set-up step the benchmark cannot run without: its error is printed and ends the run.
void mustSucceed(bvk::CError* err) {
  if (!err) return;
  bvk::CError::print(err);
  bvk::CError::destroy(err);
  std::abort();
}

const std::vector<bvk::CPathPoint>& signal() {
  static const std::vector<bvk::CPathPoint> pts = [] {
    std::vector<bvk::CPathPoint> p;
    for (int i = 0; i < N; ++i)
      p.push_back({double(i), 128.0 + 80.0 * std::sin(i / 37.0) + 22.0 * std::sin(i / 5.3) + 6.0 * std::sin(i * 1.7)});
    return p;
  }();
  return pts;
}

struct Ours {
  bvk::CLinearBitmap bitmap;
  bvk::CColor white;
  bvk::CBrush brush;
  bvk::CPathDrawItem item;
  explicit Ours(double diameter) {
    mustSucceed(bitmap.setSize(W, H, true));
    white.setLinear(255, 255, 255);
    brush.create(4, diameter);
    item.points = signal().data();
    item.count = N;
    item.color = &white;
    item.brush = &brush;
  }
  void clear() {
    std::memset(bitmap.pixels, 0, size_t(bitmap.stride) * H);
  }
  void draw() { item.draw(bitmap, 0, 0, bvk::CIntRect{0, 0, W, H}); }
  double value(int x, int y) const { return bitmap.pixelAt(x, y)->r; }
};

struct Cairo {
  cairo_surface_t* surface;
  cairo_t* cr;
  Cairo() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cr = cairo_create(surface);
  }
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void clear() {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  }
  void path() {
    const std::vector<bvk::CPathPoint>& p = signal();
    cairo_move_to(cr, p[0].x + 0.5, p[0].y + 0.5);
    for (int i = 1; i < N; ++i) cairo_line_to(cr, p[size_t(i)].x + 0.5, p[size_t(i)].y + 0.5);
  }
  double value(int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* d = cairo_image_surface_get_data(surface);
    return d[size_t(y) * cairo_image_surface_get_stride(surface) + size_t(x) * 4 + 2];  // red of x8r8g8b8
  }
};

template <class A, class B>
double rms(A& a, B& b) {
  double sum = 0.0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const double d = a.value(x, y) - b.value(x, y);
      sum += d * d;
    }
  return std::sqrt(sum / (double(W) * H));
}

void cairoStroke(Cairo& c, double width, bool antialias) {
  cairo_set_source_rgb(c.cr, 1, 1, 1);
  cairo_set_line_width(c.cr, width);
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(c.cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  c.path();
  cairo_stroke(c.cr);
}

// The gradient of the filled graph: 0.25 at the top, 1.0 at the bottom (the baseline).
void setupGraph(Ours& o) {
  o.item.areaTop = 0;
  o.item.areaHeight = H;
  o.item.edgeFactor = 0.25;
  o.item.baselineFactor = 1.0;
  o.item.baselineRatio = 1.0;
  o.item.curveLine = 1;
  o.item.selectRoutine(true, true, true);
}
void cairoGraph(Cairo& c) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.25, 0.25, 0.25);
  cairo_pattern_add_color_stop_rgb(g, 1, 1, 1, 1);
  cairo_set_source(c.cr, g);
  cairo_set_antialias(c.cr, CAIRO_ANTIALIAS_DEFAULT);
  c.path();
  cairo_line_to(c.cr, W, H);
  cairo_line_to(c.cr, 0, H);
  cairo_close_path(c.cr);
  cairo_fill(c.cr);
  cairo_pattern_destroy(g);
}

double diameterOf(const benchmark::State& state) { return state.range(0) / 10.0; }

// Times our routine, then compares one drawing on a cleared bitmap with cairo's.
template <class CairoDraw>
void runOurs(benchmark::State& state, Ours& o, CairoDraw cairoDraw) {
  for (auto _ : state) {
    o.draw();
    benchmark::ClobberMemory();
  }
  o.clear();
  o.draw();
  Cairo c;
  c.clear();
  cairoDraw(c);
  state.counters["rms"] = rms(o, c);
}
template <class CairoDraw>
void runCairo(benchmark::State& state, CairoDraw cairoDraw) {
  Cairo c;
  c.clear();
  for (auto _ : state) {
    cairoDraw(c);
    cairo_surface_flush(c.surface);
  }
}

void BM_Stroke_Ours(benchmark::State& state) {
  Ours o(diameterOf(state));
  o.item.selectRoutine(false, false, false);
  runOurs(state, o, [&](Cairo& c) { cairoStroke(c, diameterOf(state), true); });
}
void BM_Stroke_Cairo(benchmark::State& state) {
  runCairo(state, [&](Cairo& c) { cairoStroke(c, diameterOf(state), true); });
}

void BM_Thin_Ours(benchmark::State& state) {
  Ours o(1.0);
  o.item.selectRoutine(true, false, false);
  runOurs(state, o, [](Cairo& c) { cairoStroke(c, 1.0, false); });
}
void BM_Thin_Cairo(benchmark::State& state) {
  runCairo(state, [](Cairo& c) { cairoStroke(c, 1.0, false); });
}

void BM_FilledGraph_Ours(benchmark::State& state) {
  Ours o(1.0);
  setupGraph(o);
  runOurs(state, o, cairoGraph);
}
void BM_FilledGraph_Cairo(benchmark::State& state) { runCairo(state, cairoGraph); }

}  // namespace

BENCHMARK(BM_Stroke_Ours)->Arg(15)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stroke_Cairo)->Arg(15)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Thin_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Thin_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilledGraph_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilledGraph_Cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
