// Deflating output stream into another stream.
#include "Core/Streams/CZipStream.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {
CString zipOutMessage(const z_stream& zs) { return CString(zs.msg ? zs.msg : ""); }
}  // namespace

COutputZipStream::COutputZipStream() {
  m_buffer.alloc(static_cast<int32_t>(bufferSize));
}

COutputZipStream::~COutputZipStream() {
  CError::logAndDestroy(close());
}

CError* COutputZipStream::open(COutputStream* target, int level) {
  if (CError* err = close()) return BVK_PASS(err);
  m_target = target;
  zs.zalloc = &CBvkMemAllocator::alloc;
  zs.zfree = &CBvkMemAllocator::free;
  zs.opaque = nullptr;
  const int r = deflateInit(&zs, level);
  if (r != Z_OK) {
    m_target = nullptr;
    return BVK_ERR(nullptr, "@bvkstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).", decimalText(r),
                   zipOutMessage(zs));
  }
  zs.next_out = m_buffer.data;
  zs.avail_out = bufferSize;
  return nullptr;
}

CError* COutputZipStream::write(const void* data, uint32_t count) {
  if (!m_target) return BVK_ERR(nullptr, "@bvkstr_COutputZipStream_write_NoStream Output stream not specified.");
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  zs.avail_in = count;
  while (zs.avail_in > 0) {
    const int r = deflate(&zs, Z_NO_FLUSH);
    if (r != Z_OK)
      return BVK_ERR(nullptr, "@bvkstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).", decimalText(r),
                     zipOutMessage(zs));
    if (zs.avail_out == 0) {
      if (CError* err = m_target->write(m_buffer.data, bufferSize)) return BVK_PASS(err);
      zs.next_out = m_buffer.data;
      zs.avail_out = bufferSize;
    }
  }
  return nullptr;
}

CError* COutputZipStream::close() {
  COutputStream* target = m_target;
  if (!target) return nullptr;
  m_target = nullptr;
  CError* first = nullptr;
  for (;;) {
    const int r = deflate(&zs, Z_FINISH);
    if (r == Z_OK) {
      if (zs.avail_out == 0) {
        if (CError* err = target->write(m_buffer.data, bufferSize)) {
          first = BVK_PASS(err);
          break;
        }
        zs.next_out = m_buffer.data;
        zs.avail_out = bufferSize;
      }
      continue;
    }
    if (r == Z_STREAM_END) {
      if (CError* err = target->write(m_buffer.data, bufferSize - zs.avail_out)) first = BVK_PASS(err);
      break;
    }
    first = BVK_ERR(nullptr, "@bvkstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).", decimalText(r),
                    zipOutMessage(zs));
    break;
  }
  const int e = deflateEnd(&zs);
  if (!first && e != Z_OK)
    first = BVK_ERR(nullptr, "@bvkstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).", decimalText(e),
                    zipOutMessage(zs));
  return first;
}

}  // namespace bvk
