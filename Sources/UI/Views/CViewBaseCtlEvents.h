// The third base of every view: its input events. Each handler runs the view's
// command list for its event (CViewBaseState::runCommand) with the event's parameter
// record; "mouse-enter" also sets the view state "hover" and "mouse-exit" unsets it;
// "mouse-enter-top" and "mouse-exit-top" do nothing. Controls override the handlers
// they need.
//
// Mouse events carry "x", "y" (view-relative, y downwards), "button", "is-button-l",
// "is-button-r", "is-shift", "is-ctrl", "is-alt"; presses "is-double-click"; the wheel
// "delta"; "focus" carries "is-tab".
#pragma once

#include "UI/Views/CViewBaseState.h"

namespace bvk {

class CViewBaseCtlEvents : public CViewBaseState {
 public:
  bool isFocusable = false;  // "is-focusable", read by init

  [[nodiscard]] CError* init() override;

  // Asks the view's window to take the key focus away ("focus-lost").
  [[nodiscard]] CError* releaseFocus();

  [[nodiscard]] virtual CError* attrIsClickThrough(CAttrValue& v);
  [[nodiscard]] virtual CError* onBlur(CAttrMap& params);
  [[nodiscard]] virtual CError* onFocus(CAttrMap& params);
  [[nodiscard]] virtual CError* onKeyPress(CAttrMap& params);
  [[nodiscard]] virtual CError* onKeyRelease(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseCancel(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseCancelR(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseEnter(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseEnterTop(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseExit(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseExitTop(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseTopExit(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseMove(CAttrMap& params);
  [[nodiscard]] virtual CError* onMousePress(CAttrMap& params);
  [[nodiscard]] virtual CError* onMousePressR(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseRelease(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseReleaseR(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseWheel(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseXButtonPress(CAttrMap& params);
  [[nodiscard]] virtual CError* onMouseXButtonRelease(CAttrMap& params);

  BVK_ATTR_HANDLER(CViewBaseCtlEvents, attrIsClickThrough)
  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* commands(const char* eventName, CAttrMap& params);
};

// The last base of every view (CView derives from it).
class CViewBase : public CViewBaseCtlEvents {};

}  // namespace bvk
