// The test plug-in of the VST 3 module and host tests: an effect of gain one with the
// parameters "Bypass" and "Gain", built as a bundle the way the product's module is
// (single component effect, class factory, entry points, the framework set up on
// entry) so that the tests can load it with dlopen and drive it through the SDK
// interfaces.
//
// Buses: "Audio In" and "Audio Out" (mono, stereo or 5.1, the same on both) and a
// "Sidechain" input (mono or stereo, inactive until the host activates it). "Gain"
// (-24 to +24 dB, 0 dB by default) changes at the exact sample of each automation
// point. What the plug-in saw of the host is reported each block through read-only
// parameters in the output parameter changes: the process mode, the tempo and the
// side-chain's peak. Its tail is 10 ms. Loading a state reports the loaded gain to the
// host's component handler as one edit.
//
// Its state is the stream id "tgst" followed by the bypass and gain values (normalised)
// as doubles, written and read through the framework's streams over the host stream.
#include <cmath>
#include <cstring>

#include "Audio/VST/CStreamVST.h"
#include "Audio/VST/Sdk/ModuleEntry.h"
#include "Audio/VST/Sdk/SingleComponentEffect.h"
#include "Core/System/CError.h"
#include "plugin/TestGainPluginIds.h"
#include "plugin/TestPluginModule.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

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
    addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addAudioOutput(STR16("Audio Out"), SpeakerArr::kStereo);
    parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                            testGainBypassId);
    parameters.addParameter(new RangeParameter(STR16("Gain"), testGainGainId, STR16("dB"), -24.0, 24.0, 0.0));
    parameters.addParameter(STR16("Seen Mode"), nullptr, 0, 0.0, ParameterInfo::kIsReadOnly, testGainSeenModeId);
    parameters.addParameter(STR16("Seen Tempo"), nullptr, 0, 0.0, ParameterInfo::kIsReadOnly, testGainSeenTempoId);
    parameters.addParameter(STR16("Seen Sidechain"), nullptr, 0, 0.0, ParameterInfo::kIsReadOnly,
                            testGainSeenSidechainId);
    return kResultOk;
  }

  // Main buses of one arrangement (mono, stereo or 5.1) and a mono or stereo
  // side-chain; anything else is answered with stereo throughout.
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) override {
    const auto mainOk = [](SpeakerArrangement a) {
      return a == SpeakerArr::kMono || a == SpeakerArr::kStereo || a == SpeakerArr::k51;
    };
    const bool sideOk = numIns < 2 || inputs[1] == SpeakerArr::kMono || inputs[1] == SpeakerArr::kStereo;
    if (numIns >= 1 && numIns <= 2 && numOuts == 1 && inputs[0] == outputs[0] && mainOk(inputs[0]) && sideOk) {
      for (int32 i = 0; i < numIns; ++i) getAudioBus(kInput, i)->setArrangement(inputs[i]);
      getAudioBus(kOutput, 0)->setArrangement(outputs[0]);
      return kResultTrue;
    }
    for (int32 i = 0; i < 2; ++i) getAudioBus(kInput, i)->setArrangement(SpeakerArr::kStereo);
    getAudioBus(kOutput, 0)->setArrangement(SpeakerArr::kStereo);
    return kResultFalse;
  }

  uint32 PLUGIN_API getTailSamples() override {
    return static_cast<uint32>(std::lround(getProcessSetup().sampleRate / 100.0));
  }

  tresult PLUGIN_API canProcessSampleSize(int32 size) override {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
  }

  tresult PLUGIN_API setProcessing(TBool /*state*/) override { return kResultOk; }

  tresult PLUGIN_API process(ProcessData& data) override {
    readParameterChanges(data.inputParameterChanges);
    report(data);
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples < 1) return kResultOk;
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = in.numChannels < out.numChannels ? in.numChannels : out.numChannels;
    if (data.symbolicSampleSize == kSample64) {
      for (int32 c = 0; c < channels; ++c) apply(in.channelBuffers64[c], out.channelBuffers64[c], data.numSamples);
    } else {
      for (int32 c = 0; c < channels; ++c) apply(in.channelBuffers32[c], out.channelBuffers32[c], data.numSamples);
    }
    if (m_stepCount > 0) m_gain = m_steps[m_stepCount - 1].gain;
    out.silenceFlags = in.silenceFlags;
    return kResultOk;
  }

  tresult saveComponentState(IBStream* stream) override {
    COutputStreamVST out(stream);
    bvk::CError* err = out.writeUInt32(stateId);
    if (!err) err = out.writeDouble(m_bypass);
    if (!err) err = out.writeDouble(m_gainNorm);
    if (!err) return kResultOk;
    bvk::CError::destroy(err);
    return kResultFalse;
  }

  tresult loadComponentState(IBStream* stream) override {
    CInputStreamVST in(stream);
    uint32_t id = 0;
    double bypass = 0.0;
    double gain = 0.5;
    bvk::CError* err = in.readUInt32(id);
    if (!err && id != stateId)
      err = BVK_ERR(nullptr, "@bvkstr_CTestGainEffect_setState_Id Not a state of this plug-in.");
    if (!err) err = in.readDouble(bypass);
    if (!err) err = in.readDouble(gain);
    if (err) {
      bvk::CError::destroy(err);
      return kResultFalse;
    }
    m_bypass = bypass;
    m_gainNorm = gain;
    m_gain = gainOf(gain);
    setParamNormalized(testGainBypassId, bypass);
    setParamNormalized(testGainGainId, gain);
    // Tells the host, as a plug-in does for a change made inside it (a preset load).
    beginEdit(testGainGainId);
    performEdit(testGainGainId, gain);
    endEdit(testGainGainId);
    return kResultOk;
  }

 private:
  static double gainOf(double normalised) { return std::pow(10.0, (-24.0 + 48.0 * normalised) / 20.0); }

  // The last point of the bypass queue holds for the block; the gain steps at each
  // point of its queue (at most stepRoom of them).
  void readParameterChanges(IParameterChanges* changes) {
    m_stepCount = 0;
    if (!changes) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
      IParamValueQueue* queue = changes->getParameterData(i);
      if (!queue || queue->getPointCount() < 1) continue;
      int32 offset = 0;
      ParamValue value = 0;
      if (queue->getParameterId() == testGainBypassId) {
        if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultOk) m_bypass = value;
      } else if (queue->getParameterId() == testGainGainId) {
        for (int32 k = 0; k < queue->getPointCount() && m_stepCount < stepRoom; ++k) {
          if (queue->getPoint(k, offset, value) != kResultOk) continue;
          m_steps[m_stepCount++] = {offset, gainOf(value)};
          m_gainNorm = value;
        }
      }
    }
  }

  // Mode, tempo and side-chain peak of the block, as read-only parameter values.
  void report(ProcessData& data) {
    if (!data.outputParameterChanges) return;
    double peak = 0.0;
    if (data.numInputs >= 2 && data.inputs[1].numChannels > 0) {
      const AudioBusBuffers& sc = data.inputs[1];
      for (int32 c = 0; c < sc.numChannels; ++c) {
        for (int32 i = 0; i < data.numSamples; ++i) {
          const double v = data.symbolicSampleSize == kSample64 ? sc.channelBuffers64[c][i] : sc.channelBuffers32[c][i];
          peak = std::fmax(peak, std::fabs(v));
        }
      }
    }
    const bool tempo = data.processContext && (data.processContext->state & ProcessContext::kTempoValid);
    const struct {
      ParamID id;
      double value;
    } seen[] = {{testGainSeenModeId, data.processMode / 2.0},
                {testGainSeenTempoId, tempo ? data.processContext->tempo / 1000.0 : 0.0},
                {testGainSeenSidechainId, peak}};
    for (const auto& s : seen) {
      int32 index = 0;
      if (IParamValueQueue* queue = data.outputParameterChanges->addParameterData(s.id, index))
        queue->addPoint(0, s.value, index);
    }
  }

  template <class T>
  void apply(const T* in, T* out, int32 count) {
    if (m_bypass >= 0.5) {
      if (in != out) std::memmove(out, in, sizeof(T) * static_cast<size_t>(count));
      return;
    }
    double gain = m_gain;
    int32 step = 0;
    for (int32 i = 0; i < count; ++i) {
      while (step < m_stepCount && m_steps[step].offset <= i) gain = m_steps[step++].gain;
      out[i] = in[i] * static_cast<T>(gain);
    }
  }

  struct Step {
    int32 offset;
    double gain;
  };
  static constexpr int32 stepRoom = 256;
  Step m_steps[stepRoom] = {};
  int32 m_stepCount = 0;
  double m_gain = 1.0;
  double m_gainNorm = 0.5;
  double m_bypass = 0.0;
};

}  // namespace

IPluginFactory* PLUGIN_API GetPluginFactory() {
  static const PClassInfo2 classInfo(testGainClassId, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                     testGainClassName, 0, "Fx", "", "1.0.0", kClassSdkVersionString);
  static const CTestPluginClass classes[] = {{&classInfo, CTestGainEffect::createInstance}};
  return testPluginFactory(classes, 1);
}
