// The adapter built into a bundle (the test bundle: the adapter over the fixture
// description "Vst3.xml"), loaded with dlopen and driven through the SDK interfaces as
// a host does: factory and class information, the instance's interfaces, buses and
// arrangement requests, parameters, the program list and unit, the channel context,
// the host bridge and program changes, the state, the tail; then audio through the
// host library: 32- and 64-bit processing with a sample-accurate bypass change, mono,
// stereo and 5.1, and the state round trip. Instances and the factory that outlive the
// module's exit handler at process exit, and a module loaded again while an instance of
// the first load lives (in processes of their own).
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "Vst3TestSupport.h"
#include "core/ChildProcess.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "tools/host/CVst3Host.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using bvk::host::CBusLayout;
using bvk::host::CParamEvent;
using bvk::host::CPluginInstance;
using bvk::host::CPluginState;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;

using EntryFunc = bool (*)(void*);
using ExitFunc = bool (*)();
using FactoryFunc = IPluginFactory* (*)();

std::string narrow(const TChar* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// The loaded module: entered on construction, left and closed by the test.
struct CModule {
  void* handle = nullptr;
  IPluginFactory* factory = nullptr;

  void open() {
    handle = dlopen(TARNO_VST3_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<EntryFunc>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunc>(dlsym(handle, "GetPluginFactory"));
    ASSERT_TRUE(entry && getFactory);
    ASSERT_TRUE(entry(handle));
    factory = getFactory();
    ASSERT_NE(factory, nullptr);
    // A second call hands out the same factory with one more reference.
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->addRef(), 3u);
    again->release();
    again->release();
  }
  void close() {
    if (factory) {
      EXPECT_EQ(factory->release(), 0u);
    }
    factory = nullptr;
    auto exit = reinterpret_cast<ExitFunc>(dlsym(handle, "ModuleExit"));
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit());
    EXPECT_EQ(dlclose(handle), 0);
  }
};

// One instance seen through its interfaces.
struct PluginInstance {
  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
  IEditController* controller = nullptr;
  IUnitInfo* units = nullptr;
  ChannelContext::IInfoListener* channel = nullptr;

  void create(IPluginFactory* factory) {
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
    ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    ASSERT_EQ(component->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
    ASSERT_EQ(component->queryInterface(ChannelContext::IInfoListener::iid, reinterpret_cast<void**>(&channel)),
              kResultOk);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
  }
  void destroy() {
    if (component) {
      EXPECT_EQ(component->terminate(), kResultOk);
    }
    for (FUnknown* u : {static_cast<FUnknown*>(channel), static_cast<FUnknown*>(units),
                        static_cast<FUnknown*>(controller), static_cast<FUnknown*>(processor)})
      if (u) u->release();
    if (component) {
      EXPECT_EQ(component->release(), 0u);
    }
  }
  std::string busName(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    if (component->getBusInfo(type, dir, index, info) != kResultOk) return "?";
    return narrow(info.name);
  }
  // setBusArrangements, then the arrangements read back.
  bool arrange(std::vector<SpeakerArrangement> ins, std::vector<SpeakerArrangement> outs,
               std::vector<SpeakerArrangement>& readIns, SpeakerArrangement& readOut) {
    const bool ok = processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                  static_cast<int32>(outs.size())) == kResultTrue;
    readIns.clear();
    for (int32 i = 0; i < component->getBusCount(kAudio, kInput); ++i) {
      SpeakerArrangement a = 0;
      EXPECT_EQ(processor->getBusArrangement(kInput, i, a), kResultTrue);
      readIns.push_back(a);
    }
    EXPECT_EQ(processor->getBusArrangement(kOutput, 0, readOut), kResultTrue);
    return ok;
  }
};

constexpr SpeakerArrangement arrMono = 0x80000, arrStereo = 0x3, arr30 = 0x103, arr51 = 0x3F;

