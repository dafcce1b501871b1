// The tests' own temporary folders (tests/support/FolderTree.h): removeTree removes what a
// test left, whatever permissions it took away, as a user whom the permission bits bind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/FileFaults.h"
#include "support/TestFolder.h"

namespace {

// Folders without any permission, each inside the one before (a/b/c, a file in each), and
// a link in a to a folder beside them: the tree goes whole for a user without root (as
// root, with the permission bits made to bind), each folder opened up before it is gone
// into. The link goes, and what it names is not followed: that folder keeps its file and
// its mode.
TEST(FolderTree, FoldersWithoutPermissionsInsideOneAnotherAreRemoved) {
  tarnotest::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string a = dir.file("a"), b = a + "/b", c = b + "/c", beside = dir.file("beside");
  for (const std::string& folder : {a, b, c, beside})
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder << ": " << std::strerror(errno);
  for (const std::string& file : {a + "/f", b + "/f", c + "/f", beside + "/kept"})
    ASSERT_TRUE(tarnotest::writeBytes(file, {'x'})) << file;
  ASSERT_EQ(symlink(beside.c_str(), (a + "/link").c_str()), 0) << std::strerror(errno);
  for (const std::string& folder : {c, b, a}) ASSERT_EQ(chmod(folder.c_str(), 0), 0) << folder;

  {
    const tarnotest::PermissionBits bits;
    if (!bits.active()) GTEST_SKIP() << tarnotest::PermissionBits::skipMessage();
    struct stat st {};
    if (lstat(b.c_str(), &st) == 0) GTEST_SKIP() << "the permission bits do not bind this process: " << b << " is reached";
    EXPECT_TRUE(tarnotest::removeTree(a)) << "(its standard error says what was left)";
  }
  struct stat st {};
  EXPECT_NE(lstat(a.c_str(), &st), 0) << a << " is still there";
  ASSERT_EQ(stat(beside.c_str(), &st), 0) << beside << ": " << std::strerror(errno);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(tarnotest::fileBytes(beside + "/kept"), std::vector<uint8_t>{'x'});
}

}  // namespace
