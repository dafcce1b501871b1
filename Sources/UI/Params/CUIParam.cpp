#include "UI/Params/CUIParam.h"

#include "Core/Objects/CSharedAttribute.h"
#include "Core/System/CError.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

namespace uiParamImpl {

const CString& paramChange() {
  static const CString name(CParamBridge::paramChangeEvent);
  return name;
}
const CString& groupChange() {
  static const CString name("group-change");
  return name;
}

int32_t intParam(CAttrMap& params, const char* name, int32_t def) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toInt() : def;
}

void zeros(double* out) {
  for (int32_t c = 0; c < 4; ++c) out[c] = 0.0;
}

}  // namespace uiParamImpl

// ---- life ----------------------------------------------------------------------------------

CError* CUIParam::init() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  updateOnAnyGroup = getAttrBool("is-update-on-any-group");
  isSimpleAttr = getAttrBool("is-simple-attr");
  if (isSimpleAttr) {
    simpleMin = getAttrDouble("simple-min-value");
    simpleMax = getAttrDouble("simple-max-value");
  } else {
    simpleMin = 0.0;
    simpleMax = 1.0;
  }
  handler = dynamic_cast<CUIParamUpdateHandler*>(parent);
  if (!handler)
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");
  const CString sharedPath(getAttrString("shared-attribute"));
  if (!sharedPath.isEmpty()) {
    sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
    if (!sharedAttribute)
      return BVK_ERR_NOTE(nullptr, fullName,
                          "@bvkstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                          sharedPath);
    active = true;
    if (CError* err = handler->registerUIParam(this)) return BVK_NOTE(err, fullName);
    if (CError* err = handler->notifyUIParamActivated(this)) return BVK_NOTE(err, fullName);
    return nullptr;
  }
  if (CError* err = findObjectByAttr(bridge, "bridge", false)) return BVK_NOTE(err, fullName);
  elementOffset = getAttrInt("element");
  active = bridge != nullptr || isSimpleAttr;
  group = 0;
  if (CAttrValue* selector = findAttr("group-selector")) {
    bool isNumber = false;
    const int32_t fixed = CString::toInt(selector->toText(), 0, &isNumber);
    if (isNumber) {
      group = fixed;
    } else {
      if (CError* err = findObjectByAttr(groupSelector, "group-selector", false)) return BVK_NOTE(err, fullName);
      if (groupSelector) {
        group = groupSelector->getSelectedGroup();
        listenObject(groupSelector->getFullName(), uiParamImpl::groupChange(), uiParamImpl::groupChange());
      }
    }
  }
  if (CError* err = handler->registerUIParam(this)) return BVK_NOTE(err, fullName);
  if (bridge) {
    active = isSimpleAttr || (elementOffset >= 0 && bridge->isBound());
    CError* err = active ? handler->notifyUIParamActivated(this) : handler->notifyUIParamDeactivated(this);
    if (err) return BVK_NOTE(err, fullName);
  } else if (isSimpleAttr) {
    if (CError* err = handler->notifyUIParamActivated(this)) return BVK_NOTE(err, fullName);
  }
  return nullptr;
}

