// Short non-fair lock taken by trying in a loop. It never sleeps and never calls the
// system, so the audio thread may take it; hold it only for a few instructions.
#pragma once
#include <atomic>
#include <cstdint>

namespace bvk {

// Hint to the processor that the caller is spinning on a shared location.
inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// One 32-bit word: 0 free, 1 taken. Constant-initialised, so a global lock is usable
// from any static initialiser.
class CSpinLock {
 public:
  constexpr CSpinLock() noexcept : state_(0) {}
  CSpinLock(const CSpinLock&) = delete;
  CSpinLock& operator=(const CSpinLock&) = delete;

  // One attempt; true when the lock is now held by the caller. Reads first so that a
  // spinning thread does not keep stealing the cache line from the holder.
  __attribute__((always_inline)) bool tryLock() noexcept {
    return state_.load(std::memory_order_relaxed) == 0 &&
           state_.exchange(1, std::memory_order_acquire) == 0;
  }
  // Tries in a loop until it succeeds.
  __attribute__((always_inline)) void lock() noexcept {
    while (!tryLock()) cpuRelax();
  }
  void unlock() noexcept { state_.store(0, std::memory_order_release); }
  bool isLocked() const noexcept { return state_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<uint32_t> state_;
};

class CSpinLockGuard {
 public:
  __attribute__((always_inline)) explicit CSpinLockGuard(CSpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  __attribute__((always_inline)) ~CSpinLockGuard() { lock_.unlock(); }
  CSpinLockGuard(const CSpinLockGuard&) = delete;
  CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

 private:
  CSpinLock& lock_;
};

// Takes the pointer a lock guards, leaving null: how lists and maps cross between
// threads.
template <class T>
T* takeUnderLock(CSpinLock& lock, T*& held) noexcept {
  CSpinLockGuard guard(lock);
  T* taken = held;
  held = nullptr;
  return taken;
}

}  // namespace bvk
