#include "Audio/Meters/CAudioVizCollector.h"

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Meters/CAudioVizSlotManager.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/Streams/CStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// The collector's share of the parameter collector's main-loop flush.
class CFlushWork : public CAudioParamAudioWriter {
 public:
  explicit CFlushWork(CAudioVizCollector* o) : owner(o) {}
  void applyDeferred(double) override {
    owner->prepareWantedSources();
    if (owner->namesDirty.exchange(0, std::memory_order_acq_rel)) owner->updateExportSlotNames();
  }
  CAudioVizCollector* owner;
};

uint64_t keyOf(const CAudioVizCollector::CSource* source) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(source));
}

void deleteRecords(CAudioVizData* record) {
  while (record) {
    CAudioVizData* next = record->next;
    delete record;
    record = next;
  }
}

void leaveFlush(CAudioParamAudioWriter* writer) {
  if (writer && writer->registeredWith) writer->registeredWith->unregisterAudioWriter(writer);
}

}  // namespace

// ---- life --------------------------------------------------------------------------------

CAudioVizCollector::CAudioVizCollector() {
  for (int32_t k = 0; k < groupCount; ++k) slotNumbers[k] = handedSlots[k] = wantedSlots[k] = -1;
  flushWork = memNew<CFlushWork>(this);
}

CAudioVizCollector::~CAudioVizCollector() {
  delete exportSlotListener;
  exportSlotListener = nullptr;
  for (CNameParamListener*& l : nameListeners) {
    delete l;
    l = nullptr;
  }
  leaveFlush(flushWork);
  memDelete(flushWork);
  flushWork = nullptr;
  for (auto* n = sources.first(); n; n = CPoolStringMap<CSource>::next(n)) {
    CAudioParamAudioWriter* w = n->value.enableWriter.load(std::memory_order_acquire);
    leaveFlush(w);
    memDelete(w);
  }
  sources.destroy();
  deletePending(pendingRecords);
  pendingRecords = nullptr;
  freeListenerChanges(listenerChanges);
  listenerChanges = nullptr;
  memDelete(pendingRemote);
  pendingRemote = nullptr;
}

CError* CAudioVizCollector::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(enableDef, CString("shared::audio.param-enable-viz")))
    return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectByAttr(env, "env", true)) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectByAttr(paramCollector, "param-collector", true)) return BVK_NOTE(err, getFullName());
  paramCollector->registerAudioWriter(flushWork);
  const CString slotParam(getAttrString("export-slot-param"));
  if (!slotParam.isEmpty()) initExport(slotParam);
  return nullptr;
}

CError* CAudioVizCollector::release() {
  if (exportSlotListener) exportSlotListener->setNotifier(nullptr, 0);
  for (CNameParamListener* l : nameListeners)
    if (l) l->setNotifier(nullptr, 0);
  if (slotTable) {
    // The names this instance registered, also for slots it never owned, then the slots.
    slotTable->setSlotNames(CPoolIntMap<CString>(), clientId);
    for (int32_t k = 0; k < groupCount; ++k) {
      if (!ownedSlots[k]) continue;
      slotTable->releaseSlot(slotNumbers[k], clientId, true);
      ownedSlots[k] = nullptr;
    }
    ownedCount = 0;
  }
  // Processing has stopped: nothing else uses the sources now.
  leaveFlush(flushWork);
  for (auto* n = sources.first(); n; n = CPoolStringMap<CSource>::next(n))
    leaveFlush(n->value.enableWriter.load(std::memory_order_acquire));
  return CObject::release();
}

// ---- producers ---------------------------------------------------------------------------

CAudioVizCollector::CSource* CAudioVizCollector::getSource(const CString& name) {
  CSpinLockGuard guard(sourcesLock);
  bool inserted = false;
  auto* node = sources.findOrInsert(name, &inserted);
  if (!node) return nullptr;
  if (inserted) {
    node->value.collector = this;
    node->value.name = &node->key;
  }
  return &node->value;
}

