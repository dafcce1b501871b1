// The VST 3 adapter's rules on their own: the factory and class records made from the
// plug-in's identity (class id parsing, field sizes), the standard arrangements and
// speaker names, the answer to bus arrangement requests, the thinning of parameter
// queues and the text conversion to the SDK's strings.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocCounter.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/Adapter/CVst3Layout.h"
#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"
#include "Platform/CMemPool.h"
#include "Vst3TestSupport.h"
#include "WrapperTestSupport.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using Arr = CVst3Layout::Arrangement;

constexpr Arr mono = 0x80000, stereo = 0x3, s30 = 0x103, s51 = 0x3F, s71 = 0x63F;

CAudioWrapperVST3::CIdentity identity(const char* uuid) {
  CAudioWrapperVST3::CIdentity id;
  id.uuid = uuid;
  id.vendor = "Brenvik";
  id.url = "https://vendor.invalid/";
  id.email = "support@vendor.invalid";
  id.name = "Tarnovelite";
  id.category = "Fx|Dynamics";
  id.version = "1.0.0";
  return id;
}

TEST(Vst3Factory, ClassIdFromUuidText) {
  const uint8_t expected[16] = {0x5A, 0x1B, 0x2C, 0x3D, 0x01, 0x23, 0x45, 0x67,
                                0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"5A1B2C3D-0123-4567-89AB-CDEF01234567", true},
      {"5a1b2c3d-0123-4567-89ab-cdef01234567", true},      // lower case: the same id
      {"5a1b2c3dx0123y4567z89ab_cdef01234567", true},      // separators not examined
      {"5a1b2c3d-0123-4567-89ab-cdef01234567ZZZZ", true},  // 40 characters: the first 36 count
      {"5a1b2c3d-0123-4567-89ab-cdef0123456g", false},     // a "g" among the digits
      {"5a1b2c3d-0123-4567-89ab-cdef0123456", false},      // 35 characters
      {"", false},
  };
  for (const Case& c : cases) {
    PFactoryInfo factory;
    PClassInfo2 info;
    ASSERT_EQ(CAudioWrapperVST3::makeFactoryRecords(identity(c.text), factory, info), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::memcmp(info.cid, expected, 16), 0) << c.text;
    }
  }
}

TEST(Vst3Factory, RecordsCarryTheIdentity) {
  CAudioWrapperVST3::CIdentity id = identity("5A1B2C3D-0123-4567-89AB-CDEF01234567");
  id.vendor = std::string(80, 'v').c_str();
  PFactoryInfo factory;
  PClassInfo2 info;
  ASSERT_TRUE(CAudioWrapperVST3::makeFactoryRecords(id, factory, info));
  EXPECT_EQ(std::string(factory.vendor), std::string(63, 'v'));  // cut to the field
  EXPECT_STREQ(factory.url, "https://vendor.invalid/");
  EXPECT_STREQ(factory.email, "support@vendor.invalid");
  EXPECT_EQ(factory.flags, 16);
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Tarnovelite");
  EXPECT_EQ(info.classFlags, 0u);
  EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(info.vendor, "");
  EXPECT_STREQ(info.version, "1.0.0");
  EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");
}

TEST(Vst3Layout, StandardArrangementsAndSpeakerNames) {
  const Arr byCount[] = {mono, mono, stereo, s30, 0x10B, 0x3B, s51, 0x63B, s71, s71, s71};
  for (int32_t n = 0; n <= 10; ++n) EXPECT_EQ(CVst3Layout::standardArrangement(n), byCount[n]) << n;
  bvk::CStringArray names;
  CVst3Layout::speakerNames(s71, names);
  std::string joined;
  for (int32_t i = 0; i < names.count; ++i) joined += std::string(names[i]->c_str()) + " ";
  EXPECT_EQ(joined, "L R C Lfe Ls Rs Sl Sr ");
  EXPECT_STREQ(CVst3Layout::speakerName(19), "M");
  EXPECT_STREQ(CVst3Layout::speakerName(27), "Rcs");
  EXPECT_STREQ(CVst3Layout::speakerName(28), "");
  EXPECT_STREQ(CVst3Layout::speakerName(63), "");
}

