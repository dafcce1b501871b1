// Buffered output in front of another stream.
#include <cstring>

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Platform/CUtf8.h"

namespace bvk {

COutputBufStream::~COutputBufStream() {
  CError::logAndDestroy(flush());
}

CError* COutputBufStream::open(COutputStream* target) {
  if (m_fill > 0)
    return BVK_ERR(nullptr, "@bvkstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not flushed.");
  m_target = target;
  if (m_buffer.size < bufferSize) m_buffer.setSize(bufferSize);
  return nullptr;
}

CError* COutputBufStream::flush() {
  if (m_fill > 0) {
    const uint32_t n = static_cast<uint32_t>(m_fill);
    m_fill = 0;
    if (CError* err = m_target->write(m_buffer.data, n)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* COutputBufStream::spill() {
  const uint32_t n = static_cast<uint32_t>(m_fill);
  m_fill = 0;
  if (CError* err = m_target->write(m_buffer.data, n)) return BVK_PASS(err);
  return nullptr;
}

CError* COutputBufStream::write(const void* data, uint32_t count) {
  if (!m_target) return BVK_ERR(nullptr, "@bvkstr_COutputBufStream_write_NoStream Output stream not specified.");
  const uint8_t* src = static_cast<const uint8_t*>(data);
  const uint32_t capacity = static_cast<uint32_t>(m_buffer.size);
  const uint32_t room = capacity - static_cast<uint32_t>(m_fill);
  if (count <= room) {
    if (count > 0) std::memcpy(m_buffer.data + m_fill, src, count);
    m_fill += static_cast<int32_t>(count);
    return nullptr;
  }
  if (room > 0) std::memcpy(m_buffer.data + m_fill, src, room);
  m_fill = 0;
  if (CError* err = m_target->write(m_buffer.data, capacity)) return BVK_PASS(err);
  const uint32_t rest = count - room;
  if (rest >= capacity) {
    if (CError* err = m_target->write(src + room, rest)) return BVK_PASS(err);
  } else {
    std::memcpy(m_buffer.data, src + room, rest);
    m_fill = static_cast<int32_t>(rest);
  }
  return nullptr;
}

CError* COutputBufStream::writeChars(const char* text, bool withTerminator) {
  if (!m_target) return BVK_ERR(nullptr, "@bvkstr_COutputBufStream_write_NoStream Output stream not specified.");
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    if (m_buffer.size - m_fill < 2) {
      if (CError* err = spill()) return BVK_PASS(err);
    }
    m_fill += static_cast<int32_t>(utf8Encode(*p, m_buffer.data + m_fill));
  }
  if (withTerminator) {
    if (CError* err = write("", 1)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* COutputBufStream::writeWideChars(const uint32_t* text, bool withTerminator) {
  if (!m_target) return BVK_ERR(nullptr, "@bvkstr_COutputBufStream_write_NoStream Output stream not specified.");
  for (const uint32_t* p = text; *p; ++p) {
    const uint32_t c = *p;
    if (!utf8Encodable(c)) continue;
    if (m_buffer.size - m_fill < 4) {
      if (CError* err = spill()) return BVK_PASS(err);
    }
    m_fill += static_cast<int32_t>(utf8Encode(c, m_buffer.data + m_fill));
  }
  if (withTerminator) {
    if (CError* err = write("", 1)) return BVK_PASS(err);
  }
  return nullptr;
}

}  // namespace bvk
