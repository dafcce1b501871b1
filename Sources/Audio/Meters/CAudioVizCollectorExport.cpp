// The visualisation collector's part in the export slots: claiming the slots that the
// export-slot parameter names, their display names, the exporter's audio-thread work
// and the viewer's reading of the slots it watches.
#include <cmath>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Meters/CAudioVizSlotManager.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Streams/CStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Half away from zero, within the range of i32 (NaN gives 0).
int32_t roundToInt(double x) {
  if (!(x == x)) return 0;
  const double r = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(r);
}

// Elements 0..7 of group 0 (0 where the parameter holds no numeric value).
void readRow(CAudioParam* param, double out[CAudioVizCollector::groupCount]) {
  for (int32_t i = 0; i < CAudioVizCollector::groupCount; ++i) out[i] = 0.0;
  if (!param) return;
  CParamLock lock(param, nullptr);
  const CAudioParamStorage& v = param->values;
  if (!v.formatValid || v.dataType != 0 || v.elementSize < 1) return;
  for (int32_t i = 0; i < CAudioVizCollector::groupCount; ++i) out[i] = v.readValue(0, i, 0);
}

CString textOf(CAudioParam* param, int32_t element) { return param ? param->getString(0, element) : CString(); }

void writeSlotRecord(COutputStream& out, const CString& name, const CAudioVizData& record, CWriteSeqBuffer& scratch,
                     CError*& err) {
  err = out.writeUInt32(1);
  if (!err) err = out.writeString(name);
  if (!err) err = CAudioVizData::writeFrame(out, record, scratch);
}

// Unlinks an item from its queue.
void unlinkItem(CVizSlotQueue& q, CVizSlotItem* item) {
  if (item->previous)
    item->previous->next = item->next;
  else
    q.first = item->next;
  if (item->next)
    item->next->previous = item->previous;
  else
    q.last = item->previous;
  item->next = item->previous = nullptr;
}

}  // namespace

// ---- set-up and names ----------------------------------------------------------------------

void CAudioVizCollector::initExport(const CString& slotParamPath) {
  slotTable = CAudioVizSlotManager::join(clientId);
  namesGenerationSeen = noGeneration;
  exportSlotParam = paramCollector->getParam(slotParamPath);
  groupNamesParam = paramCollector->getParam(CString("plugin.modMain.io-params.group-names"));
  instanceNameParam = paramCollector->getParam(CString("plugin.modMain.instance-name"));
  hostTrackNameParam = paramCollector->getParam(CString("plugin.modMain.host-track-name"));
  const CString opt1(getAttrString("export-opt-param1"));
  const CString opt2(getAttrString("export-opt-param2"));
  optParam1 = opt1.isEmpty() ? nullptr : paramCollector->getParam(opt1);
  optParam2 = opt2.isEmpty() ? nullptr : paramCollector->getParam(opt2);
  exportSlotListener = new CExportSlotParamListener(this);
  exportSlotListener->setNotifier(paramCollector, CAudioParamCollector::listenKeyOf(exportSlotParam));
  CAudioParam* named[5] = {groupNamesParam, instanceNameParam, hostTrackNameParam, optParam1, optParam2};
  for (int32_t i = 0; i < 5; ++i) {
    if (!named[i]) continue;
    nameListeners[i] = new CNameParamListener(this);
    nameListeners[i]->setNotifier(paramCollector, CAudioParamCollector::listenKeyOf(named[i]));
  }
  onExportSlotParamChanged();
  namesDirty.store(0, std::memory_order_release);
  updateExportSlotNames();
}

void CAudioVizCollector::readSlotNumbers(int32_t out[groupCount]) {
  double row[groupCount];
  readRow(exportSlotParam, row);
  // Element i holds 0 for no slot or the slot number + 1; anything else is no slot.
  for (int32_t i = 0; i < groupCount; ++i) {
    const int64_t slot = static_cast<int64_t>(roundToInt(row[i])) - 1;
    out[i] = CAudioVizSlotManager::isSlotNumber(slot) ? static_cast<int32_t>(slot) : -1;
  }
}

