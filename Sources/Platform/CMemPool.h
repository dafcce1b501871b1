// Pooled small-block allocator: 255 size classes of 16..4080 bytes with lock-free
// free lists; larger requests go to the system heap behind a tagged header.
//
// Block tag: the byte just before every block holds its class number 0..254, or 255
// for a large block. Every block starts on a 16-byte boundary.
//
// Chunk (one system allocation per refill, or a part of a spare arena cut by a
// real-time refill; never released while the program runs):
//   bytes 0..7   previous chunk of the class (null for the first)
//   byte 12      1 for a chunk cut from a spare arena (freed with its arena), else 0
//   block k      at ((chunk + 25) & ~15) + k * stride, tag byte in front of it
// Large block (request n > 4080): raw area of n + 25 bytes whose first 16 bytes hold
// 0, 1, ..., 15; block = (raw + 25) & ~15; n as u64 at block - 9; tag 255 at block - 1.
// The byte at block - 10 lies among the first 16 raw bytes and so holds its own
// distance from the raw address.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Platform/CLockFreeLifo.h"
#include "Platform/CSpinLock.h"

#if defined(__SANITIZE_ADDRESS__)
#define BVK_MEMPOOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BVK_MEMPOOL_ASAN 1
#endif
#endif
#if defined(BVK_MEMPOOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__SANITIZE_THREAD__)
#define BVK_MEMPOOL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BVK_MEMPOOL_TSAN 1
#endif
#endif
#if defined(BVK_MEMPOOL_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace bvk {

// One size class.
struct alignas(64) CMemPool {
  static constexpr unsigned classCount = 255;
  static constexpr unsigned largeTag = 255;
  static constexpr size_t maxPooledSize = 4080;
  static constexpr uint64_t firstRefillCount = 4;

  CSpinLock lock;               // guards refilling only
  uint64_t maxRefillCount = 0;  // the refill count grows no more once it reaches this
  uint64_t blockStride = 0;     // distance between neighbouring blocks in a chunk
  uint64_t refillCount = 0;     // blocks the next chunk is cut into
  void* chunkList = nullptr;    // most recent chunk; each chunk links to the one before
  CLockFreeLifo freeList;       // free blocks; a free block's first 8 bytes link on
  uint8_t classNumber = 0;

  constexpr CMemPool() noexcept {}
  constexpr explicit CMemPool(uint8_t number) noexcept { init(16u * (number + 1u), number); }
  CMemPool(const CMemPool&) = delete;
  CMemPool& operator=(const CMemPool&) = delete;

  // Sets the maximum refill count, the stride, the first refill count and the class
  // number for blocks of `capacity` bytes.
  constexpr void init(uint64_t capacity, uint8_t number) noexcept {
    const uint64_t rounded = capacity & ~uint64_t(15);
    blockStride = (rounded < 16 ? 16 : rounded) + 16;
    maxRefillCount = blockStride < 256 ? 512 : blockStride < 512 ? 256 : blockStride < 1024 ? 64 : 48;
    refillCount = firstRefillCount;
    classNumber = number;
  }

  // Block capacity of this class in bytes.
  uint64_t capacity() const noexcept { return blockStride - 16; }

  // One block of this class: a pop, or a refill when the list is empty.
  void* alloc() noexcept {
    void* block = freeList.pop();
    if (__builtin_expect(block == nullptr, 0)) return allocSlow();
    unpoisonBlock(block, capacity());
    return block;
  }
  // Returns a block of this class to its free list.
  void release(void* block) noexcept {
    endSyncObjects(block, capacity());
    poisonFreeBlock(block, capacity());
    freeList.push(block);
  }

  // Refill: cuts a new chunk into `refillCount` blocks and returns the first one; the
  // others go onto the free list one at a time. On a real-time thread (inside a
  // CMemRealtimeScope) the chunk is cut from the spare arena when it has room, without
  // the system heap: the next refill's count of blocks, at most maxSpareCutBytes of
  // them (and at least one). Threads that meet a refill in progress keep popping the
  // list instead of waiting for the lock.
  void* allocSlow() noexcept;
  static constexpr uint64_t maxSpareCutBytes = 16384;
  // Releases every chunk of the class to the system heap (those cut from a spare arena
  // go with their arena) and leaves the class empty. Blocks still in use become invalid.
  void freeChunks() noexcept;

  // Class of an n-byte request; above 254 means a large block.
  static constexpr size_t classOf(size_t n) noexcept { return (n - (n != 0)) >> 4; }
  static uint8_t tagOf(const void* block) noexcept { return static_cast<const uint8_t*>(block)[-1]; }
  // Usable size: the class capacity, or the stored request size of a large block.
  static uint64_t blockSize(const void* block) noexcept;

  // Large-block layout over a raw area of at least n + 25 bytes (any alignment).
  static void* largeBlockFromRaw(void* raw, uint64_t n) noexcept;
  static void* largeRawFromBlock(void* block) noexcept;

