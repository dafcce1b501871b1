// Helpers of the product data tests: the product's own load-time set-up (factory tables,
// compiled-in resources, the shared tree built from "SharedData.xml") with the settings
// stores below a fresh folder, a recording log console, and one instance "plugin"
// made from the instance template the shared data names, its parameters bound to their
// definitions the way the graph's nodes bind them.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "App/ProductSetup.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"
#include "param/ParamTestSupport.h"
#include "support/Environment.h"
#include "support/TestFolder.h"
#include "param/RuntimeSupport.h"

namespace producttest {

using bvk::CAudioParam;
using bvk::CAudioParamRegistry;
using bvk::CAudioPreset;
using bvk::CAudioPresetBank;
using bvk::CError;
using bvk::CObject;
using bvk::CString;

using paramtest::Err;
using paramtest::str;

// Keeps every logged text.
class RecordingConsole : public bvk::CConsole {
 public:
  void clear() override {}
  void print(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
  std::vector<std::string> lines;
};

inline RecordingConsole& console() {
  static RecordingConsole c;
  return c;
}

// The logged lines that report errors (their location lines name a source file).
inline std::vector<std::string> errorLines(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    if (l.find("Sources/") != std::string::npos || l.find("rror") != std::string::npos) out.push_back(l);
  return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The settings stores below a fresh folder under $TMPDIR (else /tmp; nothing of the
// user's is read or written: XDG_CONFIG_HOME and HOME name it until it goes), removed
// afterwards with what it holds (no shell: the files one by one, the folders after what
// they hold). Only remove() removes it, after the product's stores are gone: a death
// test's forked child that exits runs the static destructors, and the folder is its
// parent's. A death test's child that runs its test again makes a folder of its own, in
// the folder its parent removes (tests/support/TestMain.cpp).
class SettingsFolder {
 public:
  void make() {
    dir = tarnotest::makeFolder("tarno-product");
    ASSERT_FALSE(dir.empty()) << "cannot make a folder tarno-product-XXXXXX in " << tarnotest::tempRoot() << ": "
                              << std::strerror(errno);
    config.emplace("XDG_CONFIG_HOME", dir);
    home.emplace("HOME", dir);
  }
  void remove() {
    home.reset();
    config.reset();
    if (!dir.empty() && !tarnotest::removeTree(dir)) ADD_FAILURE() << "could not remove " << dir;
  }
  std::string dir;

 private:
  std::optional<tarnotest::Variable> config, home;
};

// The product's set-up, once per test program, over a settings folder of its own.
class ProductEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    settings.make();
    bvk::logConsole.store(&console());
    bvk::loadTimeSetup(bvk::productSetup());
    startLog = console().take();
  }
  void TearDown() override {
    bvk::loadTimeTeardown();
    bvk::logConsole.store(nullptr);
    settings.remove();
  }
  SettingsFolder settings;
  std::vector<std::string> startLog;
};

inline ProductEnvironment* environment() {
  static ProductEnvironment* env =
      static_cast<ProductEnvironment*>(::testing::AddGlobalTestEnvironment(new ProductEnvironment()));
  return env;
}

inline CObject* shared() { return CObject::sharedObject; }

// The run-time path of a definition below "audio." ("plugin." + the rest).
inline std::string runTimePath(CObject* def) {
  const std::string full = str(def->getFullName());
  const std::string from = "audio.";
  const size_t at = full.find(from);
  return at == std::string::npos ? std::string() : "plugin." + full.substr(at + from.size());
}

// Every parameter definition below a definition object that gives a run-time parameter
// (persistent, storable or global): what instantiating the graph registers.
inline void collectRunTimeDefs(CObject* object, std::vector<bvk::CAudioParamDef*>& out) {
  for (CObject* child : object->children) {
    if (!child) continue;
    if (auto* def = dynamic_cast<bvk::CAudioParamDef*>(child)) {
      if (def->info.global) out.push_back(def);
      continue;
    }
    collectRunTimeDefs(child, out);
  }
}

// One instance "plugin" made as the wrapper makes it: a root of its own, the child
// "plugin" from the template named by shared::audio "plugin-tag", every run-time
// parameter of the main graph bound to its definition and the registries bound.
struct Instance {
  Instance() {
    Err made(bvk::application->initRootObject(root, CString()));
    EXPECT_FALSE(made.failed()) << made.all();
    if (!root) return;
    CObject* audio = root->findObject(CString("shared::audio"));
    const CString tag = audio ? audio->getAttrString("plugin-tag") : CString();
    Err child(root->createChild(plugin, tag, CString("plugin"), true, nullptr, nullptr));
    EXPECT_FALSE(child.failed()) << child.all();
    if (!plugin) return;
    collector = find<bvk::CAudioParamCollector>(".param-collector");
    master = find<CAudioParamRegistry>(".param-registry");
    if (!collector) return;
    std::vector<bvk::CAudioParamDef*> defs;
    collectRunTimeDefs(root->findObject(CString("shared::audio.modMain")), defs);
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{CString("plugin"), CString("audio")};
    remaps.append(&pair);
    bvk::CParamUpdateContext now;
    now.applyNow = 1;
    for (bvk::CAudioParamDef* def : defs) {
      const std::string path = runTimePath(def);
      paths.push_back(path);
      EXPECT_TRUE(param(path)->bindDefinition(remaps, nullptr, now)) << path;
    }
    collector->bindParams();
    collector->applyQueuedChanges();
  }
  ~Instance() {
    if (root) CObject::destroyTree(root);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  template <class T>
  T* find(const char* path) {
    return dynamic_cast<T*>(plugin->findObject(CString(path)));
  }
  CAudioParam* param(const std::string& path) const { return collector->getParam(CString(path.c_str())); }
  // "plugin.modMain." + name.
  CAudioParam* main(const std::string& name) const { return param("plugin.modMain." + name); }
  // The numeric values of one group.
  std::vector<double> values(const std::string& name, int32_t group = 0) const {
    return paramtest::row(main(name)->values, group);
  }
  // Element 0 as readers see it (an empty group reads the base row).
  double value(const std::string& name, int32_t group = 0) const {
    return main(name)->values.readValue(group, 0, 0);
  }
  std::string text(const std::string& name, int32_t group = 0, int32_t element = 0) const {
    return str(main(name)->getString(static_cast<uint32_t>(group), element));
  }

  CObject* root = nullptr;
  CObject* plugin = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  CAudioParamRegistry* master = nullptr;
  std::vector<std::string> paths;
};

// A preset list as the registries read it: the item of the settings store (local, or
// global with a leading '/'), else its compiled-in default.
inline bool loadList(const std::string& item, CAudioPresetBank& list) {
  const bool global = !item.empty() && item[0] == '/';
  bvk::CAppData* store = global ? bvk::appDataGlobal : bvk::appDataLocal;
  if (!store) return false;
  bvk::CByteArray bytes;
  store->loadItem(CString((global ? item.substr(1) : item).c_str()), bytes, bvk::CAppData::tagList, false);
  if (bytes.size == 0) return false;
  bvk::CMemoryReader reader(bytes.data, bytes.size);
  int32_t flag = 0;
  Err err(list.loadList(reader, flag));
  EXPECT_FALSE(err.failed()) << err.all();
  return !err.failed() && flag == 1;
}

// The keys of a preset, in stored order.
inline std::vector<std::string> keysOf(const CAudioPreset& preset) {
  std::vector<std::string> out;
  for (auto* n = preset.values.first(); n; n = CAudioPreset::ValueMap::next(n)) out.push_back(str(n->key));
  return out;
}

}  // namespace producttest
