// A test's own folder: made under $TMPDIR (else /tmp) as the test starts, removed with
// everything in it when the test is done.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FolderTree.h"

namespace tarnotest {

// A folder of its own, removed with what it holds (removeTree: no shell). prefix names it,
// as "ROOT/PREFIX-XXXXXX", root being tempRoot() unless given.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "tarno-test", const std::string& root = tempRoot())
      : m_path(makeFolder(prefix, root)) {
    if (m_path.empty())
      ADD_FAILURE() << "cannot make a folder " << prefix << "-XXXXXX in " << root << ": " << std::strerror(errno);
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
