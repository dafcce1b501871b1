// In-memory output streams: the segmented write buffer, the scratch area for anything
// whose size is known only afterwards (it never fails and never moves what it has
// written), and a 32,768-byte write buffer in front of another stream.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CBvkMemAllocator.h"
#include "Core/Streams/CStream.h"

namespace bvk {

class CWriteSeqBuffer : public CBvkMemAllocator, public COutputStream {
 public:
  static constexpr uint32_t firstSegmentSize = 1024;
  static constexpr uint32_t smallSegmentSize = 2048;  // while fewer than 6 segments exist
  static constexpr uint32_t largeSegmentSize = 32768;

  struct Segment {
    uint8_t* data;
    uint32_t size;  // set when the segment is closed
  };

  CWriteSeqBuffer();
  ~CWriteSeqBuffer() override;
  CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
  CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;

  // Always succeeds.
  [[nodiscard]] CError* write(const void* data, uint32_t count) override;
  [[nodiscard]] CError* writeChars(const char* text, bool withTerminator) override;
  [[nodiscard]] CError* writeWideChars(const uint32_t* text, bool withTerminator) override;

  // Bytes written so far.
  uint32_t getSize() const;
  // Writes every segment in order to the stream (the current one even when empty).
  [[nodiscard]] CError* writeTo(COutputStream& stream) const;
  // Gives the array exactly getSize() bytes with the contents, then empties the buffer.
  void moveTo(CByteArray& out);
  // Frees the segments and returns to the empty state.
  void reset();
  // Copies all bytes into an area of at least getSize() bytes.
  void copyTo(void* area) const;
  // Writes all bytes to the process's standard output.
  void printToStdout() const;

  // Inspection: the number of segments and the used size of one.
  int32_t getSegmentCount() const { return m_segments.count; }
  uint32_t getSegmentSize(int32_t index) const;

 private:
  void openSegment(uint32_t size);
  uint32_t usedOfCurrent() const { return m_capacity - m_free; }

  uint32_t m_capacity;
  uint32_t m_free;
  uint8_t* m_pos;
  CArray<Segment> m_segments;
  uint8_t m_first[firstSegmentSize];
};

class COutputBufStream : public COutputStream {
 public:
  static constexpr int32_t bufferSize = 32768;

  COutputBufStream() = default;
  ~COutputBufStream() override;
  COutputBufStream(const COutputBufStream&) = delete;
  COutputBufStream& operator=(const COutputBufStream&) = delete;

  // Fails while bytes of an earlier target are still buffered.
  [[nodiscard]] CError* open(COutputStream* target);
  // Writes the buffered bytes to the target.
  [[nodiscard]] CError* flush();
  [[nodiscard]] CError* write(const void* data, uint32_t count) override;
  [[nodiscard]] CError* writeChars(const char* text, bool withTerminator) override;
  [[nodiscard]] CError* writeWideChars(const uint32_t* text, bool withTerminator) override;

  int32_t getFill() const { return m_fill; }

 private:
  [[nodiscard]] CError* spill();
  COutputStream* m_target = nullptr;
  CByteArray m_buffer;
  int32_t m_fill = 0;
};

}  // namespace bvk
