// A VST 3 module as a host sees it: the test plug-in's bundle is loaded with dlopen,
// entered, asked for its factory and class records, and an instance is created through
// the SDK interfaces, initialised with a host context, given stereo buses, run on
// 32-bit and 64-bit audio with a parameter change, saved and restored, terminated and
// released; then the module is left and unloaded.
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/TestGainPluginIds.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

using ModuleEntryFunc = bool (*)(void*);
using ModuleExitFunc = bool (*)();
using GetFactoryFunc = IPluginFactory* (*)();

std::u16string moduleText16(const char16* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// The interfaces of one instance, each holding a reference.
struct CInstance {
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;

  void release() {
    for (FUnknown* u : {static_cast<FUnknown*>(controller), static_cast<FUnknown*>(processor),
                        static_cast<FUnknown*>(component)}) {
      if (u) u->release();
    }
    *this = CInstance();
  }
};

// One host parameter queue and the list of them, as a host hands them to process.
class CParamQueue final : public IParamValueQueue {
 public:
  CParamQueue(ParamID id, std::vector<std::pair<int32, ParamValue>> points) : m_id(id), m_points(std::move(points)) {}
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  ParamID PLUGIN_API getParameterId() override { return m_id; }
  int32 PLUGIN_API getPointCount() override { return static_cast<int32>(m_points.size()); }
  tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    offset = m_points[static_cast<size_t>(index)].first;
    value = m_points[static_cast<size_t>(index)].second;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

 private:
  ParamID m_id;
  std::vector<std::pair<int32, ParamValue>> m_points;
};

class CParamChanges final : public IParameterChanges {
 public:
  explicit CParamChanges(std::vector<CParamQueue> queues) : m_queues(std::move(queues)) {}
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(m_queues.size()); }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
    return index >= 0 && index < getParameterCount() ? &m_queues[static_cast<size_t>(index)] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

 private:
  std::vector<CParamQueue> m_queues;
};

// A host stream that takes at most limit bytes in all, then refuses.
class CFullStream : public MemoryStream {
 public:
  explicit CFullStream(int32 limit) : m_left(limit) {}
  tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* written) override {
    const int32 n = numBytes < m_left ? numBytes : m_left;
    m_left -= n;
    return MemoryStream::write(buffer, n, written);
  }

 private:
  int32 m_left;
};

