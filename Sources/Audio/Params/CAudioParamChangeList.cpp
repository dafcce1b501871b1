#include "Audio/Params/CAudioParamChangeList.h"

#include <cstring>

#include "Audio/Params/CAudioParam.h"
#include "Core/Memory/CPoolMap.h"
#include "Platform/CMemPool.h"

namespace bvk {

// ---- node ------------------------------------------------------------------------------

void* CAudioParamChangeNode::operator new(size_t size) noexcept { return memAlloc(size); }
void CAudioParamChangeNode::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

bool CAudioParamChangeNode::fill(const double* values, int64_t doubles, const CAudioParamData* source) {
  change.values = nullptr;
  if (doubles <= 0 || !values) return true;
  if (doubles >= 0x7FFFFFFF || !buffer.ensure(static_cast<int32_t>(doubles))) return false;
  if (change.isItemType()) {
    for (int64_t j = 0; j < doubles; ++j)
      buffer.data[j] = static_cast<double>(source ? data.copyItem(paramDataIdOf(values[j]), *source) : 0);
  } else {
    std::memcpy(buffer.data, values, static_cast<size_t>(doubles) * sizeof(double));
  }
  buffer.count = static_cast<int32_t>(doubles);
  change.values = buffer.data;
  return true;
}

CAudioParamChangeNode* CAudioParamChangeNode::create(CAudioParam* param, const CAudioParamChange& record) {
  CAudioParamChangeNode* node = new CAudioParamChangeNode();
  if (!node) return nullptr;
  node->param = param;
  node->serial = param ? param->changeSerial.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
  node->change = record;
  node->change.data = &node->data;
  if (!node->fill(record.values, record.valueCount(), record.data)) {
    delete node;
    return nullptr;
  }
  return node;
}

void CAudioParamChangeNode::destroy(CAudioParamChangeNode* node) { delete node; }

bool CAudioParamChangeNode::merge(const CAudioParamChange& c) {
  CAudioParamChange& n = change;
  if (c.group == CAudioParamChange::allGroups || n.group == CAudioParamChange::allGroups || c.group != n.group)
    return false;
  if (c.elementSize != n.elementSize || c.dataType != n.dataType || c.singleGroup != n.singleGroup ||
      c.singleElement != n.singleElement || c.elementSize < 1 || c.count < 0 || n.count < 0 || c.firstElement < 0 ||
      n.firstElement < 0 || (c.count > 0 && !c.values) || (n.count > 0 && !n.values))
    return false;
  const int64_t p = n.firstElement;
  const int64_t q = p + n.count;
  const int64_t a = c.firstElement;
  const int64_t b = a + c.count;
  // The new range [s, e): [s, a) and [b, e) keep the node's elements, [a, b) takes
  // the record's.
  int64_t s = 0;
  int64_t e = 0;
  uint8_t truncate = n.truncate;
  if (a <= p) {
    if (c.truncate) {
      s = a, e = b, truncate = 1;
    } else if (b < p) {
      return false;
    } else {
      s = a;
      e = b >= q ? b : q;
    }
  } else {
    if (a > q) return false;
    s = p;
    e = b > q ? b : q;
    if (c.truncate) e = b, truncate = 1;
  }
  const int64_t es = n.elementSize;
  const int64_t total = (e - s) * es;
  if (e - s >= 0x7FFFFFFF || total >= 0x7FFFFFFF) return false;
  // Room first (the buffer may move), so that nothing changes when memory runs out.
  CArray<double> merged;
  if (total > 0 && (!buffer.ensure(static_cast<int32_t>(total)) || !merged.ensure(static_cast<int32_t>(total))))
    return false;
  n.values = n.count > 0 ? buffer.data : nullptr;
  const bool items = n.isItemType();
  for (int64_t k = s; k < e; ++k) {
    double* dst = merged.data + (k - s) * es;
    if (k >= a && k < b) {
      const double* src = c.values + (k - a) * es;
      for (int64_t j = 0; j < es; ++j)
        dst[j] = items ? static_cast<double>(c.data ? data.copyItem(paramDataIdOf(src[j]), *c.data) : 0) : src[j];
    } else {
      std::memcpy(dst, n.values + (k - p) * es, static_cast<size_t>(es) * sizeof(double));
    }
  }
  if (items) {
    // The node's items that the merged node no longer names.
    for (int64_t k = p; k < q; ++k) {
      if ((k >= a && k < b) || k >= e) {
        for (int64_t j = 0; j < es; ++j) data.removeItem(paramDataIdOf(n.values[(k - p) * es + j]));
      }
    }
  }
  if (total > 0) std::memcpy(buffer.data, merged.data, static_cast<size_t>(total) * sizeof(double));
  buffer.count = static_cast<int32_t>(total);
  n.firstElement = static_cast<int32_t>(s);
  n.count = static_cast<int32_t>(e - s);
  n.truncate = truncate;
  n.values = total > 0 ? buffer.data : nullptr;
  n.sender = c.sender;
  return true;
}

// ---- list ------------------------------------------------------------------------------

void CAudioParamChangeList::append(CAudioParamChangeNode* node) {
  node->next = nullptr;
  if (tail)
    tail->next = node;
  else
    head = node;
  tail = node;
}

void CAudioParamChangeList::appendList(CAudioParamChangeList& other) {
  if (!other.head) return;
  if (tail)
    tail->next = other.head;
  else
    head = other.head;
  tail = other.tail;
  other.head = other.tail = nullptr;
}

void CAudioParamChangeList::clear() {
  for (CAudioParamChangeNode* n = head; n;) {
    CAudioParamChangeNode* next = n->next;
    CAudioParamChangeNode::destroy(n);
    n = next;
  }
  head = tail = nullptr;
}

int32_t CAudioParamChangeList::count() const {
  int32_t c = 0;
  for (const CAudioParamChangeNode* n = head; n; n = n->next) ++c;
  return c;
}

bool CAudioParamChangeList::findAndMerge(CAudioParam* param, const CAudioParamChange& record) {
  if (record.group == CAudioParamChange::allGroups) return false;
  CAudioParamChangeNode* candidate = nullptr;
  for (CAudioParamChangeNode* n = head; n; n = n->next) {
    if (n->param != param) continue;
    if (n->change.group == CAudioParamChange::allGroups)
      candidate = nullptr;
    else if (n->change.group == record.group)
      candidate = n;
  }
  return candidate && candidate->merge(record);
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& batch, CAudioParamChangeList& spent) {
  // Parameter -> group -> last queued node of that group since the parameter's last
  // group-9999 node.
  using CGroupIndex = CPoolIntMap<CAudioParamChangeNode*>;
  CPoolAddrMap<CGroupIndex> index;
  auto note = [&index](CAudioParamChangeNode* n) {
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n->param));
    if (n->change.group == CAudioParamChange::allGroups) {
      if (auto* entry = index.find(key)) index.remove(entry);
      return;
    }
    if (auto* entry = index.findOrInsert(key)) entry->value.insert(static_cast<int32_t>(n->change.group), n);
  };
  for (CAudioParamChangeNode* n = head; n; n = n->next) note(n);
  while (CAudioParamChangeNode* n = batch.head) {
    batch.head = n->next;
    if (!batch.head) batch.tail = nullptr;
    n->next = nullptr;
    CAudioParamChangeNode* target = nullptr;
    if (n->change.group != CAudioParamChange::allGroups) {
      if (CGroupIndex* groups = index.get(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n->param)))) {
        if (CAudioParamChangeNode** last = groups->get(static_cast<int32_t>(n->change.group))) target = *last;
      }
    }
    if (target && target->merge(n->change)) {
      spent.append(n);
      continue;
    }
    append(n);
    note(n);
  }
}

}  // namespace bvk
