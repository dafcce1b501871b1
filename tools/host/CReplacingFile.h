// Files that replace what was there only once they are whole: the bytes go to a
// temporary file in the folder of the file named (of the file a link names, when it
// names one), which commit() renames into its place; until then an older file of that
// name is untouched. discard(), a failed commit() and the destructor remove the
// temporary file. A name that is a folder, a device or a pipe is refused. A replaced
// file's permission bits are kept; a new file gets those the umask leaves.
#pragma once
#include <string>

namespace bvk {
class CError;
}

namespace bvk::host {

class CReplacingFile {
 public:
  CReplacingFile() = default;
  ~CReplacingFile() { discard(); }
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  // Makes the temporary file for path; fd() is open for reading and writing.
  [[nodiscard]] CError* open(const char* path);
  int fd() const { return m_fd; }
  bool isOpen() const { return m_fd >= 0; }
  // Writes all of n bytes at offset at; false (errno set) when they do not all go.
  bool writeAt(const void* from, size_t n, long long at);
  // Makes the file lasting (its data and the rename) and puts it in place.
  [[nodiscard]] CError* commit();
  void discard();
  // "Writing PATH failed: why", after discard().
  [[nodiscard]] CError* fail(const char* why);

 private:
  int m_fd = -1;
  std::string m_path;    // as given
  std::string m_target;  // the file replaced: the name, or the file a link names
  std::string m_temp;
  unsigned m_mode = 0;
};

// Writes bytes to path through a CReplacingFile.
[[nodiscard]] CError* replaceFileWith(const char* path, const void* bytes, size_t size);

// Removes the temporary files of the CReplacingFile objects open at the time. Safe in a
// signal handler: a program that ends on a signal calls it first.
void removeTemporaryFiles();

}  // namespace bvk::host
