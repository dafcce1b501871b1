#include "Audio/Presets/CAudioParamUndo.h"

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

constexpr int32_t allGroupsKey = static_cast<int32_t>(CAudioParamChange::allGroups);

// Appends n values of a storage's row to the row: numbers as they are, string and raw
// ids as copies of their items in the snapshot's data.
void copyValues(CAudioParamUndoRow& row, const double* values, int32_t elements, int32_t es, bool items,
                const CAudioParamData& source, CAudioParamData& data) {
  const int64_t n = static_cast<int64_t>(elements) * es;
  row.count = 0;
  row.values.clear();
  if (n <= 0 || !values || n >= 0x7FFFFFFF || !row.values.ensure(static_cast<int32_t>(n))) return;
  for (int64_t j = 0; j < n; ++j)
    row.values.data[j] = items ? static_cast<double>(data.copyItem(paramDataIdOf(values[j]), source)) : values[j];
  row.values.count = static_cast<int32_t>(n);
  row.count = elements;
}

void removeItems(const CAudioParamUndoRow& row, CAudioParamData& data) {
  for (int32_t j = 0; j < row.values.count; ++j) data.removeItem(paramDataIdOf(row.values[j]));
}

bool sameFormat(const CAudioParamUndoSnapshot& a, const CAudioParamUndoSnapshot& b) {
  return a.group == b.group && a.elementSize == b.elementSize && a.dataType == b.dataType &&
         a.singleGroup == b.singleGroup && a.singleElement == b.singleElement;
}

}  // namespace

// ---- snapshots ------------------------------------------------------------------------

void CAudioParamUndoSide::clearGroups() {
  for (int32_t i = groups.count; i-- > 0;) memDelete(groups[i]);
  groups.clear();
}

void* CAudioParamUndoSnapshot::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamUndoSnapshot::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

bool CAudioParamUndoSnapshot::isAllGroups() const { return group == allGroupsKey; }

bool CAudioParamUndoSnapshot::hasFormatOf(const CAudioParamStorage& s) const {
  return elementSize == s.elementSize && dataType == s.dataType && singleGroup == s.singleGroup &&
         singleElement == s.singleElement;
}

void CAudioParamUndoSnapshot::clearSide(CAudioParamUndoSide& side) {
  const bool items = dataType == 1 || dataType == 2;
  if (items) {
    removeItems(side.row, data);
    for (int32_t i = 0; i < side.groups.count; ++i) removeItems(*side.groups[i], data);
  }
  side.row.count = 0;
  side.row.values.clear();
  side.clearGroups();
  side.whole = 0;
}

void CAudioParamUndoSnapshot::recordSide(CAudioParamUndoSide& side, const CAudioParamStorage& s, bool absent) {
  clearSide(side);
  if (absent || !s.formatValid || s.elementSize < 1) return;
  const int32_t es = s.elementSize;
  const bool items = s.isItemType();
  if (!isAllGroups()) {
    const int32_t n = s.getElementCount(group);
    if (n >= 1) copyValues(side.row, s.getGroupValues(group), n, es, items, s.data, data);
    return;
  }
  // The whole value: the base row, then every group.
  copyValues(side.row, s.baseRow.count > 0 ? s.baseRow.data : nullptr, s.getBaseRowElementCount(), es, items,
             s.data, data);
  const int32_t groups = s.getGroupCount();
  if (!side.groups.ensure(groups)) return;
  for (int32_t g = 0; g < groups; ++g) {
    CAudioParamUndoRow* row = memNew<CAudioParamUndoRow>();
    if (!row) return;
    side.groups.append(row);
    copyValues(*row, s.getGroupValues(g), s.getElementCount(g), es, items, s.data, data);
  }
  side.whole = 1;
}

