// Fractions shown in percent (display value = value x 100); the first switch name of
// the parameter stands for the first switch value.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterPercent : public CAudioParamConverter {
 public:
  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;
  double normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  double displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const override;


 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
