// Events: running an object's handlers, listening, sending through the root context's
// sender table with its pending direct calls, and event bridges.
#include "Core/Objects/CObjectEvents.h"

#include <cstdio>
#include <thread>

#include "Core/Objects/CObjectRootContext.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatformThread.h"

namespace bvk {

namespace {

uint64_t eventObjectKey(const CObject* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }
CObject* eventObjectOf(uint64_t key) { return reinterpret_cast<CObject*>(static_cast<uintptr_t>(key)); }

void eventSetText(CAttrMap& params, const CString& key, const CString& text) {
  if (CAttrValue* v = params.findOrAdd(key)) v->setText(text);
}

CString eventParamText(CAttrMap& params, const CString& key) {
  CAttrValue* v = params.findValue(key);
  return v ? CString(v->toText()) : CString();
}

// Drops one use of an entry; the last one out erases and destroys it.
void eventReleaseEntry(CObjectRootContext& context, CObjectEventEntry* entry) {
  std::lock_guard<std::recursive_mutex> guard(context.senderMutex);
  if (entry->useCount.fetch_sub(1) != 1) return;
  auto* node = context.senders.find(entry->senderName);
  if (node && node->value == entry) context.senders.remove(node);
  delete entry;
}

// A call that has run or was cancelled, and whose handler is not running.
bool eventCallFinished(const CObjectPendingCall& c) { return !c.running && (c.ran || c.cancelled); }

// True when every call from the next index on is finished.
bool eventCallsFinished(const CObjectEventEntry& entry) {
  for (int32_t i = entry.nextIndex; i < entry.pendingCalls.count; ++i)
    if (!eventCallFinished(entry.pendingCalls[i])) return false;
  return true;
}

// True while a handler of the listener runs on another thread than the given one.
bool eventListenerRunsElsewhere(const CObjectEventEntry& entry, const CObject* listener, uint64_t thread) {
  for (int32_t i = entry.nextIndex; i < entry.pendingCalls.count; ++i) {
    const CObjectPendingCall& c = entry.pendingCalls[i];
    if (c.running && c.listener == listener && c.thread != thread) return true;
  }
  return false;
}

}  // namespace

const CString& CObjectEventKeys::sender() {
  static const CString key("sender");
  return key;
}
const CString& CObjectEventKeys::eventName() {
  static const CString key("event-name");
  return key;
}
const CString& CObjectEventKeys::listener() {
  static const CString key("listener");
  return key;
}
const CString& CObjectEventKeys::listenerId() {
  static const CString key("listener-id");
  return key;
}
const CString& CObjectEventKeys::listenerProc() {
  static const CString key("listener-proc");
  return key;
}

// ---- storage ----------------------------------------------------------------------------

void* CObjectEventEntry::operator new(size_t size) noexcept { return memAlloc(size); }
void CObjectEventEntry::operator delete(void* block) noexcept {
  if (block) memFree(block);
}
void* CObjectEventBridge::operator new(size_t size) noexcept { return memAlloc(size); }
void CObjectEventBridge::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

void CObjectEventEntry::clearPending() {
  pendingCalls.count = 0;
  nextIndex = 0;
  for (int32_t i = 0; i < keptRecords.count; ++i) memDelete(keptRecords[i]);
  keptRecords.clear();
}

CObjectSenderTable::~CObjectSenderTable() {
  for (auto* n = first(); n; n = next(n)) {
    delete n->value;
    n->value = nullptr;
  }
}

// ---- running events -----------------------------------------------------------------

CError* CObject::runEvent(const CString& eventName, CAttrMap& params) {
  const CEventHandlerDesc* desc = classEventHandlers ? classEventHandlers->get(eventName) : nullptr;
  if (!desc)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", eventName);
  if (desc->takesParams) {
    if (CError* err = desc->paramHandler(this, params)) return BVK_PASS(err);
  } else {
    if (CError* err = desc->handler(this)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CObject::runEventNoParams(const CString& eventName) {
  const CEventHandlerDesc* desc = classEventHandlers ? classEventHandlers->get(eventName) : nullptr;
  if (!desc)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CObject_runEventNoParams_UnknownEvent Unknown event '%1'.",
                        eventName);
  if (desc->takesParams) {
    CAttrMap params;
    if (CError* err = desc->paramHandler(this, params)) return BVK_PASS(err);
  } else {
    if (CError* err = desc->handler(this)) return BVK_PASS(err);
  }
  return nullptr;
}

// ---- listening ------------------------------------------------------------------------

void CObject::listenObject(const CString& senderName, const CString& eventName, const CString& handlerName) {
  const CEventHandlerDesc* desc = classEventHandlers ? classEventHandlers->get(handlerName) : nullptr;
  if (!desc) {
    char text[1024];
    std::snprintf(text, sizeof text, "Event handler '%s' not found in listenObject().",
                  CString::copyNarrow(handlerName).c_str());
    logWithName(text);
    return;
  }
  auto* sender = listens.findOrInsert(senderName);
  if (!sender) return;
  bool inserted = false;
  auto* event = sender->value.findOrInsert(eventName, &inserted);
  if (!event || !inserted) return;
  event->value = *desc;
  if (rootContext) rootContext->addListener(this, handlerName, senderName, eventName, *desc);
}

void CObject::unlistenObject(const CString& senderName, const CString& eventName) {
  auto* sender = listens.find(senderName);
  if (!sender) return;
  auto* event = sender->value.find(eventName);
  if (!event) return;
  // The names may live in the nodes being removed: the context gets copies.
  const CString s(senderName), e(eventName);
  sender->value.remove(event);
  if (sender->value.empty()) listens.remove(sender);
  if (rootContext) rootContext->removeListener(this, s, e);
}

void CObject::unlistenAll() {
  for (auto* sender = listens.first(); sender; sender = listens.next(sender)) {
    if (rootContext) {
      for (auto* event = sender->value.first(); event; event = sender->value.next(event))
        rootContext->removeListener(this, sender->key, event->key);
    }
    sender->value.destroy();
  }
}

// ---- sending --------------------------------------------------------------------------

CError* CObject::sendEvent(const CString& eventName, CAttrMap& params, uint8_t flags) {
  if (!rootContext) return nullptr;
  const CString senderName(getFullName());
  if (CError* err = rootContext->dispatchEvent(senderName, eventName, params, flags)) return BVK_PASS(err);
  return nullptr;
}

CError* CObject::sendEventNoParams(const CString& eventName, uint8_t flags) {
  if (!rootContext) return nullptr;
  CAttrMap params;
  const CString senderName(getFullName());
  if (CError* err = rootContext->dispatchEvent(senderName, eventName, params, flags)) return BVK_PASS(err);
  return nullptr;
}

CObject* CObject::findEventBridge(uint64_t* thread, CObjectEventBridge** bridge) {
  CObject* o = this;
  while (o->useParentBridge == 1) {
    o = o->parent;
    if (!o) return nullptr;
  }
  if (thread) *thread = o->bridgeThread;
  if (bridge) *bridge = o->eventBridge;
  return o;
}

void CObject::postBridgedCall(const CString& senderText, const CString& handlerName, CAttrMap& params) {
  CObjectEventBridge* bridge = nullptr;
  if (!findEventBridge(nullptr, &bridge) || !bridge) return;
  eventSetText(params, CObjectEventKeys::sender(), senderText);
  eventSetText(params, CObjectEventKeys::listener(), getFullName());
  if (CAttrValue* v = params.findOrAdd(CObjectEventKeys::listenerId())) v->setInt(instanceNumber);
  eventSetText(params, CObjectEventKeys::listenerProc(), handlerName);
  CError::logAndDestroy(bridge->postEvent(params));
}

void CObject::releaseBridged() {
  if (!parent) return;
  static const CString handler("release-child-bridged");
  CAttrMap params;
  parent->postBridgedCall(getFullName(), handler, params);
}

// ---- root context -----------------------------------------------------------------------

void CObjectRootContext::addListener(CObject* listener, const CString& handlerName, const CString& senderName,
                                     const CString& eventName, const CEventHandlerDesc& desc) {
  CObjectEventEntry* entry = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(senderMutex);
    auto* node = senders.findOrInsert(senderName);
    if (!node) return;
    if (!node->value) node->value = new CObjectEventEntry(senderName);
    entry = node->value;
    if (!entry) {
      senders.remove(node);
      return;
    }
    entry->useCount.fetch_add(1);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(entry->mutex);
    if (auto* event = entry->listeners.findOrInsert(eventName)) {
      bool inserted = false;
      if (auto* reg = event->value.findOrInsert(eventObjectKey(listener), &inserted)) {
        if (inserted) entry->useCount.fetch_add(1);
        reg->value.handler = desc.handler;
        reg->value.paramHandler = desc.paramHandler;
        reg->value.takesParams = desc.takesParams;
        reg->value.handlerName = handlerName;
      } else if (event->value.empty()) {
        entry->listeners.remove(event);
      }
    }
  }
  eventReleaseEntry(*this, entry);
}

void CObjectRootContext::removeListener(CObject* listener, const CString& senderName, const CString& eventName) {
  CObjectEventEntry* entry = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(senderMutex);
    CObjectEventEntry* const* found = senders.get(senderName);
    if (!found || !*found) return;
    entry = *found;
    entry->useCount.fetch_add(1);
  }
  {
    std::unique_lock<std::recursive_mutex> guard(entry->mutex);
    // A handler of the listener already running on another thread ends first: the
    // listener may be on its way out. Handlers run without the entry's mutex, so the
    // wait releases it.
    const uint64_t thread = CPlatformThread::currentId();
    while (eventListenerRunsElsewhere(*entry, listener, thread)) {
      guard.unlock();
      std::this_thread::yield();
      guard.lock();
    }
    auto* event = entry->listeners.find(eventName);
    auto* reg = event ? event->value.find(eventObjectKey(listener)) : nullptr;
    if (reg) {
      // Waiting calls of the listener (of any event of this sender) never run now.
      for (int32_t i = entry->nextIndex; i < entry->pendingCalls.count; ++i) {
        CObjectPendingCall& c = entry->pendingCalls[i];
        if (c.listener == listener) c.cancelled = 1;
      }
      if (eventCallsFinished(*entry)) entry->clearPending();
      event->value.remove(reg);
      if (event->value.empty()) entry->listeners.remove(event);
      entry->useCount.fetch_sub(1);
    }
  }
  eventReleaseEntry(*this, entry);
}

CError* CObjectRootContext::dispatchEvent(const CString& senderName, const CString& eventName, CAttrMap& params,
                                          uint8_t flags) {
  CObjectEventEntry* entry = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(senderMutex);
    CObjectEventEntry* const* found = senders.get(senderName);
    if (!found || !*found) return nullptr;  // nobody listens
    entry = *found;
    entry->useCount.fetch_add(1);
  }
  eventSetText(params, CObjectEventKeys::sender(), senderName);
  eventSetText(params, CObjectEventKeys::eventName(), eventName);
  const uint64_t thread = CPlatformThread::currentId();
  CError* result = nullptr;

