// Parameter binding of graph nodes, their parameter filters and the per-block
// parameter step with its timed flags.
#include <mutex>

#include "Audio/Graph/CAudioParamAllocDef.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringHelpers.h"
#include "Platform/CMemPool.h"

namespace bvk {

CAudioParamStorage& CAudioProcessBase::emptyParamStorage() {
  static CAudioParamStorage empty;
  return empty;
}

// ---- binding ------------------------------------------------------------------------------

void CAudioProcessBase::bindFixed(CAudioParamStorage* storage, CAudioParamStorage** values, uint32_t* mask) {
  fixedMasks.append(mask);
  if (values) *values = storage;
  if (mask) *mask = 0;
}

void CAudioProcessBase::linkParam(CAudioParamCollector* collector, const CString& path, CAudioParamStorage** values,
                                  uint32_t* mask, int32_t group, int32_t element) {
  CAudioParam* param = collector->getRemappedParam(path);
  CAudioProcessLink* link = param ? param->addProcessLink(values, &paramsDirty, mask, group, element) : nullptr;
  if (!link) {
    bindFixed(&emptyParamStorage(), values, mask);
    return;
  }
  link->nextOfNode = paramLinks;
  paramLinks = link;
}

void CAudioProcessBase::bindParam(int32_t index, CAudioParamStorage** values, uint32_t* mask) {
  CAudioParamAllocDef* alloc = definition ? definition->findParamAlloc(index) : nullptr;
  if (alloc) bindParam(alloc, values, mask);
}

void CAudioProcessBase::bindParam(CAudioParamAllocDef* alloc, CAudioParamStorage** values, uint32_t* mask) {
  CAudioParamCollector* collector = getCollector();
  if (!collector) {
    bindFixed(&emptyParamStorage(), values, mask);
    return;
  }
  CString path;
  resolveRelativeName(path, nullptr, alloc->paramName, getName());
  if (!collector->isRemapped(path)) {
    // Not remapped: only a definition under the node's own that keeps its value gives a
    // run-time parameter; any other definition gives its defaults as fixed values.
    CAudioParamDef* def = definition ? dynamic_cast<CAudioParamDef*>(definition->findChild(alloc->paramName)) : nullptr;
    if (!def || !def->info.global) {
      bindFixed(def ? &def->info.defaultValues : &emptyParamStorage(), values, mask);
      return;
    }
  }
  linkParam(collector, path, values, mask, alloc->useAllGroups ? -1 : groupIndex,
            alloc->useAllElements ? -1 : elementIndex);
}

void CAudioProcessBase::bindParamByName(const CString& fullName, CAudioParamStorage** values, uint32_t* mask,
                                        bool allGroups, bool allElements) {
  CAudioParamCollector* collector = getCollector();
  if (!collector) {
    bindFixed(&emptyParamStorage(), values, mask);
    return;
  }
  linkParam(collector, fullName, values, mask, allGroups ? -1 : groupIndex, allElements ? -1 : elementIndex);
}

CError* CAudioProcessBase::addParamFilter(CAudioParamFilterDef* filterDef, const CString& suffix) {
  CAudioParamFilter* filter = filterDef->createFilter();
  if (!filter)
    return BVK_ERR_NOTE(nullptr, getName(),
                        "@bvkstr_CAudioProcessBase_addParamFilter_NoMemory No memory for a parameter filter.");
  CString base(getName());
  if (!suffix.isEmpty()) base.append(suffix);
  CStringArray srcPaths;
  CStringArray dstPaths;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const CStringArray& names = pass == 0 ? filterDef->srcNames : filterDef->dstNames;
    CStringArray& out = pass == 0 ? srcPaths : dstPaths;
    for (int32_t i = 0; i < names.count; ++i) {
      CString path;
      resolveRelativeName(path, nullptr, *names[i], base);
      out.addCopy(path);
    }
  }
  CAudioParamCollector* collector = getCollector();
  if (CError* err = filter->init(filterDef, collector, srcPaths, dstPaths)) {
    delete filter;
    return BVK_NOTE(err, getName());
  }
  // Attaching writes through the parameters' sections: never on the audio thread.
  if (collector && isEngineProcessing()) {
    collector->deferFilterAttach(filter);
  } else {
    filter->bindProcess();
    if (collector) collector->ensureFlushTrigger();
  }
  paramFilters.append(filter);
  return nullptr;
}

