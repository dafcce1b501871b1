// The product's editor end to end in process: the plug-in over its wrapper processes a
// test tone while the product's editor description is open in the off-screen window
// system (the main loop's virtual clock drives its timers). The level meters follow the
// tone and answer the editor's bypass button; the header's arrows step through the
// factory programs; host automation turns every knob on screen; and every knob and
// toggle of the main window changes its parameter on the audio side as one undo step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CParamInterfaceUni.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Streams/CMemoryReader.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "ProductEditorSupport.h"
#include "ProductTestSupport.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using producttest::str;

producttest::ProductEnvironment* const acceptEnv = producttest::environment();

constexpr double acceptRate = 48000.0;
constexpr int32_t acceptBlock = 200;
constexpr double acceptTick = 1.0 / 30.0;

// The knobs of the main window (path below "ui.main-window.body", the knob's host
// parameter and its run-time parameter below "plugin.modMain.").
const struct AcceptKnob {
  const char* path;
  const char* host;
  const char* param;
} acceptKnobs[] = {{"dynamics.row1.drive", "Drive", "modTarnovelite.drive"},
                   {"dynamics.row1.attack", "Attack", "modTarnovelite.attack"},
                   {"dynamics.row1.release", "Release", "modTarnovelite.release"},
                   {"dynamics.row2.mix", "DryMix", "modTarnovelite.drymix"},
                   {"dynamics.row2.output", "Output", "modOutGain.gain"},
                   {"key.filter-knobs.freq", "SCFreq", "modTarnovelite.filter-params.sc-freq"},
                   {"key.filter-knobs.gain", "SCGain", "modTarnovelite.filter-params.sc-gain"},
                   {"key.filter-knobs.bw", "SCBW", "modTarnovelite.filter-params.sc-bw"},
                   {"key.keygain-row.keygain", "KeyGain", "modTarnovelite.keygain"}};

// The level meters of the main window: view below "ui.main-window.body".
const char* const acceptMeterIn = "levels.meter-in.meter";
const char* const acceptMeterOut = "levels.meter-out.meter";
const char* const acceptMeterGain = "gain.meter-gr.meter";
const char* const acceptMeterKey = "gain.meter-key.meter";
const char* const acceptMeterDiff = "dynamics.row2.trim.diff-bar.meter";

// The brightest channel value of a picture.
int acceptBrightest(const std::vector<uint8_t>& rgb) {
  int m = 0;
  for (uint8_t c : rgb) m = std::max(m, static_cast<int>(c));
  return m;
}

// The product's plug-in over its wrapper, active at 48 kHz, with the product's editor
// loaded into a root of its own in the off-screen window system.
class EditorAccept : public producteditor::EditorFixture {
 protected:
  void SetUp() override {
    (void)acceptEnv;
    EditorFixture::SetUp();
    if (HasFatalFailure()) return;
    bvk::host::CProcessSetup setup;
    setup.sampleRate = acceptRate;
    setup.maxBlockSize = acceptBlock;
    EDITOR_ASSERT_OK(plugin->setup(setup));
    EDITOR_ASSERT_OK(plugin->activate());
    for (auto& b : in) b.assign(acceptBlock, 0.0f);
    for (auto& b : out) b.assign(acceptBlock, 0.0f);
    producttest::console().take();
  }
  void TearDown() override {
    closeEditor();
    if (plugin) plugin->deactivate();
    EditorFixture::TearDown();
  }

  void openEditor() {
    ASSERT_NO_FATAL_FAILURE(loadEditor(1.0));
    connector = find<bvk::CParamInterfaceClientConnectorUni>("ui.client-connector");
    client = find<bvk::CAudioInterfaceClient>("ui.interface-client");
    ASSERT_NE(connector, nullptr);
    ASSERT_NE(client, nullptr);
    roundTrip();
  }