  // Listeners served on this thread are queued; the others get their call posted.
  {
    std::lock_guard<std::recursive_mutex> guard(entry->mutex);
    if (auto* event = entry->listeners.find(eventName)) {
      for (auto* reg = event->value.first(); reg; reg = event->value.next(reg)) {
        CObject* listener = eventObjectOf(reg->key);
        uint64_t bridgeThread = 0;
        CObjectEventBridge* bridge = nullptr;
        if (!listener->findEventBridge(&bridgeThread, &bridge)) continue;
        if (bridgeThread == thread && !(flags & CObject::sendAlwaysPost)) {
          if (CObjectPendingCall* call = entry->pendingCalls.add()) {
            call->listener = listener;
            call->handler = reg->value.handler;
            call->paramHandler = reg->value.paramHandler;
            call->takesParams = reg->value.takesParams;
            call->thread = thread;
            call->cancelled = 0;
            call->ran = 0;
            call->running = 0;
            call->params = &params;
          }
          continue;
        }
        if (!bridge) continue;  // a bridge owner whose bridge is gone
        eventSetText(params, CObjectEventKeys::listener(), listener->getFullName());
        if (CAttrValue* v = params.findOrAdd(CObjectEventKeys::listenerId())) v->setInt(listener->instanceNumber);
        eventSetText(params, CObjectEventKeys::listenerProc(), reg->value.handlerName);
        if (CError* err = bridge->postEvent(params)) {
          result = BVK_PASS(err);
          break;
        }
      }
    }
  }

