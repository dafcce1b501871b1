// The A/B button.
#include "UI/Controls/Buttons/CButtonAB.h"

#include "UI/Controls/ControlSupport.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Params/CUIParam.h"

namespace bvk {

CError* CButtonAB::init() {
  if (CError* err = CButton::init()) return BVK_NOTE(err, getFullName());
  allowAbsent = true;
  abRegistration = registerUIParam(CString(".ui-param-ab-state"), 1);
  copyButton.init(this, emptyString, emptyString, nullptr, CString("copy-button-path"));
  if (!copyButton.resolve()) {
    const CString& path = getAttrString("copy-button-path");
    if (!path.isEmpty()) listenObject(resolvePath(path), CString("view-ready"), CString("copy-button-ready"));
  }
  if (CError* err = findObjectChecked(pluginControl, CString("ui.plugin-control"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButtonAB::initChilds() {
  if (CError* err = CButton::initChilds()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(labels, CString(".labels"))) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(labelA, CString(".labels.a"))) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(labelB, CString(".labels.b"))) return BVK_NOTE(err, getFullName());
  if (CError* err = setABState(stateA, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButtonAB::setABState(bool a, bool send) {
  if (a != stateA) {
    stateA = a;
    if (send) {
      // The exchange first: the settings it brings back carry the A/B state they were
      // stored with, so the new state is written after them, not before.
      if (CError* err = pluginControl ? pluginControl->runEventNoParams(CString("on-ab")) : nullptr)
        return BVK_NOTE(err, getFullName());
      CUIParam* param = namedRegistration && active ? getRegisteredParam(abRegistration) : nullptr;
      if (param) {
        const double tuple[4] = {a ? 0.0 : 1.0, 0.0, 0.0, 0.0};
        param->setValues(0, -1, tuple);
      }
    }
  }
  static const CString bState("b-state");
  CButton* copy = copyButton.resolve();
  if (a) {
    if (CError* err = unsetState(bState, false)) return BVK_NOTE(err, getFullName());
    if (copy) {
      if (CError* err = copy->unsetState(bState, false)) return BVK_NOTE(err, getFullName());
    }
  } else {
    if (CError* err = setState(bState, false)) return BVK_NOTE(err, getFullName());
    if (copy) {
      if (CError* err = copy->setState(bState, false)) return BVK_NOTE(err, getFullName());
    }
  }
  if (labelA && labelB) {
    static const CString selection("Selection"), other("ButtonAB");
    if (CError* err = labelA->setAttrString(CString("color"), a ? selection : other, true))
      return BVK_NOTE(err, getFullName());
    if (CError* err = labelB->setAttrString(CString("color"), a ? other : selection, true))
      return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& params) {
  if (CError* err = setABState(!stateA, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = CButton::onMouseRelease(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButtonAB::updateActivity(const CChange& change) {
  if (CError* err = CButton::updateActivity(change)) return BVK_NOTE(err, getFullName());
  if (change.registrationId != abRegistration || !change.param) return nullptr;
  double tuple[4];
  change.param->getValues(0, -1, tuple);
  if (CError* err = setABState(controls::roundHalfAway(tuple[0]) == 0.0, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButtonAB::onCopyButtonReady() {
  if (CError* err = setABState(stateA, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CButtonAB::onPushedChanged(bool nowPushed) {
  if (!labelA || !labelB) return nullptr;
  const CString border(nowPushed ? "LT1 BR-1" : "");
  if (CError* err = labelA->setAttrString(CString("outer-border"), border, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = labelB->setAttrString(CString("outer-border"), border, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CButtonAB::regAttrs(CObjectClassInfo& info) {
  CButton::regAttrs(info);
  BVK_REG_EVENT(info, "copy-button-ready", CButtonAB, onCopyButtonReady);
}

}  // namespace bvk