  // The main loop's share: the link's messages both ways (through the connector found
  // when the editor opened).
  void settle() {
    pump.runPending();
    EDITOR_ASSERT_OK(connector->poll());
    pump.runPending();
  }
  void roundTrip() {
    for (int i = 0; i < 3; ++i) {
      settle();
      plugin->runMainLoop();
    }
    settle();
  }
  // One tick of the editor's timers (30 per second): the tick's audio (a 1 kHz sine at
  // the level in dBFS in both channels, or nothing when the host does not process),
  // then the main loop.
  void tick(bool processing = true) {
    if (processing) {
      const double amp = std::pow(10.0, levelDb / 20.0);
      const int32_t blocks = static_cast<int32_t>(std::lround(acceptTick * acceptRate / acceptBlock));
      for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < acceptBlock; ++i, ++phase) {
          const float v = static_cast<float>(amp * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(phase) / acceptRate));
          in[0][static_cast<size_t>(i)] = in[1][static_cast<size_t>(i)] = v;
        }
        const void* inputs[2] = {in[0].data(), in[1].data()};
        void* outputs[2] = {out[0].data(), out[1].data()};
        bvk::host::CProcessBlock block;
        block.frames = acceptBlock;
        block.input = inputs;
        block.output = outputs;
        block.position = phase - acceptBlock;
        EDITOR_ASSERT_OK(plugin->process(block));
      }
    }
    plugin->runMainLoop();
    settle();
    pump.advance(acceptTick);
    pump.runPending();
  }
  void ticks(int n, bool processing = true) {
    for (int i = 0; i < n; ++i) tick(processing);
  }
  // The view's pixels of a fresh frame (RGB, rows top to bottom).
  std::vector<uint8_t> pixelsOf(const std::string& path) {
    std::vector<uint8_t> rgb;
    frame();
    auto* view = find<bvk::CView>(path);
    bvk::CPlatformWindowOffscreen* p = platform();
    if (!view || !view->area || !p) return rgb;
    const bvk::CRect& r = view->area->totalRect();
    const int x0 = static_cast<int>(std::floor(r.x)), y0 = static_cast<int>(std::floor(r.y));
    const int x1 = static_cast<int>(std::ceil(r.x + r.width)), y1 = static_cast<int>(std::ceil(r.y + r.height));
    for (int y = std::max(0, y0); y < std::min(y1, p->getPixelHeight()); ++y)
      for (int x = std::max(0, x0); x < std::min(x1, p->getPixelWidth()); ++x)
        for (int c = 0; c < 3; ++c) rgb.push_back(p->getPixels()[static_cast<size_t>(y) * p->getStride() + x * 4 + c]);
    return rgb;
  }
  // The centre of a view in the window system's coordinates.
  bool centreOf(const std::string& path, double& x, double& y) {
    auto* view = find<bvk::CView>(path);
    if (!view || !view->area) return false;
    if (CError* err = window->updateActualPos(true)) {
      CError::destroy(err);
      return false;
    }
    const bvk::CRect& r = view->area->totalRect();
    x = window->actualX + r.x + r.width / 2;
    y = window->actualY + r.y + r.height / 2;
    return true;
  }
  // A left click in the middle of a view, then the round trip to the audio side.
  void clickView(const std::string& path) {
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(centreOf(path, x, y)) << path;
    system.injectMouseMove(platform(), x, y);
    system.injectMouseDown(platform(), bvk::platformButtonLeft, x, y, 1);
    system.injectMouseUp(platform(), bvk::platformButtonLeft, x, y);
    roundTrip();
  }
  // A vertical drag from the middle of a view by dy points in six moves.
  void dragView(const std::string& path, double dy) {
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(centreOf(path, x, y)) << path;
    system.injectMouseMove(platform(), x, y);
    system.injectMouseDown(platform(), bvk::platformButtonLeft, x, y, 1);
    for (int i = 1; i <= 6; ++i) system.injectMouseMove(platform(), x, y + dy * i / 6);
    system.injectMouseUp(platform(), bvk::platformButtonLeft, x, y + dy);
    roundTrip();
  }

  // A run-time parameter of the audio side below "plugin.modMain.", its group 0's first
  // value.
  bvk::CAudioParam* audioParam(const std::string& name) {
    auto* collector = dynamic_cast<bvk::CAudioParamCollector*>(audioRoot->findObject(CString("plugin.param-collector")));
    return collector ? collector->getParam(CString(("plugin.modMain." + name).c_str())) : nullptr;
  }
  double audioValue(const std::string& name) {
    bvk::CAudioParam* p = audioParam(name);
    if (!p) return std::nan("");
    bvk::CParamLock lock(p, nullptr);
    return p->values.readValue(0, 0, 0);
  }

  bool meterDb(const char* meter, double& db, bool peak = true) {
    auto* l = find<bvk::CLevelMeterListener>(std::string("ui.main-window.body.") + meter + ".listener");
    return l && l->getChannelDb(0, peak, &db);
  }

  bvk::CParamInterfaceClientConnectorUni* connector = nullptr;
  bvk::CAudioInterfaceClient* client = nullptr;
  std::vector<float> in[2], out[2];
  int64_t phase = 0;
  double levelDb = -12.0;
};