  // The calls queued by this thread, oldest first: also those that an outer send of
  // the same sender on this thread has yet to run. A handler runs without the entry's
  // mutex: handlers send events of other senders, whose handlers may send this one's,
  // and no entry's mutex is ever held while another is taken. A running call is not
  // finished, so the pending calls (and its index) stay until it returns.
  if (!result) {
    std::unique_lock<std::recursive_mutex> guard(entry->mutex);
    for (;;) {
      auto& calls = entry->pendingCalls;
      while (entry->nextIndex < calls.count && eventCallFinished(calls[entry->nextIndex])) ++entry->nextIndex;
      if (entry->nextIndex >= calls.count) {
        entry->clearPending();
        break;
      }
      int32_t i = entry->nextIndex;
      while (i < calls.count && (calls[i].ran || calls[i].cancelled || calls[i].thread != thread)) ++i;
      if (i >= calls.count) break;
      calls[i].ran = 1;
      calls[i].running = 1;
      const CObjectPendingCall call = calls[i];  // the array may grow during the call
      guard.unlock();
      // Each call gets the record of its own send, also when a nested send runs it.
      CError* err = call.takesParams ? call.paramHandler(call.listener, *call.params) : call.handler(call.listener);
      guard.lock();
      entry->pendingCalls[i].running = 0;
      if (err) {
        result = BVK_PASS(err);
        break;
      }
    }
  }

