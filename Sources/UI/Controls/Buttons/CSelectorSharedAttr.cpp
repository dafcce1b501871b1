// The shared-attribute selector.
#include "UI/Controls/Buttons/CSelectorSharedAttr.h"

#include "Core/Objects/CSharedAttribute.h"

namespace bvk {

CError* CSelectorSharedAttr::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  offset = getAttrInt("value-incr");
  return nullptr;
}

CError* CSelectorSharedAttr::initChilds() {
  if (CError* err = CSelector::initChilds()) return BVK_NOTE(err, getFullName());
  sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
  if (CError* err = setAttrInt(CString("active-button"), getAttrInt("value") - offset, true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorSharedAttr::attrValue(CAttrValue& v) {
  if (CError* err = setAttrInt(CString("active-button"), v.toInt() - offset, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CSelectorSharedAttr::setActiveButton(int32_t index, bool byUser) {
  const int32_t before = selectedIndex;
  if (CError* err = CSelector::setActiveButton(index, byUser)) return BVK_NOTE(err, getFullName());
  if (selectedIndex == before || !byUser) return nullptr;
  CSharedAttribute* shared = sharedAttribute.resolve();
  if (!shared) return nullptr;
  if (CError* err = shared->storeValue(CString::fromInt(index + offset))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CSelectorSharedAttr::regAttrs(CObjectClassInfo& info) {
  CSelector::regAttrs(info);
  info.regAttr("value", attrValueHandler);
}

}  // namespace bvk
