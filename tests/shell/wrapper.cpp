// The plug-in wrapper's core and block loop: init and its refusals, the sub-block
// split at event offsets, the parameter hand-over, input and output conversion, the
// start and stop of processing, host facts and the processor's denormal mode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Processes/CModNode.h"
#include "WrapperTestSupport.h"

namespace shelltest {
namespace {

using bvk::CAudioHostEvent;
using bvk::CDenormalGuard;
using Notice = CAudioWrapper::CEditorNotice;

// An initialised and started wrapper with a stereo host (32-bit planar).
struct Started {
  Framework fw;
  TestWrapper w;
  explicit Started(uint32_t channels = 2) {
    paramtest::Err err(w.init());
    EXPECT_FALSE(err.failed()) << err.all();
    if (err.failed()) return;
    w.postInit();
    w.startProcessing();
    host(channels, channels, 0, false);
    probeLog().clear();
    w.notices.clear();
  }
  void host(uint32_t in, uint32_t out, uint32_t side, bool is64) {
    w.setChannelCounts(in + side, out, side);
    w.mainIn64 = w.out64 = w.sidechain64 = is64;
    w.output->is64BitOutput = is64 ? 1 : 0;
    w.output->hostChannelCount = static_cast<int32_t>(out);
    w.applyChannelConfig();
  }
  // One 32-bit planar block through the loop; returns the outputs.
  std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& in, int32_t n,
                                      std::initializer_list<CAudioHostEvent> events = {}) {
    for (const CAudioHostEvent& e : events) w.queueHostEvent(e);
    std::vector<const void*> ins;
    for (const auto& c : in) ins.push_back(c.data());
    std::vector<std::vector<float>> out(w.output->hostChannelCount, std::vector<float>(static_cast<size_t>(n), -9.f));
    std::vector<void*> outs;
    for (auto& c : out) outs.push_back(c.data());
    w.processBlock(ins.data(), outs.data(), n);
    return out;
  }
};

CAudioHostEvent generic(uint32_t offset) { return CAudioHostEvent{offset, CAudioHostEvent::kindGeneric, 0, 0.0}; }

std::vector<float> ramp(int32_t n, float step = 0.001f) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = step * static_cast<float>(i + 1);
  return v;
}

TEST(Wrapper, InitReadsTheProjectAndBuildsTheInstance) {
  Framework fw;
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  EXPECT_EQ(w.pluginCode, 0x61626364u);
  EXPECT_EQ(w.versionMajor, 1);
  EXPECT_EQ(w.versionMinor, 2);
  EXPECT_EQ(w.versionPatch, 3);
  EXPECT_TRUE(w.hasTail);
  EXPECT_DOUBLE_EQ(w.tailSeconds, 2.5);
  EXPECT_EQ(w.internalChannelCount, 8);
  EXPECT_EQ(w.groupCount, 8);
  EXPECT_TRUE(w.useSidechain && w.useRouting && w.useMidSide && w.useWindowResizing);
  ASSERT_NE(w.output, nullptr);
  EXPECT_EQ(w.context.env, w.env);
  EXPECT_EQ(w.context.pool0, w.poolSet->getPool(0));
  EXPECT_EQ(w.registry->routingListener, static_cast<bvk::CAudioRoutingInfoProvider*>(&w));
  // Host indexes follow the list; the map holds element * 256 + group.
  ASSERT_EQ(w.extParams->getCount(), 2);
  EXPECT_EQ(w.extParams->getParam(1)->hostBridge, static_cast<bvk::CAudioExtParamHostBridge*>(&w));
  auto* keys = w.hostIndexMap.get(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(w.param("mix"))));
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(keys->get(256), nullptr);
  EXPECT_EQ(*keys->get(256), 1u);
  EXPECT_EQ(w.getInputChannelCount(), 1u);
  EXPECT_EQ(w.getTailSamples(), 110250u);
  // Real-time oversampling: "auto-oversampling-rtmode" 1 gives 0 (nothing written).
  EXPECT_EQ(w.hostOversamplingMode, 0);
}

