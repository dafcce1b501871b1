#include "Audio/Blocks/CAudioBlock.h"

#include <cstring>

#include "Core/Objects/CCheckedObject.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

void* blockNextFree(const void* samples) { return CAudioBlock::nextFree(samples); }

}  // namespace

// --- CAudioBlockPool -----------------------------------------------------------

void* CAudioBlockPool::operator new(size_t size) { return memAlloc(size); }
void CAudioBlockPool::operator delete(void* p) { memFree(p); }

CAudioBlockPool::~CAudioBlockPool() {
  takeGiven();
  for (uint32_t list = 0; list < listCount; ++list) {
    void* block = freeLists[list];
    while (block) {
      void* next = blockNextFree(block);
      freeBlock(block);
      block = next;
    }
    freeLists[list] = nullptr;
  }
}

double* CAudioBlockPool::newBlock(uint32_t capacity, uint32_t list) {
  void* raw = memAlloc(static_cast<size_t>(capacity) + CAudioBlock::slackBytes);
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + CAudioBlock::headerBytes;
  const uintptr_t samples = (start + CAudioBlock::sampleAlign - 1) & ~(CAudioBlock::sampleAlign - 1);
  CAudioBlock* h = CAudioBlock::header(reinterpret_cast<void*>(samples));
  h->raw = raw;
  h->pool = this;
  h->listIndex = list;
  h->capacity = capacity;
  h->refCount = 1;
  h->madeAhead = 0;
  return reinterpret_cast<double*>(samples);
}

double* CAudioBlockPool::newBlockAhead(uint32_t k) {
  double* block = newBlock(classStep * (k + 1), k);
  CAudioBlock::header(block)->madeAhead = 1;
  std::memset(block, 0, classStep * (k + 1));
  return block;
}

void CAudioBlockPool::freeBlock(void* samples) { memFree(CAudioBlock::header(samples)->raw); }

void* CAudioBlockPool::popClass(uint32_t k) {
  void* block = freeLists[k];
  if (!block) return nullptr;
  void* next = blockNextFree(block);
  freeLists[k] = next;
  if (!next) filledLists[k >> 6] &= ~(uint64_t(1) << (k & 63));
  return block;
}

bool CAudioBlockPool::takeGiven() {
  if (!given.load(std::memory_order_relaxed)) return false;
  void* block = given.exchange(nullptr, std::memory_order_acquire);
  if (!block) return false;
  while (block) {
    void* next = blockNextFree(block);
    const uint32_t list = CAudioBlock::getListIndex(block);
    CAudioBlock::setNextFree(block, freeLists[list]);
    freeLists[list] = block;
    if (list < classCount) filledLists[list >> 6] |= uint64_t(1) << (list & 63);
    block = next;
  }
  return true;
}

void CAudioBlockPool::giveBlocks(uint32_t bytes, uint32_t count) {
  if (bytes > largestClassBytes || count == 0) return;
  const uint32_t k = classOf(bytes);
  void* first = nullptr;
  void* last = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    double* block = newBlockAhead(k);
    CAudioBlock::setNextFree(block, first);
    if (!last) last = block;
    first = block;
  }
  void* head = given.load(std::memory_order_relaxed);
  do {
    CAudioBlock::setNextFree(last, head);
  } while (!given.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
}

double* CAudioBlockPool::allocBlockElsewhere(uint32_t bytes) {
  if (bytes <= largestClassBytes) {
    // The smallest larger class that holds a block.
    const uint32_t k = classOf(bytes);
    const uint64_t low = k < 64 ? filledLists[0] & (~uint64_t(0) << k) : 0;
    const uint64_t high = filledLists[1] & (k < 64 ? ~uint64_t(0) : ~uint64_t(0) << (k - 64));
    if (low) return popFree(static_cast<uint32_t>(__builtin_ctzll(low)));
    if (high) return popFree(64 + static_cast<uint32_t>(__builtin_ctzll(high)));
  }
  return allocBlockSlow(bytes);
}

