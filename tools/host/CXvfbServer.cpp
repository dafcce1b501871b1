#include "tools/host/CXvfbServer.h"

#include "tools/host/CWaitLimit.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

long long msUntil(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

// ---- a process's state, as /proc and a debugger see it --------------------------------
// What a file of /proc holds (at most most bytes), "" when it cannot be read.
std::string readFile(const std::string& path, size_t most = 16384) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  while (text.size() < most) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text.substr(0, most);
}

// Where a link of /proc points ("?" when it cannot be read).
std::string linkOf(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
}

// Each line of text on a new line of its own, after indent.
std::string indented(const std::string& text, const char* indent) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += "\n";
    out += indent;
    out.append(text, start, end - start);
    start = end + 1;
  }
  return out;
}

// The names in a folder of /proc (numbers: descriptors, threads), in order.
std::vector<long> numbersIn(const std::string& folder) {
  std::vector<long> numbers;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') numbers.push_back(std::atol(entry->d_name));
    ::closedir(dir);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// How long a thread ran and how long it waited for a processor, from the scheduler's
// counts in nanoseconds (/proc/.../schedstat): a thread that waits long is starved by
// the machine's load, one that runs long is busy, one that does neither sleeps. The
// kernel counts a wait once it ends: a runnable thread (state R) may be in one more.
std::string cpuTimes(const std::string& task) {
  const std::string counts = readFile(task + "/schedstat", 256);
  unsigned long long ran = 0, waited = 0;
  if (std::sscanf(counts.c_str(), "%llu %llu", &ran, &waited) != 2) return "";
  char text[128];
  std::snprintf(text, sizeof text, ", ran %.2f s, waited %.2f s for a processor (ended waits)",
                static_cast<double>(ran) / 1e9, static_cast<double>(waited) / 1e9);
  return text;
}

// The process's program and arguments, its state, where it sleeps in the kernel (wchan
// and the kernel's stack, of each thread), its open files and its children, described
// the same way (the server runs helper programs, the keyboard compiler for one).
std::string describeProcess(pid_t pid, int depth = 0) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string cmdline = readFile(proc + "/cmdline", 1024);
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  while (!cmdline.empty() && cmdline.back() == ' ') cmdline.pop_back();
  std::string out = "process " + std::to_string(pid) + ": program " + linkOf(proc + "/exe") + ", command line \"" +
                    cmdline + "\"";
  const std::string status = readFile(proc + "/status");
  if (status.empty()) return out + " (gone)";
  for (const char* field : {"State:", "PPid:", "Threads:", "Cpus_allowed_list:", "SigPnd:", "ShdPnd:", "SigBlk:",
                            "SigIgn:", "SigCgt:"}) {
    const size_t at = status.find(std::string("\n") + field);
    if (at == std::string::npos) continue;
    const size_t end = status.find('\n', at + 1);
    std::string line = status.substr(at + 1, end - at - 1);
    std::replace(line.begin(), line.end(), '\t', ' ');
    out += "; " + line;
  }
  for (const long task : numbersIn(proc + "/task")) {
    const std::string t = proc + "/task/" + std::to_string(task);
    out += "\n  thread " + std::to_string(task) + " (" + readFile(t + "/comm", 64);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    out += "): wchan " + readFile(t + "/wchan", 256) + cpuTimes(t) + ", kernel stack:";
    const std::string stack = readFile(t + "/stack");
    out += stack.empty() ? " (none readable)" : indented(stack, "    ");
  }
  out += "\n  open files:";
  for (const long fd : numbersIn(proc + "/fd"))
    out += " " + std::to_string(fd) + " " + linkOf(proc + "/fd/" + std::to_string(fd)) + ";";
  // What the server wrote to its standard error (a file in memory, fd 2 in start()).
  const std::string said = readFile(proc + "/fd/2", 8192);
  if (!said.empty()) out += "\n  its standard error:" + indented(said, "    ");
  if (depth < 2) {
    for (const long task : numbersIn(proc + "/task")) {
      const std::string children = readFile(proc + "/task/" + std::to_string(task) + "/children");
      size_t start = 0;
      while (start < children.size()) {
        size_t end = children.find(' ', start);
        if (end == std::string::npos) end = children.size();
        if (end > start) {
          const pid_t child = static_cast<pid_t>(std::atol(children.c_str() + start));
          out += "\n  child " + indented(describeProcess(child, depth + 1), "  ").substr(3);
        }
        start = end + 1;
      }
    }
  }
  return out;
}

