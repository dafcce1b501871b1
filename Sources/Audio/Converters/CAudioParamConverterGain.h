// Gains as linear factors shown in decibels (20 / ln 10 x ln v): logarithmic mapping,
// usually with a threshold that puts 0 dB at a chosen position; "decimals" digits in
// the normal text.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterGain : public CAudioParamConverterLog {
 public:
  static constexpr double dbPerNeper = 8.685889638065037;  // 20 / ln 10

  int32_t decimals = 0;  // "decimals", 0..10

  // A factor of 0 or less (no finite level) gives "-inf".
  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;
  double normalizedToDisplayValue(const CAudioParamInfo& info, int32_t i, double x) const override;
  double displayValueToNormalized(const CAudioParamInfo& info, int32_t i, double d) const override;
  [[nodiscard]] CError* init() override;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
