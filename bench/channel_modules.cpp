// The channel modules, each driven as its node drives it: 512-sample blocks, output
// blocks from the pool and released again, in time per sample of one channel (the
// "time/sample" counter; items are samples). Pass-through cases show the cost of a
// block handed on without copying.
//
//   Gain/unity, Gain/scale, Gain/mute      pass-through, x g, noise fill
//   Bypass/main, Bypass/noise              pass-through, noise fill
//   TubeAmp                                the shaper with the preset's settings
//   Mix/half, Mult/multiply                two-port kernels
//   SignalMix/unity, SignalMix/gain        (b + (a - b) c) [g']
//   Leveler/<n>/<mode>                     n channels (time per sample of all of them):
//                                          full (max, full link), partial (min, blend 0.5,
//                                          link 0.5), power (mean square, full link, root)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Processes/Dynamics/CModLeveler.h"
#include "Audio/Processes/Dynamics/CModTubeAmp.h"
#include "Audio/Processes/Mixing/CModGain.h"
#include "Audio/Processes/Mixing/CModMix.h"
#include "Audio/Processes/Mixing/CModSignalMix.h"
#include "Audio/Processes/Routing/CModBypass.h"
#include "ModuleBench.h"

namespace {

constexpr uint32_t blockLength = 512;

struct Setup {
  std::map<int32_t, double> values;
  uint32_t mainChannels = 1;  // inputs on port 0
  uint32_t otherPorts = 0;    // ports 1.. with one channel each
};

template <class M>
void runModule(benchmark::State& state, const Setup& setup) {
  bvk::CAudioBlockPoolSet set;
  set.init();
  bvk::CAudioBlockPool* pool = set.getPool(0);
  modbench::BenchHost host;
  for (auto& kv : setup.values) host.set(kv.first, kv.second);

  const uint32_t channels = setup.mainChannels + setup.otherPorts;
  std::vector<bvk::CAudioChannelRec> recs(channels);
  std::vector<bvk::CAudioChannelSlot> slots;
  for (auto& rec : recs) slots.push_back(&rec);
  for (uint32_t p = 1; p <= setup.otherPorts; ++p) host.ports[p] = &slots[setup.mainChannels + p - 1];

  std::vector<std::vector<double>> signals(channels, std::vector<double>(blockLength));
  for (uint32_t k = 0; k < channels; ++k)
    for (uint32_t i = 0; i < blockLength; ++i)
      signals[k][i] = 0.5 + 0.4 * std::sin(0.01 * (k + 1) * i);  // positive: a control or level signal

  M* m = modbench::makeModule<M>(host, pool, slots.data(), setup.mainChannels, blockLength);

  for (auto _ : state) {
    for (uint32_t k = 0; k < channels; ++k) {
      recs[k].block = pool->allocBlock(blockLength * 8);
      std::memcpy(recs[k].block, signals[k].data(), blockLength * sizeof(double));
    }
    benchmark::DoNotOptimize(m->process());
    benchmark::ClobberMemory();
    for (uint32_t k = 0; k < m->outputCount; ++k) bvk::CAudioBlock::release(m->outputs[k].block);
    for (auto& rec : recs) bvk::CAudioBlock::release(rec.block);
  }
  delete m;
  set.freeAll();
  modbench::countSamples(state, blockLength);
}

const std::map<int32_t, double> tubePreset{
    {0, 7.0}, {1, 0.6291655290358853}, {2, 0.8}, {3, 1.0015397408783866}, {4, 0.8912509381337456}};

void GainUnity(benchmark::State& s) { runModule<bvk::CModGainModule>(s, {{{0, 1.0}}}); }
void GainScale(benchmark::State& s) { runModule<bvk::CModGainModule>(s, {{{0, 0.7}}}); }
void GainMute(benchmark::State& s) { runModule<bvk::CModGainModule>(s, {{{1, 1.0}}}); }
void BypassMain(benchmark::State& s) { runModule<bvk::CModBypassModule>(s, {{}, 1, 1}); }
void BypassNoise(benchmark::State& s) { runModule<bvk::CModBypassModule>(s, {{{0, 1.0}}}); }
void TubeAmp(benchmark::State& s) { runModule<bvk::CModTubeAmpModule>(s, {tubePreset}); }
void MixHalf(benchmark::State& s) { runModule<bvk::CModMixModule>(s, {{{0, 0.5}}, 1, 1}); }
void MultMultiply(benchmark::State& s) { runModule<bvk::CModMultModule>(s, {{}, 1, 1}); }
void SignalMixUnity(benchmark::State& s) { runModule<bvk::CModSignalMixModule>(s, {{}, 1, 2}); }
void SignalMixGain(benchmark::State& s) { runModule<bvk::CModSignalMixModule>(s, {{{0, 2.0}}, 1, 2}); }

void Leveler(benchmark::State& s, uint32_t n, int mode) {
  std::map<int32_t, double> v;
  if (mode == 0) v = {{2, 1.0}};
  if (mode == 1) v = {{0, 1.0}, {1, 0.5}, {2, 0.5}};
  if (mode == 2) v = {{1, 1.0}, {2, 1.0}, {3, 1.0}};
  runModule<bvk::CModLevelerModule>(s, {v, n, 0});
}

}  // namespace

BENCHMARK(GainUnity)->Name("Gain/unity");
BENCHMARK(GainScale)->Name("Gain/scale");
BENCHMARK(GainMute)->Name("Gain/mute");
BENCHMARK(BypassMain)->Name("Bypass/main");
BENCHMARK(BypassNoise)->Name("Bypass/noise");
BENCHMARK(TubeAmp)->Name("TubeAmp");
BENCHMARK(MixHalf)->Name("Mix/half");
BENCHMARK(MultMultiply)->Name("Mult/multiply");
BENCHMARK(SignalMixUnity)->Name("SignalMix/unity");
BENCHMARK(SignalMixGain)->Name("SignalMix/gain");
BENCHMARK_CAPTURE(Leveler, full2, 2, 0)->Name("Leveler/2/full");
BENCHMARK_CAPTURE(Leveler, partial2, 2, 1)->Name("Leveler/2/partial");
BENCHMARK_CAPTURE(Leveler, power2, 2, 2)->Name("Leveler/2/power");
BENCHMARK_CAPTURE(Leveler, full8, 8, 0)->Name("Leveler/8/full");
BENCHMARK_CAPTURE(Leveler, partial8, 8, 1)->Name("Leveler/8/partial");
BENCHMARK_CAPTURE(Leveler, power8, 8, 2)->Name("Leveler/8/power");
BENCHMARK_MAIN();