void CAudioParamUndoSnapshot::copySide(CAudioParamUndoSide& side, const CAudioParamUndoSnapshot& from,
                                       const CAudioParamUndoSide& source) {
  clearSide(side);
  const bool items = dataType == 1 || dataType == 2;
  const int32_t es = elementSize > 0 ? elementSize : 1;
  copyValues(side.row, source.row.values.count > 0 ? source.row.values.data : nullptr, source.row.count, es, items,
             from.data, data);
  if (!side.groups.ensure(source.groups.count)) return;
  for (int32_t g = 0; g < source.groups.count; ++g) {
    CAudioParamUndoRow* row = memNew<CAudioParamUndoRow>();
    if (!row) return;
    side.groups.append(row);
    const CAudioParamUndoRow& src = *source.groups[g];
    copyValues(*row, src.values.count > 0 ? src.values.data : nullptr, src.count, es, items, from.data, data);
  }
  side.whole = source.whole;
}

CAudioParamUndoSnapshot* CAudioParamUndoSnapshot::clone() const {
  auto* copy = new CAudioParamUndoSnapshot();
  if (!copy) return nullptr;
  copy->group = group;
  copy->elementSize = elementSize;
  copy->dataType = dataType;
  copy->singleGroup = singleGroup;
  copy->singleElement = singleElement;
  copy->copySide(copy->before, *this, before);
  copy->copySide(copy->after, *this, after);
  return copy;
}

void CAudioParamUndoSnapshot::applySide(const CAudioParamUndoSide& side, CAudioParam* param, void* sender,
                                        const CParamUpdateContext& context) const {
  CParamLock lock(param, nullptr);
  CAudioParamChange record;
  record.group = static_cast<uint32_t>(group);
  record.firstElement = 0;
  record.count = side.row.count;
  record.truncate = 1;
  record.sender = sender;
  record.elementSize = elementSize;
  record.dataType = static_cast<uint32_t>(dataType);
  record.singleGroup = singleGroup;
  record.singleElement = singleElement;
  record.values = side.row.count > 0 ? side.row.values.data : nullptr;
  record.data = &data;
  param->applyChange(record, &lock, context);
  if (!side.whole) return;
  // A whole value: the 9999 record above set the format and the base row (and group
  // 0 from it); every group follows with its own row.
  for (int32_t g = 0; g < side.groups.count; ++g) {
    const CAudioParamUndoRow& row = *side.groups[g];
    record.group = static_cast<uint32_t>(g);
    record.count = row.count;
    record.values = row.count > 0 ? row.values.data : nullptr;
    param->applyChange(record, &lock, context);
  }
}

// ---- a parameter's snapshots ---------------------------------------------------------------

CAudioParamValueBlob::~CAudioParamValueBlob() {
  for (int32_t i = snapshots.count; i-- > 0;) delete snapshots[i];
  snapshots.clear();
}

CAudioParamUndoSnapshot* CAudioParamValueBlob::find(int32_t group) const {
  for (int32_t i = 0; i < snapshots.count; ++i)
    if (snapshots[i]->group == group) return snapshots[i];
  return nullptr;
}

// ---- steps ----------------------------------------------------------------------------------

void* CAudioParamUndoStep::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamUndoStep::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

void CAudioParamUndoStep::destroy(CAudioParamUndoStep*& slot) {
  delete slot;
  slot = nullptr;
}

void CAudioParamUndoStep::recordBefore(const CString& path, int32_t group, const CAudioParamStorage& storage,
                                       bool absent) {
  SnapshotMap::Node* entry = snapshots.findOrInsert(path);
  if (!entry || entry->value.find(group)) return;  // the first before side of a group wins
  if (!entry->value.snapshots.ensure(entry->value.snapshots.count + 1)) return;
  auto* snapshot = new CAudioParamUndoSnapshot();
  if (!snapshot) return;
  snapshot->group = group;
  snapshot->elementSize = storage.elementSize;
  snapshot->dataType = storage.dataType;
  snapshot->singleGroup = storage.singleGroup;
  snapshot->singleElement = storage.singleElement;
  snapshot->recordSide(snapshot->before, storage, absent);
  entry->value.snapshots.append(snapshot);
}

