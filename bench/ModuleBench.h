// What the DSP module benchmarks share: a node stand-in with parameters and one channel
// per extra input port, module creation as a node does it, and the per-sample counters.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"

namespace modbench {

class BenchHost : public bvk::CAudioModuleHost {
 public:
  std::map<int32_t, std::unique_ptr<bvk::CAudioParamStorage>> params;
  std::map<uint32_t, bvk::CAudioChannelSlot*> ports;  // the channel of each port beyond 0

  void set(int32_t id, double v) {
    auto& s = params[id];
    if (!s) s = std::make_unique<bvk::CAudioParamStorage>();
    bvk::CAudioParamChange c;
    c.group = bvk::CAudioParamChange::allGroups;
    c.count = 1;
    c.values = &v;
    s->setValues(c);
  }
  void regModuleParam(int32_t id, bvk::CAudioParamStorage** storage) override {
    auto it = params.find(id);
    if (it != params.end()) *storage = it->second.get();
  }
  void findInputChannels(bvk::CAudioChannelSlot** results, const bvk::CAudioChannelRec* const*, int32_t count,
                         uint32_t portId) override {
    auto it = ports.find(portId);
    for (int32_t i = 0; i < count; ++i) results[i] = it == ports.end() ? nullptr : it->second;
  }
  bvk::CObject* getModuleDefinition() override { return nullptr; }
};

// A module at 48 kHz over the given port-0 slots (one output each), after its first
// update, set to blocks of blockLength samples.
template <class M>
M* makeModule(BenchHost& host, bvk::CAudioBlockPool* pool, bvk::CAudioChannelSlot* inputs, uint32_t inputCount,
              uint32_t blockLength) {
  M* m = new M();
  m->hostNode = &host;
  m->blockPool = pool;
  m->setParamCount(8);
  m->regParams();
  for (uint32_t k = 0; k < inputCount; ++k) {
    m->inputs[k] = &inputs[k];
    m->outputs[k].channel = k;
  }
  m->inputCount = m->outputCount = inputCount;
  m->sampleRate = 48000.0;
  m->readAttrs();
  m->layoutChanged = m->paramsChanged = true;
  m->markAllParamsChanged();
  m->updateParams();
  m->layoutChanged = m->paramsChanged = false;
  m->clearParamFlags();
  m->blockLength = blockLength;
  return m;
}

// Items (samples) and the "time/sample" counter of a run of blocks.
inline void countSamples(benchmark::State& state, uint32_t blockLength) {
  const double samples = static_cast<double>(state.iterations()) * blockLength;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace modbench
