// Helpers of the plug-in wrapper tests: the fixture description "Wrapper.xml" (embedded
// as wrapperTestResources) with the tests' probe module and undo history, the
// framework set-up a wrapper needs (shared tree, settings stores over a temporary
// folder, the application object), and a wrapper that records what it tells its host.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Platform/CDenormalGuard.h"
#include "param/RegistrySupport.h"
#include "support/ProductTables.h"

namespace bvk {
extern const CResourceTableEntry wrapperTestResources[];
}

namespace shelltest {

using bvk::CAudioParam;
using bvk::CAudioWrapper;
using bvk::CError;
using bvk::CObject;
using bvk::CString;
using paramtest::str;

// What the probe modules saw, process call by process call.
struct ProbeLog {
  std::vector<uint32_t> lengths;   // block length of each call
  std::vector<uint32_t> modes;     // MXCSR during each call
  std::vector<double> gains;       // the gain in force
  std::function<void(size_t call)> onProcess;  // runs inside each call
  void clear() {
    lengths.clear();
    modes.clear();
    gains.clear();
    onProcess = nullptr;
  }
};
inline ProbeLog& probeLog() {
  static ProbeLog log;
  return log;
}

// Output = input x parameter 0 ("gain", default 1); one module for all channels.
class ProbeModule : public bvk::CAudioModule {
 public:
  bvk::CAudioModuleParam gain{};
  double g = 1.0;

  void regParams() override {
    if (paramFlags.count > 0) regParam(0, gain);
  }
  void updateParams() override { g = readParam(gain, 1.0); }
  double* process() override {
    ProbeLog& log = probeLog();
    log.lengths.push_back(blockLength);
    log.modes.push_back(bvk::CDenormalGuard::modeWord());
    log.gains.push_back(g);
    if (log.onProcess) log.onProcess(log.lengths.size() - 1);
    double* first = nullptr;
    for (uint32_t k = 0; k < outputCount; ++k) {
      double* out = newOutputBlock(k);
      if (!first) first = out;
      const double* in = getInputBlock(k);
      for (uint32_t i = 0; i < blockLength; ++i) out[i] = (in ? in[i] : 0.0) * g;
    }
    return first;
  }
};
class ProbeNode : public bvk::CAudioProcessTerminal<ProbeModule> {};
class ProbeDef : public bvk::CAudioNodeDef<ProbeNode> {};

// The instance's undo history: the registry tests' one.
using TestInterfaceBase = paramtest::TestUndo;

inline void registerTestClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  tarnotest::registerProductTables();
  static bvk::CObjectClassInfo probeInfo;
  CObject::regAttrs(probeInfo);
  CError::destroy(CObject::registerCreator(CString("shelltest:probe"), bvk::createObjectOf<ProbeDef>, &probeInfo));
  static bvk::CObjectClassInfo baseInfo;
  CObject::regAttrs(baseInfo);
  CError::destroy(
      CObject::registerCreator(CString("shelltest:interface-base"), bvk::createObjectOf<TestInterfaceBase>, &baseInfo));
  bvk::CResourceReader::registerTable(bvk::wrapperTestResources);
}

// What a wrapper needs around it: the shared tree of the fixture (or another
// description), settings stores over a temporary folder and the application object.
class Framework {
 public:
  explicit Framework(const char* description = "Wrapper.xml") : tree((registerTestClasses(), description)) {
    saved = bvk::application;
    bvk::application = new bvk::CApplication();
    probeLog().clear();
  }
  ~Framework() {
    delete bvk::application;
    bvk::application = saved;
    probeLog().clear();
  }
  Framework(const Framework&) = delete;
  Framework& operator=(const Framework&) = delete;

  // Sets a project attribute of the shared tree (before a wrapper's init).
  void setProject(const char* name, const char* value) {
    CObject* project = tree.root->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    CError::destroy(project->setAttrString(CString(name), CString(value), true));
  }

