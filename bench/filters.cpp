// Filter kernels against plain direct-form loops, side by side, in time per sample
// (the "time/sample" counter in seconds with an SI prefix: "2.1n" is 2.1 ns; items
// are samples). Blocks of 512 samples, the
// block length of the host loop, run again and again through one filter state.
//
//   Biquad/kernel/common   the general biquad kernel ("DCDAW_fltbiqcommon")
//   Biquad/kernel/lp       the low-pass numerator kernel ("DCDAW_fltbiqlp")
//   Biquad/kernel/xfade    the general kernel kept in a coefficient transition
//   Biquad/plain           y = b0·w + b1·w1 + b2·w2, w = x − a1·w1 − a2·w2 in a plain loop
//   HalfBand/kernel/<m>    the polyphase half-band kernel of m coefficient pairs
//   HalfBand/plain/<m>     the same two allpass chains, each section
//                          y[n] = a·(x[n] − y[n−2]) + x[n−2] with plain delay memories
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWOps.h"

namespace {

constexpr int blockLength = 512;

std::vector<double> testSignal() {
  std::vector<double> x(blockLength);
  uint64_t s = 0x2545F4914F6CDD1Dull;
  for (double& v : x) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
  return x;
}

void callOp(const bvk::CDCDAWOp* op, int32_t count, double* a0, double* a1, double* a2) {
  bvk::CDCDAWCall call;
  call.op = op;
  call.count = count;
  call.sampleRate = 48000.0;
  call.args[0] = call.handles[0] = a0;
  call.args[1] = call.handles[1] = a1;
  call.args[2] = call.handles[2] = a2;
  op->function(&call);
}

void setCounters(benchmark::State& state) {
  const double samples = static_cast<double>(state.iterations()) * blockLength;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time/sample"] =
      benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A resonant low-pass at 1 kHz, 48 kHz.
const double biquadCoeffs[5] = {0.003916126660547368, 0.007832253321094736, 0.003916126660547368,
                                -1.8153396116625289, 0.8310041183047185};

void biquadKernel(benchmark::State& state, int32_t key, bool transition) {
  bvk::CDCDAWFilterKernel k;
  bvk::dcdawFilterKernelOf(key, k);
  std::vector<double> st(k.stateSize / 8), in = testSignal(), out(blockLength);
  double coeffs[5] = {biquadCoeffs[0], biquadCoeffs[1], biquadCoeffs[2], biquadCoeffs[3], biquadCoeffs[4]};
  double other[5] = {coeffs[0] * 0.5, coeffs[1] * 0.5, coeffs[2] * 0.5, coeffs[3], coeffs[4]};
  callOp(k.initOp, 5, st.data(), coeffs, nullptr);
  int blocks = 0;
  for (auto _ : state) {
    // A transition lasts 1,200 samples at 48 kHz: a new update every second block.
    if (transition && (blocks++ & 1) == 0) callOp(k.updateOp, 5, st.data(), (blocks & 2) ? other : coeffs, nullptr);
    callOp(k.processOp, blockLength, out.data(), st.data(), in.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

void biquadPlain(benchmark::State& state) {
  std::vector<double> in = testSignal(), out(blockLength);
  const double b0 = biquadCoeffs[0], b1 = biquadCoeffs[1], b2 = biquadCoeffs[2];
  const double a1 = biquadCoeffs[3], a2 = biquadCoeffs[4];
  double w1 = 0.0, w2 = 0.0;
  for (auto _ : state) {
    const double* x = in.data();
    double* y = out.data();
    for (int i = 0; i < blockLength; ++i) {
      const double w = x[i] - a1 * w1 - a2 * w2;
      y[i] = b0 * w + b1 * w1 + b2 * w2;
      w2 = w1;
      w1 = w;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

const double hbfA[8] = {0.017201989192148732, 0.143436416471937580, 0.347900769631093840, 0.577350269189625730,
                        0.810517970072601620, 0.9, 0.95, 0.97};
const double hbfB[8] = {0.066817741883400714, 0.239667767835860080, 0.461816363311925440, 0.693116558427877340,
                        0.933859775291256300, 0.92, 0.96, 0.98};

void halfBandKernel(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  bvk::CDCDAWFilterKernel k;
  bvk::dcdawFilterKernelOf(m, k);
  std::vector<double> st(k.stateSize / 8), in = testSignal(), out(blockLength), coeffs;
  coeffs.insert(coeffs.end(), hbfA, hbfA + m);
  coeffs.insert(coeffs.end(), hbfB, hbfB + m);
  callOp(k.initOp, 2 * m, st.data(), coeffs.data(), nullptr);
  for (auto _ : state) {
    callOp(k.processOp, blockLength, out.data(), st.data(), in.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

template <int M>
void halfBandPlain(benchmark::State& state) {
  std::vector<double> in = testSignal(), out(blockLength);
  double ax1[M] = {}, ax2[M] = {}, ay1[M] = {}, ay2[M] = {};
  double bx1[M] = {}, bx2[M] = {}, by1[M] = {}, by2[M] = {};
  double delayedB = 0.0;
  for (auto _ : state) {
    const double* x = in.data();
    double* y = out.data();
    for (int n = 0; n < blockLength; ++n) {
      double u = x[n];
      for (int i = 0; i < M; ++i) {
        const double v = hbfA[i] * (u - ay2[i]) + ax2[i];
        ax2[i] = ax1[i], ax1[i] = u;
        ay2[i] = ay1[i], ay1[i] = v;
        u = v;
      }
      y[n] = 0.5 * (u + delayedB);
      u = x[n];
      for (int i = 0; i < M; ++i) {
        const double v = hbfB[i] * (u - by2[i]) + bx2[i];
        bx2[i] = bx1[i], bx1[i] = u;
        by2[i] = by1[i], by1[i] = v;
        u = v;
      }
      delayedB = u;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  setCounters(state);
}

}  // namespace

BENCHMARK_CAPTURE(biquadKernel, common, bvk::dcdawKernelBiquad, false)->Name("Biquad/kernel/common");
BENCHMARK_CAPTURE(biquadKernel, lp, bvk::dcdawKernelBiquadLP, false)->Name("Biquad/kernel/lp");
BENCHMARK_CAPTURE(biquadKernel, xfade, bvk::dcdawKernelBiquad, true)->Name("Biquad/kernel/xfade");
BENCHMARK(biquadPlain)->Name("Biquad/plain");
BENCHMARK(halfBandKernel)->Name("HalfBand/kernel")->Arg(4)->Arg(5)->Arg(8);
BENCHMARK(halfBandPlain<4>)->Name("HalfBand/plain/4");
BENCHMARK(halfBandPlain<5>)->Name("HalfBand/plain/5");
BENCHMARK(halfBandPlain<8>)->Name("HalfBand/plain/8");

BENCHMARK_MAIN();
