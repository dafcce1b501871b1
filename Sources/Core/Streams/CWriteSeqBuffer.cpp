// Segmented write buffer.
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdio>
#include <cstring>

#include "Core/System/CError.h"
#include "Platform/CUtf8.h"

namespace bvk {

CWriteSeqBuffer::CWriteSeqBuffer()
    : m_capacity(firstSegmentSize), m_free(firstSegmentSize), m_pos(m_first) {
  m_segments.append(Segment{m_first, 0});
}

CWriteSeqBuffer::~CWriteSeqBuffer() {
  for (int32_t i = 1; i < m_segments.count; ++i) memFree(m_segments[i].data);
}

void CWriteSeqBuffer::openSegment(uint32_t size) {
  uint8_t* data = static_cast<uint8_t*>(memAlloc(size));
  m_segments.append(Segment{data, 0});
  m_capacity = size;
  m_free = size;
  m_pos = data;
}

CError* CWriteSeqBuffer::write(const void* data, uint32_t count) {
  const uint8_t* src = static_cast<const uint8_t*>(data);
  if (count <= m_free) {
    if (count > 0) std::memcpy(m_pos, src, count);
    m_pos += count;
    m_free -= count;
    return nullptr;
  }
  const uint32_t head = m_free;
  if (head > 0) std::memcpy(m_pos, src, head);
  m_segments.last().size = m_capacity;
  const uint32_t rest = count - head;
  const uint32_t standard = m_segments.count < 6 ? smallSegmentSize : largeSegmentSize;
  openSegment(rest > standard ? rest : standard);
  std::memcpy(m_pos, src + head, rest);
  m_pos += rest;
  m_free -= rest;
  return nullptr;
}

CError* CWriteSeqBuffer::writeChars(const char* text, bool withTerminator) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (m_free < 2) {
      m_segments.last().size = usedOfCurrent();
      openSegment(m_segments.count < 6 ? smallSegmentSize : largeSegmentSize);
    }
    const uint32_t n = utf8Encode(*p, m_pos);
    m_pos += n;
    m_free -= n;
  }
  if (withTerminator) return write("", 1);
  return nullptr;
}

CError* CWriteSeqBuffer::writeWideChars(const uint32_t* text, bool withTerminator) {
  for (const uint32_t* p = text; *p; ++p) {
    const uint32_t c = *p;
    if (!utf8Encodable(c)) continue;
    if (m_free < 4) {
      m_segments.last().size = usedOfCurrent();
      openSegment(m_segments.count < 6 ? smallSegmentSize : largeSegmentSize);
    }
    const uint32_t n = utf8Encode(c, m_pos);
    m_pos += n;
    m_free -= n;
  }
  if (withTerminator) return write("", 1);
  return nullptr;
}

uint32_t CWriteSeqBuffer::getSize() const {
  uint32_t total = usedOfCurrent();
  for (int32_t i = 0; i + 1 < m_segments.count; ++i) total += m_segments[i].size;
  return total;
}

uint32_t CWriteSeqBuffer::getSegmentSize(int32_t index) const {
  return index + 1 < m_segments.count ? m_segments[index].size : usedOfCurrent();
}

CError* CWriteSeqBuffer::writeTo(COutputStream& stream) const {
  for (int32_t i = 0; i + 1 < m_segments.count; ++i) {
    if (CError* err = stream.write(m_segments[i].data, m_segments[i].size)) return BVK_PASS(err);
  }
  if (CError* err = stream.write(m_segments[m_segments.count - 1].data, usedOfCurrent())) return BVK_PASS(err);
  return nullptr;
}

void CWriteSeqBuffer::copyTo(void* area) const {
  uint8_t* o = static_cast<uint8_t*>(area);
  for (int32_t i = 0; i < m_segments.count; ++i) {
    const uint32_t n = getSegmentSize(i);
    if (n > 0) std::memcpy(o, m_segments[i].data, n);
    o += n;
  }
}

void CWriteSeqBuffer::printToStdout() const {
  for (int32_t i = 0; i < m_segments.count; ++i) {
    const uint32_t n = getSegmentSize(i);
    if (n > 0) std::fwrite(m_segments[i].data, 1, n, stdout);
  }
  std::fflush(stdout);
}

void CWriteSeqBuffer::moveTo(CByteArray& out) {
  out.alloc(static_cast<int32_t>(getSize()));
  copyTo(out.data);
  reset();
}

void CWriteSeqBuffer::reset() {
  for (int32_t i = 1; i < m_segments.count; ++i) memFree(m_segments[i].data);
  m_segments.count = 1;
  m_segments[0] = Segment{m_first, 0};
  m_capacity = firstSegmentSize;
  m_free = firstSegmentSize;
  m_pos = m_first;
}

}  // namespace bvk
