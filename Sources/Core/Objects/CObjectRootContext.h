// The root context of an object tree: the tree's process-wide id and the numbering of
// its objects. The root object owns it.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObjectEventEntry.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CAttrMap;
class CError;
class CString;

class CObjectRootContext {
 public:
  uint32_t id = 0;               // process-wide, the first context gets 1
  CSpinLock lock;                // guards instanceCounter
  uint32_t instanceCounter = 0;  // next instance number of the tree

  // Takes the next id (under the registry's mutex) and registers the context.
  CObjectRootContext();
  // Unregisters the context.
  ~CObjectRootContext();
  CObjectRootContext(const CObjectRootContext&) = delete;
  CObjectRootContext& operator=(const CObjectRootContext&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The next instance number (taken under the spin lock).
  int32_t takeInstanceNumber();

  // ---- listeners (CObjectEvents.cpp) ----------------------------------------------
  std::recursive_mutex senderMutex;  // guards senders and every entry's use count
  CObjectSenderTable senders;        // sender full name -> entry

  // Records a registration (an existing one of the listener is overwritten).
  void addListener(CObject* listener, const CString& handlerName, const CString& senderName, const CString& eventName,
                   const CEventHandlerDesc& desc);
  // Drops a registration and cancels the listener's waiting calls of that sender.
  void removeListener(CObject* listener, const CString& senderName, const CString& eventName);
  // Delivers an event of a sender (flags: CObject::sendAlwaysPost).
  [[nodiscard]] CError* dispatchEvent(const CString& senderName, const CString& eventName, CAttrMap& params, uint8_t flags);

  // Process-wide map from context id to context, with its mutex and id counter.
  struct Registry {
    std::recursive_mutex mutex;
    CPoolMap<uint32_t, CObjectRootContext*> contexts;
    uint32_t counter = 0;
  };
  static Registry registry;

  // The context of an id, or null. The caller holds registry.mutex while it uses it.
  static CObjectRootContext* find(uint32_t contextId);
};

}  // namespace bvk
