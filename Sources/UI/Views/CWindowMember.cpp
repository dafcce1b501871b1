#include "UI/Views/CWindowMember.h"

#include "Core/Objects/CObject.h"

namespace bvk {

CWindowMember* CWindowMember::findNearest(CObject* object) {
  for (CObject* o = object ? object->parent : nullptr; o; o = o->parent)
    if (CWindowMember* member = dynamic_cast<CWindowMember*>(o)) return member;
  return nullptr;
}

}  // namespace bvk
