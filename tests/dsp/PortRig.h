// Drives a module whose node has several input ports and channels: port 0's channels
// are the module's inputs (one output each, as a node fills them), the other ports are
// found through findInputChannels. Blocks are fed per channel and released again after
// each block, outputs included, so that the pool ends with every block on its lists.
#pragma once
#include <deque>

#include "ModuleRig.h"

namespace dsptest {

// The ports of a node; parameters, log lines and the definition are the rig's own.
class PortHost : public bvk::CAudioModuleHost {
 public:
  TestHost* base = nullptr;
  std::map<uint32_t, std::deque<bvk::CAudioChannelSlot>> ports;

  void regModuleParam(int32_t id, bvk::CAudioParamStorage** storage) override { base->regModuleParam(id, storage); }
  bvk::CObject* getModuleDefinition() override { return base->getModuleDefinition(); }
  // As the terminal node finds them: for one channel the exact match of channel and
  // group, else the last slot of the same group; for more channels exact matches only.
  void findInputChannels(bvk::CAudioChannelSlot** results, const bvk::CAudioChannelRec* const* wanted, int32_t count,
                         uint32_t portId) override {
    for (int32_t i = 0; i < count; ++i) results[i] = nullptr;
    auto it = ports.find(portId);
    if (it == ports.end()) return;
    for (int32_t i = 0; i < count; ++i) {
      for (auto& slot : it->second)
        if (slot->channel == wanted[i]->channel && slot->group == wanted[i]->group) {
          results[i] = &slot;
          break;
        }
    }
    if (count == 1 && !results[0])
      for (auto& slot : it->second)
        if (slot->group == wanted[0]->group) results[0] = &slot;
  }
};

// A Rig (pool, parameters, definition, update) whose module sits on a PortHost.
template <class M>
class PortRig {
 public:
  Rig<M> rig;  // destroyed last: deletes the module, then the pool
  PortHost host;
  std::deque<bvk::CAudioChannelRec> recs;
  bvk::CAudioBlockPool* const pool = rig.pool;
  bvk::CObject* const def = rig.def;
  M* module = nullptr;

  PortRig() { host.base = &rig.host; }
  ~PortRig() { endBlock(); }

  bvk::CAudioParamStorage& storage(int32_t id) { return rig.storage(id); }
  void setParam(int32_t id, double v) { rig.setParam(id, v); }
  // A value of one group only (the storage must have its format already).
  void setGroupParam(int32_t id, uint32_t group, double v) {
    bvk::CAudioParamChange c;
    c.group = group;
    c.count = 1;
    c.values = &v;
    storage(id).setValues(c);
  }
  void update(bool layout) { rig.update(layout); }

  // A channel of a port.
  bvk::CAudioChannelRec* addChannel(uint32_t port, uint32_t channel, uint32_t group) {
    recs.push_back({});
    bvk::CAudioChannelRec* rec = &recs.back();
    rec->channel = channel;
    rec->group = group;
    host.ports[port].push_back(rec);
    return rec;
  }

  // Creates the module as a node does (every port-0 channel an input with its own
  // output, the module in the group of the first one) and runs its first update.
  M* create(double rate, int32_t paramCount) {
    module = rig.module = new M();
    module->hostNode = &host;
    module->blockPool = pool;
    module->setParamCount(paramCount);
    for (int32_t id = 0; id < paramCount; ++id) storage(id);
    module->regParams();
    auto& port0 = host.ports[0];
    uint32_t k = 0;
    for (auto& slot : port0) {
      module->inputs[k] = &slot;
      module->outputs[k].channel = slot->channel;
      module->outputs[k].group = slot->group;
      ++k;
    }
    module->inputCount = module->outputCount = k;
    module->groupIndex = k ? port0[0]->group : 0;
    module->channelKind = k ? static_cast<int32_t>(port0[0]->channel) : -1;
    module->sampleRate = rate;
    module->readAttrs();
    update(true);
    return module;
  }

  // Gives a channel a new block holding the values.
  double* feed(bvk::CAudioChannelRec* rec, const std::vector<double>& values) {
    if (rec->block) bvk::CAudioBlock::release(rec->block);
    rec->block = pool->allocBlock(static_cast<uint32_t>(values.size()) * 8u);
    std::memcpy(rec->block, values.data(), values.size() * sizeof(double));
    return rec->block;
  }
  double* feed(bvk::CAudioChannelRec* rec, uint32_t n, double value) {
    return feed(rec, std::vector<double>(n, value));
  }

  // One process call over n samples.
  double* run(uint32_t n) {
    module->blockLength = n;
    return module->process();
  }
  // The samples of output k.
  std::vector<double> out(uint32_t k) const {
    const double* b = module->outputs[k].block;
    return b ? std::vector<double>(b, b + module->blockLength) : std::vector<double>();
  }
  // Drops the outputs' and the inputs' blocks, as the node does after a block.
  void endBlock() {
    if (module)
      for (uint32_t k = 0; k < module->outputCount; ++k) {
        bvk::CAudioBlock::releaseRef(&module->outputs[k].block);
        module->outputs[k].block = nullptr;
      }
    for (auto& rec : recs) {
      bvk::CAudioBlock::releaseRef(&rec.block);
      rec.block = nullptr;
    }
  }
};

}  // namespace dsptest
