// What the DAW's audio thread calls while the plug-in processes: the mutex locks it takes
// and its calls of the system heap, counted for the thread that asks for them. The
// program takes pthread_mutex_lock and the C library's allocation functions for
// everything it loads, the bundle included (AudioThreadCalls.cpp). A sanitizer brings
// its own of these: under ThreadSanitizer neither is counted, under AddressSanitizer the
// heap calls are not.
#pragma once
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define SESSION_COUNT_LOCKS 0
#define SESSION_COUNT_HEAP 0
#elif defined(__SANITIZE_ADDRESS__)
#define SESSION_COUNT_HEAP 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SESSION_COUNT_LOCKS 0
#define SESSION_COUNT_HEAP 0
#elif __has_feature(address_sanitizer)
#define SESSION_COUNT_HEAP 0
#endif
#endif
#ifndef SESSION_COUNT_LOCKS
#define SESSION_COUNT_LOCKS 1
#endif
#ifndef SESSION_COUNT_HEAP
#define SESSION_COUNT_HEAP 1
#endif

namespace sessioncalls {

// Plain thread-locals with constant initialisation: reaching them takes no lock and
// allocates nothing.
extern thread_local bool tCounting;
extern thread_local int64_t tLockCalls;
extern thread_local int64_t tHeapCalls;

// Counts the calling thread's calls while it lives (one at a time per thread).
class CountedCalls {
 public:
  CountedCalls() : m_locks(tLockCalls), m_heap(tHeapCalls) { tCounting = true; }
  ~CountedCalls() { tCounting = false; }
  CountedCalls(const CountedCalls&) = delete;
  CountedCalls& operator=(const CountedCalls&) = delete;
  // The calls so far; -1 where this build does not count them.
  int64_t locks() const { return SESSION_COUNT_LOCKS ? tLockCalls - m_locks : -1; }
  int64_t heapCalls() const { return SESSION_COUNT_HEAP ? tHeapCalls - m_heap : -1; }

 private:
  int64_t m_locks, m_heap;
};

}  // namespace sessioncalls
