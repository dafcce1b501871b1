// A full redraw of an 800 x 600 editor-like window (bench/window_render.xml: a panel,
// a gradient title, 48 cells of a fill, a tinted image frame and a tiled image strip,
// and three translucent panes), in milliseconds per frame:
//   Ours/<scale>/<extra threads>  the window renderer: the root view invalidated, the
//                                 render timer's tick and the paint (layout, draw lists
//                                 and preparation on this thread, the sectors on this
//                                 thread and the extra render threads, drawn straight
//                                 into the off-screen window's framebuffer)
//   Cairo/<scale>                 cairo drawing the same fills, gradient, masked and
//                                 repeated image composites and translucent panes
//                                 into an image surface (images scaled once, ahead)
// Scale 2 is a screen of backing scale 2 (1600 x 1200 pixels). The goal is 4 ms per
// frame at scale 1 on two cores: run it under `taskset -c 0,1`.
//
// Like with like: cairo draws with one thread, so the comparison at the end sets our
// rows with no extra render thread (one drawing thread) against cairo's, in CPU time of
// the process per frame (the "cpu_ms" counter: one clock read at each end of a run of
// frames), medians of the repetitions with their spread (interquartile range over the
// median). The rows with extra render threads are listed apart, in wall time per frame,
// and not set against cairo. Without options of its own the program runs 9
// repetitions, interleaved (--benchmark_repetitions and
// --benchmark_enable_random_interleaving change that).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "FrameBench.h"
#include "Graphics/CColor.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Views/CViewServices.h"

namespace bvk {
extern const CResourceTableEntry benchWindowResources[];
}

