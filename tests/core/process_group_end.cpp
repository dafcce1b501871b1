// The bounded end of a process group (tools/process/CProcessGroupEnd.h) whose leader does
// not go even for SIGKILL: a process asleep in the kernel on a file system that does not
// answer. The file system is the test's own (FUSE, mounted by the leader in a mount
// namespace of its own, on a /dev/fuse that the leader hands to the test): the test takes
// the leader's request and answers it only once the end has returned, or once the end
// waits for the leader without a bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Environment.h"
#include "support/TestFolder.h"
#include "support/ToolRun.h"
#include "tools/process/CProcessGroupEnd.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace {

using bvk::host::CWaitLimit;

// What the leader tells the test: 'm' with the file system's /dev/fuse once mounted,
// else the step that failed ('n' its namespace, 'o' /dev/fuse's open, 'f' the mount) and
// its errno.
struct LeaderWord {
  char what = 0;
  int error = 0;
};

// Writes text to a file of /proc (a child's namespace maps); whether it was taken whole.
bool writeProc(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  const ssize_t size = static_cast<ssize_t>(std::strlen(text));
  const bool written = fd >= 0 && ::write(fd, text, static_cast<size_t>(size)) == size;
  if (fd >= 0) ::close(fd);
  return written;
}

// n in decimal at out (20 bytes at least), without the C library's formatting, which a
// child of a process with threads does not call; the end of what was written.
char* decimal(char* out, unsigned long n) {
  char digits[20];
  int count = 0;
  do digits[count++] = static_cast<char>('0' + n % 10);
  while ((n /= 10) != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The leader's side, in the forked child (what it calls is safe after a fork): a mount
// namespace of its own (a user namespace with it when it is not root, mapping its own
// ids), /dev/fuse opened there and mounted at mountPoint, the device handed to the test
// over the socket, then a look at a file of the mount, where it sleeps until the test
// answers. Never returns.
[[noreturn]] void runLeader(int socket, const char* mountPoint, const char* asked, const char* uidMap,
                            const char* gidMap) {
  LeaderWord word{'n', 0};
  const bool root = ::geteuid() == 0;
  bool inOwn = root ? ::unshare(CLONE_NEWNS) == 0
                    : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeProc("/proc/self/setgroups", "deny") &&
                          writeProc("/proc/self/uid_map", uidMap) && writeProc("/proc/self/gid_map", gidMap);
  // What it mounts stays in its namespace.
  inOwn = inOwn && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  const int fuse = inOwn ? ::open("/dev/fuse", O_RDWR | O_CLOEXEC) : -1;
  if (!inOwn) {
    word.error = errno;
  } else if (fuse < 0) {
    word = LeaderWord{'o', errno};
  } else {
    char options[128] = "fd=";
    char* end = decimal(options + 3, static_cast<unsigned long>(fuse));
    std::memcpy(end, ",rootmode=40000,user_id=", 24);
    end = decimal(end + 24, ::getuid());
    std::memcpy(end, ",group_id=", 10);
    *decimal(end + 10, ::getgid()) = 0;
    word = ::mount("tarno-silent", mountPoint, "fuse", MS_NOSUID | MS_NODEV, options) == 0 ? LeaderWord{'m', 0}
                                                                                           : LeaderWord{'f', errno};
  }
  iovec part{&word, sizeof word};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (word.what == 'm') {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fuse, sizeof fuse);
  }
  const bool told = ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof word);
  // The test holds the only /dev/fuse of the mount now: its close ends every request.
  if (fuse >= 0) ::close(fuse);
  ::close(socket);
  if (!told || word.what != 'm') ::_exit(125);
  struct stat st;
  ::stat(asked, &st);
  ::_exit(0);
}

// Whether a thread of this process sleeps in a wait for a child that blocks until the
// child ends: wait4 or waitid without WNOHANG (/proc/self/task/TID/syscall: the call's
// number and its arguments, or "running").
bool sleepsInBlockingWait(pid_t thread) {
  std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
  std::string line;
  std::getline(in, line);
  long call = -1;
  unsigned long args[4] = {};
  if (std::sscanf(line.c_str(), "%ld %lx %lx %lx %lx", &call, &args[0], &args[1], &args[2], &args[3]) != 5)
    return false;
  return (call == SYS_wait4 && !(args[2] & WNOHANG)) || (call == SYS_waitid && !(args[3] & WNOHANG));
}

