#include "Audio/Converters/CAudioParamConverterBW.h"

#include <cmath>

#include "Audio/Params/CAudioParamInfo.h"

namespace bvk {

double CAudioParamConverterBW::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                         bool bounded) const {
  return readNumber(info, i, text, ok, bounded, 1.0, unboundedDefault);
}

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t format,
                                            double value) const {
  return fixedText(value, format == formatPrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const {
  const double mn = info.getMin(i);
  return mn + (info.getMax(i) - mn) * x * x;
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const {
  const double mn = info.getMin(i);
  return std::sqrt(std::fabs((v - mn) / (info.getMax(i) - mn)));
}

}  // namespace bvk
