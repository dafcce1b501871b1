// Vector block primitives against plain loops over std::vector<double>, side by side.
// Every case works on N channels of 512 samples (N = 8 and 16); the counter time/sample
// is the time per channel sample.
//
//   mix   y = sum of g_c * x_c over the channels (scale, then accumulate-scaled)
//   add   y_c = a_c + b_c for every channel (add2)
//   mul   y_c = a_c * b_c for every channel (mul)
//
// The primitives run on blocks of the audio block pool (32-byte aligned), the plain
// loops on vectors.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Filters/DCDAWOps.h"

namespace {

constexpr int samples = 512;

void setCounters(benchmark::State& state, int channels) {
  const double perIteration = static_cast<double>(channels) * samples;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perIteration));
  // Seconds per channel sample (printed with an SI prefix: 250ps = 0.25 ns).
  state.counters["time/sample"] =
      benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Channel blocks from a pool, filled with a ramp.
struct Blocks {
  bvk::CAudioBlockPoolSet set;
  std::vector<double*> a, b, y;
  explicit Blocks(int channels) {
    set.init();
    bvk::CAudioBlockPool* pool = set.getPool(0);
    for (int c = 0; c < channels; ++c) {
      for (auto* v : {&a, &b, &y}) {
        double* p = pool->allocBlock(samples * 8);
        for (int i = 0; i < samples; ++i) p[i] = 0.001 * (i + c);
        v->push_back(p);
      }
    }
  }
  ~Blocks() {
    for (auto* v : {&a, &b, &y})
      for (double* p : *v) bvk::CAudioBlock::release(p);
    set.freeAll();
  }
};

struct Vectors {
  std::vector<std::vector<double>> a, b, y;
  explicit Vectors(int channels) {
    for (auto* v : {&a, &b, &y}) {
      v->resize(channels);
      for (int c = 0; c < channels; ++c) {
        (*v)[c].resize(samples);
        for (int i = 0; i < samples; ++i) (*v)[c][i] = 0.001 * (i + c);
      }
    }
  }
};

void primitivesMix(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Blocks m(channels);
  bvk::CDCDAWCall call{};
  call.count = samples;
  for (auto _ : state) {
    call.args[0] = m.y[0];
    call.args[1] = m.a[0];
    call.sampleRate = 0.5;
    bvk::vecScale(&call);
    for (int c = 1; c < channels; ++c) {
      call.args[1] = m.a[c];
      call.sampleRate = 0.5 + c * 0.01;
      bvk::vecAccumulateScaled(&call);
    }
    benchmark::DoNotOptimize(m.y[0]);
    benchmark::ClobberMemory();
  }
  setCounters(state, channels);
}

void plainMix(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Vectors m(channels);
  for (auto _ : state) {
    std::vector<double>& y = m.y[0];
    for (int i = 0; i < samples; ++i) y[i] = m.a[0][i] * 0.5;
    for (int c = 1; c < channels; ++c) {
      const double g = 0.5 + c * 0.01;
      const std::vector<double>& x = m.a[c];
      for (int i = 0; i < samples; ++i) y[i] += x[i] * g;
    }
    benchmark::DoNotOptimize(m.y[0].data());
    benchmark::ClobberMemory();
  }
  setCounters(state, channels);
}

template <bvk::CAudioVectorFn Fn>
void primitivesPerChannel(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Blocks m(channels);
  bvk::CDCDAWCall call{};
  call.count = samples;
  for (auto _ : state) {
    for (int c = 0; c < channels; ++c) {
      call.args[0] = m.y[c];
      call.args[1] = m.a[c];
      call.args[2] = m.b[c];
      Fn(&call);
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, channels);
}

template <bool Multiply>
void plainPerChannel(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  Vectors m(channels);
  for (auto _ : state) {
    for (int c = 0; c < channels; ++c) {
      std::vector<double>& y = m.y[c];
      const std::vector<double>& a = m.a[c];
      const std::vector<double>& b = m.b[c];
      for (int i = 0; i < samples; ++i) y[i] = Multiply ? b[i] * a[i] : b[i] + a[i];
    }
    benchmark::ClobberMemory();
  }
  setCounters(state, channels);
}

void channelCounts(benchmark::internal::Benchmark* b) { b->Arg(8)->Arg(16); }

}  // namespace

BENCHMARK(primitivesMix)->Apply(channelCounts);
BENCHMARK(plainMix)->Apply(channelCounts);
BENCHMARK_TEMPLATE(primitivesPerChannel, bvk::vecAdd2)->Name("primitivesAdd")->Apply(channelCounts);
BENCHMARK_TEMPLATE(plainPerChannel, false)->Name("plainAdd")->Apply(channelCounts);
BENCHMARK_TEMPLATE(primitivesPerChannel, bvk::vecMul)->Name("primitivesMul")->Apply(channelCounts);
BENCHMARK_TEMPLATE(plainPerChannel, true)->Name("plainMul")->Apply(channelCounts);

BENCHMARK_MAIN();
