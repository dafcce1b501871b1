// The two ways a long FIR stage of an oversampling chain runs, side by side, in time
// per full-rate sample (the "time/sample" counter; items are full-rate samples), blocks
// of 1,024 full-rate samples (a 512-sample host block at 2x):
//
//   Convolver/<kernel>   CFirPolyConvolver: the two phases at half the rate through
//                        partitioned FFT convolution, first block as the chain sets it
//   Direct/<kernel>      CFirPolyFilter: the taps that count summed directly (for the
//                        half-band only its odd phase, at the half rate)
//
// Kernels (the chain's steep filters, designed at 44.1 kHz):
//   up     661 taps, the exact half-band after the upsampler's interpolator (first
//          block 64): one phase is a plain delay, the other 330 taps
//   down   1,063 taps, cut-off 10,980 Hz, before the downsampler's decimator (first
//          block 128)
//   soft-up, soft-down   the 65 taps (cut-off 12,000 Hz) of the stages above 2x, which
//          always run direct, after an interpolator and before a decimator
//
// The steep kernels stay with the convolver while its rows beat the direct ones (the
// direct form runs only kernels of up to CModFilterFIRModule::polyTapLimit taps). On a
// loaded machine pin the program to one core and interleave the repetitions:
//   taskset -c 7 fir_chain --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Processes/Filters/CFirPolyConvolver.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "FFT/DspCpu.h"

namespace {

constexpr int32_t blockLength = 1024;

// A Kaiser-windowed low-pass (beta 18) of 2h + 1 taps at cut-off f (relative to the
// rate), the way the chain's generator shapes it.
std::vector<double> lowPass(int32_t h, double f) {
  const auto i0 = [](double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  const double pi = 3.14159265358979323846, beta = 18.0, w = 2.0 * pi * f;
  std::vector<double> taps(static_cast<size_t>(2 * h + 1));
  for (int32_t k = -h; k <= h; ++k) {
    const double r = static_cast<double>(k) / (h + 0.75);
    const double window = i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(beta);
    double ideal = k == 0 ? 2.0 * f : std::sin(w * k) / (pi * k);
    if (f == 0.25 && k != 0 && k % 2 == 0) ideal = 0.0;
    taps[static_cast<size_t>(k + h)] = ideal * window;
  }
  return taps;
}

struct Kernel {
  std::vector<double> taps;
  uint8_t form;
  uint32_t firstBlock;
};

Kernel kernelOf(int which) {
  if (which == 0) return {lowPass(330, 0.25), bvk::CFirPolyFilter::formUp, 64};
  if (which == 1) return {lowPass(531, 10980.0 / 44100.0), bvk::CFirPolyFilter::formDownEven, 128};
  return {lowPass(32, 12000.0 / 44100.0), which == 2 ? bvk::CFirPolyFilter::formUp : bvk::CFirPolyFilter::formDownEven,
          0};
}

std::vector<double> signal(uint8_t form) {
  std::vector<double> x(blockLength);
  uint64_t s = 0x2545F4914F6CDD1Dull;
  for (size_t i = 0; i < x.size(); ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    x[i] = (form == bvk::CFirPolyFilter::formUp && (i & 1)) ? 0.0
                                                            : static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
  return x;
}

void setCounters(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * blockLength;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time/sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void convolver(benchmark::State& state, int which) {
  const Kernel k = kernelOf(which);
  bvk::CAudioBlockPool pool;
  bvk::CFirPolyConvolver f;
  if (f.init(&pool, k.taps.data(), static_cast<int32_t>(k.taps.size()), k.firstBlock / 2, k.form)) {
    state.SkipWithError("the convolver could not be built");
    return;
  }
  const std::vector<double> x = signal(k.form);
  std::vector<double> y(blockLength);
  for (auto _ : state) {
    f.process(&pool, x.data(), y.data(), blockLength);
    benchmark::DoNotOptimize(y.data());
  }
  setCounters(state);
}

void direct(benchmark::State& state, int which) {
  const Kernel k = kernelOf(which);
  bvk::CAudioBlockPool pool;
  bvk::CFirPolyFilter f;
  // After the interpolator the half-band's delay phase costs next to nothing: what a
  // direct form must sum is the other phase (its odd taps) at the half rate.
  const bool up = k.form == bvk::CFirPolyFilter::formUp && which == 0;
  std::vector<double> odd;
  for (size_t i = 1; i < k.taps.size(); i += 2) odd.push_back(k.taps[i]);
  if (up)
    f.init(&pool, odd.data(), static_cast<int32_t>(odd.size()), bvk::CFirPolyFilter::formFull);
  else
    f.init(&pool, k.taps.data(), static_cast<int32_t>(k.taps.size()), k.form);
  const std::vector<double> x = signal(k.form);
  std::vector<double> y(blockLength);
  for (auto _ : state) {
    f.process(&pool, x.data(), y.data(), up ? blockLength / 2 : blockLength);
    benchmark::DoNotOptimize(y.data());
  }
  setCounters(state);
}

BENCHMARK_CAPTURE(convolver, up, 0)->Name("Convolver/up");
BENCHMARK_CAPTURE(direct, up, 0)->Name("Direct/up");
BENCHMARK_CAPTURE(convolver, down, 1)->Name("Convolver/down");
BENCHMARK_CAPTURE(direct, down, 1)->Name("Direct/down");
BENCHMARK_CAPTURE(direct, softUp, 2)->Name("Direct/soft-up");
BENCHMARK_CAPTURE(direct, softDown, 3)->Name("Direct/soft-down");

}  // namespace

int main(int argc, char** argv) {
  // The processor variant the product runs on (the plug-in selects it at load time).
  dspInit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