double* CAudioBlockPool::allocBlockSlow(uint32_t bytes) {
  // Blocks given by another thread first (the inline path found none on the lists).
  if (bytes <= largestClassBytes && takeGiven()) return allocBlock(bytes);
  handOut();
  if (bytes <= largestClassBytes) {
    const uint32_t k = classOf(bytes);
    // The smallest larger class that holds a block.
    for (uint32_t word = k >> 6; word < 2; ++word) {
      uint64_t bits = filledLists[word];
      if (word == k >> 6) bits &= ~uint64_t(0) << (k & 63);
      if (bits) return static_cast<double*>(popClass(word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits))));
    }
    return newBlock(classStep * (k + 1), k);
  }
  // Large blocks: only the first one on the list is tried; one that is too small is
  // given back to the system.
  if (void* block = freeLists[largeList]) {
    freeLists[largeList] = blockNextFree(block);
    if (CAudioBlock::getCapacity(block) >= bytes) return static_cast<double*>(block);
    freeBlock(block);
  }
  return newBlock(bytes, largeList);
}

void CAudioBlockPool::reserve(uint32_t bytes, uint32_t count) {
  if (bytes > largestClassBytes) return;
  takeGiven();  // given blocks count
  const uint32_t k = classOf(bytes);
  uint32_t have = 0;
  for (uint32_t list = k; list < classCount && have < count; ++list) have += countFree(list);
  for (; have < count; ++have) {
    double* block = newBlockAhead(k);
    ++inUse;  // handed back at once
    CAudioBlock::release(block);
  }
}

uint32_t CAudioBlockPool::freeMadeAhead() {
  takeGiven();
  uint32_t freed = 0;
  for (uint32_t list = 0; list < classCount; ++list) {
    // The blocks that stay keep their order.
    void* kept = nullptr;
    void* last = nullptr;
    void* block = freeLists[list];
    while (block) {
      void* next = blockNextFree(block);
      if (CAudioBlock::header(block)->madeAhead) {
        freeBlock(block);
        ++freed;
      } else {
        CAudioBlock::setNextFree(block, nullptr);
        if (last)
          CAudioBlock::setNextFree(last, block);
        else
          kept = block;
        last = block;
      }
      block = next;
    }
    freeLists[list] = kept;
    if (kept)
      filledLists[list >> 6] |= uint64_t(1) << (list & 63);
    else
      filledLists[list >> 6] &= ~(uint64_t(1) << (list & 63));
  }
  return freed;
}

uint32_t CAudioBlockPool::countFree(uint32_t list) const {
  uint32_t n = 0;
  for (const void* block = freeLists[list]; block; block = blockNextFree(block)) ++n;
  return n;
}

uint32_t CAudioBlockPool::countFreeAll() const {
  uint32_t n = 0;
  for (uint32_t list = 0; list < listCount; ++list) n += countFree(list);
  return n;
}

// --- CAudioBlockPoolSet --------------------------------------------------------

void* CAudioBlockPoolSet::operator new(size_t size) { return memAlloc(size); }
void CAudioBlockPoolSet::operator delete(void* p) { memFree(p); }

void CAudioBlockPoolSet::init() { freeAll(); }

CAudioBlockPool* CAudioBlockPoolSet::getPool(int32_t index) {
  if (index < 0) return nullptr;
  if (index >= m_pools.count) m_pools.resize(index + 1);
  CAudioBlockPool*& pool = m_pools[index];
  if (!pool) pool = new CAudioBlockPool();
  return pool;
}

void CAudioBlockPoolSet::addRecord(CChainRecord* record) {
  record->next = m_chain;
  m_chain = record;
}

void CAudioBlockPoolSet::addObject(int32_t key, CCheckedObject* object) {
  auto* node = m_objects.findOrInsert(key);
  if (node->value && node->value != object) delete node->value;
  node->value = object;
}

void CAudioBlockPoolSet::freeAll() {
  for (auto* n = m_objects.first(); n; n = m_objects.next(n)) delete n->value;
  m_objects.destroy();
  while (m_chain) {
    CChainRecord* next = m_chain->next;
    memFree(m_chain);
    m_chain = next;
  }
  for (int32_t i = m_pools.count - 1; i >= 0; --i) delete m_pools[i];
  m_pools.resizeDiscard(0);
}

}  // namespace bvk
