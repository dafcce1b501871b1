#include "Audio/Params/CAudioParamConverter.h"

#include <cmath>

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"

namespace bvk {

// ---- conventions -------------------------------------------------------------------

double CAudioParamConverter::roundValue(double v) { return v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

int64_t CAudioParamConverter::roundToInt64(double v) {
  if (std::isnan(v)) return 0;
  const double r = roundValue(v);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

CString CAudioParamConverter::intText(double v) { return CString::fromInt64(roundToInt64(v)); }

CString CAudioParamConverter::fixedText(double v, int32_t decimals) {
  CString out;
  formatFixed(out, roundToInt64(v * std::pow(10.0, decimals)), decimals);
  return out;
}

double CAudioParamConverter::parseNumber(const CString& text, bool& ok) {
  ok = false;
  return parseDouble(text, &ok);
}

double CAudioParamConverter::attrNumber(const char* name, double def) const {
  bool ok = false;
  const double v = parseDouble(getAttrString(name), &ok);
  return ok ? v : def;
}

double CAudioParamConverter::parseResult(const CAudioParamInfo& info, int32_t i, double value, bool accepted, bool* ok,
                                         bool bounded, double def) {
  if (ok) *ok = accepted;
  if (bounded) return info.clampToRange(i, value);
  return accepted ? value : def;
}

double CAudioParamConverter::readNumber(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                        bool bounded, double factor, double def) {
  bool accepted = false;
  const double v = parseDouble(text, &accepted);
  return parseResult(info, i, v * factor, accepted, ok, bounded, def);
}

bool CAudioParamConverter::readSwitch(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                      double& value) {
  if (!info.findSwitchValue(text, value)) return false;
  if (ok) *ok = true;
  value = info.clampToRange(i, value);
  return true;
}

// ---- base mapping --------------------------------------------------------------------

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const {
  const double mn = info.getMin(i);
  return mn + x * (info.getMax(i) - mn);
}

double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const {
  const double mn = info.getMin(i);
  return (v - mn) / (info.getMax(i) - mn);
}

double CAudioParamConverter::normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const {
  return normalizedToValue(info, i, x);
}

double CAudioParamConverter::displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const {
  return valueToNormalized(info, i, info.clampToRange(i, d));
}

CError* CAudioParamConverter::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  label = getAttrString("label");
  isDiscrete = getAttrBool("is-discrete") ? 1 : 0;
  return nullptr;
}

// ---- logarithmic mapping ---------------------------------------------------------------

bool CAudioParamConverterLog::isUnitPower() const {
  return std::fabs(scalePower - 1.0) <= (std::fabs(scalePower) + 1.0) * 2.2204461e-16;
}

double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const {
  const double mn = info.getMin(i);
  const double mx = info.getMax(i);
  const bool unit = isUnitPower();
  const double t = scaleThreshold;
  if (t <= 0.0) {
    const double s = unit ? x : std::pow(x, 1.0 / scalePower);
    return std::exp(std::log(mn) + std::log(mx / mn) * s);
  }
  if (x >= t) {
    // A threshold of exactly 1 leaves no upper segment: its one position is the top.
    const double s = t < 1.0 ? (x - t) / (1.0 - t) : 1.0;
    return std::exp(std::log(mx) * s);
  }
  const double s = unit ? x / t : std::pow(x / t, 1.0 / scalePower);
  return std::exp(std::log(mn) + std::log(1.0 / mn) * s);
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const {
  const double mn = info.getMin(i);
  const double mx = info.getMax(i);
  const bool unit = isUnitPower();
  const double t = scaleThreshold;
  if (t <= 0.0) {
    const double r = std::log(v / mn) / std::log(mx / mn);
    return unit ? r : std::pow(r, scalePower);
  }
  if (v >= 1.0) return t + (1.0 - t) * std::log(v) / std::log(mx);
  const double r = std::log(v / mn) / std::log(1.0 / mn);
  return unit ? t * r : t * std::pow(r, scalePower);
}

CError* CAudioParamConverterLog::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  scalePower = attrNumber("scale-power", 1.0);
  if (scalePower <= 0.0)
    return CError::stamp(nullptr, BVK_SRC_LOC, getFullName(),
                         "@bvkstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute value %1 specified.",
                         getAttrString("scale-power"));
  scaleThreshold = attrNumber("scale-threshold", -1.0);
  if (scaleThreshold > 1.0)
    return CError::stamp(nullptr, BVK_SRC_LOC, getFullName(),
                         "@bvkstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' attribute value %1 specified.",
                         getAttrString("scale-threshold"));
  return nullptr;
}

// ---- rounded mapping -------------------------------------------------------------------

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const {
  const double mn = info.getMin(i);
  return roundValue(mn + x * (info.getMax(i) - mn));
}

}  // namespace bvk