TEST(Vst3Plugin, FactoryInstanceBusesParametersProgramsAndState) {
  CModule module;
  ASSERT_NO_FATAL_FAILURE(module.open());

  // Factory and class information, from the fixture's "project".
  PFactoryInfo finfo;
  ASSERT_EQ(module.factory->getFactoryInfo(&finfo), kResultOk);
  EXPECT_STREQ(finfo.vendor, "Brenvik Tests");
  EXPECT_STREQ(finfo.url, "https://vendor.invalid/tests");
  EXPECT_EQ(finfo.flags, 16);
  ASSERT_EQ(module.factory->countClasses(), 1);
  IPluginFactory2* factory2 = nullptr;
  ASSERT_EQ(module.factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
  PClassInfo2 cinfo;
  ASSERT_EQ(factory2->getClassInfo2(0, &cinfo), kResultOk);
  factory2->release();
  const uint8_t cid[16] = {0x5A, 0x1B, 0x2C, 0x3D, 0x01, 0x23, 0x45, 0x67,
                           0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
  EXPECT_EQ(std::memcmp(cinfo.cid, cid, 16), 0);
  EXPECT_STREQ(cinfo.name, "TarnoTestVst3");
  EXPECT_STREQ(cinfo.category, "Audio Module Class");
  EXPECT_STREQ(cinfo.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(cinfo.version, "1.2.3");
  EXPECT_STREQ(cinfo.sdkVersion, "VST 3.6.5");
  EXPECT_EQ(cinfo.cardinality, 0x7FFFFFFF);

  PluginInstance in;
  ASSERT_NO_FATAL_FAILURE(in.create(module.factory));
  {
    // Buses as declared: stereo main buses, an inactive stereo side-chain, a one-channel
    // event input.
    BusInfo b;
    ASSERT_EQ(in.component->getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(in.component->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(in.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(in.busName(kAudio, kInput, 0, b), "Audio In");
    EXPECT_EQ(b.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    EXPECT_EQ(in.busName(kAudio, kInput, 1, b), "Sidechain");
    EXPECT_EQ(b.busType, kAux);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.channelCount, 2);
    EXPECT_EQ(in.busName(kAudio, kOutput, 0, b), "Audio Out");
    EXPECT_EQ(in.busName(kEvent, kInput, 0, b), "MIDI In");
    EXPECT_EQ(b.channelCount, 1);
  }
  {
    // Arrangements: mono, stereo and 5.1 are taken; what cannot be met is replaced. The
    // buses stay as declared: a request without a side-chain entry leaves the side-chain
    // as it is, an empty one leaves it without channels, and the host's activation of a
    // bus holds across arrangements.
    std::vector<SpeakerArrangement> ins;
    SpeakerArrangement out = 0;
    EXPECT_TRUE(in.arrange({arrMono}, {arrMono}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrMono, arrStereo}));
    EXPECT_EQ(out, arrMono);
    EXPECT_TRUE(in.arrange({arr51}, {arr51}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arr51, arrStereo}));
    EXPECT_EQ(out, arr51);
    EXPECT_FALSE(in.arrange({arr51}, {arrMono}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrMono, arrStereo}));
    EXPECT_EQ(out, arrStereo);
    EXPECT_FALSE(in.arrange({arrStereo, arr30}, {arrStereo}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrStereo, arrStereo}));
    ASSERT_EQ(in.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    EXPECT_TRUE(in.arrange({arrStereo, 0}, {arrStereo}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrStereo, 0}));
    BusInfo b;
    EXPECT_EQ(in.busName(kAudio, kInput, 1, b), "Sidechain");
    EXPECT_EQ(b.channelCount, 0);
    EXPECT_EQ(b.busType, kAux);
    ASSERT_EQ(in.component->activateBus(kAudio, kInput, 1, false), kResultTrue);
    ASSERT_EQ(in.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    EXPECT_TRUE(in.arrange({arrStereo, arrMono}, {arrStereo}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrStereo, arrMono}));
    EXPECT_EQ(in.busName(kAudio, kInput, 1, b), "Sidechain");
    EXPECT_EQ(b.channelCount, 1);
    EXPECT_TRUE(in.arrange({arrStereo}, {arrStereo}, ins, out));
    EXPECT_EQ(ins, (std::vector<SpeakerArrangement>{arrStereo, arrMono}));
    EXPECT_EQ(in.component->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(in.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(in.processor->setBusArrangements(nullptr, 0, &out, 1), kResultFalse);
    EXPECT_EQ(in.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(in.processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(in.processor->canProcessSampleSize(7), kResultFalse);
  }
  {
    // The tail: 0.4 s at 44100 Hz.
    ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
    ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(in.processor->getTailSamples(), 17640u);
    EXPECT_EQ(in.processor->getLatencySamples(), 0u);
  }
  {
    // Parameters: the host parameters in list order, then the program parameter.
    ASSERT_EQ(in.controller->getParameterCount(), 4);
    ParameterInfo p;
    ASSERT_EQ(in.controller->getParameterInfo(0, p), kResultOk);
    EXPECT_EQ(narrow(p.title), "Bypass");
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(p.stepCount, 1);
    ASSERT_EQ(in.controller->getParameterInfo(2, p), kResultOk);
    EXPECT_EQ(narrow(p.title), "bypass");  // not the bypass: the case differs
    EXPECT_EQ(p.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(p.stepCount, 0);
    ASSERT_EQ(in.controller->getParameterInfo(3, p), kResultOk);
    EXPECT_EQ(narrow(p.title), "Program");
    EXPECT_EQ(p.id, 999u);
    EXPECT_EQ(p.stepCount, 18);
    EXPECT_EQ(p.flags, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    EXPECT_EQ(in.controller->getParameterInfo(4, p), kResultFalse);

    String128 text;
    ASSERT_EQ(in.controller->getParamStringByValue(999, 0.52, text), kResultOk);
    EXPECT_EQ(narrow(text), "Program 9");  // 0.52 x 18 = 9.36
    EXPECT_DOUBLE_EQ(in.controller->plainParamToNormalized(999, 9), 0.5);
    EXPECT_DOUBLE_EQ(in.controller->normalizedParamToPlain(999, 0.5), 9.0);
    ASSERT_EQ(in.controller->getParamStringByValue(0, 1.0, text), kResultOk);
    EXPECT_EQ(narrow(text), "On");
    ParamValue v = -1.0;
    ASSERT_EQ(in.controller->getParamValueByString(1, const_cast<TChar*>(STR16("5")), v), kResultOk);
    EXPECT_NEAR(v, 0.5, 1e-9);
    // A text the parameter cannot read is refused (with the default as its value), not
    // taken as the default.
    for (const TChar* bad : {STR16("abc"), STR16(""), STR16("dB")}) {
      v = -1.0;
      EXPECT_EQ(in.controller->getParamValueByString(1, const_cast<TChar*>(bad), v), kResultFalse) << narrow(bad);
    }
    EXPECT_EQ(in.controller->getParamValueByString(999, const_cast<TChar*>(STR16("Default")), v), kResultFalse);
  }
  {
    // One unit "Root" with the program list "Programs" of 19 programs.
    EXPECT_EQ(in.units->getUnitCount(), 1);
    UnitInfo u;
    ASSERT_EQ(in.units->getUnitInfo(0, u), kResultOk);
    EXPECT_EQ(u.id, 0);
    EXPECT_EQ(u.parentUnitId, -1);
    EXPECT_EQ(narrow(u.name), "Root");
    EXPECT_EQ(u.programListId, 999);
    EXPECT_EQ(in.units->getUnitInfo(1, u), kResultFalse);
    EXPECT_EQ(in.units->selectUnit(0), kResultOk);
    EXPECT_EQ(in.units->selectUnit(1), kResultFalse);
    EXPECT_EQ(in.units->getSelectedUnit(), 0);
    EXPECT_EQ(in.units->getProgramListCount(), 1);
    ProgramListInfo list;
    ASSERT_EQ(in.units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(narrow(list.name), "Programs");
    EXPECT_EQ(list.programCount, 19);
    EXPECT_EQ(in.units->getProgramListInfo(1, list), kResultFalse);
    String128 name;
    ASSERT_EQ(in.units->getProgramName(999, 0, name), kResultOk);
    EXPECT_EQ(narrow(name), "Default");  // stored as "97d2:Default"
    ASSERT_EQ(in.units->getProgramName(999, 18, name), kResultOk);
    EXPECT_EQ(narrow(name), "Program 18");
    EXPECT_EQ(in.units->getProgramName(998, 0, name), kResultFalse);
    EXPECT_EQ(in.units->hasProgramPitchNames(999, 0), kResultFalse);
  }
  {
    // The channel context: a list with or without a channel name is taken.
    EXPECT_EQ(in.channel->setChannelContextInfos(nullptr), kResultOk);
    IPtr<HostAttributeList> attrs = owned(new HostAttributeList());
    EXPECT_EQ(in.channel->setChannelContextInfos(attrs), kResultOk);
    attrs->setString(ChannelContext::kChannelNameKey, STR16("Drums"));
    EXPECT_EQ(in.channel->setChannelContextInfos(attrs), kResultOk);
  }

  vst3test::CRecordingHost handler{false};
  ASSERT_EQ(in.controller->setComponentHandler(&handler), kResultOk);
  {
    // A program chosen by the host selects the preset; the values it changes reach the
    // host, the program parameter itself is not echoed.
    ASSERT_EQ(in.controller->setParamNormalized(999, in.controller->plainParamToNormalized(999, 5)), kResultTrue);
    EXPECT_NEAR(in.controller->getParamNormalized(1), 0.5, 1e-9);  // "Mix" of program 5: 5 of 0..10
    const vst3test::CRecordingHost::Call* mix = handler.find('p', 1);
    ASSERT_NE(mix, nullptr);
    EXPECT_NEAR(mix->value, 0.5, 1e-9);
    EXPECT_EQ(handler.find('p', 999), nullptr);
    // The host's own change of a parameter is not sent back.
    handler.calls.clear();
    ASSERT_EQ(in.controller->setParamNormalized(1, 0.7), kResultTrue);
    EXPECT_EQ(handler.find('p', 1), nullptr);
  }
  {
    // State: saved, changed, restored; a damaged or truncated state is refused.
    MemoryStream saved;
    ASSERT_EQ(in.component->getState(&saved), kResultOk);
    ASSERT_EQ(in.controller->setParamNormalized(1, 0.2), kResultTrue);
    ASSERT_EQ(in.controller->setParamNormalized(999, 0.0), kResultTrue);
    handler.calls.clear();
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(in.component->setState(&saved), kResultOk);
    EXPECT_NEAR(in.controller->getParamNormalized(1), 0.7, 1e-9);
    EXPECT_NEAR(handler.find('p', 1) ? handler.find('p', 1)->value : -1.0, 0.7, 1e-9);

    std::vector<char> bytes(saved.getData(), saved.getData() + saved.getSize());
    MemoryStream truncated(bytes.data(), static_cast<TSize>(bytes.size() / 2));
    EXPECT_EQ(in.component->setState(&truncated), kResultFalse);
    MemoryStream empty;
    EXPECT_EQ(in.component->setState(&empty), kResultFalse);
    EXPECT_NEAR(in.controller->getParamNormalized(1), 0.7, 1e-9);
    // The edit controller's own state is not the way in; the component's state handed
    // to it is answered as the component answers it.
    EXPECT_EQ(in.controller->setState(&saved), kNotImplemented);
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(in.controller->setComponentState(&saved), kResultOk);
  }
  ASSERT_EQ(in.controller->setComponentHandler(nullptr), kResultOk);
  in.destroy();
  module.close();
}

// ---- what a careless host sends -------------------------------------------------------------

// A host's parameter changes of one block: one queue per parameter, as IParameterChanges.
class CHostQueue final : public IParamValueQueue {
 public:
  CHostQueue(ParamID id, std::vector<std::pair<int32, ParamValue>> points) : m_id(id), m_points(std::move(points)) {}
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

class CHostChanges final : public IParameterChanges {
 public:
  std::vector<CHostQueue> queues;
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
};

// A host's stream: the bytes it holds, then as many zeros as padding says, made up as
// they are read (a stream of any size at no cost).
class CPaddedStream final : public IBStream {
 public:
  CPaddedStream(std::vector<char> bytes, int64 padding) : m_bytes(std::move(bytes)), m_size(int64(m_bytes.size()) + padding) {}
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
    const int64 n = std::max<int64>(0, std::min<int64>(numBytes, m_size - m_pos));
    auto* out = static_cast<char*>(buffer);
    for (int64 k = 0; k < n; ++k, ++m_pos)
      out[k] = m_pos < int64(m_bytes.size()) ? m_bytes[static_cast<size_t>(m_pos)] : 0;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
  }
  tresult PLUGIN_API write(void*, int32, int32*) override { return kResultFalse; }
  tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
    const int64 at = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? m_pos + pos : m_size + pos;
    if (at < 0 || at > m_size) return kResultFalse;
    m_pos = at;
    if (result) *result = m_pos;
    return kResultOk;
  }
  tresult PLUGIN_API tell(int64* pos) override {
    if (pos) *pos = m_pos;
    return kResultOk;
  }

 private:
  std::vector<char> m_bytes;
  int64 m_size;
  int64 m_pos = 0;
};

// A state of another plug-in: the block of a state whose current preset is renamed under
// another registry's tag (the session after it kept). Empty when it cannot be made.
std::vector<char> foreignState(const std::vector<char>& state) {
  bvk::CMemoryReader block(state.data(), static_cast<int32_t>(state.size()));
  bvk::CByteArray image, renamed, packed;
  bvk::CAudioPreset preset;
  bvk::CWriteSeqBuffer out, wrapped;
  int64_t at = 0;
  bvk::CError* err = block.readCompressedData(image, bvk::CAudioWrapper::stateBlockId);
  bvk::CMemoryReader reader(image.data, static_cast<int32_t>(image.size));
  if (!err) err = preset.load(reader);
  if (!err) err = reader.getPosition(at);
  preset.name = bvk::CString("Other:Default");
  if (!err) err = preset.save(out);
  if (!err) err = out.write(image.data + at, static_cast<uint32_t>(image.size - at));
  out.moveTo(renamed);
  if (!err) err = wrapped.writeCompressedData(renamed, bvk::CAudioWrapper::stateBlockId);
  wrapped.moveTo(packed);
  const bool ok = err == nullptr;
  bvk::CError::destroy(err);
  return ok ? std::vector<char>(packed.data, packed.data + packed.size) : std::vector<char>();
}

// A host hands a stored state to the component and to the edit controller alike: both
// take the same states, a whole state block whatever follows it (other bytes, 100 MiB
// of zeros, another state), and refuse the same damaged ones and another plug-in's. The component applies
// what it takes (the first state only); the edit controller, which is the component
// itself, only answers, so a state never applies twice and a refused one changes
// nothing.
TEST(Vst3Plugin, ComponentAndControllerTakeTheSameStatesWhateverFollowsThem) {
  CModule module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  PluginInstance in;
  ASSERT_NO_FATAL_FAILURE(in.create(module.factory));
  auto saveWithMix = [&](double mix) {
    EXPECT_EQ(in.controller->setParamNormalized(1, mix), kResultTrue);
    MemoryStream saved;
    EXPECT_EQ(in.component->getState(&saved), kResultOk);
    return std::vector<char>(saved.getData(), saved.getData() + saved.getSize());
  };
  const std::vector<char> first = saveWithMix(0.7), second = saveWithMix(0.3);
  auto joined = [](std::vector<char> a, const std::vector<char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<char> otherId = first;
  otherId[0] = static_cast<char>(otherId[0] ^ 0x5A);
  const std::vector<char> otherPlugin = foreignState(first);
  ASSERT_FALSE(otherPlugin.empty());
  struct Case {
    const char* name;
    std::vector<char> bytes;
    int64 padding;
    bool taken;
  } cases[] = {
      {"a whole state", first, 0, true},
      {"a state and 1 KiB of other bytes", joined(first, std::vector<char>(1024, '\xA5')), 0, true},
      {"a state and 100 MiB of zeros", first, int64(100) << 20, true},
      {"a state and another state", joined(first, second), 0, true},
      {"half a state", std::vector<char>(first.begin(), first.begin() + first.size() / 2), 0, false},
      {"an empty stream", {}, 0, false},
      {"another block id", otherId, 0, false},
      {"another plug-in's state", otherPlugin, 0, false},
  };
  for (const Case& c : cases)
    for (const bool controller : {false, true}) {
      ASSERT_EQ(in.controller->setParamNormalized(1, 0.3), kResultTrue);
      CPaddedStream stream(c.bytes, c.padding);
      const tresult r = controller ? in.controller->setComponentState(&stream) : in.component->setState(&stream);
      const char* entry = controller ? "IEditController::setComponentState" : "IComponent::setState";
      EXPECT_EQ(r, c.taken ? kResultOk : kResultFalse) << c.name << " through " << entry;
      EXPECT_NEAR(in.controller->getParamNormalized(1), c.taken && !controller ? 0.7 : 0.3, 1e-9)
          << c.name << " through " << entry;
    }
  in.destroy();
  module.close();
}

// A process call whose sample size is not the set-up's is refused before any buffer is
// touched (64-bit samples written into 32-bit buffers would run past them); so is a
// set-up with a sample size the plug-in cannot process. Parameter values that are not
// numbers, from the controller or from the automation, leave every parameter and the
// program as they were; finite values outside 0..1 clamp.
TEST(Vst3Plugin, RefusesAForeignSampleSizeAndIgnoresValuesThatAreNotNumbers) {
  CModule module;
  ASSERT_NO_FATAL_FAILURE(module.open());
  PluginInstance in;
  ASSERT_NO_FATAL_FAILURE(in.create(module.factory));
  SpeakerArrangement a = arrStereo, b = arrStereo;
  ASSERT_EQ(in.processor->setBusArrangements(&a, 1, &b, 1), kResultTrue);
  ProcessSetup odd{kRealtime, 7, 64, 48000.0};
  EXPECT_EQ(in.processor->setupProcessing(odd), kInvalidArgument);
  ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
  ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(in.component->setActive(true), kResultOk);
  ASSERT_EQ(in.processor->setProcessing(true), kResultOk);

  // 32-bit buffers with guard zones on both sides, handed over as 64-bit ones.
  std::vector<float> memory(4 * 192, 7.0f);
  float* ins[2] = {&memory[64], &memory[192 + 64]};
  float* outs[2] = {&memory[384 + 64], &memory[576 + 64]};
  AudioBusBuffers inBus, outBus;
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = ins;
  outBus.channelBuffers32 = outs;
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample64;
  data.numSamples = 64;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  EXPECT_EQ(in.processor->process(data), kInvalidArgument);
  EXPECT_TRUE(std::all_of(memory.begin(), memory.end(), [](float v) { return v == 7.0f; }));
  data.symbolicSampleSize = kSample32;
  EXPECT_EQ(in.processor->process(data), kResultOk);

  // Not numbers: every parameter, the program included, keeps its value.
  const int32 count = in.controller->getParameterCount();
  ASSERT_EQ(in.controller->setParamNormalized(999, in.controller->plainParamToNormalized(999, 4)), kResultTrue);
  std::vector<ParamValue> before;
  std::vector<ParamID> ids;
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info;
    ASSERT_EQ(in.controller->getParameterInfo(i, info), kResultOk);
    ids.push_back(info.id);
    before.push_back(in.controller->getParamNormalized(info.id));
  }
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL};
  for (double v : bad)
    for (ParamID id : ids) EXPECT_EQ(in.controller->setParamNormalized(id, v), kInvalidArgument) << id << " " << v;
  EXPECT_EQ(in.controller->setParamNormalized(12345, bad[0]), kResultFalse);  // no such parameter
  CHostChanges changes;
  for (ParamID id : ids)
    changes.queues.emplace_back(id, std::vector<std::pair<int32, ParamValue>>{{3, bad[0]}, {9, bad[1]}});
  data.inputParameterChanges = &changes;
  EXPECT_EQ(in.processor->process(data), kResultOk);
  data.inputParameterChanges = nullptr;
  for (size_t k = 0; k < ids.size(); ++k) {
    EXPECT_EQ(in.controller->getParamNormalized(ids[k]), before[k]) << ids[k];
  }
  String128 name;
  ASSERT_EQ(in.controller->getParamStringByValue(999, in.controller->getParamNormalized(999), name), kResultOk);
  EXPECT_EQ(narrow(name), "Program 4");
  // Finite values outside 0..1 clamp.
  ASSERT_EQ(in.controller->setParamNormalized(1, 3.5), kResultTrue);
  EXPECT_EQ(in.controller->getParamNormalized(1), 1.0);
  ASSERT_EQ(in.controller->setParamNormalized(1, -2.0), kResultTrue);
  EXPECT_EQ(in.controller->getParamNormalized(1), 0.0);

  in.processor->setProcessing(false);
  in.component->setActive(false);
  in.destroy();
  module.close();
}

// ---- audio through the host library ---------------------------------------------------------

using bvk::host::test::CBuffers;

TEST(Vst3Plugin, ProcessesWithSampleAccurateBypass) {
  for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
    for (uint64_t arrangement : {uint64_t(arrMono), uint64_t(arrStereo), uint64_t(arr51)}) {
      SCOPED_TRACE(std::string(format == CSampleFormat::float64 ? "64-bit " : "32-bit ") +
                   bvk::host::arrangementName(arrangement));
      std::unique_ptr<CPluginInstance> p;
      ASSERT_OK(bvk::host::openVst3Plugin(TARNO_VST3_TEST_BUNDLE, nullptr, p));
      CBusLayout layout;
      layout.input = layout.output = arrangement;
      bool accepted = false;
      ASSERT_OK(p->setBusLayout(layout, &accepted));
      ASSERT_TRUE(accepted);
      CProcessSetup setup;
      setup.sampleRate = 44100.0;
      setup.maxBlockSize = 256;
      setup.format = format;
      ASSERT_OK(p->setup(setup));
      ASSERT_OK(p->activate());
      uint32_t bypass = 0;
      ASSERT_TRUE(p->findParam("Bypass", bypass));
      EXPECT_EQ(p->latencySamples(), 0u);

      const int32_t channels = bvk::host::channelCount(arrangement);
      CBuffers in(channels, 256, format), out(channels, 256, format);
      for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < 256; ++i) in.set(c, i, -0.25 - 0.001 * i + 0.01 * c);
      // Block 1: the effect (absolute value) runs until the host switches it off at
      // sample 100; from there the input comes back within the anti-denormal noise.
      const CParamEvent events[] = {{bypass, 100, 1.0}};
      CProcessBlock block;
      block.frames = 256;
      block.input = in.ptrs.data();
      block.output = out.ptrs.data();
      block.events = events;
      block.eventCount = 1;
      ASSERT_OK(p->process(block));
      for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < 256; ++i) {
          const double x = in.get(c, i);
          ASSERT_NEAR(out.get(c, i), i < 100 ? -x : x, 1e-9) << "channel " << c << " sample " << i;
        }
      }
      // Block 2: still bypassed.
      block.events = nullptr;
      block.eventCount = 0;
      ASSERT_OK(p->process(block));
      for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < 256; ++i) ASSERT_NEAR(out.get(c, i), in.get(c, i), 1e-9);
      EXPECT_DOUBLE_EQ(p->paramValue(bypass), 1.0);

      // The state keeps the bypass and the other values.
      uint32_t mix = 0;
      ASSERT_TRUE(p->findParam("Mix", mix));
      ASSERT_OK(p->setParam(mix, 0.3));
      CPluginState state;
      ASSERT_OK(p->saveState(state));
      ASSERT_OK(p->setParam(mix, 0.9));
      ASSERT_OK(p->setParam(bypass, 0.0));
      ASSERT_OK(p->process(block));
      ASSERT_OK(p->loadState(state));
      EXPECT_NEAR(p->paramValue(mix), 0.3, 1e-9);
      EXPECT_DOUBLE_EQ(p->paramValue(bypass), 1.0);
      ASSERT_OK(p->process(block));
      for (int32_t c = 0; c < channels; ++c)
        for (int32_t i = 0; i < 256; ++i) ASSERT_NEAR(out.get(c, i), in.get(c, i), 1e-9);
      p->deactivate();
    }
  }
}

}  // namespace

namespace {

// The product's bundle declares its one class from the product's shared data set.
TEST(Vst3Plugin, ProductBundleDeclaresItsClass) {
  std::vector<bvk::host::CVst3ClassInfo> classes;
  ASSERT_OK(bvk::host::listVst3Classes(TARNO_PRODUCT_BUNDLE, classes));
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].name, "Tarnovelite");
  EXPECT_EQ(classes[0].category, "Audio Module Class");
  EXPECT_EQ(classes[0].sdkVersion, "VST 3.6.5");
  EXPECT_EQ(classes[0].classId.size(), 32u);
}

}  // namespace

