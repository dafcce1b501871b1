// File writer.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Core/Memory/CArray.h"
#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"

namespace bvk {

CError* CFileWriter::open(const CString& path, bool append) {
  if (CError* err = close()) return BVK_PASS(err);
  m_name = path.replaceChar('\\', '/');
  m_writable = 1;
  m_locked = 0;
  m_systemError = 0;
  if (m_name.equals("*")) {
    m_name = "stdout";
    m_descriptor = 1;
    return nullptr;
  }
  if (m_name.equals("*e")) {
    m_name = "stderr";
    m_descriptor = 2;
    return nullptr;
  }
  CByteArray utf8;
  CString::toUtf8(utf8, m_name);
  const int flags = append ? (O_WRONLY | O_CREAT | O_APPEND) : (O_WRONLY | O_CREAT | O_TRUNC);
  const int fd = ::open(reinterpret_cast<const char*>(utf8.data), flags, 0644);
  if (fd == -1) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileWriter_open_OpenError Unable to open file '%1' for %2 (error %3).", m_name,
                   CString(append ? "appending" : "rewriting"), decimalText(m_systemError));
  }
  m_descriptor = fd;
  return nullptr;
}

CError* CFileWriter::write(const void* data, uint32_t count) {
  if (count < 1) return nullptr;
  const ssize_t n = ::write(m_descriptor, data, count);
  if (n == -1) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).", m_name,
                   decimalText(m_systemError));
  }
  if (static_cast<uint64_t>(n) < count)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, written "
                   "%3 bytes).",
                   m_name, decimalText(count), decimalText(n));
  return nullptr;
}

CError* CFileWriter::flush() {
  if (fsync(m_descriptor) != 0) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileWriter_flush_FlushError Unable to flush data to file '%1' (error %2).", m_name,
                   decimalText(m_systemError));
  }
  return nullptr;
}

}  // namespace bvk
