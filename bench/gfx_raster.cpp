// The raster kernels on one render tile (240 x 144 pixels) against pixman, in pixels
// per second ("Mpix/s"):
//   Fill       an opaque fill of the tile                 pixman_fill
//   Blend      the tile blended over another at 50 %      OVER, a8r8g8b8 source, solid a8 mask
//   BlitCover  a 1-byte coverage layer in a colour        OVER, solid source, a8 mask
//   BlitRgba   a 4-byte layer with its own alpha          OVER, a8r8g8b8 source
// The layers hold an interface picture: anti-aliased discs and rings, flat panels and
// transparent space. Blits run opaque and at 60 % opacity (pixman: a solid mask).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Core/System/CError.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "UI/Bitmaps/CLinearBitmap.h"

namespace {

constexpr int tileW = 240, tileH = 144;

// A set-up step the benchmark cannot run without: its error is printed and ends the run.
void mustSucceed(bvk::CError* err) {
  if (!err) return;
  bvk::CError::print(err);
  bvk::CError::destroy(err);
  std::abort();
}

// Coverage of an interface picture: discs, rings and a panel, anti-aliased by distance.
std::vector<uint8_t> benchCoverage() {
  std::vector<uint8_t> c(size_t(tileW) * tileH);
  for (int y = 0; y < tileH; ++y)
    for (int x = 0; x < tileW; ++x) {
      const double dx = (x % 80) - 39.5, dy = (y % 72) - 35.5;
      const double d = std::sqrt(dx * dx + dy * dy);
      double v = 0.0;
      if (d < 26.0) v = 1.0;
      else if (d < 27.0) v = 27.0 - d;
      else if (d > 30.0 && d < 33.0) v = 1.0 - std::fabs(d - 31.5) / 1.5;
      if (y > 130 && x > 20 && x < 220) v = 1.0;
      c[size_t(y) * tileW + x] = uint8_t(v * 255.0 + 0.5);
    }
  return c;
}

// The same picture with colours: blue, green, red, alpha as the encoder takes it.
std::vector<uint8_t> benchRgba(const std::vector<uint8_t>& cover) {
  std::vector<uint8_t> p(cover.size() * 4);
  for (size_t i = 0; i < cover.size(); ++i) {
    const int x = int(i % tileW), y = int(i / tileW);
    p[4 * i + 0] = uint8_t(60 + x / 2);
    p[4 * i + 1] = uint8_t(90 + y);
    p[4 * i + 2] = uint8_t(200 - x / 3);
    p[4 * i + 3] = cover[i];
  }
  return p;
}

struct OurTile {
  bvk::CLinearBitmap dst, src;
  bvk::CColor color;
  bvk::CImageLayer cover, rgba;
  OurTile() {
    mustSucceed(dst.setSize(tileW, tileH, true));
    mustSucceed(src.setSize(tileW, tileH, false));
    std::mt19937 rng(5);
    for (int i = 0; i < tileW * tileH * 4; ++i) src.pixels[i] = uint8_t(rng());
    color.setColor(80, 170, 230, 0.5, 1.0, 0.0);
    const std::vector<uint8_t> c = benchCoverage();
    cover.setup(0, tileW, tileH, 0, 0, 0, 0, 0, 1, 128, c.data(), 8, 1.0, 0.0);
    cover.setPixels(c.data(), 8);
    const std::vector<uint8_t> p = benchRgba(c);
    rgba.setup(0, tileW, tileH, 0, 0, 0, 0, 0, 4, 128, p.data(), 32, 1.0, 0.0);
    rgba.setPixels(p.data(), 32);
  }
};

struct PixmanTile {
  std::vector<uint32_t> dstBits, srcBits, rgbaBits;
  std::vector<uint8_t> maskBits;
  pixman_image_t *dst, *src, *rgba, *mask, *solid, *half, *sixty;
  PixmanTile() : dstBits(size_t(tileW) * tileH), srcBits(dstBits.size()), rgbaBits(dstBits.size()) {
    std::mt19937 rng(5);
    for (uint32_t& v : srcBits) v = uint32_t(rng()) | 0xFF000000u;
    maskBits = benchCoverage();
    const std::vector<uint8_t> p = benchRgba(maskBits);
    for (size_t i = 0; i < rgbaBits.size(); ++i) {
      const uint32_t a = p[4 * i + 3];
      auto pre = [&](uint8_t c) { return uint32_t((c * a + 127) / 255); };
      rgbaBits[i] = a << 24 | pre(p[4 * i + 2]) << 16 | pre(p[4 * i + 1]) << 8 | pre(p[4 * i]);
    }
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, tileW, tileH, dstBits.data(), tileW * 4);
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, tileW, tileH, srcBits.data(), tileW * 4);
    rgba = pixman_image_create_bits(PIXMAN_a8r8g8b8, tileW, tileH, rgbaBits.data(), tileW * 4);
    mask = pixman_image_create_bits(PIXMAN_a8, tileW, tileH, reinterpret_cast<uint32_t*>(maskBits.data()), tileW);
    const pixman_color_t blue = {0xE6E6, 0xAAAA, 0x5050, 0xFFFF};
    const pixman_color_t halfAlpha = {0, 0, 0, 0x8000};
    const pixman_color_t sixtyAlpha = {0, 0, 0, 0x9999};
    solid = pixman_image_create_solid_fill(&blue);
    half = pixman_image_create_solid_fill(&halfAlpha);
    sixty = pixman_image_create_solid_fill(&sixtyAlpha);
  }
  ~PixmanTile() {
    for (pixman_image_t* i : {dst, src, rgba, mask, solid, half, sixty}) pixman_image_unref(i);
  }
};

