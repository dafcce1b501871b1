#include "Audio/Params/CAudioParamCollector.h"

#include <cstdio>

#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Audio/Params/CAudioParamRegistryBase.h"
#include "Audio/Params/CAudioParamShared.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMainLoop.h"
#include "Platform/CMemPool.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// The queue's lock: the environment's spin lock; a collector without an environment
// (its init failed) has nobody to hand changes to and uses a lock of its own.
CSpinLock& queueLock(CAudioEnv* env) {
  static CSpinLock orphanLock;
  return env ? env->spinLock : orphanLock;
}

void flushTimerProc(CMainLoopTimerRef, void* data) { static_cast<CAudioParamCollector*>(data)->onFlushTick(); }
void flushTriggerProc(void* data) { static_cast<CAudioParamCollector*>(data)->armFlushTimer(); }

// The sections each thread holds open, per collector (a thread nests sections of
// several instances when a shared item is reloaded into them). A thread that nests
// deeper than the table has room for is not followed: its notifications wait for the
// collector's last section, as everyone's do.
struct CThreadSections {
  const CAudioParamCollector* collector;
  int32_t depth;
};
constexpr int32_t maxThreadSections = 16;
thread_local CThreadSections threadSections[maxThreadSections];
thread_local int32_t threadSectionCount = 0;
thread_local char threadMark;  // its address tells the threads apart

const void* callingThreadMark() { return &threadMark; }

CThreadSections* threadSectionsOf(const CAudioParamCollector* c) {
  for (int32_t i = 0; i < threadSectionCount; ++i)
    if (threadSections[i].collector == c) return &threadSections[i];
  return nullptr;
}

void openThreadSection(const CAudioParamCollector* c) {
  if (CThreadSections* s = threadSectionsOf(c)) {
    ++s->depth;
  } else if (threadSectionCount < maxThreadSections) {
    threadSections[threadSectionCount++] = CThreadSections{c, 1};
  }
}

void closeThreadSection(const CAudioParamCollector* c) {
  CThreadSections* s = threadSectionsOf(c);
  if (!s || --s->depth > 0) return;
  *s = threadSections[--threadSectionCount];
}

}  // namespace

// A registration of a node made on the audio thread, left for the flush.
struct CAudioParamCollector::CDeferredRegistration {
  enum : uint8_t { offer = 0, info = 1, shared = 2, writerAdd = 3, writerRelease = 4 };
  uint8_t kind = offer;
  CAudioParam* param = nullptr;
  CAudioParamAudioWriter* writer = nullptr;
  const CAudioParamInfo* paramInfo = nullptr;
  CString path;
  CAppData* store = nullptr;
  CString itemName;
  CDeferredRegistration* next = nullptr;
};

// ---- audio writers -------------------------------------------------------------------

void CAudioParamAudioWriter::applyDeferred(double input) {
  if (!param) return;
  double value = 0.0;
  if (!audioValueOf(input, value)) return;
  CParamLock lock(param, nullptr);
  CParamUpdateContext context;
  context.audioApplied = 1;
  param->writeElement(group, element, value, this, &lock, context);
}

// ---- life --------------------------------------------------------------------------------

CAudioParamCollector::CAudioParamCollector() : flushTrigger(flushTriggerProc, this) {}

CAudioParamCollector::~CAudioParamCollector() {
  // The trigger first: it arms the timer.
  CMainLoop::removeTrigger(&flushTrigger);
  if (flushTimer) CMainLoop::removeTimer(flushTimer);
  flushTimer = 0;
  // Filters given up on the audio thread go now (while their parameters exist); those
  // still waiting to be attached belong to their nodes.
  while (CAudioParamFilter* f = deferredFilters) {
    deferredFilters = f->deferredNext;
    f->deferredNext = nullptr;
    f->deferredQueued = 0;
    if (f->deferredDestroy) delete f;
  }
  deferredFiltersTail = nullptr;
  for (int32_t i = 0; i < writers.count; ++i) writers[i]->registeredWith = nullptr;
  writers.clear();
  // Writers given up before the flush came go now; those whose registration waits
  // still belong to their owners.
  while (CDeferredRegistration* reg = deferredRegs) {
    deferredRegs = reg->next;
    if (reg->kind == CDeferredRegistration::writerAdd)
      reg->writer->queuedAdd = 0;
    else if (reg->kind == CDeferredRegistration::writerRelease)
      delete reg->writer;
    memDelete(reg);
  }
  deferredRegsTail = nullptr;
  deleteOwnedElements(sharedParams);
  remaps.destroy();
  if (pending) memDelete(pending);
  pending = nullptr;
  for (int32_t i = linkChunks.count; i-- > 0;) memFree(linkChunks[i]);
  linkChunks.clear();
  freeLinks = nullptr;
  registryList.clear();
  registriesByLength.destroy();
  params.destroy();
  queue.clear();
  queued.store(false, std::memory_order_relaxed);
  spent.clear();
}

