// The host's view of the plug-in's parameters: one SDK parameter per host-exported
// parameter of the core, and the program-change parameter over the parameter
// registry's presets. Both live in the edit controller's parameter container.
//
// The SDK parameter's normalised value mirrors the host parameter: the host's changes
// (setNormalized from the controller or the processor's automation) reach the host
// parameter through changed; changes made inside the plug-in set the mirror with
// setMirrored, which does not flow back. The audio thread (the host's automation) and
// the main thread (the editor, the host's controller calls) both write the mirror, so
// every access to it is atomic (getMirrored reads it).
//
// A host value is taken once, where it comes in (the controller's setParamNormalized,
// the processor's automation), by the host parameter's rule: a value that is not a
// finite number is ignored (with a log line; the SDK's own clamp lets not-a-number
// through), finite values clamp to [0, 1]. The parameters' setNormalized are handed
// values taken so.
#pragma once
#include <cstdint>

#include "public.sdk/source/vst/vstparameters.h"

namespace bvk {
class CAudioExtParam;
class CAudioParamRegistry;
class CAudioWrapper;
}  // namespace bvk

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter {
 public:
  // Flags and step count of the parameter whose "ext-name" is exactly "Bypass".
  static constexpr const char* bypassName = "Bypass";

  explicit CAudioWrapperVST3Parameter(bvk::CAudioExtParam* hostParam);
  ~CAudioWrapperVST3Parameter() override;

  bvk::CAudioExtParam* getHostParam() const { return m_hostParam; }
  // Stores the value without telling anyone.
  void setMirrored(Steinberg::Vst::ParamValue v) { __atomic_store(&valueNormalized, &v, __ATOMIC_RELAXED); }
  Steinberg::Vst::ParamValue getMirrored() const {
    Steinberg::Vst::ParamValue v;
    __atomic_load(&valueNormalized, &v, __ATOMIC_RELAXED);
    return v;
  }
  // The SDK's setNormalized for a value that takeValue took, with the mirror stored
  // atomically.
  bool setNormalized(Steinberg::Vst::ParamValue v) override;
  // The host parameter's rule (CAudioExtParam::takeHostValue) for parameter id: true
  // with the value taken; false, with a log line, for one that is ignored.
  static bool takeValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v, Steinberg::Vst::ParamValue& taken);
  // Writes the host parameter, then tells the SDK's dependents.
  void changed(Steinberg::int32 message = kChanged) override;
  void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
  // The host parameter's reading of the text; false (with the default) for a text it
  // cannot read.
  bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;

 private:
  bvk::CAudioExtParam* m_hostParam;  // lives in the core's tree
};

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter {
 public:
  CAudioWrapperVST3ProgramParameter(Steinberg::Vst::ParamID id, bvk::CAudioParamRegistry* registry,
                                    bvk::CAudioWrapper* core);
  ~CAudioWrapperVST3ProgramParameter() override;

  int32_t getProgramCount() const { return m_programCount; }
  void setMirrored(Steinberg::Vst::ParamValue v) { valueNormalized = v; }
  // The index of a normalised value: toPlain rounded half away from zero, within the
  // programs (0 for a value that is not a number).
  int32_t indexOf(Steinberg::Vst::ParamValue v) const;

  // Selects the program of the value in the registry.
  void changed(Steinberg::int32 message = kChanged) override;
  // The display name of the program (the stored name after its "tag:").
  void toString(Steinberg::Vst::ParamValue valueNormalized, Steinberg::Vst::String128 string) const override;
  bool fromString(const Steinberg::Vst::TChar* string, Steinberg::Vst::ParamValue& valueNormalized) const override;
  // Program index = v x (N - 1) and back; with a single program both give 0.
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

 private:
  bvk::CAudioParamRegistry* m_registry;  // lives in the core's tree
  bvk::CAudioWrapper* m_core;
  int32_t m_programCount;
};