void CAudioVizCollector::onExportSlotParamChanged() {
  int32_t slots[groupCount];
  readSlotNumbers(slots);
  if (env) {
    CSpinLockGuard guard(env->spinLock);
    for (int32_t k = 0; k < groupCount; ++k) handedSlots[k] = slots[k];
    exportParamChanged = true;
  }
  onNameParamChanged();
}

void CAudioVizCollector::onNameParamChanged() {
  namesDirty.store(1, std::memory_order_release);
  requestFlushWork();
}

void CAudioVizCollector::updateExportSlotNames() {
  if (!slotTable) return;
  int32_t slots[groupCount];
  double opt1[groupCount];
  double opt2[groupCount];
  readSlotNumbers(slots);
  readRow(optParam1, opt1);
  readRow(optParam2, opt2);
  CString name = textOf(instanceNameParam, 0);
  // The grave accent separates the options in the names.
  if (name.isEmpty()) name = textOf(hostTrackNameParam, 0).replaceChar('`', '\'');
  CPoolIntMap<CString> names;
  for (int32_t i = 0; i < groupCount; ++i) {
    if (slots[i] < 0) continue;
    CString text = CString::fromInt(slots[i] + 1);
    text.append(": ");
    text.append(name);
    text.append(" (");
    text.append(textOf(groupNamesParam, i));
    text.append(")`opt1=");
    text.append(CString::fromInt(roundToInt(opt1[i])));
    text.append("`opt2=");
    text.append(CString::fromInt(roundToInt(opt2[i])));
    names.insert(slots[i], text);
  }
  slotTable->setSlotNames(names, clientId);
}

// ---- the exporter's audio thread ---------------------------------------------------------------

void CAudioVizCollector::exportAudioUpdate(bool exportParamChangedFlag) {
  bool retry = false;
  if (claimFailed) {
    const uint32_t generation = slotTable->namesGeneration.load(std::memory_order_acquire);
    retry = generation != claimGenerationSeen;
    claimGenerationSeen = generation;
  }
  if (exportParamChangedFlag || retry) updateExportSlots();
  if (ownedCount < 1) return;
  for (int32_t k = 0; k < groupCount; ++k) {
    CVizSlot* slot = ownedSlots[k];
    if (!slot) continue;
    slotTable->purgeOld(slot, env->songTime);
    applySlotListeners(k, slot);
  }
}

void CAudioVizCollector::updateExportSlots() {
  claimFailed = false;
  for (int32_t k = 0; k < groupCount; ++k) {
    const int32_t wanted = wantedSlots[k];
    if (wanted == slotNumbers[k] && (ownedSlots[k] || wanted == -1)) continue;
    if (CVizSlot* old = ownedSlots[k]) {
      --ownedCount;
      changeSlotSourceRefs(old, k, -1);
      slotTable->releaseSlot(slotNumbers[k], clientId, false);
      ownedSlots[k] = nullptr;
    }
    slotNumbers[k] = wanted;
    if (wanted == -1) continue;
    CVizSlot* slot = slotTable->claimSlot(wanted, clientId);
    if (!slot) {
      claimFailed = true;
      continue;
    }
    ownedSlots[k] = slot;
    ++ownedCount;
    changeSlotSourceRefs(slot, k, 1);
  }
}

void CAudioVizCollector::changeSlotSourceRefs(CVizSlot* slot, int32_t group, int32_t sign) {
  if (!slot->listenerCounts) return;
  for (auto* n = slot->listenerCounts->first(); n; n = CVizListenerCounts::next(n))
    changeSourceRefs(getSource(n->key), sign * n->value, group);
}

void CAudioVizCollector::applySlotListeners(int32_t group, CVizSlot* slot) {
  CVizListenerCounts* taken = takeUnderLock(slot->listenerLock, slot->pendingListeners);
  if (!taken) return;
  for (auto* n = taken->first(); n; n = CVizListenerCounts::next(n)) {
    if (!slot->listenerCounts) slot->listenerCounts = memNew<CVizListenerCounts>();
    CAudioVizSlotManager::addCount(*slot->listenerCounts, n->key, n->value);
    CSource* source = getSource(n->key);
    changeSourceRefs(source, n->value, group);
    if (source && source->exportedListeners == 0) {
      CVizSlotItem* dropped = nullptr;
      {
        CSpinLockGuard guard(slot->recordLock);
        dropped = slot->dropQueue(n->key);
      }
      CAudioVizSlotManager::releaseChain(slot, dropped);
    }
  }
  memDelete(taken);
}

