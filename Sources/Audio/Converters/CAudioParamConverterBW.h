// Bandwidths: quadratic mapping, two decimals (three in the precise format).
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterBW : public CAudioParamConverter {
 public:
  static constexpr double unboundedDefault = 0.001;

  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;
  // mn + (mx - mn) x^2.
  double normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  // sqrt(|(v - mn) / (mx - mn)|).
  double valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const override;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
