// The session program's own pthread_mutex_lock and allocation functions: each counts
// the call for a thread that counts (AudioThreadCalls.h), then does what the C library's
// does.
#include "shell/session/AudioThreadCalls.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>

namespace sessioncalls {

thread_local bool tCounting = false;
thread_local int64_t tLockCalls = 0;
thread_local int64_t tHeapCalls = 0;

}  // namespace sessioncalls

#if SESSION_COUNT_LOCKS
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using LockFn = int (*)(pthread_mutex_t*);
  // Found on the first call (two threads that race here find the same function).
  static std::atomic<LockFn> next{nullptr};
  LockFn lock = next.load(std::memory_order_relaxed);
  if (!lock) {
    lock = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    next.store(lock, std::memory_order_relaxed);
  }
  if (sessioncalls::tCounting) ++sessioncalls::tLockCalls;
  return lock(mutex);
}
#endif

#if SESSION_COUNT_HEAP
// The C library's own entry points (dlsym could itself allocate on its first call).
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t count, size_t n);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t align, size_t n);
}

namespace {
inline void countHeapCall() {
  if (sessioncalls::tCounting) ++sessioncalls::tHeapCalls;
}
}  // namespace

extern "C" void* malloc(size_t n) {
  countHeapCall();
  return __libc_malloc(n);
}

extern "C" void* calloc(size_t count, size_t n) {
  countHeapCall();
  return __libc_calloc(count, n);
}

extern "C" void* realloc(void* p, size_t n) {
  countHeapCall();
  return __libc_realloc(p, n);
}

extern "C" void* aligned_alloc(size_t align, size_t n) {
  countHeapCall();
  return __libc_memalign(align, n);
}

extern "C" int posix_memalign(void** out, size_t align, size_t n) {
  countHeapCall();
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return 22;  // EINVAL
  void* p = __libc_memalign(align, n);
  if (!p) return 12;  // ENOMEM
  *out = p;
  return 0;
}
#endif
