#include "Platform/CMemPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Platform/CodePlacement.h"

#if defined(__clang__)
#define BVK_CONSTANT_INIT [[clang::require_constant_initialization]]
#elif defined(__GNUC__)
#define BVK_CONSTANT_INIT __constinit
#else
#define BVK_CONSTANT_INIT
#endif

namespace bvk {

#define BVK_MEMPOOL_1(n) CMemPool(n)
#define BVK_MEMPOOL_4(n) BVK_MEMPOOL_1(n), BVK_MEMPOOL_1(n + 1), BVK_MEMPOOL_1(n + 2), BVK_MEMPOOL_1(n + 3)
#define BVK_MEMPOOL_16(n) BVK_MEMPOOL_4(n), BVK_MEMPOOL_4(n + 4), BVK_MEMPOOL_4(n + 8), BVK_MEMPOOL_4(n + 12)
#define BVK_MEMPOOL_64(n) \
  BVK_MEMPOOL_16(n), BVK_MEMPOOL_16(n + 16), BVK_MEMPOOL_16(n + 32), BVK_MEMPOOL_16(n + 48)

// Built at compile time: the table is ready before any static initialiser runs, in
// whatever order the translation units are initialised.
BVK_CONSTANT_INIT CMemPool memPools[CMemPool::classCount] = {
    BVK_MEMPOOL_64(0),   BVK_MEMPOOL_64(64),  BVK_MEMPOOL_64(128), BVK_MEMPOOL_16(192),
    BVK_MEMPOOL_16(208), BVK_MEMPOOL_16(224), BVK_MEMPOOL_4(240),  BVK_MEMPOOL_4(244),
    BVK_MEMPOOL_4(248),  BVK_MEMPOOL_1(252),  BVK_MEMPOOL_1(253),  BVK_MEMPOOL_1(254)};

#undef BVK_MEMPOOL_64
#undef BVK_MEMPOOL_16
#undef BVK_MEMPOOL_4
#undef BVK_MEMPOOL_1

namespace {

// Set whenever a spare is taken; cleared by the top-up that replaces it.
std::atomic<bool> g_sparesTaken{false};
// The calling thread may take spares (see CMemRealtimeScope).
thread_local bool t_realtime = false;

// Large spare areas: a few raw areas of each size, for large requests on a thread that
// must not wait on the system heap. A slot is taken by exchange, so an area is never
// handed out twice and never read after it went back to the system.
constexpr size_t largeSpareBytes[] = {8192, 16384, 32768, 65536};
constexpr unsigned largeSpareSizes = sizeof largeSpareBytes / sizeof largeSpareBytes[0];
constexpr unsigned largeSpareSlots = 2;
std::atomic<void*> g_largeSpares[largeSpareSizes][largeSpareSlots];

void* takeLargeSpare(size_t rawBytes) noexcept {
  if (!t_realtime) return nullptr;
  for (unsigned s = 0; s < largeSpareSizes; ++s) {
    if (largeSpareBytes[s] < rawBytes) continue;
    for (std::atomic<void*>& slot : g_largeSpares[s])
      if (void* raw = slot.exchange(nullptr, std::memory_order_acquire)) {
        g_sparesTaken.store(true, std::memory_order_relaxed);
        return raw;
      }
  }
  return nullptr;
}

void fillLargeSpares() noexcept {
  for (unsigned s = 0; s < largeSpareSizes; ++s)
    for (std::atomic<void*>& slot : g_largeSpares[s]) {
      if (slot.load(std::memory_order_relaxed)) continue;
      void* raw = std::malloc(largeSpareBytes[s]);
      if (!raw) return;
      std::memset(raw, 0, largeSpareBytes[s]);
      void* none = nullptr;
      if (!slot.compare_exchange_strong(none, raw, std::memory_order_release)) std::free(raw);
    }
}

void freeLargeSpares() noexcept {
  for (auto& sizes : g_largeSpares)
    for (std::atomic<void*>& slot : sizes) std::free(slot.exchange(nullptr));
}

// The spare arena: one zeroed area for the refills of every class on a real-time thread.
// Its bytes are cut from the front by an atomic counter (several audio threads may cut
// at once); a cut that does not fit leaves the counter past the end, and the refill goes
// to the system heap. A replaced arena stays on the list behind the new one.
struct CSpareArena {
  CSpareArena* previous;
  size_t size;
  std::atomic<size_t> used;
  unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(this) + headerBytes; }
  static constexpr size_t headerBytes = 64;
};
static_assert(sizeof(CSpareArena) <= CSpareArena::headerBytes, "spare arena header");

std::atomic<CSpareArena*> g_arena{nullptr};
std::atomic<uint64_t> g_arenasMade{0};

size_t arenaLeft(CSpareArena* a) noexcept {
  if (!a) return 0;
  const size_t used = a->used.load(std::memory_order_relaxed);
  return used < a->size ? a->size - used : 0;
}

// A new arena in place of the one in use. False when the system heap refused it.
bool makeArena() noexcept {
  void* raw = std::malloc(CSpareArena::headerBytes + spareArenaBytes);
  if (!raw) return false;
  // Its pages faulted in here, not on the audio thread.
  std::memset(raw, 0, CSpareArena::headerBytes + spareArenaBytes);
  auto* a = new (raw) CSpareArena{g_arena.load(std::memory_order_relaxed), spareArenaBytes, {0}};
  g_arena.store(a, std::memory_order_release);
  g_arenasMade.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// bytes (a multiple of 16) of the arena in use, 16-byte aligned, or null when it has no
// room left. Either way the next top-up looks at the arena.
unsigned char* cutFromArena(size_t bytes) noexcept {
  CSpareArena* a = g_arena.load(std::memory_order_acquire);
  if (!a) return nullptr;
  g_sparesTaken.store(true, std::memory_order_relaxed);
  const size_t at = a->used.fetch_add(bytes, std::memory_order_relaxed);
  if (at > a->size || a->size - at < bytes) return nullptr;
  return a->bytes() + at;
}

void freeArenas() noexcept {
  CSpareArena* a = g_arena.exchange(nullptr);
  while (a) {
    CSpareArena* previous = a->previous;
    a->~CSpareArena();
    std::free(a);
    a = previous;
  }
}

}  // namespace

void CMemPool::outOfMemory(size_t n) noexcept {
  std::fprintf(stderr, "bvk::memAlloc: out of memory (%zu bytes)\n", n);
  std::abort();
}

void* CMemPool::allocSlow() noexcept {
  // Another thread is refilling: take the first block it pushes.
  while (!lock.tryLock()) {
    if (void* block = freeList.pop()) {
      unpoisonBlock(block, capacity());
      return block;
    }
  }
  uint64_t count = refillCount;
  const uint64_t stride = blockStride;
  unsigned char* chunk = nullptr;
  if (t_realtime) {
    const uint64_t fits = maxSpareCutBytes / stride;
    const uint64_t cut = count < fits ? count : fits > 0 ? fits : 1;
    chunk = cutFromArena(static_cast<size_t>(cut * stride + 32));
    if (chunk) count = cut;
  }
  const bool fromSpare = chunk != nullptr;
  if (!fromSpare) {
    const size_t size = static_cast<size_t>(count * stride + 24);
    chunk = static_cast<unsigned char*>(std::malloc(size));
    if (!chunk) {
      lock.unlock();
      outOfMemory(size);
    }
  }
  std::memcpy(chunk, &chunkList, sizeof(void*));
  chunk[12] = fromSpare ? 1 : 0;
  chunkList = chunk;

  unsigned char* first = reinterpret_cast<unsigned char*>(
      (reinterpret_cast<uintptr_t>(chunk) + 25) & ~uintptr_t(15));
  first[-1] = classNumber;
  unsigned char* block = first;
  for (uint64_t k = 1; k < count; ++k) {
    block += stride;
    block[-1] = classNumber;
#if defined(BVK_MEMPOOL_ASAN)
    // The 8 bytes right after the previous block catch a small overflow of it.
    __asan_poison_memory_region(block - 16, 8);
#endif
    poisonFreeBlock(block, stride - 16);  // the capacity
    freeList.push(block);
  }
  // A chunk cut from the spare arena leaves the growth of the refills as it was.
  if (!fromSpare && count < maxRefillCount) refillCount = count + count * 10 / 16;
  lock.unlock();
  return first;
}

void CMemPool::freeChunks() noexcept {
  void* chunk = chunkList;
  while (chunk) {
    void* previous;
    std::memcpy(&previous, chunk, sizeof(void*));
    if (static_cast<unsigned char*>(chunk)[12] == 0) std::free(chunk);
    chunk = previous;
  }
  chunkList = nullptr;
  freeList.reset();
}

uint64_t CMemPool::blockSize(const void* block) noexcept {
  const uint8_t tag = tagOf(block);
  if (tag != largeTag) return (uint64_t(tag) + 1) * 16;
  uint64_t n;
  std::memcpy(&n, static_cast<const unsigned char*>(block) - 9, sizeof n);
  return n;
}

void* CMemPool::largeBlockFromRaw(void* raw, uint64_t n) noexcept {
  unsigned char* r = static_cast<unsigned char*>(raw);
  for (unsigned i = 0; i < 16; ++i) r[i] = static_cast<unsigned char>(i);
  unsigned char* block =
      reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(r) + 25) & ~uintptr_t(15));
  std::memcpy(block - 9, &n, sizeof n);
  block[-1] = static_cast<unsigned char>(largeTag);
  return block;
}

