// The preset manager in the editor harness: the adapter in process over its tests'
// plug-in with the preset fixture as its editor, attached on a private Xvfb through the
// host library's editor harness. The manager opens as a helper window, the factory bank
// saved through the fake chooser and loaded back round-trips every preset, a damaged
// file changes nothing, and the window closes cleanly.
// GoogleTest before the X11 headers: they define plain-word macros.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Editor.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Presets/CFileDialog.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "presetui/FakeChooser.h"
#include "shell/WrapperTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host/CEditorHost.h"

namespace {

using namespace Steinberg;
using bvk::CString;
using bvk::host::CEditorHost;

std::string text(const CString& s) { return paramtest::str(s); }

std::string errorText(bvk::CError* err) {
  if (!err) return std::string();
  const std::string s = text(bvk::CError::toString(err));
  bvk::CError::destroy(err);
  return s;
}

TEST(PresetManagerEditor, AHelperWindowWhoseBankFilesRoundTripThroughTheChooser) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  tarnotest::XvfbServer server;
  ASSERT_TRUE(server.start(800, 600)) << "Xvfb did not start";
  ::setenv("DISPLAY", server.display().c_str(), 1);
  presetuitest::FakeChooser chooser;
  {
    shelltest::Framework framework("Vst3.xml");
    auto* plugin =
        static_cast<CAudioWrapperVST3*>(static_cast<Vst::IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
    IPlugView* v = plugin->createView(Vst::ViewType::kEditor);
    ASSERT_NE(v, nullptr);
    auto* view = static_cast<CAudioWrapperVST3Editor*>(static_cast<Vst::EditorView*>(v));
    std::unique_ptr<CEditorHost> editor;
    const std::string opened = errorText(CEditorHost::open(v, server.display().c_str(), editor));
    ASSERT_EQ(opened, "");
    editor->runFor(0.2);
    bvk::CObject* root = view->getUIRoot();
    ASSERT_NE(root, nullptr);
    auto* shared = dynamic_cast<bvk::CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);

    // The manager opens as a helper window.
    bvk::CAttrMap params;
    ASSERT_EQ(errorText(shared->openWindow(CString("ui.main-window"), CString("preset-manager-window"),
                                           CString("presets"), params, CString(), false)),
              "");
    bvk::CPresetManager* pm = nullptr;
    bvk::CWindowRenderer* window = nullptr;
    ASSERT_TRUE(editor->runUntil(
        [&] {
          pm = dynamic_cast<bvk::CPresetManager*>(root->findObject(CString("ui.main-window.presets.pm")));
          window = dynamic_cast<bvk::CWindowRenderer*>(
              root->findObject(CString("ui.main-window.presets.window-renderer")));
          return pm && window && window->nativeOpen && pm->factoryNames.count > 0;
        },
        5.0));
    ASSERT_NE(window->platformWindow, nullptr);
    EXPECT_EQ(window->platformWindow->getKind(), bvk::CPlatformWindowKind::helper);
    EXPECT_EQ(pm->factoryNames.count, 19);

    // The factory bank saved to a file: the audio side answers, then the file is written.
    bvk::CPresetManager::selectRow(pm->bankList, 1);
    ASSERT_EQ(errorText(pm->onPresetUpdate()), "");
    const std::string file = chooser.folder + "/factory.cbf";
    chooser.answer(chooser.folder + "/factory");
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-save"))), "");
    ASSERT_TRUE(editor->runUntil([&] { return std::ifstream(file).good() && pm->requests.count == 0; }, 5.0));
    const auto calls = chooser.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=Fixture_Factory ROM"), calls[0].end());
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--save"), calls[0].end());

    // Loaded back: the first user bank, every preset of the factory bank in order.
    chooser.answer(file);
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-load"))), "");
    ASSERT_TRUE(editor->runUntil([&] { return pm->banks.getCount() == 1; }, 5.0));
    const bvk::CAudioPresetBank* loaded = pm->banks.getBank(0);
    ASSERT_EQ(loaded->getCount(), pm->factoryNames.count);
    for (int32_t i = 0; i < loaded->getCount(); ++i) {
      EXPECT_EQ(text(loaded->presets[i]->name), text(*pm->factoryNames[i])) << i;
      EXPECT_FALSE(loaded->presets[i]->values.empty()) << i;
    }
    EXPECT_EQ(bvk::CPresetManager::selectedRow(pm->bankList), 2);
    // Saved again from the user bank, the file is the same bank.
    chooser.answer(chooser.folder + "/again.cbf");
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-save"))), "");
    ASSERT_TRUE(editor->runUntil([&] { return std::ifstream(chooser.folder + "/again.cbf").good(); }, 5.0));
    // The banks were read again from the store meanwhile.
    loaded = pm->banks.getBank(0);
    ASSERT_NE(loaded, nullptr);
    bvk::CAudioPresetBank again;
    ASSERT_EQ(errorText(pm->banks.readBankFile(CString((chooser.folder + "/again.cbf").c_str()), again)), "");
    ASSERT_EQ(again.getCount(), loaded->getCount());
    for (int32_t i = 0; i < again.getCount(); ++i) {
      EXPECT_EQ(text(again.presets[i]->name), text(loaded->presets[i]->name));
      EXPECT_EQ(again.presets[i]->values.count, loaded->presets[i]->values.count);
    }

    // A damaged file: the error command runs and the banks stay.
    {
      std::string bytes;
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
      std::ofstream(chooser.folder + "/bad.cbf", std::ios::binary) << bytes;
    }
    chooser.answer(chooser.folder + "/bad.cbf");
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-load"))), "");
    ASSERT_TRUE(editor->runUntil([&] { return pm->getAttrBool("error-bank-load-shown"); }, 5.0));
    EXPECT_EQ(pm->banks.getCount(), 1);

    // The window closes cleanly.
    ASSERT_EQ(errorText(window->runEventNoParams(CString("close-window"))), "");
    ASSERT_TRUE(editor->runUntil([&] { return root->findObject(CString("ui.main-window.presets")) == nullptr; }, 5.0));
    editor->runFor(0.1);
    editor.reset();
    bvk::CFileDialog::releaseShared();
    plugin->terminate();
    EXPECT_EQ(plugin->release(), 0u);
  }
}

}  // namespace