  paramtest::SharedTree tree;
  paramtest::StoreFolder stores;
  bvk::CApplication* saved = nullptr;
};

// A wrapper whose host side records what it is told.
class TestWrapper : public CAudioWrapper {
 public:
  struct Edit {
    char kind;  // 'b' begin, 'e' end, 'v' value
    uint32_t index;
    double value;
    bool operator==(const Edit& o) const { return kind == o.kind && index == o.index && value == o.value; }
  };

  void onExtParamChanged(uint32_t index, double value) override { edits.push_back({'v', index, value}); }
  void onProgramChange(const bvk::CUpdateInfo*) override { ++programChanges; }
  void beginHostEdit(uint32_t index) override { edits.push_back({'b', index, 0.0}); }
  void endHostEdit(uint32_t index) override { edits.push_back({'e', index, 0.0}); }
  bool requestWindowResize(int32_t width, int32_t height) override {
    resizes.push_back({width, height});
    return true;
  }
  void onHostEvent(const bvk::CAudioHostEvent& event) override {
    dispatched.push_back({event.offset, event.kind, event.index, event.value, position});
    if (onGeneric) onGeneric(event);
  }
  void onHostParamEvent(const bvk::CAudioHostEvent& event) override {
    dispatched.push_back({event.offset, event.kind, event.index, event.value, position});
    CAudioWrapper::onHostParamEvent(event);
  }
  void notifyEditors(CEditorNotice notice) override { notices.push_back(notice); }
  void onLatencyChanged() override {
    ++latencyChanges;
    CAudioWrapper::onLatencyChanged();
  }

  // "plugin.modMain.<name>".
  CAudioParam* param(const std::string& name) {
    return collector->getParam(CString(("plugin.modMain." + name).c_str()));
  }
  // Group 0 of a parameter, rounded numbers or texts.
  std::vector<double> numbers(const std::string& name) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    return paramtest::row(p->values, 0);
  }
  std::vector<std::string> texts(const std::string& name) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    return paramtest::texts(p->values, 0);
  }
  // Writes group 0 of a parameter from element 0 (an editor's or a preset's write).
  void writeNumbers(const std::string& name, std::vector<double> values) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    paramtest::Rec r(0, 0, std::move(values));
    r.c.sender = nullptr;
    r.c.elementSize = 1;
    p->applyChange(r.c, &lock, bvk::CParamUpdateContext());
  }
  void writeText(const std::string& name, int32_t element, const char* text) {
    CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    p->setString(0, element, CString(text), nullptr, &lock, bvk::CParamUpdateContext());
  }

  struct Dispatch {
    uint32_t offset;
    uint32_t kind;
    int32_t index;
    double value;
    uint32_t position;  // the loop's position when it was dispatched
  };
  std::vector<Edit> edits;
  std::vector<std::pair<int32_t, int32_t>> resizes;
  std::vector<Dispatch> dispatched;
  std::vector<CEditorNotice> notices;
  std::function<void(const bvk::CAudioHostEvent&)> onGeneric;
  int programChanges = 0;
  int latencyChanges = 0;
};

// An initialised and started wrapper of the fixture.
struct Ready {
  Framework fw;
  TestWrapper w;
  Ready() {
    paramtest::Err err(w.init());
    EXPECT_FALSE(err.failed()) << err.all();
    if (!err.failed()) w.postInit();
  }
};

// Fails the test with the error's text.
#define SHELL_EXPECT_OK(expr)                                        \
  do {                                                               \
    paramtest::Err e_(expr);                                         \
    EXPECT_FALSE(e_.failed()) << e_.all();                           \
  } while (0)
#define SHELL_ASSERT_OK(expr)                                        \
  do {                                                               \
    paramtest::Err e_(expr);                                         \
    ASSERT_FALSE(e_.failed()) << e_.all();                           \
  } while (0)

}  // namespace shelltest
