// Input events of the views.
#include "UI/Views/CViewBaseCtlEvents.h"

namespace bvk {

CError* CViewBaseCtlEvents::init() {
  if (CError* err = CViewBaseState::init()) return BVK_NOTE(err, getFullName());
  isFocusable = getAttrBool("is-focusable");
  return nullptr;
}

CError* CViewBaseCtlEvents::releaseFocus() {
  CObject* window = getWindowObject();
  if (!window || !window->classEventHandlers || !window->classEventHandlers->get(CString("focus-lost")))
    return nullptr;
  if (CError* err = window->runEventNoParams(CString("focus-lost"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CViewBaseCtlEvents::commands(const char* eventName, CAttrMap& params) {
  if (CError* err = runCommand(CString(eventName), params)) return BVK_PASS(err);
  return nullptr;
}

CError* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue& v) {
  isClickThrough = v.toBool();
  return nullptr;
}

CError* CViewBaseCtlEvents::onBlur(CAttrMap& p) { return commands("blur", p); }
CError* CViewBaseCtlEvents::onFocus(CAttrMap& p) { return commands("focus", p); }
CError* CViewBaseCtlEvents::onKeyPress(CAttrMap& p) { return commands("key-press", p); }
CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap& p) { return commands("key-release", p); }
CError* CViewBaseCtlEvents::onMouseCancel(CAttrMap& p) { return commands("mouse-cancel", p); }
CError* CViewBaseCtlEvents::onMouseCancelR(CAttrMap& p) { return commands("mouse-cancel-r", p); }

CError* CViewBaseCtlEvents::onMouseEnter(CAttrMap& p) {
  if (CError* err = setState(CString("hover"), false)) return BVK_PASS(err);
  return commands("mouse-enter", p);
}

CError* CViewBaseCtlEvents::onMouseEnterTop(CAttrMap&) { return nullptr; }

CError* CViewBaseCtlEvents::onMouseExit(CAttrMap& p) {
  if (CError* err = unsetState(CString("hover"), false)) return BVK_PASS(err);
  return commands("mouse-exit", p);
}

CError* CViewBaseCtlEvents::onMouseExitTop(CAttrMap&) { return nullptr; }
CError* CViewBaseCtlEvents::onMouseTopExit(CAttrMap& p) { return commands("mouse-top-exit", p); }
CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& p) { return commands("mouse-move", p); }
CError* CViewBaseCtlEvents::onMousePress(CAttrMap& p) { return commands("mouse-press", p); }
CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& p) { return commands("mouse-press-r", p); }
CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& p) { return commands("mouse-release", p); }
CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& p) { return commands("mouse-release-r", p); }
CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap& p) { return commands("mouse-wheel", p); }
CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap& p) { return commands("mouse-xbutton-press", p); }
CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap& p) { return commands("mouse-xbutton-release", p); }

void CViewBaseCtlEvents::regAttrs(CObjectClassInfo& info) {
  CViewBaseState::regAttrs(info);
  info.regAttr("is-click-through", attrIsClickThroughHandler);
  info.regEventParams("blur", onBlurHandler);
  info.regEventParams("focus", onFocusHandler);
  info.regEventParams("key-press", onKeyPressHandler);
  info.regEventParams("key-release", onKeyReleaseHandler);
  info.regEventParams("mouse-cancel", onMouseCancelHandler);
  info.regEventParams("mouse-cancel-r", onMouseCancelRHandler);
  info.regEventParams("mouse-enter", onMouseEnterHandler);
  info.regEventParams("mouse-enter-top", onMouseEnterTopHandler);
  info.regEventParams("mouse-exit", onMouseExitHandler);
  info.regEventParams("mouse-exit-top", onMouseExitTopHandler);
  info.regEventParams("mouse-top-exit", onMouseTopExitHandler);
  info.regEventParams("mouse-move", onMouseMoveHandler);
  info.regEventParams("mouse-press", onMousePressHandler);
  info.regEventParams("mouse-press-r", onMousePressRHandler);
  info.regEventParams("mouse-release", onMouseReleaseHandler);
  info.regEventParams("mouse-release-r", onMouseReleaseRHandler);
  info.regEventParams("mouse-wheel", onMouseWheelHandler);
  info.regEventParams("mouse-xbutton-press", onMouseXButtonPressHandler);
  info.regEventParams("mouse-xbutton-release", onMouseXButtonReleaseHandler);
}

}  // namespace bvk