// The leader, a child of this process in a process group of its own, and the file system
// it mounted: the test's /dev/fuse, which answers the kernel's first request (FUSE_INIT)
// and then only what the test answers. Once done, the device is closed (which ends the
// leader's request, and the leader with it) and the leader is waited for.
class SilentMount {
 public:
  explicit SilentMount(const tarnotest::TempFolder& folder)
      : m_mountPoint(folder.file("mount")), m_asked(m_mountPoint + "/asked") {}
  ~SilentMount() {
    if (m_fuse >= 0) ::close(m_fuse);
    if (m_leader <= 0) return;
    ::kill(m_leader, SIGKILL);
    const bool waited = CWaitLimit::waitUntil("the leader's end", std::chrono::milliseconds(10), [&] {
      int status = 0;
      return ::waitpid(m_leader, &status, WNOHANG) != 0;
    });
    if (!waited) ADD_FAILURE() << CWaitLimit::waited("the leader's end", m_since);
  }
  SilentMount(const SilentMount&) = delete;
  SilentMount& operator=(const SilentMount&) = delete;

  // Starts the leader and takes its device: empty then, else why there is no such mount
  // here (a reason to skip).
  std::string start() {
    if (::mkdir(m_mountPoint.c_str(), 0700) != 0) return "cannot make " + m_mountPoint + ": " + std::strerror(errno);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::strerror(errno);
    const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    m_since = CWaitLimit::Clock::now();
    m_leader = ::fork();
    if (m_leader == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::close(pair[0]);
      runLeader(pair[1], m_mountPoint.c_str(), m_asked.c_str(), uidMap.c_str(), gidMap.c_str());
    }
    ::close(pair[1]);
    if (m_leader < 0) {
      ::close(pair[0]);
      return std::string("cannot fork: ") + std::strerror(errno);
    }
    (void)::setpgid(m_leader, m_leader);
    LeaderWord word;
    ssize_t got = -1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    iovec part{&word, sizeof word};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const bool heard = CWaitLimit::waitUntil("the leader's mount", std::chrono::milliseconds(10), [&] {
      got = ::recvmsg(pair[0], &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
      return got >= 0 || (errno != EAGAIN && errno != EINTR);
    });
    ::close(pair[0]);
    const cmsghdr* rights = got == static_cast<ssize_t>(sizeof word) ? CMSG_FIRSTHDR(&message) : nullptr;
    if (rights && rights->cmsg_type == SCM_RIGHTS) std::memcpy(&m_fuse, CMSG_DATA(rights), sizeof m_fuse);
    if (!heard) ADD_FAILURE() << CWaitLimit::waited("the leader's mount", m_since);
    if (word.what != 'm' || m_fuse < 0) {
      const char* step = word.what == 'n' ? "a mount namespace of its own"
                         : word.what == 'o' ? "/dev/fuse"
                         : word.what == 'f' ? "a FUSE mount"
                                            : "the leader's word";
      return std::string("cannot have ") + step + " here" + (word.error ? ": " : "") +
             (word.error ? std::strerror(word.error) : "");
    }
    return (::fcntl(m_fuse, F_SETFL, O_NONBLOCK) == 0) ? "" : std::string("fcntl: ") + std::strerror(errno);
  }

  // Waits for the leader's request on its look at the mount, answering the kernel's
  // FUSE_INIT on the way: whether it came (within the limit of one wait).
  bool takeLeadersRequest() {
    std::vector<uint8_t> request(1 << 18);
    fuse_in_header in{};
    const bool came = CWaitLimit::waitUntil("the leader's request", std::chrono::milliseconds(10), [&] {
      for (;;) {
        const ssize_t n = ::read(m_fuse, request.data(), request.size());
        if (n < 0) return errno != EAGAIN && errno != EINTR;
        if (static_cast<size_t>(n) < sizeof in) return true;
        std::memcpy(&in, request.data(), sizeof in);
        if (in.opcode == FUSE_INIT && !answerInit(in, request)) return true;
        if (in.opcode != FUSE_INIT && in.pid == static_cast<uint32_t>(m_leader)) {
          m_request = in.unique;
          return true;
        }
      }
    });
    return came && m_request != 0;
  }

  // Answers the leader's request with an error (ENOENT): the leader goes on from it.
  bool answer() {
    const fuse_out_header out{sizeof(fuse_out_header), -ENOENT, m_request};
    return ::write(m_fuse, &out, sizeof out) == static_cast<ssize_t>(sizeof out);
  }

  pid_t leader() const { return m_leader; }
  // Once the end is done with it, the leader is this object's to wait for.
  void waitedFor() { m_leader = 0; }

 private:
  bool answerInit(const fuse_in_header& in, const std::vector<uint8_t>& request) {
    fuse_init_in asked{};
    std::memcpy(&asked, request.data() + sizeof in, std::min(sizeof asked, request.size() - sizeof in));
    struct {
      fuse_out_header head;
      fuse_init_out init;
    } reply{};
    reply.head = fuse_out_header{sizeof reply, 0, in.unique};
    reply.init.major = FUSE_KERNEL_VERSION;
    reply.init.minor = std::min<uint32_t>(asked.minor, FUSE_KERNEL_MINOR_VERSION);
    reply.init.max_readahead = asked.max_readahead;
    reply.init.max_write = 4096;
    return ::write(m_fuse, &reply, sizeof reply) == static_cast<ssize_t>(sizeof reply);
  }

  std::string m_mountPoint, m_asked;
  pid_t m_leader = 0;
  int m_fuse = -1;
  uint64_t m_request = 0;
  CWaitLimit::Clock::time_point m_since = CWaitLimit::Clock::now();
};

// A leader asleep in the kernel on a request of a file system that does not answer goes
// neither for SIGTERM nor for SIGKILL: the end says so and returns within its bounds,
// without waiting for it. (Should it wait for the leader without a bound, the test
// answers the request, which lets the leader go, and the case fails.)
TEST(ProcessGroupEnd, ALeaderThatOutlivesSigkillIsNotWaitedForWithoutABound) {
  tarnotest::TempFolder folder("tarno-group-end");
  ASSERT_TRUE(folder.ok());
  SilentMount mount(folder);
  const std::string cannot = mount.start();
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  ASSERT_TRUE(mount.takeLeadersRequest()) << "no request of the leader's came";

  // The end runs on this thread; another one watches it and, should it sleep in a wait for
  // the leader, answers the leader's request.
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  std::atomic<bool> returned{false}, blocked{false};
  bool watched = false;
  std::thread watcher([&] {
    watched = CWaitLimit::waitUntil("the end of the group to return", std::chrono::milliseconds(5),
                                    [&] { return returned || sleepsInBlockingWait(self); });
    if (watched && !returned) {
      blocked = true;
      if (!mount.answer()) ADD_FAILURE() << "cannot answer the leader's request: " << std::strerror(errno);
    }
  });
  const bvk::host::ProcessGroupEnd ending = bvk::host::endProcessGroup(mount.leader(), 0.5);
  returned = true;
  watcher.join();
  EXPECT_TRUE(watched) << "the watch of the end ran to the limit of one wait";
  if (ending.waited) mount.waitedFor();
  EXPECT_FALSE(blocked) << "the end waited for the leader without a bound: " << ending.what;
  if (!blocked && ending.waited) GTEST_SKIP() << "the leader went with SIGKILL here: " << ending.what;
  EXPECT_TRUE(ending.killed) << ending.what;
  EXPECT_FALSE(ending.waited) << ending.what;
  EXPECT_NE(ending.what.find(" still ran "), std::string::npos) << ending.what;
  EXPECT_NE(ending.what.find(" was not waited for: it had not ended "), std::string::npos) << ending.what;
  EXPECT_FALSE(bvk::host::hasEnded(mount.leader())) << "the leader went: " << ending.what;
}

}  // namespace

// A compiler run by the tests (runTool) that does not end is waited for as long as one
// wait may take, then ended with its group, and the run says so: it does not hold the
// test until the watchdog ends the whole program.
TEST(ProcessGroupEnd, AToolRunThatDoesNotEndIsEndedAtTheWaitLimit) {
  const tarnotest::Variable limit("TARNO_WAIT_SECONDS", "1");
  const tarnotest::TempFolder folder("tarno-tool-run");
  ASSERT_TRUE(folder.ok());
  const tarnotest::ToolRun run = tarnotest::runTool("/bin/sleep", {"600"}, folder.file("stderr"));
  EXPECT_EQ(run.status, -1);
  EXPECT_NE(run.errors.find("the limit of one wait; its group: SIGTERM ended it"), std::string::npos) << run.errors;
}
