// Class information: the per-class maps of attribute handlers and event handlers that
// every object of a class refers to.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"

namespace bvk {

class CObject;
class CError;

// Handler of an event without parameters, and of an event with a parameter record.
using CEventHandler = CError* (*)(CObject* object);
using CEventParamHandler = CError* (*)(CObject* object, CAttrMap& params);

struct CAttrHandlerDesc {
  CAttrHandler handler = nullptr;
};

// Either (handler, null, 0) or (null, paramHandler, 1); the two forms never mix.
struct CEventHandlerDesc {
  CEventHandler handler = nullptr;
  CEventParamHandler paramHandler = nullptr;
  uint8_t takesParams = 0;
};

class CObjectClassInfo {
 public:
  CPoolStringMap<CAttrHandlerDesc> attrHandlers;
  CPoolStringMap<CEventHandlerDesc> eventHandlers;

  // Find-or-insert of the name, then the descriptor is written: an entry that a base
  // class registered before is replaced.
  void regAttr(const char* name, CAttrHandler handler);
  void regEvent(const char* name, CEventHandler handler);
  void regEventParams(const char* name, CEventParamHandler handler);
};

}  // namespace bvk

// Generated attribute handlers. Placed in a class body (as a public member),
// BVK_ATTR_HANDLER defines the static function `<operation>Handler` that calls the
// class's operation of that name with the value and extends an error with the location
// of its declaration:
//
//   class CKnob : public CView {
//    public:
//     virtual CError* attrValue(CAttrValue& v);
//     virtual CError* onReset();
//     BVK_ATTR_HANDLER(CKnob, attrValue)
//     static void regAttrs(CObjectClassInfo& info) {
//       CView::regAttrs(info);
//       info.regAttr("value", attrValueHandler);
//       BVK_REG_EVENT(info, "reset", CKnob, onReset);
//     }
//   };
#define BVK_ATTR_HANDLER(Class, operation)                                              \
  static ::bvk::CError* operation##Handler(::bvk::CObject* object, ::bvk::CAttrValue& value) { \
    if (::bvk::CError* err = static_cast<Class*>(object)->operation(value)) return BVK_PASS(err); \
    return nullptr;                                                                      \
  }

// Event registration in one line: registers the event `name` with a handler that calls
// the class's operation of that name (a virtual one reaches the object's own override)
// and extends an error with the location of the registration. BVK_REG_EVENT_PARAMS does
// the same for an operation that takes the parameter record.
#define BVK_REG_EVENT(info, name, Class, operation)                                              \
  (info).regEvent((name), [](::bvk::CObject* object) -> ::bvk::CError* {                         \
    if (::bvk::CError* err = static_cast<Class*>(object)->operation()) return BVK_PASS(err);     \
    return nullptr;                                                                              \
  })
#define BVK_REG_EVENT_PARAMS(info, name, Class, operation)                                       \
  (info).regEventParams((name), [](::bvk::CObject* object, ::bvk::CAttrMap& params) -> ::bvk::CError* { \
    if (::bvk::CError* err = static_cast<Class*>(object)->operation(params)) return BVK_PASS(err); \
    return nullptr;                                                                              \
  })
