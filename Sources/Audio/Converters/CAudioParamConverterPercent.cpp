#include "Audio/Converters/CAudioParamConverterPercent.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace bvk {

double CAudioParamConverterPercent::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                              bool bounded) const {
  double v = 0.0;
  if (readSwitch(info, i, text, ok, v)) return v;
  return readNumber(info, i, text, ok, bounded, 0.01, 0.0);
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                                 int32_t format, double value) const {
  CString text;
  if (info.findSwitchText(text, value)) return text;
  const double p = 100.0 * value;
  return format == formatShortest ? intText(p) : fixedText(p, 1);
}

double CAudioParamConverterPercent::normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const {
  return 100.0 * normalizedToValue(info, i, x);
}

double CAudioParamConverterPercent::displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const {
  return valueToNormalized(info, i, info.clampToRange(i, d * 0.01));
}

}  // namespace bvk