TEST(Vst3Layout, BusArrangementRequests) {
  struct Case {
    int32_t max;
    bool symmetric;
    std::vector<Arr> ins, outs;
    bool accepted;
    Arr in, out, sc;
  } cases[] = {
      {8, false, {stereo}, {stereo}, true, stereo, stereo, 0},
      {8, false, {mono}, {mono}, true, mono, mono, 0},
      {8, false, {mono}, {stereo}, true, mono, stereo, 0},
      {8, false, {s51}, {s51}, true, s51, s51, 0},
      {8, false, {s51}, {mono}, false, mono, stereo, 0},
      {8, false, {s51}, {stereo}, true, s51, stereo, 0},  // any input with stereo out
      {8, true, {s51}, {stereo}, false, s51, s51, 0},
      {8, true, {s51}, {s51}, true, s51, s51, 0},
      {2, false, {s51}, {s51}, false, stereo, stereo, 0},
      {8, false, {0}, {stereo}, false, s71, stereo, 0},      // no input channel: the most
      {8, false, {stereo, stereo}, {stereo}, true, stereo, stereo, stereo},
      {8, false, {stereo, s30}, {stereo}, false, stereo, stereo, stereo},  // 3-channel side-chain
      {8, false, {stereo, mono}, {stereo}, true, stereo, stereo, mono},
      {8, false, {stereo, 0}, {stereo}, true, stereo, stereo, 0},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    CVst3Layout::CBusChoice choice;
    ASSERT_TRUE(CVst3Layout::chooseBuses(c.ins.data(), static_cast<int32_t>(c.ins.size()), c.outs.data(),
                                         static_cast<int32_t>(c.outs.size()), c.max, true, c.symmetric, choice))
        << i;
    EXPECT_EQ(choice.accepted, c.accepted) << i;
    EXPECT_EQ(choice.input, c.in) << i;
    EXPECT_EQ(choice.output, c.out) << i;
    EXPECT_EQ(choice.sidechain, c.sc) << i;
  }
  // Without a side-chain setting a second input is not looked at; no input or output
  // changes nothing.
  const Arr ins[] = {stereo, s30}, outs[] = {stereo};
  CVst3Layout::CBusChoice choice;
  ASSERT_TRUE(CVst3Layout::chooseBuses(ins, 2, outs, 1, 8, false, false, choice));
  EXPECT_TRUE(choice.accepted);
  EXPECT_EQ(choice.sidechain, 0u);
  EXPECT_FALSE(CVst3Layout::chooseBuses(ins, 0, outs, 1, 8, true, false, choice));
  EXPECT_FALSE(CVst3Layout::chooseBuses(ins, 1, outs, 0, 8, true, false, choice));
  // A request without a side-chain entry leaves the side-chain as the choice holds it.
  choice.sidechain = mono;
  ASSERT_TRUE(CVst3Layout::chooseBuses(ins, 1, outs, 1, 8, true, false, choice));
  EXPECT_TRUE(choice.accepted);
  EXPECT_EQ(choice.sidechain, mono);
}

TEST(Vst3Layout, ParameterQueueThinning) {
  int32_t points[CVst3Layout::maxQueuePoints];
  ASSERT_EQ(CVst3Layout::thinQueue(0, points), 0);
  ASSERT_EQ(CVst3Layout::thinQueue(1, points), 1);
  EXPECT_EQ(points[0], 0);
  ASSERT_EQ(CVst3Layout::thinQueue(2, points), 2);
  EXPECT_EQ(points[0], 0);
  EXPECT_EQ(points[1], 1);
  ASSERT_EQ(CVst3Layout::thinQueue(32, points), 32);
  for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(points[k], k);
  const std::vector<int32_t> expected = {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                                         50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99};
  ASSERT_EQ(CVst3Layout::thinQueue(100, points), 32);
  EXPECT_EQ(std::vector<int32_t>(points, points + 32), expected);
}