TEST(Wrapper, InitRefusesBadProjectSettings) {
  struct Case {
    const char* attr;
    const char* value;
    const char* key;  // expected message text, empty: accepted
  };
  const Case cases[] = {
      {"plugin-intchannel-count", "0", "Invalid 'plugin-intchannel-count' attribute value."},
      {"plugin-intchannel-count", "17", "Invalid 'plugin-intchannel-count' attribute value."},
      {"plugin-intchannel-count", "16", ""},
      {"plugin-group-count", "9", "Invalid 'plugin-group-count' attribute value."},
      {"plugin-group-count", "1", ""},
      {"plugin-code", "abc", "Invalid plug-in code"},
      {"plugin-code", "abcde", "Invalid plug-in code"},
      {"app-version", "1..2", ""},
      {"app-version", "1.2.3.4", "Invalid version specification"},
      {"app-version", "1", "Invalid version specification"},
      {"app-version", "1.x", "Invalid version specification"},
      {"app-version", "1.-2", "Invalid version specification"},
      {"app-name", "", "Plug-in name is empty."},
      {"app-vendor", "", "Vendor name is empty."},
  };
  for (const Case& c : cases) {
    Framework fw;
    fw.setProject(c.attr, c.value);
    TestWrapper w;
    paramtest::Err err(w.init());
    if (!*c.key) {
      EXPECT_FALSE(err.failed()) << c.attr << "=" << c.value << ": " << err.all();
      continue;
    }
    EXPECT_NE(err.first().find(c.key), std::string::npos) << c.attr << "=" << c.value << ": " << err.all();
    EXPECT_TRUE(err.hasLocation("CAudioWrapper", "")) << err.all();
  }
  {
    Framework fw;
    fw.setProject("app-version", "1..2");
    fw.setProject("plugin-tail", "soon");
    TestWrapper w;
    SHELL_ASSERT_OK(w.init());
    EXPECT_EQ(w.versionMinor, 2);
    EXPECT_EQ(w.versionPatch, 0);
    EXPECT_DOUBLE_EQ(w.tailSeconds, 0.4);
  }
  {
    Framework fw;
    fw.setProject("plugin-code", "abc");
    TestWrapper w;
    paramtest::Err err(w.init());
    EXPECT_NE(err.first().find("'abc'"), std::string::npos) << err.all();
  }
}

TEST(WrapperBlockLoop, SplitsHostBlocksAtMostAndAtEvents) {
  struct Case {
    int32_t n;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> lengths;
  };
  const Case cases[] = {
      {1300, {}, {512, 512, 276}},
      {1300, {100, 700}, {100, 512, 88, 512, 88}},
      {256, {0, 100, 100}, {100, 156}},
      {1024, {600}, {512, 88, 424}},
      {256, {300}, {256}},
      {1, {0}, {1}},
      {8192, {}, std::vector<uint32_t>(16, 512)},
  };
  for (const Case& c : cases) {
    Started s;
    std::vector<float> in = ramp(c.n);
    probeLog().lengths.clear();
    s.w.dispatched.clear();
    for (uint32_t o : c.offsets) s.w.queueHostEvent(generic(o));
    auto out = s.run({in, in}, c.n);
    EXPECT_EQ(probeLog().lengths, c.lengths) << c.n;
    // Every event inside the block is dispatched at the position of its offset.
    size_t inside = 0;
    for (uint32_t o : c.offsets) inside += o < static_cast<uint32_t>(c.n) ? 1 : 0;
    ASSERT_EQ(s.w.dispatched.size(), inside);
    for (const auto& d : s.w.dispatched) EXPECT_EQ(d.position, d.offset);
    EXPECT_EQ(s.w.events.count, 0);
    for (int32_t i = 0; i < c.n; ++i) ASSERT_EQ(out[1][static_cast<size_t>(i)], in[static_cast<size_t>(i)]) << i;
  }
}

TEST(WrapperBlockLoop, EventsBeyondTheBlockAreDroppedAndEventsAreSorted) {
  Started s;
  auto in = ramp(256);
  s.w.queueHostEvent(generic(300));
  s.w.queueHostEvent(generic(200));
  s.w.queueHostEvent(generic(10));
  s.run({in, in}, 256);
  ASSERT_EQ(s.w.dispatched.size(), 2u);
  EXPECT_EQ(s.w.dispatched[0].offset, 10u);
  EXPECT_EQ(s.w.dispatched[1].offset, 200u);
  s.w.dispatched.clear();
  s.run({in, in}, 256);
  EXPECT_TRUE(s.w.dispatched.empty());
  // A block of no samples still empties the queue.
  s.w.queueHostEvent(generic(0));
  s.run({in, in}, 0);
  EXPECT_EQ(s.w.events.count, 0);
}