namespace {

using bvk::CObject;
using bvk::CString;

constexpr int kCells = 48;

// "bench:palette": one colour for every name.
class CBenchPalette : public CObject, public bvk::CViewPalette {
 public:
  bvk::CColor color;
  CBenchPalette() { color.setLinear(150, 160, 180); }
  bvk::CColor* getColor(const CString&, double) override { return &color; }
  bvk::CColor* getDefaultColor() override { return &color; }
};

void registerOnce() {
  static const bvk::CObjectFactoryEntry table[] = {
      {"bench:palette", bvk::createObjectOf<CBenchPalette>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  framebench::registerOnce(table, bvk::benchWindowResources);
}

bvk::CColor rgb(int r, int g, int b, double opacity = 1.0) {
  bvk::CColor c;
  c.setLinear(r, g, b);
  c.opacity = opacity;
  return c;
}

// The benchmark window on an off-screen screen of the backing scale, with the main
// loop pumped by this thread.
struct OurWindow {
  framebench::DescribedWindow view;

  explicit OurWindow(double scale) : view("Window.xml", scale, false) {
    if (!view.window) return;
    auto fill = [&](const std::string& name, const bvk::CColor& c) {
      if (auto* f = dynamic_cast<bvk::CColorFill*>(view.find("ui.main." + name))) f->color = c;
    };
    fill("panel", rgb(60, 64, 72));
    for (int i = 0; i < kCells; ++i) fill("cell" + std::to_string(i), rgb(40 + i, 48, 60 + 2 * i));
    for (int i = 0; i < 3; ++i) fill("glass" + std::to_string(i), rgb(240, 240, 255));
    frame();
  }
  void frame() { framebench::redrawAll(view.window, view.screen.pump); }
};

void BM_WindowFrame_Ours(benchmark::State& state) {
  registerOnce();
  OurWindow w(static_cast<double>(state.range(0)));
  if (framebench::timeFrames(state, w.view.window, "the window did not open", [&] { w.frame(); }))
    state.counters["threads"] = w.view.window->lastFrameThreads;
}
BENCHMARK(BM_WindowFrame_Ours)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 7}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- cairo --------------------------------------------------------------------------------

cairo_surface_t* scaledImage(const char* file, double scale) {
  const std::string path = std::string(TARNO_BENCH_IMAGES) + "/" + file;
  cairo_surface_t* source = cairo_image_surface_create_from_png(path.c_str());
  if (scale == 1.0) return source;
  const int w = static_cast<int>(cairo_image_surface_get_width(source) * scale);
  const int h = static_cast<int>(cairo_image_surface_get_height(source) * scale);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  return out;
}

void BM_WindowFrame_Cairo(benchmark::State& state) {
  const double s = static_cast<double>(state.range(0));
  const int width = static_cast<int>(800 * s), height = static_cast<int>(600 * s);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_t* badge = scaledImage("badge.png", s);
  cairo_surface_t* ring = scaledImage("ring.png", s);
  cairo_surface_t* tile = scaledImage("tile.png", s);
  cairo_pattern_t* tiles = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(tiles, CAIRO_EXTEND_REPEAT);
  cairo_pattern_t* title = cairo_pattern_create_linear(0, 0, 0, 40 * s);
  cairo_pattern_add_color_stop_rgb(title, 0.0, 0x30 / 255.0, 0x40 / 255.0, 0x50 / 255.0);
  cairo_pattern_add_color_stop_rgb(title, 0.5, 0x50 / 255.0, 0x80 / 255.0, 0xB0 / 255.0);
  cairo_pattern_add_color_stop_rgb(title, 1.0, 0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0);
  cairo_t* cr = cairo_create(surface);
  const double glass[3][4] = {{40, 80, 300, 120}, {420, 300, 260, 200}, {150, 420, 500, 60}};
  const double cpu0 = framebench::processCpuSeconds();
  for (auto _ : state) {
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 60 / 255.0, 64 / 255.0, 72 / 255.0);
    cairo_paint(cr);
    cairo_set_source(cr, title);
    cairo_rectangle(cr, 0, 0, width, 40 * s);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (int i = 0; i < kCells; ++i) {
      const double x = (10 + (i % 8) * 98) * s, y = (50 + (i / 8) * 91) * s;
      cairo_set_source_rgb(cr, (40 + i) / 255.0, 48 / 255.0, (60 + 2 * i) / 255.0);
      cairo_rectangle(cr, x, y, 90 * s, 84 * s);
      cairo_fill(cr);
      // The badge: its value layer and its ring, each a tinted mask.
      cairo_set_source_rgb(cr, 150 / 255.0, 160 / 255.0, 180 / 255.0);
      cairo_mask_surface(cr, badge, x + 33 * s, y + 14 * s);
      cairo_mask_surface(cr, ring, x + 35 * s, y + 16 * s);
      // The tiled strip.
      cairo_matrix_t m;
      cairo_matrix_init_translate(&m, -(x + 5 * s), -(y + 54 * s));
      cairo_pattern_set_matrix(tiles, &m);
      cairo_set_source(cr, tiles);
      cairo_rectangle(cr, x + 5 * s, y + 54 * s, 80 * s, 24 * s);
      cairo_fill(cr);
    }
    cairo_set_source_rgba(cr, 240 / 255.0, 240 / 255.0, 1.0, 0.5);
    for (const auto& g : glass) {
      cairo_rectangle(cr, g[0] * s, g[1] * s, g[2] * s, g[3] * s);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  const double cpu = framebench::processCpuSeconds() - cpu0;
  state.counters["cpu_ms"] = state.iterations() > 0 ? 1e3 * cpu / static_cast<double>(state.iterations()) : 0.0;
  cairo_destroy(cr);
  cairo_pattern_destroy(title);
  cairo_pattern_destroy(tiles);
  cairo_surface_destroy(tile);
  cairo_surface_destroy(ring);
  cairo_surface_destroy(badge);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_WindowFrame_Cairo)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the comparison -----------------------------------------------------------------------

// Every reported run's figures, by the row's name: CPU ms per frame and wall ms per frame.
struct CRowRuns {
  std::vector<double> cpu, wall;
};
std::map<std::string, CRowRuns> runs;

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}
double median(const std::vector<double>& v) { return quantile(v, 0.5); }
double spread(const std::vector<double>& v) {
  return v.size() < 2 ? 0.0 : 100.0 * (quantile(v, 0.75) - quantile(v, 0.25)) / median(v);
}

class CComparisonReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reported) override {
    ConsoleReporter::ReportRuns(reported);
    for (const Run& r : reported) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      CRowRuns& row = runs[r.run_name.str()];
      const auto cpu = r.counters.find("cpu_ms");
      if (cpu != r.counters.end()) row.cpu.push_back(cpu->second.value);
      row.wall.push_back(1e3 * r.real_accumulated_time / static_cast<double>(r.iterations));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nOne drawing thread against cairo's one: CPU ms per frame (every thread of the process), median of "
                "the runs (spread)\n");
    for (int scale : {1, 2}) {
      const std::string s = std::to_string(scale);
      const auto ours = runs.find("BM_WindowFrame_Ours/scale:" + s + "/threads:0/real_time");
      const auto cairo = runs.find("BM_WindowFrame_Cairo/scale:" + s + "/real_time");
      if (ours == runs.end() || cairo == runs.end() || ours->second.cpu.empty() || cairo->second.cpu.empty()) continue;
      const double o = median(ours->second.cpu), c = median(cairo->second.cpu);
      std::printf("  scale %d: ours %.3f (%.1f%%)  cairo %.3f (%.1f%%)  ours/cairo %.2f  (%zu runs)\n", scale, o,
                  spread(ours->second.cpu), c, spread(cairo->second.cpu), o / c, ours->second.cpu.size());
    }
    std::printf("\nWith extra render threads (wall ms per frame, median (spread); not set against cairo, which "
                "draws with one thread):\n");
    for (const auto& [name, row] : runs) {
      const size_t at = name.find("/threads:");
      if (name.find("BM_WindowFrame_Ours/") != 0 || at == std::string::npos || name.compare(at, 11, "/threads:0/") == 0)
        continue;
      std::printf("  %-50s %.3f (%.1f%%)\n", name.c_str(), median(row.wall), spread(row.wall));
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // 9 interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false, interleaving = false;
  for (int i = 1; i < argc; ++i) {
    repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    interleaving = interleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  static char reps[] = "--benchmark_repetitions=9";
  static char mix[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions) args.push_back(reps);
  if (!interleaving) args.push_back(mix);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  CComparisonReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
