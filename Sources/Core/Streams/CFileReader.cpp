// File reader.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Memory/CArray.h"
#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"

namespace bvk {

CError* CFileReader::open(const CString& path, bool readWrite) {
  if (CError* err = close()) return BVK_PASS(err);
  m_name = path.replaceChar('\\', '/');
  m_writable = readWrite ? 1 : 0;
  m_locked = 0;
  m_systemError = 0;
  if (m_name.equals("*")) {
    m_name = "stdin";
    m_descriptor = 0;
    return nullptr;
  }
  CByteArray utf8;
  CString::toUtf8(utf8, m_name);
  // Without blocking: opening a named pipe for reading would wait for a writer.
  const int flags = (readWrite ? (O_RDWR | O_CREAT) : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(reinterpret_cast<const char*>(utf8.data), flags, 0644);
  if (fd == -1) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2).",
                   m_name, decimalText(m_systemError));
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return BVK_ERR(nullptr, "@bvkstr_CFileReader_open_NotAFile Unable to open file '%1' for reading: it is not a file.",
                   m_name);
  }
  // A regular file never blocks; later reads take the usual mode.
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  m_descriptor = fd;
  return nullptr;
}

CError* CFileReader::skip(uint32_t count) {
  // A file's count is signed: a negative one moves backwards.
  const int32_t delta = static_cast<int32_t>(count);
  if (lseek(m_descriptor, static_cast<off_t>(delta), SEEK_CUR) == -1)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFileReader_skip_PosError Unable to increment file's '%1' position by %2 (error %3).",
                   m_name, decimalText(delta), decimalText(errno));
  return nullptr;
}

CError* CFileReader::read(void* buffer, uint32_t count) {
  if (count < 1) return nullptr;
  const ssize_t n = ::read(m_descriptor, buffer, count);
  if (n == -1) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                   m_name, decimalText(count), decimalText(m_systemError));
  }
  if (static_cast<uint64_t>(n) < count)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, read %3 "
                   "bytes).",
                   m_name, decimalText(count), decimalText(n));
  return nullptr;
}

CError* CFileReader::readSome(void* buffer, uint32_t* count) {
  if (*count < 1) return nullptr;
  const ssize_t n = ::read(m_descriptor, buffer, *count);
  if (n == -1) {
    m_systemError = errno;
    return BVK_ERR(nullptr, "@bvkstr_CFileReader_read_ReadError Error reading from file '%1', required %2 bytes (error %3).",
                   m_name, decimalText(*count), decimalText(m_systemError));
  }
  *count = static_cast<uint32_t>(n);
  return nullptr;
}

}  // namespace bvk
