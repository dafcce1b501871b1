// Drives DSP modules directly, as a terminal node would: a block pool, channel records
// and port slots for input ports 0 and 1, parameter storages registered by id through a
// small host, a definition object for the module's attributes, and the node's call
// order (regParams, readAttrs, updateParams with every flag set, then process block by
// block).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"

namespace dsptest {

// A numeric parameter storage holding one value in group 0 (format: element size 1).
inline void setStorageValue(bvk::CAudioParamStorage& s, double v) {
  bvk::CAudioParamChange c;
  c.group = bvk::CAudioParamChange::allGroups;
  c.count = 1;
  c.truncate = 1;
  c.values = &v;
  s.setValues(c);
}

// Collects log texts while alive.
class LogCapture : public bvk::CConsole {
 public:
  std::vector<std::string> lines;
  LogCapture() : m_prev(bvk::logConsole.exchange(this)) {}
  ~LogCapture() override { bvk::logConsole.store(m_prev); }
  void clear() override { lines.clear(); }
  void print(const char* text) override { lines.emplace_back(text); }

 private:
  bvk::CConsole* m_prev;
};

// A parameter change (or a layout change) as the node delivers it: every flag set for
// updateParams, cleared after it.
inline void updateModule(bvk::CAudioModule* module, bool layout) {
  module->layoutChanged = layout;
  module->paramsChanged = true;
  module->markAllParamsChanged();
  module->updateParams();
  module->layoutChanged = module->paramsChanged = false;
  module->clearParamFlags();
}

class TestHost : public bvk::CAudioModuleHost {
 public:
  std::map<int32_t, bvk::CAudioParamStorage*> params;
  std::string path = "plugin.modMain.modTest";
  bvk::CObject* definition = nullptr;
  // Input port 1: its channel slots (null entries for absent channels).
  std::vector<bvk::CAudioChannelSlot> port1;
  bool hasPort1 = false;

  void regModuleParam(int32_t id, bvk::CAudioParamStorage** storage) override {
    auto it = params.find(id);
    if (it == params.end()) {
      logMissingParam(id, path.c_str());
      return;
    }
    *storage = it->second;
  }

  void findInputChannels(bvk::CAudioChannelSlot** results, const bvk::CAudioChannelRec* const* wanted, int32_t count,
                         uint32_t portId) override {
    if (count < 1) return;
    for (int32_t i = 0; i < count; ++i) results[i] = nullptr;
    if (portId != 1 || !hasPort1) return;
    for (int32_t i = 0; i < count; ++i) {
      for (auto& slot : port1)
        if (slot->channel == wanted[i]->channel && slot->group == wanted[i]->group) {
          results[i] = &slot;
          break;
        }
      if (count == 1 && !results[0])
        for (auto& slot : port1)
          if (slot->group == wanted[0]->group) results[0] = &slot;
    }
  }

  bvk::CObject* getModuleDefinition() override { return definition; }
  const char* getParamPath() override { return path.c_str(); }
};

// One module in a rig.
template <class M>
class Rig {
 public:
  bvk::CAudioBlockPoolSet set;
  bvk::CAudioBlockPool* pool = nullptr;
  TestHost host;
  std::map<int32_t, std::unique_ptr<bvk::CAudioParamStorage>> storages;
  bvk::CAudioChannelRec in0{}, in1{};  // port 0 channel, port 1 channel
  bvk::CAudioChannelSlot slot0 = &in0;
  M* module = nullptr;
  bvk::CObject* def = nullptr;
  // create gives the node a parameter (without values) for every id the module asks
  // for, so that later setParam calls reach the registered storages.
  bool storageForEveryId = true;
  // The node's environment pointer, handed to the module (filter modules: their DSP
  // context).
  void* environment = nullptr;
  // The latency of the node's input, handed to the module.
  uint32_t inputLatency = 0;

  Rig() {
    set.init();
    pool = set.getPool(0);
    def = new bvk::CObject();
    def->initAsRoot(nullptr);
    host.definition = def;
  }
  ~Rig() {
    delete module;
    bvk::CObject::destroyTree(def);
    set.freeAll();
  }

  // The node's parameter with that id, made on first use (no values).
  bvk::CAudioParamStorage& storage(int32_t id) {
    auto& s = storages[id];
    if (!s) s = std::make_unique<bvk::CAudioParamStorage>();
    host.params[id] = s.get();
    return *s;
  }
  // The value of parameter id.
  void setParam(int32_t id, double v) { setStorageValue(storage(id), v); }
  // A side channel on input port 1 (channel and group as given).
  void addSide(uint32_t channel, uint32_t group) {
    in1.channel = channel;
    in1.group = group;
    host.hasPort1 = true;
    host.port1.push_back(&in1);
  }

