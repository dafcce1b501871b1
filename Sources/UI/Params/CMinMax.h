// The minimum/maximum pair ("ui:min-max"): an invisible object holding a value range in
// display units (min, max) with the two settings that describe its scale ("is-log",
// read at init, and "scale-power"). Rulers and level meters find it through a
// CTarget, copy isLog, min, max and scalePower, and redraw on its event
// "min-max-update"; "min-max-ready" goes out at the end of initChilds.
//
// The range is set by the attributes "min" and "max", or by the current values of two
// parameters (ui-param children "ui-param-min" and "ui-param-max": element 0 of each,
// as display values), or by the whole display range of one parameter (child
// "ui-param-param-min-max", which takes precedence). While such parameters are bound,
// an inactive one gives the range 0 to 0; a lone min or max parameter has no effect.
// The ends are kept as given (a minimum above the maximum stays so). "min-max-update"
// goes out only when a value really changes.
//
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace bvk {

class CMinMax : public CObject, public CUIParamUpdateHandler {
 public:
  bool isLog = false;  // "is-log"
  bool minParamActive = false;
  bool maxParamActive = false;
  bool rangeParamActive = false;
  double min = 0.0;
  double max = 0.0;
  double scalePower = 0.0;         // "scale-power"
  CUIParam* minParam = nullptr;    // child "ui-param-min", not owned
  CUIParam* maxParam = nullptr;    // child "ui-param-max", not owned
  CUIParam* rangeParam = nullptr;  // child "ui-param-param-min-max", not owned

  CMinMax() = default;
  ~CMinMax() override = default;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;

  // Recomputes min and max from the bound parameters.
  [[nodiscard]] CError* updateFromParams();

  void performRegisterUIParam(CUIParam* param) override;
  void onUIParamActivated(CUIParam* param) override;
  void onUIParamDeactivated(CUIParam* param) override;
  [[nodiscard]] CError* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t elementCount) override;
  [[nodiscard]] virtual CError* attrMin(CAttrValue& value);
  [[nodiscard]] virtual CError* attrMax(CAttrValue& value);
  [[nodiscard]] virtual CError* attrScalePower(CAttrValue& value);

  BVK_ATTR_HANDLER(CMinMax, attrMin)
  BVK_ATTR_HANDLER(CMinMax, attrMax)
  BVK_ATTR_HANDLER(CMinMax, attrScalePower)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // Sets the activity flag of whichever of the three the parameter is.
  void setActive(CUIParam* param, bool flag);
  [[nodiscard]] CError* storeField(double& field, CAttrValue& value);
  [[nodiscard]] CError* sendUpdate();
};

}  // namespace bvk
