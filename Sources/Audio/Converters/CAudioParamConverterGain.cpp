#include "Audio/Converters/CAudioParamConverterGain.h"

#include <cmath>

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

double CAudioParamConverterGain::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                           bool bounded) const {
  bool accepted = false;
  const double db = parseNumber(text, accepted);
  return parseResult(info, i, std::exp(db / dbPerNeper), accepted, ok, bounded, 1.0);
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData*, int32_t format,
                                              double value) const {
  if (!(value > 0.0)) return CString("-inf");
  const double db = dbPerNeper * std::log(value);
  if (format == formatShortest) {
    const double m = std::fabs(db);
    return roundToInt64(100.0 * m) >= 1 && roundToInt64(10.0 * m) < 100 ? fixedText(db, 1) : intText(db);
  }
  if (format == formatPrecise) return fixedText(db, 2);
  return decimals > 0 ? fixedText(db, decimals) : intText(db);
}

double CAudioParamConverterGain::normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const {
  return dbPerNeper * std::log(normalizedToValue(info, i, x));
}

double CAudioParamConverterGain::displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const {
  return valueToNormalized(info, i, info.clampToRange(i, std::exp(d / dbPerNeper)));
}

CError* CAudioParamConverterGain::init() {
  if (CError* err = CAudioParamConverterLog::init()) return BVK_PASS(err);
  decimals = getAttrInt("decimals");
  if (decimals < 0 || decimals > 10)
    return CError::stamp(nullptr, BVK_SRC_LOC, getFullName(),
                         "@bvkstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value %1 specified.",
                         getAttrString("decimals"));
  return nullptr;
}

}  // namespace bvk
