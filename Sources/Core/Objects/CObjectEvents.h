// Events between objects: the per-sender listener entries of a root context, the
// pending direct calls, and event bridges through which calls reach a listener's own
// thread.
//
// Each listener is served on the thread that owns it: the thread of the nearest bridge
// owner above it (CObject::findEventBridge). A send on that thread calls the handler
// directly, in a per-sender order that nested sends keep; any other send posts the
// call to the owner's bridge, which runs it later on its thread after checking that
// the listener (by full name and instance number) still exists.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Objects/CObjectEventEntry.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

// Carries a parameter record to its owner's thread: postEvent takes a copy and returns
// at once; the owner's runBridgedEvent runs later with the copy on the bridge's thread.
class CObjectEventBridge : public CCheckedObject {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  [[nodiscard]] virtual CError* postEvent(CAttrMap& params) = 0;
};

// An object that owns a bridge and runs the calls posted to it.
class CObjectEventBridgeHandler : public CObject {
 public:
  // Runs a posted call: finds the listener by "listener" relative to this object,
  // checks "listener-id" against its instance number and runs "listener-proc" on it.
  // A listener that is gone or was replaced drops the call.
  [[nodiscard]] virtual CError* runBridgedEvent(CAttrMap& params);
};

// Keys of the parameter record written by the event layer.
struct CObjectEventKeys {
  static const CString& sender();
  static const CString& eventName();
  static const CString& listener();
  static const CString& listenerId();
  static const CString& listenerProc();
};

}  // namespace bvk
