#include "Core/Objects/CAttrDoubler.h"

#include "Core/System/CError.h"

namespace bvk {

CError* CAttrDoubler::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const CString text(getAttrString("target"));
  CStringArray parts;
  text.split(' ', parts, true, true);
  if (parts.count == 0)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CAttrDoubler_init_NoTargets No target objects specified.");
  targets.clear();
  for (int32_t i = 0; i < parts.count; ++i) {
    const CString& path = *parts[i];
    if (!findObject(path))
      return BVK_ERR_NOTE(nullptr, getFullName(),
                          "@bvkstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", path);
    targets.addCopy(path);
  }
  CAttrValue* attr = findAttr("attr");
  attrName = attr ? &attr->toText() : &emptyString;
  return nullptr;
}

CError* CAttrDoubler::attrValue(CAttrValue& value) {
  if (!attrName) return nullptr;
  const CString name(*attrName);
  for (int32_t i = 0; i < targets.count; ++i) {
    CObject* target = findObject(*targets[i]);
    if (!target) continue;  // released since init
    const CString text(getAttrString("value"));
    if (CError* err = target->setAttrString(name, text, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CAttrDoubler::attrValueHandler(CObject* object, CAttrValue& value) {
  if (CError* err = static_cast<CAttrDoubler*>(object)->attrValue(value)) return BVK_PASS(err);
  return nullptr;
}

void CAttrDoubler::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("value", attrValueHandler);
}

}  // namespace bvk
