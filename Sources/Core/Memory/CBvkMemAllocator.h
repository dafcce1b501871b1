// zlib-style allocation callbacks over the pooled allocator, for the classes that hand
// memory hooks to zlib or allocate their buffers the same way.
#pragma once

namespace bvk {

class CBvkMemAllocator {
 public:
  // items x size bytes from memAlloc (0 bytes gives a 16-byte block); the opaque
  // pointer is ignored. Matches zlib's alloc_func, so it can be stored in zalloc.
  static void* alloc(void* opaque, unsigned int items, unsigned int size);
  // memFree when the block is not null. Matches zlib's free_func.
  static void free(void* opaque, void* block);
};

}  // namespace bvk