CError* CAudioParamCollector::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  env = nullptr;
  if (CError* err = findObjectByAttr(env, "env", true)) return BVK_NOTE(err, getFullName());
  bound = 0;
  ensureFlushTrigger();
  CSpinLockGuard guard(spinLock);
  registrySections = 0;
  return nullptr;
}

CError* CAudioParamCollector::release() {
  // Not under the writers' mutex: removing waits for a running flush or trigger, which
  // take it. The trigger first: it arms the timer.
  CMainLoop::removeTrigger(&flushTrigger);
  CMainLoopTimerRef timer = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(writerMutex);
    timer = flushTimer;
    flushTimer = 0;
  }
  if (timer) CMainLoop::removeTimer(timer);
  return CObject::release();
}

// ---- parameters -----------------------------------------------------------------------

CAudioParam* CAudioParamCollector::getParam(const CString& path) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  auto* node = params.findOrInsert(path);
  if (!node) return nullptr;  // no memory
  CAudioParam* param = &node->value;
  if (param->collector) return param;
  param->path = &node->key;
  param->collector = this;
  if (bound) {
    if (audioEditDepth > 0) {
      // Registries take their own locks: the flush offers it.
      auto* reg = memNew<CDeferredRegistration>();
      if (reg) {
        reg->kind = CDeferredRegistration::offer;
        reg->param = param;
        queueRegistration(reg);
      }
    } else {
      offerParam(param);
    }
  }
  return param;
}

CAudioParam* CAudioParamCollector::getRemappedParam(const CString& path, CError** error) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  CString current(path);
  CStringArray visited;
  visited.addCopy(path);
  while (const CRemapEntry* entry = remaps.get(current)) {
    const CString& next = entry->newPath;
    if (next == current) break;  // a path mapped to itself is not remapped
    bool seen = false;
    for (int32_t i = 0; i < visited.count && !seen; ++i) seen = *visited[i] == next;
    if (seen) {
      CError* err = BVK_ERR(nullptr,
                            "@bvkstr_CAudioParamCollector_getRemappedParam_RemapLoop Parameter remapping of '%1' loops at '%2'.",
                            path, next);
      if (error) {
        *error = err;
      } else {
        CError::logAndDestroy(err);
      }
      current = next;
      break;
    }
    visited.addCopy(next);
    current = next;
  }
  return getParam(current);
}

bool CAudioParamCollector::isRemapped(const CString& path) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  const CRemapEntry* entry = remaps.get(path);
  return entry && entry->newPath != path;
}

void CAudioParamCollector::addRemap(const CString& oldPath, const CString& newPath) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  if (auto* entry = remaps.findOrInsert(oldPath)) {
    entry->value.newPath = newPath;
    ++entry->value.useCount;
  }
}

void CAudioParamCollector::removeRemap(const CString& oldPath) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  auto* entry = remaps.find(oldPath);
  if (!entry) return;
  if (entry->value.useCount <= 1)
    remaps.remove(entry);
  else
    --entry->value.useCount;
}

// ---- registries --------------------------------------------------------------------------

