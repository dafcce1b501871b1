// Audio blocks: pooled, reference-counted buffers of samples that travel through the
// process graph, the pools that recycle them and the per-instance set of pools.
//
// A block is always handled through the pointer to its first sample; its header lies
// just before that. A producer takes a fresh block (count 1) from the pool, a holder
// that passes it on unchanged raises the count, and every holder releases it when the
// sub-block is done: the last release puts the block back on its pool's free list.
// A request whose size class has no free block takes one of the smallest larger class
// that has (a block returns to its own class). So once the pool holds as many blocks of
// the largest size in use as were in use at one time, taking and releasing blocks
// touches no allocator at all: reserve makes sure of that before processing starts.
//
// Nothing here locks: a pool and its blocks belong to the one thread that runs the
// instance's block loop; the set is built and freed while no block loop runs. The one
// exception is giveBlocks, by which another thread hands a running pool new blocks
// ahead of a need (a higher oversampling factor): they wait on a list of their own,
// which the pool's thread takes over, without a lock, the next time its lists lack a
// block.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Platform/CodePlacement.h"

namespace bvk {

class CAudioBlockPool;
class CCheckedObject;

// The header in front of a block's samples.
struct CAudioBlock {
  void* raw;                // what the allocator returned; the only pointer ever freed
  CAudioBlockPool* pool;    // whose free list the block returns to
  uint32_t listIndex;       // 0..127 size class, 128 the list of large blocks
  uint32_t capacity;        // usable bytes
  uint32_t refCount;        // holders; 1 while fresh and while on a free list
  uint32_t madeAhead;       // 1 for a block made ahead of use (reserve, giveBlocks), else 0

  static constexpr uint32_t headerBytes = 32;
  // Slack requested beyond the capacity: the header and the alignment of the samples.
  static constexpr uint32_t slackBytes = 48;
  // The samples start on this boundary (wider than the 16 bytes required).
  static constexpr uintptr_t sampleAlign = 32;

  static CAudioBlock* header(const void* samples) {
    return reinterpret_cast<CAudioBlock*>(reinterpret_cast<uintptr_t>(samples) - headerBytes);
  }
  static uint32_t getCapacity(const void* samples) { return header(samples)->capacity; }
  static uint32_t getRefCount(const void* samples) { return header(samples)->refCount; }
  static uint32_t getListIndex(const void* samples) { return header(samples)->listIndex; }

  // One more holder, or n more.
  static void addRef(const void* samples) { ++header(samples)->refCount; }
  static void addRefs(const void* samples, uint32_t n) { header(samples)->refCount += n; }
  // One holder less; the last one puts the block on its pool's list (count stays 1).
  // The samples pointer must not be null. Inline: every holder of every block of every
  // sub-block calls it (always inlined: the compiler would not, in the longer loops).
  __attribute__((always_inline)) static inline void release(const void* samples);

  // The link of a free block to the next one on its list (its first 8 bytes).
  static void* nextFree(const void* samples) {
    void* next;
    std::memcpy(&next, samples, sizeof next);
    return next;
  }
  static void setNextFree(void* samples, void* next) { std::memcpy(samples, &next, sizeof next); }
  // release for the block the pointer holds; a null block is ignored. The holder's
  // pointer is left as it was.
  template <class T>
  static void releaseRef(T* const* holder) {
    if (*holder) release(*holder);
  }
};

static_assert(sizeof(CAudioBlock) == CAudioBlock::headerBytes, "audio block header layout");

class CAudioBlockPool {
 public:
  static constexpr uint32_t classCount = 128;
  static constexpr uint32_t classStep = 512;
  static constexpr uint32_t largestClassBytes = classCount * classStep;  // 65,536
  static constexpr uint32_t largeList = classCount;                      // list index 128
  static constexpr uint32_t listCount = classCount + 1;

