// The frame-rate selector ("ui:selector-fps"): a row of buttons titled with frame
// rates. The button whose title equals the bound "value" is active (none when no title
// matches); a button the user releases stores its title through the shared attribute
// "shared-attribute", whose change comes back as "value".
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Buttons/CSelector.h"

namespace bvk {

class CSharedAttribute;

class CSelectorFPS : public CSelector {
 public:
  CTarget<CSharedAttribute*> sharedAttribute;  // "shared-attribute"

  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* setActiveButton(int32_t index, bool byUser) override;
  [[nodiscard]] virtual CError* attrValue(CAttrValue& v);
  // Selects the button whose title is the "value".
  [[nodiscard]] CError* syncActiveButton(int32_t value);

  BVK_ATTR_HANDLER(CSelectorFPS, attrValue)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
