// The user-interface scale selector ("ui:selector-scale"): drives the drop-down button
// "dropdown-button-path", whose title shows the bound "scale" in per cent ("125%") and
// whose "selected-item" is the item of the child value list ".ui-scale-titles" with
// that title ("125%;1.25"). A choice from the drop-down ("select-scale" with "text",
// "<title>;<scale>") is stored with four decimals through "shared-attribute" (when
// "shared-attribute2" resolves too); while the root's "VisualScale" is zero every open
// window that is not closing hears "update-window-scale" with mode 1 before the value
// is stored and with mode 2 after it. The stored value returns as "scale".
// "scale2" only re-titles the button; "scale-usesr" re-titles it and applies "scale".
//
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace bvk {

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView {
 public:
  CTarget<CButton*> dropdownButton;              // "dropdown-button-path"
  CTarget<CSharedAttribute*> sharedAttribute;    // "shared-attribute"
  CTarget<CSharedAttribute*> sharedAttribute2;   // "shared-attribute2"

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  [[nodiscard]] virtual CError* attrScale(CAttrValue& v);
  [[nodiscard]] virtual CError* attrScale2(CAttrValue& v);
  [[nodiscard]] virtual CError* attrScaleUsesr(CAttrValue& v);
  [[nodiscard]] virtual CError* onSelectScale(CAttrMap& params);

  [[nodiscard]] CError* updateButton();
  [[nodiscard]] CError* applyScale(double scale);

  BVK_ATTR_HANDLER(CSelectorScale, attrScale)
  BVK_ATTR_HANDLER(CSelectorScale, attrScale2)
  BVK_ATTR_HANDLER(CSelectorScale, attrScaleUsesr)
  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* sendWindowScale(int32_t mode);
};

}  // namespace bvk
