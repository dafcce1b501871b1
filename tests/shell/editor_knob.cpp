// The typical request end to end. The product's bundle as a host runs it: an audio
// thread processes a test tone all the time while the editor is open in the host
// library's editor harness on a private Xvfb; a drag on the Output knob (XTest) changes
// the parameter, which the host hears as one edit gesture and the tone's level at the
// output shows; host automation of the same parameter turns the knob on screen. And the
// product's editor in process over the plug-in's wrapper (off-screen window system),
// where the editor's undo request puts the value back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Windows/CWindowRenderer.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::host::CEditorHost;
using bvk::host::CHostEdit;
using bvk::host::CPluginInstance;

// The Output knob's centre in the editor window: the second row of the dynamics section
// starts at (88, 172); the Output cell is its second, 62 wide, and the knob of 48 x 48
// stands centred between the cell's caption (12) and read-out (16).
constexpr int knobX = 181, knobY = 212;

// The host's audio thread: a 1 kHz tone of -12 dBFS in both channels through the
// plug-in in blocks of 256 samples at 48 kHz, paced like real time; the output level of
// the last few blocks, and automation of one parameter on request.
class AudioThread {
 public:
  explicit AudioThread(CPluginInstance& plugin) : m_plugin(plugin) { m_thread = std::thread([this] { run(); }); }
  ~AudioThread() {
    m_stop = true;
    m_thread.join();
  }
  // The output level in dB over the last eight blocks.
  double level() const { return m_level.load(); }
  int blocks() const { return m_blocks.load(); }
  std::string error() const { return m_failed.load() ? "process failed" : ""; }
  // The next block carries the automation point.
  void automate(uint32_t id, double value) {
    m_automateValue = value;
    m_automateId = id;
    m_automate = true;
  }
  // Waits until n more blocks went through.
  void waitBlocks(int n) {
    const int target = blocks() + n;
    while (blocks() < target && !m_failed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

 private:
  void run() {
    constexpr int frames = 256;
    std::vector<float> l(frames), r(frames), ol(frames), orr(frames);
    std::vector<double> energy(8, 0.0);
    int64_t t = 0;
    auto next = std::chrono::steady_clock::now();
    while (!m_stop) {
      for (int i = 0; i < frames; ++i, ++t)
        l[i] = r[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t) / 48000.0));
      const void* in[2] = {l.data(), r.data()};
      void* out[2] = {ol.data(), orr.data()};
      bvk::host::CParamEvent event;
      bvk::host::CProcessBlock block;
      block.frames = frames;
      block.input = in;
      block.output = out;
      if (m_automate.exchange(false)) {
        event.id = m_automateId.load();
        event.value = m_automateValue.load();
        block.events = &event;
        block.eventCount = 1;
      }
      if (CError* err = m_plugin.process(block)) {
        CError::destroy(err);
        m_failed = true;
        return;
      }
      double e = 0.0;
      for (int i = 0; i < frames; ++i) e += static_cast<double>(ol[i]) * ol[i];
      energy[static_cast<size_t>(m_blocks.load() % 8)] = e / frames;
      double sum = 0.0;
      for (double v : energy) sum += v;
      m_level = 10.0 * std::log10(sum / 8.0 + 1e-30);
      ++m_blocks;
      next += std::chrono::microseconds(5333);
      std::this_thread::sleep_until(next);
    }
  }

  CPluginInstance& m_plugin;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
  std::atomic<double> m_level{-300.0};
  std::atomic<int> m_blocks{0};
  std::atomic<bool> m_automate{false};
  std::atomic<uint32_t> m_automateId{0};
  std::atomic<double> m_automateValue{0.0};
};

// The product set up in process for the whole program, with settings stores below a
// fresh folder (the bundle's own copy of the framework sets itself up).
producttest::ProductEnvironment* const env = producttest::environment();

