// Helpers of the registry, preset-operation and undo tests: the fixture description
// "Registry.xml" (embedded as paramRegistryResources with its factory bank and mode
// list), an undo history that counts its notifications, plug-in instances made from
// the template "reg-plugin", a notification recorder and preset images.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioParamUndo.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Objects/CObjectFactory.h"
#include "RuntimeSupport.h"

namespace bvk {
extern const CResourceTableEntry paramRegistryResources[];
}

namespace paramtest {

using bvk::CAudioParamRegistry;
using bvk::CAudioParamUndo;
using bvk::CAudioParamUndoStep;
using bvk::CAudioPreset;
using bvk::CAudioPresetBank;

// The undo history of the editor link, as far as these tests need it: it finds the
// collector through "param-collector" and counts its notifications.
class TestUndo : public CAudioParamUndo {
 public:
  [[nodiscard]] CError* init() override {
    if (CError* err = CAudioParamUndo::init()) return err;
    return findObjectByAttr(collector, "param-collector", true);
  }
  void onHistoryChanged() override { changes.fetch_add(1); }
  std::vector<std::string> titles() {
    bvk::CStringArray t;
    int32_t position = 0;
    getStepTitles(t, position);
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.count; ++i) out.push_back(str(*t[i]));
    out.push_back("@" + std::to_string(position));
    return out;
  }
  std::atomic<int> changes{0};
};

// The fixture's shared tree, loaded once per test, with "test:param-undo" registered.
class RegistryTree : public SharedTree {
 public:
  RegistryTree() : SharedTree(load()) {}

 private:
  static const char* load() {
    static bool registered = false;
    if (!registered) {
      registered = true;
      bvk::CResourceReader::registerTable(bvk::paramRegistryResources);
      static bvk::CObjectClassInfo info;
      CObject::regAttrs(info);
      CError::destroy(CObject::registerCreator(CString("test:param-undo"), bvk::createObjectOf<TestUndo>, &info));
    }
    return "Registry.xml";
  }
};

// The parameters of the fixture, below "plugin.modMain." ("extra" is left for the
// presets to create).
inline const std::vector<const char*>& fixtureParams() {
  static const std::vector<const char*> names = {
      "gain", "drive", "pairs", "persist", "plain", "color", "preset-name", "instance-name", "io-params.group-names",
      "modTarnovelite.mode", "modTarnovelite.mode-params.attack-type", "modTarnovelite.mode-params.tr-attack",
      "modTarnovelite.mode-params.mode-name", "modTarnovelite.style", "modTarnovelite.style-params.attack-type",
      "modTarnovelite.filter-params.sc-freq",
      "modTarnovelite.filter-params.filter-name"};
  return names;
}

// One instance "plugin" of the template "reg-plugin". With bind, every fixture
// parameter gets its definition (as the graph's set-up gives it), the collector binds
// (the master registry applies its start-up preset) and the queue reaches the audio side.
struct Plugin {
  explicit Plugin(SharedTree& tree, bool bind = true) {
    CError* err = tree.root->createChild(plugin, CString("reg-plugin"), CString("plugin"), true, nullptr, nullptr);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
    if (!plugin) return;
    env = dynamic_cast<bvk::CAudioEnv*>(plugin->findObject(CString(".audio-env")));
    collector = dynamic_cast<CAudioParamCollector*>(plugin->findObject(CString(".param-collector")));
    undo = dynamic_cast<TestUndo*>(plugin->findObject(CString(".interface-base")));
    master = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(CString(".param-registry")));
    mode = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(CString(".param-registry-mode")));
    filter = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(CString(".param-registry-filter")));
    if (bind) {
      bindDefinitions();
      bindCollector();
    }
  }
  // Every fixture parameter gets its definition, its audio values written at once.
  void bindDefinitions() {
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    CParamUpdateContext now;
    now.applyNow = 1;
    for (const char* name : fixtureParams()) EXPECT_TRUE(param(name)->bindDefinition(remaps, nullptr, now)) << name;
  }
  // The collector binds (the master registry applies its start-up preset); the queue
  // reaches the audio side.
  void bindCollector() {
    collector->bindParams();
    collector->applyQueuedChanges();
  }
  // "plugin.modMain.<name>".
  CAudioParam* param(const std::string& name) const {
    return collector->getParam(CString(("plugin.modMain." + name).c_str()));
  }
  bvk::CObject* plugin = nullptr;
  bvk::CAudioEnv* env = nullptr;
  CAudioParamCollector* collector = nullptr;
  TestUndo* undo = nullptr;
  CAudioParamRegistry* master = nullptr;
  CAudioParamRegistry* mode = nullptr;
  CAudioParamRegistry* filter = nullptr;
};

// The notifications of a registry, as the payloads seen.
struct RegistryListener : bvk::CUpdateListener {
  explicit RegistryListener(CAudioParamRegistry* r) { setNotifier(r, 0); }
  ~RegistryListener() override { setNotifier(nullptr, 0); }
  void onUpdate(const bvk::CUpdateInfo* info) override { payloads.push_back(info ? info->payload : nullptr); }
  std::vector<void*> payloads;
};

// A preset's stream form, and back.
inline Bytes presetImage(const CAudioPreset& preset) {
  return written([&](bvk::COutputStream& s) { return preset.save(s); });
}
inline Bytes bankImage(const CAudioPresetBank& bank) {
  return written([&](bvk::COutputStream& s) { return bank.save(s); });
}

// A value blob: the definition path, then a numeric storage image of the groups.
inline bvk::CByteArray numericBlob(const char* path, const std::vector<std::vector<double>>& groups) {
  Bytes b;
  text(b, path);
  u32(b, 1);
  u32(b, 1);
  u32(b, 0);
  u32(b, static_cast<uint32_t>(groups.size()));
  for (const auto& g : groups) {
    u32(b, static_cast<uint32_t>(g.size()));
    for (double v : g) f64(b, v);
  }
  bvk::CByteArray out;
  out.assign(b.data(), static_cast<int32_t>(b.size()));
  return out;
}

// A value blob of a string parameter with one group of one text.
inline bvk::CByteArray stringBlob(const char* path, const std::string& value) {
  Bytes b;
  text(b, path);
  u32(b, 1);  // version
  u32(b, 1);  // element size
  u32(b, 1);  // string
  u32(b, 1);  // one group
  u32(b, 1);  // data section: one item
  u32(b, 1);
  u32(b, 1);
  text(b, value);
  u32(b, 1);  // the group: one element naming item 1
  u32(b, 1);
  bvk::CByteArray out;
  out.assign(b.data(), static_cast<int32_t>(b.size()));
  return out;
}

}  // namespace paramtest
