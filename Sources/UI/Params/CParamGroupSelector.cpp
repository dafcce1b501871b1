#include "UI/Params/CParamGroupSelector.h"

#include "Core/System/CError.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/UIParamMath.h"

namespace bvk {

namespace groupSelectorImpl {

const CString& updateGroupCount() {
  static const CString name("update-group-count");
  return name;
}

}  // namespace groupSelectorImpl

CError* CParamGroupSelector::init() {
  using groupSelectorImpl::updateGroupCount;
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  groupRegistration = registerUIParam(CString(".ui-param-group"), 1);
  // Not a view: nothing to disable.
  disableWhenAbsent = false;
  announcedGroup = -1;
  storedGroup = -1;
  interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
  interfaceClient.required = true;
  interfaceClient.linkEvent(updateGroupCount(), updateGroupCount());
  activeGroupsList.init(this, CString(), updateGroupCount(), nullptr, CString("active-groups-list"));
  activeGroupsList.linkEvent(CString(CValueList::valuesChangedEvent), updateGroupCount());
  return nullptr;
}

CError* CParamGroupSelector::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, fullName);
  activeGroupsList.resolve();
  interfaceClient.resolve();
  if (CError* err = sendEventNoParams(CString("group-selector-ready"), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CUIParam* CParamGroupSelector::groupParam() {
  if (!namedRegistration || !active) return nullptr;
  return getRegisteredParam(groupRegistration);
}

int32_t CParamGroupSelector::getSelectedGroup() {
  int32_t g = storedGroup;
  if (CUIParam* param = groupParam()) {
    double v[4];
    param->getValues(0, -1, v);
    g = uiParamMath::roundToInt(v[0]);
  } else if (g < 0) {
    return g;
  }
  CValueList* list = activeGroupsList.resolve();
  if (!list || list->titles.count == 0) return g;
  int32_t first = -1;
  for (int32_t i = 0; i < list->titles.count; ++i) {
    const CString* title = list->titles[i];
    const int32_t index = parseGroupIndex(title ? *title : emptyString);
    if (index < 0) continue;
    if (first < 0) first = index;
    if (index == g) return g;
  }
  return first >= 0 ? first : 0;
}

CError* CParamGroupSelector::setSelectedGroup(int32_t group) {
  if (CUIParam* param = groupParam()) {
    const double tuple[4] = {static_cast<double>(group), 0.0, 0.0, 0.0};
    param->setValues(0, -1, tuple);
    return nullptr;
  }
  storedGroup = group;
  if (CError* err = notifyGroupChange()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CParamGroupSelector::notifyGroupChange() {
  const int32_t g = getSelectedGroup();
  if (g == announcedGroup) return nullptr;
  announcedGroup = g;
  CAttrMap params;
  if (CAttrValue* v = params.findOrAdd("index")) v->setInt(g);
  if (CError* err = sendEvent(CString("group-change"), params, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CParamGroupSelector::getActiveGroups(CArray<int32_t>& out) {
  out.clear();
  CValueList* list = activeGroupsList.resolve();
  if (!list) return;
  for (int32_t i = 0; i < list->titles.count; ++i) {
    const CString* title = list->titles[i];
    const int32_t index = parseGroupIndex(title ? *title : emptyString);
    if (index >= 0 && out.indexOf(index) < 0) out.append(index);
  }
}

int32_t CParamGroupSelector::parseGroupIndex(const CString& text) {
  const int32_t at = text.findLast(CString(";"));
  if (at < 0) return 0;
  return CString::toInt(text.substring(at + 1), 0) - 1;
}

CError* CParamGroupSelector::attrGroupIndex(CAttrValue& value) {
  if (CError* err = setSelectedGroup(value.toInt())) return BVK_PASS(err);
  return nullptr;
}

CError* CParamGroupSelector::onUpdateGroupCount() {
  if (CError* err = notifyGroupChange()) return BVK_PASS(err);
  return nullptr;
}

CError* CParamGroupSelector::onRegisteredUIParamChanged(const CChange&, CUIParam*, int32_t) {
  if (CError* err = notifyGroupChange()) return BVK_PASS(err);
  return nullptr;
}

void CParamGroupSelector::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("group-index", attrGroupIndexHandler);
  BVK_REG_EVENT(info, "update-group-count", CParamGroupSelector, onUpdateGroupCount);
}

}  // namespace bvk
