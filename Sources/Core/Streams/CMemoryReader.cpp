// Memory readers.
#include "Core/Streams/CMemoryReader.h"

#include <cstring>

#include "Core/System/CError.h"

namespace bvk {

CError* CMemoryReader::skip(uint32_t count) {
  if (static_cast<uint64_t>(static_cast<uint32_t>(m_position)) + count > static_cast<uint64_t>(static_cast<uint32_t>(m_size)))
    return BVK_ERR(nullptr,
                   "@bvkstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, count %2, "
                   "size %3).",
                   decimalText(m_position), decimalText(count), decimalText(m_size));
  m_position += static_cast<int32_t>(count);
  return nullptr;
}

CError* CMemoryReader::read(void* buffer, uint32_t count) {
  if (static_cast<uint64_t>(static_cast<uint32_t>(m_position)) + count > static_cast<uint64_t>(static_cast<uint32_t>(m_size)))
    return BVK_ERR(nullptr,
                   "@bvkstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, "
                   "size %3).",
                   decimalText(m_position), decimalText(count), decimalText(m_size));
  if (count > 0) std::memcpy(buffer, m_data + m_position, count);
  m_position += static_cast<int32_t>(count);
  return nullptr;
}

CError* CMemoryReader::readSome(void* buffer, uint32_t* count) {
  const uint32_t left = m_position < m_size ? static_cast<uint32_t>(m_size - m_position) : 0;
  if (*count > left) *count = left;
  if (*count > 0) std::memcpy(buffer, m_data + m_position, *count);
  m_position += static_cast<int32_t>(*count);
  return nullptr;
}

CError* CMemoryReader::getPosition(int64_t& position) {
  position = m_position;
  return nullptr;
}

CError* CMemoryReader::setPosition(int64_t position) {
  if (position < 0 || position > m_size)
    return BVK_ERR(nullptr, "@bvkstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).",
                   decimalText(position), decimalText(m_size));
  m_position = static_cast<int32_t>(position);
  return nullptr;
}

CError* CMemoryReader::getSize(int64_t& size) {
  size = m_size;
  return nullptr;
}

}  // namespace bvk
