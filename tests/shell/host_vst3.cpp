// The host library's VST 3 backend against the test bundles: loading and class lookup,
// bus layouts (mono, stereo, 5.1, side-chain on and off), set-ups across sample rates,
// block sizes and sample formats, sample-accurate automation, the offline flag and the
// tempo, parameters by name, id and text, edits reported by the plug-in, state round
// trips, latency and tail, and a plug-in whose controller is a separate class.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/System/CError.h"
#include "HostTestSupport.h"
#include "plugin/TestGainPluginIds.h"
#include "plugin/TestSplitPluginIds.h"
#include "support/TestFolder.h"
#include "tools/host/CHostRender.h"
#include "tools/host/CHostSupport.h"
#include "tools/host/CVst3Host.h"

namespace {

using namespace bvk::host;
using bvk::CError;
using bvk::host::test::CBuffers;
using bvk::host::test::fails;

std::unique_ptr<CPluginInstance> open(const char* bundle, const char* className = nullptr) {
  std::unique_ptr<CPluginInstance> p;
  EXPECT_OK(openVst3Plugin(bundle, className, p));
  return p;
}

// The value the plug-in reported for a read-only parameter in its last block.
double reported(const CPluginInstance& p, uint32_t id) {
  for (const CParamEvent& e : p.processOutputs())
    if (e.id == id) return e.value;
  return -1.0;
}

[[nodiscard]] CError* processOnce(CPluginInstance& p, CBuffers& in, CBuffers& out, const CParamEvent* events = nullptr,
                    int32_t eventCount = 0, const CBuffers* side = nullptr, double tempo = 120.0) {
  CProcessBlock block;
  block.frames = in.frames;
  block.input = in.ptrs.data();
  block.output = out.ptrs.data();
  block.sidechain = side ? side->ptrs.data() : nullptr;
  block.events = events;
  block.eventCount = eventCount;
  block.tempo = tempo;
  return p.process(block);
}

TEST(HostVst3, LoadsBundlesAndFindsClasses) {
  EXPECT_EQ(vst3ModulePath(TARNO_TEST_BUNDLE), std::string(TARNO_TEST_MODULE));
  EXPECT_EQ(vst3ModulePath(std::string(TARNO_TEST_BUNDLE) + "/"), std::string(TARNO_TEST_MODULE));
  std::vector<CVst3ClassInfo> classes;
  ASSERT_OK(listVst3Classes(TARNO_SPLIT_BUNDLE, classes));
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "Tarno Test Split");
  EXPECT_EQ(classes[0].category, "Audio Module Class");
  EXPECT_EQ(classes[1].category, "Component Controller Class");
  EXPECT_EQ(classes[0].sdkVersion, "VST 3.6.5");
  EXPECT_EQ(classes[0].classId.size(), 32u);

  // By name (exactly or ignoring case), by the module file, or the first effect.
  for (const char* name : {"Tarno Test Gain", "tarno test GAIN", ""}) {
    SCOPED_TRACE(name);
    auto p = open(TARNO_TEST_BUNDLE, name);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name(), "Tarno Test Gain");
  }
  auto byModule = open(TARNO_TEST_MODULE);
  ASSERT_TRUE(byModule);
  EXPECT_EQ(byModule->classId(), [] {
    std::vector<CVst3ClassInfo> c;
    CError::destroy(listVst3Classes(TARNO_TEST_BUNDLE, c));
    return c.empty() ? std::string() : c[0].classId;
  }());

  // Refusals: no such bundle, a file that is no module, no such class, a controller
  // class asked for as an effect is still found by name but is no component.
  std::unique_ptr<CPluginInstance> p;
  EXPECT_TRUE(fails(openVst3Plugin("/nonexistent/None.vst3", nullptr, p)));
  const tarnotest::TempFolder folder("tarno-host");
  ASSERT_TRUE(folder.ok());
  const std::string notModule = folder.file("not-a-module");
  ASSERT_TRUE(std::ofstream(notModule) << "not a module\n");
  EXPECT_TRUE(fails(openVst3Plugin(notModule.c_str(), nullptr, p)));
  EXPECT_TRUE(fails(openVst3Plugin(TARNO_TEST_BUNDLE, "No Such Class", p)));
  EXPECT_TRUE(fails(openVst3Plugin(TARNO_SPLIT_BUNDLE, "Tarno Test Split Controller", p)));
  EXPECT_FALSE(p);
}