void CAudioParamCollector::rebuildRegistryList() {
  registryList.clear();
  for (auto* n = registriesByLength.last(); n; n = registriesByLength.prev(n))
    for (int32_t i = 0; i < n->value.count; ++i) registryList.append(n->value[i]);
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryBase* registry) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  if (auto* entry = registriesByLength.findOrInsert(registry->hierarchy.length())) entry->value.append(registry);
  rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryBase* registry) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  for (auto* n = registriesByLength.first(); n; n = registriesByLength.next(n)) {
    const int32_t i = n->value.indexOf(registry);
    if (i >= 0) {
      n->value.removeAt(i);
      break;
    }
  }
  rebuildRegistryList();
}

CAudioParamRegistryBase* CAudioParamCollector::findRegistry(const CString& fullName) {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  for (int32_t i = 0; i < registryList.count; ++i)
    if (registryList[i]->getFullName() == fullName) return registryList[i];
  return nullptr;
}

void CAudioParamCollector::offerParam(CAudioParam* param) {
  const CString& path = param->getPath();
  for (int32_t i = 0; i < registryList.count; ++i) {
    CAudioParamRegistryBase* r = registryList[i];
    if (r->isEnumerated && r->claimParam(path, param)) return;
  }
  for (int32_t i = 0; i < registryList.count; ++i) {
    CAudioParamRegistryBase* r = registryList[i];
    if (!r->isEnumerated) r->claimParam(path, param);
  }
}

void CAudioParamCollector::bindParams() {
  CArray<CAudioParamRegistryBase*> list;
  {
    std::lock_guard<std::recursive_mutex> guard(paramMutex);
    if (bound) return;
    bound = 1;
    for (auto* n = params.first(); n; n = params.next(n)) offerParam(&n->value);
    for (int32_t i = 0; i < registryList.count; ++i) list.append(registryList[i]);
  }
  // Outside the collector's mutex: a registry applies its start-up preset under its own
  // locks, which come before this one (applying a value may create a parameter).
  for (int32_t i = 0; i < list.count; ++i) list[i]->applyInitialPreset();
}

// ---- the hand-over to the audio thread -----------------------------------------------

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow) {
  if (applyNow) {
    applyToAudio(param, change);
    return;
  }
  if (param->queueHooked.load(std::memory_order_acquire)) runQueueHooks(param, change);
  CAudioParamChangeNode* node = CAudioParamChangeNode::create(param, change);
  if (!node) return;  // no memory: the audio side keeps its value
  CAudioParamChangeList garbage;
  {
    CSpinLockGuard guard(queueLock(env));
    garbage.appendList(spent);
    noteHandedOver(node);
    if ((env && env->processing) || !queue.findAndMerge(param, node->change)) {
      queue.append(node);
      node = nullptr;
    }
    queued.store(true, std::memory_order_release);
  }
  if (node) CAudioParamChangeNode::destroy(node);
}

void CAudioParamCollector::mergeChangeList(CAudioParamChangeList* batch) {
  if (!batch) return;
  for (CAudioParamChangeNode* n = batch->head; n; n = n->next)
    if (n->param->queueHooked.load(std::memory_order_acquire)) runQueueHooks(n->param, n->change);
  CAudioParamChangeList garbage;
  CArray<COvertaken> overtaken;
  {
    CSpinLockGuard guard(queueLock(env));
    garbage.appendList(spent);
    // A node written before a change of its group that is already handed over (made on
    // another thread while the batch was being filled) would undo that change on the
    // audio side: the group's current values follow the batch.
    for (CAudioParamChangeNode* n = batch->head; n; n = n->next) {
      if (noteHandedOver(n)) continue;
      const COvertaken entry{n->param, n->change.group};
      bool known = false;
      for (int32_t i = 0; i < overtaken.count && !known; ++i)
        known = overtaken[i].param == entry.param && overtaken[i].group == entry.group;
      if (!known) overtaken.append(entry);
    }
    if (queue.isEmpty() || (env && env->processing))
      queue.appendList(*batch);
    else
      queue.mergeList(*batch, garbage);
    queued.store(!queue.isEmpty(), std::memory_order_release);
  }
  for (int32_t i = 0; i < overtaken.count; ++i) queueCurrentValues(overtaken[i].param, overtaken[i].group);
}

