// Helpers of the run-time parameter tests: the fixture description "Runtime.xml"
// (embedded as paramRuntimeResources), plug-in instances made from its template,
// change records, a recording host bridge and undo recorder, a test registry, and
// settings stores over a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistryBase.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "ParamTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry paramRuntimeResources[];
}

namespace paramtest {

using bvk::CAudioParam;
using bvk::CAudioParamChange;
using bvk::CAudioParamCollector;
using bvk::CParamLock;
using bvk::CParamUpdateContext;

// Every group of a parameter; an update context that names no origin.
constexpr uint32_t all = CAudioParamChange::allGroups;
const CParamUpdateContext none;

// The length of each stress case: TARNO_STRESS_SECONDS, 0.25 s by default.
inline double stressSeconds() {
  const char* v = std::getenv("TARNO_STRESS_SECONDS");
  const double s = v ? std::atof(v) : 0.0;
  return s > 0.0 ? s : 0.25;
}

// The fixture's shared tree, loaded once per test.
class RuntimeTree : public SharedTree {
 public:
  RuntimeTree() : SharedTree(load()) {}

 private:
  static const char* load() {
    static bool registered = false;
    if (!registered) bvk::CResourceReader::registerTable(bvk::paramRuntimeResources);
    registered = true;
    return "Runtime.xml";
  }
};

// One plug-in instance made from the template "test-plugin" under the shared root.
struct Instance {
  Instance(SharedTree& tree, const char* name) {
    CError* err = tree.root->createChild(plugin, CString("test-plugin"), CString(name), true, nullptr, nullptr);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
    if (!plugin) return;
    env = dynamic_cast<bvk::CAudioEnv*>(plugin->findObject(CString(".audio-env")));
    collector = dynamic_cast<CAudioParamCollector*>(plugin->findObject(CString(".param-collector")));
    list = dynamic_cast<bvk::CAudioExtParamList*>(plugin->findObject(CString(".ext-param-list")));
  }
  // The parameter of "plugin.modMain.<name>" with its definition attached and the
  // audio values written at once (as while the graph is built).
  CAudioParam* param(const char* name) {
    CAudioParam* p = collector->getParam(CString((std::string("plugin.modMain.") + name).c_str()));
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    CParamUpdateContext now;
    now.applyNow = 1;
    EXPECT_TRUE(p->bindDefinition(remaps, nullptr, now)) << name;
    return p;
  }
  bvk::CObject* plugin = nullptr;
  bvk::CAudioEnv* env = nullptr;
  CAudioParamCollector* collector = nullptr;
  bvk::CAudioExtParamList* list = nullptr;
};

// A change record over the given values.
struct Rec {
  Rec(uint32_t group, int32_t first, std::vector<double> v, bool truncate = false) : values(std::move(v)) {
    c.group = group;
    c.firstElement = first;
    c.count = static_cast<int32_t>(values.size());
    c.truncate = truncate ? 1 : 0;
    c.values = values.empty() ? nullptr : values.data();
  }
  Rec(const Rec& o) : values(o.values), c(o.c) { c.values = values.empty() ? nullptr : values.data(); }
  Rec& operator=(const Rec& o) {
    values = o.values;
    c = o.c;
    c.values = values.empty() ? nullptr : values.data();
    return *this;
  }
  Rec& flags(bool singleGroup, bool singleElement) {
    c.singleGroup = singleGroup ? 1 : 0;
    c.singleElement = singleElement ? 1 : 0;
    return *this;
  }
  std::vector<double> values;
  CAudioParamChange c;
};

// A group of a storage as doubles.
inline std::vector<double> row(const bvk::CAudioParamStorage& s, int32_t group) {
  const int32_t n = s.getElementCount(group) * s.elementSize;
  const double* v = s.getGroupValues(group);
  return v ? std::vector<double>(v, v + n) : std::vector<double>();
}
// The texts of a string storage's group.
inline std::vector<std::string> texts(const bvk::CAudioParamStorage& s, int32_t group) {
  std::vector<std::string> out;
  for (int32_t e = 0; e < s.getElementCount(group); ++e) out.push_back(str(s.readString(group, e)));
  return out;
}

// Records what reaches the host.
struct HostBridge : bvk::CAudioExtParamHostBridge {
  struct Call {
    uint32_t index;
    double value;
  };
  void onExtParamChanged(uint32_t index, double value) override { calls.push_back({index, value}); }
  std::vector<Call> calls;
};

// Records the collector's notifications of one parameter.
struct ChangeListener : bvk::CUpdateListener {
  struct Seen {
    void* sender;
    uint32_t group;
    int32_t first;
    int32_t count;
    std::vector<double> values;
  };
  ChangeListener(CAudioParamCollector* c, CAudioParam* p) { setNotifier(c, static_cast<int64_t>(reinterpret_cast<intptr_t>(p))); }
  ~ChangeListener() override { setNotifier(nullptr, 0); }
  void onUpdate(const bvk::CUpdateInfo* info) override {
    const auto* u = static_cast<const bvk::CAudioParamUpdate*>(info->payload);
    const CAudioParamChange& c = *u->change;
    Seen s{u->sender, c.group, c.firstElement, c.count, {}};
    if (c.values) s.values.assign(c.values, c.values + c.count * c.elementSize);
    seen.push_back(s);
  }
  std::vector<Seen> seen;
};

// Records the undo recorder's calls as "before path g" / "after path g" (with
// " absent" when the flag is set) and the element counts seen.
struct UndoLog : bvk::CAudioParamUndoRecorder {
  void recordBefore(const CString& path, int32_t group, const bvk::CAudioParamStorage& s, bool absent) override {
    add("before", path, group, s, absent);
  }
  void recordAfter(const CString& path, int32_t group, const bvk::CAudioParamStorage& s, bool absent) override {
    add("after", path, group, s, absent);
  }
  void add(const char* what, const CString& path, int32_t group, const bvk::CAudioParamStorage& s, bool absent) {
    calls.push_back(std::string(what) + " " + str(path) + " " + std::to_string(group) + (absent ? " absent" : "") +
                    " n=" + std::to_string(s.getElementCount(group)));
  }
  std::vector<std::string> calls;
};

// A registry as far as the collector sees one; records what it is asked.
class TestRegistry : public bvk::CAudioParamRegistryBase {
 public:
  bool claimParam(const CString& path, CAudioParam* param) override {
    const bool taken = CAudioParamRegistryBase::claimParam(path, param);
    if (taken) claimed.push_back(str(path));
    return taken;
  }
  void applyInitialPreset() override { ++initialPresets; }
  void onSelectorChange(const CAudioParamChange& change, const CParamUpdateContext&) override {
    selections.push_back(change.values ? change.values[0] : -1.0);
  }
  std::vector<std::string> claimed;
  std::vector<double> selections;
  int initialPresets = 0;
};

// A test registry made under the parent by the factory name "test:registry".
inline TestRegistry* makeRegistry(bvk::CObject* parent, const char* name, const char* hierarchy, bool enumerated = false) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    static bvk::CObjectClassInfo info;
    bvk::CObject::regAttrs(info);
    CError::destroy(bvk::CObject::registerCreator(CString("test:registry"), bvk::createObjectOf<TestRegistry>, &info));
  }
  bvk::CObject* child = nullptr;
  CError::destroy(parent->addChild(child, CString("test:registry"), CString(name), false));
  auto* r = dynamic_cast<TestRegistry*>(child);
  if (r) {
    r->hierarchy = CString(hierarchy);
    r->hierarchy.appendChar('.');
    r->isEnumerated = enumerated ? 1 : 0;
  }
  return r;
}

// The three settings stores over a temporary preferences folder while it lives.
class StoreFolder {
 public:
  StoreFolder() {
    saved[0] = bvk::appDataLocal, saved[1] = bvk::appDataGroup, saved[2] = bvk::appDataGlobal;
    bvk::appDataLocal = new bvk::CAppDataLocal("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::appDataGroup = new bvk::CAppDataGroup("Brenvik", "Audio Plug-Ins");
    bvk::appDataGlobal = new bvk::CAppDataGlobal("Brenvik", "Audio Plug-Ins");
  }
  ~StoreFolder() {
    delete bvk::appDataLocal;
    delete bvk::appDataGroup;
    delete bvk::appDataGlobal;
    bvk::appDataLocal = saved[0], bvk::appDataGroup = saved[1], bvk::appDataGlobal = saved[2];
  }
  StoreFolder(const StoreFolder&) = delete;
  StoreFolder& operator=(const StoreFolder&) = delete;

 private:
  const tarnotest::TempFolder folder{"tarno-runtime"};
  const tarnotest::Variable homeSet{"HOME", folder.path()}, configSet{"XDG_CONFIG_HOME", folder.path()};
  bvk::CAppData* saved[3] = {};
};

}  // namespace paramtest
