// Graphs built from the fixture description "Graphs.xml" (embedded as
// graphTestResources): a test module registered only here ("graphtest:modGain", a gain
// of a fixed factor), a plug-in instance's environment and collector, nodes made from
// the definitions under "audio." with their names kept, a source feeding the first
// node, and the block loop's steps.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModNode.h"
#include "Core/CMemoryReader.h"
#include "GraphRig.h"
#include "param/ParamTestSupport.h"

namespace bvk {
extern const CResourceTableEntry graphTestResources[];
}

namespace graphtest {

using bvk::CAudioModule;
using bvk::CAudioModuleParam;
using bvk::CAudioProcess;
using bvk::CAudioProcessTerminalBase;
using bvk::CError;
using bvk::CModOutput;
using bvk::CObject;

// Output = input (delayed by "latency" samples, reported as latency) x "factor"
// (default 1) x parameter 0 (default 1, only when the node allocates it). With
// "delay-param" parameter 0 gives the delay in samples instead of a gain.
class GainModule : public CAudioModule {
 public:
  static constexpr uint32_t maxDelay = 64;

  CAudioModuleParam gain{};
  double factor = 1.0;
  double g = 1.0;
  uint32_t delay = 0;
  uint32_t pos = 0;
  double line[4][maxDelay] = {};
  bool delayFromParam = false;

  void regParams() override {
    if (paramFlags.count > 0) regParam(0, gain);
  }
  void readAttrs() override {
    CObject* def = hostNode ? hostNode->getModuleDefinition() : nullptr;
    factor = def && def->findAttr("factor") ? def->getAttrDouble("factor") : 1.0;
    delayFromParam = def && def->getAttrBool("delay-param");
    setDelay(def ? def->getAttrInt("latency") : 0);
  }
  void updateParams() override {
    g = readParam(gain, 1.0);
    if (!delayFromParam) return;
    setDelay(static_cast<int32_t>(g));
    g = 1.0;
  }
  void setDelay(int32_t samples) {
    delay = samples < 0 ? 0u : samples > static_cast<int32_t>(maxDelay) ? maxDelay : static_cast<uint32_t>(samples);
    for (uint32_t k = 0; k < outputCount; ++k) outputs[k].latency = inputLatency + delay;
  }
  double* process() override {
    double* first = nullptr;
    for (uint32_t k = 0; k < outputCount; ++k) {
      double* out = newOutputBlock(k);
      if (!first) first = out;
      const double* in = getInputBlock(k);
      for (uint32_t i = 0; i < blockLength; ++i) {
        double x = in ? in[i] : 0.0;
        if (delay > 0 && k < 4) {
          const uint32_t at = (pos + i) % delay;
          const double y = line[k][at];
          line[k][at] = x;
          x = y;
        }
        out[i] = x * factor * g;
      }
    }
    pos += blockLength;
    return first;
  }
};

class GainNode : public bvk::CAudioProcessTerminal<GainModule> {
 public:
  // "fail-init": the node's init fails (after the node is made).
  CError* init(bvk::CAudioProcessDefBase* def) override {
    CError* err = CAudioProcessTerminalBase::init(def);
    if (!err && def->getAttrBool("fail-init"))
      err = BVK_ERR_NOTE(nullptr, getName(), "@bvkstr_GainNode_init_Fail Test node refuses to start.");
    return err;
  }
};

class GainDef : public bvk::CAudioNodeDef<GainNode> {};

inline void registerTestModule() {
  static bool done = false;
  if (done) return;
  done = true;
  static bvk::CObjectClassInfo info;
  CObject::regAttrs(info);
  CError::destroy(CObject::registerCreator(CString("graphtest:modGain"), bvk::createObjectOf<GainDef>, &info));
  bvk::CResourceReader::registerTable(bvk::graphTestResources);
}

// The fixture's shared tree (another embedded description of the table when named).
class GraphTree : public paramtest::SharedTree {
 public:
  explicit GraphTree(const char* description = "Graphs.xml") : SharedTree(load(description)) {}

 private:
  static const char* load(const char* description) {
    registerTestModule();
    return description;
  }
};

// A plug-in instance: environment, collector, block pool, nodes made from definitions.
struct Instance {
  GraphTree tree;
  bvk::CAudioEnv* env = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  Rig rig;
  std::vector<std::unique_ptr<CString>> names;
  std::vector<CAudioProcessBase*> made;
  SourceNode* src = nullptr;

  explicit Instance(const char* description = "Graphs.xml") : tree(description) {
    env = tree.make<bvk::CAudioEnv>("audio:audio-env", "env", {});
    collector = tree.make<bvk::CAudioParamCollector>("audio:param-collector", "collector", {{"env", "^env"}});
    rig.context.env = env;
    rig.context.collector = collector;
  }
  ~Instance() { teardown(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void teardown() {
    for (CAudioProcessBase* n : made) n->unlinkOutputs();
    for (CAudioProcessBase* n : rig.nodes) n->unlinkOutputs();
    while (!made.empty()) {
      delete made.back();
      made.pop_back();
    }
    rig.destroyNodes();
  }

  // The node of definition "audio.<def>" named "plugin.<name>".
  template <class T = CAudioProcessBase>
  T* make(const char* def, const char* name = nullptr) {
    auto* d = tree.find<bvk::CAudioProcessDefBase>((std::string("audio.") + def).c_str());
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    names.push_back(std::make_unique<CString>((std::string("plugin.") + (name ? name : def)).c_str()));
    CAudioProcessBase* node = nullptr;
    paramtest::Err err(d->instantiate(&node, names.back().get(), &rig.context, 0, 0, rig.pool, false, false));
    EXPECT_FALSE(err.failed()) << err.all();
    if (node) made.push_back(node);
    return dynamic_cast<T*>(node);
  }

  // A source of the channels (group 0) at the rate linked to port 0 of the node.
  SourceNode* feed(CAudioProcessBase* node, std::initializer_list<uint32_t> ids, double rate = 48000.0,
                   uint32_t length = 64) {
    src = rig.make<SourceNode>("plugin.src");
    src->length = length;
    setChannels(src, channels(ids), rate);
    src->addOutputLink(node, 0, 0);
    return src;
  }

  // Writes a value into every group of the parameter's audio values (format set on
  // first use), as the block loop's change list does.
  void setAudio(const char* path, double v) {
    bvk::CAudioParam* p = collector->getParam(CString(path));
    if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
    bvk::CAudioParamChange c;
    c.group = bvk::CAudioParamChange::allGroups;
    c.count = 1;
    c.truncate = 1;
    c.values = &v;
    bvk::CAudioParamCollector::applyToAudio(p, c);
  }
};

// A sink that records every sample of port 0, channel by channel.
inline SinkNode* sinkAfter(Instance& in, CAudioProcessBase* node) {
  auto* sink = in.rig.make<SinkNode>("plugin.sink");
  node->addOutputLink(sink, 0, 0);
  return sink;
}

// The node's short names of a container's sequence, in order.
inline std::vector<std::string> sequenceNames(const CAudioProcess* c) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < c->sequence.count; ++i) {
    const std::string full = coretest::str(c->sequence[i]->getName());
    out.push_back(full.substr(full.rfind('.') + 1));
  }
  return out;
}

}  // namespace graphtest