bool CAudioParamCollector::noteHandedOver(CAudioParamChangeNode* node) {
  CAudioParam* param = node->param;
  if (!param) return true;
  const uint64_t serial = node->serial;
  bool current = true;
  if (node->change.group == CAudioParamChange::allGroups) {
    // It rewrites every group: any newer change handed over is undone by it.
    current = serial >= param->handedAny;
    if (serial > param->handedAllGroups) param->handedAllGroups = serial;
  } else {
    auto* entry = param->handedSerials.findOrInsert(static_cast<int32_t>(node->change.group));
    const uint64_t last = entry ? entry->value : 0;
    current = serial >= last && serial >= param->handedAllGroups;
    if (entry && serial > last) entry->value = serial;
  }
  if (serial > param->handedAny) param->handedAny = serial;
  return current;
}

void CAudioParamCollector::queueCurrentValues(CAudioParam* param, uint32_t group) {
  CParamLock lock(param, nullptr);
  const CAudioParamStorage& v = param->values;
  if (!v.formatValid || v.elementSize < 1) return;
  CAudioParamChange record;
  record.truncate = 1;
  record.sender = param;
  record.elementSize = v.elementSize;
  record.dataType = static_cast<uint32_t>(v.dataType);
  record.singleGroup = v.singleGroup;
  record.singleElement = v.singleElement;
  record.data = &v.data;
  auto queueGroup = [&](int32_t g) {
    record.group = static_cast<uint32_t>(g);
    record.count = v.getElementCount(g);
    record.values = record.count > 0 ? v.getGroupValues(g) : nullptr;
    queueChange(param, record, false);
  };
  if (group != CAudioParamChange::allGroups) {
    if (group < 0x7FFFFFFFu) queueGroup(static_cast<int32_t>(group));
    return;
  }
  // The format and base row as the all-groups record, then every group.
  record.group = CAudioParamChange::allGroups;
  record.count = v.getBaseRowElementCount();
  record.values = record.count > 0 ? v.baseRow.data : nullptr;
  queueChange(param, record, false);
  for (int32_t g = 0; g < v.getGroupCount(); ++g) queueGroup(g);
}

void CAudioParamCollector::takeChangeList(CAudioParamChangeList& out) {
  CSpinLockGuard guard(queueLock(env));
  out.appendList(queue);
  queued.store(false, std::memory_order_relaxed);
}

void CAudioParamCollector::applyChangeList(CAudioParamChangeList* list) {
  if (!list) return;
  for (CAudioParamChangeNode* n = list->head; n; n = n->next) applyToAudio(n->param, n->change);
}

void CAudioParamCollector::recycleChangeList(CAudioParamChangeList& list) {
  if (list.isEmpty()) return;
  CSpinLockGuard guard(queueLock(env));
  spent.appendList(list);
}

BVK_HOT void CAudioParamCollector::applyQueuedChanges() {
  // Nothing queued (the common case): no lock. A change queued meanwhile is taken by
  // the next call, as if it had come a moment later.
  if (!queued.load(std::memory_order_acquire)) return;
  CAudioParamChangeList list;
  takeChangeList(list);
  applyChangeList(&list);
  recycleChangeList(list);
}

void CAudioParamCollector::addQueueHook(CAudioParam* param, CQueueHook hook, void* context) {
  if (!param || !hook) return;
  std::lock_guard<std::mutex> guard(hookMutex);
  for (const CQueueHookEntry& e : queueHooks)
    if (e.param == param && e.hook == hook && e.context == context) return;
  queueHooks.append(CQueueHookEntry{param, hook, context});
  param->queueHooked.store(true, std::memory_order_release);
}

void CAudioParamCollector::removeQueueHooks(void* context) {
  std::lock_guard<std::mutex> guard(hookMutex);
  for (int32_t i = queueHooks.count; i-- > 0;) {
    if (queueHooks[i].context != context) continue;
    CAudioParam* param = queueHooks[i].param;
    queueHooks.removeAt(i);
    // A parameter keeps its mark while a hook of it is left.
    bool hooked = false;
    for (const CQueueHookEntry& e : queueHooks) hooked = hooked || e.param == param;
    if (!hooked) param->queueHooked.store(false, std::memory_order_release);
  }
}