TEST(Vst3Layout, Strings128) {
  Vst::String128 s;
  CVst3Layout::toString128(bvk::CString(std::string(200, 'x').c_str()), s);
  int32_t n = 0;
  while (s[n]) ++n;
  EXPECT_EQ(n, 127);
  bvk::CString wide;
  wide.appendCode('A');
  wide.appendCode(0x1F3B5);  // narrowed to its low byte
  CVst3Layout::toString128(wide, s);
  EXPECT_EQ(s[0], 'A');
  EXPECT_EQ(s[1], 0xB5);
  EXPECT_EQ(s[2], 0);
  const Vst::TChar units[] = {'B', 0x263A, 0xD83C, 0, 'z'};
  const bvk::CString back = CVst3Layout::fromString128(units);
  ASSERT_EQ(back.length(), 3);
  EXPECT_EQ(back.charAt(1), 0x263Au);
  EXPECT_EQ(back.charAt(2), 0xD83Cu);  // surrogates are not combined
}

}  // namespace

// ---- the instance in this process ------------------------------------------------------------

namespace {

using namespace Steinberg::Vst;

// Parameter queues of one block: each a parameter id and its points.
class CQueue final : public IParamValueQueue {
 public:
  CQueue(ParamID id, int32 points) : m_id(id) {
    for (int32 i = 0; i < points; ++i) m_points.push_back({i, i / 100.0});
  }
  CQueue(ParamID id, std::vector<std::pair<int32, double>> points) : m_id(id), m_points(std::move(points)) {}
  ParamID PLUGIN_API getParameterId() override { return m_id; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(m_points.size()); }
  tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
    if (index < 0 || index >= getPointCount()) return kResultFalse;
    offset = m_points[static_cast<size_t>(index)].first;
    value = m_points[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

 private:
  ParamID m_id;
  std::vector<std::pair<int32, double>> m_points;
};

class CChanges final : public IParameterChanges {
 public:
  std::vector<CQueue> queues;
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override { return &queues[static_cast<size_t>(index)]; }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
};

// A block of 128 samples in 64 bits: a stereo main input, a stereo side-chain the host
// flags silent and a stereo output, every sample 0.25.
struct CStereoBlock {
  std::vector<double> samples = std::vector<double>(128 * 6, 0.25);
  double* mainIn[2] = {&samples[0], &samples[128]};
  double* side[2] = {&samples[256], &samples[384]};
  double* out[2] = {&samples[512], &samples[640]};
  AudioBusBuffers ins[2], outs[1];

  CStereoBlock() {
    ins[0].numChannels = 2;
    ins[0].channelBuffers64 = mainIn;
    ins[1].numChannels = 2;
    ins[1].channelBuffers64 = side;
    ins[1].silenceFlags = 0x3;
    outs[0].numChannels = 2;
    outs[0].channelBuffers64 = out;
  }
  CStereoBlock(const CStereoBlock&) = delete;
  CStereoBlock& operator=(const CStereoBlock&) = delete;
};

struct CAdapterFixture : ::testing::Test {
  shelltest::Framework framework{"Vst3.xml"};
  vst3test::CRecordingHost host{true};  // outlives the instance, as a host's handler does
  CAudioWrapperVST3* plugin = nullptr;

