// What the two read-outs share over their view base (CReadOut a text view, CReadOutAlt
// a plain view): the element ("element"; -1 until one is set) of the bound
// user-interface parameter that they show, and that parameter's activity. A read-out
// names its bound parameter (boundUIParam) and decides its enabled state
// (updateEnabledState); the bound parameter's activation and deactivation update that
// state, and so does another element, which also shows the element's value
// (onUIParamChanged with a count of 0). Setting an element without a bound parameter
// does nothing.
//
// createUIParamChild makes the parameter child "ui-param" both read-outs bind to.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CAttrValue.h"
#include "Core/System/CError.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace bvk {

class CObject;
class CUIParam;

namespace readout {
// The child "ui-param" of a read-out, from the run-time template "ui-param-tag" with the
// read-out's "bridge", "group-selector" and "shared-attribute" (and, with a
// "shared-attribute-name", the value "{*/<shared-attribute> <name>}"). made: the child,
// or null.
[[nodiscard]] CError* createUIParamChild(CObject& readOut, CUIParam*& made);
}  // namespace readout

template <class ViewBase>
class CReadOutBase : public ViewBase, public CUIParamUpdateHandler {
 public:
  int32_t element = -1;

  void onUIParamActivated(CUIParam* param) override {
    if (param == boundUIParam()) CError::logAndDestroy(updateEnabledState());
  }
  void onUIParamDeactivated(CUIParam* param) override {
    if (param == boundUIParam()) CError::logAndDestroy(updateEnabledState());
  }
  [[nodiscard]] virtual CError* attrElement(CAttrValue& value) {
    if (CError* err = setElement(value.toInt())) return BVK_NOTE(err, this->getFullName());
    return nullptr;
  }
  [[nodiscard]] virtual CError* updateEnabledState() = 0;

  [[nodiscard]] CError* setElement(int32_t index) {
    CUIParam* bound = boundUIParam();
    if (!bound || index == element) return nullptr;
    element = index;
    if (CError* err = updateEnabledState()) return BVK_NOTE(err, this->getFullName());
    if (CError* err = onUIParamChanged(bound, 0, 0)) return BVK_NOTE(err, this->getFullName());
    return nullptr;
  }

 protected:
  virtual CUIParam* boundUIParam() const = 0;
};

}  // namespace bvk