void CAudioParamCollector::runQueueHooks(CAudioParam* param, const CAudioParamChange& change) {
  std::lock_guard<std::mutex> guard(hookMutex);
  for (const CQueueHookEntry& e : queueHooks)
    if (e.param == param) e.hook(e.context, param, change);
}

bool CAudioParamCollector::hasQueuedChanges() {
  CSpinLockGuard guard(queueLock(env));
  return !queue.isEmpty();
}

bool CAudioParamCollector::hasQueuedStoredValues(CAudioParam* const* except, int32_t count) {
  CSpinLockGuard guard(queueLock(env));
  for (const CAudioParamChangeNode* n = queue.head; n; n = n->next) {
    const CAudioParamInfo* info = n->param->info;
    if (!info || !(info->storable || info->persistent)) continue;
    bool listed = false;
    for (int32_t i = 0; i < count && !listed; ++i) listed = except[i] == n->param;
    if (!listed) return true;
  }
  return false;
}

void CAudioParamCollector::freeChangeList(CAudioParamChangeList* list) {
  if (list) list->clear();
}

void CAudioParamCollector::applyToAudio(CAudioParam* param, const CAudioParamChange& change) {
  param->audioValues.setValues(change);
  markLinks(param, change);
}

void CAudioParamCollector::markLinks(CAudioParam* param, const CAudioParamChange& change) {
  const bool all = change.group == CAudioParamChange::allGroups;
  const int64_t first = change.firstElement;
  const int64_t end = first + change.count;
  for (CAudioProcessLink* link = param->firstLink; link; link = link->next) {
    if (!all) {
      const bool groupMatches = (link->group >= 0 && static_cast<uint32_t>(link->group) == change.group) ||
                                link->group == -1 || (change.group == 0 && change.singleGroup);
      if (!groupMatches) continue;
      const bool elementMatches = link->element == -1 || (change.singleElement && first == 0) ||
                                  (link->element >= first && (change.truncate || link->element < end));
      if (!elementMatches) continue;
    }
    *link->dirty = 1;
    *link->groupMask = all ? 0xFFFFFFFFu : 1u << (change.group % 32u);
  }
}

// ---- sections and host notifications ------------------------------------------------

void CAudioParamCollector::beginWriteSection() {
  {
    CSpinLockGuard guard(spinLock);
    ++writeSections;
  }
  openThreadSection(this);
}

void CAudioParamCollector::beginRegistrySection() {
  {
    CSpinLockGuard guard(spinLock);
    ++registrySections;
  }
  openThreadSection(this);
}

CAudioParamCollector::CPendingBatch* CAudioParamCollector::takeOwnPending() {
  if (!pending) return nullptr;
  const void* mark = callingThreadMark();
  CPendingBatch* own = nullptr;
  int32_t kept = 0;
  for (int32_t i = 0; i < pending->count; ++i) {
    const CPendingEntry& e = (*pending)[i];
    if (e.thread != mark) {
      (*pending)[kept++] = e;
      continue;
    }
    if (!own) {
      own = static_cast<CPendingBatch*>(memAlloc(sizeof(CPendingBatch)));
      if (!own) return nullptr;  // the pooled allocator does not fail
      new (own) CPendingBatch();
    }
    own->append(e);
  }
  pending->resize(kept);
  return own;
}

void CAudioParamCollector::endUpdate(int32_t kind) {
  // This thread's outermost section of the collector ends: what it queued goes now.
  const CThreadSections* own = threadSectionsOf(this);
  const bool ownOutermost = own && own->depth == 1;
  for (;;) {
    CPendingBatch* batch = nullptr;
    {
      CSpinLockGuard guard(spinLock);
      const int32_t r = registrySections - (kind == 1 ? 1 : 0);
      const int32_t w = writeSections - (kind == 0 ? 1 : 0);
      if (pending && (r > 0 || w > 0) && ownOutermost) batch = takeOwnPending();
      if (!batch && (r > 0 || w > 0 || !pending)) {
        registrySections = r;
        writeSections = w;
        break;
      }
      // The counts stay up while the batch is delivered, so that sections ending on
      // other threads meanwhile leave the delivery to this one.
      if (!batch) {
        batch = pending;
        pending = nullptr;
      }
    }
    for (int32_t i = 0; i < batch->count; ++i) {
      const CPendingEntry& e = (*batch)[i];
      const double value = e.current ? e.current->load(std::memory_order_relaxed) : e.value;
      if (e.bridge) e.bridge->onExtParamChanged(e.index, value);
    }
    memDelete(batch);
  }
  closeThreadSection(this);
}

