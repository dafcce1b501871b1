// Enumerations: whole numbers shown as state names. The states come from the
// converter's own "state-names" ("Name|Short;Name2;...", short names of at most 7
// characters) and after them from the parameter information's state names; with
// "is-boolean" the texts true/false and 1/0 are read as well.
#pragma once
#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioParamConverterEnum : public CAudioParamConverterRound {
 public:
  static constexpr int32_t shortNameLength = 7;

  uint8_t isBoolean = 0;
  CStringArray stateNames;
  CStringArray stateShortNames;

  CString valueToText(const CAudioParamInfo& info, int32_t i, const CAudioParamData* data, int32_t format,
                      double value) const override;

  // Attribute handlers of "is-boolean" and "state-names".
  [[nodiscard]] virtual CError* attrIsBoolean(CAttrValue& value);
  [[nodiscard]] virtual CError* attrStateNames(CAttrValue& value);
  BVK_ATTR_HANDLER(CAudioParamConverterEnum, attrIsBoolean)
  BVK_ATTR_HANDLER(CAudioParamConverterEnum, attrStateNames)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // The state index (plus base) that the text names; false when it names none.
  bool matchState(const CAudioParamInfo& info, const CString& text, double base, double& value) const;

 protected:
  double parseText(const CAudioParamInfo& info, int32_t i, const CString& text, bool* ok,
                   bool bounded) const override;
};

}  // namespace bvk
