// The standard event bridge over the platform main loop.
#include "Core/Objects/CUIEventBridge.h"

#include <new>

#include "Core/Memory/CArray.h"
#include "Core/System/CError.h"
#include "Core/System/CThread.h"
#include "Platform/CMainLoop.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatformThread.h"
#include "Platform/CSpinLock.h"

namespace bvk {

namespace {

struct CUIBridgeRecord {
  CObjectEventBridgeHandler* owner = nullptr;
  CPoolMap<uint64_t, CAttrMap*> queue;  // id -> copy (owned)
  uint64_t deliveringThread = 0;        // thread running a call of the bridge, 0 none
};

struct CUIBridgeRegistry {
  CSpinLock lock;
  uint64_t lastId = 0;
  CPoolAddrMap<CUIBridgeRecord> bridges;
};

CUIBridgeRegistry& uiBridgeRegistry() {
  // Never destroyed: deliveries may still arrive while the process ends.
  static CUIBridgeRegistry* registry = new (memAlloc(sizeof(CUIBridgeRegistry))) CUIBridgeRegistry;
  return *registry;
}

uint64_t uiBridgeKey(const CUIEventBridge* bridge) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(bridge)); }

struct CUIBridgeDelivery {
  CUIEventBridge* bridge;
  uint64_t id;
};

void uiBridgeDeliver(void* data) {
  CUIBridgeDelivery* d = static_cast<CUIBridgeDelivery*>(data);
  CUIEventBridge* bridge = d->bridge;
  const uint64_t id = d->id;
  memFree(d);
  CError::logAndDestroy(CUIEventBridge::deliverPostedEvent(bridge, id));
}

}  // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* bridgeOwner) : owner(bridgeOwner) {
  CUIBridgeRegistry& r = uiBridgeRegistry();
  CSpinLockGuard guard(r.lock);
  if (auto* node = r.bridges.findOrInsert(uiBridgeKey(this))) {
    node->value.owner = bridgeOwner;
    node->value.deliveringThread = 0;
  }
}

CUIEventBridge::~CUIEventBridge() {
  CUIBridgeRegistry& r = uiBridgeRegistry();
  const uint64_t self = CPlatformThread::currentId();
  // The copies not yet delivered leave the registry under the lock and are freed
  // after it, so that posters on other threads spin only over map operations.
  CArray<CAttrMap*> dropped;
  r.lock.lock();
  for (;;) {
    auto* node = r.bridges.find(uiBridgeKey(this));
    if (!node) break;
    if (node->value.deliveringThread != 0 && node->value.deliveringThread != self) {
      // A call of this bridge runs on the main thread: let it finish.
      r.lock.unlock();
      CPlatformThread::yield();
      r.lock.lock();
      continue;
    }
    for (auto* q = node->value.queue.first(); q; q = node->value.queue.next(q)) {
      if (!dropped.append(q->value)) memDelete(q->value);
    }
    r.bridges.remove(node);
    break;
  }
  r.lock.unlock();
  for (CAttrMap* copy : dropped) memDelete(copy);
  // The editor's tree is going: the idle worker threads go with it (a pool makes new
  // ones when it next needs them).
  deletePersistentThreads();
}

CError* CUIEventBridge::postEvent(CAttrMap& params) {
  CAttrMap* copy = memNew<CAttrMap>(params);
  uint64_t id = 0;
  {
    CUIBridgeRegistry& r = uiBridgeRegistry();
    CSpinLockGuard guard(r.lock);
    auto* node = r.bridges.find(uiBridgeKey(this));
    if (node) {
      id = ++r.lastId;
      if (!node->value.queue.insert(id, copy)) id = 0;
    }
  }
  if (!id) {
    memDelete(copy);
    return nullptr;
  }
  CUIBridgeDelivery* d = static_cast<CUIBridgeDelivery*>(memAlloc(sizeof(CUIBridgeDelivery)));
  d->bridge = this;
  d->id = id;
  CMainLoop::post(uiBridgeDeliver, d);
  return nullptr;
}

CError* CUIEventBridge::deliverPostedEvent(CUIEventBridge* bridge, uint64_t id) {
  CUIBridgeRegistry& r = uiBridgeRegistry();
  const uint64_t self = CPlatformThread::currentId();
  CAttrMap* copy = nullptr;
  CObjectEventBridgeHandler* owner = nullptr;
  {
    CSpinLockGuard guard(r.lock);
    auto* node = r.bridges.find(uiBridgeKey(bridge));
    if (!node) return nullptr;
    auto* q = node->value.queue.find(id);
    if (!q) return nullptr;
    copy = q->value;
    node->value.queue.remove(q);
    owner = node->value.owner;
    node->value.deliveringThread = self;
  }
  CError* err = owner ? owner->runBridgedEvent(*copy) : nullptr;
  {
    CSpinLockGuard guard(r.lock);
    auto* node = r.bridges.find(uiBridgeKey(bridge));
    if (node && node->value.deliveringThread == self) node->value.deliveringThread = 0;
  }
  memDelete(copy);
  if (err) return BVK_PASS(err);
  return nullptr;
}

int32_t CUIEventBridge::queuedCount(const CUIEventBridge* bridge) {
  CUIBridgeRegistry& r = uiBridgeRegistry();
  CSpinLockGuard guard(r.lock);
  int32_t n = 0;
  for (auto* b = r.bridges.first(); b; b = r.bridges.next(b))
    if (!bridge || b->key == uiBridgeKey(bridge)) n += b->value.queue.count;
  return n;
}

// ---- standard bridge object -----------------------------------------------------------

CStdEventBridge::CStdEventBridge() {
  eventBridge = new CUIEventBridge(this);
  bridgeThread = CPlatformThread::currentId();
  useParentBridge = 0;
}

CStdEventBridge::~CStdEventBridge() {
  delete eventBridge;
  eventBridge = nullptr;
}

CError* CStdEventBridge::release() {
  delete eventBridge;
  eventBridge = nullptr;
  return CObject::release();
}

}  // namespace bvk
