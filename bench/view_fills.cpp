// The fill views' kernels on one render tile (240 x 144 pixels) against pixman's
// gradients, in pixels per second ("Mpix/s"):
//   GradientRgb       the three-stop RGB gradient       a vertical linear gradient, SRC
//   GradientMultiply  the multiplying gradient          a vertical linear gradient of
//                                                       white to transparent, OVER
//   Spotlight         the radial light towards a colour a radial gradient of the colour
//                                                       to transparent, OVER
// Our views draw through their draw operation with the tile as the draw context.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/System/CError.h"
#include "Graphics/CColor.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Views/CRenderTileGrid.h"

namespace {

constexpr int tileW = 240, tileH = 144;

// A set-up step the benchmark cannot run without: its error is printed and ends the run.
void mustSucceed(bvk::CError* err) {
  if (!err) return;
  bvk::CError::print(err);
  bvk::CError::destroy(err);
  std::abort();
}

void benchPixels(benchmark::State& state) {
  const double pixels = double(state.iterations()) * tileW * tileH;
  state.SetItemsProcessed(int64_t(pixels));
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

struct OurTile {
  bvk::CLinearBitmap bitmap;
  bvk::CDrawContext context;
  OurTile() {
    mustSucceed(bitmap.setSize(tileW, tileH, false));
    for (int i = 0; i < tileW * tileH * 4; ++i) bitmap.pixels[i] = static_cast<uint8_t>(60 + i % 97);
    context.target = &bitmap;
    context.clip = bvk::CIntRect{0, 0, tileW, tileH};
    context.nominalWidth = tileW;
    context.nominalHeight = tileH;
  }
};

void BM_GradientRgb_Ours(benchmark::State& state) {
  OurTile t;
  bvk::CGradientBase g;
  g.rgbMode = true;
  const uint8_t stops[3][3] = {{48, 64, 80}, {80, 128, 176}, {32, 48, 64}};
  std::memcpy(g.colors, stops, sizeof stops);
  g.lastTotal = bvk::CRect(0, 0, tileW, tileH);
  for (auto _ : state) {
    g.draw(t.context);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}

void BM_GradientMultiply_Ours(benchmark::State& state) {
  OurTile t;
  bvk::CGradientBase g;
  g.lastTotal = bvk::CRect(0, 0, tileW, tileH);
  for (auto _ : state) {
    g.draw(t.context);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}

void BM_Spotlight_Ours(benchmark::State& state) {
  OurTile t;
  bvk::CColor light;
  light.setLinear(255, 236, 200);
  bvk::CSpotlightBase s;
  s.lightColor = &light;
  s.lastTotal = bvk::CRect(0, 0, tileW, tileH);
  s.centerX = 96;
  s.centerY = 40;
  s.radius = 192;
  s.recompute = false;
  s.brightness = 0.6;
  s.prepareDraw();
  for (auto _ : state) {
    s.draw(t.context);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}

struct PixmanTile {
  std::vector<uint32_t> bits;
  pixman_image_t* dst;
  PixmanTile() : bits(size_t(tileW) * tileH) {
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = 0xFF000000u | uint32_t(0x3C3C3C + i % 97);
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, tileW, tileH, bits.data(), tileW * 4);
  }
  ~PixmanTile() { pixman_image_unref(dst); }
  void run(benchmark::State& state, pixman_op_t op, pixman_image_t* src) {
    for (auto _ : state) {
      pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, tileW, tileH);
      benchmark::ClobberMemory();
    }
    benchPixels(state);
  }
};

pixman_gradient_stop_t stop(double x, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
  return pixman_gradient_stop_t{pixman_double_to_fixed(x), pixman_color_t{r, g, b, a}};
}

void BM_GradientRgb_PixmanLinear(benchmark::State& state) {
  PixmanTile t;
  const pixman_point_fixed_t p1 = {0, 0}, p2 = {0, pixman_int_to_fixed(tileH)};
  const pixman_gradient_stop_t stops[3] = {stop(0, 0x3030, 0x4040, 0x5050, 0xFFFF),
                                           stop(0.5, 0x5050, 0x8080, 0xB0B0, 0xFFFF),
                                           stop(1, 0x2020, 0x3030, 0x4040, 0xFFFF)};
  pixman_image_t* g = pixman_image_create_linear_gradient(&p1, &p2, stops, 3);
  t.run(state, PIXMAN_OP_SRC, g);
  pixman_image_unref(g);
}

void BM_GradientMultiply_PixmanLinear(benchmark::State& state) {
  PixmanTile t;
  const pixman_point_fixed_t p1 = {0, 0}, p2 = {0, pixman_int_to_fixed(tileH)};
  const pixman_gradient_stop_t stops[3] = {stop(0, 0, 0, 0, 0), stop(0.5, 0x3333, 0x3333, 0x3333, 0x3333),
                                           stop(1, 0, 0, 0, 0)};
  pixman_image_t* g = pixman_image_create_linear_gradient(&p1, &p2, stops, 3);
  t.run(state, PIXMAN_OP_OVER, g);
  pixman_image_unref(g);
}

void BM_Spotlight_PixmanRadial(benchmark::State& state) {
  PixmanTile t;
  const pixman_point_fixed_t c = {pixman_int_to_fixed(96), pixman_int_to_fixed(40)};
  const pixman_gradient_stop_t stops[3] = {stop(0, 0x9999, 0x8D8D, 0x7878, 0x9999),
                                           stop(0.3, 0x1010, 0x0F0F, 0x0D0D, 0x1010), stop(1, 0, 0, 0, 0)};
  pixman_image_t* g = pixman_image_create_radial_gradient(&c, &c, 0, pixman_int_to_fixed(192), stops, 3);
  t.run(state, PIXMAN_OP_OVER, g);
  pixman_image_unref(g);
}

}  // namespace

BENCHMARK(BM_GradientRgb_Ours);
BENCHMARK(BM_GradientRgb_PixmanLinear);
BENCHMARK(BM_GradientMultiply_Ours);
BENCHMARK(BM_GradientMultiply_PixmanLinear);
BENCHMARK(BM_Spotlight_Ours);
BENCHMARK(BM_Spotlight_PixmanRadial);
BENCHMARK_MAIN();