// ---- the viewer ---------------------------------------------------------------------------------

void CAudioVizCollector::changeRemoteListen(uint32_t slot, const CString& name, int32_t delta) {
  if (!CAudioVizSlotManager::isSlotNumber(slot)) return;
  if (slotTable) slotTable->changeListener(static_cast<int32_t>(slot), name, delta);
  CRemoteListenMap* fresh = memNew<CRemoteListenMap>();
  {
    CSpinLockGuard guard(remoteLock);
    if (!pendingRemote) {
      pendingRemote = fresh;
      fresh = nullptr;
    }
    if (auto* node = pendingRemote->findOrInsert(name)) {
      CRemoteListenArray& listens = node->value;
      int32_t i = 0;
      while (i < listens.count && listens[i].slot != slot) ++i;
      if (i < listens.count)
        listens[i].count += delta;
      else
        listens.append(CRemoteListen{slot, delta});
    }
  }
  memDelete(fresh);
}

void CAudioVizCollector::mergePendingRemote() {
  CRemoteListenMap* taken = takeUnderLock(remoteLock, pendingRemote);
  if (!taken) return;
  for (auto* n = taken->first(); n; n = CRemoteListenMap::next(n)) {
    for (const CRemoteListen& change : n->value) {
      auto* node = remoteListens.find(n->key);
      if (!node && change.count > 0) node = remoteListens.findOrInsert(n->key);
      if (!node) continue;
      CRemoteListenArray& listens = node->value;
      int32_t i = 0;
      while (i < listens.count && listens[i].slot != change.slot) ++i;
      if (i < listens.count) {
        listens[i].count += change.count;
        if (listens[i].count <= 0) listens.removeAt(i);
      } else if (change.count > 0) {
        listens.append(change);
      }
      if (listens.count == 0) remoteListens.remove(node);
    }
  }
  memDelete(taken);
}

bool CAudioVizCollector::writeSlotSections(COutputStream& out, CWriteSeqBuffer& scratch) {
  struct CTaken {
    CVizSlot* slot;
    CAudioVizData* record;
  };
  std::lock_guard<std::recursive_mutex> guard(collectorMutex);
  const uint32_t generation = slotTable->namesGeneration.load(std::memory_order_acquire);
  const bool namesChanged = generation != namesGenerationSeen;
  namesGenerationSeen = generation;
  mergePendingRemote();
  CArray<CTaken> taken;
  for (auto* n = remoteListens.first(); n; n = CRemoteListenMap::next(n)) {
    taken.clear();
    for (const CRemoteListen& listen : n->value) {
      CVizSlot* slot = &slotTable->slots[listen.slot];
      CVizSlotItem* done = nullptr;  // items every expected reader has taken
      {
        CSpinLockGuard lock(slot->recordLock);
        auto* queue = slot->queues ? slot->queues->find(n->key) : nullptr;
        CVizSlotItem* item = queue ? queue->value.last : nullptr;
        // Newest first, down to the first item this instance took before.
        while (item && item->takenBy.indexOf(clientId) < 0) {
          CVizSlotItem* older = item->previous;
          ++item->record->refCount;
          taken.append(CTaken{slot, item->record});
          if (static_cast<uint32_t>(item->takenBy.count) + 1 >= item->expected) {
            unlinkItem(queue->value, item);
            item->next = done;
            done = item;
          } else {
            item->takenBy.append(clientId);
          }
          item = older;
        }
      }
      CAudioVizSlotManager::releaseChain(slot, done);
    }
    CError* err = nullptr;
    for (const CTaken& t : taken) {
      // A failed write ends this name's sections; the references go back all the same.
      if (!err) writeSlotRecord(out, n->key, *t.record, scratch, err);
      CAudioVizSlotManager::releaseRecord(t.slot, t.record);
    }
    CError::destroy(err);
  }
  return namesChanged;
}

}  // namespace bvk
