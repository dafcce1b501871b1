// The test plug-in of the host tests whose edit controller is a class of its own: a
// stereo effect that delays its input by testSplitLatency samples (its reported
// latency) and applies "Gain" (normalised value times 2, so 0.5 is unity), built as a
// bundle of two classes, the component and its controller.
//
// The controller sends the message "ready" to the component when the host connects
// them; the component counts those messages. The component's state is "tsst", the gain
// (normalised) as a double and the message count; the controller takes the gain from
// it (setComponentState). The controller's own state is "tcst" and the value of its
// parameter "Zoom", which only the controller knows.
#include <cstring>

#include "Audio/VST/Sdk/ModuleEntry.h"
#include "base/source/fstreamer.h"
#include "plugin/TestPluginModule.h"
#include "plugin/TestSplitPluginIds.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "public.sdk/source/vst/vstcomponent.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 componentStateId = 0x74737374;   // "tsst"
constexpr int32 controllerStateId = 0x74637374;  // "tcst"

class CSplitProcessor : public Component, public IAudioProcessor {
 public:
  static FUnknown* createInstance(void*) { return static_cast<IAudioProcessor*>(new CSplitProcessor()); }

  tresult PLUGIN_API initialize(FUnknown* context) override {
    const tresult result = Component::initialize(context);
    if (result != kResultOk) return result;
    audioInputs.push_back(owned(new AudioBus(STR16("Audio In"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    audioOutputs.push_back(owned(new AudioBus(STR16("Audio Out"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
    setControllerClass(FUID::fromTUID(testSplitControllerClassId));
    return kResultOk;
  }

  tresult PLUGIN_API setActive(TBool state) override {
    if (state) {
      std::memset(m_delay, 0, sizeof m_delay);
      m_pos = 0;
    }
    return Component::setActive(state);
  }

  tresult PLUGIN_API notify(IMessage* message) override {
    if (message && std::strcmp(message->getMessageID(), "ready") == 0) {
      ++m_readyCount;
      return kResultOk;
    }
    return Component::notify(message);
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    IBStreamer s(state, kLittleEndian);
    return s.writeInt32(componentStateId) && s.writeDouble(m_gainNorm) && s.writeInt32(m_readyCount) ? kResultOk
                                                                                                       : kResultFalse;
  }

  tresult PLUGIN_API setState(IBStream* state) override {
    IBStreamer s(state, kLittleEndian);
    int32 id = 0;
    double gain = 0.0;
    if (!s.readInt32(id) || id != componentStateId || !s.readDouble(gain)) return kResultFalse;
    m_gainNorm = gain;
    return kResultOk;
  }

  // ---- IAudioProcessor -------------------------------------------------------------
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override {
    return numIns == 1 && numOuts == 1 && inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kStereo
               ? kResultTrue
               : kResultFalse;
  }
  tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    if (index != 0) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultTrue;
  }
  tresult PLUGIN_API canProcessSampleSize(int32 size) override {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
  }
  uint32 PLUGIN_API getLatencySamples() override { return testSplitLatency; }
  tresult PLUGIN_API setupProcessing(ProcessSetup&) override { return kResultOk; }
  tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
  uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

  tresult PLUGIN_API process(ProcessData& data) override {
    if (IParameterChanges* changes = data.inputParameterChanges) {
      for (int32 i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* q = changes->getParameterData(i);
        int32 offset = 0;
        ParamValue value = 0;
        if (q && q->getParameterId() == testSplitGainId && q->getPointCount() > 0 &&
            q->getPoint(q->getPointCount() - 1, offset, value) == kResultOk)
          m_gainNorm = value;
      }
    }
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples < 1) return kResultOk;
    const double gain = 2.0 * m_gainNorm;
    int32 pos = m_pos;
    for (int32 c = 0; c < 2; ++c) {
      pos = m_pos;
      for (int32 i = 0; i < data.numSamples; ++i) {
        const bool wide = data.symbolicSampleSize == kSample64;
        const double x = wide ? data.inputs[0].channelBuffers64[c][i] : data.inputs[0].channelBuffers32[c][i];
        const double y = m_delay[c][pos] * gain;
        m_delay[c][pos] = x;
        pos = (pos + 1) % static_cast<int32>(testSplitLatency);
        if (wide)
          data.outputs[0].channelBuffers64[c][i] = y;
        else
          data.outputs[0].channelBuffers32[c][i] = static_cast<float>(y);
      }
    }
    m_pos = pos;
    return kResultOk;
  }

  OBJ_METHODS(CSplitProcessor, Component)
  DEFINE_INTERFACES
  DEF_INTERFACE(IAudioProcessor)
  END_DEFINE_INTERFACES(Component)
  REFCOUNT_METHODS(Component)

 private:
  double m_delay[2][testSplitLatency] = {};
  int32 m_pos = 0;
  double m_gainNorm = 0.5;
  int32 m_readyCount = 0;
};

class CSplitController : public EditController {
 public:
  static FUnknown* createInstance(void*) { return static_cast<IEditController*>(new CSplitController()); }

  tresult PLUGIN_API initialize(FUnknown* context) override {
    const tresult result = EditController::initialize(context);
    if (result != kResultOk) return result;
    parameters.addParameter(STR16("Gain"), nullptr, 0, 0.5, ParameterInfo::kCanAutomate, testSplitGainId);
    parameters.addParameter(STR16("Zoom"), nullptr, 0, 0.0, 0, testSplitZoomId);
    return kResultOk;
  }

  tresult PLUGIN_API connect(IConnectionPoint* other) override {
    const tresult result = EditController::connect(other);
    if (result == kResultOk) {
      if (IMessage* message = allocateMessage()) {
        message->setMessageID("ready");
        sendMessage(message);
        message->release();
      }
    }
    return result;
  }

  tresult PLUGIN_API setComponentState(IBStream* state) override {
    IBStreamer s(state, kLittleEndian);
    int32 id = 0;
    double gain = 0.0;
    if (!s.readInt32(id) || id != componentStateId || !s.readDouble(gain)) return kResultFalse;
    setParamNormalized(testSplitGainId, gain);
    return kResultOk;
  }

  tresult PLUGIN_API getState(IBStream* state) override {
    IBStreamer s(state, kLittleEndian);
    return s.writeInt32(controllerStateId) && s.writeDouble(getParamNormalized(testSplitZoomId)) ? kResultOk
                                                                                                  : kResultFalse;
  }

  tresult PLUGIN_API setState(IBStream* state) override {
    IBStreamer s(state, kLittleEndian);
    int32 id = 0;
    double zoom = 0.0;
    if (!s.readInt32(id) || id != controllerStateId || !s.readDouble(zoom)) return kResultFalse;
    setParamNormalized(testSplitZoomId, zoom);
    return kResultOk;
  }
};

}  // namespace

IPluginFactory* PLUGIN_API GetPluginFactory() {
  static const PClassInfo2 processorInfo(testSplitProcessorClassId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                         testSplitClassName, 0, "Fx", "", "1.0.0", kClassSdkVersionString);
  static const PClassInfo2 controllerInfo(testSplitControllerClassId, PClassInfo::kManyInstances,
                                          kVstComponentControllerClass, "Tarno Test Split Controller", 0, "", "",
                                          "1.0.0", kClassSdkVersionString);
  static const CTestPluginClass classes[] = {{&processorInfo, CSplitProcessor::createInstance},
                                             {&controllerInfo, CSplitController::createInstance}};
  return testPluginFactory(classes, 2);
}
