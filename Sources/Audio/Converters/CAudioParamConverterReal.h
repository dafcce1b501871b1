// Plain numbers with "decimals" digits after the point (integer text with 0).
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterReal : public CAudioParamConverter {
 public:
  int32_t decimals = 0;  // "decimals", 0..10

  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;
  [[nodiscard]] CError* init() override;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
