// The preset manager in the editor harness: the adapter in process over its tests'
// plug-in with the preset fixture as its editor, attached on a private Xvfb through the
// host library's editor harness. The manager opens as a helper window, the factory bank
// saved through the fake chooser and loaded back round-trips every preset, a damaged
// file changes nothing, and the window closes cleanly. The plug-in level controls of
// the main window, clicked through XTest, reach the audio side: A/B swaps the two
// settings, reset brings back the defaults, and the preset selector steps through the
// factory programs.
// GoogleTest before the X11 headers: they define plain-word macros.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3Editor.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Presets/CFileDialog.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "presetui/FakeChooser.h"
#include "shell/WrapperTestSupport.h"
#include "support/Environment.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"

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
  ASSERT_TRUE(server.start(800, 600)) << server.failure();
  const tarnotest::Variable display("DISPLAY", server.display());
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
    ASSERT_EQ(editor->waitFor("the preset manager's window and its factory names",
        [&] {
          pm = dynamic_cast<bvk::CPresetManager*>(root->findObject(CString("ui.main-window.presets.pm")));
          window = dynamic_cast<bvk::CWindowRenderer*>(
              root->findObject(CString("ui.main-window.presets.window-renderer")));
          return pm && window && window->nativeOpen && pm->factoryNames.count > 0;
        }), "");
    ASSERT_NE(window->platformWindow.get(), nullptr);
    EXPECT_EQ(window->platformWindow->getKind(), bvk::CPlatformWindowKind::helper);
    EXPECT_EQ(pm->factoryNames.count, 19);

    // The factory bank saved to a file: the audio side answers, then the file is written.
    bvk::CPresetManager::selectRow(pm->bankList, 1);
    ASSERT_EQ(errorText(pm->onPresetUpdate()), "");
    const std::string file = chooser.folder + "/factory.cbf";
    chooser.answer(chooser.folder + "/factory");
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-save"))), "");
    ASSERT_EQ(editor->waitFor("the bank file written", [&] { return std::ifstream(file).good() && pm->requests.count == 0; }), "");
    const auto calls = chooser.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--filename=Fixture_Factory ROM"), calls[0].end());
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "--save"), calls[0].end());

    // Loaded back: the first user bank, every preset of the factory bank in order.
    chooser.answer(file);
    ASSERT_EQ(errorText(pm->runEventNoParams(CString("bank-load"))), "");
    ASSERT_EQ(editor->waitFor("the bank loaded", [&] { return pm->banks.getCount() == 1; }), "");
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
    ASSERT_EQ(editor->waitFor("the bank written again", [&] { return std::ifstream(chooser.folder + "/again.cbf").good(); }), "");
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
    ASSERT_EQ(editor->waitFor("the bank load error shown", [&] { return pm->getAttrBool("error-bank-load-shown"); }), "");
    EXPECT_EQ(pm->banks.getCount(), 1);

    // The window closes cleanly.
    ASSERT_EQ(errorText(window->runEventNoParams(CString("close-window"))), "");
    ASSERT_EQ(editor->waitFor("the preset manager to close", [&] { return root->findObject(CString("ui.main-window.presets")) == nullptr; }), "");
    editor->runFor(0.1);
    editor.reset();
    bvk::CFileDialog::releaseShared();
    plugin->terminate();
    EXPECT_EQ(plugin->release(), 0u);
  }
}

// The audio side of the in-process plug-in: each look runs one block through it, which
// takes over what the editor's link changed, and reads the values in force there.
class PresetUiAudioSide {
 public:
  explicit PresetUiAudioSide(CAudioWrapperVST3* plugin) : m_plugin(plugin), m_samples(128 * 4, 0.25) {
    m_mix = plugin->collector->getParam(CString("plugin.modMain.mix"));
  }
  bool ready() const { return m_mix != nullptr; }
  bool setUp() {
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, 128, 48000.0};
    return m_plugin->setupProcessing(setup) == kResultOk;
  }
  // The three "mix" values the audio thread uses after one more block.
  std::vector<double> mix() {
    double* in[2] = {&m_samples[0], &m_samples[128]};
    double* out[2] = {&m_samples[256], &m_samples[384]};
    Vst::AudioBusBuffers ins[1], outs[1];
    ins[0].numChannels = outs[0].numChannels = 2;
    ins[0].channelBuffers64 = in;
    outs[0].channelBuffers64 = out;
    Vst::ProcessData block;
    block.processMode = Vst::kRealtime;
    block.symbolicSampleSize = Vst::kSample64;
    block.numSamples = 128;
    block.numInputs = block.numOutputs = 1;
    block.inputs = ins;
    block.outputs = outs;
    if (m_plugin->process(block) != kResultOk) return {};
    std::vector<double> values;
    for (int32_t e = 0; e < 3; ++e) values.push_back(m_mix->audioValues.readValue(0, e, 0));
    return values;
  }
  std::vector<double> defaults() const {
    std::vector<double> values;
    for (int32_t e = 0; e < 3; ++e) values.push_back(m_mix->defaults.readValue(0, e, 0));
    return values;
  }
  int32_t program() const { return m_plugin->registry->getCurrentPreset(); }

 private:
  CAudioWrapperVST3* m_plugin;
  bvk::CAudioParam* m_mix = nullptr;
  std::vector<double> m_samples;
};

