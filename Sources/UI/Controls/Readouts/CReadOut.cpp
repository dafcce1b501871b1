// The parameter read-out.
#include "UI/Controls/Readouts/CReadOut.h"

#include "Core/System/CError.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Params/CUIParam.h"

namespace bvk {

CError* CReadOut::init() {
  const CString& fullName = getFullName();
  if (CError* err = CTextView::init()) return BVK_NOTE(err, fullName);
  element = -1;
  const CString bridgeDef(getAttrString("bridge-def"));
  const CString selector(getAttrString("group-selector"));
  const CString shared(getAttrString("shared-attribute"));
  isDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled") ? 1 : 0;
  hasSharedAttribute = shared.isEmpty() ? 0 : 1;
  const CString tag(getAttrString("ui-param-tag"));
  if (!getAttrString("bridge").isEmpty() || !shared.isEmpty()) {
    CUIParam* param = nullptr;
    if (CError* err = readout::createUIParamChild(*this, param)) return BVK_NOTE(err, fullName);
    if (getAttrBool("needs-ui-param-controller")) {
      CAttrMap c;
      c.findOrAdd("is-vertical")->setInt(getAttrBool("is-vertical-controller") ? 1 : 0);
      c.findOrAdd("ui-param")->setString(param ? param->getFullName() : CString());
      c.findOrAdd("update-fps")->setDouble(getAttrDouble("update-fps"));
      CObject* made = nullptr;
      CError* cerr = createChild(made, getAttrString("ui-param-controller-tag"), CString("ui-param-controller"), true, &c,
                                 nullptr);
      if (made) made->initialAttrs = nullptr;
      if (cerr) return BVK_NOTE(cerr, fullName);
      controller = dynamic_cast<CUIParamController*>(made);
    }
  }
  if (!bridgeDef.isEmpty()) {
    CAttrMap attrs;
    attrs.findOrAdd("bridge")->setString(bridgeDef);
    attrs.findOrAdd("group-selector")->setString(selector);
    CUIParam* def = nullptr;
    CError* err = createChild(def, tag, CString("ui-param-def"), true, &attrs, nullptr);
    if (def) def->initialAttrs = nullptr;
    if (err) return BVK_NOTE(err, fullName);
  }
  return nullptr;
}

CError* CReadOut::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CTextView::initChilds()) return BVK_NOTE(err, fullName);
  if (CError* err = setElement(getAttrInt("element"))) return BVK_NOTE(err, fullName);
  // Without a parameter the element stays -1: the view is disabled.
  if (!uiParam)
    if (CError* err = updateEnabledState()) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CReadOut::release() {
  uiParam = nullptr;
  uiParamDef = nullptr;
  controller = nullptr;
  return CTextView::release();
}

// ---- the parameter ----------------------------------------------------------------------

void CReadOut::performRegisterUIParam(CUIParam* param) {
  if (!param) return;
  if (param->getShortName() == "ui-param")
    uiParam = param;
  else if (param->getShortName() == "ui-param-def")
    uiParamDef = param;
}

CError* CReadOut::updateEnabledState() {
  bool off = element < 0;
  if (uiParam) {
    uiParam->checkActivity();
    off = off || !uiParam->active;
  }
  if (CError* err = setDisabled(off)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CString CReadOut::textOf(CUIParam* param) {
  CString text;
  if (param && element != -1) param->getValueText(element, text, -1, -1, 0);
  return text;
}

CError* CReadOut::onUIParamChanged(CUIParam*, int32_t, int32_t) {
  valueText = textOf(uiParam);
  if (valueText.isEmpty()) {
    valueText = getAttrString("default-value");
    if (valueText.isEmpty() && element != -1 && uiParamDef) valueText = textOf(uiParamDef);
  }
  if (CError* err = setAttrString(CString("title"), valueText, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- typed text -------------------------------------------------------------------------

CError* CReadOut::onTextChanged() {
  const CString& fullName = getFullName();
  if (uiParam) {
    const CString current = textOf(uiParam);
    if (wrapper) wrapper->updateLayout();
    CString entered = paragraphText(0);
    if (entered.isEmpty()) entered = getAttrString("default-value");
    const CString shown = uiParamDef && current.isEmpty() ? textOf(uiParamDef) : current;
    if (CError* err = setAttrString(CString("title"), shown, true)) return BVK_NOTE(err, fullName);
    if (!(entered.length() == current.length() && CString::compareWhole(entered, current) == 0)) {
      uiParam->beginChange(0, -1, nullptr, 0);
      uiParam->setValueText(element, entered, 0);
      uiParam->endChange(0);
    }
  } else if (!hasSharedAttribute) {
    const CString typed(paragraphText(0));
    if (CError* err = setAttrString(CString("title"), typed, true)) return BVK_NOTE(err, fullName);
  }
  if (CError* err = CTextView::onTextChanged()) return BVK_NOTE(err, fullName);
  return nullptr;
}

// ---- mouse ------------------------------------------------------------------------------

CError* CReadOut::onMousePress(CAttrMap& params) {
  if (controller && !isDragDisabled) controller->beginDrag(CUIParamController::modeShift, element, 1, nullptr, false, false);
  if (CError* err = CTextView::onMousePress(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CReadOut::onMouseMove(CAttrMap& params) {
  if (controller && !isDragDisabled) controller->updateDrag(controls::eventBool(params, "is-shift"), false, true);
  if (CError* err = CTextView::onMouseMove(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& params) {
  if (controller && !isDragDisabled) controller->endDrag();
  if (CError* err = CTextView::onMouseRelease(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& params) {
  if (controller)
    controller->applyWheel(controls::eventDouble(params, "delta"), element, 1, controls::eventBool(params, "is-shift"));
  if (CError* err = CTextView::onMouseWheel(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CReadOut::regAttrs(CObjectClassInfo& info) {
  CTextView::regAttrs(info);
  info.regAttr("element", attrElementHandler);
}

}  // namespace bvk