  void SetUp() override {
    plugin = static_cast<CAudioWrapperVST3*>(
        static_cast<IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
    ASSERT_TRUE(plugin->isInitialised());
  }
  void TearDown() override {
    if (!plugin) return;
    plugin->terminate();
    EXPECT_EQ(plugin->release(), 0u);
  }
};

TEST_F(CAdapterFixture, ProgramChangeInsideMovesTheHostsProgramParameter) {
  ASSERT_EQ(plugin->setComponentHandler(&host), kResultOk);
  // The handler's run loop now drives the main loop.
  EXPECT_TRUE(plugin->isHostLoopAttached());
  EXPECT_EQ(host.eventHandlers, 2);  // the driver's descriptor and the loop's trigger eventfd

  plugin->registry->selectPreset(3, nullptr);  // as the editor or a preset would
  ASSERT_GE(host.calls.size(), 4u);
  const std::vector<char> kinds = {'b', 'p', 'e'};
  size_t at = 0;
  while (at < host.calls.size() && !(host.calls[at].kind == 'b' && host.calls[at].id == 999)) ++at;
  ASSERT_LT(at + 3, host.calls.size() + 1);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(host.calls[at + k].kind, kinds[k]);
    EXPECT_EQ(host.calls[at + k].id, 999u);
  }
  EXPECT_NEAR(host.calls[at + 1].value, 3.0 / 18.0, 1e-12);
  EXPECT_NEAR(plugin->getParamNormalized(999), 3.0 / 18.0, 1e-12);
  bool listChanged = false;
  for (const auto& c : host.calls) listChanged |= c.kind == 'l' && c.id == 999 && c.value == -1.0;
  EXPECT_TRUE(listChanged);
  // "Mix" follows the program (3 of 0..10), reported as a host edit.
  EXPECT_NEAR(plugin->getParamNormalized(1), 0.3, 1e-9);

