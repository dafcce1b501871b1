// The parameter read-out ("ui:readout"): a text view that shows the value text of one
// element ("element") of the user-interface parameter child "ui-param" and applies
// typed text to it as one change gesture; the mouse drags and scrolls the value
// through the child "ui-param-controller" ("needs-ui-param-controller"; drags off with
// "is-ui-param-controller-drag-disabled"). The children come from the run-time
// templates "ui-param-tag" and "ui-param-controller-tag" with the read-out's "bridge",
// "group-selector" and "shared-attribute"; an optional "ui-param-def" on "bridge-def"
// gives the text shown when the parameter has none and "default-value" is empty.
//
// Without a parameter the view is disabled and typed text simply becomes its title.
// Main thread only (drawing as the text view's).
#pragma once
#include <cstdint>

#include "UI/Controls/Readouts/CReadOutBase.h"
#include "UI/Text/CTextView.h"

namespace bvk {

class CUIParam;
class CUIParamController;

class CReadOut : public CReadOutBase<CTextView> {
 public:
  CString valueText;
  uint8_t hasSharedAttribute = 0;
  uint8_t isDragDisabled = 0;              // "is-ui-param-controller-drag-disabled"
  CUIParam* uiParam = nullptr;             // the child "ui-param"
  CUIParam* uiParamDef = nullptr;          // the child "ui-param-def"
  CUIParamController* controller = nullptr;  // the child "ui-param-controller"

  CReadOut() = default;
  ~CReadOut() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;
  [[nodiscard]] CError* onMouseMove(CAttrMap& params) override;
  [[nodiscard]] CError* onMousePress(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseRelease(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseWheel(CAttrMap& params) override;
  [[nodiscard]] CError* onTextChanged() override;

  void performRegisterUIParam(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;
  [[nodiscard]] CError* updateEnabledState() override;

  BVK_ATTR_HANDLER(CReadOut, attrElement)
  static void regAttrs(CObjectClassInfo& info);

 protected:
  CUIParam* boundUIParam() const override { return uiParam; }

 private:
  // The element's value text of a parameter (empty without one).
  CString textOf(CUIParam* param);
};

}  // namespace bvk
