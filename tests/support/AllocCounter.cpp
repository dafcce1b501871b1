#include "AllocCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The real allocator functions behind the linker's --wrap (see targets.cmake).
extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t count, size_t n);
void* __real_realloc(void* p, size_t n);
void* __real_aligned_alloc(size_t align, size_t n);
int __real_posix_memalign(void** out, size_t align, size_t n);
void __real_free(void* p);
}

namespace {

// Plain thread-locals with constant initialisation: reaching them allocates nothing.
thread_local uint64_t tAllocations = 0;
thread_local uint64_t tFrees = 0;

inline void countAlloc() { ++tAllocations; }
inline void countFree(const void* p) {
  if (p) ++tFrees;
}

void* allocOrNull(size_t n) {
  countAlloc();
  return __real_malloc(n ? n : 1);
}

void* allocAlignedOrNull(size_t n, std::align_val_t align) {
  countAlloc();
  size_t a = static_cast<size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  void* p = nullptr;
  return __real_posix_memalign(&p, a, n ? n : 1) == 0 ? p : nullptr;
}

void* allocOrThrow(size_t n) {
  void* p = allocOrNull(n);
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocAlignedOrThrow(size_t n, std::align_val_t align) {
  void* p = allocAlignedOrNull(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  countFree(p);
  __real_free(p);
}

}  // namespace

namespace tarnotest {

AllocCounts threadAllocCounts() {
  AllocCounts c;
  c.allocations = tAllocations;
  c.frees = tFrees;
  return c;
}

}  // namespace tarnotest

extern "C" {

void* __wrap_malloc(size_t n) {
  countAlloc();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t count, size_t n) {
  countAlloc();
  return __real_calloc(count, n);
}
void* __wrap_realloc(void* p, size_t n) {
  countAlloc();
  return __real_realloc(p, n);
}
void* __wrap_aligned_alloc(size_t align, size_t n) {
  countAlloc();
  return __real_aligned_alloc(align, n);
}
int __wrap_posix_memalign(void** out, size_t align, size_t n) {
  countAlloc();
  return __real_posix_memalign(out, align, n);
}
void __wrap_free(void* p) {
  countFree(p);
  __real_free(p);
}

}  // extern "C"

// Replacements of the global allocation functions (every standard form).
void* operator new(size_t n) { return allocOrThrow(n); }
void* operator new[](size_t n) { return allocOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocOrNull(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocOrNull(n); }
void* operator new(size_t n, std::align_val_t a) { return allocAlignedOrThrow(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocAlignedOrThrow(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocAlignedOrNull(n, a);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocAlignedOrNull(n, a);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