TEST(HostVst3, NegotiatesBusLayouts) {
  auto p = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->hasSidechainInput());
  // As declared: stereo main buses, the side-chain off.
  EXPECT_EQ(p->busLayout().input, speakers::stereo);
  EXPECT_EQ(p->busLayout().sidechain, 0u);

  const struct {
    CBusLayout ask;
    bool accepted;
    CBusLayout result;
  } cases[] = {
      {{speakers::mono, speakers::mono, 0}, true, {speakers::mono, speakers::mono, 0}},
      {{speakers::stereo, speakers::stereo, speakers::stereo}, true, {speakers::stereo, speakers::stereo, speakers::stereo}},
      {{speakers::surround51, speakers::surround51, speakers::mono},
       true,
       {speakers::surround51, speakers::surround51, speakers::mono}},
      {{speakers::surround51, speakers::surround51, 0}, true, {speakers::surround51, speakers::surround51, 0}},
      // Refused: the plug-in offers stereo instead.
      {{speakers::surround51, speakers::stereo, 0}, false, {speakers::stereo, speakers::stereo, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(arrangementName(c.ask.input) + " / " + arrangementName(c.ask.output) + " / " +
                 arrangementName(c.ask.sidechain));
    CBusLayout layout = c.ask;
    bool accepted = !c.accepted;
    ASSERT_OK(p->setBusLayout(layout, &accepted));
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(layout.input, c.result.input);
    EXPECT_EQ(layout.output, c.result.output);
    EXPECT_EQ(layout.sidechain, c.result.sidechain);

    // Every channel passes through; the side-chain reaches the plug-in when it is on.
    CProcessSetup setup;
    setup.maxBlockSize = 64;
    ASSERT_OK(p->setup(setup));
    ASSERT_OK(p->activate());
    CBuffers in(channelCount(layout.input), 64, setup.format), out(channelCount(layout.output), 64, setup.format);
    CBuffers side(channelCount(layout.sidechain), 64, setup.format);
    in.fillRamps();
    for (int32_t ch = 0; ch < side.channels(); ++ch)
      for (int32_t i = 0; i < 64; ++i) side.set(ch, i, ch == side.channels() - 1 ? -0.5 : 0.25);
    ASSERT_OK(processOnce(*p, in, out, nullptr, 0, layout.sidechain ? &side : nullptr));
    EXPECT_EQ(out.f32, in.f32);
    EXPECT_EQ(reported(*p, testGainSeenSidechainId), layout.sidechain ? 0.5 : 0.0);
    // An active side-chain without caller buffers is silence.
    if (layout.sidechain) {
      ASSERT_OK(processOnce(*p, in, out));
      EXPECT_EQ(reported(*p, testGainSeenSidechainId), 0.0);
    }
    // Buses do not change while active.
    CBusLayout again = layout;
    EXPECT_TRUE(fails(p->setBusLayout(again, nullptr)));
    p->deactivate();
  }
}

TEST(HostVst3, ProcessesAcrossRatesBlockSizesAndFormats) {
  auto p = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(p);
  const struct {
    double rate;
    int32_t block;
    CSampleFormat format;
    uint32_t tail;  // 10 ms
  } cases[] = {
      {44100.0, 1, CSampleFormat::float32, 441},     {48000.0, 512, CSampleFormat::float64, 480},
      {88200.0, 1300, CSampleFormat::float32, 882},  {96000.0, 4096, CSampleFormat::float64, 960},
      {192000.0, 8192, CSampleFormat::float32, 1920}, {192000.0, 8192, CSampleFormat::float64, 1920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block) +
                 (c.format == CSampleFormat::float64 ? ", 64-bit" : ", 32-bit"));
    CProcessSetup setup{c.rate, c.block, c.format, false};
    ASSERT_OK(p->setup(setup));
    EXPECT_EQ(p->tailSamples(), c.tail);
    EXPECT_EQ(p->latencySamples(), 0u);
    ASSERT_OK(p->activate());
    // Full blocks and a shorter last one.
    for (int32_t frames : {c.block, (c.block + 1) / 2}) {
      CBuffers in(2, frames, c.format), out(2, frames, c.format);
      in.fillRamps();
      ASSERT_OK(processOnce(*p, in, out));
      EXPECT_EQ(out.f32, in.f32);
      EXPECT_EQ(out.f64, in.f64);
    }
    p->deactivate();
  }

  // Set-ups and blocks outside the limits are refused.
  for (const CProcessSetup& bad : {CProcessSetup{48000.0, 0, CSampleFormat::float32, false},
                                   CProcessSetup{48000.0, maxHostBlock + 1, CSampleFormat::float32, false},
                                   CProcessSetup{1000.0, 512, CSampleFormat::float32, false}})
    EXPECT_TRUE(fails(p->setup(bad)));
  CBuffers in(2, 65, CSampleFormat::float32), out(2, 65, CSampleFormat::float32);
  EXPECT_TRUE(fails(processOnce(*p, in, out)));  // not active
  ASSERT_OK(p->setup(CProcessSetup{48000.0, 64, CSampleFormat::float32, false}));
  ASSERT_OK(p->activate());
  EXPECT_TRUE(fails(processOnce(*p, in, out)));  // above the set-up's block size
  EXPECT_TRUE(fails(p->setup(CProcessSetup())));  // while active
}