void* CMemPool::largeRawFromBlock(void* block) noexcept {
  unsigned char* b = static_cast<unsigned char*>(block);
  return b - 10 - b[-10];
}

void* memAllocLarge(size_t n) {
  // n + 25 must not wrap around.
  if (n > SIZE_MAX - 25) CMemPool::outOfMemory(n);
  void* raw = takeLargeSpare(n + 25);
  if (!raw) raw = std::malloc(n + 25);
  if (!raw) CMemPool::outOfMemory(n);
  return CMemPool::largeBlockFromRaw(raw, n);
}

void memFreeLarge(void* block) { std::free(CMemPool::largeRawFromBlock(block)); }

void* memRealloc(void* block, size_t n) {
  if (!block) return memAlloc(n);
  const uint64_t old = CMemPool::blockSize(block);
  if (old == n) return block;
  void* fresh = memAlloc(n);
  std::memcpy(fresh, block, static_cast<size_t>(old < n ? old : n));
  memFree(block);
  return fresh;
}

void memReserve(size_t n, uint32_t count) {
  const size_t c = CMemPool::classOf(n);
  if (c >= CMemPool::classCount) return;
  // Every block taken at once (linked through their first bytes), then all given back.
  void* taken = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    void* block = memPools[c].alloc();
    std::memcpy(block, &taken, sizeof taken);
    taken = block;
  }
  while (taken) {
    void* next;
    std::memcpy(&next, taken, sizeof next);
    memPools[c].release(taken);
    taken = next;
  }
}