void CAudioParamUndoStep::recordAfter(const CString& path, int32_t group, const CAudioParamStorage& storage,
                                      bool absent) {
  SnapshotMap::Node* entry = snapshots.find(path);
  if (!entry) return;
  CAudioParamUndoSnapshot* snapshot = entry->value.find(group);
  if (snapshot && snapshot->hasFormatOf(storage)) snapshot->recordSide(snapshot->after, storage, absent);
  // A whole value recorded in this step follows every later write of the parameter.
  CAudioParamUndoSnapshot* whole = entry->value.find(allGroupsKey);
  if (whole && whole != snapshot && whole->hasFormatOf(storage)) whole->recordSide(whole->after, storage, false);
}

bool CAudioParamUndoStep::mergeFrom(const CAudioParamUndoStep& newer) {
  if (snapshots.count != newer.snapshots.count) return false;
  for (SnapshotMap::Node *a = snapshots.first(), *b = newer.snapshots.first(); a && b;
       a = SnapshotMap::next(a), b = SnapshotMap::next(b)) {
    if (a->key != b->key || a->value.snapshots.count != b->value.snapshots.count) return false;
    for (int32_t i = 0; i < a->value.snapshots.count; ++i) {
      const CAudioParamUndoSnapshot& x = *a->value.snapshots[i];
      const CAudioParamUndoSnapshot& y = *b->value.snapshots[i];
      if (!sameFormat(x, y) || x.after.row.count != y.after.row.count ||
          x.after.groups.count != y.after.groups.count)
        return false;
    }
  }
  for (SnapshotMap::Node *a = snapshots.first(), *b = newer.snapshots.first(); a && b;
       a = SnapshotMap::next(a), b = SnapshotMap::next(b)) {
    for (int32_t i = 0; i < a->value.snapshots.count; ++i) {
      CAudioParamUndoSnapshot& x = *a->value.snapshots[i];
      const CAudioParamUndoSnapshot& y = *b->value.snapshots[i];
      x.copySide(x.after, y, y.after);
    }
  }
  return true;
}

void CAudioParamUndoStep::apply(CAudioParamCollector* collector, bool afterSide) const {
  if (!collector) return;
  CAudioParamChangeList batch;
  CParamUpdateContext context;
  context.batch = &batch;
  for (SnapshotMap::Node* n = snapshots.first(); n; n = SnapshotMap::next(n)) {
    CAudioParam* param = collector->getParam(n->key);
    if (!param) continue;
    const CArray<CAudioParamUndoSnapshot*>& list = n->value.snapshots;
    // Undone from the last write back to the first, redone in recording order.
    for (int32_t k = 0; k < list.count; ++k) {
      const CAudioParamUndoSnapshot* s = list[afterSide ? k : list.count - 1 - k];
      s->applySide(afterSide ? s->after : s->before, param, const_cast<CAudioParamUndoStep*>(this), context);
    }
  }
  collector->mergeChangeList(&batch);
  CAudioParamCollector::freeChangeList(&batch);
}

int32_t CAudioParamUndoStep::countSnapshots() const {
  int32_t n = 0;
  for (SnapshotMap::Node* e = snapshots.first(); e; e = SnapshotMap::next(e)) n += e->value.snapshots.count;
  return n;
}

CAudioParamUndoStep* CAudioParamUndoStep::clone() const {
  auto* copy = new CAudioParamUndoStep(title);
  if (!copy) return nullptr;
  copy->mergeable = mergeable;
  copy->mergeKey = mergeKey;
  for (SnapshotMap::Node* e = snapshots.first(); e; e = SnapshotMap::next(e)) {
    SnapshotMap::Node* target = copy->snapshots.findOrInsert(e->key);
    if (!target || !target->value.snapshots.ensure(e->value.snapshots.count)) break;
    for (int32_t i = 0; i < e->value.snapshots.count; ++i)
      if (CAudioParamUndoSnapshot* s = e->value.snapshots[i]->clone()) target->value.snapshots.append(s);
  }
  return copy;
}

// ---- step lists -------------------------------------------------------------------------------

void* CAudioParamUndoStepList::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamUndoStepList::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CAudioParamUndoStepList::~CAudioParamUndoStepList() { truncate(0); }

void CAudioParamUndoStepList::destroy(CAudioParamUndoStepList*& slot) {
  delete slot;
  slot = nullptr;
}

