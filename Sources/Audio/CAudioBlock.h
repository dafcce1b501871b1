// Audio blocks: pooled, reference-counted arrays of 64-bit samples. A block is always
// handled through the pointer to its first sample; its header lies just before it.
// A producer takes a fresh block from its pool (count 1), a consumer that passes a block
// on unchanged adds a reference, and every holder releases its reference when it is
// done; a block whose last reference goes returns to a free list of its pool, so that
// after the first sub-blocks nothing is allocated any more.
//
// Nothing here locks: a pool and its blocks belong to the one thread that runs the
// instance's block loop.
#pragma once
#include <cstdint>
#include <cstring>

#include "Core/CArray.h"

namespace bvk {

class CAudioBlockPool;

// Header of a block, immediately before its samples (which start on a 16-byte boundary).
struct CAudioBlock {
  void* raw;               // what the allocator returned: the only pointer ever freed
  CAudioBlockPool* pool;   // the pool whose free list the block returns to
  uint32_t listIndex;      // 0..127 a size class, 128 the list of large blocks
  uint32_t capacity;       // usable bytes
  uint32_t refCount;       // holders; 1 while fresh and while on a free list

  static constexpr uint32_t largeList = 128;

  static CAudioBlock* header(const double* samples) {
    return reinterpret_cast<CAudioBlock*>(reinterpret_cast<uintptr_t>(samples) - sizeof(CAudioBlock));
  }
  // One more holder.
  static void addRef(double* samples) { ++header(samples)->refCount; }
  // One holder less; the last one puts the block back on its pool's list.
  static inline void release(double* samples);
  // release for the block *slot points at; a null block is ignored. The slot is kept.
  static void releaseRef(double** slot) {
    if (*slot) release(*slot);
  }
};

// One pool: 128 size classes of 512-byte steps (512 to 65,536 bytes) and one list of
// larger blocks, each of its own size. Free lists are last in, first out; a free
// block's first 8 sample bytes link to the next free block of its list.
class CAudioBlockPool {
 public:
  static constexpr uint32_t classStep = 512;
  static constexpr uint32_t classCount = 128;
  static constexpr uint32_t largestClassBytes = classStep * classCount;  // 65,536

  double* heads[classCount + 1] = {};

  CAudioBlockPool() = default;
  ~CAudioBlockPool() { freeBlocks(); }
  CAudioBlockPool(const CAudioBlockPool&) = delete;
  CAudioBlockPool& operator=(const CAudioBlockPool&) = delete;

  // A block of at least `bytes` (at least 1) with reference count 1; its contents are
  // not cleared. Null only when no memory was obtained for a new block.
  double* allocBlock(uint32_t bytes);

  // Frees every block on the free lists (blocks still held are not reached).
  void freeBlocks();

  // Blocks on the free lists (all lists, or one).
  int32_t freeCount() const;
  int32_t freeCount(uint32_t list) const;

  // Test seam: after `count` more new blocks, making a new block fails (allocBlock
  // returns null) until the limit is lifted with -1. Blocks taken from a free list are
  // not counted. Process-wide; for tests of failure paths only.
  static void setNewBlockLimit(int32_t count);

  // Puts a block on its free list (under the address sanitizer, all but its link word
  // becomes unreadable until it is handed out again).
  void push(double* samples) {
    CAudioBlock* h = CAudioBlock::header(samples);
    std::memcpy(samples, &heads[h->listIndex], sizeof(double*));
    heads[h->listIndex] = samples;
    CMemPool::poisonFreeBlock(samples, h->capacity);
  }
};

inline void CAudioBlock::release(double* samples) {
  CAudioBlock* h = header(samples);
  if (h->refCount > 1)
    --h->refCount;
  else
    h->pool->push(samples);
}

// The pools of one plug-in instance, indexed by a small number; a pool is created on
// first request.
class CAudioBlockPoolSet {
 public:
  CAudioBlockPoolSet() = default;
  ~CAudioBlockPoolSet() { freeAll(); }
  CAudioBlockPoolSet(const CAudioBlockPoolSet&) = delete;
  CAudioBlockPoolSet& operator=(const CAudioBlockPoolSet&) = delete;

  // Empties the set (no pools). A set that holds pools frees them first.
  void init() { freeAll(); }
  // The pool at the index (0 or more), created when missing; null when no memory was
  // obtained for the array or the pool.
  CAudioBlockPool* getPool(int32_t index);
  // Frees every pool from the last index to the first, with every block on its free
  // lists, then the array storage.
  void freeAll();

  int32_t poolCount() const { return m_pools.count; }

 private:
  CArray<CAudioBlockPool*> m_pools;
};

}  // namespace bvk
