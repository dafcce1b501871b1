// A VST 3 effect whose component, audio processor and edit controller are one object.
//
// The host sees a single class: it asks the instance for IComponent, IAudioProcessor
// and IEditController alike and gets the same object, with one reference count. The
// state travels through the component: the component's getState / setState reach
// saveComponentState / loadComponentState, while the edit controller's operations of
// the same signatures keep the edit controller's answer (not implemented). Buses live
// here, parameters in the edit controller's parameter container; terminate removes
// both.
//
// Derived classes declare their buses and parameters in initialize, after calling this
// class's initialize, and override process, setupProcessing, saveComponentState /
// loadComponentState and whatever else they answer differently from the defaults.
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace Steinberg {
namespace Vst {

// IComponent whose state operations go to operations of their own names, so that they
// are told apart from the edit controller's operations of the same signatures.
class ComponentWithOwnState : public IComponent {
 public:
  tresult PLUGIN_API getState(IBStream* state) SMTG_OVERRIDE final { return saveComponentState(state); }
  tresult PLUGIN_API setState(IBStream* state) SMTG_OVERRIDE final { return loadComponentState(state); }
  virtual tresult saveComponentState(IBStream* state) = 0;
  virtual tresult loadComponentState(IBStream* state) = 0;
};

class SingleComponentEffect : public EditController, public ComponentWithOwnState, public IAudioProcessor {
 public:
  SingleComponentEffect();
  ~SingleComponentEffect() override;

  // ---- buses (declared by derived classes, usually in initialize) --------------------
  AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                          int32 flags = BusInfo::kDefaultActive);
  AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                           int32 flags = BusInfo::kDefaultActive);
  EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                          int32 flags = BusInfo::kDefaultActive);
  EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                           int32 flags = BusInfo::kDefaultActive);
  tresult removeAudioBusses();
  tresult removeEventBusses();
  tresult removeAllBusses();
  // The list of one media type and direction; null for an unknown type or direction.
  BusList* getBusList(MediaType type, BusDirection dir);
  // The audio bus at index of a direction; null when there is none.
  AudioBus* getAudioBus(BusDirection dir, int32 index);
  const ProcessSetup& getProcessSetup() const { return processSetup; }

  // ---- IPluginBase (both bases) ------------------------------------------------------
  tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
  tresult PLUGIN_API terminate() SMTG_OVERRIDE;

  // ---- IEditController ---------------------------------------------------------------
  // An index outside the parameter list is refused (false) rather than passed to the
  // SDK's container, which would throw.
  tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) SMTG_OVERRIDE;

  // ---- IComponent --------------------------------------------------------------------
  // Not implemented: the controller is this very object.
  tresult PLUGIN_API getControllerClassId(TUID classId) SMTG_OVERRIDE;
  tresult PLUGIN_API setIoMode(IoMode mode) SMTG_OVERRIDE;
  int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) SMTG_OVERRIDE;
  tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) SMTG_OVERRIDE;
  tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) SMTG_OVERRIDE;
  tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) SMTG_OVERRIDE;
  tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
  // The component's state (its getState and setState); not implemented here.
  tresult saveComponentState(IBStream* state) SMTG_OVERRIDE;
  tresult loadComponentState(IBStream* state) SMTG_OVERRIDE;

  // ---- IAudioProcessor ---------------------------------------------------------------
  // Default: the counts must match the declared audio buses; each bus takes the
  // requested arrangement.
  tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                        int32 numOuts) SMTG_OVERRIDE;
  tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) SMTG_OVERRIDE;
  // Default: 32-bit samples only.
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
  uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
  // Default: keeps the set-up when its sample size can be processed.
  tresult PLUGIN_API setupProcessing(ProcessSetup& setup) SMTG_OVERRIDE;
  tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
  tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
  uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

  // ---- FUnknown and run-time type ------------------------------------------------------
  OBJ_METHODS(SingleComponentEffect, EditController)
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
  REFCOUNT_METHODS(EditController)

 protected:
  BusList audioInputs;
  BusList audioOutputs;
  BusList eventInputs;
  BusList eventOutputs;
  ProcessSetup processSetup;
};

}  // namespace Vst
}  // namespace Steinberg
