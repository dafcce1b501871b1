#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRecord.h"
#include "Audio/Params/CAudioParamRegistryBase.h"

namespace bvk {

// ---- write sections -----------------------------------------------------------------

void CParamLock::open(CAudioParam* p, CParamLock* caller) {
  release();
  param = p;
  if (caller) {
    outer = caller->outer ? caller->outer : caller;
    return;
  }
  outer = nullptr;
  if (p->collector) p->collector->beginWriteSection();
  held = p->lockSection();
}

void CParamLock::release() {
  if (!held) return;
  std::recursive_mutex* m = held;
  held = nullptr;
  m->unlock();
  if (param->collector) param->collector->endUpdate(0);
}

std::recursive_mutex* CAudioParam::lockSection() {
  for (;;) {
    std::recursive_mutex* m = sectionMutex.load(std::memory_order_acquire);
    m->lock();
    if (sectionMutex.load(std::memory_order_acquire) == m) return m;
    m->unlock();
  }
}

void CAudioParam::shareSectionLock(std::recursive_mutex* shared) {
  std::recursive_mutex* old = lockSection();
  if (old != shared) sectionMutex.store(shared, std::memory_order_release);
  old->unlock();
}

// ---- the write ------------------------------------------------------------------------

void CAudioParam::writeValues(const CAudioParamChange& change, const CParamUpdateContext& context) {
  const bool record = context.undo && info && (info->storable || info->persistent);
  const int32_t group = change.group < 0x7FFFFFFFu ? static_cast<int32_t>(change.group) : -1;
  // Recorded under the run-time path, by which undo finds the parameter again (one
  // definition may serve several parameters).
  if (record) context.undo->recordBefore(getPath(), group, values, false);
  values.setValues(change);
  if (record) context.undo->recordAfter(getPath(), group, values, false);
}

void CAudioParam::propagateChange(const CAudioParamChange& change, CParamLock* section,
                                  const CParamUpdateContext& context, bool tellRegistry) {
  if (!context.audioApplied) {
    if (context.batch) {
      if (CAudioParamChangeNode* node = CAudioParamChangeNode::create(this, change)) context.batch->append(node);
    } else if (collector) {
      collector->queueChange(this, change, context.applyNow != 0);
    } else if (context.applyNow) {
      CAudioParamCollector::applyToAudio(this, change);
    }
  }
  if (tellRegistry && presetRegistry) presetRegistry->onSelectorChange(change, context);
  if (collector) {
    CAudioParamUpdate update{change.sender, this, &change, section, &context};
    CUpdateInfo record;
    record.payload = &update;
    record.key = CAudioParamCollector::listenKeyOf(this);
    collector->notify(&record);
  }
  // A filter may detach itself or others while it runs: the count is read anew.
  for (int32_t i = 0; i < filters.count; ++i) filters[i]->onSourceChange(section, change, context);
}

void CAudioParam::applyChange(const CAudioParamChange& change, CParamLock* section,
                              const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  if (change.group != CAudioParamChange::allGroups && change.firstElement > 0 && change.elementSize >= 1) {
    const int32_t n = change.group < 0x7FFFFFFFu ? values.getElementCount(static_cast<int32_t>(change.group)) : 0;
    if (change.firstElement > n) {
      // The elements between the group's end and the first written one come from the
      // base row, in the same record.
      const int32_t es = change.elementSize;
      CAudioParamRecordValues completed(change.isItemType());
      if (completed.items && change.data) completed.data.assign(*change.data);
      for (int32_t k = n; k < change.firstElement; ++k) completed.addBaseElement(values, k, es);
      const int64_t own = change.valueCount();
      if (own > 0 && change.values) {
        if (completed.items) {
          // The record's own ids stay valid: the store is a copy of the record's.
          if (completed.values.ensure(completed.values.count + static_cast<int32_t>(own))) {
            for (int64_t j = 0; j < own; ++j) completed.values.append(change.values[j]);
          }
        } else {
          completed.add(change.values, own, nullptr);
        }
      }
      CAudioParamChange record = change;
      record.firstElement = n;
      record.count = change.count + (change.firstElement - n);
      record.values = completed.valuesOrNull();
      record.data = completed.items ? &completed.data : change.data;
      if (completed.values.count != record.count * es) return;  // no memory
      applyChange(record, &lock, context);
      return;
    }
  }
  writeValues(change, context);
  propagateChange(change, &lock, context, true);
}

void CAudioParam::setValue(uint32_t group, void* sender, CParamLock* section, double value) {
  CParamLock lock(this, section);
  // The only element of the group: first 0, count 1, truncate set.
  CArray<double> components;
  CAudioParamChange record;
  if (!makeElementRecord(values, group, 0, value, true, sender ? sender : this, components, record)) return;
  applyChange(record, &lock, CParamUpdateContext());
}

void CAudioParam::writeElement(uint32_t group, int32_t elementIndex, double value, void* sender, CParamLock* section,
                               const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  CArray<double> components;
  CAudioParamChange record;
  if (!makeElementRecord(values, group, elementIndex, value, false, sender ? sender : this, components, record)) return;
  applyChange(record, &lock, context);
}

void CAudioParam::writeItem(uint32_t group, int32_t element, const CAudioParamData& temp, uint32_t id, int32_t dataType,
                            void* sender, CParamLock* section, const CParamUpdateContext& context) {
  CParamLock lock(this, section);
  if (!info || info->dataType != dataType) return;
  const double value = static_cast<double>(id);
  CAudioParamChange record = makeParamRecord(group, element, 1, false, sender ? sender : this, *info, nullptr);
  record.values = &value;
  record.data = &temp;
  applyChange(record, &lock, context);
}

void CAudioParam::setString(uint32_t group, int32_t element, const CString& text, void* sender, CParamLock* section,
                            const CParamUpdateContext& context) {
  CAudioParamData temp;
  const uint32_t id = temp.addString(text);
  writeItem(group, element, temp, id, 1, sender, section, context);
}

void CAudioParam::setRaw(uint32_t group, int32_t element, const CByteArray& bytes, void* sender, CParamLock* section,
                         const CParamUpdateContext& context) {
  CAudioParamData temp;
  CByteArray copy(bytes);
  const uint32_t id = temp.addRaw(copy);
  writeItem(group, element, temp, id, 2, sender, section, context);
}

CString CAudioParam::getString(uint32_t group, int32_t element) {
  std::recursive_mutex* m = lockSection();
  CString text = group < 0x7FFFFFFFu ? values.readString(static_cast<int32_t>(group), element) : CString();
  m->unlock();
  return text;
}

// ---- filters ------------------------------------------------------------------------------

void CAudioParam::addFilter(CAudioParamFilter* filter, CParamLock* section) {
  CParamLock lock(this, section);
  filters.append(filter);
  if (!info) return;
  CParamUpdateContext context;
  context.applyNow = 1;
  // The base row as the all-groups record, then every group.
  CAudioParamChange record = makeParamRecord(CAudioParamChange::allGroups, 0, values.getBaseRowElementCount(), true,
                                             this, *info, nullptr);
  record.values = values.baseRow.count > 0 ? values.baseRow.data : nullptr;
  record.data = &values.data;
  filter->onSourceChange(&lock, record, context);
  for (int32_t g = 0; g < values.getGroupCount(); ++g) {
    record.group = static_cast<uint32_t>(g);
    record.count = values.getElementCount(g);
    record.values = record.count > 0 ? values.getGroupValues(g) : nullptr;
    filter->onSourceChange(&lock, record, context);
  }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter) {
  const int32_t i = filters.indexOf(filter);
  if (i >= 0) filters.removeAt(i);
}

// ---- process links --------------------------------------------------------------------------

CAudioProcessLink* CAudioParam::addProcessLink(CAudioParamStorage** out, uint8_t* dirty, uint32_t* groupMask,
                                               int32_t group, int32_t element) {
  if (!collector) return nullptr;
  CAudioProcessLink* link = nullptr;
  {
    CSpinLockGuard guard(collector->poolLock);
    link = collector->takeLink();
    if (!link) return nullptr;
    link->param = this;
    link->dirty = dirty;
    link->groupMask = groupMask;
    link->group = group;
    link->element = element;
    link->prev = lastLink;
    link->next = nullptr;
    link->nextOfNode = nullptr;
    if (lastLink)
      lastLink->next = link;
    else
      firstLink = link;
    lastLink = link;
  }
  uint32_t mask = 0;
  if (audioValues.formatValid) {
    const int32_t n = audioValues.getGroupCount();
    if (group == -1)
      mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    else if (group >= 0 && group < n)
      mask = 1u << (group % 32);
  }
  if (groupMask) *groupMask = mask;
  if (out) *out = &audioValues;
  return link;
}

void CAudioParam::removeProcessLink(CAudioProcessLink* link) {
  if (!link || !collector) return;
  CSpinLockGuard guard(collector->poolLock);
  if (link->prev)
    link->prev->next = link->next;
  else
    firstLink = link->next;
  if (link->next)
    link->next->prev = link->prev;
  else
    lastLink = link->prev;
  collector->returnLink(link);
}

// ---- registries --------------------------------------------------------------------------

void CAudioParam::addRegistry(CAudioParamRegistryBase* registry) {
  std::lock_guard<std::recursive_mutex> guard(registryMutex);
  if (registries.indexOf(registry) < 0) registries.append(registry);
}

void CAudioParam::removeRegistry(CAudioParamRegistryBase* registry) {
  std::lock_guard<std::recursive_mutex> guard(registryMutex);
  const int32_t i = registries.indexOf(registry);
  if (i >= 0) registries.removeAt(i);
}

}  // namespace bvk