// ---- the parameter step --------------------------------------------------------------------

void CAudioProcessBase::runParamStep() {
  if (forceRefresh) {
    refreshWithValues = 0;
    for (CAudioProcessLink* link = paramLinks; link; link = link->nextOfNode)
      if (link->groupMask) {
        if (*link->groupMask) refreshWithValues = 1;
        *link->groupMask = 0xFFFFFFFFu;
      }
    for (int32_t i = 0; i < fixedMasks.count; ++i)
      if (fixedMasks[i]) *fixedMasks[i] = 0xFFFFFFFFu;
  }
  const double seconds = inputRate > 0.0 ? static_cast<double>(blockLength) / inputRate : 0.0;
  CAudioTimedFlag* prev = nullptr;
  for (CAudioTimedFlag* t = timedHead; t;) {
    CAudioTimedFlag* next = t->next;
    if (t->remaining <= 0.0) {
      if (t->flag) *t->flag = 1;
      if (prev)
        prev->next = next;
      else
        timedHead = next;
      if (timedTail == t) timedTail = prev;
      t->next = timedFree;
      timedFree = t;
    } else {
      t->remaining -= seconds;
      prev = t;
    }
    t = next;
  }
  updateParams();
  if (forceRefresh) {
    forceRefresh = 0;
    for (int32_t i = 0; i < fixedMasks.count; ++i)
      if (fixedMasks[i]) *fixedMasks[i] = 0;
  }
  for (CAudioProcessLink* link = paramLinks; link; link = link->nextOfNode)
    if (link->groupMask) *link->groupMask = 0;
  inputsChanged = 0;
  paramsDirty = timedHead ? 1 : 0;
}

void CAudioProcessBase::addTimedFlagChunk() {
  auto* chunk = static_cast<CAudioTimedFlag*>(memAlloc(sizeof(CAudioTimedFlag) * timedFlagChunk));
  timedChunks.append(chunk);
  for (int32_t i = timedFlagChunk; i-- > 0;) {
    chunk[i].next = timedFree;
    timedFree = &chunk[i];
  }
}

void CAudioProcessBase::prepareProcessing() {
  if (!timedFree) addTimedFlagChunk();
}

void CAudioProcessBase::forEachNode(CNodeVisit visit, void* data) {
  visit(this, data);
  for (CAudioProcessBase* child : children)
    if (child) child->forEachNode(visit, data);
}

void CAudioProcessBase::addTimedFlag(double seconds, uint8_t* flag) {
  if (!timedFree) addTimedFlagChunk();
  CAudioTimedFlag* t = timedFree;
  timedFree = t->next;
  t->remaining = seconds;
  t->flag = flag;
  t->next = nullptr;
  if (timedTail)
    timedTail->next = t;
  else
    timedHead = t;
  timedTail = t;
  paramsDirty = 1;
}

void CAudioProcessBase::clearTimedFlags() {
  while (CAudioTimedFlag* t = timedHead) {
    timedHead = t->next;
    t->next = timedFree;
    timedFree = t;
  }
  timedTail = nullptr;
}

// ---- graph edits on the audio thread ---------------------------------------------------------

CAudioGraphEditLock::CAudioGraphEditLock(CAudioParamCollector* collector)
    : m_collector(collector), m_held(!collector || collector->paramMutex.try_lock()) {
  if (m_collector && m_held) ++m_collector->audioEditDepth;
}

CAudioGraphEditLock::~CAudioGraphEditLock() {
  if (m_collector && m_held) {
    --m_collector->audioEditDepth;
    m_collector->paramMutex.unlock();
  }
}

}  // namespace bvk
