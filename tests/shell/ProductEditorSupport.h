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
#include <optional>
#include <string>
#include <vector>

#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductTestSupport.h"
#include "UI/Styles/CDynamicPalette.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "support/Environment.h"
#include "support/XvfbServer.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CWrapperHost.h"
#ifdef TARNO_GOLDEN_DIR
#include "GoldenImage.h"
#endif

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
inline std::vector<std::string> linesWith(const std::vector<std::string>& log, const std::vector<const char*>& marks) {
  std::vector<std::string> out;
  for (const std::string& l : log)
    for (const char* m : marks)
      if (l.find(m) != std::string::npos) {
        out.push_back(l);
        break;
      }
  return out;
}

// The log lines that tell of broken editor data (colours, ranges, slots and targets not
// found) or of any error, and those with any of the further marks.
inline std::vector<std::string> brokenDataLines(const std::vector<std::string>& log,
                                                std::initializer_list<const char*> more = {}) {
  std::vector<const char*> marks = {"Color not found", "Range not found", "WRONG SLOT INDEX", "Target object not found",
                                    "rror"};
  marks.insert(marks.end(), more.begin(), more.end());
  return linesWith(log, marks);
}

// One gesture of a parameter among the host's edits: a begin, at least one perform, an
// end, every edit of the parameter.
inline void expectHostGesture(const std::vector<bvk::host::CHostEdit>& edits, uint32_t id) {
  using bvk::host::CHostEdit;
  int begins = 0, ends = 0, performs = 0;
  for (const CHostEdit& e : edits) {
    EXPECT_EQ(e.id, id);
    begins += e.kind == CHostEdit::begin;
    ends += e.kind == CHostEdit::end;
    performs += e.kind == CHostEdit::perform;
  }
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits.front().kind, CHostEdit::begin);
  EXPECT_EQ(edits.back().kind, CHostEdit::end);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(performs, 1);
}

#ifdef TARNO_GOLDEN_DIR
// A picture against the program's golden image of that name (channels may differ by the
// tolerance); a failure leaves its pictures in the program's output folder.
inline ::testing::AssertionResult matchesGolden(const std::string& name, const uint8_t* pixels, int width,
                                                int height, int stride, int tolerance) {
  tarnotest::GoldenOptions options;
  options.goldenDir = TARNO_GOLDEN_DIR;
  options.outputDir = TARNO_GOLDEN_OUT;
  options.tolerance = tolerance;
  return tarnotest::matchesGolden(name, pixels, width, height, stride, options);
}
// The same for the picture of an off-screen window.
inline ::testing::AssertionResult matchesGolden(const std::string& name, bvk::CPlatformWindowOffscreen* p,
                                                int tolerance) {
  return matchesGolden(name, p->getPixels(), p->getPixelWidth(), p->getPixelHeight(), p->getStride(), tolerance);
}
#endif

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

// The tests of the product's bundle in a host's window: a private X server of 1024 x 768
// that DISPLAY names; a test is skipped where Xvfb is not installed.
class HostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(1024, 768)) << server.failure();
    display.emplace("DISPLAY", server.display());
  }

  tarnotest::XvfbServer server;
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
};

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

  // Loads the editor's description (the product's "UserInterface.xml", or a test's own)
  // at the scale over the plug-in's tree; the main window's renderer must be there.
  void loadEditor(double scale, const char* description = "UserInterface.xml") {
    audioRoot = plugin->wrapper().root;
    root = new bvk::CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    EDITOR_ASSERT_OK(root->setAttrPointer(bvk::CString("BaseConnectorRootPtr"), &audioRoot, true));
    EDITOR_ASSERT_OK(root->setAttrDouble(bvk::CString("VisualScale"), scale, true));
    EDITOR_ASSERT_OK(root->loadXMLData(bvk::CString(description), true));
    window = find<bvk::CWindowRenderer>("ui.main-window.window-renderer");
    ASSERT_NE(window, nullptr);
  }
  // Loads the product's editor at the scale and settles the link; its palette must be
  // there.
  void openEditor(double scale) {
    ASSERT_NO_FATAL_FAILURE(loadEditor(scale));
    palette = find<bvk::CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    settle();
  }
  // Destroys the editor's tree (a fixture that keeps more of its objects forgets them too).
  virtual void closeEditor() {
    palette = nullptr;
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
  // The host's edits since the last look: one gesture of the parameter (every edit is of
  // it, one begin and one end).
  void expectOneGesture(uint32_t id) {
    const std::vector<bvk::host::CHostEdit> edits = plugin->takeEdits();
    int begins = 0, ends = 0;
    for (const auto& e : edits) {
      EXPECT_EQ(e.id, id);
      begins += e.kind == bvk::host::CHostEdit::begin;
      ends += e.kind == bvk::host::CHostEdit::end;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
  }
  // The link's messages both ways through the plug-in's main loop, rounds times.
  void roundTrip(int rounds = 2) {
    settle();
    for (int i = 0; i < rounds; ++i) {
      plugin->runMainLoop();
      settle();
    }
  }
  // A frame of the main window.
  void frame() { frame(window); }
  // A frame of window w.
  void frame(bvk::CWindowRenderer* w) {
    ASSERT_NE(w, nullptr);
    w->rootView->invalidate();
    EDITOR_ASSERT_OK(w->onRenderTimer());
    pump.runPending();
  }
  template <class T>
  T* find(const std::string& path) {
    return root ? dynamic_cast<T*>(root->findObject(bvk::CString(path.c_str()))) : nullptr;
  }
  static bvk::CPlatformWindowOffscreen* platformOf(bvk::CWindowRenderer* w) {
    return w ? dynamic_cast<bvk::CPlatformWindowOffscreen*>(w->platformWindow.get()) : nullptr;
  }
  bvk::CPlatformWindowOffscreen* platform() const { return platformOf(window); }

  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previous = nullptr;
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  bvk::CObject* audioRoot = nullptr;
  bvk::CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;
  bvk::CDynamicPalette* palette = nullptr;
};

}  // namespace producteditor