  // Creates the module as a node does and runs its first update.
  M* create(double rate, int32_t paramCount, uint32_t channel = 0, uint32_t group = 0) {
    module = new M();
    module->hostNode = &host;
    module->environment = environment;
    module->blockPool = pool;
    module->elementIndex = 0;
    module->setParamCount(paramCount);
    if (storageForEveryId)
      for (int32_t id = 0; id < paramCount; ++id) storage(id);
    module->regParams();
    in0.channel = channel;
    in0.group = group;
    module->groupIndex = group;
    module->channelKind = static_cast<int32_t>(channel);
    module->inputs[0] = &slot0;
    module->inputCount = 1;
    module->outputs[0].channel = channel;
    module->outputs[0].group = group;
    module->outputCount = 1;
    module->sampleRate = rate;
    module->inputLatency = inputLatency;
    module->outputs[0].latency = inputLatency;
    module->readAttrs();
    update(true);
    return module;
  }

  // A parameter change (or a layout change) as the node delivers it.
  void update(bool layout) { updateModule(module, layout); }

  // Runs the module over the signal (and side signal) in blocks of the given lengths,
  // repeated as needed, and returns the output.
  std::vector<double> run(const std::vector<double>& x, const std::vector<double>& side = {},
                          const std::vector<uint32_t>& lengths = {512}) {
    std::vector<double> out;
    size_t pos = 0, k = 0;
    while (pos < x.size()) {
      uint32_t n = lengths[k++ % lengths.size()];
      if (n > x.size() - pos) n = static_cast<uint32_t>(x.size() - pos);
      in0.block = pool->allocBlock(n * 8u);
      std::memcpy(in0.block, x.data() + pos, n * sizeof(double));
      if (!side.empty()) {
        in1.block = pool->allocBlock(n * 8u);
        std::memcpy(in1.block, side.data() + pos, n * sizeof(double));
      }
      module->blockLength = n;
      double* result = module->process();
      EXPECT_EQ(result, module->outputs[0].block);
      out.insert(out.end(), result, result + n);
      bvk::CAudioBlock::release(result);
      bvk::CAudioBlock::release(in0.block);
      in0.block = nullptr;
      if (in1.block) bvk::CAudioBlock::release(in1.block);
      in1.block = nullptr;
      pos += n;
    }
    return out;
  }
};

// ---- references ----------------------------------------------------------------------

using LD = long double;
constexpr LD ldPi = 3.141592653589793238462643383279502884L;

// The one-pole coefficient c - 1 + sqrt((2 - c)^2 - 1), c = cos w, in a form without
// cancellation: d = 1 - c = 2 sin^2(w/2), sqrt(2d + d^2) - d.
inline LD refOnePole(LD w) {
  const LD s = sinl(w / 2);
  const LD d = 2 * s * s;
  return sqrtl(2 * d + d * d) - d;
}

// Checks a one-pole coefficient against refOnePole(w): relative 1e-14, plus what the
// rounding of w itself (a few units in the last place) may move it by.
inline void expectOnePole(double got, LD w, const std::string& what) {
  const LD want = refOnePole(w);
  const LD slope = (refOnePole(w * (1 + 1e-9L)) - refOnePole(w * (1 - 1e-9L))) / (2e-9L * w);
  const LD tol = 1e-14L * fabsl(want) + 8 * 2.2e-16L * w * fabsl(slope);
  EXPECT_LE(fabsl(got - want), tol) << what << " got " << got << " want " << static_cast<double>(want);
}

// Compares a module output with a reference, relative to max(1, |ref|).
inline void expectMatches(const std::vector<double>& got, const std::vector<LD>& ref, double tol,
                          const std::string& what) {
  ASSERT_EQ(got.size(), ref.size()) << what;
  int failures = 0;
  for (size_t i = 0; i < got.size() && failures < 5; ++i) {
    const LD scale = fabsl(ref[i]) > 1 ? fabsl(ref[i]) : 1;
    if (!(fabsl(static_cast<LD>(got[i]) - ref[i]) <= tol * scale)) {
      ADD_FAILURE() << what << ": sample " << i << " got " << got[i] << " expected " << static_cast<double>(ref[i]);
      ++failures;
    }
  }
}

// Test signals.
inline std::vector<double> stepSignal(size_t n, size_t at, double before, double after) {
  std::vector<double> x(n, before);
  for (size_t i = at; i < n; ++i) x[i] = after;
  return x;
}

// A level burst: |amp sin| of a 1 kHz tone at 48 kHz between from and to, base elsewhere.
inline std::vector<double> burstSignal(size_t n, size_t from, size_t to, double base, double amp) {
  std::vector<double> x(n, base);
  for (size_t i = from; i < to && i < n; ++i) x[i] = base + amp * std::fabs(std::sin(2 * 3.14159265358979 * 1000.0 * i / 48000.0));
  return x;
}

}  // namespace dsptest