  ASSERT_EQ(plugin->terminate(), kResultOk);
  EXPECT_FALSE(plugin->isHostLoopAttached());
  EXPECT_EQ(host.eventHandlers, 0);
  EXPECT_EQ(host.timers, 0);
}

// A host that restores a project sets the state after the set-up and before the
// activation: the values reach the graph at the activation, on the host's thread, so
// that the first process call does not rebuild parts of the graph for them.
TEST_F(CAdapterFixture, ValuesSetBeforeTheActivationAreAppliedByIt) {
  ProcessSetup setup{kRealtime, kSample64, 128, 48000.0};
  ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
  ASSERT_FALSE(plugin->collector->hasQueuedChanges());
  plugin->registry->selectPreset(3, nullptr);  // as a restored state would
  ASSERT_TRUE(plugin->collector->hasQueuedChanges());
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  EXPECT_FALSE(plugin->collector->hasQueuedChanges());
  EXPECT_EQ(plugin->setActive(false), kResultOk);
}

// A host hands the processor, at its next block, what the plug-in reported to it (the
// echo of the plug-in's own edits). When the user steps on to the next program while
// such a block runs, the block brings the former program's value after the new
// program's value was written and before it was reported. The host must still hear the
// new program's value: its echo puts the value back, and the program keeps its name and
// its values, also when the user steps away from it and back.
TEST_F(CAdapterFixture, AnEchoOfTheFormerProgramDoesNotOvertakeTheNewProgramsReport) {
  ASSERT_EQ(plugin->setComponentHandler(&host), kResultOk);
  ProcessSetup setup{kRealtime, kSample64, 128, 48000.0};
  ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  ASSERT_EQ(plugin->setProcessing(true), kResultOk);
  CStereoBlock blk;
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.numSamples = 128;
  data.numInputs = 2;
  data.numOutputs = 1;
  data.inputs = blk.ins;
  data.outputs = blk.outs;
  // The last value of "Mix" (host index 1) that the host heard.
  auto reported = [&] {
    double v = -1.0;
    for (const auto& c : host.calls)
      if (c.kind == 'p' && c.id == 1) v = c.value;
    return v;
  };
  // A block whose changes hold the host's value of "Mix", then the main loop's flush.
  auto block = [&](double mix) {
    CChanges changes;
    changes.queues.emplace_back(1, std::vector<std::pair<int32, double>>{{0, mix}});
    data.inputParameterChanges = &changes;
    ASSERT_EQ(plugin->process(data), kResultOk);
  };

  plugin->registry->selectPreset(3, nullptr);  // "Mix" 0.3
  ASSERT_NEAR(reported(), 0.3, 1e-9);
  // Program 2 is chosen; while it is written the audio thread runs a block that the host
  // filled with the echo of program 3's "Mix" (the section held open here stands for
  // the main loop still inside the load when the block runs).
  plugin->collector->beginRegistrySection();
  plugin->registry->selectPreset(2, nullptr);
  block(0.3);
  plugin->collector->endUpdate(1);
  EXPECT_NEAR(reported(), 0.2, 1e-9) << "the host heard the former program's value for the new program";
  plugin->collector->flushDeferredWrites();
  // The host's next block brings back what it heard last.
  block(reported());
  plugin->collector->flushDeferredWrites();
  EXPECT_EQ(plugin->registry->getCurrentPreset(), 2);
  EXPECT_NEAR(plugin->getParamNormalized(999), 2.0 / 18.0, 1e-12);
  EXPECT_NEAR(plugin->getParamNormalized(1), 0.2, 1e-9);
  // Away and back: program 2 kept its own values.
  plugin->registry->selectPreset(1, nullptr);
  block(reported());
  plugin->collector->flushDeferredWrites();
  plugin->registry->selectPreset(2, nullptr);
  block(reported());
  plugin->collector->flushDeferredWrites();
  EXPECT_NEAR(plugin->getParamNormalized(1), 0.2, 1e-9);
  EXPECT_NEAR(reported(), 0.2, 1e-9);
  EXPECT_EQ(plugin->setProcessing(false), kResultOk);
  EXPECT_EQ(plugin->setActive(false), kResultOk);
}

// Ardour removes a side-chain on its process thread between two blocks (processing and
// the instance switched off, the bus switched off and given no channels, both switched on
// again). The graph's rebuild for it cuts what it takes from the pooled allocator's
// spare arena, made when processing started; these calls make none, even when the arena
// is down to less than half (as blocks that built parts of the graph may leave it): the
// main loop's flush makes the next.
TEST_F(CAdapterFixture, ASideChainChangeOnTheProcessThreadLeavesTheSpareArenaToTheMainLoop) {
  SpeakerArrangement withSidechain[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
  SpeakerArrangement without[2] = {SpeakerArr::kStereo, 0};
  SpeakerArrangement stereo[1] = {SpeakerArr::kStereo};
  ASSERT_EQ(plugin->activateBus(kAudio, kInput, 1, true), kResultTrue);
  ASSERT_EQ(plugin->setBusArrangements(withSidechain, 2, stereo, 1), kResultTrue);
  ProcessSetup setup{kRealtime, kSample32, 128, 48000.0};
  ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
  ASSERT_EQ(plugin->setActive(true), kResultOk);
  ASSERT_EQ(plugin->setProcessing(true), kResultOk);

  std::vector<void*> taken;
  {
    bvk::CMemRealtimeScope realtime;
    for (size_t n = 2048; bvk::memSpareArenaLeft() >= bvk::spareArenaBytes / 2 && taken.size() < 100000;
         n = n >= 4080 ? 2048 : n + 16)
      taken.push_back(bvk::memAlloc(n));
  }
  ASSERT_LT(bvk::memSpareArenaLeft(), bvk::spareArenaBytes / 2);
  const uint64_t made = bvk::memSpareArenasMade();
  EXPECT_EQ(plugin->setProcessing(false), kResultOk);
  EXPECT_EQ(plugin->setActive(false), kResultOk);
  EXPECT_EQ(plugin->activateBus(kAudio, kInput, 1, false), kResultTrue);
  plugin->setBusArrangements(without, 2, stereo, 1);
  EXPECT_EQ(plugin->setActive(true), kResultOk);
  EXPECT_EQ(plugin->setProcessing(true), kResultOk);
  EXPECT_TRUE(plugin->isStateOnTrial()) << "the side-chain's removal did not keep the state";
  EXPECT_EQ(bvk::memSpareArenasMade(), made);
  plugin->collector->flushDeferredWrites();
  EXPECT_EQ(bvk::memSpareArenasMade(), made + 1);
  EXPECT_EQ(bvk::memSpareArenaLeft(), bvk::spareArenaBytes);
  for (void* p : taken) bvk::memFree(p);
  EXPECT_EQ(plugin->setProcessing(false), kResultOk);
  EXPECT_EQ(plugin->setActive(false), kResultOk);
}

TEST_F(CAdapterFixture, ProcessQueuesThinnedPointsAndCountsChannels) {
  ProcessSetup setup{kRealtime, kSample64, 128, 48000.0};
  ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
  CChanges changes;
  changes.queues.emplace_back(1, 100);  // "Mix": thinned to 32 points
  changes.queues.emplace_back(0, 1);    // "Bypass": its one point
  changes.queues.emplace_back(3, 5);    // no such host parameter
  changes.queues.emplace_back(999, 2);  // the program parameter is not automation
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.numSamples = 128;
  plugin->queueParamChanges(&changes);
  ASSERT_EQ(plugin->events.count, 33);
  EXPECT_EQ(plugin->events[0].index, 1);
  EXPECT_EQ(plugin->events[31].offset, 99u);
  EXPECT_EQ(plugin->events[32].index, 0);
  EXPECT_EQ(plugin->events[32].kind, bvk::CAudioHostEvent::kindParam);
  // No buses: no audio runs, and the points take effect at once (a host's flush).
  ASSERT_EQ(plugin->process(data), kResultOk);
  EXPECT_EQ(plugin->events.count, 0);
  EXPECT_NEAR(plugin->getParamNormalized(1), 0.99, 1e-12);  // the last point of "Mix"

  // With buses. The side-chain's silence flags say what its block holds, not whether the
  // bus is there: flagged channels are read as silence (not from the host's buffers),
  // and the counts stay, so nothing is configured again.
  CStereoBlock blk;
  blk.outs[0].silenceFlags = 0x3;
  data.numInputs = 2;
  data.numOutputs = 1;
  data.inputs = blk.ins;
  data.outputs = blk.outs;
  data.inputParameterChanges = nullptr;
  ASSERT_EQ(plugin->process(data), kResultOk);
  EXPECT_EQ(plugin->events.count, 0);
  EXPECT_EQ(plugin->inputChannelCount, 4u);
  EXPECT_EQ(plugin->sidechainChannelCount, 2u);
  EXPECT_EQ(plugin->outputChannelCount, 2u);
  EXPECT_EQ(blk.outs[0].silenceFlags, 0u);
  ASSERT_NE(plugin->sidechainBuffers, nullptr);
  EXPECT_EQ(plugin->sidechainBuffers[0], nullptr);
  EXPECT_EQ(plugin->sidechainBuffers[1], nullptr);
  EXPECT_EQ(plugin->inputTap->layout.channelCount, 4u);
  struct Flags {
    uint64 flags;
    const void* left;
    const void* right;
  };
  const Flags cases[] = {{0x1, nullptr, blk.side[1]}, {0x2, blk.side[0], nullptr}, {0x3, nullptr, nullptr},
                         {0x4, blk.side[0], blk.side[1]}, {0x0, blk.side[0], blk.side[1]}};
  for (const Flags& c : cases) {
    blk.ins[1].silenceFlags = c.flags;
    ASSERT_EQ(plugin->process(data), kResultOk);
    EXPECT_EQ(plugin->inputChannelCount, 4u) << c.flags;
    EXPECT_EQ(plugin->sidechainChannelCount, 2u) << c.flags;
    EXPECT_EQ(plugin->sidechainBuffers[0], c.left) << c.flags;
    EXPECT_EQ(plugin->sidechainBuffers[1], c.right) << c.flags;
    EXPECT_FALSE(plugin->channelConfigChanged.load()) << c.flags;
  }
  // The bus is absent when the host gives it no channels or no buffers.
  blk.ins[1].numChannels = 0;
  ASSERT_EQ(plugin->process(data), kResultOk);
  EXPECT_EQ(plugin->inputChannelCount, 2u);
  EXPECT_EQ(plugin->sidechainChannelCount, 0u);
  EXPECT_EQ(plugin->inputTap->layout.channelCount, 2u);
  blk.ins[1].numChannels = 2;
  blk.ins[1].channelBuffers64 = nullptr;
  ASSERT_EQ(plugin->process(data), kResultOk);
  EXPECT_EQ(plugin->inputChannelCount, 2u);
  EXPECT_EQ(plugin->sidechainChannelCount, 0u);
  blk.ins[1].channelBuffers64 = blk.side;
  ASSERT_EQ(plugin->process(data), kResultOk);
  EXPECT_EQ(plugin->inputChannelCount, 4u);
  EXPECT_EQ(plugin->inputTap->layout.channelCount, 4u);

  // Warmed up, a block with full automation queues does not touch the system heap, nor
  // does a side-chain flagged silent every other block.
  CChanges full;
  full.queues.emplace_back(0, 100);
  full.queues.emplace_back(1, 100);
  full.queues.emplace_back(2, 100);
  data.inputParameterChanges = &full;
  ASSERT_EQ(plugin->process(data), kResultOk);
  {
    tarnotest::AllocScope scope;
    for (int i = 0; i < 4; ++i) {
      blk.ins[1].silenceFlags = i % 2 ? 0x3 : 0x0;
      ASSERT_EQ(plugin->process(data), kResultOk);
    }
    EXPECT_EQ(scope.allocations(), 0u);
  }
}

// Calls without samples (a host's flush, with or without buses) apply their parameter
// changes at once: nothing piles up in the event queue, whose storage keeps its
// reserve, and the last value of each parameter is the one in force.
TEST_F(CAdapterFixture, FlushCallsApplyTheirChangesAtOnce) {
  ProcessSetup setup{kRealtime, kSample64, 128, 48000.0};
  ASSERT_EQ(plugin->setupProcessing(setup), kResultOk);
  const int32_t reserve = plugin->events.capacity;
  ASSERT_GT(reserve, 0);
  bvk::CAudioParam* mix = plugin->collector->getParam(bvk::CString("plugin.modMain.mix"));
  ASSERT_NE(mix, nullptr);

  std::vector<double> samples(128 * 4, 0.25);
  double* mainIn[2] = {&samples[0], &samples[128]};
  double* out[2] = {&samples[256], &samples[384]};
  AudioBusBuffers ins[1], outs[1];
  ins[0].numChannels = 2;
  ins[0].channelBuffers64 = mainIn;
  outs[0].numChannels = 2;
  outs[0].channelBuffers64 = out;
  ProcessData block;
  block.processMode = kRealtime;
  block.symbolicSampleSize = kSample64;
  block.numSamples = 128;
  block.numInputs = 1;
  block.numOutputs = 1;
  block.inputs = ins;
  block.outputs = outs;

  // One point at offset 0 for parameters 0 to 2 per flush; "Mix" goes 0.1 ... 0.6.
  const auto flushChanges = [](int32_t i) {
    CChanges c;
    for (ParamID id : {0u, 1u, 2u})
      c.queues.emplace_back(id, std::vector<std::pair<int32, double>>{{0, id == 1 ? i / 10.0 : 0.0}});
    return c;
  };
  for (bool withBuses : {false, true}) {
    SCOPED_TRACE(withBuses ? "flush with buses" : "flush without buses");
    ProcessData flush = block;
    flush.numSamples = 0;
    if (!withBuses) {
      flush.numInputs = flush.numOutputs = 0;
      flush.inputs = flush.outputs = nullptr;
    }
    for (int32_t i = 1; i <= 6; ++i) {
      CChanges changes = flushChanges(i);
      flush.inputParameterChanges = &changes;
      ASSERT_EQ(plugin->process(flush), kResultOk);
      EXPECT_EQ(plugin->events.count, 0) << i;
      EXPECT_NEAR(plugin->getParamNormalized(1), i / 10.0, 1e-12) << i;
    }
    block.inputParameterChanges = nullptr;
    ASSERT_EQ(plugin->process(block), kResultOk);
    EXPECT_NEAR(plugin->getParamNormalized(1), 0.6, 1e-12);
    EXPECT_NEAR(plugin->extParams->getParam(1)->getNormalized(), 0.6, 1e-12);
    EXPECT_NEAR(mix->audioValues.readValue(0, 1, 0), 6.0, 1e-9);
    EXPECT_EQ(plugin->events.capacity, reserve);

    // Many more flushes than the reserve holds points: the audio thread does not
    // touch the system heap.
    CChanges changes = flushChanges(3);
    flush.inputParameterChanges = &changes;
    {
      tarnotest::AllocScope scope;
      for (int32_t i = 0; i < 4 * reserve; ++i) ASSERT_EQ(plugin->process(flush), kResultOk);
      ASSERT_EQ(plugin->process(block), kResultOk);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_EQ(plugin->events.capacity, reserve);
    EXPECT_NEAR(plugin->getParamNormalized(1), 0.3, 1e-12);
  }
}

TEST_F(CAdapterFixture, HostBridgeAndChannelName) {
  ASSERT_EQ(plugin->setComponentHandler(&host), kResultOk);
  // A change inside the plug-in reaches the host and the mirror, not the other way.
  plugin->onExtParamChanged(1, 0.25);
  EXPECT_DOUBLE_EQ(plugin->getParamNormalized(1), 0.25);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].kind, 'p');
  plugin->beginHostEdit(2);
  plugin->endHostEdit(2);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[1].kind, 'b');
  EXPECT_EQ(host.calls[2].kind, 'e');

