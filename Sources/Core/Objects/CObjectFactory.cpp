// Class information and the registration of factory tables.
#include "Core/Objects/CObjectFactory.h"

#include "Core/System/CError.h"

namespace bvk {

void CObjectClassInfo::regAttr(const char* name, CAttrHandler handler) {
  if (auto* n = attrHandlers.findOrInsert(CString(name))) n->value.handler = handler;
}

void CObjectClassInfo::regEvent(const char* name, CEventHandler handler) {
  if (auto* n = eventHandlers.findOrInsert(CString(name))) {
    n->value.handler = handler;
    n->value.paramHandler = nullptr;
    n->value.takesParams = 0;
  }
}

void CObjectClassInfo::regEventParams(const char* name, CEventParamHandler handler) {
  if (auto* n = eventHandlers.findOrInsert(CString(name))) {
    n->value.handler = nullptr;
    n->value.paramHandler = handler;
    n->value.takesParams = 1;
  }
}

}  // namespace bvk