class Vst3Module : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = dlopen(TARNO_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    m_entry = reinterpret_cast<ModuleEntryFunc>(dlsym(m_handle, "ModuleEntry"));
    m_exit = reinterpret_cast<ModuleExitFunc>(dlsym(m_handle, "ModuleExit"));
    m_getFactory = reinterpret_cast<GetFactoryFunc>(dlsym(m_handle, "GetPluginFactory"));
    ASSERT_TRUE(m_entry && m_exit && m_getFactory);
    ASSERT_TRUE(m_entry(m_handle));
    m_factory = m_getFactory();
    ASSERT_NE(m_factory, nullptr);
  }

  void TearDown() override {
    if (m_factory) {
      EXPECT_EQ(m_factory->release(), 0u);
    }
    if (m_handle) {
      EXPECT_TRUE(m_exit());
      EXPECT_EQ(dlclose(m_handle), 0) << dlerror();
    }
  }

  // Creates an instance through the factory and asks it for its three interfaces.
  CInstance create() {
    CInstance in;
    void* obj = nullptr;
    EXPECT_EQ(m_factory->createInstance(testGainClassId, IComponent::iid, &obj), kResultOk);
    in.component = static_cast<IComponent*>(obj);
    if (!in.component) return in;
    EXPECT_EQ(in.component->queryInterface(IAudioProcessor::iid, &obj), kResultOk);
    in.processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(in.component->queryInterface(IEditController::iid, &obj), kResultOk);
    in.controller = static_cast<IEditController*>(obj);
    return in;
  }

  // Initialises an instance the way a host does and gives it stereo buses.
  void prepare(CInstance& in) {
    ASSERT_EQ(in.component->initialize(&m_host), kResultOk);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement stereoOut = SpeakerArr::kStereo;
    ASSERT_EQ(in.processor->setBusArrangements(&stereo, 1, &stereoOut, 1), kResultTrue);
    ASSERT_EQ(in.component->activateBus(kAudio, kInput, 0, true), kResultTrue);
    ASSERT_EQ(in.component->activateBus(kAudio, kOutput, 0, true), kResultTrue);
  }

  // Runs one stereo block of the given sample type; the output must equal the input.
  template <class T>
  void processBlock(CInstance& in, IParameterChanges* changes) {
    constexpr int32 frames = 64;
    ProcessSetup setup{kRealtime, sizeof(T) == 8 ? kSample64 : kSample32, frames, 48000.0};
    ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(in.component->setActive(true), kResultOk);
    ASSERT_EQ(in.processor->setProcessing(true), kResultOk);
    std::vector<T> inL(frames), inR(frames), outL(frames, T(9)), outR(frames, T(9));
    for (int32 i = 0; i < frames; ++i) {
      inL[static_cast<size_t>(i)] = static_cast<T>(0.01 * i - 0.3);
      inR[static_cast<size_t>(i)] = static_cast<T>(0.25 - 0.007 * i);
    }
    T* inCh[2] = {inL.data(), inR.data()};
    T* outCh[2] = {outL.data(), outR.data()};
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    if constexpr (sizeof(T) == 8) {
      inBus.channelBuffers64 = inCh;
      outBus.channelBuffers64 = outCh;
    } else {
      inBus.channelBuffers32 = inCh;
      outBus.channelBuffers32 = outCh;
    }
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = setup.symbolicSampleSize;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    ASSERT_EQ(in.processor->process(data), kResultOk);
    EXPECT_EQ(outL, inL);
    EXPECT_EQ(outR, inR);
    EXPECT_EQ(in.processor->setProcessing(false), kResultOk);
    EXPECT_EQ(in.component->setActive(false), kResultOk);
  }

  void* m_handle = nullptr;
  ModuleEntryFunc m_entry = nullptr;
  ModuleExitFunc m_exit = nullptr;
  GetFactoryFunc m_getFactory = nullptr;
  IPluginFactory* m_factory = nullptr;
  // The host context (not reference-counted: it lives as long as the test).
  HostApplication m_host;
};

