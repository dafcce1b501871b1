// The listener table of a root context: per sender, its listeners by event and its
// pending direct calls (see CObjectEvents.h for the rules).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObjectClassInfo.h"
#include "Core/Text/CString.h"

namespace bvk {

class CObject;

// A registration: the listener class's handler for the name given at registration.
struct CObjectListenerEntry {
  CEventHandler handler = nullptr;
  CEventParamHandler paramHandler = nullptr;
  uint8_t takesParams = 0;
  CString handlerName;
};

// A direct call waiting to run on the thread that queued it.
struct CObjectPendingCall {
  CObject* listener;
  CEventHandler handler;
  CEventParamHandler paramHandler;
  uint8_t takesParams;
  uint64_t thread;
  uint8_t cancelled;
  uint8_t ran;
  // Set while its handler runs (without the entry's mutex): not finished yet, so that
  // the pending calls are not reset under it.
  uint8_t running;
  // The record of the send that queued the call: that send's own record while it
  // runs, or a copy kept by the entry once that send has returned early.
  CAttrMap* params;
};

// The listeners of one sender and its pending calls.
class CObjectEventEntry {
 public:
  using CListenerMap = CPoolAddrMap<CObjectListenerEntry>;

  explicit CObjectEventEntry(const CString& name) : senderName(name) {}
  ~CObjectEventEntry() { clearPending(); }
  CObjectEventEntry(const CObjectEventEntry&) = delete;
  CObjectEventEntry& operator=(const CObjectEventEntry&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  CString senderName;
  std::recursive_mutex mutex;
  // Registrations plus operations working on the entry. It is raised and lowered
  // under the context's mutex, or under the entry's mutex by an operation that holds
  // a count of its own; the entry goes when it drops to 0 under the context's mutex.
  std::atomic<uint32_t> useCount{0};
  // Event name -> listener (by address) -> registration.
  CPoolStringMap<CListenerMap> listeners;
  // Calls from nextIndex on are waiting, have run or were cancelled.
  CArray<CObjectPendingCall, sizeof(CObjectPendingCall)> pendingCalls;
  int32_t nextIndex = 0;
  // Copies of records whose send returned with calls still waiting (freed when the
  // pending calls are reset).
  CArray<CAttrMap*> keptRecords;

  // Every call done: the pending calls and kept records are reset.
  void clearPending();
};

// The sender table of a root context: sender full name -> entry (owned).
class CObjectSenderTable : public CPoolStringMap<CObjectEventEntry*> {
 public:
  CObjectSenderTable() = default;
  ~CObjectSenderTable();
  CObjectSenderTable(const CObjectSenderTable&) = delete;
  CObjectSenderTable& operator=(const CObjectSenderTable&) = delete;
};

}  // namespace bvk
