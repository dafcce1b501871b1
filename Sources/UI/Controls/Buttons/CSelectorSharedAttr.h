// The shared-attribute selector ("ui:selector-shared-attr"): a row of buttons whose
// index, plus the offset "value-incr", is the bound "value": "value" selects button
// value - offset (none outside the buttons), and a button the user releases stores
// index + offset through "shared-attribute".
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Buttons/CSelector.h"

namespace bvk {

class CSharedAttribute;

class CSelectorSharedAttr : public CSelector {
 public:
  CTarget<CSharedAttribute*> sharedAttribute;  // "shared-attribute"
  int32_t offset = 0;                          // "value-incr"

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* setActiveButton(int32_t index, bool byUser) override;
  [[nodiscard]] virtual CError* attrValue(CAttrValue& v);

  BVK_ATTR_HANDLER(CSelectorSharedAttr, attrValue)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
