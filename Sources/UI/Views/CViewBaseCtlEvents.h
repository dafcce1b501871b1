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

  CError* init() override;

  // Asks the view's window to take the key focus away ("focus-lost").
  CError* releaseFocus();

  virtual CError* attrIsClickThrough(CAttrValue& v);
  virtual CError* onBlur(CAttrMap& params);
  virtual CError* onFocus(CAttrMap& params);
  virtual CError* onKeyPress(CAttrMap& params);
  virtual CError* onKeyRelease(CAttrMap& params);
  virtual CError* onMouseCancel(CAttrMap& params);
  virtual CError* onMouseCancelR(CAttrMap& params);
  virtual CError* onMouseEnter(CAttrMap& params);
  virtual CError* onMouseEnterTop(CAttrMap& params);
  virtual CError* onMouseExit(CAttrMap& params);
  virtual CError* onMouseExitTop(CAttrMap& params);
  virtual CError* onMouseTopExit(CAttrMap& params);
  virtual CError* onMouseMove(CAttrMap& params);
  virtual CError* onMousePress(CAttrMap& params);
  virtual CError* onMousePressR(CAttrMap& params);
  virtual CError* onMouseRelease(CAttrMap& params);
  virtual CError* onMouseReleaseR(CAttrMap& params);
  virtual CError* onMouseWheel(CAttrMap& params);
  virtual CError* onMouseXButtonPress(CAttrMap& params);
  virtual CError* onMouseXButtonRelease(CAttrMap& params);

  BVK_ATTR_HANDLER(CViewBaseCtlEvents, attrIsClickThrough)
  static void regAttrs(CObjectClassInfo& info);

 private:
  CError* commands(const char* eventName, CAttrMap& params);
};

// The last base of every view (CView derives from it).
class CViewBase : public CViewBaseCtlEvents {};

}  // namespace bvk
