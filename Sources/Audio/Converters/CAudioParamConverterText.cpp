#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/Params/CAudioParamData.h"

namespace bvk {

double CAudioParamConverterText::parseText(const CAudioParamInfo&, int32_t, const CString&, bool* ok, bool) const {
  if (ok) *ok = true;
  return 0.0;
}

CString CAudioParamConverterText::valueToText(const CAudioParamInfo&, int32_t, const CAudioParamData* data, int32_t,
                                              double value) const {
  return data ? data->getString(paramDataIdOf(value)) : CString();
}

}  // namespace bvk
