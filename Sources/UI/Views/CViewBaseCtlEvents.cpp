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
  BVK_REG_EVENT_PARAMS(info, "blur", CViewBaseCtlEvents, onBlur);
  BVK_REG_EVENT_PARAMS(info, "focus", CViewBaseCtlEvents, onFocus);
  BVK_REG_EVENT_PARAMS(info, "key-press", CViewBaseCtlEvents, onKeyPress);
  BVK_REG_EVENT_PARAMS(info, "key-release", CViewBaseCtlEvents, onKeyRelease);
  BVK_REG_EVENT_PARAMS(info, "mouse-cancel", CViewBaseCtlEvents, onMouseCancel);
  BVK_REG_EVENT_PARAMS(info, "mouse-cancel-r", CViewBaseCtlEvents, onMouseCancelR);
  BVK_REG_EVENT_PARAMS(info, "mouse-enter", CViewBaseCtlEvents, onMouseEnter);
  BVK_REG_EVENT_PARAMS(info, "mouse-enter-top", CViewBaseCtlEvents, onMouseEnterTop);
  BVK_REG_EVENT_PARAMS(info, "mouse-exit", CViewBaseCtlEvents, onMouseExit);
  BVK_REG_EVENT_PARAMS(info, "mouse-exit-top", CViewBaseCtlEvents, onMouseExitTop);
  BVK_REG_EVENT_PARAMS(info, "mouse-top-exit", CViewBaseCtlEvents, onMouseTopExit);
  BVK_REG_EVENT_PARAMS(info, "mouse-move", CViewBaseCtlEvents, onMouseMove);
  BVK_REG_EVENT_PARAMS(info, "mouse-press", CViewBaseCtlEvents, onMousePress);
  BVK_REG_EVENT_PARAMS(info, "mouse-press-r", CViewBaseCtlEvents, onMousePressR);
  BVK_REG_EVENT_PARAMS(info, "mouse-release", CViewBaseCtlEvents, onMouseRelease);
  BVK_REG_EVENT_PARAMS(info, "mouse-release-r", CViewBaseCtlEvents, onMouseReleaseR);
  BVK_REG_EVENT_PARAMS(info, "mouse-wheel", CViewBaseCtlEvents, onMouseWheel);
  BVK_REG_EVENT_PARAMS(info, "mouse-xbutton-press", CViewBaseCtlEvents, onMouseXButtonPress);
  BVK_REG_EVENT_PARAMS(info, "mouse-xbutton-release", CViewBaseCtlEvents, onMouseXButtonRelease);
}

}  // namespace bvk
