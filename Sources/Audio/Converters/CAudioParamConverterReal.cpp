#include "Audio/Converters/CAudioParamConverterReal.h"

#include <cmath>

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

double CAudioParamConverterReal::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                           bool bounded) const {
  return readNumber(info, i, text, ok, bounded, 1.0, 0.0);
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t format,
                                              double value) const {
  if (format == formatShortest)
    return roundToInt64(10.0 * std::fabs(value)) >= 100 ? intText(value) : fixedText(value, 1);
  return decimals > 0 ? fixedText(value, decimals) : intText(value);
}

CError* CAudioParamConverterReal::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  decimals = getAttrInt("decimals");
  if (decimals < 0 || decimals > 10)
    return CError::stamp(nullptr, BVK_SRC_LOC, getFullName(),
                         "@bvkstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.",
                         getAttrString("decimals"));
  return nullptr;
}

}  // namespace bvk
