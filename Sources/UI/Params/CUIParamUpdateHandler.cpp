#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CView.h"

namespace bvk {

namespace uiParamHandlerImpl {

std::string narrow(const CString& s) { return std::string(CString::copyNarrow(s).c_str()); }

}  // namespace uiParamHandlerImpl

void CUIParamUpdateHandler::traceLine(const char* format, ...) const {
  if (!trace) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  logText(text, true);
}

int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, uint8_t required) {
  namedRegistration = true;
  const int32_t id = nextId++;
  if (auto* node = registrations.findOrInsert(id)) {
    node->value.required = required;
    node->value.name = name;
    node->value.param = nullptr;
  }
  traceLine("registerUIParam %i %s", id, uiParamHandlerImpl::narrow(name).c_str());
  return id;
}

CError* CUIParamUpdateHandler::registerUIParam(CUIParam* param) {
  if (!namedRegistration) {
    performRegisterUIParam(param);
    return nullptr;
  }
  CObject* owner = dynamic_cast<CObject*>(this);
  if (!owner) return BVK_ERR(nullptr, "@bvkstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
  const CString& childName = param->getFullName();
  for (auto* n = registrations.first(); n; n = registrations.next(n)) {
    if (owner->resolvePath(n->value.name) != childName) continue;
    n->value.param = param;
    traceLine("performRegisterUIParam %i %s %p", n->key, uiParamHandlerImpl::narrow(n->value.name).c_str(),
              static_cast<void*>(param));
    if (CError* err = checkUIParamActivity()) return BVK_NOTE(err, owner->getFullName());
    return nullptr;
  }
  traceLine("performRegisterUIParam NOT HANDLED %s", uiParamHandlerImpl::narrow(childName).c_str());
  return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity() {
  // A parameter's activity check may report a change, which runs this check again
  // before the loop ends: the state is compared with the stored one only at the end.
  bool nowActive = true;
  for (auto* n = registrations.first(); n; n = registrations.next(n)) {
    const CRegistration& r = n->value;
    if (!r.required) continue;
    if (r.param ? r.param->checkActivity() : allowAbsent) continue;
    traceLine("param %s is absent or inactive", uiParamHandlerImpl::narrow(r.name).c_str());
    nowActive = false;
    break;
  }
  CObject* owner = dynamic_cast<CObject*>(this);
  if (disableWhenAbsent || disableWhenInactive) {
    CView* view = dynamic_cast<CView*>(this);
    bool disable = view ? view->getAttrBool("is-disabled") : false;
    for (auto* n = registrations.first(); n && !disable; n = registrations.next(n)) {
      const CRegistration& r = n->value;
      if (!r.required) continue;
      if (!r.param) {
        if (!allowAbsent && disableWhenAbsent) disable = true;
        continue;
      }
      if (disableWhenInactive && !r.param->checkActivity()) {
        if (r.param->bridge)
          traceLine("param %s is inactive", uiParamHandlerImpl::narrow(r.param->bridge->getFullName()).c_str());
        disable = true;
      }
    }
    traceLine("checkUIParamActivity active=%i disable=%i", nowActive ? 1 : 0, disable ? 1 : 0);
    if (view) {
      if (CError* err = view->setDisabled(disable)) return BVK_NOTE(err, view->getFullName());
    }
  }
  if (nowActive != active) {
    active = nowActive;
    if (CError* err = onActivityChanged(active)) return BVK_NOTE(err, owner ? owner->getFullName() : emptyString);
  }
  return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamActivated(CUIParam* param) {
  if (namedRegistration) {
    if (CError* err = checkUIParamActivity()) return BVK_PASS(err);
    return nullptr;
  }
  onUIParamActivated(param);
  return nullptr;
}

CError* CUIParamUpdateHandler::notifyUIParamDeactivated(CUIParam* param) {
  if (namedRegistration) {
    if (CError* err = checkUIParamActivity()) return BVK_PASS(err);
    return nullptr;
  }
  onUIParamDeactivated(param);
  return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t firstElement, int32_t elementCount) {
  if (!namedRegistration) {
    if (CError* err = onUIParamChanged(param, firstElement, elementCount)) return BVK_PASS(err);
    return nullptr;
  }
  if (CError* err = checkUIParamActivity()) return BVK_PASS(err);
  traceLine("handleUIParam active=%i", active ? 1 : 0);
  if (!active) return nullptr;
  for (auto* n = registrations.first(); n; n = registrations.next(n)) {
    if (n->value.param != param) continue;
    CChange change;
    change.firstElement = firstElement;
    change.elementCount = elementCount;
    change.param = param;
    change.registrationId = n->key;
    if (CError* err = onRegisteredUIParamChanged(change, param, n->key)) return BVK_PASS(err);
    return nullptr;
  }
  return nullptr;
}

}  // namespace bvk