// Every thread's backtrace as gdb gives it ("" when gdb is not installed or says
// nothing), waited for until the time given at most. gdb runs without a shell.
std::string backtraceOf(pid_t pid, Clock::time_point until) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  const std::string pidText = std::to_string(pid);
  const char* argv[] = {"gdb",  "-nx", "-batch", "-iex", "set debuginfod enabled off", "-p", pidText.c_str(),
                        "-ex", "thread apply all bt", nullptr};
  const pid_t gdb = ::fork();
  if (gdb < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "";
  }
  if (gdb == 0) {
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execvp("gdb", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string text;
  for (;;) {
    const long long left = msUntil(until);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (text.size() < 65536) text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A gdb that still runs is ended (the kernel lets go of the process it held); it says
  // nothing before its end when the process gets no processor to stop on.
  int status = 0;
  const bool ended = ::waitpid(gdb, &status, WNOHANG) == gdb;
  if (!ended) {
    ::kill(gdb, SIGKILL);
    ::waitpid(gdb, &status, 0);
    if (text.empty()) return "(gdb gave nothing before it was ended)";
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127 && text.empty()) return "";
  return text.empty() ? "(gdb said nothing)" : text;
}

// The state of a server that hangs: /proc's view, then gdb's (until the time given at
// most).
std::string stateOf(pid_t pid, Clock::time_point until) {
  std::string state = describeProcess(pid);
  const std::string trace = backtraceOf(pid, until);
  if (!trace.empty()) state += "\n  gdb's backtrace:" + indented(trace, "    ");
  return state;
}

// Ends a server: SIGTERM (and SIGCONT, should a debugger have left it stopped), and
// SIGKILL when it is still there 2 s later.
void endServer(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::kill(pid, SIGCONT);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool CXvfbServer::isAvailable() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(start, end - start) + "/Xvfb";
    if (::access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool CXvfbServer::start(int width, int height) {
  stop();
  m_failure.clear();
  // A test process that hangs outside the harness's waits is the watchdog's.
  CWaitLimit::watch();
  const CWaitLimit::Step step("the start of Xvfb");
  const auto since = CWaitLimit::Clock::now(), deadline = CWaitLimit::deadline(since);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int attempt = 1;; ++attempt) {
    // A server that gives no display number within the hung time is ended (its state
    // written to the standard error) and another one is started, all within the
    // limit of one wait.
    const auto began = Clock::now();
    const auto hungAt =
        began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_hungSeconds));
    const bool last = hungAt >= deadline;
    const Launch launched = launch(screen, last ? deadline : hungAt, since);
    if (launched == Launch::started) break;
    if (launched == Launch::failed) return false;
    const pid_t hung = m_pid;
    m_pid = -1;
    const bool giveUp = last || Clock::now() >= deadline;
    const std::string waited = CWaitLimit::waited("Xvfb's display number (-displayfd)", giveUp ? since : began);
    // gdb may take 20 s, and half of the time left when another server is to start.
    const auto now = Clock::now();
    const auto stateBy = giveUp ? now + std::chrono::seconds(20)
                                : std::min(now + std::chrono::seconds(20), now + (deadline - now) / 2);
    const std::string state = stateOf(hung, stateBy);
    endServer(hung);
    if (giveUp) {
      m_failure = waited + ", the limit of one wait (TARNO_WAIT_SECONDS or 180 s)" +
                  (attempt > 1 ? " (" + std::to_string(attempt) + " servers started, each ended when it hung)" : "") +
                  "; the last server, ended, was " + state;
      return false;
    }
    const std::string note =
        "Xvfb's start: " + waited + " from a server, which is ended; another one is started. It was " + state + "\n";
    std::fputs(note.c_str(), stderr);
    std::fflush(stderr);
    CWaitLimit::progress("another Xvfb started after one hung");
  }
  CWaitLimit::progress("Xvfb's display number came");
  // Ready: a connection must succeed now; a loaded machine may still take a moment.
  const auto ready = CWaitLimit::Clock::now();
  for (;;) {
    if (Display* d = XOpenDisplay(m_display.c_str())) {
      XCloseDisplay(d);
      return true;
    }
    if (CWaitLimit::expired(ready)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  m_failure = CWaitLimit::waited("a connection to Xvfb on " + m_display + ", which said it was ready", ready);
  stop();
  return false;
}

CXvfbServer::Launch CXvfbServer::launch(const std::string& screen, Clock::time_point until,
                                        Clock::time_point since) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_failure = std::string("Xvfb was not started: no pipe (") + std::strerror(errno) + ")";
    return Launch::failed;
  }
  const std::string fdText = std::to_string(fds[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    m_failure = std::string("Xvfb was not started: no process (") + std::strerror(errno) + ")";
    ::close(fds[0]);
    ::close(fds[1]);
    return Launch::failed;
  }
  if (pid == 0) {
    // The server goes with the process that started it, however that ends (a watchdog's
    // abort too).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    // The write end stays open across exec. The server's input and output go nowhere;
    // what it says on its standard error is kept in memory, for the state of a server
    // that hangs (describeProcess reads it through /proc).
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    const int said = ::memfd_create("Xvfb's standard error", MFD_CLOEXEC);
    if (said >= 0) ::dup2(said, 2);
    // Without GLX, which nothing here draws with: its software renderer, loaded as the
    // server starts, pins the server to each processor of the machine in turn (whatever
    // processors the caller was given), and on a loaded machine one start then waited
    // for every processor, for minutes at worst.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", "-extension", "GLX", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number and a line feed once it is ready (-displayfd):
  // that line is awaited until the time given, a loaded machine starts it late. The
  // pipe ends early when the server goes away.
  std::string number;
  bool done = false, gone = false;
  while (!done && !gone) {
    const long long left = msUntil(until);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      gone = true;
    else if (c == '\n')
      done = true;
    else if (c >= '0' && c <= '9')
      number.push_back(c);
  }
  ::close(fds[0]);
  if (done && !number.empty()) {
    m_pid = pid;
    m_display = ":" + number;
    return Launch::started;
  }
  if (!gone) {
    // It hangs: the caller takes its state and ends it.
    m_pid = pid;
    return Launch::hung;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string how = WIFEXITED(status)     ? "exited with status " + std::to_string(WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                                : "went away";
  m_failure = CWaitLimit::waited("Xvfb's display number (-displayfd)", since) + ": Xvfb " + how +
              (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (could it be run?)" : "");
  return Launch::failed;
}

void CXvfbServer::stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
  m_display.clear();
}

}  // namespace bvk::host