void CAudioVizCollector::postVizData(CSource* source, CAudioVizData* record) {
  if (!record) return;
  const uint32_t g = record->groupIndex;
  if (!source || g >= static_cast<uint32_t>(groupCount)) {
    delete record;
    return;
  }
  const bool localListeners = source->totalListeners > source->exportedListeners;
  if (source->groupListeners[g] > 0) {
    if (CVizSlot* slot = ownedSlots[g]) {
      CAudioVizData* exported = localListeners ? CAudioVizData::clone(record) : record;
      if (!localListeners) record = nullptr;
      exported->exportSlot = static_cast<uint32_t>(slotNumbers[g]);
      exported->time = 0.0;
      exported->next = nullptr;
      slotTable->postRecord(slot, *source->name, exported, source->groupListeners[g], env->songTime);
    }
  }
  if (!record) return;
  if (!localListeners) {
    delete record;
    return;
  }
  CAudioVizData* dropped = nullptr;
  {
    CSpinLockGuard guard(recordsLock);
    if (!pendingRecords) pendingRecords = memNew<CPendingRecords>();
    auto* node = pendingRecords->findOrInsert(keyOf(source));
    if (!node) {
      dropped = record;
    } else {
      CRecordList& list = node->value;
      if (list.count >= maxPendingRecords) {
        dropped = list.first;
        list.first = dropped->next;
        --list.count;
        if (!list.first) list.last = nullptr;
        dropped->next = nullptr;
      }
      record->exportSlot = CAudioVizData::ownSlot;
      record->next = nullptr;
      if (list.last)
        list.last->next = record;
      else
        list.first = record;
      list.last = record;
      ++list.count;
    }
  }
  deleteRecords(dropped);
}

// ---- listeners ---------------------------------------------------------------------------

void CAudioVizCollector::queueListenerChange(CSource* source, int32_t delta) {
  if (!source || !env) return;
  if (delta > 0) prepareEnable(source);
  CListenerChangeList* fresh = memNew<CListenerChangeList>();
  {
    CSpinLockGuard guard(env->spinLock);
    if (!listenerChanges) {
      listenerChanges = fresh;
      fresh = nullptr;
    }
    CListenerChangeList& list = *listenerChanges;
    int32_t i = 0;
    while (i < list.count && list[i].source != source) ++i;
    if (i < list.count)
      list[i].delta += delta;
    else
      list.append(CListenerChange{source, delta});
  }
  memDelete(fresh);
}

bool CAudioVizCollector::takeExportParamChange() {
  exportParamChanged = false;
  for (int32_t k = 0; k < groupCount; ++k) wantedSlots[k] = handedSlots[k];
  return true;
}

void CAudioVizCollector::deleteListenerChanges(CListenerChangeList* changes) { memDelete(changes); }

void CAudioVizCollector::applyAudioUpdate(CListenerChangeList* changes, bool exportParamChangedFlag) {
  if (slotTable) exportAudioUpdate(exportParamChangedFlag);
  if (changes)
    for (int32_t i = 0; i < changes->count; ++i) changeSourceRefs((*changes)[i].source, (*changes)[i].delta, -1);
  writeQueuedEnables();
}

void CAudioVizCollector::changeSourceRefs(CSource* source, int32_t delta, int32_t group) {
  if (!source || delta == 0) return;
  const uint32_t old = source->totalListeners;
  const int64_t total = static_cast<int64_t>(old) + delta;
  const bool on = delta > 0 && old == 0;
  // Also when more listeners leave than there were: nobody listens then.
  const bool off = delta < 0 && old > 0 && total <= 0;
  source->totalListeners = total > 0 ? static_cast<uint32_t>(total) : 0u;
  if (group >= 0 && group < groupCount) {
    const int64_t exported = static_cast<int64_t>(source->exportedListeners) + delta;
    const int64_t inGroup = static_cast<int64_t>(source->groupListeners[group]) + delta;
    source->exportedListeners = exported > 0 ? static_cast<uint32_t>(exported) : 0u;
    source->groupListeners[group] = inGroup > 0 ? static_cast<uint32_t>(inGroup) : 0u;
  }
  if (!on && !off) return;
  if (source->totalListeners == 0) {
    CAudioVizData* dropped = nullptr;
    {
      CSpinLockGuard guard(recordsLock);
      if (pendingRecords) {
        if (auto* node = pendingRecords->find(keyOf(source))) {
          dropped = node->value.first;
          pendingRecords->remove(node);
        }
      }
    }
    deleteRecords(dropped);
  }
  queueEnableWrite(source, on ? 1.0 : 0.0);
}

// ---- "-enable" ---------------------------------------------------------------------------

void CAudioVizCollector::queueEnableWrite(CSource* source, double value) {
  source->enableValue = value;
  if (source->enableQueued) return;
  source->enableQueued = 1;
  source->nextQueued = queuedEnables;
  queuedEnables = source;
}

