// The audio side of the editor-side fixtures: one plug-in instance "plugin" made from a
// template of the shared tree, in an audio-side root of its own, with its parameter
// collector and interface base, and the named parameters below "plugin.modMain." bound
// to their definitions (the editor's tests use them as a host's plug-in would); and the
// editor root that reaches it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "param/ParamTestSupport.h"

namespace tarnotest {

// A root of its own with a root context (events work in it).
inline bvk::CObject* newRoot() {
  auto* root = new bvk::CObject();
  root->initAsRoot(new bvk::CObjectRootContext());
  return root;
}

// An editor root whose "BaseConnectorRootPtr" names the audio side's root through
// audioRoot (which must outlive the editor root), with "ui" made from an editor template.
inline bvk::CObject* newEditorRoot(bvk::CObject** audioRoot, const char* editorTemplate, bvk::CObject*& ui) {
  bvk::CObject* root = newRoot();
  paramtest::Err attr(root->setAttrPointer(bvk::CString("BaseConnectorRootPtr"), audioRoot, true));
  EXPECT_FALSE(attr.failed()) << attr.all();
  paramtest::Err err(root->createChild(ui, bvk::CString(editorTemplate), bvk::CString("ui"), true, nullptr, nullptr));
  EXPECT_FALSE(err.failed()) << err.all();
  return root;
}

class FixturePlugin {
 public:
  FixturePlugin(const char* templateName, const std::vector<const char*>& params) {
    root = newRoot();
    paramtest::Err err(
        root->createChild(plugin, bvk::CString(templateName), bvk::CString("plugin"), true, nullptr, nullptr));
    EXPECT_FALSE(err.failed()) << err.all();
    if (!plugin) return;
    collector = find<bvk::CAudioParamCollector>(".param-collector");
    base = find<bvk::CAudioInterfaceBase>(".interface-base");
    if (!collector) {
      ADD_FAILURE() << templateName << " has no .param-collector";
      return;
    }
    bvk::CArray<bvk::CAudioParamDefRemap*> remaps;
    bvk::CAudioParamDefRemap pair{bvk::CString("plugin"), bvk::CString("audio")};
    remaps.append(&pair);
    bvk::CParamUpdateContext now;
    now.applyNow = 1;
    for (const char* name : params) {
      bvk::CAudioParam* p = param(name);
      EXPECT_NE(p, nullptr) << name;
      if (p) {
        EXPECT_TRUE(p->bindDefinition(remaps, nullptr, now)) << name;
      }
    }
    collector->bindParams();
    collector->applyQueuedChanges();
  }
  ~FixturePlugin() {
    if (root) bvk::CObject::destroyTree(root);
  }
  FixturePlugin(const FixturePlugin&) = delete;
  FixturePlugin& operator=(const FixturePlugin&) = delete;

  template <class T>
  T* find(const char* path) const {
    return dynamic_cast<T*>(plugin->findObject(bvk::CString(path)));
  }
  // "plugin.modMain.<name>".
  bvk::CAudioParam* param(const std::string& name) const {
    return collector->getParam(bvk::CString(("plugin.modMain." + name).c_str()));
  }
  // The stored values of a group of a numeric parameter (element-size values each).
  std::vector<double> values(const std::string& name, int32_t group = 0) const {
    bvk::CAudioParam* p = param(name);
    std::vector<double> out;
    const int32_t n = p->values.getElementCount(group) * p->values.elementSize;
    const double* v = p->values.getGroupValues(group);
    for (int32_t k = 0; k < n && v; ++k) out.push_back(v[k]);
    return out;
  }
  // Writes elements of a group as the host or the core would (not through the link);
  // the editor hears of it at its next poll.
  void write(const std::string& name, const std::vector<double>& v, uint32_t group = 0, int32_t first = 0) {
    bvk::CAudioParam* p = param(name);
    bvk::CParamLock lock(p, nullptr);
    for (size_t k = 0; k < v.size(); ++k)
      p->writeElement(group, first + static_cast<int32_t>(k), v[k], nullptr, &lock, bvk::CParamUpdateContext());
  }
  // The undo history's step titles, without the initial state.
  std::vector<std::string> history() const {
    bvk::CStringArray titles;
    int32_t position = 0;
    base->getStepTitles(titles, position);
    std::vector<std::string> out;
    for (int32_t i = 1; i < titles.count; ++i) out.push_back(paramtest::str(*titles[i]));
    return out;
  }

  bvk::CObject* root = nullptr;
  bvk::CObject* plugin = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  bvk::CAudioInterfaceBase* base = nullptr;
};

}  // namespace tarnotest
