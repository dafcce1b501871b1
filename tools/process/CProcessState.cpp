#include "tools/process/CProcessState.h"

#include "tools/wait_limit/CWaitLimit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bvk::host {

namespace {

using Clock = std::chrono::steady_clock;

// What a file of /proc holds (at most most bytes), "" when it cannot be read.
std::string readFile(const std::string& path, size_t most = 16384) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

// The fields of /proc/PID/stat after the process's name, which stands in the last
// brackets ("S 1 1234 ..."): "" when /proc does not have the process.
std::string statFields(long pid) {
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat", 512);
  const size_t close = text.rfind(')');
  return close == std::string::npos ? "" : text.substr(close + 1);
}

// The names in a folder of /proc (numbers: processes, descriptors, threads), in order.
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

// The file a process's standard error is, when it is a file that can be read without
// waiting (a terminal or a pipe is not): its device and number.
bool standardErrorFile(const std::string& proc, struct stat& file) {
  return ::stat((proc + "/fd/2").c_str(), &file) == 0 && S_ISREG(file.st_mode);
}

// The description of describeProcess; parentErr is the file its parent's standard error
// was (nullptr: none), which a child that shares it does not repeat.
std::string describe(pid_t pid, int depth, const struct stat* parentErr) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string cmdline = readFile(proc + "/cmdline", 1024);
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  while (!cmdline.empty() && cmdline.back() == ' ') cmdline.pop_back();
  std::string out = "process " + std::to_string(pid) + ": program " + linkOf(proc + "/exe") + ", command line \"" +
                    cmdline + "\"";
  const std::string status = readFile(proc + "/status");
  if (status.empty()) return out + " (gone)";
  for (const char* field : {"State:", "PPid:", "NSpgid:", "Threads:", "Cpus_allowed_list:", "SigPnd:", "ShdPnd:",
                            "SigBlk:", "SigIgn:", "SigCgt:"}) {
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
  // (A process caught between its fork and running its program has the caller's.)
  struct stat err {}, own {};
  const bool hasErr = standardErrorFile(proc, err);
  const auto same = [&](const struct stat& other) { return err.st_dev == other.st_dev && err.st_ino == other.st_ino; };
  if (hasErr && parentErr && same(*parentErr)) {
    out += "\n  its standard error: its parent's";
  } else if (hasErr && ::fstat(2, &own) == 0 && same(own)) {
    out += "\n  its standard error: this process's";
  } else if (hasErr) {
    const std::string said = readFile(proc + "/fd/2", 8192);
    if (!said.empty()) out += "\n  its standard error:" + indented(said, "    ");
  }
  if (depth < 2) {
    for (const long task : numbersIn(proc + "/task")) {
      const std::string children = readFile(proc + "/task/" + std::to_string(task) + "/children");
      size_t start = 0;
      while (start < children.size()) {
        size_t end = children.find(' ', start);
        if (end == std::string::npos) end = children.size();
        if (end > start) {
          const pid_t child = static_cast<pid_t>(std::atol(children.c_str() + start));
          out += "\n  child " + indented(describe(child, depth + 1, hasErr ? &err : nullptr), "  ").substr(3);
        }
        start = end + 1;
      }
    }
  }
  return out;
}

// What gdb wrote, without its own notes around the backtraces (the thread library it
// loaded, where the process stopped as it attached, its detaching): the "Thread ..."
// headers and their "#N" frames. Text without any backtrace (gdb could not attach, say)
// is kept whole.
std::string backtraceLines(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("Thread ", 0) == 0 || line.rfind('#', 0) == 0) kept += line + "\n";
    start = end + 1;
  }
  return kept.empty() ? text : kept;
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
  const std::string waiting = "gdb's backtrace of process " + pidText;
  for (;;) {
    CWaitLimit::progress(waiting);
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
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
  return text.empty() ? "(gdb said nothing)" : backtraceLines(text);
}

}  // namespace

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

std::string describeProcess(pid_t pid) { return describe(pid, 0, nullptr); }

std::string processState(pid_t pid, Clock::time_point until) {
  std::string state = describeProcess(pid);
  const std::string trace = backtraceOf(pid, until);
  if (!trace.empty()) state += "\n  gdb's backtrace:" + indented(trace, "    ");
  return state;
}

std::vector<pid_t> runningInGroup(pid_t group) {
  // A look at every process: it costs little, for a loaded machine may give the caller
  // little time. /proc/PID/stat: "PID (name) STATE PPID PGRP ...".
  std::vector<pid_t> found;
  for (const long pid : numbersIn("/proc")) {
    char state = 0;
    long parent = 0, itsGroup = 0;
    if (std::sscanf(statFields(pid).c_str(), " %c %ld %ld", &state, &parent, &itsGroup) == 3 && itsGroup == group &&
        state != 'Z' && state != 'X')
      found.push_back(static_cast<pid_t>(pid));
  }
  return found;
}

bool isExiting(pid_t pid) {
  // "STATE PPID PGRP SESSION TTY_NR TPGID FLAGS ..."
  constexpr unsigned kExiting = 0x4;  // PF_EXITING
  unsigned flags = 0;
  return std::sscanf(statFields(pid).c_str(), " %*c %*d %*d %*d %*d %*d %u", &flags) == 1 && (flags & kExiting) != 0;
}

std::string processName(pid_t pid) {
  std::string name = readFile("/proc/" + std::to_string(pid) + "/comm", 64);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

std::string howEnded(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (") + name + ")" : "");
  }
  return "went away";
}

}  // namespace bvk::host
