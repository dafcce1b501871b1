// The frame-rate selector.
#include "UI/Controls/Buttons/CSelectorFPS.h"

#include "Core/Objects/CSharedAttribute.h"

namespace bvk {

CError* CSelectorFPS::initChilds() {
  if (CError* err = CSelector::initChilds()) return BVK_NOTE(err, getFullName());
  sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
  if (CError* err = syncActiveButton(getAttrInt("value"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorFPS::syncActiveButton(int32_t value) {
  int32_t index = -1;
  for (int32_t i = 0; i < buttons.count && index < 0; ++i)
    if (buttons[i]->getAttrInt("title") == value) index = i;
  if (CError* err = setAttrInt(CString("active-button"), index, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorFPS::attrValue(CAttrValue& v) {
  if (CError* err = syncActiveButton(v.toInt())) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorFPS::setActiveButton(int32_t index, bool byUser) {
  const int32_t before = selectedIndex;
  if (CError* err = CSelector::setActiveButton(index, byUser)) return BVK_NOTE(err, getFullName());
  if (selectedIndex == before || !byUser || index < 0 || index >= buttons.count) return nullptr;
  CSharedAttribute* shared = sharedAttribute.resolve();
  if (!shared) return nullptr;
  if (CError* err = shared->storeValue(buttons[index]->getAttrString("title"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CSelectorFPS::regAttrs(CObjectClassInfo& info) {
  CSelector::regAttrs(info);
  info.regAttr("value", attrValueHandler);
}

}  // namespace bvk