TEST_F(Vst3Module, FactoryDescribesOneEffectClass) {
  EXPECT_EQ(std::string(TARNO_TEST_MODULE), std::string(TARNO_TEST_BUNDLE) + "/Contents/x86_64-linux/TarnoTestGain.so");
  PFactoryInfo fi;
  ASSERT_EQ(m_factory->getFactoryInfo(&fi), kResultOk);
  EXPECT_STREQ(fi.vendor, "Tarnovelite Tests");
  EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
  ASSERT_EQ(m_factory->countClasses(), 1);

  // A later call hands out the same factory with one more reference.
  IPluginFactory* again = m_getFactory();
  EXPECT_EQ(again, m_factory);
  EXPECT_EQ(again->release(), 1u);

  void* obj = nullptr;
  ASSERT_EQ(m_factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
  auto* f2 = static_cast<IPluginFactory2*>(obj);
  PClassInfo2 ci;
  ASSERT_EQ(f2->getClassInfo2(0, &ci), kResultOk);
  EXPECT_EQ(std::memcmp(ci.cid, testGainClassId, sizeof(TUID)), 0);
  EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
  EXPECT_STREQ(ci.category, "Audio Module Class");
  EXPECT_STREQ(ci.name, testGainClassName);
  EXPECT_STREQ(ci.sdkVersion, "VST 3.6.5");
  EXPECT_EQ(f2->getClassInfo2(1, &ci), kInvalidArgument);
  f2->release();

  ASSERT_EQ(m_factory->queryInterface(IPluginFactory3::iid, &obj), kResultOk);
  auto* f3 = static_cast<IPluginFactory3*>(obj);
  PClassInfoW cw;
  ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
  EXPECT_EQ(moduleText16(cw.name), u"Tarno Test Gain");
  EXPECT_EQ(moduleText16(cw.sdkVersion), u"VST 3.6.5");
  EXPECT_EQ(moduleText16(cw.version), u"1.0.0");
  EXPECT_STREQ(cw.subCategories, "Fx");
  EXPECT_EQ(f3->setHostContext(&m_host), kResultOk);
  f3->release();

  // Unknown classes and interfaces are refused without an object.
  TUID other = {};
  obj = &other;
  EXPECT_NE(m_factory->createInstance(other, IComponent::iid, &obj), kResultOk);
  EXPECT_EQ(obj, nullptr);
  obj = &other;
  EXPECT_EQ(m_factory->createInstance(testGainClassId, IPluginFactory::iid, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Module, FactoryIsRebuiltAfterItsLastRelease) {
  ASSERT_EQ(m_factory->release(), 0u);
  m_factory = m_getFactory();
  ASSERT_NE(m_factory, nullptr);
  EXPECT_EQ(m_factory->countClasses(), 1);
}

TEST_F(Vst3Module, InstanceIsComponentProcessorAndController) {
  CInstance in = create();
  ASSERT_TRUE(in.component && in.processor && in.controller);
  // One object behind all three interfaces.
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(in.processor->queryInterface(FUnknown::iid, &a), kResultOk);
  ASSERT_EQ(in.controller->queryInterface(FUnknown::iid, &b), kResultOk);
  EXPECT_EQ(a, b);
  static_cast<FUnknown*>(a)->release();
  static_cast<FUnknown*>(b)->release();
  TUID controllerId;
  EXPECT_EQ(in.component->getControllerClassId(controllerId), kNotImplemented);

  ASSERT_NO_FATAL_FAILURE(prepare(in));
  EXPECT_EQ(in.component->getBusCount(kAudio, kInput), 2);
  EXPECT_EQ(in.component->getBusCount(kAudio, kOutput), 1);
  BusInfo bus;
  ASSERT_EQ(in.component->getBusInfo(kAudio, kInput, 0, bus), kResultTrue);
  EXPECT_EQ(moduleText16(bus.name), u"Audio In");
  EXPECT_EQ(bus.channelCount, 2);
  ASSERT_EQ(in.component->getBusInfo(kAudio, kInput, 1, bus), kResultTrue);
  EXPECT_EQ(moduleText16(bus.name), u"Sidechain");
  EXPECT_EQ(bus.busType, kAux);
  EXPECT_EQ(in.component->getBusInfo(kAudio, kInput, 2, bus), kInvalidArgument);

  // Main buses of one arrangement only: 5.1 in and stereo out is answered with stereo.
  SpeakerArrangement surround = SpeakerArr::k51;
  SpeakerArrangement stereoOut = SpeakerArr::kStereo;
  EXPECT_EQ(in.processor->setBusArrangements(&surround, 1, &stereoOut, 1), kResultFalse);
  SpeakerArrangement arr = 0;
  ASSERT_EQ(in.processor->getBusArrangement(kInput, 0, arr), kResultTrue);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  ASSERT_EQ(in.processor->getBusArrangement(kOutput, 0, arr), kResultTrue);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  EXPECT_EQ(in.processor->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(in.processor->canProcessSampleSize(kSample64), kResultTrue);
  EXPECT_EQ(in.processor->canProcessSampleSize(7), kResultFalse);

  ASSERT_EQ(in.controller->getParameterCount(), 5);
  ParameterInfo pi;
  ASSERT_EQ(in.controller->getParameterInfo(0, pi), kResultTrue);
  EXPECT_EQ(moduleText16(pi.title), u"Bypass");
  EXPECT_EQ(pi.id, testGainBypassId);
  EXPECT_EQ(pi.stepCount, 1);
  EXPECT_EQ(pi.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  // Indexes outside the list are refused, not thrown at the host.
  EXPECT_EQ(in.controller->getParameterInfo(5, pi), kResultFalse);
  EXPECT_EQ(in.controller->getParameterInfo(-1, pi), kResultFalse);

  EXPECT_EQ(in.component->terminate(), kResultOk);
  EXPECT_EQ(in.component->getBusCount(kAudio, kInput), 0);
  EXPECT_EQ(in.controller->getParameterCount(), 0);
  in.release();
}

TEST_F(Vst3Module, ProcessesBothSampleSizesAndKeepsStateAcrossInstances) {
  CInstance in = create();
  ASSERT_TRUE(in.component && in.processor && in.controller);
  ASSERT_NO_FATAL_FAILURE(prepare(in));
  ASSERT_NO_FATAL_FAILURE(processBlock<float>(in, nullptr));
  CParamChanges bypassOn({CParamQueue(testGainBypassId, {{0, 0.0}, {17, 1.0}})});
  ASSERT_NO_FATAL_FAILURE(processBlock<double>(in, &bypassOn));

  // The bypass set by automation travels through the state into a new instance.
  MemoryStream state;
  ASSERT_EQ(in.component->getState(&state), kResultOk);
  EXPECT_EQ(state.getSize(), 20);
  CInstance copy = create();
  ASSERT_TRUE(copy.component && copy.controller);
  ASSERT_NO_FATAL_FAILURE(prepare(copy));
  EXPECT_EQ(copy.controller->getParamNormalized(testGainBypassId), 0.0);
  ASSERT_EQ(state.seek(0, IBStream::kIBSeekSet, nullptr), kResultOk);
  ASSERT_EQ(copy.component->setState(&state), kResultOk);
  EXPECT_EQ(copy.controller->getParamNormalized(testGainBypassId), 1.0);
  // The state travels through the component only.
  MemoryStream controllerState;
  EXPECT_EQ(copy.controller->getState(&controllerState), kNotImplemented);
  EXPECT_EQ(copy.controller->setState(&state), kNotImplemented);
  EXPECT_EQ(controllerState.getSize(), 0);
  ASSERT_NO_FATAL_FAILURE(processBlock<float>(copy, nullptr));

  // A truncated state fails and changes nothing; so does a host stream that fills up.
  MemoryStream truncated(state.getData(), 11);
  EXPECT_EQ(in.component->setState(&truncated), kResultFalse);
  CFullStream full(10);
  EXPECT_EQ(in.component->getState(&full), kResultFalse);

  EXPECT_EQ(copy.component->terminate(), kResultOk);
  EXPECT_EQ(in.component->terminate(), kResultOk);
  copy.release();
  in.release();
}

// A host that scans the module, leaves and unloads it, and loads it again.
TEST_F(Vst3Module, LoadsAgainAfterExitAndUnload) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CInstance in = create();
    ASSERT_TRUE(in.component && in.processor && in.controller);
    ASSERT_NO_FATAL_FAILURE(prepare(in));
    ASSERT_NO_FATAL_FAILURE(processBlock<float>(in, nullptr));
    EXPECT_EQ(in.component->terminate(), kResultOk);
    in.release();
    if (round == 0) {
      TearDown();
      m_factory = nullptr;
      m_handle = nullptr;
      ASSERT_NO_FATAL_FAILURE(SetUp());
    }
  }
}

// A host that neither enters nor leaves the module: its first factory request sets the
// framework up, and the module works as with an entry.
TEST(Vst3ModuleWithoutEntry, FactoryRequestSetsTheFrameworkUp) {
  void* handle = dlopen(TARNO_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto getFactory = reinterpret_cast<GetFactoryFunc>(dlsym(handle, "GetPluginFactory"));
  ASSERT_NE(getFactory, nullptr);
  IPluginFactory* factory = getFactory();
  ASSERT_NE(factory, nullptr);
  void* obj = nullptr;
  ASSERT_EQ(factory->createInstance(testGainClassId, IComponent::iid, &obj), kResultOk);
  auto* component = static_cast<IComponent*>(obj);
  ASSERT_EQ(component->initialize(nullptr), kResultOk);
  // A failing state call makes and drops an error object of the module's framework.
  MemoryStream empty;
  EXPECT_EQ(component->setState(&empty), kResultFalse);
  EXPECT_EQ(component->terminate(), kResultOk);
  component->release();
  EXPECT_EQ(factory->release(), 0u);
  EXPECT_EQ(dlclose(handle), 0) << dlerror();
}

}  // namespace