void CAudioParamCollector::addPendingNotification(CAudioExtParamHostBridge* bridge, uint32_t index, double value,
                                                  const std::atomic<double>* current) {
  CSpinLockGuard guard(spinLock);
  if (!pending) {
    pending = static_cast<CPendingBatch*>(memAlloc(sizeof(CPendingBatch)));
    if (!pending) return;
    new (pending) CPendingBatch();
  }
  pending->append(CPendingEntry{bridge, index, value, current, callingThreadMark()});
}

// ---- process links ------------------------------------------------------------------------

void CAudioParamCollector::growLinkPool() {
  auto* chunk = static_cast<CAudioProcessLink*>(memAlloc(sizeof(CAudioProcessLink) * linkChunkSize));
  if (!chunk || !linkChunks.append(chunk)) {
    if (chunk) memFree(chunk);
    return;
  }
  for (int32_t i = linkChunkSize; i-- > 0;) {
    chunk[i].next = freeLinks;
    freeLinks = &chunk[i];
  }
  linkCount += linkChunkSize;
}

CAudioProcessLink* CAudioParamCollector::takeLink() {
  if (!freeLinks) growLinkPool();
  CAudioProcessLink* link = freeLinks;
  if (link) freeLinks = link->next;
  return link;
}

void CAudioParamCollector::returnLink(CAudioProcessLink* link) {
  link->next = freeLinks;
  freeLinks = link;
}

// ---- writes from the audio thread ---------------------------------------------------

void CAudioParamCollector::registerAudioWriter(CAudioParamAudioWriter* writer) {
  std::lock_guard<std::recursive_mutex> guard(writerMutex);
  if (writers.indexOf(writer) < 0) writers.append(writer);
  writer->registeredWith = this;
  ensureFlushTrigger();
}

void CAudioParamCollector::ensureFlushTrigger() {
  if (!flushTrigger.isInstalled()) (void)CMainLoop::installTrigger(&flushTrigger);
}

void CAudioParamCollector::armFlushTimer() {
  std::lock_guard<std::recursive_mutex> guard(writerMutex);
  flushArmed.store(true);
  idleFlushTicks = 0;
  if (flushTimer) return;
  CMainLoopTimerRef timer = 0;
  if (CMainLoop::installTimer(flushPeriod, flushTimerProc, this, timer) == CMainLoop::statusOk) {
    flushTimer = timer;
    return;
  }
  // No timer to be had (the loop is going): what waits is flushed now.
  flushArmed.store(false);
  flushDeferredWrites();
}

void CAudioParamCollector::onFlushTick() {
  const bool work = writesPending.load() != 0;
  flushDeferredWrites();
  std::lock_guard<std::recursive_mutex> guard(writerMutex);
  if (work || writesPending.load()) {
    idleFlushTicks = 0;
    return;
  }
  if (++idleFlushTicks < flushLingerTicks) return;
  if (beforeFlushDisarm) beforeFlushDisarm(beforeFlushDisarmData);
  // Disarmed before the last look, so that a request made meanwhile either is seen
  // here or finds the timer disarmed and raises the trigger.
  flushArmed.store(false);
  if (writesPending.load()) {
    flushArmed.store(true);
    idleFlushTicks = 0;
    return;
  }
  // From inside its own tick the removal does not wait.
  if (flushTimer) CMainLoop::removeTimer(flushTimer);
  flushTimer = 0;
}

void CAudioParamCollector::unregisterAudioWriter(CAudioParamAudioWriter* writer) {
  std::lock_guard<std::recursive_mutex> guard(writerMutex);
  const int32_t i = writers.indexOf(writer);
  if (i >= 0) writers.removeAt(i);
  writer->registeredWith = nullptr;
}