  CAudioBlockPool() = default;
  // Frees every block on the free lists. Blocks still held are not reachable here
  // and are left alone.
  ~CAudioBlockPool();
  CAudioBlockPool(const CAudioBlockPool&) = delete;
  CAudioBlockPool& operator=(const CAudioBlockPool&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  // A block of at least `bytes` usable bytes (0 counts as 1) with reference count 1;
  // contents not cleared: from the free list of its size class, else from that of the
  // smallest larger class with a free block (not for large blocks), else new. Never
  // fails. Inline where the size class's list holds a block (every module takes its
  // blocks so, every sub-block).
  __attribute__((always_inline)) double* allocBlock(uint32_t bytes) {
    const uint32_t k = classOf(bytes);
    if (bytes <= largestClassBytes && freeLists[k]) return popFree(k);
    return allocBlockElsewhere(bytes);
  }
  template <class T>
  T* allocBlockAs(uint32_t bytes) {
    return reinterpret_cast<T*>(allocBlock(bytes));
  }

  // Size class of a request of at most 65,536 bytes.
  static uint32_t classOf(uint32_t bytes) { return bytes ? (bytes - 1) / classStep : 0; }

  // Inspection: the blocks on one list (walks the list).
  uint32_t countFree(uint32_t list) const;
  uint32_t countFreeAll() const;

  // Makes sure that at least count free blocks of `bytes` bytes or more (at most
  // 65,536) wait on the lists, adding blocks of the size class of `bytes`. For set-up
  // time, not for the audio thread.
  void reserve(uint32_t bytes, uint32_t count);
  // From any thread but the pool's own (which may be running): count new blocks of the
  // size class of `bytes` (at most 65,536), written once, join the free lists the next
  // time the pool's thread finds none of the size it asks for.
  void giveBlocks(uint32_t bytes, uint32_t count);
  // Frees the blocks made ahead (reserve, giveBlocks) that lie on the free lists, so that
  // a reserve for a smaller graph (a lower oversampling factor, fewer channels) does not
  // keep those of a larger one; returns how many. Blocks made on demand stay, and so do
  // made-ahead blocks still held: they are freed here once they come back. For set-up
  // time, when the pool's thread does not run.
  uint32_t freeMadeAhead();
  // Blocks handed out and not yet back, and the most of them at one time since
  // restartPeak.
  uint32_t blocksInUse() const { return inUse; }
  uint32_t peakBlocksInUse() const { return peakInUse; }
  void restartPeak() { peakInUse = inUse; }

  // Free-list heads (samples pointers); a free block's first 8 bytes link to the next.
  void* freeLists[listCount] = {};
  // Blocks another thread gave (giveBlocks), linked the same way.
  std::atomic<void*> given{nullptr};
  // Bit k of word k / 64 is set while list k of the size classes holds a block.
  uint64_t filledLists[2] = {};
  uint32_t inUse = 0;
  uint32_t peakInUse = 0;

 private:
  double* allocBlockSlow(uint32_t bytes);
  // Moves the given blocks to the free lists; false when there were none.
  bool takeGiven();
  double* newBlock(uint32_t capacity, uint32_t list);
  // A new block of class k marked as made ahead, written once so that its first use
  // does not fault its pages in.
  double* newBlockAhead(uint32_t k);
  static void freeBlock(void* samples);
  // The head of list k (a size class) taken off; null when the list is empty.
  void* popClass(uint32_t k);
  void handOut() {
    if (++inUse > peakInUse) peakInUse = inUse;
  }
  // The head of list k (which holds a block) handed out.
  __attribute__((always_inline)) double* popFree(uint32_t list) {
    handOut();
    void* block = freeLists[list];
    void* next = CAudioBlock::nextFree(block);
    freeLists[list] = next;
    if (!next) filledLists[list >> 6] &= ~(uint64_t(1) << (list & 63));
    return static_cast<double*>(block);
  }
  // allocBlock where the list of the size class is empty (or the block is large): rare
  // once processing runs (the wrapper reserves blocks for the graph ahead).
  BVK_COLD double* allocBlockElsewhere(uint32_t bytes);
};

__attribute__((always_inline)) inline void CAudioBlock::release(const void* samples) {
  CAudioBlock* h = header(samples);
  if (h->refCount > 1) {
    --h->refCount;
    return;
  }
  CAudioBlockPool* pool = h->pool;
  const uint32_t list = h->listIndex;
  void* block = const_cast<void*>(samples);
  void* head = pool->freeLists[list];
  setNextFree(block, head);
  pool->freeLists[list] = block;
  // A size class's bit is set while its list holds a block: only an empty list's needs it.
  if (!head && list < CAudioBlockPool::classCount) pool->filledLists[list >> 6] |= uint64_t(1) << (list & 63);
  --pool->inUse;
}

class CAudioBlockPoolSet {
 public:
  // A record of the owned chain: anything that starts with this link, in a pooled
  // block.
  struct CChainRecord {
    CChainRecord* next;
  };

  CAudioBlockPoolSet() = default;
  ~CAudioBlockPoolSet() { freeAll(); }
  CAudioBlockPoolSet(const CAudioBlockPoolSet&) = delete;
  CAudioBlockPoolSet& operator=(const CAudioBlockPoolSet&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* p);

  // Empties the set (no pools, no records, no objects) without freeing anything.
  void init();
  // The pool of that index (0 or more), created on first request.
  CAudioBlockPool* getPool(int32_t index);
  // Destroys the owned objects and records, then every pool from the last index to
  // the first with the blocks on its lists, then the pool array's storage. The set
  // can be used again afterwards.
  void freeAll();

  // Owned extras released with the pools: a chain of pooled records and an ordered
  // tree of objects deleted through their virtual destructors.
  void addRecord(CChainRecord* record);
  void addObject(int32_t key, CCheckedObject* object);

  int32_t getPoolCount() const { return m_pools.count; }
  CAudioBlockPool* peekPool(int32_t index) const { return m_pools[index]; }

 private:
  CArray<CAudioBlockPool*> m_pools;
  CChainRecord* m_chain = nullptr;
  CPoolMap<int32_t, CCheckedObject*> m_objects;
};

}  // namespace bvk