// The meters follow the tone: the input meter its peak, the output, gain and key meters
// their levels, each drawn anew, and the Out - In bar swings with a step of the level.
// The bypass button then switches what leaves the plug-in to the input, while the
// processor keeps running behind the switch: the product's graph feeds the In meter from
// the input and the Out and Out - In meters from the processed path ahead of the bypass
// node, and the gain and key meters sit inside the processor. So the In meter still
// shows the input and the others keep showing the processed path. When the host stops
// processing, every meter falls silent.
TEST_F(EditorAccept, MetersFollowTheSignalAnswerBypassAndFallSilentWhenProcessingStops) {
  openEditor();
  const char* const meters[] = {acceptMeterIn, acceptMeterOut, acceptMeterGain, acceptMeterKey};
  constexpr size_t meterCount = sizeof meters / sizeof meters[0];
  std::vector<std::vector<uint8_t>> silent, loud, soft;
  for (const char* m : meters) {
    double db = 0.0;
    EXPECT_FALSE(meterDb(m, db)) << m;
    silent.push_back(pixelsOf(std::string("ui.main-window.body.") + m));
    ASSERT_FALSE(silent.back().empty()) << m;
  }
  auto levels = [&](std::vector<double>& shown) {
    shown.clear();
    for (const char* m : meters) {
      double db = 0.0;
      EXPECT_TRUE(meterDb(m, db)) << m << " shows nothing";
      shown.push_back(db);
    }
  };

  // -12 dBFS, then -24 dBFS: every meter moves, and its picture with it.
  std::vector<double> at12, at24;
  levelDb = -12.0;
  ticks(60);
  levels(at12);
  for (const char* m : meters) loud.push_back(pixelsOf(std::string("ui.main-window.body.") + m));
  // The Out - In bar shows the difference relative to its slow average (the statistics'
  // bias): the step down makes the processor's gain lag behind, the bar swings, and
  // settles back towards 0 dB.
  const std::vector<uint8_t> diffSteady = pixelsOf(std::string("ui.main-window.body.") + acceptMeterDiff);
  double swing = 0.0;
  std::vector<uint8_t> diffSwung;
  levelDb = -24.0;
  for (int i = 0; i < 60; ++i) {
    tick();
    double db = 0.0;
    ASSERT_TRUE(meterDb(acceptMeterDiff, db, false));
    if (std::abs(db) > swing) {
      swing = std::abs(db);
      if (diffSwung.empty() && swing > 1.0) diffSwung = pixelsOf(std::string("ui.main-window.body.") + acceptMeterDiff);
    }
  }
  EXPECT_GT(swing, 1.0);
  EXPECT_NE(diffSwung, diffSteady);
  levels(at24);
  for (const char* m : meters) soft.push_back(pixelsOf(std::string("ui.main-window.body.") + m));
  ASSERT_EQ(at12.size(), meterCount);
  ASSERT_EQ(at24.size(), meterCount);
  EXPECT_NEAR(at12[0], -12.0, 0.1);
  EXPECT_NEAR(at24[0], -24.0, 0.1);
  for (size_t i = 0; i < meterCount; ++i) {
    SCOPED_TRACE(meters[i]);
    EXPECT_GT(std::abs(at12[i] - at24[i]), 1.0) << at12[i] << " " << at24[i];
    EXPECT_NE(loud[i], silent[i]);
    EXPECT_NE(soft[i], loud[i]);
  }
  // The processor at work: the output louder than the quiet input (drive and make-up),
  // the key level following the input, the gain meter lifting the quieter tone more.
  EXPECT_GT(at24[1], at24[0]);
  EXPECT_NEAR(at12[3] - at24[3], 12.0, 0.5);
  EXPECT_GT(at24[2], at12[2]);

  // Bypass from the editor's button: the host hears the input, the meters as above.
  clickView("ui.main-window.header.bypass");
  EXPECT_EQ(audioValue("bypass-enable"), 1.0);
  ticks(60);
  double outPeak = 0.0;
  for (float v : out[0]) outPeak = std::max(outPeak, static_cast<double>(std::abs(v)));
  EXPECT_NEAR(20.0 * std::log10(outPeak), -24.0, 0.1) << "the output is not the input";
  std::vector<double> bypassed;
  levels(bypassed);
  ASSERT_EQ(bypassed.size(), meterCount);
  for (size_t i = 0; i < meterCount; ++i) EXPECT_NEAR(bypassed[i], at24[i], 0.1) << meters[i];

  // The host stops processing: the meters clear after their time-out and draw no lit
  // lamp.
  ticks(60, false);
  double diff = 0.0;
  EXPECT_FALSE(meterDb(acceptMeterDiff, diff)) << "the Out - In bar still shows " << diff;
  for (size_t i = 0; i < meterCount; ++i) {
    double db = 0.0;
    EXPECT_FALSE(meterDb(meters[i], db)) << meters[i] << " still shows " << db;
    // Unlit: no channel of the picture near the brightness of a lit lamp.
    EXPECT_LT(acceptBrightest(pixelsOf(std::string("ui.main-window.body.") + meters[i])), acceptBrightest(soft[i]) / 3)
        << meters[i];
  }
  EXPECT_TRUE(producttest::errorLines(producttest::console().take()).empty());
}