// The gain at each sample of a render, from automation points of the gain.
std::vector<double> expectedGains(int64_t frames, const std::vector<CAutomationPoint>& points) {
  std::vector<double> g(static_cast<size_t>(frames), 1.0);
  double gain = 1.0;
  size_t next = 0;
  for (int64_t t = 0; t < frames; ++t) {
    while (next < points.size() && points[next].position <= t)
      gain = std::pow(10.0, (-24.0 + 48.0 * points[next++].value) / 20.0);
    g[static_cast<size_t>(t)] = gain;
  }
  return g;
}

TEST(HostVst3, AutomationLandsOnItsExactSample) {
  auto p = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(p);
  // Points before, on and after block edges of every block size; two points in one
  // block; points in the last, shorter block.
  const std::vector<CAutomationPoint> points = {
      {0, testGainGainId, 0.5},    {100, testGainGainId, 0.625}, {511, testGainGainId, 0.25},
      {512, testGainGainId, 0.5},  {513, testGainGainId, 0.75},  {1299, testGainGainId, 0.375},
      {2047, testGainGainId, 0.0}, {2048, testGainGainId, 1.0},  {2999, testGainGainId, 0.5}};
  CAudioData input;
  input.sampleRate = 48000.0;
  input.resize(2, 3000);
  for (int64_t t = 0; t < 3000; ++t) {
    input.channels[0][static_cast<size_t>(t)] = 0.5;
    input.channels[1][static_cast<size_t>(t)] = -0.25;
  }
  const std::vector<double> gains = expectedGains(3000, points);
  for (int32_t blockSize : {1, 7, 512, 1300, 8192}) {
    for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
      SCOPED_TRACE("block " + std::to_string(blockSize) + (format == CSampleFormat::float64 ? " 64" : " 32"));
      CRenderJob job;
      job.setup.maxBlockSize = blockSize;
      job.setup.format = format;
      job.automation = points;
      CAudioData out;
      ASSERT_OK(renderAudio(*p, input, job, out));
      ASSERT_EQ(out.frames(), 3000);
      int mismatches = 0;
      for (int64_t t = 0; t < 3000 && mismatches < 5; ++t) {
        const double g = gains[static_cast<size_t>(t)];
        const double want0 = format == CSampleFormat::float64 ? 0.5 * g : double(0.5f * static_cast<float>(g));
        const double want1 = format == CSampleFormat::float64 ? -0.25 * g : double(-0.25f * static_cast<float>(g));
        if (out.channels[0][static_cast<size_t>(t)] != want0 || out.channels[1][static_cast<size_t>(t)] != want1) {
          ADD_FAILURE() << "sample " << t << ": " << out.channels[0][static_cast<size_t>(t)] << " want " << want0;
          ++mismatches;
        }
      }
    }
  }

  // Events handed with one block directly; out of order or outside it, refused.
  CProcessSetup setup{48000.0, 1300, CSampleFormat::float64, false};
  ASSERT_OK(p->setup(setup));
  ASSERT_OK(p->activate());
  CBuffers in(2, 1300, setup.format), out(2, 1300, setup.format);
  for (int32_t i = 0; i < 1300; ++i) in.set(0, i, 1.0);
  const CParamEvent events[] = {{testGainGainId, 0, 0.5}, {testGainGainId, 17, 0.75}, {testGainGainId, 1299, 0.25}};
  ASSERT_OK(processOnce(*p, in, out, events, 3));
  EXPECT_EQ(out.get(0, 16), 1.0);
  EXPECT_EQ(out.get(0, 17), std::pow(10.0, 12.0 / 20.0));
  EXPECT_EQ(out.get(0, 1298), std::pow(10.0, 12.0 / 20.0));
  EXPECT_EQ(out.get(0, 1299), std::pow(10.0, -12.0 / 20.0));
  const CParamEvent unordered[] = {{testGainGainId, 20, 0.5}, {testGainGainId, 10, 0.5}};
  const CParamEvent outside[] = {{testGainGainId, 1300, 0.5}};
  EXPECT_TRUE(fails(processOnce(*p, in, out, unordered, 2)));
  EXPECT_TRUE(fails(processOnce(*p, in, out, outside, 1)));
}

