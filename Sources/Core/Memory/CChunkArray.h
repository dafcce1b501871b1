// An array of records kept in fixed chunks of 32 records, one pooled block per chunk.
// Records never move when the array grows, so pointers to them stay valid until the
// array shrinks below them. Records are plain data: they are neither constructed nor
// destroyed, and a new chunk comes zero-filled.
#pragma once
#include <cstdint>
#include <cstring>

#include "Core/Memory/CArray.h"
#include "Platform/CMemPool.h"

namespace bvk {

template <class T>
class CChunkArray {
 public:
  static constexpr uint32_t chunkRecords = 32;
  static constexpr size_t chunkBytes = chunkRecords * sizeof(T);
  static_assert(chunkBytes <= CMemPool::maxPooledSize, "a chunk must be a pooled block");

  uint32_t capacity = 0;  // records the chunks hold
  uint32_t chunkCount = 0;
  CArray<T*> chunks;

  CChunkArray() = default;
  ~CChunkArray() { resize(0); }
  CChunkArray(const CChunkArray&) = delete;
  CChunkArray& operator=(const CChunkArray&) = delete;

  // Room for n records: surplus chunks are freed (the last first), missing ones
  // allocated. False when a chunk could not be obtained (the chunks made so far stay).
  bool resize(uint32_t n) {
    const uint32_t need = (n + chunkRecords - 1) / chunkRecords;
    while (chunkCount > need) {
      memFree(chunks[static_cast<int32_t>(--chunkCount)]);
      chunks.count = static_cast<int32_t>(chunkCount);
    }
    if (need > chunkCount && !chunks.ensure(static_cast<int32_t>(need))) return false;
    while (chunkCount < need) {
      void* block = memAlloc(chunkBytes);
      if (!block) break;
      std::memset(block, 0, chunkBytes);
      chunks.append(static_cast<T*>(block));
      ++chunkCount;
    }
    capacity = chunkCount * chunkRecords;
    return chunkCount == need;
  }

  T& operator[](uint32_t i) { return chunks[static_cast<int32_t>(i / chunkRecords)][i % chunkRecords]; }
  const T& operator[](uint32_t i) const { return chunks[static_cast<int32_t>(i / chunkRecords)][i % chunkRecords]; }
};

}  // namespace bvk
