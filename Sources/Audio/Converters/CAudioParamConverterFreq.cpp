#include "Audio/Converters/CAudioParamConverterFreq.h"

#include "Audio/Params/CAudioParamInfo.h"

namespace bvk {

double CAudioParamConverterFreq::parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                                           bool bounded) const {
  double v = 0.0;
  if (readSwitch(info, i, text, ok, v)) return v;
  const int32_t n = text.length();
  if (n > 0 && (text.charAt(n - 1) == 'k' || text.charAt(n - 1) == 'K'))
    return readNumber(info, i, text.substring(0, n - 1), ok, bounded, 1000.0, 0.0);
  return readNumber(info, i, text, ok, bounded, 1.0, 0.0);
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int32_t, const CAudioParamData*,
                                              int32_t format, double value) const {
  CString text;
  if (info.findSwitchText(text, value)) return text;
  const double v = value;
  const int64_t a = roundToInt64(10.0 * v);
  const double kHz = v * 0.001;
  if (format == formatShortest) {
    if (a <= 99) return fixedText(v, 1);
    if (a <= 9999) return intText(v);
    if (a > 99999) return intText(kHz) + "k";
    return fixedText(kHz, 1) + "k";
  }
  if (format == formatPrecise) return fixedText(v, 2);
  if (a <= 999) return fixedText(v, 1);
  if (roundToInt64(v) <= 999) return intText(v);
  if (roundToInt64(0.1 * v) <= 999) return fixedText(kHz, 2) + "k";
  return fixedText(kHz, 1) + "k";
}

}  // namespace bvk