void CAudioParamUndoStepList::truncate(int32_t index) {
  if (index < 0) index = 0;
  while (steps.count > index) {
    CAudioParamUndoStep::destroy(steps.data[steps.count - 1]);
    --steps.count;
  }
  if (position > steps.count) position = steps.count;
}

CAudioParamUndoStepList* CAudioParamUndoStepList::clone() const {
  auto* copy = new CAudioParamUndoStepList();
  if (!copy) return nullptr;
  if (copy->steps.ensure(steps.count)) {
    for (int32_t i = 0; i < steps.count; ++i) {
      CAudioParamUndoStep* s = steps[i]->clone();
      if (!s) break;
      copy->steps.append(s);
    }
  }
  copy->position = position < copy->steps.count ? position : copy->steps.count;
  return copy;
}

// ---- the history -------------------------------------------------------------------------------

CAudioParamUndo::~CAudioParamUndo() { CAudioParamUndoStepList::destroy(history); }

CError* CAudioParamUndo::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const int32_t n = getAttrInt("undo-count-max");
  maxStepCount = n >= 5 ? n : minimumStepCount;
  return nullptr;
}

void CAudioParamUndo::addStep(CAudioParamUndoStep* step) {
  if (!step) return;
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (step->countSnapshots() == 0) {
    CAudioParamUndoStep::destroy(step);
    return;
  }
  if (!history) {
    history = new CAudioParamUndoStepList();
    if (!history) {
      CAudioParamUndoStep::destroy(step);
      return;
    }
  }
  CAudioParamUndoStepList& h = *history;
  if (h.position >= 1 && step->mergeable) {
    CAudioParamUndoStep* last = h.steps[h.position - 1];
    if (last->mergeable && last->mergeKey == step->mergeKey && last->mergeFrom(*step)) {
      CAudioParamUndoStep::destroy(step);
      return;
    }
  }
  h.truncate(h.position);
  if (!h.steps.ensure(h.steps.count + 1)) {
    CAudioParamUndoStep::destroy(step);
    return;
  }
  if (h.steps.count >= maxStepCount && h.steps.count > 0) {
    CAudioParamUndoStep::destroy(h.steps.data[0]);
    h.steps.removeAt(0);
  } else {
    ++h.position;
  }
  h.steps.append(step);
  onHistoryChanged();
}

void CAudioParamUndo::gotoStep(int32_t target, bool notify) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  if (target < 0 || !history || target > history->getCount() || target == history->position) return;
  CAudioParamUndoStepList& h = *history;
  while (h.position > target) {
    --h.position;
    h.steps[h.position]->applyBefore(collector);
  }
  while (h.position < target) {
    h.steps[h.position]->applyAfter(collector);
    ++h.position;
  }
  if (notify) onHistoryChanged();
}

void CAudioParamUndo::getStepTitles(CStringArray& titles, int32_t& position) {
  titles.clear();
  titles.addText("Undo history start");
  std::lock_guard<std::recursive_mutex> guard(mutex);
  position = 0;
  if (!history) return;
  for (int32_t i = 0; i < history->getCount(); ++i) titles.addCopy(history->steps[i]->title);
  position = history->position;
}

void CAudioParamUndo::clearHistory() {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParamUndoStepList::destroy(history);
  onHistoryChanged();
}

void CAudioParamUndo::swapHistory(CAudioParamUndoStepList*& oldSlot, CAudioParamUndoStepList*& newSlot) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParamUndoStepList* running = history;
  history = nullptr;
  if (&oldSlot != &newSlot) {
    CAudioParamUndoStepList::destroy(oldSlot);
    oldSlot = running;
    history = newSlot;
    newSlot = nullptr;
  } else {
    // One slot for both: the running history and the slot's change places.
    history = oldSlot;
    oldSlot = running;
  }
  onHistoryChanged();
}

void CAudioParamUndo::copyHistory(CAudioParamUndoStepList*& slot) {
  std::lock_guard<std::recursive_mutex> guard(mutex);
  CAudioParamUndoStepList::destroy(slot);
  if (history) slot = history->clone();
}

}  // namespace bvk
