// Times: the value in the parameter's unit, texts and display values in display units
// (value / scale; scale 0.001 shows seconds as milliseconds). Logarithmic ("is-log"),
// linear ("is-exact") or quadratic mapping; "is-precise" adds one decimal.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterTime : public CAudioParamConverter {
 public:
  uint8_t isLog = 0;
  double scale = 0.0;  // "scale", required, greater than 0
  uint8_t isExact = 0;
  uint8_t isPrecise = 0;

  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;
  double normalizedToValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  double valueToNormalized(const CAudioParamInfo& info, int32_t i, double v) const override;
  double normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  double displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const override;
  [[nodiscard]] CError* init() override;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