void CAudioParamCollector::addAudioWriter(CAudioParamAudioWriter* writer, bool defer) {
  if (!writer) return;
  if (!defer) {
    registerAudioWriter(writer);
    return;
  }
  auto* reg = memNew<CDeferredRegistration>();
  if (!reg) return;
  reg->kind = CDeferredRegistration::writerAdd;
  reg->writer = writer;
  {
    CSpinLockGuard guard(spinLock);
    writer->queuedAdd = 1;
  }
  queueRegistration(reg);
}

void CAudioParamCollector::releaseAudioWriter(CAudioParamAudioWriter* writer, bool defer) {
  if (!writer) return;
  if (!defer) {
    CSpinLockGuard guard(spinLock);
    defer = writer->queuedAdd != 0;
  }
  if (!defer) {
    if (writer->registeredWith) unregisterAudioWriter(writer);
    delete writer;
    return;
  }
  auto* reg = memNew<CDeferredRegistration>();
  if (!reg) return;  // the pooled allocator does not fail
  reg->kind = CDeferredRegistration::writerRelease;
  reg->writer = writer;
  queueRegistration(reg);
}

void CAudioParamCollector::writeFromAudio(CAudioParamAudioWriter* writer, double input) {
  CAudioParam* param = writer->param;
  if (!param) return;
  CAudioParamStorage& audio = param->audioValues;
  double value = 0.0;
  CArray<double> written;  // eight inline doubles; pooled beyond
  CAudioParamChange record;
  if (writer->group < 0x7FFFFFFFu && writer->audioValueOf(input, value) &&
      makeElementRecord(audio, writer->group, writer->element, value, false, writer, written, record)) {
    const int32_t element = writer->element;
    const int32_t before = audio.getElementCount(static_cast<int32_t>(writer->group));
    audio.setValues(record);
    // The elements filled in before it belong to the same write.
    if (element > before) {
      record.firstElement = before;
      record.count = element - before + 1;
    }
    markLinks(param, record);
  }
  writer->pendingValue.store(input, std::memory_order_relaxed);
  writer->pending.store(1, std::memory_order_release);
  requestFlush();
}

void CAudioParamCollector::flushDeferredWrites() {
  // The main thread's regular pass replaces the pooled allocator's spares that the
  // audio thread took (a part of the graph built for the first time).
  memTopUpSpares();
  // The flag is taken under the mutex, so that a flush returns only after any flush
  // running meanwhile on another thread has written what it took.
  std::lock_guard<std::recursive_mutex> guard(writerMutex);
  if (!writesPending.exchange(0, std::memory_order_acquire)) return;
  if (const uint32_t ignored = ignoredAudioValues.exchange(0, std::memory_order_relaxed)) {
    char line[112];
    std::snprintf(line, sizeof line,
                  "%u host parameter value(s) from the audio thread were not numbers and were ignored", ignored);
    logText(line, true);
  }
  for (int32_t i = 0; i < writers.count; ++i) {
    CAudioParamAudioWriter* w = writers[i];
    if (w->pending.exchange(0, std::memory_order_acquire)) w->applyDeferred(w->pendingValue.load(std::memory_order_relaxed));
  }
  // Saving an item lets the store reload it into the other instances, each inside a
  // write section of its own: no section of this instance is held here.
  {
    std::lock_guard<std::recursive_mutex> sharedGuard(sharedMutex);
    for (int32_t i = 0; i < sharedParams.count; ++i) sharedParams[i]->savePending();
  }
  runDeferredRegistrations();
  runDeferredFilters();
}

// ---- parameter filters of graph nodes ------------------------------------------------

namespace {

// Under the spin lock: queues the filter once.
void queueFilter(CAudioParamCollector& c, CAudioParamFilter* f) {
  if (f->deferredQueued) return;
  f->deferredQueued = 1;
  f->deferredNext = nullptr;
  if (c.deferredFiltersTail)
    c.deferredFiltersTail->deferredNext = f;
  else
    c.deferredFilters = f;
  c.deferredFiltersTail = f;
}

}  // namespace

void CAudioParamCollector::deferFilterAttach(CAudioParamFilter* filter) {
  {
    CSpinLockGuard guard(spinLock);
    filter->deferredAttach = 1;
    queueFilter(*this, filter);
  }
  requestFlush();
}