namespace {

// One caller at a time makes arenas: the start of processing (memPrepareSpares, on the
// thread that starts it, which may be a host's process thread between two blocks, as
// Ardour's after a change of the main buses) and the main loop's top-up
// (memTopUpSpares); instances may do either on several threads. Never taken inside a
// block: the audio thread cuts its chunks without it (cutFromArena).
std::mutex g_arenaLock;

void topUpArena() {
  std::lock_guard<std::mutex> guard(g_arenaLock);
  if (arenaLeft(g_arena.load(std::memory_order_acquire)) < spareArenaBytes / 2) (void)makeArena();
}

}  // namespace

void memPrepareSpares() {
  topUpArena();
  fillLargeSpares();
}

void memTopUpSpares() {
  if (!g_sparesTaken.exchange(false, std::memory_order_acq_rel)) return;
  topUpArena();
  fillLargeSpares();
}

BVK_HOT bool memSparesTaken() { return g_sparesTaken.load(std::memory_order_relaxed); }

size_t memSpareArenaLeft() { return arenaLeft(g_arena.load(std::memory_order_acquire)); }

uint64_t memSpareArenasMade() { return g_arenasMade.load(std::memory_order_relaxed); }

bool memBlockInSpareArena(const void* block) {
  const auto* b = static_cast<const unsigned char*>(block);
  std::lock_guard<std::mutex> guard(g_arenaLock);
  bool found = false;
  for (CSpareArena* a = g_arena.load(std::memory_order_acquire); a && !found; a = a->previous)
    found = b >= a->bytes() && b < a->bytes() + a->size;
  return found;
}

BVK_HOT CMemRealtimeScope::CMemRealtimeScope() noexcept : m_flag(&t_realtime), m_outer(t_realtime) { *m_flag = true; }

void memPoolTeardown() {
  for (unsigned c = CMemPool::classCount; c-- > 0;) memPools[c].freeChunks();
  freeArenas();
  freeLargeSpares();
}

}  // namespace bvk
