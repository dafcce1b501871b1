#include "Audio/CAudioBlock.h"

#include "Core/CMemPool.h"

namespace bvk {

namespace {

// Header and alignment slack requested with every block.
constexpr uint32_t kBlockSlack = 48;
static_assert(sizeof(CAudioBlock) + 15 <= kBlockSlack, "the header and its alignment fit in the slack");

// New blocks still allowed before making one fails; negative: no limit (test seam).
int32_t gNewBlockLimit = -1;

double* linkOf(double* samples) {
  double* next;
  std::memcpy(&next, samples, sizeof next);
  return next;
}

// Takes the first block off a list.
double* popFront(double*& head) {
  double* samples = head;
  head = linkOf(samples);
  CMemPool::unpoisonBlock(samples, CAudioBlock::header(samples)->capacity);
  return samples;
}

double* newBlock(CAudioBlockPool* pool, uint32_t list, uint32_t capacity) {
  if (gNewBlockLimit == 0) return nullptr;
  if (gNewBlockLimit > 0) --gNewBlockLimit;
  void* raw = memAlloc(size_t(capacity) + kBlockSlack);
  if (!raw) return nullptr;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(raw) + sizeof(CAudioBlock) + 15) & ~uintptr_t(15);
  double* samples = reinterpret_cast<double*>(first);
  CAudioBlock* h = CAudioBlock::header(samples);
  h->raw = raw;
  h->pool = pool;
  h->listIndex = list;
  h->capacity = capacity;
  h->refCount = 1;
  return samples;
}

}  // namespace

void CAudioBlockPool::setNewBlockLimit(int32_t count) { gNewBlockLimit = count < 0 ? -1 : count; }

double* CAudioBlockPool::allocBlock(uint32_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes <= largestClassBytes) {
    const uint32_t k = (bytes - 1) / classStep;
    if (heads[k]) return popFront(heads[k]);
    return newBlock(this, k, classStep * (k + 1));
  }
  if (heads[classCount]) {
    double* samples = popFront(heads[classCount]);
    CAudioBlock* h = CAudioBlock::header(samples);
    if (h->capacity >= bytes) return samples;
    memFree(h->raw);
  }
  return newBlock(this, classCount, bytes);
}

void CAudioBlockPool::freeBlocks() {
  for (double*& head : heads)
    while (head) memFree(CAudioBlock::header(popFront(head))->raw);
}

int32_t CAudioBlockPool::freeCount(uint32_t list) const {
  int32_t n = 0;
  for (double* s = heads[list]; s; s = linkOf(s)) ++n;
  return n;
}

int32_t CAudioBlockPool::freeCount() const {
  int32_t n = 0;
  for (uint32_t list = 0; list <= classCount; ++list) n += freeCount(list);
  return n;
}

CAudioBlockPool* CAudioBlockPoolSet::getPool(int32_t index) {
  if (index < 0) return nullptr;
  if (index >= m_pools.count && !m_pools.resize(index + 1)) return nullptr;
  CAudioBlockPool*& slot = m_pools[index];
  if (!slot) slot = memNew<CAudioBlockPool>();
  return slot;
}

void CAudioBlockPoolSet::freeAll() {
  for (int32_t i = m_pools.count; i-- > 0;) memDelete(m_pools[i]);
  m_pools.resizeDiscard(0);
}

}  // namespace bvk
