#include "Audio/Graph/CAudioParamAllocDef.h"

#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"

namespace bvk {

CError* CAudioParamAllocDef::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  paramName = getAttrString("param-name");
  if (paramName.isEmpty())
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
  index = getAttrInt("index");
  if (index < 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamAllocDef_init_InvalidIndex Invalid parameter's '%1' index '%2' specified.",
                         paramName, CString::fromInt(index));
  useAllGroups = getAttrBool("use-all-groups") ? 1 : 0;
  useAllElements = getAttrBool("use-all-elements") ? 1 : 0;
  isSmoothUpdate = getAttrBool("is-smooth-update") ? 1 : 0;
  return nullptr;
}

CAudioParamRemapDef::~CAudioParamRemapDef() {
  for (int32_t i = remaps.count; i-- > 0;) memDelete(remaps[i]);
  remaps.clear();
}

void CAudioParamRemapDef::addRemap(const CString& oldPath, const CString& newPath) {
  if (CRemap* r = memNew<CRemap>()) {
    r->oldPath = oldPath;
    r->newPath = newPath;
    remaps.append(r);
  }
}

bool CAudioParamRemapDef::parseRemaps(const CString& text) {
  const uint32_t separator = text.findChar(';') >= 0 ? ';' : ' ';
  CStringArray pairs;
  CStringArray parts;
  text.split(separator, pairs, true, true);
  for (int32_t i = 0; i < pairs.count; ++i) {
    // A part of blanks only (a line break after the last ';') holds no pair.
    if (CString::trimmed(*pairs[i]).isEmpty()) continue;
    pairs[i]->split('=', parts, true, true);
    if (parts.count != 2) return false;
    addRemap(CString::trimmed(*parts[0]), CString::trimmed(*parts[1]));
  }
  return true;
}

CError* CAudioParamRemapDef::initChilds() {
  const CString fullName(getFullName());
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, fullName);
  const CString& orig = getAttrString("orig");
  const CString& renamed = getAttrString("new");
  if (!orig.isEmpty() && !renamed.isEmpty()) addRemap(orig, renamed);
  for (int32_t i = 0; i < children.count; ++i) {
    CObject* child = children[i];
    // Equally named children are "content", "content#1", ...
    const CString shortName = child->getShortName();
    const int32_t hash = shortName.findChar('#');
    if ((hash < 0 ? shortName : shortName.substring(0, hash)) != "content") continue;
    const CString& value = child->getAttrString("value");
    if (value.isEmpty()) continue;
    if (!parseRemaps(value))
      return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                           "@bvkstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.", value);
  }
  if (remaps.count == 0)
    return CError::stamp(nullptr, BVK_SRC_LOC, fullName,
                         "@bvkstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
  return nullptr;
}

}  // namespace bvk