  // Calls of this send left waiting (after an error) keep a copy of its record, which
  // goes out of scope with this send.
  {
    std::lock_guard<std::recursive_mutex> guard(entry->mutex);
    CAttrMap* kept = nullptr;
    for (int32_t i = entry->nextIndex; i < entry->pendingCalls.count; ++i) {
      CObjectPendingCall& c = entry->pendingCalls[i];
      if (c.params != &params || c.ran || c.cancelled) continue;
      if (!kept) {
        kept = memNew<CAttrMap>(params);
        entry->keptRecords.append(kept);
      }
      c.params = kept;
    }
  }

  eventReleaseEntry(*this, entry);
  return result;
}

// ---- bridges ------------------------------------------------------------------------------

CError* CObjectEventBridgeHandler::runBridgedEvent(CAttrMap& params) {
  const CString path = eventParamText(params, CObjectEventKeys::listener());
  CObject* listener = path.isEmpty() ? nullptr : findObject(path);
  if (!listener) return nullptr;
  int32_t id = 0;
  if (CAttrValue* v = params.findValue(CObjectEventKeys::listenerId())) {
    int32_t n = 0;
    if (v->readInt(n)) id = n;
  }
  if (listener->instanceNumber != id) return nullptr;
  const CString proc = eventParamText(params, CObjectEventKeys::listenerProc());
  if (CError* err = listener->runEvent(proc, params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
