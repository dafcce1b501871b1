// The Grumel dynamics stages, each driven as its node drives it: one module for one
// channel, a 512-sample block per process call (output block from the pool, released
// again), in time per sample of one channel (the "time/sample" counter in seconds with
// an SI prefix: "2.1n" is 2.1 ns; items are samples). The absolute-value module is the
// floor: a block from the pool and one pass over the samples.
//
//   Abs                    |x|
//   Atk/fixed              attack type 0 (entry 127 of the tables)
//   Atk/adaptive           attack type 1 (entry chosen per sample from the ratio)
//   Atk/adaptiveInverse    attack type 1, reciprocal output
//   Env/single, Env/side   envelope without and with the side signal
//   Env/knee               envelope as the knee runs it on loud material: 200 Hz,
//                          hardness 8 over a gain ratio near 0.47 (the amount at its top)
//   Rls/release            release stage (one logarithm and two divisions per sample)
//   Rls/inverse            release stage, reciprocal gain
//   Rls/noiseKey           release stage on the level of a stereo white-noise key (the
//                          larger magnitude of two channels, every sample different)
//   Rls/noiseKeyDriven     the same at the default drive of 24 dB
//   Rls/rest               release stage on near-silence (the resting twin's input)
//   TR/transient           transient stage, r^6
//   TR/inverse             transient stage, r^4
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Processes/Dynamics/CModAbs.h"
#include "Audio/Processes/Dynamics/CModGrumelAtk.h"
#include "Audio/Processes/Dynamics/CModGrumelEnv.h"
#include "Audio/Processes/Dynamics/CModGrumelRls.h"
#include "Audio/Processes/Dynamics/CModGrumelTR.h"
#include "FFT/DspCpu.h"
#include "ModuleBench.h"

namespace {

constexpr uint32_t blockLength = 512;

// A level signal with transients: a decaying 1 kHz tone retriggered every 4,800 samples.
std::vector<double> levelSignal(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i % 4800) / 48000.0;
    x[i] = 0.01 + std::fabs(std::sin(2 * 3.141592653589793 * 1000.0 * i / 48000.0)) * std::exp(-t * 20.0);
  }
  return x;
}

enum class Signal { level, gain, noiseKey, rest, kneeRef };

template <class M>
void runModule(benchmark::State& state, std::map<int32_t, double> values, Signal kind, bool withSide = false) {
  bvk::CAudioBlockPoolSet set;
  set.init();
  bvk::CAudioBlockPool* pool = set.getPool(0);
  modbench::BenchHost host;
  for (auto& kv : values) host.set(kv.first, kv.second);

  const size_t period = 48000;
  std::vector<double> signal = levelSignal(period + blockLength);
  if (kind == Signal::gain)
    for (double& v : signal) v = 1.0 / (1.0 + 3.0 * v);
  if (kind == Signal::kneeRef)
    for (double& v : signal) v = 0.465 + 0.03 * v;
  if (kind == Signal::noiseKey || kind == Signal::rest) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    const double scale = kind == Signal::rest ? 1e-20 : 1.0;
    for (double& v : signal) v = scale * std::max(std::fabs(noise(rng)), std::fabs(noise(rng)));
  }
  std::vector<double> sideSignal(signal.rbegin(), signal.rend());

  bvk::CAudioChannelRec in0{}, in1{};
  bvk::CAudioChannelSlot slot0 = &in0, slot1 = &in1;
  if (withSide) host.ports[1] = &slot1;
  M* m = modbench::makeModule<M>(host, pool, &slot0, 1, blockLength);

  size_t pos = 0;
  for (auto _ : state) {
    in0.block = pool->allocBlock(blockLength * 8);
    std::memcpy(in0.block, signal.data() + pos, blockLength * sizeof(double));
    if (withSide) {
      in1.block = pool->allocBlock(blockLength * 8);
      std::memcpy(in1.block, sideSignal.data() + pos, blockLength * sizeof(double));
    }
    double* out = m->process();
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    bvk::CAudioBlock::release(out);
    bvk::CAudioBlock::release(in0.block);
    if (withSide) bvk::CAudioBlock::release(in1.block);
    pos = (pos + blockLength) % period;
  }
  delete m;
  set.freeAll();
  modbench::countSamples(state, blockLength);
}

void Abs(benchmark::State& s) { runModule<bvk::CModAbsModule>(s, {}, Signal::level); }
void AtkFixed(benchmark::State& s) { runModule<bvk::CModGrumelAtkModule>(s, {{0, 0.01}, {1, 0}}, Signal::gain); }
void AtkAdaptive(benchmark::State& s) { runModule<bvk::CModGrumelAtkModule>(s, {{0, 0.01}, {1, 1}}, Signal::gain); }
void AtkAdaptiveInverse(benchmark::State& s) {
  runModule<bvk::CModGrumelAtkModule>(s, {{0, 0.01}, {1, 1}, {2, 1}}, Signal::gain);
}
void EnvSingle(benchmark::State& s) { runModule<bvk::CModGrumelEnvModule>(s, {{2, 0.05}}, Signal::gain); }
void EnvSide(benchmark::State& s) { runModule<bvk::CModGrumelEnvModule>(s, {{2, 0.05}}, Signal::gain, true); }
void EnvKnee(benchmark::State& s) { runModule<bvk::CModGrumelEnvModule>(s, {{0, 200.0}, {1, 8.0}}, Signal::kneeRef); }
void RlsRelease(benchmark::State& s) { runModule<bvk::CModGrumelRlsModule>(s, {{1, 4.0}}, Signal::level); }
void RlsInverse(benchmark::State& s) { runModule<bvk::CModGrumelRlsModule>(s, {{1, 4.0}, {2, 1}}, Signal::level); }
void RlsNoiseKey(benchmark::State& s) { runModule<bvk::CModGrumelRlsModule>(s, {}, Signal::noiseKey); }
void RlsNoiseKeyDriven(benchmark::State& s) {
  runModule<bvk::CModGrumelRlsModule>(s, {{1, 15.848931924611133}}, Signal::noiseKey);
}
void RlsRest(benchmark::State& s) { runModule<bvk::CModGrumelRlsModule>(s, {}, Signal::rest); }
void TRTransient(benchmark::State& s) { runModule<bvk::CModGrumelTRModule>(s, {}, Signal::level); }
void TRInverse(benchmark::State& s) { runModule<bvk::CModGrumelTRModule>(s, {{3, 1}}, Signal::level); }

}  // namespace

BENCHMARK(Abs)->Name("Abs");
BENCHMARK(AtkFixed)->Name("Atk/fixed");
BENCHMARK(AtkAdaptive)->Name("Atk/adaptive");
BENCHMARK(AtkAdaptiveInverse)->Name("Atk/adaptiveInverse");
BENCHMARK(EnvSingle)->Name("Env/single");
BENCHMARK(EnvSide)->Name("Env/side");
BENCHMARK(EnvKnee)->Name("Env/knee");
BENCHMARK(RlsRelease)->Name("Rls/release");
BENCHMARK(RlsInverse)->Name("Rls/inverse");
BENCHMARK(RlsNoiseKey)->Name("Rls/noiseKey");
BENCHMARK(RlsNoiseKeyDriven)->Name("Rls/noiseKeyDriven");
BENCHMARK(RlsRest)->Name("Rls/rest");
BENCHMARK(TRTransient)->Name("TR/transient");
BENCHMARK(TRInverse)->Name("TR/inverse");
int main(int argc, char** argv) {
  // The processor variant the product runs on (the plug-in selects it at load time): the
  // release stage's curve is the variant's kernel.
  dspInit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
