// Frequencies in hertz: logarithmic mapping; texts in Hz or kHz ("440", "1.50k"); a
// trailing 'k' multiplies by 1000; the first switch name stands for the first switch
// value.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
 public:
  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;


 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
