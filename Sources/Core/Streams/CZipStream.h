// zlib streams: inflate and deflate wrapped around another stream. zlib takes all its
// memory from the pooled allocator. Used by the zlib compressed-block operations.
#pragma once
#include <cstdint>

#include <zlib.h>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CBvkMemAllocator.h"
#include "Core/Streams/CStream.h"

namespace bvk {

class CZipStream : public CBvkMemAllocator {
 public:
  static constexpr uint32_t bufferSize = 32768;

 protected:
  CZipStream();
  z_stream zs;
};

// Reads the uncompressed bytes of a zlib stream whose compressed bytes come from a
// source. The source is read ahead in chunks of up to 32,768 bytes and unused bytes
// are not returned to it.
class CInputZipStream : public virtual CInputStream, public virtual CZipStream {
 public:
  CInputZipStream();
  ~CInputZipStream() override;

  // Closes first when open; fills the input buffer once and starts inflating.
  [[nodiscard]] CError* open(CInputStream* source);
  // Produces exactly count uncompressed bytes.
  [[nodiscard]] CError* read(void* buffer, uint32_t count) override;
  // Reads the rest of the zlib stream, which must hold no further data: its end and
  // its checksum of the uncompressed data are verified.
  [[nodiscard]] CError* finish();
  // Detaches the source and ends inflating; nothing when closed.
  [[nodiscard]] CError* close();

 private:
  [[nodiscard]] CError* refill();
  CByteArray m_buffer;
  CInputStream* m_source = nullptr;
  bool m_ended = false;  // inflate has reached the end of the zlib stream
};

// Compresses what is written to it into a target stream.
class COutputZipStream : public virtual COutputStream, public virtual CZipStream {
 public:
  COutputZipStream();
  ~COutputZipStream() override;

  // Closes first when open; starts deflating at the level.
  [[nodiscard]] CError* open(COutputStream* target, int level);
  [[nodiscard]] CError* write(const void* data, uint32_t count) override;
  // Finishes the zlib stream into the target; nothing when closed.
  [[nodiscard]] CError* close();

 private:
  CByteArray m_buffer;
  COutputStream* m_target = nullptr;
};

}  // namespace bvk
