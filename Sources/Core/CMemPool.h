// Pooled small-block allocator: 255 size classes of 16..4080 bytes with lock-free
// free lists; larger requests go to the system heap behind a tagged header.
#pragma once
#include <cstddef>
#include <new>
#include <utility>

namespace bvk {

void* memAlloc(size_t n);
void memFree(void* block);                 // block must not be null
void* memRealloc(void* block, size_t n);   // null block allocates
void* memAllocLarge(size_t n);

// Objects placed in pooled blocks.
template <class T, class... A>
T* memNew(A&&... args) {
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
