#include "UI/Params/CMinMax.h"

#include "Core/System/CError.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

CError* CMinMax::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  isLog = getAttrBool("is-log");
  return nullptr;
}

CError* CMinMax::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, fullName);
  if (CError* err = sendEventNoParams(CString("min-max-ready"), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

// ---- parameters ----------------------------------------------------------------------------

void CMinMax::performRegisterUIParam(CUIParam* param) {
  const CString name = param->getShortName();
  if (name == "ui-param-min")
    minParam = param;
  else if (name == "ui-param-max")
    maxParam = param;
  else if (name == "ui-param-param-min-max")
    rangeParam = param;
}

void CMinMax::setActive(CUIParam* param, bool flag) {
  if (param == minParam) minParamActive = flag;
  if (param == maxParam) maxParamActive = flag;
  if (param == rangeParam) rangeParamActive = flag;
}

void CMinMax::onUIParamActivated(CUIParam* param) {
  if (param != minParam && param != maxParam && param != rangeParam) return;
  setActive(param, true);
  CError::logAndDestroy(updateFromParams());
}

void CMinMax::onUIParamDeactivated(CUIParam* param) {
  if (param != minParam && param != maxParam && param != rangeParam) return;
  setActive(param, false);
  CError::logAndDestroy(updateFromParams());
}

CError* CMinMax::onUIParamChanged(CUIParam*, int32_t, int32_t) {
  if (CError* err = updateFromParams()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CMinMax::updateFromParams() {
  // Activity changes are reported (and handled, also by a nested update) before the
  // values are read, so that the flags below are current.
  if (rangeParam) {
    rangeParam->checkActivity();
  } else if (minParam && maxParam) {
    minParam->checkActivity();
    maxParam->checkActivity();
  }
  double newMin = 0.0;
  double newMax = 0.0;
  if (rangeParam) {
    if (rangeParamActive && rangeParam->bridge) {
      newMin = rangeParam->bridge->normalizedToDisplayValue(0, 0.0);
      newMax = rangeParam->bridge->normalizedToDisplayValue(0, 1.0);
    }
  } else if (minParam && maxParam) {
    if (minParamActive && maxParamActive) {
      double v[4];
      minParam->getNormalizedValues(0, -1, v);
      newMin = minParam->normalizedToDisplayValue(0, v[0]);
      maxParam->getNormalizedValues(0, -1, v);
      newMax = maxParam->normalizedToDisplayValue(0, v[0]);
    }
  } else {
    return nullptr;
  }
  if (uiParamMath::sameValue(newMin, min) && uiParamMath::sameValue(newMax, max)) return nullptr;
  min = newMin;
  max = newMax;
  if (CError* err = sendUpdate()) return BVK_PASS(err);
  return nullptr;
}

// ---- attributes ----------------------------------------------------------------------------

CError* CMinMax::sendUpdate() {
  if (CError* err = sendEventNoParams(CString("min-max-update"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CMinMax::storeField(double& field, CAttrValue& value) {
  const double v = value.toDouble();
  if (uiParamMath::sameValue(v, field)) return nullptr;
  field = v;
  if (CError* err = sendUpdate()) return BVK_PASS(err);
  return nullptr;
}

CError* CMinMax::attrMin(CAttrValue& value) { return storeField(min, value); }

CError* CMinMax::attrMax(CAttrValue& value) { return storeField(max, value); }

CError* CMinMax::attrScalePower(CAttrValue& value) { return storeField(scalePower, value); }

void CMinMax::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("min", attrMinHandler);
  info.regAttr("max", attrMaxHandler);
  info.regAttr("scale-power", attrScalePowerHandler);
}

}  // namespace bvk
