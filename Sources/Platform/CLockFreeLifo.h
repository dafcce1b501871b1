// Lock-free last-in first-out list of caller-owned nodes (Treiber stack). A node's
// first 8 bytes hold the link to the next node while it is on the list; the rest of
// the node is untouched. Any thread may push and pop concurrently.
#pragma once
#include <atomic>
#include <cstdint>

#include "Platform/CSpinLock.h"

namespace bvk {

// Reuse race: a popper reads head A and A's link B, stalls, and meanwhile others pop
// A and B and push A back; a plain compare-and-swap of the head would then install
// the stale B. The head therefore carries a generation count that every pop bumps,
// so the stalled compare-and-swap fails.
//
// The head is one 64-bit word (pointer and count packed) rather than a 16-byte
// pointer/count pair: an 8-byte compare-and-swap is lock-free everywhere, cheaper than
// cmpxchg16b, needs no -mcx16 or libatomic, and is understood by ThreadSanitizer.
// Room for the count: user-space pointers on x86-64 Linux have bits 47..63 clear
// (the kernel hands out addresses above 47 bits only on explicit request), and nodes
// are 16-byte aligned, so bits 0..3 are clear too. The count takes those 21 bits
// (low 4 bits in 0..3, the rest in 47..63). A stalled pop can then be fooled only if
// exactly a multiple of 2,097,152 pops ran on this list meanwhile and the same node
// is back on top - far beyond the window of one compare-and-swap.
//
// Nodes must stay readable while any thread may still be inside pop (a popper may read
// the link of a node that another thread has just taken); the pooled allocator never
// returns its chunks to the system while it runs.
class CLockFreeLifo {
 public:
  static constexpr uint64_t pointerMask = 0x00007FFFFFFFFFF0ull;

  constexpr CLockFreeLifo() noexcept : head_(0) {}
  CLockFreeLifo(const CLockFreeLifo&) = delete;
  CLockFreeLifo& operator=(const CLockFreeLifo&) = delete;

  // True when the node can be kept on a list: 16-aligned, bits 47..63 clear.
  static bool isValidNode(const void* node) noexcept {
    return (reinterpret_cast<uintptr_t>(node) & ~pointerMask) == 0;
  }

  void push(void* node) noexcept {
    uint64_t old = head_.load(std::memory_order_relaxed);
    for (unsigned spins = 0;;) {
      storeLink(node, reinterpret_cast<void*>(old & pointerMask));
      const uint64_t now = reinterpret_cast<uintptr_t>(node) | (old & ~pointerMask);
      if (head_.compare_exchange_weak(old, now, std::memory_order_release,
                                      std::memory_order_relaxed))
        return;
      backOff(spins);
      old = head_.load(std::memory_order_relaxed);
    }
  }

  // Null when the list is empty.
  void* pop() noexcept {
    uint64_t old = head_.load(std::memory_order_acquire);
    for (unsigned spins = 0;;) {
      void* node = reinterpret_cast<void*>(old & pointerMask);
      if (!node) return nullptr;
      const uint64_t next = reinterpret_cast<uintptr_t>(loadLink(node));
      // Count + 1: with every pointer bit set, the carry out of bit 3 runs on into bit 47.
      const uint64_t count = ((old | pointerMask) + 1) & ~pointerMask;
      if (head_.compare_exchange_weak(old, next | count, std::memory_order_acquire,
                                      std::memory_order_acquire))
        return node;
      backOff(spins);
      old = head_.load(std::memory_order_acquire);
    }
  }

  bool isEmpty() const noexcept { return (head_.load(std::memory_order_relaxed) & pointerMask) == 0; }
  // The node on top, without taking it (for tests and diagnostics).
  void* peek() const noexcept { return reinterpret_cast<void*>(head_.load(std::memory_order_acquire) & pointerMask); }
  // The generation count (bumped by every pop).
  uint32_t generation() const noexcept {
    const uint64_t h = head_.load(std::memory_order_relaxed);
    return static_cast<uint32_t>((h & 15) | ((h >> 47) << 4));
  }
  // Forgets every node; only while no other thread uses the list.
  void reset() noexcept { head_.store(0, std::memory_order_relaxed); }

 private:
  // After a lost compare-and-swap: a pause that grows 0, 1, 3, 7, 15, 15, ... spins. With
  // many threads on one list, retrying at once keeps the head's cache line moving
  // between cores and lets hardly anyone through; backing off lets one at a time win.
  static void backOff(unsigned& spins) noexcept {
    for (unsigned i = 0; i < spins; ++i) cpuRelax();
    spins = spins < 15 ? spins * 2 + 1 : 15;
  }

  // The link is read while another thread may be writing the same node (the race that
  // the count makes harmless), hence the atomic access. ThreadSanitizer would still
  // pair it with the new owner's plain writes, so it does not watch this one read.
#if defined(__SANITIZE_THREAD__)
  __attribute__((noinline, no_sanitize("thread")))
#endif
  static void* loadLink(const void* node) noexcept {
    return __atomic_load_n(static_cast<void* const*>(node), __ATOMIC_RELAXED);
  }
  static void storeLink(void* node, void* next) noexcept {
    __atomic_store_n(static_cast<void**>(node), next, __ATOMIC_RELAXED);
  }

  std::atomic<uint64_t> head_;
};

}  // namespace bvk
