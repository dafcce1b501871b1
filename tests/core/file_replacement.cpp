// Replacing a file whole (CFileReplacement), the one way the product writes its files:
// each rule once, in one table, each case in a folder of its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/CFileReplacement.h"
#include "CoreTestSupport.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"

namespace {

using bvk::CFileReplacement;
using coretest::str;

std::string readText(const std::string& path) {
  const std::vector<uint8_t> b = tarnotest::fileBytes(path);
  return std::string(b.begin(), b.end());
}

void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  ASSERT_TRUE(tarnotest::writeBytes(path, std::vector<uint8_t>(text.begin(), text.end())));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t umaskNow() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// A process id that no process has: a child's that has ended.
pid_t endedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// What a case keeps open while the file is written: another writer of it, or a
// temporary's lock.
struct Held {
  std::unique_ptr<CFileReplacement> writer;
  std::string path;
  int fd = -1;
  ~Held() {
    if (fd >= 0) close(fd);
  }
};

// What binds the writer while it writes.
enum class Bound { nothing, fullDisk, permissionBits };

struct Case {
  const char* what;
  Bound bound;
  // Makes what the case starts from in the folder (ending in '/'); the path to write.
  std::function<std::string(const std::string& dir, Held& held)> prepare;
  const char* refused;  // the reason, or null: the file is written
  // What the folder holds afterwards; temp: where the temporary was made.
  std::function<void(const std::string& dir, const std::string& temp, Held& held)> check;
};

TEST(FileReplacement, EveryRuleOfReplacingAFile) {
  const Case cases[] = {
      {"a new file takes the bits the umask leaves", Bound::nothing,
       [](const std::string& d, Held&) { return d + "new"; }, nullptr,
       [](const std::string& d, const std::string& temp, Held&) {
         EXPECT_EQ(readText(d + "new"), "written");
         EXPECT_EQ(modeOf(d + "new"), 0666 & ~umaskNow());
         EXPECT_EQ(temp.rfind(d + ".new.part-" + std::to_string(getpid()) + "-", 0), 0u) << temp;
       }},
      {"a file keeps its permission bits", Bound::nothing,
       [](const std::string& d, Held&) {
         writeText(d + "f", "old", 0640);
         return d + "f";
       },
       nullptr,
       [](const std::string& d, const std::string&, Held&) {
         EXPECT_EQ(readText(d + "f"), "written");
         EXPECT_EQ(modeOf(d + "f"), 0640u);
       }},
      {"a chain of links is written through, the temporary beside the file at its end", Bound::nothing,
       [](const std::string& d, Held&) {
         mkdir((d + "sub").c_str(), 0755);
         writeText(d + "sub/real", "old", 0600);
         EXPECT_EQ(symlink((d + "sub/real").c_str(), (d + "first").c_str()), 0);
         EXPECT_EQ(symlink("first", (d + "second").c_str()), 0);
         return d + "second";
       },
       nullptr,
       [](const std::string& d, const std::string& temp, Held&) {
         EXPECT_EQ(tarnotest::entryKind(d + "second"), 'l');
         EXPECT_EQ(tarnotest::entryKind(d + "first"), 'l');
         EXPECT_EQ(readText(d + "sub/real"), "written");
         EXPECT_EQ(modeOf(d + "sub/real"), 0600u);
         char real[PATH_MAX];
         ASSERT_NE(realpath((d + "sub").c_str(), real), nullptr);
         EXPECT_EQ(temp.rfind(std::string(real) + "/.real.part-", 0), 0u) << temp;
       }},
      {"a link that leads nowhere", Bound::nothing,
       [](const std::string& d, Held&) {
         EXPECT_EQ(symlink("missing", (d + "dangling").c_str()), 0);
         return d + "dangling";
       },
       "it is a link that leads nowhere",
       [](const std::string& d, const std::string&, Held&) {
         EXPECT_EQ(tarnotest::entryKind(d + "dangling"), 'l');
         EXPECT_EQ(tarnotest::entryKind(d + "missing"), '-');
       }},
      {"a read-only file", Bound::nothing,
       [](const std::string& d, Held&) {
         writeText(d + "ro", "old", 0444);
         return d + "ro";
       },
       "it is read-only",
       [](const std::string& d, const std::string&, Held&) {
         EXPECT_EQ(readText(d + "ro"), "old");
         EXPECT_EQ(modeOf(d + "ro"), 0444u);
       }},
      {"a folder", Bound::nothing,
       [](const std::string& d, Held&) {
         mkdir((d + "folder").c_str(), 0755);
         return d + "folder";
       },
       "it is a folder", nullptr},
      {"a named pipe", Bound::nothing,
       [](const std::string& d, Held&) {
         mkfifo((d + "pipe").c_str(), 0644);
         return d + "pipe";
       },
       "it is not a file", [](const std::string& d, const std::string&, Held&) { EXPECT_EQ(tarnotest::entryKind(d + "pipe"), 'p'); }},
      {"a device", Bound::nothing, [](const std::string&, Held&) { return std::string("/dev/null"); }, "it is not a file", nullptr},
      {"no name", Bound::nothing, [](const std::string&, Held&) { return std::string(); }, "the file has no name", nullptr},
      {"a missing folder", Bound::nothing, [](const std::string& d, Held&) { return d + "none/f"; }, "the folder does not exist",
       nullptr},
      {"a folder that may not be written", Bound::permissionBits,
       [](const std::string& d, Held&) {
         mkdir((d + "closed").c_str(), 0555);
         return d + "closed/f";
       },
       "Permission denied", nullptr},
      {"a full disk (the file size limit)", Bound::fullDisk,
       [](const std::string& d, Held&) {
         writeText(d + "full", "old");
         return d + "full";
       },
       "File too large",
       [](const std::string& d, const std::string&, Held&) { EXPECT_EQ(readText(d + "full"), "old"); }},
      {"a temporary that a killed writer left is removed", Bound::nothing,
       [](const std::string& d, Held& held) {
         writeText(d + "f", "old");
         held.path = tarnotest::killedWritersTemporary(d + "f");
         EXPECT_EQ(tarnotest::entryKind(held.path), 'f');
         return d + "f";
       },
       nullptr,
       [](const std::string& d, const std::string&, Held& held) {
         EXPECT_EQ(tarnotest::entryKind(held.path), '-');
         EXPECT_EQ(readText(d + "f"), "written");
       }},
      {"a writer that runs keeps its own temporary and puts it in place after", Bound::nothing,
       [](const std::string& d, Held& held) {
         held.writer.reset(new CFileReplacement());
         EXPECT_TRUE(held.writer->open((d + "f").c_str()));
         EXPECT_TRUE(held.writer->writeAt("other", 5, 0));
         return d + "f";
       },
       nullptr,
       [](const std::string& d, const std::string& temp, Held& held) {
         EXPECT_NE(temp, held.writer->temporary());
         EXPECT_EQ(readText(d + "f"), "written");
         ASSERT_EQ(tarnotest::entryKind(held.writer->temporary()), 'f');
         EXPECT_TRUE(held.writer->commit());
         EXPECT_EQ(readText(d + "f"), "other");
       }},
      {"a locked temporary of a process id this namespace does not know stays", Bound::nothing,
       [](const std::string& d, Held& held) {
         held.path = d + ".f.part-" + std::to_string(endedProcess()) + "-0";
         writeText(held.path, "a writer elsewhere");
         held.fd = open(held.path.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(flock(held.fd, LOCK_EX), 0);
         return d + "f";
       },
       nullptr,
       [](const std::string&, const std::string&, Held& held) {
         EXPECT_EQ(readText(held.path), "a writer elsewhere");
       }},
      {"an unlocked temporary is removed though its process id runs here (a writer of another namespace)",
       Bound::nothing,
       [](const std::string& d, Held& held) {
         held.path = d + ".f.part-" + std::to_string(getppid()) + "-0";
         writeText(held.path, "left by a writer that ended elsewhere");
         return d + "f";
       },
       nullptr,
       [](const std::string&, const std::string&, Held& held) { EXPECT_EQ(tarnotest::entryKind(held.path), '-'); }},
      {"a temporary that a killed writer of another file left stays", Bound::nothing,
       [](const std::string& d, Held& held) {
         writeText(d + "other", "old");
         held.path = tarnotest::killedWritersTemporary(d + "other");
         return d + "f";
       },
       nullptr,
       [](const std::string&, const std::string&, Held& held) { EXPECT_EQ(tarnotest::entryKind(held.path), 'f'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tarnotest::TempFolder folder("tarno-replace");
    ASSERT_TRUE(folder.ok());
    const std::string dir = folder.path() + "/";
    Held held;
    const std::string path = c.prepare(dir, held);
    std::string temp;
    bool written = false;
    CFileReplacement file;
    bool bound = true;
    {
      std::unique_ptr<tarnotest::FileSizeLimit> full;
      std::unique_ptr<tarnotest::PermissionBits> bits;
      if (c.bound == Bound::fullDisk) full.reset(new tarnotest::FileSizeLimit(4));
      if (c.bound == Bound::permissionBits) bits.reset(new tarnotest::PermissionBits());
      bound = !bits || bits->active();
      if (bound && file.open(path.c_str())) {
        temp = file.temporary();
        written = file.writeAt("written", 7, 0) && file.commit();
      }
    }
    if (bound) {
      EXPECT_EQ(written, !c.refused);
      EXPECT_EQ(str(file.reason()), c.refused ? c.refused : "");
      if (c.check) c.check(dir, temp, held);
      // Nothing of this writer is left beside the file; those of others stay.
      if (!temp.empty()) {
        EXPECT_EQ(tarnotest::entryKind(temp), '-');
      }
      const size_t others = (held.writer && !held.writer->temporary().empty()) +
                            (!held.path.empty() && tarnotest::entryKind(held.path) == 'f');
      EXPECT_EQ(tarnotest::temporaries(dir).size(), others);
    } else {
      std::printf("[  SKIPPED ] %s: %s\n", c.what, tarnotest::PermissionBits::skipMessage());
    }
    held.writer.reset();
  }
}

// Puts the calling process's children into a process id namespace of their own (and a
// user namespace, where that is what lets it); false when neither may be made.
bool ownProcessIds() {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWPID) == 0) return true;
  if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  return true;
}

// The second writer of the test below, in a child process (in a process id namespace
// of its own, where it is process 1 and the first writer's id names nobody): waits for
// the word on go, replaces the file with "second" and answers on done whether it could.
// Its exit status: 0, or 125 when the namespace could not be made.
pid_t startSecondWriter(const std::string& path, bool ownNamespace, int go, int done) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (ownNamespace) {
    if (!ownProcessIds()) _exit(125);
    const pid_t inside = fork();
    if (inside < 0) _exit(1);
    if (inside > 0) {
      int status = 0;
      waitpid(inside, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    if (getpid() != 1) _exit(1);
  }
  char word = 0;
  if (read(go, &word, 1) != 1) _exit(1);
  CFileReplacement file;
  const char written = file.open(path.c_str()) && file.writeAt("second", 6, 0) && file.commit() ? 1 : 0;
  if (write(done, &written, 1) != 1) _exit(1);
  _exit(0);
}

// A writer that has written and synced its temporary but not yet renamed it (the render
// tool's output waits there while the state file is written) keeps it: a second
// writer of the file that comes in that moment, from another process and also from one
// in another process id namespace (a sandboxed host's), takes it for no dead writer's.
// Both files are put in place, the first writer's last. The temporary stays locked
// until it is renamed.
TEST(FileReplacement, ATemporaryWrittenButNotYetRenamedIsNoDeadWritersForOtherProcesses) {
  for (const bool ownNamespace : {false, true}) {
    SCOPED_TRACE(ownNamespace ? "a writer in another process id namespace" : "a writer in another process");
    const tarnotest::TempFolder folder("tarno-replace");
    ASSERT_TRUE(folder.ok());
    const std::string dir = folder.path() + "/", path = dir + "f";
    writeText(path, "old");
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t second = startSecondWriter(path, ownNamespace, go[0], done[1]);
    ASSERT_GT(second, 0);
    close(go[0]);
    close(done[1]);
    CFileReplacement first;
    ASSERT_TRUE(first.open(path.c_str()));
    ASSERT_TRUE(first.writeAt("first", 5, 0));
    ASSERT_TRUE(first.finish());
    // Locked for every other open of it, this process's own too.
    const int probe = open(first.temporary().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    // The second writer comes now, and is done before the first goes on.
    const char word = 1;
    ASSERT_EQ(write(go[1], &word, 1), 1);
    char written = 0;
    const bool answered = read(done[0], &written, 1) == 1;
    int status = 0;
    waitpid(second, &status, 0);
    close(go[1]);
    close(done[0]);
    if (ownNamespace && WIFEXITED(status) && WEXITSTATUS(status) == 125) {
      std::printf("[  SKIPPED ] a writer in another process id namespace: unshare may make no process id "
                  "namespace here, with or without a user namespace\n");
      continue;
    }
    EXPECT_TRUE(answered && written == 1) << "status " << status;
    EXPECT_EQ(readText(path), "second");
    EXPECT_EQ(tarnotest::entryKind(first.temporary()), 'f');
    EXPECT_TRUE(first.commit()) << str(first.reason());
    EXPECT_EQ(readText(path), "first");
    EXPECT_TRUE(tarnotest::temporaries(dir).empty());
  }
}

}  // namespace
