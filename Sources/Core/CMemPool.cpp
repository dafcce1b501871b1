// Temporary stand-in over the system heap until the pooled classes land.
#include "Core/CMemPool.h"
#include <cstdlib>
#include <cstring>
#include <cstdint>

namespace bvk {

void* memAllocLarge(size_t n) {
  unsigned char* raw = static_cast<unsigned char*>(std::malloc(n + 32));
  std::memcpy(raw, &n, sizeof n);
  return raw + 32;
}
void* memAlloc(size_t n) { return memAllocLarge(n); }
void memFree(void* block) { std::free(static_cast<unsigned char*>(block) - 32); }
void* memRealloc(void* block, size_t n) {
  if (!block) return memAlloc(n);
  size_t old;
  std::memcpy(&old, static_cast<unsigned char*>(block) - 32, sizeof old);
  void* nb = memAlloc(n);
  std::memcpy(nb, block, old < n ? old : n);
  memFree(block);
  return nb;
}

}  // namespace bvk