CError* CUIParam::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, fullName);
  if (CError* err = listenBridge()) return BVK_NOTE(err, fullName);
  if (handler) {
    if (CError* err = handler->handleUIParam(this, 0, 0)) return BVK_NOTE(err, fullName);
  }
  if (CError* err = sendEventNoParams(CString("ui-param-ready"), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CUIParam::listenBridge() {
  if (bridge) listenObject(bridge->getFullName(), uiParamImpl::paramChange(), uiParamImpl::paramChange());
  return nullptr;
}

void CUIParam::unlistenBridge() {
  if (bridge) unlistenObject(bridge->getFullName(), uiParamImpl::paramChange());
}

// ---- activity ------------------------------------------------------------------------------

bool CUIParam::checkActivity() {
  const bool now = isSimple() || (bridge && elementOffset >= 0 && bridge->isBound());
  if (now != active) {
    active = now;
    reportActivity();
  }
  return active;
}

void CUIParam::reportActivity() {
  if (!handler) return;
  CError::logAndDestroy(active ? handler->notifyUIParamActivated(this) : handler->notifyUIParamDeactivated(this));
}

// ---- change protocol -----------------------------------------------------------------------

void CUIParam::beginChange(uint8_t merge, int32_t mergeKey, const CArray<int32_t>* groups, uint8_t noUndo) {
  if (changeDepth == 0) {
    beginPending = true;
    pendingMerge = merge;
    pendingMergeKey = mergeKey;
    pendingNoUndo = noUndo;
    pendingGroups.clear();
    if (groups)
      for (int32_t i = 0; i < groups->count; ++i) pendingGroups.append((*groups)[i]);
  }
  ++changeDepth;
}

void CUIParam::flushBegin() {
  if (beginPending && bridge && active) {
    bridge->beginChange(group, pendingMerge, pendingMergeKey, &pendingGroups, pendingNoUndo);
    changeStarted = true;
    changeInGroup = pendingNoUndo != 0;
  }
  beginPending = false;
  pendingMerge = 0;
  pendingMergeKey = -1;
  pendingGroups.clear();
  pendingNoUndo = 0;
}

void CUIParam::setNormalizedValues(int32_t element, int32_t g, const double* tuple) {
  checkActivity();
  flushBegin();
  if (bridge) {
    if (active) bridge->setNormalizedValue(resolveGroup(g), elementOffset + element, tuple);
  } else if (isSimple()) {
    CError::logAndDestroy(setSimpleValue(tuple[0]));
  }
}

void CUIParam::setNormalizedValuesRange(int32_t firstElement, int32_t count, const double* tuples, uint8_t isReplacing,
                                        int32_t g) {
  checkActivity();
  flushBegin();
  if (bridge) {
    if (active) bridge->setNormalizedValues(resolveGroup(g), elementOffset + firstElement, count, tuples, isReplacing);
  } else if (isSimple() && count >= 1) {
    CError::logAndDestroy(setSimpleValue(tuples[0]));
  }
}

void CUIParam::setValues(int32_t element, int32_t g, const double* tuple) {
  checkActivity();
  flushBegin();
  if (bridge) {
    if (active) bridge->setValues(resolveGroup(g), elementOffset + element, tuple);
  } else if (isSimple()) {
    CError::logAndDestroy(setSimpleValue(tuple[0]));
  }
}

void CUIParam::setValueText(int32_t element, const CString& text, int32_t component) {
  checkActivity();
  flushBegin();
  if (bridge) {
    if (active) bridge->setValueText(group, elementOffset + element, component, text);
  } else if (isSimple()) {
    CError::logAndDestroy(setSimpleText(text));
  }
}

void CUIParam::setValueData(int32_t element, int32_t component, CByteArray& data) {
  checkActivity();
  flushBegin();
  if (bridge && active) bridge->setValueData(group, elementOffset + element, component, data);
}

void CUIParam::endChange(uint8_t isCancelled) {
  if (changeDepth > 0) --changeDepth;
  if (changeDepth != 0 || !changeStarted) return;
  // The transaction of a combined change is the group's to close.
  if (!isCancelled && bridge && active && !changeInGroup) bridge->commitChange();
  changeStarted = false;
  changeInGroup = false;
  beginPending = false;
  pendingMerge = 0;
  pendingMergeKey = -1;
  pendingGroups.clear();
  pendingNoUndo = 0;
}

void CUIParam::resetToDefault(int32_t element, uint8_t createUndo, uint8_t useFirstElement, int32_t g, int32_t undoId) {
  checkActivity();
  if (bridge && active) {
    bridge->resetToDefault(resolveGroup(g), elementOffset + element, undoId, createUndo != 0, useFirstElement != 0);
    return;
  }
  // The simple default: the shared attribute's "def-value", else "simple-def-value".
  double d = sharedAttribute ? sharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
  if (isSimpleAttr) d = simpleMax == simpleMin ? 0.0 : uiParamMath::clamp01((d - simpleMin) / (simpleMax - simpleMin));
  CError::logAndDestroy(setSimpleValue(d));
}

void CUIParam::copyValuesFromGroup(int32_t sourceGroup) {
  checkActivity();
  if (!bridge || !active || sourceGroup == group) return;
  bridge->beginChange(group, 0, -1, nullptr, 0);
  const int32_t n = bridge->getElementCount(sourceGroup);
  CArray<double, 8 * sizeof(double)> tuples;
  if (!tuples.resize(n * 4)) return;
  for (int32_t i = 0; i < n; ++i) bridge->getNormalizedValues(sourceGroup, i, tuples.data + i * 4);
  bridge->setNormalizedValues(group, 0, n, tuples.data, 1);
  bridge->commitChange();
}

void CUIParam::copyValuesToGroup(int32_t targetGroup) {
  checkActivity();
  if (!bridge || !active || targetGroup == group) return;
  bridge->beginChange(targetGroup, 0, -1, nullptr, 0);
  const int32_t n = bridge->getElementCount(group);
  CArray<double, 8 * sizeof(double)> tuples;
  if (!tuples.resize(n * 4)) return;
  for (int32_t i = 0; i < n; ++i) bridge->getNormalizedValues(group, i, tuples.data + i * 4);
  bridge->setNormalizedValues(targetGroup, 0, n, tuples.data, 1);
  bridge->commitChange();
}

// ---- simple values -------------------------------------------------------------------------

CError* CUIParam::setSimpleValue(double v) {
  if (isSimpleAttr) v = simpleMin + uiParamMath::clamp01(v) * (simpleMax - simpleMin);
  // Four decimals from the rounded integer: the text is the same in every locale.
  CString text;
  text.setInt(uiParamMath::roundToInt64(v * 10000.0), 4);
  if (CError* err = setSimpleText(text)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParam::setSimpleText(const CString& text) {
  if (sharedAttribute) {
    if (CError* err = sharedAttribute->storeValue(text)) return BVK_PASS(err);
    return nullptr;
  }
  if (!isSimpleAttr) return nullptr;
  if (CError* err = setAttrString(CString("shared-attribute-value"), text, true)) return BVK_PASS(err);
  simpleValueText = text;
  if (CError* err = sendEventNoParams(CString("value-changed"), 0)) return BVK_PASS(err);
  return nullptr;
}

// ---- reads ---------------------------------------------------------------------------------

void CUIParam::getValues(int32_t element, int32_t g, double* out) {
  uiParamImpl::zeros(out);
  if (!checkActivity()) return;
  if (bridge) {
    bridge->getGroupValues(resolveGroup(g), elementOffset + element, out);
    return;
  }
  bool ok = false;
  const double v = parseDouble(simpleValueText, &ok);
  out[0] = ok ? v : 0.0;
}

void CUIParam::getNormalizedValues(int32_t element, int32_t g, double* out) {
  uiParamImpl::zeros(out);
  if (!checkActivity()) return;
  if (bridge) {
    bridge->getNormalizedValues(resolveGroup(g), elementOffset + element, out);
    return;
  }
  bool ok = false;
  double v = parseDouble(simpleValueText, &ok);
  if (!ok) v = 0.0;
  if (isSimpleAttr) v = simpleMax == simpleMin ? 0.0 : uiParamMath::clamp01((v - simpleMin) / (simpleMax - simpleMin));
  out[0] = v;
}

void CUIParam::getValueText(int32_t element, CString& out, int32_t textStyle, int32_t g, int32_t component) {
  out = CString();
  if (!checkActivity()) return;
  if (bridge) {
    bridge->formatElementValue(resolveGroup(g), elementOffset + element, component, out, textStyle < 0 ? 0 : textStyle);
    return;
  }
  out = simpleValueText;
}

const CString* CUIParam::getEnumText(int32_t element, int32_t component) {
  if (!checkActivity() || !bridge) return nullptr;
  const int32_t e = elementOffset + element;
  if (e < 0 || e >= bridge->getElementCount(group)) return nullptr;
  return &bridge->getEnumText(group, e, component);
}

const CByteArray* CUIParam::getValueData(int32_t element, int32_t component) {
  if (!checkActivity() || !bridge) return nullptr;
  const int32_t e = elementOffset + element;
  if (e < 0 || e >= bridge->getElementCount(group)) return nullptr;
  return bridge->getValueData(group, e, component);
}

int32_t CUIParam::getElementCount(int32_t g) {
  if (isSimple()) return 1;
  if (!bridge || !checkActivity()) return 0;
  return bridge->getElementCount(resolveGroup(g));
}

int32_t CUIParam::getValuesPerElement() {
  if (isSimple()) return 1;
  if (!bridge || !checkActivity()) return 0;
  return bridge->getValuesPerElement();
}

double CUIParam::getMinValue(int32_t component) {
  if (isSimpleAttr) return 0.0;
  if (!bridge || !checkActivity()) return 0.0;
  return bridge->getMinValue(component);
}

double CUIParam::getMaxValue(int32_t component) {
  if (isSimpleAttr) return 1.0;
  if (!bridge || !checkActivity()) return 0.0;
  return bridge->getMaxValue(component);
}

double CUIParam::getDefaultValue(int32_t element, int32_t component) const {
  return bridge ? bridge->getDefaultValue(elementOffset + element, component) : 0.0;
}

double CUIParam::getDefaultNormalizedValue(int32_t element, int32_t component) const {
  return bridge ? bridge->getDefaultNormalizedValue(elementOffset + element, component) : 0.0;
}

void CUIParam::getDefaultValueText(CString& out, int32_t element, int32_t component, int32_t textStyle) const {
  out = CString();
  if (bridge)
    bridge->formatValue(out, component, textStyle,
                        bridge->getDefaultNormalizedValue(elementOffset + element, component));
}

double CUIParam::normalizedToDisplayValue(int32_t component, double position) const {
  return bridge ? bridge->normalizedToDisplayValue(component, position) : 0.0;
}

double CUIParam::displayValueToNormalized(int32_t component, double display) const {
  return bridge ? bridge->displayValueToNormalized(component, display) : 0.0;
}

// ---- handlers ------------------------------------------------------------------------------

CError* CUIParam::attrBridge(CAttrValue&) {
  // Bound by init; re-bound from the third phase on.
  if (initState < 3) return nullptr;
  const CString& fullName = getFullName();
  unlistenBridge();
  bridge = nullptr;
  if (CError* err = findObjectByAttr(bridge, "bridge", false)) return BVK_NOTE(err, fullName);
  active = isSimple() || (bridge && elementOffset >= 0 && bridge->isBound());
  if (handler) {
    CError* err = active ? handler->notifyUIParamActivated(this) : handler->notifyUIParamDeactivated(this);
    if (err) return BVK_NOTE(err, fullName);
    if ((err = handler->handleUIParam(this, 0, 0))) return BVK_NOTE(err, fullName);
  }
  if (CError* err = listenBridge()) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CUIParam::attrElement(CAttrValue& value) {
  const int32_t offset = value.toInt();
  if (offset == elementOffset) return nullptr;
  elementOffset = offset;
  if (!handler) return nullptr;
  if (CError* err = handler->handleUIParam(this, 0, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParam::attrSharedAttributeValue(CAttrValue& value) {
  const CString& text = value.toText();
  if (text == "false")
    simpleValueText = CString("0");
  else if (text == "true")
    simpleValueText = CString("1");
  else
    simpleValueText = text;
  if (!handler) return nullptr;
  if (CError* err = handler->handleUIParam(this, 0, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& params) {
  CAttrValue* index = params.findValue("index");
  const int32_t g = index ? CString::toInt(index->toText(), -1) : -1;
  if (g == group) return nullptr;
  group = g;
  checkActivity();
  if (!handler) return nullptr;
  if (CError* err = handler->handleUIParam(this, 0, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUIParam::onParamChange(CAttrMap& params) {
  const int32_t g = uiParamImpl::intParam(params, "group", 0);
  const bool relevant =
      g == CParamBridge::allGroups || g == group || updateOnAnyGroup || (bridge && bridge->isSingleGroup());
  if (!relevant) return nullptr;
  checkActivity();
  const bool replacing = uiParamImpl::intParam(params, "is-replacing", 0) != 0;
  const int32_t first = uiParamImpl::intParam(params, "element-offset", 0);
  const int32_t count = replacing ? 0 : uiParamImpl::intParam(params, "element-count", 0);
  if (!handler) return nullptr;
  if (CError* err = handler->handleUIParam(this, first, count)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CUIParam::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("bridge", attrBridgeHandler);
  info.regAttr("element", attrElementHandler);
  info.regAttr("shared-attribute-value", attrSharedAttributeValueHandler);
  BVK_REG_EVENT_PARAMS(info, "group-change", CUIParam, onGroupChange);
  BVK_REG_EVENT_PARAMS(info, "param-change", CUIParam, onParamChange);
}

}  // namespace bvk
