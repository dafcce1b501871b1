// Files: reading, writing, standard streams, locks against another process, hand-over,
// truncation and closing.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "Core/Streams/CFile.h"
#include "stream_util.h"
#include "support/FileFaults.h"
#include "tools/wait_limit/CWaitLimit.h"

using namespace bvk;
using namespace streamtest;

namespace {

// Restores a standard descriptor that a test lets a file object close.
class SavedDescriptor {
 public:
  explicit SavedDescriptor(int fd) : m_fd(fd), m_copy(dup(fd)) {}
  ~SavedDescriptor() {
    dup2(m_copy, m_fd);
    ::close(m_copy);
  }

 private:
  int m_fd;
  int m_copy;
};

// A child process that holds the whole-file lock until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid = fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      CFileReader f;
      bool locked = false;
      CError* err = f.open(path.c_str(), true);
      if (!err) err = f.lock(locked);
      const char state = (!err && locked) ? 'L' : 'E';
      if (write(ready[1], &state, 1) != 1) _exit(2);
      char c;
      while (read(release[0], &c, 1) < 0) {
      }
      _exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(release[0]);
    releaseFd = release[1];
    char state = 0;
    if (read(ready[0], &state, 1) == 1) holding = state == 'L';
    ::close(ready[0]);
  }
  void letGo() {
    if (releaseFd >= 0) {
      const char c = 'x';
      if (write(releaseFd, &c, 1) != 1) kill(pid, SIGKILL);
      ::close(releaseFd);
      releaseFd = -1;
    }
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
  }
  ~LockHolder() { letGo(); }
  pid_t pid = -1;
  int releaseFd = -1;
  bool holding = false;
};

// Unlocks fail with ENOLCK while set; everything else reaches the system.
std::atomic<bool> failUnlock{false};

bool descriptorIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A file object over a descriptor the test hands it, marked as locked.
class AdoptedFile : public CFileBase {
 public:
  void adopt(int fd, const char* name) {
    m_descriptor = fd;
    m_name.assign(name);
    m_locked = 1;
  }
};

}  // namespace

// The file code is linked into this program, so this definition takes its lockf calls.
extern "C" int lockf(int fd, int cmd, off_t len) {
  using LockfFn = int (*)(int, int, off_t);
  static const LockfFn next = reinterpret_cast<LockfFn>(dlsym(RTLD_NEXT, "lockf"));
  if (cmd == F_ULOCK && failUnlock.load()) {
    errno = ENOLCK;
    return -1;
  }
  return next(fd, cmd, len);
}

