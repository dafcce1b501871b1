// The compact channel-group selector.
#include "UI/Controls/Buttons/CSelectorGroupMinimal.h"

#include "UI/Params/CControlArray.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

CError* CSelectorGroupMinimal::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  hintFormat = getAttrString("hint");
  channelList.init(this, emptyString, emptyString, nullptr, CString("audio-channel-list"));
  channelList.required = true;
  groupList.init(this, emptyString, emptyString, nullptr, CString("audio-group-list"));
  groupList.required = true;
  groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
  groupSelector.required = true;
  channelList.linkEvent(CString(CValueList::valuesChangedEvent), CString("update-hint"));
  groupList.linkEvent(CString(CValueList::valuesChangedEvent), CString("update"));
  groupSelector.linkEvent(CString("group-change"), CString("update"));
  if (CError* err = onUpdate()) return BVK_NOTE(err, getFullName());
  if (CError* err = onUpdateHint()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorGroupMinimal::selectGroup(int32_t group, bool apply) {
  CValueList* groups = groupList.resolve();
  CParamGroupSelector* selector = groupSelector.resolve();
  if (!groups || !selector) return nullptr;
  CControlArray* values = nullptr;
  if (CError* err = findObjectByAttr(values, "value-selector", true)) return BVK_NOTE(err, getFullName());
  if (values) {
    int32_t index = 0;
    for (int32_t i = 0; i < groups->itemTexts.count; ++i) {
      if (CParamGroupSelector::parseGroupIndex(*groups->itemTexts[i]) == group) {
        index = i;
        break;
      }
    }
    if (index != lastListIndex || group != lastGroup) {
      lastListIndex = index;
      lastGroup = group;
      CAttrMap result;
      result.findOrAdd("index")->setInt(index);
      CString text(";");
      text += CString::fromInt(group);
      result.findOrAdd("object-value-string")->setString(text);
      result.findOrAdd("is-internal")->setInt(1);
      if (CError* err = values->runEvent(CString("popup-result"), result)) return BVK_NOTE(err, getFullName());
    }
  }
  if (apply) {
    if (CError* err = selector->setSelectedGroup(group)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CSelectorGroupMinimal::onUpdate() {
  CParamGroupSelector* selector = groupSelector.resolve();
  if (!selector) return nullptr;
  if (CError* err = selectGroup(selector->getSelectedGroup(), false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorGroupMinimal::onPopupResult(CAttrMap& params) {
  if (CError* err = CView::onPopupResult(params)) return BVK_NOTE(err, getFullName());
  CAttrValue* text = params.findValue("object-value-string");
  const int32_t group = CParamGroupSelector::parseGroupIndex(text ? text->toText() : emptyString);
  CAttrValue* internal = params.findValue("is-internal");
  if (CError* err = selectGroup(group, !(internal && internal->toBool()))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorGroupMinimal::onUpdateHint() {
  CValueList* channels = channelList.resolve();
  if (!channels) return nullptr;
  CString joined = channels->itemTexts.join(", ");
  if (joined.isEmpty()) joined = "N/A";
  CString hint(hintFormat);
  hint.replaceAll(CString("%s"), joined);
  if (CError* err = setAttrString(CString("hint"), hint, true)) return BVK_NOTE(err, getFullName());
  if (CWindowSharedData* shared = getSharedData()) {
    if (CError* err = shared->setHintView()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

void CSelectorGroupMinimal::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "update", CSelectorGroupMinimal, onUpdate);
  BVK_REG_EVENT(info, "update-hint", CSelectorGroupMinimal, onUpdateHint);
}

}  // namespace bvk