// A value of group 0 of a program of the factory bank, decoded in the format of the
// parameter it belongs to.
bool acceptPresetValue(const bvk::CAudioPreset& preset, const std::string& key, bvk::CAudioParam& param,
                       double& value) {
  for (auto* n = preset.values.first(); n; n = bvk::CAudioPreset::ValueMap::next(n)) {
    if (str(n->key) != key) continue;
    bvk::CMemoryReader reader(n->value.data, n->value.size);
    CString path;
    bvk::CAudioParamStorage stored;
    {
      bvk::CParamLock lock(&param, nullptr);
      const bvk::CAudioParamStorage& have = param.values;
      stored.setFormat(have.elementSize, have.dataType, have.singleGroup != 0, have.singleElement != 0);
    }
    CError* err = reader.readString(path);
    if (!err) err = stored.load(reader);
    if (err) {
      CError::destroy(err);
      return false;
    }
    value = stored.readValue(0, 0, 0);
    return true;
  }
  return false;
}

// The header's arrows step through the 19 factory programs in bank order and wrap at
// both ends: the name in the header and the audio parameters follow each program, and
// the knobs show them.
TEST_F(EditorAccept, TheHeadersArrowsStepThroughTheFactoryProgramsAndWrap) {
  bvk::CAudioPresetBank bank;
  EDITOR_ASSERT_OK(bank.loadResource(CString("FactoryROM.cbf")));
  ASSERT_EQ(bank.getCount(), 19);
  openEditor();
  auto* label = find<CObject>("ui.main-window.header.preset.name.readout");
  ASSERT_NE(label, nullptr);
  const char* const keys[] = {"modTarnovelite.drive",   "modTarnovelite.attack", "modTarnovelite.release",
                              "modTarnovelite.drymix",  "modOutGain.gain",       "modTarnovelite.keygain",
                              "modTarnovelite.mode",    "modTarnovelite.style",  "modTarnovelite.filter-params.sc-freq"};
  uint32_t driveId = 0;
  ASSERT_TRUE(plugin->findParam("Drive", driveId));
  auto* driveKnob = find<bvk::CKnob>("ui.main-window.body.dynamics.row1.drive.well.knob-base");
  ASSERT_NE(driveKnob, nullptr);
  auto expectProgram = [&](int32_t index) {
    const bvk::CAudioPreset& preset = *bank.getPreset(index);
    const std::string name = str(preset.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(str(label->getAttrString("title")), name.substr(name.find(':') + 1));
    for (const char* key : keys) {
      bvk::CAudioParam* param = audioParam(key);
      ASSERT_NE(param, nullptr) << key;
      double want = 0.0;
      ASSERT_TRUE(acceptPresetValue(preset, key, *param, want)) << key;
      EXPECT_NEAR(audioValue(key), want, 1e-9 * std::max(1.0, std::abs(want))) << key;
    }
    EXPECT_NEAR(driveKnob->currentValue, plugin->paramValue(driveId), 1e-9);
  };
  expectProgram(0);
  for (int32_t i = 1; i <= 19; ++i) {
    clickView("ui.main-window.header.preset.next");
    expectProgram(i % 19);
  }
  clickView("ui.main-window.header.preset.prev");
  expectProgram(18);
  clickView("ui.main-window.header.preset.prev");
  expectProgram(17);
  EXPECT_TRUE(producttest::errorLines(producttest::console().take()).empty());
}

// Host automation through the editing side, as a host moves a parameter, turns every knob
// of the main window: its value, its read-out and its picture follow.
TEST_F(EditorAccept, HostAutomationTurnsEveryKnob) {
  openEditor();
  ticks(2);
  for (const AcceptKnob& k : acceptKnobs) {
    SCOPED_TRACE(k.path);
    const std::string cell = std::string("ui.main-window.body.") + k.path;
    auto* knob = find<bvk::CKnob>(cell + ".well.knob-base");
    auto* readout = find<bvk::CReadOutAlt>(cell + ".readout.value");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(readout, nullptr);
    uint32_t id = 0;
    ASSERT_TRUE(plugin->findParam(k.host, id));
    const double before = plugin->paramValue(id);
    EXPECT_NEAR(knob->currentValue, before, 1e-9);
    const std::vector<uint8_t> picture = pixelsOf(cell + ".well.knob-base");
    const std::string text = str(readout->editText);
    const double target = before < 0.5 ? before + 0.3 : before - 0.3;
    EDITOR_ASSERT_OK(plugin->setParam(id, target));
    tick();
    roundTrip();
    EXPECT_NEAR(plugin->paramValue(id), target, 1e-6);
    EXPECT_NEAR(knob->currentValue, plugin->paramValue(id), 1e-9);
    EXPECT_NE(pixelsOf(cell + ".well.knob-base"), picture);
    EXPECT_NE(str(readout->editText), text) << text;
  }
  EXPECT_TRUE(producttest::errorLines(producttest::console().take()).empty());
}

// Every knob (a drag) and toggle (a click) of the main window changes its parameter on
// the audio side as one gesture for the host and one step of the editor's undo history;
// the undo button puts the value back. Solo and key listening are monitoring switches:
// their parameters are global, neither stored with the settings nor persistent, and the
// parameter model records only stored and persistent ones for undo, so they take no
// step; a second click switches them back.
TEST_F(EditorAccept, EveryKnobAndToggleIsOneUndoStep) {
  struct Control {
    std::string view;   // below "ui.main-window."
    const char* param;  // below "plugin.modMain."
    const char* host;   // host parameter, or null
    bool knob;
    bool undoable = true;
  };
  std::vector<Control> controls;
  for (const AcceptKnob& k : acceptKnobs)
    controls.push_back({std::string("body.") + k.path + ".well.knob-base", k.param, k.host, true});
  controls.push_back({"header.bypass", "bypass-enable", "Bypass", false});
  controls.push_back({"groupbar.solo", "group-solo", nullptr, false, false});
  controls.push_back({"body.key.source.ext", "modTarnovelite.keysrc", "KeySrc", false});
  controls.push_back({"body.key.source.listen", "modTarnovelite.scmon", nullptr, false, false});

  openEditor();
  for (const Control& c : controls) {
    SCOPED_TRACE(c.view);
    const std::string view = "ui.main-window." + c.view;
    const double before = audioValue(c.param);
    ASSERT_FALSE(std::isnan(before)) << c.param;
    const uint32_t position = client->undoPosition;
    plugin->takeEdits();
    if (c.knob) {
      auto* knob = find<bvk::CKnob>(view);
      ASSERT_NE(knob, nullptr);
      // Towards the middle of the travel.
      dragView(view, knob->currentValue > 0.5 ? 12.0 : -12.0);
    } else {
      clickView(view);
    }
    EXPECT_NE(audioValue(c.param), before);
    if (!c.undoable) {
      EXPECT_EQ(client->undoPosition, position);
      clickView(view);
      EXPECT_EQ(audioValue(c.param), before);
      EXPECT_EQ(client->undoPosition, position);
      continue;
    }
    EXPECT_EQ(client->undoPosition, position + 1);
    EXPECT_EQ(client->undoTitles.count, static_cast<int32_t>(position + 2));
    if (c.host) {
      uint32_t id = 0;
      ASSERT_TRUE(plugin->findParam(c.host, id));
      int begins = 0, ends = 0;
      for (const bvk::host::CHostEdit& e : plugin->takeEdits()) {
        EXPECT_EQ(e.id, id);
        begins += e.kind == bvk::host::CHostEdit::begin;
        ends += e.kind == bvk::host::CHostEdit::end;
      }
      EXPECT_EQ(begins, 1);
      EXPECT_EQ(ends, 1);
    }
    clickView("ui.main-window.header.history.button-undo");
    EXPECT_EQ(client->undoPosition, position);
    EXPECT_EQ(audioValue(c.param), before);
  }
  EXPECT_TRUE(producttest::errorLines(producttest::console().take()).empty());
}

}  // namespace