TEST(File, ReadWriteAndEnd) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("data.bin");
  {
    CFileWriter w;
    ASSERT_OK(w.open(path.c_str(), false));
    EXPECT_OK(w.write("abcdef", 6));
    EXPECT_OK(w.write("", 0));
    EXPECT_OK(w.flush());
  }
  {
    CFileWriter w;
    ASSERT_OK(w.open(path.c_str(), true));  // appending
    EXPECT_OK(w.write("gh", 2));
  }
  EXPECT_EQ(readFile(path), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

  CFileReader r;
  ASSERT_OK(r.open(path.c_str()));
  int64_t size = 0, pos = -1;
  EXPECT_OK(r.skip(2));
  EXPECT_OK(r.getSize(size));
  EXPECT_EQ(size, 8);
  EXPECT_OK(r.getPosition(pos));
  EXPECT_EQ(pos, 2);  // getSize leaves the position
  char buf[16];
  EXPECT_OK(r.read(buf, 0));
  uint32_t n = 0;
  EXPECT_OK(r.readSome(buf, &n));
  EXPECT_EQ(n, 0u);
  n = 16;
  EXPECT_OK(r.readSome(buf, &n));
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(buf, 6), "cdefgh");
  n = 16;
  EXPECT_OK(r.readSome(buf, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(message(r.read(buf, 4)), "Unable to read from file '" + path + "' (required 4 bytes, read 0 bytes).");
  EXPECT_OK(r.setPosition(6));
  EXPECT_EQ(message(r.read(buf, 4)), "Unable to read from file '" + path + "' (required 4 bytes, read 2 bytes).");
  // A negative skip moves backwards; before the start is the skip error.
  EXPECT_OK(r.skip(static_cast<uint32_t>(-3)));
  EXPECT_OK(r.getPosition(pos));
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(message(r.skip(static_cast<uint32_t>(-6))),
            "Unable to increment file's '" + path + "' position by -6 (error 22).");

  // Rewriting empties the file.
  {
    CFileWriter w;
    ASSERT_OK(w.open(path.c_str(), false));
  }
  EXPECT_TRUE(readFile(path).empty());
}

TEST(File, NamesAndOpening) {
  tarnotest::TempFolder dir;
  // Backslashes become slashes, in the stored name and for the system.
  const std::string slashed = dir.file("sub/file.txt");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  std::string backslashed = slashed;
  backslashed[backslashed.rfind('/')] = '\\';
  {
    CFileWriter w;
    ASSERT_OK(w.open(backslashed.c_str()));
    EXPECT_STREQ(w.getName().c_str(), slashed.c_str());
    EXPECT_OK(w.write("x", 1));
  }
  EXPECT_TRUE(fileExists(slashed));
  const std::string missingBs = dir.file("nope\\x.txt");
  CFileReader r;
  EXPECT_EQ(message(r.open(missingBs.c_str())), "Unable to open file '" + dir.file("nope/x.txt") + "' for reading (error 2).");
  CFileWriter w;
  EXPECT_EQ(message(w.open(dir.file("nope/x.txt").c_str(), true)),
            "Unable to open file '" + dir.file("nope/x.txt") + "' for appending (error 2).");
  EXPECT_EQ(message(w.open(dir.file("nope/x.txt").c_str(), false)),
            "Unable to open file '" + dir.file("nope/x.txt") + "' for rewriting (error 2).");

  // Read-write on a missing file creates it with mode 644.
  const mode_t old = umask(022);
  const std::string created = dir.file("created.bin");
  ASSERT_OK(r.open(created.c_str(), true));
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // Standard streams: nothing is opened; "*e" is an ordinary name for a reader.
  {
    SavedDescriptor keep(0);
    CFileReader in;
    ASSERT_OK(in.open("*"));
    EXPECT_STREQ(in.getName().c_str(), "stdin");
    EXPECT_EQ(in.getDescriptor(), 0);
  }
  {
    SavedDescriptor keep(2);
    CFileWriter err;
    ASSERT_OK(err.open("*e"));
    EXPECT_STREQ(err.getName().c_str(), "stderr");
    EXPECT_EQ(err.getDescriptor(), 2);
  }
  CFileReader e;
  EXPECT_EQ(message(e.open("*e")), "Unable to open file '*e' for reading (error 2).");

  // Closing a closed object empties the name and succeeds, twice.
  EXPECT_OK(e.close());
  EXPECT_STREQ(e.getName().c_str(), "");
  EXPECT_OK(e.close());
}

TEST(File, LockTimesOutAgainstAnotherProcess) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("locked.lst");
  writeFile(path, Bytes(10, 'z'));
  LockHolder child(path);
  ASSERT_TRUE(child.holding);

  CFileReader f;
  ASSERT_OK(f.open(path.c_str(), true));
  ASSERT_OK(f.setPosition(3));
  bool locked = true;
  EXPECT_OK(f.lock(locked, 0, 0));  // one attempt: no error, not locked
  EXPECT_FALSE(locked);
  const auto start = std::chrono::steady_clock::now();
  locked = true;
  const std::vector<std::string> l = lines(f.lock(locked, 300, 10));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "Lock wait timeout after 0.300 seconds.");
  EXPECT_FALSE(locked);
  EXPECT_GE(waited, 0.3);
  int64_t pos = 0;
  EXPECT_OK(f.getPosition(pos));
  EXPECT_EQ(pos, 3);

  // Once the other process is gone the lock is taken; the position stays.
  child.letGo();
  EXPECT_OK(f.lock(locked, -1, 1));
  EXPECT_TRUE(locked);
  EXPECT_TRUE(f.isLocked());
  EXPECT_OK(f.getPosition(pos));
  EXPECT_EQ(pos, 3);
  EXPECT_OK(f.close());
  EXPECT_FALSE(f.isLocked());
  EXPECT_FALSE(f.isOpen());
}

