// Hand-wired graph nodes for the node-base tests: a source that delivers a known signal
// per channel, a pass-through node, a relaying node and a sink that keeps what it
// gathered, made on one block pool with one graph context; and a main loop that runs only
// when the test pumps it.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Platform/CMainLoop.h"

namespace graphtest {

using bvk::CAudioBlock;
using bvk::CAudioBlockPool;
using bvk::CAudioBlockPoolSet;
using bvk::CAudioChannelDesc;
using bvk::CAudioProcessBase;
using bvk::CAudioProcessDefBase;
using bvk::CString;

// The test's own main loop: the thread that makes it is the main thread, and posted
// calls and timers (the collector's flush timer among them) run only when the test
// pumps or flushes, never on a thread of their own between a block and the checks that
// follow it (on a loaded machine that thread runs at any moment).
struct PumpedMainLoop {
  bvk::CMainLoopPump pump;
  PumpedMainLoop() { EXPECT_TRUE(pump.attach()); }
};

// A definition that makes no node of its own (the tests make the nodes).
class TestDef : public CAudioProcessDefBase {
 public:
  CAudioProcessBase* createProcess() override { return nullptr; }
};

// The test signal of a channel id at sample t (0.0 before the start).
inline double wave(uint32_t id, int64_t t) {
  return t < 0 ? 0.0 : std::sin(0.05 * static_cast<double>(t) + static_cast<double>(id)) + 0.001 * id;
}

// Delivers, per output channel, fn(id, t - shift) for the samples t of each sub-block.
class SourceNode : public CAudioProcessBase {
 public:
  double (*fn)(uint32_t id, int64_t t) = wave;
  int64_t shift = 0;
  int64_t time = 0;
  uint32_t length = 64;

  void process() override {
    for (uint32_t c = 0; c < outputChannelCount; ++c) {
      const uint32_t id = outputChannels[c].id;
      double* block = blockPool->allocBlock(length * 8u);
      for (uint32_t i = 0; i < length; ++i) block[i] = fn(id, time + i - shift);
      deliverOutput(id, block, length);
    }
    time += length;
  }
};

// Keeps, per port and channel record, the samples it gathered, and what updateParams saw.
class SinkNode : public CAudioProcessBase {
 public:
  struct Seen {
    uint32_t channel, group, latency;
    std::vector<double> samples;
  };
  std::map<uint32_t, std::vector<Seen>> seen;  // of the last sub-block, by port number
  std::map<uint32_t, std::map<uint32_t, std::vector<double>>> history;  // port -> channel -> every sample
  int updates = 0;
  int changedUpdates = 0;
  bool record = true;

  void updateParams() override {
    ++updates;
    if (inputsChanged) ++changedUpdates;
  }
  void process() override {
    gatherInputs();
    if (record) {
      seen.clear();
      for (int32_t p = 0; p < ports.count; ++p) {
        bvk::CAudioProcessPort* port = ports[p];
        for (uint32_t k = 0; k < port->channelCount; ++k) {
          const bvk::CAudioChannelRec* rec = port->channelPtrs[k];
          const double* b = rec->block;
          const bvk::CAudioPortChannel& r = port->channels[k];
          seen[port->number].push_back({r.channel, r.group, r.latency, std::vector<double>(b, b + blockLength)});
          auto& h = history[port->number][r.channel];
          h.insert(h.end(), b, b + blockLength);
        }
      }
    }
    releaseBlocks();
  }
};

// Passes its port-0 channels on unchanged (one more reference), as ids 0-15, with the
// input latency plus its own.
class PassNode : public CAudioProcessBase {
 public:
  uint32_t ownLatency = 0;

  void updateParams() override {
    if (!inputsChanged) return;
    CAudioChannelDesc d[16];
    uint32_t n = 0;
    for (uint32_t k = 0; k < mainPort->channelCount; ++k)
      d[n++] = {mainPort->channels[k].channel, mainPort->channels[k].group, inputLatency + ownLatency};
    setOutputChannels(d, n, inputRate);
  }
  void process() override {
    gatherInputs();
    for (uint32_t k = 0; k < mainPort->channelCount; ++k) {
      double* b = mainPort->channelPtrs[k]->block;
      CAudioBlock::addRef(b);
      deliverOutput(mainPort->channels[k].channel, b, blockLength);
    }
    releaseBlocks();
  }
};

// Relays its port 0 to its consumers (or hands its links to its children).
class RelayNode : public CAudioProcessBase {
 public:
  RelayNode() { deliversOwnOutput = 0; }
  void process() override {
    gatherInputs();
    releaseBlocks();
  }
};

// A block pool, a graph context and the names of the nodes made on them.
struct Rig {
  CAudioBlockPoolSet set;
  CAudioBlockPool* pool = nullptr;
  bvk::CAudioProcessContext context;
  std::vector<std::unique_ptr<CString>> names;
  std::vector<CAudioProcessBase*> nodes;  // destroyed last made first

  Rig() {
    set.init();
    pool = set.getPool(0);
  }
  ~Rig() {
    destroyNodes();
    set.freeAll();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  template <class N>
  N* make(const char* name, CAudioProcessDefBase* def = nullptr) {
    names.push_back(std::make_unique<CString>(name));
    N* n = new N();
    n->name = names.back().get();
    n->blockPool = pool;
    n->context = &context;
    n->env = context.env;
    n->definition = def;
    nodes.push_back(n);
    return n;
  }
  void destroy(CAudioProcessBase* n) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == n) nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
    delete n;
  }
  void destroyNodes() {
    // Links into a node go before it: unlink every producer first.
    for (CAudioProcessBase* n : nodes) n->unlinkOutputs();
    while (!nodes.empty()) {
      delete nodes.back();
      nodes.pop_back();
    }
  }
};

// Output channels of ids 0 .. n-1 (group, latency).
inline std::vector<CAudioChannelDesc> channels(std::initializer_list<uint32_t> ids, uint32_t group = 0,
                                               uint32_t latency = 0) {
  std::vector<CAudioChannelDesc> out;
  for (uint32_t id : ids) out.push_back({id, group, latency});
  return out;
}

inline void setChannels(CAudioProcessBase* node, const std::vector<CAudioChannelDesc>& d, double rate = 48000.0) {
  node->setOutputChannels(d.data(), static_cast<uint32_t>(d.size()), rate);
}

}  // namespace graphtest
