// The test plug-in of the VST 3 module tests: a stereo effect of gain one with one
// parameter, "Bypass", built as a bundle the way the product's module is (single
// component effect, class factory, entry points, the framework set up on entry) so
// that the tests can load it with dlopen and drive it through the SDK interfaces.
//
// Its state is the stream id "tgst" followed by the bypass value as a double, written
// and read through the framework's streams over the host stream.
#include <cstring>

#include "Audio/VST/CStreamVST.h"
#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/ModuleEntry.h"
#include "Audio/VST/Sdk/PluginFactory.h"
#include "Audio/VST/Sdk/SingleComponentEffect.h"
#include "Core/Application.h"
#include "Core/CError.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "plugin/TestGainPluginIds.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr uint32_t stateId = bvk::streamId("tgst");

class CTestGainEffect : public SingleComponentEffect {
 public:
  static FUnknown* createInstance(void* /*context*/) {
    return static_cast<IAudioProcessor*>(new CTestGainEffect());
  }

  tresult PLUGIN_API initialize(FUnknown* context) override {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    addAudioInput(STR16("Audio In"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Audio Out"), SpeakerArr::kStereo);
    parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                            testGainBypassId);
    return kResultOk;
  }

  // Stereo in and out only; anything else is answered with stereo.
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override {
    if (numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo)
      return SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    if (AudioBus* bus = getAudioBus(kInput, 0)) bus->setArrangement(SpeakerArr::kStereo);
    if (AudioBus* bus = getAudioBus(kOutput, 0)) bus->setArrangement(SpeakerArr::kStereo);
    return kResultFalse;
  }

  tresult PLUGIN_API canProcessSampleSize(int32 size) override {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API setProcessing(TBool /*state*/) override { return kResultOk; }

  tresult PLUGIN_API process(ProcessData& data) override {
    readParameterChanges(data.inputParameterChanges);
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples < 1) return kResultOk;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = in.numChannels < out.numChannels ? in.numChannels : out.numChannels;
    if (data.symbolicSampleSize == kSample64) {
      for (int32 c = 0; c < channels; ++c) apply(in.channelBuffers64[c], out.channelBuffers64[c], data.numSamples);
    } else {
      for (int32 c = 0; c < channels; ++c) apply(in.channelBuffers32[c], out.channelBuffers32[c], data.numSamples);
    }
    out.silenceFlags = in.silenceFlags;
    return kResultOk;
  }

  tresult saveComponentState(IBStream* stream) override {
    COutputStreamVST out(stream);
    bvk::CError* err = out.writeUInt32(stateId);
    if (!err) err = out.writeDouble(m_bypass);
    if (!err) return kResultOk;
    bvk::CError::destroy(err);
    return kResultFalse;
  }

  tresult loadComponentState(IBStream* stream) override {
    CInputStreamVST in(stream);
    uint32_t id = 0;
    double bypass = 0.0;
    bvk::CError* err = in.readUInt32(id);
    if (!err && id != stateId)
      err = BVK_ERR(nullptr, "@bvkstr_CTestGainEffect_setState_Id Not a state of this plug-in.");
    if (!err) err = in.readDouble(bypass);
    if (err) {
      bvk::CError::destroy(err);
      return kResultFalse;
    }
    m_bypass = bypass;
    setParamNormalized(testGainBypassId, bypass);
    return kResultOk;
  }

 private:
  // The last point of the bypass queue holds for the block.
  void readParameterChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
      IParamValueQueue* queue = changes->getParameterData(i);
      if (!queue || queue->getParameterId() != testGainBypassId || queue->getPointCount() < 1) continue;
      int32 offset = 0;
      ParamValue value = 0;
      if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk) m_bypass = value;
    }
  }

  template <class T>
  void apply(const T* in, T* out, int32 count) {
    if (m_bypass >= 0.5) {
      if (in != out) std::memmove(out, in, sizeof(T) * static_cast<size_t>(count));
      return;
    }
    for (int32 i = 0; i < count; ++i) out[i] = in[i] * static_cast<T>(m_gain);
  }

  double m_gain = 1.0;
  double m_bypass = 0.0;
};

}  // namespace

// The framework of this module has no factory tables or resources of its own.
const bvk::CAppSetup& bvk::vst3ModuleSetup() {
  static const CAppSetup setup{};
  return setup;
}

IPluginFactory* PLUGIN_API GetPluginFactory() {
  bvk::vst3ModuleEnsureSetUp();
  if (gPluginFactory) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  static const PFactoryInfo factoryInfo("Tarnovelite Tests", "https://example.invalid/", "tests@example.invalid",
                                        PFactoryInfo::kUnicode);
  gPluginFactory = new CPluginFactory(factoryInfo);
  static const PClassInfo2 classInfo(testGainClassId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                     testGainClassName, 0, "Fx", "", "1.0.0", kClassSdkVersionString);
  gPluginFactory->registerClass(&classInfo, CTestGainEffect::createInstance);
  return gPluginFactory;
}
