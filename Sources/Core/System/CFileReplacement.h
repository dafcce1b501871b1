// Replacing a file whole: the one way the product writes its files (settings items,
// notices, bank, preset and colour-scheme files, the render tool's audio and state
// files).
//
// What is written goes to a temporary file beside the file replaced; commit() puts it
// in place with one rename, so that a reader finds the old file or the new one, never a
// part, and a write that fails leaves the old file as it was.
// - A symbolic link is followed: the file it leads to (at the end of a chain of links)
//   is replaced, its temporary beside it, and the link stays. A link that leads nowhere
//   is refused.
// - A folder, a device, a pipe or a socket is refused; so is a file without any write
//   bit (0444), which the user means to keep: "it is read-only".
// - The replaced file keeps its permission bits; a new file gets those the umask leaves
//   of 0666.
// - The data is synced before the rename, the folder after it: once commit() returns,
//   the new file outlasts a crash.
// - The temporary is removed on every failure, by discard() and by the destructor; a
//   program that ends on a signal removes those still open with
//   removeOpenTemporaries().
// - A temporary is named ".<name>.part-<pid>-<n>" (the writer's process id and a count
//   of the process's temporaries), and its writer holds a lock on it (flock) from its
//   making until it is renamed or removed, finish() and the rename included. A writer
//   that was killed leaves it behind: the next open() of the same file removes every
//   temporary of that file whose lock nobody holds. The lock alone decides, not the
//   process id, which may be another process namespace's (a sandboxed host's): a
//   temporary of a writer that runs, in whatever namespace, is never removed.
//
// Each step that fails gives false and says why in reason(): one of "the file has no
// name", "it is a folder", "it is not a file", "it is read-only", "it is a link that
// leads nowhere", "the folder does not exist", "it could not be written whole", or the
// system's words for its error number (systemErrorText).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Streams/CStream.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

// The system's words for an error number ("unknown error" for 0).
CString systemErrorText(int number);

// The folder of a path, without a trailing '/' ("." for a bare name, "/" for one at the
// root), and its last part.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// Syncs a folder, so that a rename in it lasts (a file system that cannot is passed).
void syncFolder(const std::string& folder);

class CFileReplacement : public COutputStream {
 public:
  CFileReplacement() = default;
  ~CFileReplacement() override;
  CFileReplacement(const CFileReplacement&) = delete;
  CFileReplacement& operator=(const CFileReplacement&) = delete;

  // Checks the file at path (the system's bytes of its name) and makes the temporary
  // that will replace it; fd() is then open for reading and writing. Another open
  // replacement of this object is discarded first.
  [[nodiscard]] bool open(const char* path);
  [[nodiscard]] bool open(const CString& path);
  int fd() const { return m_fd; }
  bool isOpen() const { return m_fd >= 0; }
  // Writes all of n bytes at the offset.
  [[nodiscard]] bool writeAt(const void* from, size_t n, int64_t at);
  // COutputStream: writes after the last byte written so far; the error says why.
  [[nodiscard]] CError* write(const void* data, uint32_t count) override;
  // Gives the temporary its permission bits and syncs it: all that can fail before the
  // rename; nothing more is written. It stays open (and locked) until commit() or
  // discard(). commit() does it when it has not been done.
  [[nodiscard]] bool finish();
  // Renames the temporary over the file, closes it and syncs the folder.
  [[nodiscard]] bool commit();
  // Commits after the stream writes that filled the file, when they gave no error;
  // else (the error destroyed) discards. For file.open(path) &&
  // file.commitAfter(thing.writeTo(file)).
  [[nodiscard]] bool commitAfter(CError* writeError);
  // Closes and removes the temporary (nothing when none is open).
  void discard();

  // Why the last step failed.
  const CString& reason() const { return m_reason; }
  // The file that is replaced (a link's final target) and the temporary, as the
  // system's bytes; empty until open() gets that far.
  const std::string& target() const { return m_target; }
  const std::string& temporary() const { return m_temp; }

  // Removes the temporaries of this process that are still open; safe in a signal
  // handler.
  static void removeOpenTemporaries();
  // The start of the names this process gives the temporaries of the file at target
  // ("<folder>/.<name>.part-<pid>-"; a count follows). A file so named that nobody holds
  // a lock on is taken for one a killed writer left, and removed by the next open().
  static std::string temporaryStart(const std::string& target);

 private:
  bool failed(const CString& why);
  bool makeTemporary();

  int m_fd = -1;
  bool m_finished = false;
  mode_t m_mode = 0;
  int64_t m_end = 0;
  std::string m_path;
  std::string m_target;
  std::string m_temp;
  CString m_reason;
};

// Replaces the file at path with the bytes; false with the reason when it was not.
[[nodiscard]] bool replaceFile(const CString& path, const void* bytes, size_t size, CString& reason);
[[nodiscard]] bool replaceFile(const char* path, const void* bytes, size_t size, CString& reason);

}  // namespace bvk