void benchPixels(benchmark::State& state) {
  const double pixels = double(state.iterations()) * tileW * tileH;
  state.SetItemsProcessed(int64_t(pixels));
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

void BM_Fill_Ours(benchmark::State& state) {
  OurTile t;
  const bvk::CIntRect all{0, 0, tileW, tileH};
  for (auto _ : state) {
    t.dst.fillRect(all, t.color, 200, 1.0);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}
void BM_Fill_Pixman(benchmark::State& state) {
  PixmanTile t;
  for (auto _ : state) {
    pixman_fill(t.dstBits.data(), tileW, 32, 0, 0, tileW, tileH, 0xFF50AAE6u);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}

void BM_Blend_Ours(benchmark::State& state) {
  OurTile t;
  for (auto _ : state) {
    t.dst.blendFrom(t.src, 0.5);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}
void compositePixman(benchmark::State& state, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst);
void BM_Blend_Pixman(benchmark::State& state) {
  PixmanTile t;
  compositePixman(state, t.src, t.half, t.dst);
}

// Our blit of one of the tile's layers at the benchmark's opacity (percent).
void blitOurs(benchmark::State& state, bvk::CImageLayer OurTile::*layer) {
  OurTile t;
  bvk::CLayerBlit blit;
  bvk::CLinearBitmap::prepareLayerBlit(blit, t.*layer, t.color, true, state.range(0) / 100.0);
  const bvk::CIntRect all{0, 0, tileW, tileH};
  for (auto _ : state) {
    t.dst.drawLayer(blit, 0, 0, all);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}
void compositePixman(benchmark::State& state, pixman_image_t* src, pixman_image_t* mask, pixman_image_t* dst) {
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, tileW, tileH);
    benchmark::ClobberMemory();
  }
  benchPixels(state);
}

void BM_BlitCover_Ours(benchmark::State& state) { blitOurs(state, &OurTile::cover); }
void BM_BlitCover_Pixman(benchmark::State& state) {
  PixmanTile t;
  if (state.range(0) == 100) {
    compositePixman(state, t.solid, t.mask, t.dst);
    return;
  }
  // The colour at 60 %: a solid source whose alpha carries the opacity.
  const pixman_color_t c = {0x8A14, 0x6666, 0x3030, 0x9999};
  pixman_image_t* faded = pixman_image_create_solid_fill(&c);
  compositePixman(state, faded, t.mask, t.dst);
  pixman_image_unref(faded);
}

void BM_BlitRgba_Ours(benchmark::State& state) { blitOurs(state, &OurTile::rgba); }
void BM_BlitRgba_Pixman(benchmark::State& state) {
  PixmanTile t;
  compositePixman(state, t.rgba, state.range(0) < 100 ? t.sixty : nullptr, t.dst);
}

}  // namespace

BENCHMARK(BM_Fill_Ours);
BENCHMARK(BM_Fill_Pixman);
BENCHMARK(BM_Blend_Ours);
BENCHMARK(BM_Blend_Pixman);
BENCHMARK(BM_BlitCover_Ours)->Arg(100)->Arg(60);
BENCHMARK(BM_BlitCover_Pixman)->Arg(100)->Arg(60);
BENCHMARK(BM_BlitRgba_Ours)->Arg(100)->Arg(60);
BENCHMARK(BM_BlitRgba_Pixman)->Arg(100)->Arg(60);
BENCHMARK_MAIN();
