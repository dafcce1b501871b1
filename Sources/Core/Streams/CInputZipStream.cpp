// Inflating input stream over another stream.
#include <cstring>

#include "Core/Streams/CZipStream.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {
CString zipMessage(const z_stream& zs) { return CString(zs.msg ? zs.msg : ""); }
}  // namespace

CZipStream::CZipStream() {
  std::memset(&zs, 0, sizeof(zs));
}

CInputZipStream::CInputZipStream() {
  m_buffer.alloc(static_cast<int32_t>(bufferSize));
}

CInputZipStream::~CInputZipStream() {
  CError::logAndDestroy(close());
}

CError* CInputZipStream::refill() {
  uint32_t n = bufferSize;
  if (CError* err = m_source->readSome(m_buffer.data, &n)) {
    zs.next_in = m_buffer.data;
    zs.avail_in = 0;
    return BVK_PASS(err);
  }
  zs.next_in = m_buffer.data;
  zs.avail_in = n;
  return nullptr;
}

CError* CInputZipStream::open(CInputStream* source) {
  if (CError* err = close()) return BVK_PASS(err);
  m_source = source;
  m_ended = false;
  zs.zalloc = &CBvkMemAllocator::alloc;
  zs.zfree = &CBvkMemAllocator::free;
  zs.opaque = nullptr;
  if (CError* err = refill()) {
    m_source = nullptr;
    return BVK_PASS(err);
  }
  const int r = inflateInit(&zs);
  if (r != Z_OK) {
    m_source = nullptr;
    return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).", decimalText(r),
                   zipMessage(zs));
  }
  return nullptr;
}

CError* CInputZipStream::read(void* buffer, uint32_t count) {
  if (!m_source) return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_NoStream Input stream not specified.");
  zs.next_out = static_cast<Bytef*>(buffer);
  zs.avail_out = count;
  while (zs.avail_out > 0) {
    if (zs.avail_in == 0) {
      if (CError* err = refill()) return BVK_PASS(err);
      if (zs.avail_in == 0) return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_EOF Premature end of file.");
    }
    const int r = inflate(&zs, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END)
      return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", decimalText(r),
                     zipMessage(zs));
    if (r == Z_STREAM_END) {
      m_ended = true;
      if (zs.avail_out > 0) return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_EOF Premature end of file.");
    }
  }
  return nullptr;
}

CError* CInputZipStream::finish() {
  if (!m_source) return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_NoStream Input stream not specified.");
  uint8_t extra = 0;
  while (!m_ended) {
    zs.next_out = &extra;
    zs.avail_out = 1;
    if (zs.avail_in == 0) {
      if (CError* err = refill()) return BVK_PASS(err);
      if (zs.avail_in == 0) return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_EOF Premature end of file.");
    }
    const int r = inflate(&zs, Z_SYNC_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END)
      return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).", decimalText(r),
                     zipMessage(zs));
    if (zs.avail_out == 0)
      return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_finish_TrailingData The zlib stream holds more data than expected.");
    if (r == Z_STREAM_END) m_ended = true;
  }
  return nullptr;
}

CError* CInputZipStream::close() {
  if (!m_source) return nullptr;
  m_source = nullptr;
  const int r = inflateEnd(&zs);
  if (r != Z_OK)
    return BVK_ERR(nullptr, "@bvkstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).", decimalText(r),
                   zipMessage(zs));
  return nullptr;
}

}  // namespace bvk