// Events at equal offsets are dispatched in the order they were queued, in a block and
// in a call without samples (a host's flush, whose events all take effect at once).
TEST(WrapperBlockLoop, EqualOffsetsKeepTheirArrivalOrder) {
  std::vector<uint32_t> same(40, 0), interleaved, falling;
  for (uint32_t i = 0; i < 40; ++i) interleaved.push_back((i * 7) % 3 * 50);
  for (uint32_t g = 3; g-- > 0;)
    for (int k = 0; k < 8; ++k) falling.push_back(g * 100);
  struct Case {
    const char* what;
    int32_t n;
    std::vector<uint32_t> offsets;
  };
  const Case cases[] = {
      {"forty at offset 0", 256, same},
      {"three offsets interleaved", 256, interleaved},
      {"groups queued last first", 256, falling},
      {"groups, the last beyond the block", 150, falling},
      {"a flush of forty at offset 0", 0, same},
      {"a flush of groups queued last first", 0, falling},
  };
  using Seen = std::vector<std::pair<uint32_t, int32_t>>;  // offset, arrival
  for (const Case& c : cases) {
    Started s;
    Seen expect;
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      const int32_t arrival = static_cast<int32_t>(i);
      s.w.queueHostEvent(CAudioHostEvent{c.offsets[i], CAudioHostEvent::kindGeneric, arrival, 0.0});
      if (c.n == 0 || c.offsets[i] < static_cast<uint32_t>(c.n)) expect.push_back({c.offsets[i], arrival});
    }
    std::stable_sort(expect.begin(), expect.end(), [](auto& a, auto& b) { return a.first < b.first; });
    auto in = ramp(c.n);
    s.run({in, in}, c.n);
    Seen got;
    for (const auto& d : s.w.dispatched) got.push_back({d.offset, d.index});
    EXPECT_EQ(got, expect) << c.what;
    EXPECT_EQ(s.w.events.count, 0) << c.what;
  }

  // Points of one host parameter at one offset: the last queued is the one in force.
  Started s;
  for (int32_t k = 1; k <= 24; ++k)
    s.w.queueHostEvent(CAudioHostEvent{0, CAudioHostEvent::kindParam, 0, k / 40.0});
  auto in = std::vector<float>(64, 0.5f);
  auto out = s.run({in, in}, 64);
  EXPECT_EQ(probeLog().gains, (std::vector<double>{6.0}));
  EXPECT_FLOAT_EQ(out[0][63], 3.0f);
}

// Changes queued by other threads reach the graph at the first sub-block and at
// sub-blocks where an event was dispatched, not in between.
TEST(WrapperBlockLoop, HandsQueuedChangesOverAtTheFirstSubBlockAndAtEvents) {
  Started s;
  CAudioParam* gain = s.w.param("probe.gain");
  auto writeGain = [&](double v) {
    bvk::CParamLock lock(gain, nullptr);
    gain->writeElement(0, 0, v, nullptr, &lock, bvk::CParamUpdateContext());
  };
  auto in = ramp(1300);
  // A write made during the first sub-block waits for the next host block.
  probeLog().onProcess = [&](size_t call) {
    if (call == 0) writeGain(2.0);
  };
  s.run({in, in}, 1300);
  EXPECT_EQ(probeLog().gains, (std::vector<double>{1.0, 1.0, 1.0}));
  probeLog().clear();
  s.run({in, in}, 1300);
  EXPECT_EQ(probeLog().gains, (std::vector<double>{2.0, 2.0, 2.0}));
  // A write made during the first sub-block reaches the sub-block of the next event.
  probeLog().clear();
  probeLog().onProcess = [&](size_t call) {
    if (call == 0) writeGain(3.0);
  };
  auto out = s.run({in, in}, 1300, {generic(700)});
  EXPECT_EQ(probeLog().gains, (std::vector<double>{2.0, 2.0, 3.0, 3.0}));
  EXPECT_FLOAT_EQ(out[0][699], 2.0f * in[699]);
  EXPECT_FLOAT_EQ(out[0][700], 3.0f * in[700]);
}