TEST(HostVst3, OfflineFlagTempoAndDenormalMode) {
  auto p = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(p);
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline);
    ASSERT_OK(p->setup(CProcessSetup{48000.0, 32, CSampleFormat::float32, offline}));
    ASSERT_OK(p->activate());
    CBuffers in(2, 32, CSampleFormat::float32), out(2, 32, CSampleFormat::float32);
    const uint32_t modeBefore = denormalModeWord();
    ASSERT_OK(processOnce(*p, in, out, nullptr, 0, nullptr, offline ? 87.5 : 140.0));
    EXPECT_EQ(denormalModeWord(), modeBefore);
    EXPECT_EQ(reported(*p, testGainSeenModeId), offline ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(reported(*p, testGainSeenTempoId), offline ? 0.0875 : 0.14);
    p->deactivate();
  }
  // Only the plug-in's calls are counted.
  EXPECT_EQ(p->processStats().calls, 2u);
  EXPECT_EQ(p->processStats().frames, 64u);
  p->resetProcessStats();
  EXPECT_EQ(p->processStats().calls, 0u);
  {
    CDenormalGuard guard;
    EXPECT_EQ(denormalModeWord() & 0x8040u, 0x8040u);
  }
}

TEST(HostVst3, ParametersByNameIdAndText) {
  auto p = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->paramCount(), 5);
  CParamInfo info;
  ASSERT_TRUE(p->paramInfo(0, info));
  EXPECT_EQ(info.title, "Bypass");
  EXPECT_TRUE(info.bypass);
  EXPECT_EQ(info.stepCount, 1);
  ASSERT_TRUE(p->paramInfo(1, info));
  EXPECT_EQ(info.title, "Gain");
  EXPECT_EQ(info.units, "dB");
  EXPECT_TRUE(info.automatable);
  EXPECT_DOUBLE_EQ(info.defaultValue, 0.5);
  ASSERT_TRUE(p->paramInfo(4, info));
  EXPECT_TRUE(info.readOnly);
  EXPECT_FALSE(p->paramInfo(5, info));

  uint32_t id = 99;
  for (const char* name : {"Gain", "gain", "1"}) {
    SCOPED_TRACE(name);
    id = 99;
    EXPECT_TRUE(p->findParam(name, id));
    EXPECT_EQ(id, testGainGainId);
  }
  EXPECT_FALSE(p->findParam("Volume", id));
  EXPECT_FALSE(p->findParam("77", id));
  EXPECT_FALSE(p->findParam("", id));

  // Text both ways, through the plug-in's own conversion.
  double v = 0.0;
  ASSERT_TRUE(p->parseParamText(testGainGainId, "-6", v));
  EXPECT_DOUBLE_EQ(v, 0.375);
  std::string text;
  ASSERT_TRUE(p->paramText(testGainGainId, 0.75, text));
  EXPECT_EQ(std::stod(text), 12.0);
  ASSERT_TRUE(p->paramText(testGainBypassId, 1.0, text));
  EXPECT_EQ(text, "On");
  EXPECT_FALSE(p->parseParamText(testGainGainId, "loud", v));
  EXPECT_FALSE(p->parseParamText(77, "1", v));

  // A value set by the host reaches the editing side at once and the processor with
  // the next block, from its first sample; values are clamped.
  ASSERT_OK(p->setParam(testGainGainId, 0.375));
  EXPECT_DOUBLE_EQ(p->paramValue(testGainGainId), 0.375);
  EXPECT_TRUE(fails(p->setParam(77, 0.5)));
  ASSERT_OK(p->setup(CProcessSetup{48000.0, 16, CSampleFormat::float64, false}));
  ASSERT_OK(p->activate());
  CBuffers in(2, 16, CSampleFormat::float64), out(2, 16, CSampleFormat::float64);
  for (int32_t i = 0; i < 16; ++i) in.set(0, i, 1.0);
  ASSERT_OK(processOnce(*p, in, out));
  EXPECT_DOUBLE_EQ(out.get(0, 0), std::pow(10.0, -6.0 / 20.0));
  ASSERT_OK(p->setParam(testGainGainId, 7.0));
  EXPECT_EQ(p->paramValue(testGainGainId), 1.0);
}