// The buttons' centres in the editor window (see the fixture's main window).
constexpr int abX = 40, resetX = 110, prevX = 180, nextX = 250, buttonY = 25;

TEST(PresetManagerEditor, ABResetAndPresetSteppingFromTheEditorReachTheAudioSide) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  tarnotest::XvfbServer server;
  ASSERT_TRUE(server.start(800, 600)) << server.failure();
  const tarnotest::Variable display("DISPLAY", server.display());
  shelltest::Framework framework("Vst3.xml");
  auto* plugin =
      static_cast<CAudioWrapperVST3*>(static_cast<Vst::IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
  ASSERT_NE(plugin, nullptr);
  ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  {
    PresetUiAudioSide audio(plugin);
    ASSERT_TRUE(audio.ready());
    ASSERT_TRUE(audio.setUp());
    IPlugView* v = plugin->createView(Vst::ViewType::kEditor);
    ASSERT_NE(v, nullptr);
    auto* view = static_cast<CAudioWrapperVST3Editor*>(static_cast<Vst::EditorView*>(v));
    std::unique_ptr<CEditorHost> editor;
    ASSERT_EQ(errorText(CEditorHost::open(v, server.display().c_str(), editor)), "");
    bvk::CObject* root = view->getUIRoot();
    ASSERT_NE(root, nullptr);
    auto* control = dynamic_cast<bvk::CPluginControl*>(root->findObject(CString("ui.plugin-control")));
    auto* ab = dynamic_cast<bvk::CButtonAB*>(root->findObject(CString("ui.main-window.ab")));
    auto* selector = dynamic_cast<bvk::CInstancePresetSelector*>(root->findObject(CString("ui.main-window.preset")));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(selector, nullptr);
    // Both listen to the registry and the selector knows the current program.
    ASSERT_EQ(editor->waitFor("the control and the selector to hear the registry",
        [&] {
          return control->listenerId != bvk::CPluginControl::noListener && selector->currentIndex >= 0 &&
                 editor->editorWindow() != 0;
        }), "");
    editor->runFor(0.3);
    ASSERT_EQ(selector->currentIndex, audio.program());
    ASSERT_EQ(audio.program(), 0);
    EXPECT_EQ(text(selector->currentDisplayName()), "Default");

    // One click, then the loop runs until the audio side shows the wanted program and
    // "mix" values and the selector has heard of the program.
    std::string lastMix;
    const auto mixText = [](const std::vector<double>& m) {
      std::string s;
      for (double x : m) s += std::to_string(x) + " ";
      return s;
    };
    const auto clickUntil = [&](int x, int32_t program, const std::vector<double>& mix) {
      editor->click(x, buttonY);
      return editor->waitFor("program " + std::to_string(program) + " and its mix",
                             [&] {
                               const std::vector<double> now = audio.mix();
                               lastMix = mixText(now);
                               return now == mix && audio.program() == program && selector->currentIndex == program;
                             })
          .empty();
    };

    // Stepping: program k of the factory bank sets the middle "mix" value to k (at most
    // 10, the top of its range); previous wraps from the first program to the last (19
    // programs) and next wraps back.
    ASSERT_TRUE(clickUntil(prevX, 18, {1, 10, 3})) << lastMix << audio.program();
    EXPECT_EQ(text(selector->currentDisplayName()), "Program 18");
    ASSERT_TRUE(clickUntil(nextX, 0, {1, 0, 3})) << lastMix << audio.program();
    ASSERT_TRUE(clickUntil(nextX, 1, {1, 1, 3})) << lastMix << audio.program();
    ASSERT_TRUE(clickUntil(nextX, 2, {1, 2, 3})) << lastMix << audio.program();
    EXPECT_EQ(text(selector->currentDisplayName()), "Program 2");

    // A/B: the first switch to B starts B as a copy of A; B then moves to program 1;
    // back to A brings program 2's values back, and B again program 1's.
    ASSERT_TRUE(ab->isStateA());
    editor->click(abX, buttonY);
    ASSERT_EQ(editor->waitFor("slot B", [&] { return !ab->isStateA(); }), "");
    editor->runFor(0.2);
    EXPECT_EQ(audio.mix(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(audio.program(), 2);
    ASSERT_TRUE(clickUntil(prevX, 1, {1, 1, 3})) << lastMix << audio.program();
    editor->click(abX, buttonY);
    ASSERT_EQ(editor->waitFor("slot A and its mix on the audio side", [&] { return ab->isStateA() && audio.mix() == std::vector<double>{1, 2, 3}; }), "")
        << mixText(audio.mix());
    editor->click(abX, buttonY);
    ASSERT_EQ(editor->waitFor("slot B and its mix on the audio side", [&] { return !ab->isStateA() && audio.mix() == std::vector<double>{1, 1, 3}; }), "")
        << mixText(audio.mix());

    // Reset: every stored parameter back to its defaults.
    const std::vector<double> defaults = audio.defaults();
    ASSERT_NE(audio.mix(), defaults);
    editor->click(resetX, buttonY);
    ASSERT_EQ(editor->waitFor("the default mix on the audio side", [&] { return audio.mix() == defaults; }), "") << mixText(audio.mix());

    editor->runFor(0.1);
    editor.reset();
  }
  plugin->terminate();
  EXPECT_EQ(plugin->release(), 0u);
}

}  // namespace
