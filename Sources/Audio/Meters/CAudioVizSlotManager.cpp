#include "Audio/Meters/CAudioVizSlotManager.h"

#include "Audio/Meters/CAudioVizData.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The process-wide table and the mutex that guards its creation and client ids
// (constant-initialised, so that it is usable from any static initialiser).
std::mutex tableHolderMutex;
CAudioVizSlotManager* table = nullptr;

// Unlinks every item of the queue and returns them chained by `next`, oldest first.
CVizSlotItem* unlinkQueue(CVizSlotQueue& queue) {
  CVizSlotItem* chain = queue.first;
  queue.first = queue.last = nullptr;
  return chain;
}

// Appends a chain (linked by `next`) to another.
void appendChain(CVizSlotItem*& head, CVizSlotItem*& tail, CVizSlotItem* chain) {
  if (!chain) return;
  if (tail)
    tail->next = chain;
  else
    head = chain;
  tail = chain;
  while (tail->next) tail = tail->next;
}

void deleteQueueMap(CVizSlotQueueMap* map) {
  if (!map) return;
  for (auto* n = map->first(); n; n = CVizSlotQueueMap::next(n)) {
    CVizSlotItem* item = n->value.first;
    while (item) {
      CVizSlotItem* next = item->next;
      delete item->record;
      memDelete(item);
      item = next;
    }
  }
  memDelete(map);
}

}  // namespace

// ---- CVizSlot --------------------------------------------------------------------------

CVizSlot::~CVizSlot() {
  deleteQueueMap(queues);
  for (int32_t i = names.count; i-- > 0;) memDelete(names[i]);
  names.clear();
  memDelete(listenerCounts);
  memDelete(pendingListeners);
}

CVizSlotItem* CVizSlot::dropQueue(const CString& name) {
  if (!queues) return nullptr;
  auto* node = queues->find(name);
  if (!node) return nullptr;
  CVizSlotItem* chain = unlinkQueue(node->value);
  queues->remove(node);
  return chain;
}

// ---- the process's table ----------------------------------------------------------------

CAudioVizSlotManager* CAudioVizSlotManager::join(uint32_t& clientId) {
  std::lock_guard<std::mutex> guard(tableHolderMutex);
  if (!table) table = new CAudioVizSlotManager();
  clientId = ++table->lastClientId;
  return table;
}

void CAudioVizSlotManager::destroyTable() {
  CAudioVizSlotManager* old = nullptr;
  {
    std::lock_guard<std::mutex> guard(tableHolderMutex);
    old = table;
    table = nullptr;
  }
  delete old;  // the slots go last first
}

// ---- ownership ---------------------------------------------------------------------------

CVizSlot* CAudioVizSlotManager::claimSlot(int32_t slot, uint32_t clientId) {
  if (!isSlotNumber(slot)) return nullptr;
  CVizSlot& s = slots[slot];
  CSpinLockGuard guard(s.recordLock);
  if (s.owner != CVizSlot::noOwner) return nullptr;
  s.owner = clientId;
  return &s;
}

