// Files as streams: one POSIX descriptor per object, every read, write or seek one
// system call (no buffering, no retry). Names handed to the system have backslashes
// turned into slashes; "*" is standard input (reader) or output (writer), "*e"
// standard error (writer only).
//
// A reader opens regular files only: the name is opened without blocking and its type
// checked before anything is read, so that a named pipe, a device or a folder where a
// file should be is refused at once instead of blocking the caller or reading what is
// no file.
#pragma once
#include <cstdint>

#include "Core/Objects/CCheckedObject.h"
#include "Core/Streams/CStream.h"
#include "Core/Text/CString.h"

namespace bvk {

class CFileBase : public virtual CPosStream {
 public:
  CFileBase() = default;
  ~CFileBase() override;
  CFileBase(const CFileBase&) = delete;
  CFileBase& operator=(const CFileBase&) = delete;

  [[nodiscard]] CError* getPosition(int64_t& position) override;
  [[nodiscard]] CError* setPosition(int64_t position) override;
  [[nodiscard]] CError* getSize(int64_t& size) override;

  // One attempt at the exclusive advisory whole-file lock; locked tells whether it was
  // taken (another process holding it is no error). The position is unchanged.
  [[nodiscard]] CError* lock(bool& locked);
  // Attempts until locked, failed or timed out: timeoutMs 0 one attempt, below 0
  // without limit; between attempts usleep(sleepMs ms), or sched_yield for sleepMs <= 0.
  [[nodiscard]] CError* lock(bool& locked, int32_t timeoutMs, int32_t sleepMs);
  // Cuts the file at the current position (needs a writable descriptor).
  [[nodiscard]] CError* truncate();
  // Takes over the open, writable descriptor of another file object (which is left
  // closed) and seeks to 0. This object's own descriptor is overwritten, not closed.
  [[nodiscard]] CError* inherit(CFileBase& source);
  // Releases the lock and the descriptor. The descriptor is closed even when the
  // unlock fails (that error is returned; the name stays after any failure).
  [[nodiscard]] CError* close();

  int32_t getDescriptor() const { return m_descriptor; }
  const CString& getName() const { return m_name; }
  // The system's error number of the last failed open, read, write, flush or close (0
  // when none failed with one: a short read or write, or a reader's refusal of what is
  // no regular file, leaves 0).
  int32_t getSystemError() const { return m_systemError; }
  bool isOpen() const { return m_descriptor >= 0; }
  bool isWritable() const { return m_writable != 0; }
  bool isLocked() const { return m_locked != 0; }

 protected:
  int32_t m_descriptor = -1;
  CString m_name;
  uint8_t m_writable = 0;
  uint8_t m_locked = 0;
  int32_t m_systemError = 0;
};

class CFileReader : public CCheckedObject, public CPosInputStream, public CFileBase {
 public:
  CFileReader() = default;
  ~CFileReader() override = default;

  // For reading, or for reading and writing (created when missing, mode 644). Anything
  // but a regular file (after symbolic links) is refused with an error.
  [[nodiscard]] CError* open(const CString& path, bool readWrite = false);
  // Moves the position by count bytes taken as signed: a negative count (2^32 - n)
  // moves backwards.
  [[nodiscard]] CError* skip(uint32_t count) override;
  // Reads exactly count bytes with one system call (counts are unsigned: 0 does
  // nothing, every other count reaches the system).
  [[nodiscard]] CError* read(void* buffer, uint32_t count) override;
  // Reads up to *count bytes; *count receives the number read (0 at the end).
  [[nodiscard]] CError* readSome(void* buffer, uint32_t* count) override;
};

class CFileWriter : public CCheckedObject, public CPosOutputStream, public CFileBase {
 public:
  CFileWriter() = default;
  ~CFileWriter() override = default;

  // For appending or for rewriting (emptied); created when missing, mode 644.
  [[nodiscard]] CError* open(const CString& path, bool append = false);
  [[nodiscard]] CError* write(const void* data, uint32_t count) override;
  // fsync: writing and closing never sync by themselves.
  [[nodiscard]] CError* flush();
};

}  // namespace bvk
