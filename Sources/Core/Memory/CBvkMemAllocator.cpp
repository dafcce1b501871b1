#include "Core/Memory/CBvkMemAllocator.h"

#include "Platform/CMemPool.h"

namespace bvk {

void* CBvkMemAllocator::alloc(void* opaque, unsigned int items, unsigned int size) {
  // In 64 bits: the product of two 32-bit counts cannot wrap.
  return memAlloc(static_cast<size_t>(items) * size);
}

void CBvkMemAllocator::free(void* opaque, void* block) {
  if (block) memFree(block);
}

}  // namespace bvk
