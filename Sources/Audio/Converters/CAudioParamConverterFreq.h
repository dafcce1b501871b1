// Frequencies in hertz: logarithmic mapping; texts in Hz or kHz ("440", "1.50k"); a
// trailing 'k' multiplies by 1000; the first switch name stands for the first switch
// value.
#pragma once
#include "Audio/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
 public:
  double textToValue(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok) const override;
  double textToValueUnbounded(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok) const override;
  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;

 private:
  double parse(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok, bool bounded) const;
};

}  // namespace bvk
