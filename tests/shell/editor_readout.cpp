// A typed value end to end: the Output read-out of the product's editor takes "-12" and
// Return, and the Output parameter becomes -12 dB as one host edit gesture: in the
// product's bundle in the host library's editor harness on a private Xvfb (keys through
// XTest), and in the product's editor in process over its wrapper (off-screen window
// system), where the change is also one step of the editor's undo history.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Windows/CWindowRenderer.h"
#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::host::CEditorHost;
using bvk::host::CHostEdit;
using bvk::host::CPluginInstance;

// The centre of the Output read-out in the editor window: under the Output knob, in the
// bottom 16 units of the knob's cell (150..212 wide, 172..256 high).
constexpr int readoutX = 181, readoutY = 248;

producttest::ProductEnvironment* const readoutEnv = producttest::environment();

// The Output parameter's value in dB as the plug-in writes it.
double outputDb(CPluginInstance& plugin, uint32_t id) {
  std::string text;
  if (!plugin.paramText(id, plugin.paramValue(id), text)) return 1e9;
  return std::strtod(text.c_str(), nullptr);
}

class EditorReadout : public producteditor::HostWindowTest {};

TEST_F(EditorReadout, TypingAValueInTheHostsWindowIsOneGesture) {
  (void)readoutEnv;
  std::unique_ptr<CPluginInstance> plugin;
  ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
  uint32_t output = 0;
  ASSERT_TRUE(plugin->findParam("Output", output));
  EXPECT_NEAR(outputDb(*plugin, output), 0.0, 1e-6);
  {
    std::unique_ptr<CEditorHost> editor;
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    // The read-out's part of the editor (its text and the edit box a click opens).
    auto readout = [&] {
      std::vector<uint8_t> rgba, out;
      int w = 0, h = 0;
      if (!editor->capture(rgba, w, h) || w < readoutX + 32 || h < readoutY + 10) return out;
      for (int y = readoutY - 10; y < readoutY + 10; ++y)
        out.insert(out.end(), rgba.begin() + (static_cast<long>(y) * w + readoutX - 32) * 4,
                   rgba.begin() + (static_cast<long>(y) * w + readoutX + 32) * 4);
      return out;
    };
    std::vector<uint8_t> shown;
    ASSERT_EQ(editor->waitFor("the read-out drawn", [&] {
      shown = readout();
      return editor->editorWindow() != 0 && tarnotest::colourCount(shown) > 4u;
    }), "");
    plugin->takeEdits();
    // The click gives the read-out the focus with its text selected (waited for); the
    // keys replace it.
    editor->click(readoutX, readoutY);
    ASSERT_EQ(editor->waitFor("the read-out's edit box", [&] { return readout() != shown; }), "");
    for (const char* k : {"minus", "1", "2", "Return"}) {
      ASSERT_TRUE(editor->key(k)) << k;
      editor->runFor(0.05);
    }
    ASSERT_EQ(editor->waitFor("Output at -12 dB", [&] { return std::abs(outputDb(*plugin, output) + 12.0) < 0.05; }), "")
        << outputDb(*plugin, output);
    std::vector<CHostEdit> edits;
    EXPECT_EQ(editor->waitFor("the typed value's gesture to end", [&] {
      for (const CHostEdit& e : plugin->takeEdits()) edits.push_back(e);
      return !edits.empty() && edits.back().kind == CHostEdit::end;
    }), "");
    producteditor::expectHostGesture(edits, output);
  }
  plugin->deactivate();
  plugin.reset();
}

class EditorReadoutInProcess : public producteditor::EditorFixture {};

TEST_F(EditorReadoutInProcess, TypingAValueIsOneUndoStep) {
  uint32_t output = 0;
  ASSERT_TRUE(plugin->findParam("Output", output));

  ASSERT_NO_FATAL_FAILURE(loadEditor(1.0));
  auto* client = find<bvk::CAudioInterfaceClient>("ui.interface-client");
  auto* readout = find<bvk::CReadOutAlt>("ui.main-window.body.dynamics.row2.output.readout.value");
  ASSERT_NE(client, nullptr);
  ASSERT_NE(readout, nullptr);
  settle();
  EXPECT_EQ(producttest::str(readout->editText), "0.0");
  plugin->takeEdits();

  ASSERT_NE(platform(), nullptr);
  EDITOR_ASSERT_OK(window->updateActualPos(true));
  const double x = window->actualX + readoutX, y = window->actualY + readoutY;
  system.injectMouseMove(platform(), x, y);
  system.injectMouseDown(platform(), bvk::platformButtonLeft, x, y, 1);
  system.injectMouseUp(platform(), bvk::platformButtonLeft, x, y);
  settle();
  EXPECT_TRUE(readout->isFocused);
  for (int32_t code : {int32_t{'-'}, int32_t{'1'}, int32_t{'2'}, int32_t{bvk::CReadOutAlt::keyReturn}}) {
    // The window drops the keys still queued after each one it handles: one at a time.
    system.injectKey(platform(), code, true);
    system.injectKey(platform(), code, false);
    pump.runPending();
  }
  settle();
  plugin->runMainLoop();
  settle();
  EXPECT_FALSE(readout->isFocused);
  EXPECT_NEAR(outputDb(*plugin, output), -12.0, 0.05);
  producteditor::expectHostGesture(plugin->takeEdits(), output);
  EXPECT_EQ(client->undoTitles.count, 2);
  EXPECT_EQ(client->undoPosition, 1u);
  EXPECT_EQ(producttest::str(readout->editText), "-12.0");
}

}  // namespace