TEST(WrapperBlockLoop, HostParameterEventsSetTheExportedParameterAtTheirOffset) {
  Started s;
  auto in = std::vector<float>(256, 0.5f);
  const double normalized = 0.4;  // gain 4 on 0..10
  auto out = s.run({in, in}, 256,
                   {CAudioHostEvent{128, CAudioHostEvent::kindParam, 0, normalized},
                    CAudioHostEvent{64, CAudioHostEvent::kindParam, 7, 1.0},
                    CAudioHostEvent{32, 5, 0, 1.0}});
  EXPECT_EQ(probeLog().lengths, (std::vector<uint32_t>{32, 32, 64, 128}));
  EXPECT_FLOAT_EQ(out[0][127], 0.5f);
  EXPECT_FLOAT_EQ(out[0][128], 2.0f);
  EXPECT_FLOAT_EQ(out[1][255], 2.0f);
  // The editor side learns the value with the main loop's flush.
  s.w.collector->flushDeferredWrites();
  EXPECT_EQ(s.w.numbers("probe.gain"), (std::vector<double>{4.0}));
}

TEST(WrapperBlockLoop, ConvertsSampleFormatsAndZeroesUnwrittenOutputs) {
  Started s;
  // 32-bit input arrives as the exact doubles; a null input channel is silence.
  const std::vector<float> in = {1e-30f, 0.25f, -0.75f, 3.0f};
  std::vector<const void*> ins = {in.data(), nullptr};
  std::vector<double> o0(4, -1), o1(4, -1), o2(4, -1);
  s.host(2, 3, 0, false);
  s.w.out64 = true;
  s.w.output->is64BitOutput = 1;
  std::vector<void*> outs = {o0.data(), o1.data(), o2.data()};
  s.w.processBlock(ins.data(), outs.data(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(o0[static_cast<size_t>(i)], static_cast<double>(in[static_cast<size_t>(i)]));
  EXPECT_EQ(o1, std::vector<double>(4, 0.0));
  EXPECT_EQ(o2, std::vector<double>(4, 0.0));  // no graph channel for host channel 2

  // Interleaved 64-bit input and output.
  s.host(2, 2, 0, true);
  s.w.mainInInterleaved = true;
  s.w.output->isInterleavedOutput = 1;
  const std::vector<double> inter = {1, -1, 2, -2, 3, -3};
  std::vector<double> outInter(6, 9.0);
  const void* interIn[] = {inter.data()};
  void* interOut[] = {outInter.data()};
  s.w.processBlock(interIn, interOut, 3);
  EXPECT_EQ(outInter, inter);

  // With "use-denorm" every sample carries noise of at most about 2^-42.
  s.w.mainInInterleaved = false;
  s.w.output->isInterleavedOutput = 0;
  s.w.useDenorm = true;
  const std::vector<double> plain = {0.5, 0.25, 0.0, -0.5};
  std::vector<double> r0(4), r1(4);
  const void* pin[] = {plain.data(), plain.data()};
  void* pout[] = {r0.data(), r1.data()};
  s.w.processBlock(pin, pout, 4);
  bool anyNoise = false;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_LE(std::fabs(r0[i] - plain[i]), 2.3e-13);
    anyNoise = anyNoise || r0[i] != plain[i];
  }
  EXPECT_TRUE(anyNoise);
}

// With "use-denorm" each imported sample is the sample as the graph takes it (held at
// the level bound, not a number as silence) plus the next value of the wrapper's noise,
// channel after channel, bit for bit: 32- and 64-bit input, groups of four with and
// without held samples, and a block that ends inside a word of the generator.
TEST(WrapperBlockLoop, ImportedSamplesCarryTheNoiseValuesInOrder) {
  Started s;
  s.host(2, 2, 0, false);
  s.w.out64 = true;
  s.w.output->is64BitOutput = 1;
  s.w.useDenorm = true;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> in0 = {0.5, -0.25, 0.0, 1e-30, 250.0, -0.125, nan, 0.75, 2.0, -3.0, 0.0625};
  const std::vector<double> in1 = {-1.0, 0.5, 99.0, -1e9, 0.25, 0.5, -0.5, 1.0, 0.0, 1e-12, -0.0};
  const int32_t n = static_cast<int32_t>(in0.size());
  const auto held = [](double v) {
    const double a = std::fabs(v);
    return a <= 100.0 ? v : (a <= 1.7976931348623157e308 ? std::copysign(100.0, v) : 0.0);
  };
  for (int bits : {64, 32}) {
    s.w.mainIn64 = bits == 64;
    std::vector<float> f0(in0.begin(), in0.end()), f1(in1.begin(), in1.end());
    const void* ins[] = {bits == 64 ? static_cast<const void*>(in0.data()) : f0.data(),
                         bits == 64 ? static_cast<const void*>(in1.data()) : f1.data()};
    std::vector<double> o0(in0.size()), o1(in1.size());
    void* outs[] = {o0.data(), o1.data()};
    bvk::CDenormNoise ref = s.w.noise;
    std::vector<double> noise0(in0.size()), noise1(in1.size());
    ref.fill(noise0.data(), static_cast<uint32_t>(n));
    ref.fill(noise1.data(), static_cast<uint32_t>(n));
    s.w.processBlock(ins, outs, n);
    for (int32_t i = 0; i < n; ++i) {
      const double x0 = bits == 64 ? in0[static_cast<size_t>(i)] : static_cast<double>(f0[static_cast<size_t>(i)]);
      const double x1 = bits == 64 ? in1[static_cast<size_t>(i)] : static_cast<double>(f1[static_cast<size_t>(i)]);
      const double want0 = held(x0) + noise0[static_cast<size_t>(i)];
      const double want1 = held(x1) + noise1[static_cast<size_t>(i)];
      EXPECT_EQ(0, std::memcmp(&want0, &o0[static_cast<size_t>(i)], 8)) << bits << " channel 0 at " << i;
      EXPECT_EQ(0, std::memcmp(&want1, &o1[static_cast<size_t>(i)], 8)) << bits << " channel 1 at " << i;
    }
  }
}

TEST(WrapperProcessing, StartAndStopRunOncePerChangeAndTellTheEditors) {
  Framework fw;
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  w.postInit();
  EXPECT_TRUE(w.started.load());
  w.notices.clear();
  probeLog().lengths.clear();
  w.startProcessing();
  w.startProcessing();
  EXPECT_EQ(w.notices, (std::vector<Notice>{Notice::startViz, Notice::clearClient}));
  // A start: the priming sample, the warm-up block (a full sub-block), then the priming
  // sample again after the reset.
  EXPECT_EQ(probeLog().lengths, (std::vector<uint32_t>{1, 512, 1}));
  w.notices.clear();
  w.stopProcessing();
  w.stopProcessing();
  EXPECT_EQ(w.notices, (std::vector<Notice>{Notice::stopViz}));
  EXPECT_EQ(probeLog().lengths, (std::vector<uint32_t>{1, 512, 1, 1}));
  // A new rate is told once and applies the channel configuration again.
  w.notices.clear();
  w.setSampleRate(44100.0);
  EXPECT_TRUE(w.notices.empty());
  w.setSampleRate(96000.0);
  EXPECT_EQ(w.notices, (std::vector<Notice>{Notice::sampleRate}));
  EXPECT_TRUE(w.channelConfigChanged);
  EXPECT_DOUBLE_EQ(w.getSampleRate(), 96000.0);
  w.applyChannelConfig();
  EXPECT_FALSE(w.channelConfigChanged);
  EXPECT_DOUBLE_EQ(w.inputTap->layout.sampleRate, 96000.0);
}

// Host facts reach "plugin.modMain.host-*"; only changes are written.
TEST(WrapperHostFacts, AreWrittenIntoTheHostParameters) {
  Started s;
  auto in = ramp(64);
  bvk::CAudioParam* offline = s.w.param("host-offline");
  paramtest::ChangeListener seen(s.w.collector, offline);
  // From the audio thread while processing: the editor side follows at the flush.
  s.w.setOffline(true);
  s.w.setOffline(true);
  s.w.setHostTempo(98.5);
  s.w.setHostRecording(true);
  s.run({in, in}, 64);
  s.w.collector->flushDeferredWrites();
  EXPECT_EQ(s.w.numbers("host-offline"), (std::vector<double>{1.0}));
  EXPECT_EQ(seen.seen.size(), 1u);
  EXPECT_EQ(s.w.numbers("host-bpm"), (std::vector<double>{98.5}));
  EXPECT_EQ(s.w.numbers("host-rec"), (std::vector<double>{1.0}));
  // Offline at 44.1 kHz with the default level 1 gives 2.
  EXPECT_EQ(s.w.numbers("host-oversampling-mode"), (std::vector<double>{2.0}));
  // Set up while stopped: ordinary writes.
  s.w.stopProcessing();
  s.w.setOffline(false);
  EXPECT_EQ(s.w.numbers("host-offline"), (std::vector<double>{0.0}));
  EXPECT_EQ(s.w.numbers("host-oversampling-mode"), (std::vector<double>{0.0}));
  s.w.setHostChannelName(CString("Drums"));
  EXPECT_EQ(s.w.texts("host-track-name"), (std::vector<std::string>{"Drums"}));
}

TEST(WrapperHostFacts, LatencyChangeReadsOneUntilTheHostAsks) {
  Started s;
  auto in = ramp(256);
  s.w.onGeneric = [&](const CAudioHostEvent&) { s.w.env->latency.store(s.w.env->latency.load() + 5); };
  s.run({in, in}, 256, {generic(10), generic(20)});
  EXPECT_EQ(s.w.latencyChanges, 1);
  s.w.collector->flushDeferredWrites();
  EXPECT_EQ(s.w.numbers("host-latency-change"), (std::vector<double>{1.0}));
  bvk::CAudioParam* flag = s.w.param("host-latency-change");
  paramtest::ChangeListener seen(s.w.collector, flag);
  s.w.onLatencyQueried();
  s.w.onLatencyQueried();
  EXPECT_EQ(s.w.numbers("host-latency-change"), (std::vector<double>{0.0}));
  EXPECT_EQ(seen.seen.size(), 1u);
  s.w.onGeneric = nullptr;
  s.run({in, in}, 256, {generic(10)});
  EXPECT_EQ(s.w.latencyChanges, 1);
}

// Flush-to-zero and denormals-are-zero hold inside every processing entry point, and
// the caller's mode comes back on every way out.
// The control bits of MXCSR (the status flags below 0x40 are sticky results of any
// arithmetic, the test's own included).
uint32_t controlBits() { return CDenormalGuard::modeWord() & ~0x3Fu; }

TEST(WrapperDenormals, ModeIsSetInsideAndRestoredOnEveryWayOut) {
  const uint32_t before = CDenormalGuard::modeWord();
  const uint32_t plain = before & ~CDenormalGuard::ftzDaz & ~0x3Fu;
  CDenormalGuard::setModeWord(plain);
  {
    Started s;
    auto in = ramp(600);
    s.run({in, in}, 600);
    s.w.stopProcessing();
    s.w.startProcessing();  // priming, warm-up block, priming
    ASSERT_EQ(probeLog().modes.size(), 6u);
    for (uint32_t m : probeLog().modes) EXPECT_EQ(m & CDenormalGuard::ftzDaz, CDenormalGuard::ftzDaz);
    EXPECT_EQ(controlBits(), plain);
    // Zero samples, and an instance that cannot process (no init).
    s.run({in, in}, 0);
    EXPECT_EQ(controlBits(), plain);
  }
  {
    Framework fw;
    fw.setProject("plugin-code", "abc");
    TestWrapper broken;
    paramtest::Err err(broken.init());
    EXPECT_TRUE(err.failed());
    broken.queueHostEvent(generic(0));
    float buffer[8] = {};
    const void* ins[] = {buffer, buffer};
    void* outs[] = {buffer, buffer};
    broken.processBlock(ins, outs, 8);
    broken.startProcessing();
    broken.stopProcessing();
    EXPECT_EQ(controlBits(), plain);
    EXPECT_EQ(broken.events.count, 0);
  }
  // A caller that already had both bits keeps them.
  CDenormalGuard::setModeWord(plain | CDenormalGuard::ftzDaz);
  {
    Started s;
    auto in = ramp(16);
    s.run({in, in}, 16);
  }
  EXPECT_EQ(controlBits(), plain | CDenormalGuard::ftzDaz);
  CDenormalGuard::setModeWord(before);
}

TEST(WrapperEdits, EditGesturesReachTheHostOnlyForExportedElementsOnceStarted) {
  Framework fw;
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  CAudioParam* mix = w.param("mix");
  w.beginParamEdit(mix, 0, 1);
  EXPECT_TRUE(w.edits.empty());  // not started yet
  w.postInit();
  w.edits.clear();
  w.beginParamEdit(mix, 0, 1);
  w.beginParamEdit(mix, 0, 0);  // element 0 is not exported
  w.beginParamEdit(w.param("label"), 0, 0);
  w.endParamEdit(mix, 0, 1);
  EXPECT_EQ(w.edits, (std::vector<TestWrapper::Edit>{{'b', 1, 0.0}, {'e', 1, 0.0}}));
}

}  // namespace
}  // namespace shelltest