void CAudioVizCollector::writeQueuedEnables() {
  bool ask = false;
  CSource** link = &queuedEnables;
  while (CSource* s = *link) {
    CAudioParamAudioWriter* w = s->enableWriter.load(std::memory_order_acquire);
    // Written once the parameter's format has reached the audio values, so that no
    // queued format record of the parameter can overwrite the value afterwards.
    if (w && w->param && w->param->audioValues.formatValid) {
      paramCollector->writeFromAudio(w, s->enableValue);
      *link = s->nextQueued;
      s->nextQueued = nullptr;
      s->enableQueued = 0;
      continue;
    }
    if (!w) {
      s->wantsWriter.store(1, std::memory_order_release);
      ask = true;
    }
    link = &s->nextQueued;
  }
  if (ask) requestFlushWork();
}

void CAudioVizCollector::requestFlushWork() {
  if (!flushWork || !paramCollector) return;
  flushWork->pending.store(1, std::memory_order_release);
  paramCollector->requestFlush();
}

void CAudioVizCollector::prepareEnable(CSource* source) {
  if (!source || !paramCollector || !enableDef) return;
  if (source->enableWriter.load(std::memory_order_acquire)) return;
  // The writers' mutex serialises the preparations (the flush holds it too).
  std::lock_guard<std::recursive_mutex> guard(paramCollector->writerMutex);
  if (source->enableWriter.load(std::memory_order_acquire)) return;
  CAudioParam* param = paramCollector->getParam(CString::concat(*source->name, "-enable"));
  if (!param) return;
  {
    CParamLock lock(param, nullptr);
    if (!param->info) param->setInfo(&enableDef->info, &lock, CParamUpdateContext());
  }
  CAudioParamAudioWriter* writer = memNew<CAudioParamAudioWriter>();
  writer->param = param;
  writer->group = 0;
  writer->element = 0;
  paramCollector->registerAudioWriter(writer);
  source->enableWriter.store(writer, std::memory_order_release);
}

void CAudioVizCollector::prepareWantedSources() {
  CArray<CSource*> wanted;
  {
    CSpinLockGuard guard(sourcesLock);
    for (auto* n = sources.first(); n; n = CPoolStringMap<CSource>::next(n))
      if (n->value.wantsWriter.exchange(0, std::memory_order_acq_rel)) wanted.append(&n->value);
  }
  for (int32_t i = 0; i < wanted.count; ++i) prepareEnable(wanted[i]);
}

// ---- "viz-data" --------------------------------------------------------------------------

CError* CAudioVizCollector::writeVizData(COutputStream& out, double requestedRate) {
  double endTime = 0.0;
  if (env) {
    CSpinLockGuard guard(env->spinLock);
    endTime = env->blockEndTime;
    env->requestedVizRate = requestedRate;
  }
  CPendingRecords* taken = takeUnderLock(recordsLock, pendingRecords);
  CWriteSeqBuffer scratch;
  CError* err = out.writeDouble(endTime);
  for (auto* n = taken ? taken->first() : nullptr; n && !err; n = CPendingRecords::next(n)) {
    const auto* source = reinterpret_cast<const CSource*>(static_cast<uintptr_t>(n->key));
    const CRecordList& list = n->value;
    err = out.writeUInt32(static_cast<uint32_t>(list.count));
    if (!err) err = out.writeString(*source->name);
    for (const CAudioVizData* r = list.first; r && !err; r = r->next) err = CAudioVizData::writeFrame(out, *r, scratch);
  }
  bool namesChanged = false;
  if (!err && slotTable) namesChanged = writeSlotSections(out, scratch);
  if (!err) err = out.writeUInt32(0);
  if (!err && namesChanged) notify(nullptr);
  deletePending(taken);
  return err ? BVK_PASS(err) : nullptr;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& out) {
  CError* err = slotTable ? slotTable->writeSlotNames(out) : out.writeUInt32(0);
  return err ? BVK_PASS(err) : nullptr;
}

void CAudioVizCollector::deletePending(CPendingRecords* pending) {
  if (!pending) return;
  for (auto* n = pending->first(); n; n = CPendingRecords::next(n)) deleteRecords(n->value.first);
  memDelete(pending);
}

void CAudioVizCollector::flush() {
  CPendingRecords* taken = takeUnderLock(recordsLock, pendingRecords);
  if (slotTable) {
    for (int32_t k = 0; k < groupCount; ++k) {
      CVizSlot* slot = ownedSlots[k];
      if (!slot) continue;
      slotTable->releaseItems(slot, takeUnderLock(slot->recordLock, slot->queues));
    }
  }
  deletePending(taken);
}

}  // namespace bvk
