// A test's own folder: made under $TMPDIR (else /tmp) as the test starts, removed with
// everything in it when the test is done.
#pragma once
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarnotest {

// The folder temporary files go in: $TMPDIR, else /tmp (as a test program's children are
// given the folder of their test as their TMPDIR, what they make goes with it).
inline std::string tempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Makes a new folder of its own under tempRoot(), named "PREFIX-XXXXXX": its path, or ""
// (errno says why). Every test folder is made here; the caller removes it (removeTree),
// or holds it in a TempFolder, which does.
inline std::string makeFolder(const char* prefix) {
  std::string pattern = tempRoot() + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(&pattern[0]) ? pattern : std::string();
}

// Removes a folder with what it holds, without a shell: the folders made readable and
// writable to their owner first (a test may have taken that away), then the files one by
// one and the folders after what they hold (what cannot be removed is named on standard
// error). Whether the folder is gone.
inline bool removeTree(const std::string& path) {
  const auto openUp = [](const char* p, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(p, (st->st_mode & 07777) | S_IRWXU);
    return 0;
  };
  const auto removeOne = [](const char* p, const struct stat*, int, struct FTW*) {
    if (::remove(p) != 0 && errno != ENOENT) std::fprintf(stderr, "cannot remove %s: %s\n", p, std::strerror(errno));
    return 0;
  };
  ::nftw(path.c_str(), openUp, 16, FTW_PHYS);
  ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
  return ::access(path.c_str(), F_OK) != 0;
}

// A folder of its own, removed with what it holds (no shell: the files are removed one by
// one, the folders after what they hold). prefix names it, as "$TMPDIR/PREFIX-XXXXXX".
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "tarno-test") : m_path(makeFolder(prefix)) {
    if (m_path.empty())
      ADD_FAILURE() << "cannot make a folder " << prefix << "-XXXXXX in " << tempRoot() << ": " << std::strerror(errno);
  }
  ~TempFolder() {
    if (!m_path.empty() && !removeTree(m_path)) ADD_FAILURE() << "cannot remove " << m_path;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  // A path in the folder.
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  bool ok() const { return !m_path.empty(); }

 private:
  std::string m_path;
};

}  // namespace tarnotest
