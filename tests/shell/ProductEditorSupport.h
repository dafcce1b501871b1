// Helpers of the product editor's end-to-end tests: an error as text (and the assertion
// that there was none), the log lines that carry given marks, the palette blob of a
// colour scheme preset, and the fixture that opens the product's plug-in over its
// wrapper and loads the product's editor into a root of its own in the off-screen
// window system.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductTestSupport.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CWrapperHost.h"

namespace producteditor {

// The error's text (empty for none); the error is destroyed.
inline std::string errorText(bvk::CError* err) {
  if (!err) return std::string();
  const std::string s = producttest::str(bvk::CError::toString(err));
  bvk::CError::destroy(err);
  return s;
}

#define EDITOR_ASSERT_OK(expr)                                \
  do {                                                        \
    const std::string e_ = producteditor::errorText(expr);    \
    ASSERT_TRUE(e_.empty()) << e_;                            \
  } while (0)

// The log lines that hold any of the marks.
inline std::vector<std::string> linesWith(const std::vector<std::string>& log,
                                          std::initializer_list<const char*> marks) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    for (const char* m : marks)
      if (l.find(m) != std::string::npos) {
        out.push_back(l);
        break;
      }
  return out;
}

// The palette blob of a colour scheme preset of the product's list, as the palette
// parameter holds it (the blob stands whole inside the preset's value bytes).
inline bool schemeBlob(const bvk::CAudioPreset& preset, bvk::CByteArray& out) {
  const bvk::CByteArray* value = nullptr;
  for (auto* n = preset.values.first(); n; n = bvk::CAudioPreset::ValueMap::next(n))
    if (producttest::str(n->key) == "palette") value = &n->value;
  if (!value) return false;
  // Version 1, then the first record's name ("Action", the first editable colour by name).
  static const uint8_t start[] = {1, 0, 0, 0, 6, 0, 0, 0, 'A', 'c', 't', 'i', 'o', 'n'};
  const uint8_t* begin = value->data;
  const uint8_t* end = value->data + value->size;
  const uint8_t* at = std::search(begin, end, std::begin(start), std::end(start));
  if (at == end) return false;
  return out.assign(at, static_cast<int32_t>(end - at));
}

// A bundle's plug-in through the VST 3 host, set up for 48 kHz in blocks of up to 256
// frames and active.
inline void openActiveBundle(const char* bundle, std::unique_ptr<bvk::host::CPluginInstance>& plugin) {
  EDITOR_ASSERT_OK(bvk::host::openVst3Plugin(bundle, nullptr, plugin));
  bvk::host::CProcessSetup setup;
  setup.sampleRate = 48000.0;
  setup.maxBlockSize = 256;
  EDITOR_ASSERT_OK(plugin->setup(setup));
  EDITOR_ASSERT_OK(plugin->activate());
}

// The product's plug-in over its wrapper and, once loadEditor ran, the product's editor
// in a root of its own, in the off-screen window system driven by the main loop's pump.
class EditorFixture : public ::testing::Test {
 protected:
  // The window system and the plug-in; the log of the set-up is dropped.
  void SetUp() override {
    ASSERT_TRUE(pump.attach());
    system.followClock(&pump);
    previous = bvk::CPlatformWindowSystem::setCurrent(&system);
    EDITOR_ASSERT_OK(bvk::host::openWrapperPlugin(plugin));
    producttest::console().take();
  }
  void TearDown() override {
    closeEditor();
    plugin.reset();
    pump.runPending();
    bvk::CPlatformWindowSystem::setCurrent(previous);
    pump.detach();
  }

  // Loads "UserInterface.xml" at the scale over the plug-in's tree; the main window's
  // renderer must be there.
  void loadEditor(double scale) {
    audioRoot = plugin->wrapper().root;
    root = new bvk::CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    EDITOR_ASSERT_OK(root->setAttrPointer(bvk::CString("BaseConnectorRootPtr"), &audioRoot, true));
    EDITOR_ASSERT_OK(root->setAttrDouble(bvk::CString("VisualScale"), scale, true));
    EDITOR_ASSERT_OK(root->loadXMLData(bvk::CString("UserInterface.xml"), true));
    window = find<bvk::CWindowRenderer>("ui.main-window.window-renderer");
    ASSERT_NE(window, nullptr);
  }
  // Destroys the editor's tree (a fixture that keeps more of its objects forgets them too).
  virtual void closeEditor() {
    if (!root) return;
    bvk::CObject::destroyTree(root);
    root = nullptr;
    window = nullptr;
    pump.runPending();
  }
  // The main loop's share: the link's messages both ways.
  void settle() {
    pump.runPending();
    auto* connector = find<bvk::CParamInterfaceClientConnectorUni>("ui.client-connector");
    ASSERT_NE(connector, nullptr);
    EDITOR_ASSERT_OK(connector->poll());
    pump.runPending();
  }
  // A frame of the main window.
  void frame() {
    window->rootView->invalidate();
    EDITOR_ASSERT_OK(window->onRenderTimer());
    pump.runPending();
  }
  template <class T>
  T* find(const std::string& path) {
    return root ? dynamic_cast<T*>(root->findObject(bvk::CString(path.c_str()))) : nullptr;
  }
  static bvk::CPlatformWindowOffscreen* platformOf(bvk::CWindowRenderer* w) {
    return w ? dynamic_cast<bvk::CPlatformWindowOffscreen*>(w->platformWindow) : nullptr;
  }
  bvk::CPlatformWindowOffscreen* platform() const { return platformOf(window); }

  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previous = nullptr;
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  bvk::CObject* audioRoot = nullptr;
  bvk::CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;
};

}  // namespace producteditor
