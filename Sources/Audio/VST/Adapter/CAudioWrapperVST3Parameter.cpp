#include "Audio/VST/Adapter/CAudioWrapperVST3Parameter.h"

#include <cmath>
#include <cstdio>

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/VST/Adapter/CVst3Layout.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

double roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

}  // namespace

bool CAudioWrapperVST3Parameter::takeValue(ParamID id, ParamValue v, ParamValue& taken) {
  if (bvk::CAudioExtParam::takeHostValue(v, taken)) return true;
  char line[96];
  std::snprintf(line, sizeof line, "Parameter %u: value %g is not a finite number, ignored",
                static_cast<unsigned>(id), v);
  bvk::logText(line, true);
  return false;
}

// ---- host-exported parameter ------------------------------------------------------------

CAudioWrapperVST3Parameter::CAudioWrapperVST3Parameter(bvk::CAudioExtParam* hostParam) : m_hostParam(hostParam) {
  const bool bypass = hostParam->name == bypassName;
  info.id = hostParam->hostIndex;
  CVst3Layout::toString128(hostParam->name, info.title);
  info.shortTitle[0] = 0;
  CVst3Layout::toString128(hostParam->getLabel(), info.units);
  info.stepCount = bypass ? 1 : 0;
  info.defaultNormalizedValue = hostParam->getDefaultNormalized();
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0);
  valueNormalized = hostParam->getNormalized();
}

CAudioWrapperVST3Parameter::~CAudioWrapperVST3Parameter() = default;

bool CAudioWrapperVST3Parameter::setNormalized(ParamValue v) {
  if (v == getMirrored()) return false;
  setMirrored(v);
  changed();
  return true;
}

void CAudioWrapperVST3Parameter::changed(int32 message) {
  m_hostParam->writeNormalized(getMirrored());
  Parameter::changed(message);
}

void CAudioWrapperVST3Parameter::toString(ParamValue v, String128 string) const {
  CVst3Layout::toString128(m_hostParam->getValueTextOf(v), string);
}

bool CAudioWrapperVST3Parameter::fromString(const TChar* string, ParamValue& v) const {
  // A text the converter cannot read gives the default, and the host is told so.
  bool read = false;
  v = m_hostParam->parseValueText(CVst3Layout::fromString128(string), &read);
  return read;
}

// ---- program parameter ------------------------------------------------------------------

CAudioWrapperVST3ProgramParameter::CAudioWrapperVST3ProgramParameter(ParamID id, bvk::CAudioParamRegistry* registry,
                                                                     bvk::CAudioWrapper* core)
    : m_registry(registry), m_core(core), m_programCount(registry ? registry->getPresetCount() : 0) {
  info.id = id;
  CVst3Layout::toString128(bvk::CString("Program"), info.title);
  info.shortTitle[0] = 0;
  info.units[0] = 0;
  info.stepCount = m_programCount > 0 ? m_programCount - 1 : 0;
  info.defaultNormalizedValue = 0.0;
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kIsList | ParameterInfo::kIsProgramChange;
  valueNormalized = registry ? toNormalized(registry->getCurrentPreset()) : 0.0;
}

CAudioWrapperVST3ProgramParameter::~CAudioWrapperVST3ProgramParameter() = default;

ParamValue CAudioWrapperVST3ProgramParameter::toPlain(ParamValue v) const {
  return m_programCount > 1 ? v * (m_programCount - 1) : 0.0;
}

ParamValue CAudioWrapperVST3ProgramParameter::toNormalized(ParamValue p) const {
  return m_programCount > 1 ? p / (m_programCount - 1) : 0.0;
}

int32_t CAudioWrapperVST3ProgramParameter::indexOf(ParamValue v) const {
  const double index = roundHalfAway(toPlain(v));
  if (!(index > 0.0)) return 0;
  if (index >= m_programCount - 1) return m_programCount > 0 ? m_programCount - 1 : 0;
  return static_cast<int32_t>(index);
}

void CAudioWrapperVST3ProgramParameter::changed(int32 message) {
  if (m_registry && m_programCount > 0) m_registry->selectPreset(indexOf(valueNormalized), m_core);
  Parameter::changed(message);
}

void CAudioWrapperVST3ProgramParameter::toString(ParamValue v, String128 string) const {
  string[0] = 0;
  if (!m_registry || m_programCount < 1) return;
  bvk::CString tag, display;
  bvk::CAudioParamRegistry::splitPresetName(m_registry->getPresetName(indexOf(v)), tag, display);
  CVst3Layout::toString128(display, string);
}

bool CAudioWrapperVST3ProgramParameter::fromString(const TChar*, ParamValue&) const { return false; }