void CAudioParamCollector::releaseFilter(CAudioParamFilter* filter, bool defer) {
  {
    CSpinLockGuard guard(spinLock);
    if (defer || filter->deferredQueued) {
      filter->deferredDestroy = 1;
      queueFilter(*this, filter);
      defer = true;
    }
  }
  if (defer)
    requestFlush();
  else
    delete filter;
}

void CAudioParamCollector::runDeferredFilters() {
  for (;;) {
    CAudioParamFilter* f = nullptr;
    bool destroy = false;
    bool attach = false;
    {
      CSpinLockGuard guard(spinLock);
      f = deferredFilters;
      if (!f) return;
      deferredFilters = f->deferredNext;
      if (!deferredFilters) deferredFiltersTail = nullptr;
      f->deferredNext = nullptr;
      f->deferredQueued = 0;
      destroy = f->deferredDestroy != 0;
      attach = f->deferredAttach != 0;
      f->deferredAttach = 0;
    }
    // A filter given up meanwhile is queued again and destroyed by a later round.
    if (destroy)
      delete f;
    else if (attach && !f->attached)
      f->bindProcess();
  }
}

}  // namespace bvk

namespace bvk {

// ---- registrations of nodes made on the audio thread ---------------------------------

void CAudioParamCollector::queueRegistration(CDeferredRegistration* reg) {
  {
    CSpinLockGuard guard(spinLock);
    if (deferredRegsTail)
      deferredRegsTail->next = reg;
    else
      deferredRegs = reg;
    deferredRegsTail = reg;
  }
  requestFlush();
}

void CAudioParamCollector::deferParamInfo(CAudioParam* param, const CAudioParamInfo* info) {
  if (!param || !info) return;
  CAudioParamStorage& audio = param->audioValues;
  if (!audio.formatValid) {
    // The audio side is the audio thread's own: it reads the defaults from now on.
    audio.setFormat(*info);
    for (int32_t g = 0; g < info->defaultValues.getGroupCount(); ++g)
      applyToAudio(param, makeDefaultsRecord(*info, g, param));
  }
  auto* reg = memNew<CDeferredRegistration>();
  if (!reg) return;
  reg->kind = CDeferredRegistration::info;
  reg->param = param;
  reg->paramInfo = info;
  queueRegistration(reg);
}

void CAudioParamCollector::deferSharedParam(const CString& path, CAppData* store, const CString& itemName) {
  auto* reg = memNew<CDeferredRegistration>();
  if (!reg) return;
  reg->kind = CDeferredRegistration::shared;
  reg->path = path;
  reg->store = store;
  reg->itemName = itemName;
  queueRegistration(reg);
}

bool CAudioParamCollector::isInAudioGraphEdit() {
  std::lock_guard<std::recursive_mutex> guard(paramMutex);
  return audioEditDepth > 0;
}

void CAudioParamCollector::runDeferredRegistrations() {
  for (;;) {
    CDeferredRegistration* reg = nullptr;
    {
      CSpinLockGuard guard(spinLock);
      reg = deferredRegs;
      if (!reg) return;
      deferredRegs = reg->next;
      if (!deferredRegs) deferredRegsTail = nullptr;
    }
    if (reg->kind == CDeferredRegistration::offer) {
      std::lock_guard<std::recursive_mutex> guard(paramMutex);
      offerParam(reg->param);
    } else if (reg->kind == CDeferredRegistration::info) {
      CParamUpdateContext context;
      reg->param->setInfo(reg->paramInfo, nullptr, context);
    } else if (reg->kind == CDeferredRegistration::writerAdd) {
      {
        CSpinLockGuard guard(spinLock);
        reg->writer->queuedAdd = 0;
      }
      registerAudioWriter(reg->writer);
      // What it was given before it was registered waits for the next flush.
      if (reg->writer->pending.load(std::memory_order_acquire)) requestFlush();
    } else if (reg->kind == CDeferredRegistration::writerRelease) {
      if (reg->writer->registeredWith) unregisterAudioWriter(reg->writer);
      delete reg->writer;
    } else {
      callSharedParam(reg->path, reg->store, reg->itemName);
    }
    memDelete(reg);
  }
}

}  // namespace bvk
