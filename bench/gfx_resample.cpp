// The image resampler against pixman's separable Lanczos-3 convolution on one render
// tile of RGBA pixels (240 x 144, opaque), at factors 0.5 to 2: time per call, output
// pixels per second ("Mpix/s") and the largest difference from a double-precision
// Lanczos-3 reference ("max_err", in 8-bit steps). Both sample destination pixel i at
// source position (i + 0.5) / factor - 0.5 with edge pixels replicated; pixman's filter
// is Lanczos-3 reconstruction when enlarging and Lanczos-3 sampling scaled by the step
// when reducing, with 4 sub-pixel bits (the resampler quantises phases to 1/1000).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Graphics/CImageResampler.h"
#include "tests/gfx/ResampleReference.h"

namespace {

constexpr int srcW = 240, srcH = 144;

const std::vector<uint8_t>& benchSource() {
  static const std::vector<uint8_t> src = [] {
    std::vector<uint8_t> p(size_t(srcW) * srcH * 4);
    std::mt19937 rng(3);
    for (int y = 0; y < srcH; ++y)
      for (int x = 0; x < srcW; ++x) {
        uint8_t* q = &p[(size_t(y) * srcW + x) * 4];
        const double dx = (x % 60) - 29.5, dy = (y % 48) - 23.5;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double edge = d < 18.0 ? 1.0 : d < 19.0 ? 19.0 - d : 0.0;
        q[0] = uint8_t(40 + edge * 180);
        q[1] = uint8_t(60 + (x * 3) % 120);
        q[2] = uint8_t((y * 5) % 256 ^ (rng() % 4));
        q[3] = 255;
      }
    return p;
  }();
  return src;
}

struct Geometry {
  double factor, step, offset;
  int w, h;
};
Geometry geometry(int64_t percent) {
  Geometry g;
  g.factor = percent / 100.0;
  g.step = 1.0 / g.factor;
  g.offset = 0.5 * g.step - 0.5;
  g.w = int(std::lround(srcW * g.factor));
  g.h = int(std::lround(srcH * g.factor));
  return g;
}

const std::vector<double>& reference(int64_t percent) {
  static std::map<int64_t, std::vector<double>> cache;
  auto it = cache.find(percent);
  if (it == cache.end()) {
    const Geometry g = geometry(percent);
    it = cache.emplace(percent, gfxref::lanczosReference(benchSource().data(), srcW, srcH, g.w, g.h, 4, g.step, g.step,
                                                         g.offset, g.offset)).first;
  }
  return it->second;
}

void report(benchmark::State& state, const Geometry& g, const uint8_t* out) {
  const double pixels = double(state.iterations()) * g.w * g.h;
  state.counters["Mpix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["max_err"] = gfxref::lanczosMaxError(reference(state.range(0)), out);
}

void BM_Resample_Ours(benchmark::State& state) {
  const Geometry g = geometry(state.range(0));
  std::vector<uint8_t> dst(size_t(g.w) * g.h * 4);
  bvk::CImageResampler r;
  bvk::CImageResampleParams p;
  p.stepX = p.stepY = g.step;  // pixel centres aligned: offset 0.5 x step - 0.5
  for (auto _ : state) {
    r.resample(benchSource().data(), srcW, srcH, dst.data(), g.w, g.h, 4, &p);
    benchmark::ClobberMemory();
  }
  report(state, g, dst.data());
}

void BM_Resample_Pixman(benchmark::State& state) {
  const Geometry g = geometry(state.range(0));
  std::vector<uint32_t> srcBits(size_t(srcW) * srcH), dstBits(size_t(g.w) * g.h);
  std::memcpy(srcBits.data(), benchSource().data(), srcBits.size() * 4);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, srcW, srcH, srcBits.data(), srcW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, g.w, g.h, dstBits.data(), g.w * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(g.step), pixman_double_to_fixed(g.step));
  pixman_image_set_transform(src, &t);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  const bool reduce = g.factor < 1.0;
  int n = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(g.step), pixman_double_to_fixed(g.step),
      reduce ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_LANCZOS3, reduce ? PIXMAN_KERNEL_IMPULSE : PIXMAN_KERNEL_LANCZOS3,
      reduce ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_IMPULSE, reduce ? PIXMAN_KERNEL_LANCZOS3 : PIXMAN_KERNEL_IMPULSE, 4, 4);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  free(params);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, g.w, g.h);
    benchmark::ClobberMemory();
  }
  report(state, g, reinterpret_cast<const uint8_t*>(dstBits.data()));
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

}  // namespace

BENCHMARK(BM_Resample_Ours)->Arg(50)->Arg(75)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample_Pixman)->Arg(50)->Arg(75)->Arg(125)->Arg(150)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