TEST(File, InheritTruncateAndFlags) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("state.bin");
  writeFile(path, Bytes(10, 'q'));

  CFileReader readOnly;
  ASSERT_OK(readOnly.open(path.c_str()));
  EXPECT_EQ(message(readOnly.truncate()), "Unable to truncate file '" + path + "' - file is not writable.");
  CFileWriter receiver;
  EXPECT_EQ(message(receiver.inherit(readOnly)), "Unable to inherit file '" + path + "' - file is not writable.");
  CFileReader closed;
  EXPECT_EQ(message(receiver.inherit(closed)), "Unable to inherit file - file not open.");

  CFileReader rw;
  ASSERT_OK(rw.open(path.c_str(), true));
  bool locked = false;
  EXPECT_OK(rw.lock(locked));
  EXPECT_TRUE(locked);
  EXPECT_OK(rw.setPosition(4));
  const int fd = rw.getDescriptor();
  EXPECT_OK(receiver.inherit(rw));
  EXPECT_EQ(rw.getDescriptor(), -1);
  EXPECT_STREQ(rw.getName().c_str(), "");
  EXPECT_EQ(receiver.getDescriptor(), fd);
  EXPECT_TRUE(receiver.isLocked());
  int64_t pos = -1;
  EXPECT_OK(receiver.getPosition(pos));
  EXPECT_EQ(pos, 0);
  EXPECT_OK(receiver.write("ab", 2));
  EXPECT_OK(receiver.truncate());
  EXPECT_OK(receiver.close());
  EXPECT_EQ(readFile(path), (Bytes{'a', 'b'}));
}

// A close whose unlock (or the seek before it) fails still closes the descriptor, so
// nothing leaks when the object is destroyed; the first error is returned.
TEST(File, CloseReleasesTheDescriptorWhenUnlockFails) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("unlock.lst");
  writeFile(path, Bytes(4, 'u'));
  {
    CFileReader f;
    ASSERT_OK(f.open(path.c_str(), true));
    bool locked = false;
    ASSERT_OK(f.lock(locked));
    ASSERT_TRUE(locked);
    const int fd = f.getDescriptor();
    failUnlock = true;
    const std::string m = message(f.close());
    failUnlock = false;
    EXPECT_EQ(m, "Unable to unlock file '" + path + "' (error " + std::to_string(ENOLCK) + ").");
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(f.isLocked());
    EXPECT_FALSE(descriptorIsOpen(fd));
    EXPECT_OK(f.close());  // nothing left to close
  }
  {
    // A pipe cannot seek: the seek before the unlock fails.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[1]);
    AdoptedFile f;
    f.adopt(ends[0], "pipe");
    const std::vector<std::string> l = lines(f.close());
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "Unable to set file's 'pipe' position to 0 (error " + std::to_string(ESPIPE) + ").");
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(descriptorIsOpen(ends[0]));
  }
}

