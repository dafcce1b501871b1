// Parameters whose values are ids of string items: the text of a value is the string
// of its item. Texts are written through the parameter's own string operation, so
// parsing accepts every text with the value 0.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"

namespace bvk {

class CAudioParamConverterText : public CAudioParamConverter {
 public:
  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
