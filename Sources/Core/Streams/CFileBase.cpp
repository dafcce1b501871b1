// Shared part of the file reader and writer: position, size, lock, truncation,
// hand-over and closing.
#include <cerrno>
#include <cmath>
#include <sched.h>
#include <unistd.h>

#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"
#include "Platform/CPlatform.h"

namespace bvk {

CFileBase::~CFileBase() {
  CError::logAndDestroy(close());
}

CError* CFileBase::getPosition(int64_t& position) {
  const off_t p = lseek(m_descriptor, 0, SEEK_CUR);
  if (p == -1)
    return BVK_ERR(nullptr, "@bvkstr_CFileBase_getPosition_PosError Unable to get file's '%1' position (error %2).",
                   m_name, decimalText(errno));
  position = p;
  return nullptr;
}

CError* CFileBase::setPosition(int64_t position) {
  if (lseek(m_descriptor, static_cast<off_t>(position), SEEK_SET) == -1)
    return BVK_ERR(nullptr, "@bvkstr_CFileBase_setPosition_PosError Unable to set file's '%1' position to %2 (error %3).",
                   m_name, decimalText(position), decimalText(errno));
  return nullptr;
}

CError* CFileBase::getSize(int64_t& size) {
  const off_t here = lseek(m_descriptor, 0, SEEK_CUR);
  off_t end = -1;
  if (here != -1) end = lseek(m_descriptor, 0, SEEK_END);
  if (here == -1 || end == -1 || lseek(m_descriptor, here, SEEK_SET) == -1)
    return BVK_ERR(nullptr, "@bvkstr_CFileBase_getSize_FileSizeError Unable to get file's '%1' size (error %2).", m_name,
                   decimalText(errno));
  size = end;
  return nullptr;
}

CError* CFileBase::lock(bool& locked) {
  int64_t p = 0;
  if (CError* err = getPosition(p)) return BVK_PASS(err);
  if (p > 0) {
    if (CError* err = setPosition(0)) return BVK_PASS(err);
  }
  if (lockf(m_descriptor, F_TLOCK, 0) == 0) {
    m_locked = 1;
    locked = true;
  } else {
    const int e = errno;
    locked = false;
    // Another process holding the lock is reported as EAGAIN or EACCES.
    if (e != EAGAIN && e != EACCES) {
      if (p > 0) {
        if (CError* err = setPosition(p)) return BVK_PASS(err);
      }
      return BVK_ERR(nullptr, "@bvkstr_CFileBase_lock_LockError Unable to lock file '%1' (error %2).", m_name,
                     decimalText(e));
    }
  }
  if (p > 0) {
    if (CError* err = setPosition(p)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CFileBase::lock(bool& locked, int32_t timeoutMs, int32_t sleepMs) {
  if (timeoutMs == 0) {
    if (CError* err = lock(locked)) return BVK_PASS(err);
    return nullptr;
  }
  const uint64_t start = CPlatform::monotonicRawNs();
  const double limit = timeoutMs * 0.001;
  for (;;) {
    if (CError* err = lock(locked)) return BVK_PASS(err);
    if (locked) return nullptr;
    if (timeoutMs > 0) {
      const double elapsed = static_cast<double>(CPlatform::monotonicRawNs() - start) * 1e-9;
      if (elapsed >= limit) {
        CString seconds;
        seconds.setInt(std::llround(limit * 1000.0), 3);
        return BVK_ERR(nullptr, "@bvkstr_CFileBase_lock Lock wait timeout after %1 seconds.", seconds);
      }
    }
    if (sleepMs > 0)
      usleep(static_cast<useconds_t>(sleepMs) * 1000);
    else
      sched_yield();
  }
}

CError* CFileBase::truncate() {
  if (!m_writable)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFileBase_truncate_NotWritableError Unable to truncate file '%1' - file is not writable.",
                   m_name);
  int64_t p = 0;
  if (CError* err = getPosition(p)) return BVK_PASS(err);
  if (ftruncate(m_descriptor, static_cast<off_t>(p)) != 0)
    return BVK_ERR(nullptr, "@bvkstr_CFileBase_truncate_TruncateError Unable to truncate file '%1' (error %2).", m_name,
                   decimalText(errno));
  return nullptr;
}

CError* CFileBase::inherit(CFileBase& source) {
  if (source.m_descriptor < 0)
    return BVK_ERR(nullptr, "@bvkstr_CFileBase_inherit_InheritNotOpenError Unable to inherit file - file not open.");
  if (!source.m_writable)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFileBase_inherit_InheritNotWritableError Unable to inherit file '%1' - file is not writable.",
                   source.m_name);
  m_descriptor = source.m_descriptor;
  m_name = source.m_name;
  m_locked = source.m_locked;
  m_writable = 1;
  source.m_descriptor = -1;
  source.m_name.setLength(0, false);
  source.m_locked = 0;
  if (CError* err = setPosition(0)) return BVK_PASS(err);
  return nullptr;
}

CError* CFileBase::close() {
  if (m_descriptor < 0) {
    m_name.setLength(0, false);
    return nullptr;
  }
  // The descriptor is closed whatever happens before: closing it also drops a lock
  // that could not be released on its own. The first error is the one returned; a
  // failure keeps the name for the caller's messages.
  CError* result = nullptr;
  if (m_locked) {
    m_locked = 0;
    if (CError* err = setPosition(0))
      result = BVK_PASS(err);
    else if (lockf(m_descriptor, F_ULOCK, 0) != 0)
      result = BVK_ERR(nullptr, "@bvkstr_CFileBase_close_UnlockError Unable to unlock file '%1' (error %2).", m_name,
                       decimalText(errno));
  }
  const int fd = m_descriptor;
  m_descriptor = -1;
  if (::close(fd) != 0 && !result) {
    m_systemError = errno;
    result = BVK_ERR(nullptr, "@bvkstr_CFileBase_open_CloseError Unable to close file '%1' (error %2).", m_name,
                     decimalText(m_systemError));
  }
  if (!result) m_name.setLength(0, false);
  return result;
}

}  // namespace bvk