// A reader opens regular files only, and refuses the rest at once with an open error:
// a named pipe (its writer waits for a reader that opened it, so a reader that blocks
// on it gets the writer's bytes instead of an error), a folder, a device, a link to
// itself; a link to a file is read through. The refusal also holds read-write.
TEST(File, AReaderOpensRegularFilesOnly) {
  tarnotest::TempFolder dir;
  const std::string file = dir.file("plain.bin");
  writeFile(file, Bytes{'o', 'k'});
  ASSERT_EQ(symlink(file.c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(symlink(dir.file("loop").c_str(), dir.file("loop").c_str()), 0);
  struct Case {
    std::string path;
    bool readWrite;
    std::string refusal;  // empty: read
  } cases[] = {
      {file, false, ""},
      {dir.file("link"), false, ""},
      {dir.file("pipe"), false, "it is not a file"},
      {dir.file("pipe"), true, "it is not a file"},
      {dir.file("folder"), false, "it is not a file"},
      {"/dev/null", false, "it is not a file"},
      {dir.file("loop"), false, "(error " + std::to_string(ELOOP) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.readWrite ? " read-write" : ""));
    tarnotest::FifoFeeder feeder(dir.file("pipe"), Bytes{'f', 'e', 'd'});
    CFileReader r;
    const std::string m = message(r.open(c.path.c_str(), c.readWrite));
    if (c.refusal.empty()) {
      EXPECT_EQ(m, "");
      char buf[2];
      EXPECT_OK(r.read(buf, 2));
      EXPECT_EQ(std::string(buf, 2), "ok");
      EXPECT_EQ(r.getSystemError(), 0);
      continue;
    }
    EXPECT_NE(m.find("Unable to open file '" + c.path + "' for reading"), std::string::npos) << m;
    EXPECT_NE(m.find(c.refusal), std::string::npos) << m;
    EXPECT_FALSE(r.isOpen());
    EXPECT_FALSE(feeder.fed());
  }
  // The error number of a failed open stays with the object until the next open.
  CFileReader r;
  EXPECT_NE(message(r.open(dir.file("missing").c_str())), "");
  EXPECT_EQ(r.getSystemError(), ENOENT);
  EXPECT_OK(r.open(file.c_str()));
  EXPECT_EQ(r.getSystemError(), 0);
}

// A file the process may not read is refused with its error number (as root, with the
// permission bits made to bind).
TEST(File, AnUnreadableFileIsRefusedWithItsErrorNumber) {
  tarnotest::TempFolder dir;
  const std::string file = dir.file("secret.bin");
  writeFile(file, Bytes{'s'});
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  tarnotest::PermissionBits bits;
  if (!bits.active()) GTEST_SKIP() << tarnotest::PermissionBits::skipMessage();
  CFileReader r;
  EXPECT_EQ(message(r.open(file.c_str())),
            "Unable to open file '" + file + "' for reading (error " + std::to_string(EACCES) + ").");
  EXPECT_EQ(r.getSystemError(), EACCES);
}

// A reader that opens the named pipe and closes it at once, over and over beside the
// feeder, as a store that refuses the pipe does: the feeder's writes that find it gone
// end nothing, and bytes no reader took are not fed. A reader that reads then gets them
// once, to the end, and only then are they fed.
TEST(FifoFeeder, AReaderThatClosesAtOnceTakesNothingAndEndsNothing) {
  using bvk::host::CWaitLimit;
  tarnotest::TempFolder dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0) << std::strerror(errno);
  const Bytes bytes{'f', 'e', 'd', ' ', 'o', 'n', 'c', 'e'};
  tarnotest::FifoFeeder feeder(pipe, bytes);
  // Until the closing reader found the bytes waiting in the pipe 100 times, looking again
  // at once, as fast as a store would open and close it.
  int found = 0, openError = 0;
  const auto since = CWaitLimit::Clock::now();
  const bool looked = CWaitLimit::waitUntil("the bytes in the pipe", std::chrono::milliseconds(0), [&] {
    const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      openError = errno;
      return true;
    }
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0) ++found;
    ::close(fd);
    return found == 100 || feeder.fed();
  });
  ASSERT_EQ(openError, 0) << std::strerror(openError);
  EXPECT_FALSE(feeder.fed()) << "fed, though no reader read";
  ASSERT_TRUE(looked && found == 100) << CWaitLimit::waited("the bytes in the pipe", since) << ", found " << found;

  // Each look reads what the pipe holds, until the writer's close ends it.
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  Bytes got;
  bool fedAsTaken = false;
  int readError = 0;
  const auto reading = CWaitLimit::Clock::now();
  const bool end = CWaitLimit::waitUntil("the end of the pipe", std::chrono::milliseconds(10), [&] {
    for (;;) {
      uint8_t buffer[64];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        got.insert(got.end(), buffer, buffer + n);
        if (got.size() >= bytes.size()) fedAsTaken = feeder.fed();
      } else if (n == 0 || errno != EINTR) {
        readError = n < 0 && errno != EAGAIN ? errno : 0;
        return n == 0 || readError != 0;
      }
    }
  });
  ::close(fd);
  EXPECT_EQ(readError, 0) << std::strerror(readError);
  EXPECT_TRUE(end) << CWaitLimit::waited("the end of the pipe", reading);
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(fedAsTaken) << "not fed as the reader took the last byte";
  EXPECT_TRUE(feeder.fed());
}