  // The channel name becomes the track name; a list without one leaves it.
  bvk::CAudioParam* track = plugin->collector->getParam(bvk::CString("plugin.modMain.host-track-name"));
  ASSERT_NE(track, nullptr);
  auto trackName = [&] {
    bvk::CParamLock lock(track, nullptr);
    return paramtest::texts(track->values, 0).at(0);
  };
  IPtr<HostAttributeList> attrs = owned(new HostAttributeList());
  attrs->setString(ChannelContext::kChannelNameKey, STR16("Drums"));
  EXPECT_EQ(plugin->setChannelContextInfos(attrs), kResultOk);
  plugin->collector->flushDeferredWrites();
  EXPECT_EQ(trackName(), "Drums");
  IPtr<HostAttributeList> other = owned(new HostAttributeList());
  other->setInt("channel index", 3);
  EXPECT_EQ(plugin->setChannelContextInfos(other), kResultOk);
  EXPECT_EQ(trackName(), "Drums");
}

TEST_F(CAdapterFixture, InitializeAfterTerminateDeclaresAgainOverTheSameCore) {
  bvk::CObject* root = plugin->root;
  ASSERT_EQ(plugin->terminate(), kResultOk);
  EXPECT_EQ(plugin->getParameterCount(), 0);
  EXPECT_EQ(plugin->getBusCount(kAudio, kInput), 0);
  ASSERT_EQ(plugin->initialize(nullptr), kResultOk);
  EXPECT_EQ(plugin->root, root);
  EXPECT_EQ(plugin->getParameterCount(), 4);
  EXPECT_EQ(plugin->getBusCount(kAudio, kInput), 2);
  EXPECT_EQ(plugin->getBusCount(kEvent, kInput), 1);
  EXPECT_EQ(plugin->isA(), std::string("CAudioWrapperVST3"));
  EXPECT_TRUE(plugin->isTypeOf("ComponentBase"));
  EXPECT_TRUE(plugin->isTypeOf("FObject"));
  EXPECT_FALSE(plugin->isTypeOf("EditController", false));
}

TEST_F(CAdapterFixture, FactoryNeedsAValidUuidAndIsBuiltAgainAfterItsLastRelease) {
  IPluginFactory* factory = CAudioWrapperVST3::getPluginFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->countClasses(), 1);
  EXPECT_EQ(factory->release(), 0u);  // gone: the next call builds a new one
  framework.setProject("plugin-uuid", "5a1b2c3d-0123-4567-89ab-cdef0123456g");
  EXPECT_EQ(CAudioWrapperVST3::getPluginFactory(), nullptr);
  framework.setProject("plugin-uuid", "5a1b2c3d-0123-4567-89ab-cdef01234567");
  factory = CAudioWrapperVST3::getPluginFactory();
  ASSERT_NE(factory, nullptr);
  // An instance made by the factory comes as the asked interface with one reference.
  PClassInfo info;
  ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
  IComponent* component = nullptr;
  ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->release(), 0u);
  EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
