// Loading compiled descriptions into object trees: the string pool, the read cursor
// and the run-time templates kept from a description.
//
// A compiled description is a string pool (u32 count N, u32 block size B, B bytes of
// N signed 32-bit offsets and the zero-terminated UTF-8 strings) followed by the root
// tag index (u32) and the root node. A node is an object node (kind 0: u16 attribute
// count, pairs of u16 name and value indexes, u16 child count, children as u16 tag
// index, u16 name index and node) or a template node (other kind: u16 root tag index,
// u32 length L, L bytes of content: the root tag index as u32 and an object node).
//
// The loader checks every count, index, offset and length against the data: damaged
// input stops the load with an error and nothing is read outside the description.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"

namespace bvk {

class CInputStream;

// The strings of one description, shared by counted references between the load and
// the templates made from it. Not thread-safe: a description's objects and templates
// belong to one thread at a time.
class CObjectStringPool {
 public:
  int32_t refCount = 1;
  uint32_t count = 0;
  const uint8_t* block = nullptr;
  uint8_t blockBorrowed = 0;  // the block lies in a compiled-in resource
  uint32_t blockSize = 0;
  CByteArray ownBlock;   // the block when read from a stream
  CStringArray strings;  // decoded once; the builder uses these by index

  CObjectStringPool() = default;
  ~CObjectStringPool();
  CObjectStringPool(const CObjectStringPool&) = delete;
  CObjectStringPool& operator=(const CObjectStringPool&) = delete;

  static CObjectStringPool* create();
  void addRef() { ++refCount; }
  // Drops one reference; the last one frees the pool.
  static void release(CObjectStringPool* pool);

  // Reads count, block size and block from a stream (the block size is checked
  // against what the stream holds before anything is allocated), then decodes.
  [[nodiscard]] CError* read(CInputStream& stream);
  // Takes a block in place (a compiled-in description) and decodes it.
  [[nodiscard]] CError* borrow(const uint8_t* block, uint32_t size, uint32_t count);
  // The string of an index; null when the index lies outside the pool.
  const CString* get(uint32_t index) const {
    return index < static_cast<uint32_t>(strings.count) ? strings[static_cast<int32_t>(index)] : nullptr;
  }

 private:
  [[nodiscard]] CError* decode();
};

// Read position in a node stream, with its limits.
struct CObjectLoadCursor {
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;    // first byte after the data
  const uint8_t* start = nullptr;  // origin of reported offsets
  int32_t depth = 0;               // nesting of the node being built

  static constexpr int32_t maxDepth = 256;
  uint32_t remaining() const { return static_cast<uint32_t>(end - pos); }
  uint32_t offset() const { return static_cast<uint32_t>(pos - start); }
};

// A run-time template read from a compiled description: the template's content (the
// root tag index and the template root's object node) and the description's strings.
class CObjectDescTemplate : public CRunTimeTemplate {
 public:
  CByteArray bytes;            // own copy of the content unless external
  uint8_t external = 0;        // data lies in memory that lives as long as the process
  const uint8_t* data = nullptr;
  uint32_t size = 0;           // L
  CObjectStringPool* pool = nullptr;  // counted reference

  CObjectDescTemplate() = default;
  ~CObjectDescTemplate() override;

  // First pass: the template root's attributes onto the target; second pass: the
  // root's children, each built completely, under the target.
  [[nodiscard]] CError* buildPass(CObject* target, bool secondPass) override;
};

}  // namespace bvk