// ---- process exit with the plug-in alive ------------------------------------------------------

namespace {

constexpr const char* exitScenarioVariable = "TARNO_VST3_EXIT_SCENARIO";
constexpr const char* exitModuleVariable = "TARNO_VST3_EXIT_MODULE";

// What a host keeps in a static object made before it loads the plug-in: such an object
// is destroyed after the module's exit handler (and the module's own static objects)
// have run, and only then does the host switch its instances off and release them and
// the factory.
struct CHostStatics {
  std::vector<PluginInstance> instances;
  std::vector<IPluginFactory*> factories;
  ~CHostStatics() {
    for (PluginInstance& in : instances) {
      in.processor->setProcessing(false);
      in.component->setActive(false);
      in.destroy();
    }
    for (IPluginFactory* f : factories) f->release();
    std::fflush(stdout);
  }
};

// Loads the module (again), enters it and takes its factory.
IPluginFactory* loadModule(const char* path, void*& handle) {
  handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto entry = reinterpret_cast<EntryFunc>(dlsym(handle, "ModuleEntry"));
  auto getFactory = reinterpret_cast<FactoryFunc>(dlsym(handle, "GetPluginFactory"));
  if (!entry || !getFactory || !entry(handle)) return nullptr;
  return getFactory();
}

void leaveModule(void* handle) {
  auto exit = reinterpret_cast<ExitFunc>(dlsym(handle, "ModuleExit"));
  EXPECT_TRUE(exit && exit());
  EXPECT_EQ(dlclose(handle), 0);
}

// An instance made, set up and run for a few 32-bit blocks.
void makeRunning(IPluginFactory* factory, PluginInstance& in) {
  ASSERT_NO_FATAL_FAILURE(in.create(factory));
  SpeakerArrangement a = arrStereo, b = arrStereo;
  in.processor->setBusArrangements(&a, 1, &b, 1);
  ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
  ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
  ASSERT_EQ(in.component->setActive(true), kResultOk);
  ASSERT_EQ(in.processor->setProcessing(true), kResultOk);
  std::vector<float> l(256, 0.25f), r(256, -0.25f), ol(256), orr(256);
  float* ins[2] = {l.data(), r.data()};
  float* outs[2] = {ol.data(), orr.data()};
  AudioBusBuffers inBus, outBus;
  inBus.numChannels = outBus.numChannels = 2;
  inBus.channelBuffers32 = ins;
  outBus.channelBuffers32 = outs;
  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numSamples = 256;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  for (int k = 0; k < 4; ++k) ASSERT_EQ(in.processor->process(data), kResultOk);
}

// The scenarios, run inside a child process: each ends with exit() while the host's
// statics still hold the plug-in.
TEST(Vst3PluginExitChildHalf, Scenario) {
  if (!coretest::isChild(exitScenarioVariable)) GTEST_SKIP() << "runs in a process of its own";
  const std::string scenario = std::getenv(exitScenarioVariable);
  const char* path = std::getenv(exitModuleVariable);
  static CHostStatics statics;  // made before the module is loaded
  void* handle = nullptr;
  IPluginFactory* factory = loadModule(path, handle);
  ASSERT_NE(factory, nullptr) << dlerror();
  if (scenario == "factory") {
    statics.factories.push_back(factory);
  } else if (scenario == "instance") {
    statics.instances.emplace_back();
    ASSERT_NO_FATAL_FAILURE(makeRunning(factory, statics.instances.back()));
    factory->release();
  } else if (scenario == "reload") {
    // An instance of the first load lives on while the module is left, closed, loaded
    // and entered again and a second instance comes and goes.
    statics.instances.emplace_back();
    ASSERT_NO_FATAL_FAILURE(makeRunning(factory, statics.instances.back()));
    EXPECT_EQ(factory->release(), 0u);
    leaveModule(handle);
    IPluginFactory* again = loadModule(path, handle);
    ASSERT_NE(again, nullptr);
    PluginInstance second;
    ASSERT_NO_FATAL_FAILURE(makeRunning(again, second));
    second.processor->setProcessing(false);
    second.component->setActive(false);
    second.destroy();
    statics.factories.push_back(again);
  }
  std::printf("scenario %s: exiting with the plug-in alive\n", scenario.c_str());
  std::fflush(stdout);
  std::exit(0);
}

// The module's exit handler runs at process exit; instances and a factory that a host
// releases only after it (from its static objects) must find the framework intact: no
// use of freed memory (ASan), no crash in setProcessing, terminate or release.
TEST(Vst3Plugin, PlugInOutlivesTheModuleExitHandler) {
  for (const char* module : {TARNO_VST3_TEST_MODULE, TARNO_PRODUCT_MODULE}) {
    for (const char* scenario : {"factory", "instance", "reload"}) {
      SCOPED_TRACE(std::string(scenario) + " " + module);
      const coretest::ChildResult r = coretest::runSelf(
          "Vst3PluginExitChildHalf.Scenario", {{exitScenarioVariable, scenario}, {exitModuleVariable, module}});
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(r.output.find("exiting with the plug-in alive"), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
    }
  }
}

}  // namespace