TEST(HostVst3, StateRoundTripAndEdits) {
  auto a = open(TARNO_TEST_BUNDLE);
  auto b = open(TARNO_TEST_BUNDLE);
  ASSERT_TRUE(a && b);
  ASSERT_OK(a->setup(CProcessSetup{48000.0, 16, CSampleFormat::float32, false}));
  ASSERT_OK(a->activate());
  ASSERT_OK(a->setParam(testGainGainId, 0.3));
  CBuffers in(2, 16, CSampleFormat::float32), out(2, 16, CSampleFormat::float32);
  ASSERT_OK(processOnce(*a, in, out));
  CPluginState state;
  ASSERT_OK(a->saveState(state));
  EXPECT_EQ(state.component.size(), 20u);
  EXPECT_TRUE(state.controller.empty());
  EXPECT_TRUE(b->takeEdits().empty());

  // The loaded state is the saved one, byte for byte, and the editing side follows it.
  ASSERT_OK(b->loadState(state));
  EXPECT_DOUBLE_EQ(b->paramValue(testGainGainId), 0.3);
  CPluginState again;
  ASSERT_OK(b->saveState(again));
  EXPECT_EQ(again.component, state.component);
  // The plug-in announced the loaded gain as one edit.
  const std::vector<CHostEdit> edits = b->takeEdits();
  ASSERT_EQ(edits.size(), 3u);
  EXPECT_EQ(edits[0].kind, CHostEdit::begin);
  EXPECT_EQ(edits[1].kind, CHostEdit::perform);
  EXPECT_EQ(edits[1].id, testGainGainId);
  EXPECT_DOUBLE_EQ(edits[1].value, 0.3);
  EXPECT_EQ(edits[2].kind, CHostEdit::end);
  EXPECT_TRUE(b->takeEdits().empty());

  // Damaged states are refused and leave the instance as it was.
  CPluginState truncated = state;
  truncated.component.resize(12);
  EXPECT_TRUE(fails(b->loadState(truncated)));
  CPluginState foreign = state;
  foreign.component[0] ^= 0xFF;
  EXPECT_TRUE(fails(b->loadState(foreign)));
  EXPECT_TRUE(fails(b->loadState(CPluginState())));
  ASSERT_OK(b->saveState(again));
  EXPECT_EQ(again.component, state.component);
}

TEST(HostVst3, SeparateControllerIsConnectedAndFollowsTheComponent) {
  auto p = open(TARNO_SPLIT_BUNDLE);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name(), "Tarno Test Split");
  EXPECT_FALSE(p->hasSidechainInput());
  ASSERT_EQ(p->paramCount(), 2);
  EXPECT_EQ(p->latencySamples(), testSplitLatency);

  // The controller's "ready" message reached the component: its state counts it.
  CPluginState state;
  ASSERT_OK(p->saveState(state));
  ASSERT_EQ(state.component.size(), 16u);
  int32_t ready = 0;
  std::memcpy(&ready, &state.component[12], 4);
  EXPECT_EQ(ready, 1);
  ASSERT_EQ(state.controller.size(), 12u);

  // A host change reaches the processor; the output is the input, delayed and scaled.
  ASSERT_OK(p->setParam(testSplitGainId, 0.25));
  ASSERT_OK(p->setParam(testSplitZoomId, 0.7));
  ASSERT_OK(p->setup(CProcessSetup{44100.0, 64, CSampleFormat::float64, false}));
  ASSERT_OK(p->activate());
  CBuffers in(2, 64, CSampleFormat::float64), out(2, 64, CSampleFormat::float64);
  in.set(0, 3, 1.0);
  in.set(1, 5, -1.0);
  ASSERT_OK(processOnce(*p, in, out));
  for (int32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out.get(0, i), i == 3 + int32_t(testSplitLatency) ? 0.5 : 0.0) << i;
    EXPECT_EQ(out.get(1, i), i == 5 + int32_t(testSplitLatency) ? -0.5 : 0.0) << i;
  }
  p->deactivate();

  // Both parts of the state travel: the gain through the component (and the
  // controller's setComponentState), the zoom through the controller's own state.
  ASSERT_OK(p->saveState(state));
  auto q = open(TARNO_SPLIT_BUNDLE);
  ASSERT_TRUE(q);
  EXPECT_DOUBLE_EQ(q->paramValue(testSplitGainId), 0.5);
  ASSERT_OK(q->loadState(state));
  EXPECT_DOUBLE_EQ(q->paramValue(testSplitGainId), 0.25);
  EXPECT_DOUBLE_EQ(q->paramValue(testSplitZoomId), 0.7);
  CPluginState damaged = state;
  damaged.controller.resize(5);
  EXPECT_TRUE(fails(q->loadState(damaged)));
}

}  // namespace