void CAudioVizSlotManager::releaseSlot(int32_t slot, uint32_t clientId, bool removeName) {
  if (!isSlotNumber(slot)) return;
  CVizSlot& s = slots[slot];
  CVizSlotQueueMap* taken = nullptr;
  {
    CSpinLockGuard guard(s.recordLock);
    if (s.owner != clientId) return;
    s.owner = CVizSlot::noOwner;
    taken = s.queues;
    s.queues = nullptr;
  }
  releaseItems(&s, taken);
  if (removeName) {
    std::lock_guard<std::recursive_mutex> guard(tableMutex);
    for (int32_t i = 0; i < s.names.count; ++i) {
      if (s.names[i]->clientId != clientId) continue;
      memDelete(s.names[i]);
      s.names.removeAt(i);
      break;
    }
  }
  // Waiting instances retry their claims when the generation moves.
  namesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// ---- records -----------------------------------------------------------------------------

void CAudioVizSlotManager::postRecord(CVizSlot* slot, const CString& name, CAudioVizData* record, uint32_t expected,
                                      double time) {
  CVizSlotItem* item = memNew<CVizSlotItem>();
  item->time = time;
  item->record = record;
  item->expected = expected;
  CSpinLockGuard guard(slot->recordLock);
  if (!slot->queues) slot->queues = memNew<CVizSlotQueueMap>();
  auto* node = slot->queues->findOrInsert(name);
  if (!node) {  // no memory: the record is not exported
    memDelete(item);
    delete record;
    return;
  }
  CVizSlotQueue& q = node->value;
  item->previous = q.last;
  if (q.last)
    q.last->next = item;
  else
    q.first = item;
  q.last = item;
}

void CAudioVizSlotManager::purgeOld(CVizSlot* slot, double now) {
  const double limit = now - maxItemAge;
  CVizSlotItem* head = nullptr;
  CVizSlotItem* tail = nullptr;
  {
    CSpinLockGuard guard(slot->recordLock);
    if (!slot->queues) return;
    for (auto* n = slot->queues->first(); n; n = CVizSlotQueueMap::next(n)) {
      CVizSlotQueue& q = n->value;
      while (q.first && q.first->time < limit) {
        CVizSlotItem* old = q.first;
        q.first = old->next;
        if (q.first)
          q.first->previous = nullptr;
        else
          q.last = nullptr;
        old->next = old->previous = nullptr;
        appendChain(head, tail, old);
      }
    }
  }
  releaseChain(slot, head);
}

void CAudioVizSlotManager::releaseItems(CVizSlot* slot, CVizSlotQueueMap* taken) {
  if (!taken) return;
  CVizSlotItem* head = nullptr;
  CVizSlotItem* tail = nullptr;
  for (auto* n = taken->first(); n; n = CVizSlotQueueMap::next(n))
    appendChain(head, tail, unlinkQueue(n->value));
  memDelete(taken);
  releaseChain(slot, head);
}

void CAudioVizSlotManager::releaseChain(CVizSlot* slot, CVizSlotItem* chain) {
  if (!chain) return;
  {
    // Viewers may hold references: only the last holder deletes a record.
    CSpinLockGuard guard(slot->recordLock);
    for (CVizSlotItem* item = chain; item; item = item->next) {
      CAudioVizData* r = item->record;
      if (r && r->refCount >= 2) {
        --r->refCount;
        item->record = nullptr;
      }
    }
  }
  while (chain) {
    CVizSlotItem* next = chain->next;
    delete chain->record;
    memDelete(chain);
    chain = next;
  }
}

void CAudioVizSlotManager::releaseRecord(CVizSlot* slot, CAudioVizData* record) {
  if (!record) return;
  {
    CSpinLockGuard guard(slot->recordLock);
    if (record->refCount >= 2) {
      --record->refCount;
      return;
    }
  }
  delete record;
}

// ---- listeners ---------------------------------------------------------------------------

void CAudioVizSlotManager::addCount(CVizListenerCounts& counts, const CString& name, int32_t delta) {
  if (delta == 0) return;
  bool inserted = false;
  auto* node = counts.findOrInsert(name, &inserted);
  if (!node) return;
  node->value = inserted ? delta : node->value + delta;
  if (node->value == 0) counts.remove(node);
}

void CAudioVizSlotManager::changeListener(int32_t slot, const CString& name, int32_t delta) {
  if (!isSlotNumber(slot)) return;
  CVizSlot& s = slots[slot];
  CVizListenerCounts* fresh = memNew<CVizListenerCounts>();
  {
    CSpinLockGuard guard(s.listenerLock);
    if (!s.pendingListeners) {
      s.pendingListeners = fresh;
      fresh = nullptr;
    }
    addCount(*s.pendingListeners, name, delta);
  }
  memDelete(fresh);
}

// ---- names -------------------------------------------------------------------------------

void CAudioVizSlotManager::setSlotNames(const CPoolIntMap<CString>& map, uint32_t clientId) {
  std::lock_guard<std::recursive_mutex> guard(tableMutex);
  bool changed = false;
  for (int32_t k = 0; k < slotCount; ++k) {
    CVizSlot& s = slots[k];
    if (s.names.count == 0 || map.contains(k)) continue;
    for (int32_t i = 0; i < s.names.count; ++i) {
      if (s.names[i]->clientId != clientId) continue;
      memDelete(s.names[i]);
      s.names.removeAt(i);
      changed = changed || i == 0 || s.names.count == 0;
      break;
    }
  }
  for (auto* n = map.first(); n; n = CPoolIntMap<CString>::next(n)) {
    if (!isSlotNumber(n->key)) continue;
    CVizSlot& s = slots[n->key];
    int32_t own = -1;
    for (int32_t i = 0; i < s.names.count && own < 0; ++i)
      if (s.names[i]->clientId == clientId) own = i;
    if (own >= 0) {
      if (s.names[own]->name != n->value) {
        s.names[own]->name = n->value;
        changed = changed || own == 0;
      }
      continue;
    }
    CVizSlotName* entry = memNew<CVizSlotName>();
    entry->clientId = clientId;
    entry->name = n->value;
    if (!s.names.append(entry)) {
      memDelete(entry);
      continue;
    }
    changed = changed || s.names.count == 1;
  }
  if (changed) namesGeneration.fetch_add(1, std::memory_order_acq_rel);
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& out) {
  std::lock_guard<std::recursive_mutex> guard(tableMutex);
  uint32_t named = 0;
  for (int32_t k = 0; k < slotCount; ++k)
    if (slots[k].names.count) ++named;
  CError* err = out.writeUInt32(named);
  for (int32_t k = 0; !err && k < slotCount; ++k) {
    if (!slots[k].names.count) continue;
    err = out.writeUInt32(static_cast<uint32_t>(k));
    if (!err) err = out.writeString(slots[k].names[0]->name);
  }
  return err ? BVK_PASS(err) : nullptr;
}

}  // namespace bvk