  // Report of an exhausted system heap (or an impossible size): prints and aborts.
  [[noreturn]] static void outOfMemory(size_t n) noexcept;

#if defined(BVK_MEMPOOL_ASAN)
  // A free block stays readable in its first 8 bytes (the link that a racing pop may
  // still read); the rest is poisoned so that a use after free is reported.
  static void poisonFreeBlock(void* block, uint64_t capacity) noexcept {
    __asan_poison_memory_region(static_cast<char*>(block) + 8, capacity - 8);
  }
  static void unpoisonBlock(void* block, uint64_t capacity) noexcept {
    __asan_unpoison_memory_region(block, capacity);
  }
#else
  static void poisonFreeBlock(void*, uint64_t) noexcept {}
  static void unpoisonBlock(void*, uint64_t) noexcept {}
#endif
#if defined(BVK_MEMPOOL_TSAN)
  // ThreadSanitizer learns of an object's end from the system heap's free, which a
  // pooled block never reaches: a mutex in a block handed out again would be the old
  // one to it, with the old one's lock order (two parameters that swapped places in a
  // later instance look like one taken in both orders). A released block ends the
  // mutexes it holds, as free does.
  static void endSyncObjects(void* block, uint64_t capacity) noexcept {
    for (uint64_t at = 0; at + 8 <= capacity; at += 8) __tsan_mutex_destroy(static_cast<char*>(block) + at, 0);
  }
#else
  static void endSyncObjects(void*, uint64_t) noexcept {}
#endif
};

// The class table, indexed by class number. Constant-initialised (usable from any
// static initialiser); chunks are released only by memPoolTeardown.
extern CMemPool memPools[CMemPool::classCount];

void* memAllocLarge(size_t n);
void memFreeLarge(void* block);  // block carries tag 255

// Never returns null (aborts when the system heap is exhausted); contents not cleared.
inline void* memAlloc(size_t n) {
  const size_t c = CMemPool::classOf(n);
  if (__builtin_expect(c < CMemPool::classCount, 1)) return memPools[c].alloc();
  return memAllocLarge(n);
}

// block must not be null. A pooled block goes back to its own class, whatever thread
// frees it.
inline void memFree(void* block) {
  const uint8_t tag = CMemPool::tagOf(block);
  if (__builtin_expect(tag != CMemPool::largeTag, 1))
    memPools[tag].release(block);
  else
    memFreeLarge(block);
}

// Makes sure that the class of an n-byte request (pooled sizes only) holds at least
// count free blocks, refilling it now rather than at a later allocation: for set-up
// time, so that a thread that must not wait on the system heap finds them. Other
// threads may take them meanwhile.
void memReserve(size_t n, uint32_t count);

// Real-time reserve. A thread that must not touch the system heap (the audio thread,
// inside a CMemRealtimeScope) may still meet an empty class, when something is built for
// the first time, or a large request. memPrepareSpares, called where waiting is allowed
// (before processing starts), makes the spare arena (spareArenaBytes, zeroed so that its
// pages are in memory), from which such a thread's refill of any class cuts its chunk,
// and fills a few large spare areas (up to 64 KiB); a refill or a large request then
// takes those instead of the system heap. One arena serves every class: a class that is
// never refilled there costs nothing. memTopUpSpares, called from the main thread's
// regular passes, replaces the large areas taken since and makes a new arena when the
// one in use is down to less than half (and does nothing, cheaply, when nothing was
// taken). Arenas that were replaced stay until the teardown: chunks cut from them are
// in use.
constexpr size_t spareArenaBytes = 131072;
void memPrepareSpares();
void memTopUpSpares();
// True when spare memory was taken since the last top-up (for tests).
bool memSparesTaken();
// The spare arena's bytes still to be cut, 0 without one (for tests).
size_t memSpareArenaLeft();
// The spare arenas made since the process started (for tests).
uint64_t memSpareArenasMade();
// True when the block's chunk was cut from a spare arena (for tests).
bool memBlockInSpareArena(const void* block);
// Only a thread inside this scope takes the spares (the audio thread, per block): other
// threads refill from the system heap as before and leave the spares to it.
class CMemRealtimeScope {
 public:
  CMemRealtimeScope() noexcept;
  // Inline: the scope's thread restores its own flag, found once by the constructor.
  ~CMemRealtimeScope() { *m_flag = m_outer; }
  CMemRealtimeScope(const CMemRealtimeScope&) = delete;
  CMemRealtimeScope& operator=(const CMemRealtimeScope&) = delete;

 private:
  bool* m_flag;
  bool m_outer;
};

// Null block allocates. A block whose size already equals n is returned unchanged;
// any other n takes a new block holding min(old size, n) bytes of the old one.
void* memRealloc(void* block, size_t n);

// Exit-time teardown: releases the chunks of classes 254 down to 0. Call it after
// every other global holding pooled memory is gone; freeing a pooled block after it
// is not supported.
void memPoolTeardown();

// Objects placed in pooled blocks.
template <class T, class... A>
T* memNew(A&&... args) {
  static_assert(alignof(T) <= 16, "pooled blocks are 16-byte aligned");
  return new (memAlloc(sizeof(T))) T(std::forward<A>(args)...);
}
template <class T>
void memDelete(T* p) {
  if (p) {
    p->~T();
    memFree(const_cast<void*>(static_cast<const volatile void*>(p)));
  }
}

}  // namespace bvk