// The knob's square of the window's pixels.
std::vector<uint8_t> knobPixels(CEditorHost& editor) {
  std::vector<uint8_t> rgba, out;
  int w = 0, h = 0;
  if (!editor.capture(rgba, w, h)) return out;
  for (int y = knobY - 28; y < knobY + 28; ++y)
    for (int x = knobX - 28; x < knobX + 28; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(rgba[(static_cast<size_t>(y) * w + x) * 4 + c]);
  return out;
}

class EditorKnob : public producteditor::HostWindowTest {};

TEST_F(EditorKnob, ADragInTheHostsWindowIsOneGestureTheToneFollowsAndAutomationTurnsTheKnob) {
  std::unique_ptr<CPluginInstance> plugin;
  ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
  uint32_t output = 0;
  ASSERT_TRUE(plugin->findParam("Output", output));
  const double before = plugin->paramValue(output);
  EXPECT_NEAR(before, 0.5, 1e-9);  // 0 dB
  {
    std::unique_ptr<CEditorHost> editor;
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    AudioThread audio(*plugin);
    // The knob drawn and at rest (its link to the audio side up); the tone settles.
    auto knobAtRest = [&](const std::string& what) {
      std::vector<uint8_t> last;
      int same = 0;
      EXPECT_EQ(editor->waitFor(what, [&] {
        const std::vector<uint8_t> now = knobPixels(*editor);
        same = !now.empty() && now == last ? same + 1 : 0;
        last = now;
        return same >= 10 && editor->editorWindow() != 0;
      }), "");
      return last;
    };
    const std::vector<uint8_t> knob0 = knobAtRest("the knob at rest");
    audio.waitBlocks(40);
    const double level0 = audio.level();
    plugin->takeEdits();

    // Up by 12 points: the value rises, as one gesture of the host's edits (its end
    // waited for).
    editor->drag(knobX, knobY, knobX, knobY - 12, 6);
    std::vector<CHostEdit> edits;
    EXPECT_EQ(editor->waitFor("the drag's gesture to end", [&] {
      for (const CHostEdit& e : plugin->takeEdits()) edits.push_back(e);
      return !edits.empty() && edits.back().kind == CHostEdit::end;
    }), "");
    const double after = plugin->paramValue(output);
    EXPECT_GT(after, before + 0.02);
    ASSERT_NO_FATAL_FAILURE(producteditor::expectHostGesture(edits, output));
    EXPECT_NEAR(edits[edits.size() - 2].value, after, 1e-9);
    // The tone at the output: louder by the new gain.
    audio.waitBlocks(40);
    std::string shown;
    ASSERT_TRUE(plugin->paramText(output, after, shown));
    const double gainDb = std::strtod(shown.c_str(), nullptr);
    EXPECT_GT(gainDb, 0.5);
    EXPECT_NEAR(audio.level() - level0, gainDb, 0.2) << shown;
    // The pointer leaves the knob and its hover glow fades.
    editor->moveTo(400, 200);
    const std::vector<uint8_t> knob1 = knobAtRest("the knob at rest with the pointer away");
    EXPECT_NE(knob1, knob0);

    // The host automates the parameter back to 0 dB: the knob shows it as before.
    audio.automate(output, before);
    audio.waitBlocks(4);
    ASSERT_EQ(editor->waitFor("the knob's first picture", [&] { return knobPixels(*editor) == knob0; }), "");
    audio.waitBlocks(40);
    EXPECT_NEAR(audio.level(), level0, 0.2);
    EXPECT_EQ(audio.error(), "");
  }
  plugin->deactivate();
  plugin.reset();
}

// The product's editor in process over its wrapper, in the off-screen window system: a
// drag on the Output knob is one host gesture and one undo step; the editor's undo
// request (what its undo button sends) puts the value back, for the host and the knob.
class EditorKnobInProcess : public producteditor::EditorFixture {};

TEST_F(EditorKnobInProcess, TheEditorsUndoRequestPutsTheValueBack) {
  uint32_t output = 0;
  ASSERT_TRUE(plugin->findParam("Output", output));
  const double before = plugin->paramValue(output);

  ASSERT_NO_FATAL_FAILURE(loadEditor(1.0));
  auto* client = find<bvk::CAudioInterfaceClient>("ui.interface-client");
  auto* knob = find<bvk::CKnob>("ui.main-window.body.dynamics.row2.output.well.knob-base");
  ASSERT_NE(client, nullptr);
  ASSERT_NE(knob, nullptr);
  settle();
  EXPECT_NEAR(knob->currentValue, before, 1e-9);
  plugin->takeEdits();

  ASSERT_NE(platform(), nullptr);
  EDITOR_ASSERT_OK(window->updateActualPos(true));
  const double x = window->actualX + knobX, y = window->actualY + knobY;
  system.injectMouseMove(platform(), x, y);
  system.injectMouseDown(platform(), bvk::platformButtonLeft, x, y, 1);
  for (int i = 1; i <= 6; ++i) system.injectMouseMove(platform(), x, y - 2 * i);
  system.injectMouseUp(platform(), bvk::platformButtonLeft, x, y - 12);
  settle();
  plugin->runMainLoop();
  const double after = plugin->paramValue(output);
  EXPECT_GT(after, before + 0.02);
  EXPECT_NEAR(knob->currentValue, after, 1e-9);
  expectOneGesture(output);
  ASSERT_EQ(client->undoTitles.count, 2);
  EXPECT_EQ(client->undoPosition, 1u);

  // Undo: one step back.
  client->setUndoHistoryPos(client->undoPosition - 1);
  settle();
  plugin->runMainLoop();
  EXPECT_EQ(client->undoPosition, 0u);
  EXPECT_NEAR(plugin->paramValue(output), before, 1e-9);
  EXPECT_NEAR(knob->currentValue, before, 1e-9);
}

}  // namespace
