// A test's own folder: made under $TMPDIR (else /tmp) as the test starts, removed with
// everything in it when the test is done.
#pragma once
#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tarnotest {

// Removes a folder with what it holds, without a shell: the files one by one, the folders
// after what they hold (what cannot be removed is named on standard error). Whether the
// folder is gone.
inline bool removeTree(const std::string& path) {
  const auto removeOne = [](const char* p, const struct stat*, int, struct FTW*) {
    if (::remove(p) != 0 && errno != ENOENT) std::fprintf(stderr, "cannot remove %s: %s\n", p, std::strerror(errno));
    return 0;
  };
  ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
  return ::access(path.c_str(), F_OK) != 0;
}

// A folder of its own, removed with what it holds (no shell: the files are removed one by
// one, the folders after what they hold). prefix names it, as "/tmp/PREFIX-XXXXXX".
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "tarno-test") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (::mkdtemp(buf.data()))
      m_path = buf.data();
    else
      ADD_FAILURE() << "cannot make a folder " << pattern << ": " << std::strerror(errno);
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
