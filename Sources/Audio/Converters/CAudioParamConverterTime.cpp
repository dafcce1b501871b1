#include "Audio/Converters/CAudioParamConverterTime.h"

#include <cmath>

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

double CAudioParamConverterTime::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                           bool bounded) const {
  return readNumber(info, i, text, ok, bounded, scale, 0.0);
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t format,
                                              double value) const {
  const double d = value / scale;
  const int64_t r = roundToInt64(std::fabs(d));
  const int32_t p = isPrecise ? 1 : 0;
  if (format == formatShortest) {
    if (roundToInt64(10.0 * std::fabs(d)) == 0) return intText(d);
    if (r <= 9) return fixedText(d, 1);
    if (r <= 999) return intText(d);
    const double k = d / 1000.0;
    return (r >= 10000 ? intText(k) : fixedText(k, 1)) + "*";
  }
  if (isExact || r <= 9) return fixedText(d, 2 + p);
  if (r <= 99) return fixedText(d, 1 + p);
  return p ? fixedText(d, 1) : intText(d);
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const {
  const double mn = info.getMin(i);
  const double mx = info.getMax(i);
  if (isLog) return std::exp(std::log(mn) + std::log(mx / mn) * x);
  if (isExact) return mn + (mx - mn) * x;
  return mn + (mx - mn) * x * x;
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const {
  const double mn = info.getMin(i);
  const double mx = info.getMax(i);
  if (isLog) return std::log(v / mn) / std::log(mx / mn);
  const double r = (v - mn) / (mx - mn);
  return isExact ? r : std::sqrt(std::fabs(r));
}

double CAudioParamConverterTime::normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const {
  return normalizedToValue(info, i, x) / scale;
}

double CAudioParamConverterTime::displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const {
  return valueToNormalized(info, i, info.clampToRange(i, d * scale));
}

CError* CAudioParamConverterTime::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  isLog = getAttrBool("is-log") ? 1 : 0;
  scale = getAttrDouble("scale");
  isExact = getAttrBool("is-exact") ? 1 : 0;
  isPrecise = getAttrBool("is-precise") ? 1 : 0;
  if (!(scale > 0.0))
    return CError::stamp(nullptr, BVK_SRC_LOC, getFullName(),
                         "@bvkstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                         fixedText(scale, 4));
  return nullptr;
}

}  // namespace bvk
