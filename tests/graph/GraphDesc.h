// Graphs built from the fixture description "Graphs.xml" (embedded as
// graphTestResources): a test module registered only here ("graphtest:modGain", a gain
// of a fixed factor), the link state under a name of the tests
// ("graphtest:process-link-state"), and the plug-in instance of GraphInstance.h on that
// tree.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Processes/CModNode.h"
#include "Core/Streams/CMemoryReader.h"
#include "GraphInstance.h"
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
  [[nodiscard]] CError* init(bvk::CAudioProcessDefBase* def) override {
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
  // The product registers no link state; the fixture's graphs make theirs under a name of
  // the tests.
  CError::destroy(CObject::registerCreator(CString("graphtest:process-link-state"),
                                           bvk::createObjectOf<bvk::CAudioProcessLinkStateDef>, &info));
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

using Instance = InstanceOn<GraphTree>;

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
