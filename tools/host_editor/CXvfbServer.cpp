#include "tools/host_editor/CXvfbServer.h"

#include "Platform/CChildProcess.h"
#include "tools/host_editor/CProcessState.h"
#include "tools/wait_limit/CWaitLimit.h"

#include <X11/Xlib.h>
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

long long msUntil(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Seconds as a message gives them ("2.0 s").
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

Clock::time_point after(Clock::time_point t, double seconds) {
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// What a server wrote, in quotes: a byte that prints is itself, another one \xNN; at most
// 200 bytes, "..." after the quotes when there was more.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && i < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out + (text.size() > 200 ? "\"..." : "\"");
}

// Whether a server has ended. It is not waited for (it stays a zombie, which keeps its
// process id and its group's from being given to another process): only endServer
// waits for it, once its group has been sent its last signal.
// (A process that is no child of the caller any more has ended too: one that ignores
// SIGCHLD has its children waited for by the kernel.)
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
  return errno == ECHILD;
}

// A signal to a server and to every process of its group (launch() makes the server the
// leader of a group of its own). Never to the caller's own group.
void signalGroup(pid_t server, int signal) {
  if (server > 1 && server != ::getpgrp() && ::kill(-server, signal) == 0) return;
  ::kill(server, signal);
}

// The processes of a list ("1234 (sh), 1240 (sleep)").
std::string namesOf(const std::vector<pid_t>& pids) {
  std::string names;
  for (const pid_t pid : pids) names += (names.empty() ? "" : ", ") + processName(pid);
  return names;
}

// How a server's end went.
struct Ending {
  int status = 0;        // its wait status
  bool killed = false;   // something of its group still ran CXvfbServer::kEndSeconds after SIGTERM
  std::string what;      // "SIGTERM ended it" or what SIGKILL had to end
};

// Ends a server and every process of its group (what it started): SIGTERM (and SIGCONT,
// should a debugger have left them stopped), and SIGKILL to the group when the server or
// any process of its group still runs CXvfbServer::kEndSeconds later; then the server is
// waited for. A server that has ended already is waited for once the rest of its group
// has ended the same way.
Ending endServer(pid_t pid) {
  Ending ending;
  const auto began = Clock::now();
  const bool endedBefore = hasEnded(pid);
  signalGroup(pid, SIGTERM);
  signalGroup(pid, SIGCONT);
  // The server is looked at every 10 ms, the rest of its group (in /proc) every 100 ms
  // once the server has ended.
  std::vector<pid_t> running;
  for (;;) {
    const bool ended = hasEnded(pid);
    running = ended ? runningInGroup(pid) : std::vector<pid_t>{pid};
    if (running.empty()) break;
    if (secondsSince(began) >= CXvfbServer::kEndSeconds) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(ended ? 100 : 10));
  }
  if (!running.empty()) {
    // What runs now: the server, should it still run, is in its group's list too.
    running = runningInGroup(pid);
    if (!hasEnded(pid) && std::find(running.begin(), running.end(), pid) == running.end())
      running.insert(running.begin(), pid);
  }
  if (running.empty()) {
    ending.what = endedBefore ? "it had ended" : "SIGTERM ended it";
  } else {
    const double waited = secondsSince(began);
    signalGroup(pid, SIGKILL);
    ending.killed = true;
    ending.what = namesOf(running) + " still ran " + secondsText(waited) + " after SIGTERM: SIGKILL ended " +
                  (running.size() == 1 ? "it" : "them");
    // A killed process goes as soon as it gets a processor; one that sleeps in the kernel
    // without waking for a signal (a file system that does not answer) may take longer.
    const auto killedAt = Clock::now();
    std::vector<pid_t> still = runningInGroup(pid);
    while (!still.empty() && secondsSince(killedAt) < CXvfbServer::kEndSeconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      still = runningInGroup(pid);
    }
    if (!still.empty())
      ending.what += ", but " + namesOf(still) + " still ran " + secondsText(secondsSince(killedAt)) + " after SIGKILL";
  }
  while (::waitpid(pid, &ending.status, 0) < 0 && errno == EINTR) {
  }  // (ECHILD: the kernel has waited for it, and its status is not known)
  return ending;
}

}  // namespace

std::string CXvfbServer::program() { return CChildProcess::programPath("Xvfb"); }

bool CXvfbServer::start(int width, int height) {
  stop();
  m_failure.clear();
  // A test process that hangs outside the harness's waits is the watchdog's.
  CWaitLimit::watch();
  const CWaitLimit::Step step("the start of Xvfb");
  const auto since = CWaitLimit::Clock::now(), deadline = CWaitLimit::deadline(since);
  const std::string path = program();
  if (path.empty()) {
    m_failure = "Xvfb was not started: there is no Xvfb program on the PATH";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int attempt = 1;; ++attempt) {
    // A server that gives no display number within the hung time is ended (its state
    // written to the standard error) and another one is started, all within the
    // limit of one wait.
    const auto began = Clock::now();
    const auto hungAt = after(began, m_hungSeconds);
    const bool last = hungAt >= deadline;
    std::string said;
    int readEnd = -1;
    const Launch launched = launch(path, screen, last ? deadline : hungAt, said, readEnd);
    if (launched == Launch::started) break;
    const std::string servers =
        attempt > 1 ? " (server " + std::to_string(attempt) + " of this start, after " + std::to_string(attempt - 1) +
                          " ended when " + (attempt > 2 ? "they" : "it") + " hung)"
                    : "";
    if (launched == Launch::failed) {
      m_failure = CWaitLimit::waited("Xvfb's display number (-displayfd)", since) + servers + ": " + said;
      return false;
    }
    // It hung: launch() gave it the time given, so that the last server reached the
    // limit of one wait.
    const pid_t hung = m_pid;
    m_pid = -1;
    const bool giveUp = last || Clock::now() >= deadline;
    const std::string waited = CWaitLimit::waited("Xvfb's display number (-displayfd)", giveUp ? since : began);
    // gdb may take 20 s, and half of the time left when another server is to start.
    const auto now = Clock::now();
    const auto stateBy = giveUp ? now + std::chrono::seconds(20)
                                : std::min(now + std::chrono::seconds(20), now + (deadline - now) / 2);
    const std::string state =
        processState(hung, stateBy) +
        (said.empty() ? "" : "\n  it wrote " + quoted(said) + " on -displayfd, and no line feed");
    const Ending ending = endServer(hung);
    ::close(readEnd);
    if (giveUp) {
      char limit[64];
      std::snprintf(limit, sizeof limit, "%g s", CWaitLimit::seconds());
      m_failure = waited + ", the limit of one wait, " + limit + " (TARNO_WAIT_SECONDS)" + servers +
                  "; the last server (" + ending.what + ") was " + state;
      return false;
    }
    char hungTime[32];
    std::snprintf(hungTime, sizeof hungTime, "%g s", m_hungSeconds);
    const std::string note = "Xvfb's start: " + waited + " from a server, which is ended; another one is started" +
                             " (the hung time is " + hungTime + "; " + ending.what + "). It was " + state + "\n";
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

CXvfbServer::Launch CXvfbServer::launch(const std::string& path, const std::string& screen,
                                        Clock::time_point until, std::string& said, int& readEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    said = std::string("Xvfb was not started: no pipe (") + std::strerror(errno) + ")";
    return Launch::failed;
  }
  // What the server says on its standard error is kept in a file in memory: the state of
  // a server that hangs reads it through /proc, and a start that fails gives it.
  const int err = ::memfd_create("Xvfb's standard error", MFD_CLOEXEC);
  const std::string fdText = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                        "-noreset", "-extension", "GLX", nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    said = std::string("Xvfb was not started: no process (") + std::strerror(errno) + ")";
    ::close(fds[0]);
    ::close(fds[1]);
    if (err >= 0) ::close(err);
    return Launch::failed;
  }
  if (pid == 0) {
    // The server goes with the process that started it, however that ends (a watchdog's
    // abort too).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    // It leads a process group of its own, so that what it starts is ended with it.
    if (::setpgid(0, 0) != 0) ::_exit(126);
    // The write end stays open across exec. The server's input and output go nowhere,
    // its standard error to the file in memory.
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    if (err >= 0) ::dup2(err, 2);
    // And it holds no other descriptor of the process (a pipe another wait of the
    // process waits on the end of, say).
    if (fds[1] > 3) ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
    ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0u, 0);
    // Without GLX, which nothing here draws with: its software renderer, loaded as the
    // server starts, pins the server to each processor of the machine in turn (whatever
    // processors the caller was given), and on a loaded machine one start then waited
    // for every processor, for minutes at worst.
    ::execv(path.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  // The group is made here too, so that it is there before the child runs: a signal to
  // the group reaches the server however early it comes. (Once the child runs Xvfb this
  // fails, and the child has made the group itself.)
  (void)::setpgid(pid, pid);
  ::close(fds[1]);
  // The server writes its display number and a line feed once it is ready (-displayfd):
  // that line is awaited until the time given, a loaded machine starts it late. Anything
  // else fails the start at once: a byte that is no digit, the end of the pipe (the
  // server closed it) or of the server before the line feed.
  std::string line;
  bool complete = false, closed = false, ended = false;
  const auto readMore = [&]() {
    char buffer[256];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      closed = true;
      return;
    }
    for (ssize_t i = 0; i < n && !complete; ++i) {
      if (buffer[i] == '\n')
        complete = true;
      else if (line.size() < 4096)
        line.push_back(buffer[i]);
    }
  };
  const auto isNumber = [&]() { return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos; };
  std::string trouble;
  while (!complete && !closed && (line.empty() || isNumber())) {
    // The server's end is looked at between reads; what it wrote before is read first.
    const bool wasEnded = ended;
    ended = ended || hasEnded(pid);
    const long long left = msUntil(until);
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, wasEnded ? 0 : static_cast<int>(std::min<long long>(left, 20)));
    if (ready < 0 && errno != EINTR) {
      trouble = std::string(" (its pipe could not be read: ") + std::strerror(errno) + ")";
      break;
    }
    if (ready > 0)
      readMore();
    else if (wasEnded)
      break;  // it has ended, and what it wrote has been read (its children may hold the pipe)
  }
  if (complete && isNumber() && !ended && !hasEnded(pid)) {
    ::close(fds[0]);
    if (err >= 0) ::close(err);
    m_pid = pid;
    m_display = ":" + line;
    return Launch::started;
  }
  if (!complete && !closed && !ended && trouble.empty() && (line.empty() || isNumber())) {
    // It hangs: the caller takes its state and ends it. The pipe stays open meanwhile, so
    // that a server that writes its number late is seen as it was (a write to a pipe that
    // no one reads would end it).
    readEnd = fds[0];
    if (err >= 0) ::close(err);
    m_pid = pid;
    said = line;
    return Launch::hung;
  }
  // Anything else: the server is given a moment to end by itself, so that the start
  // says how it ended, and the rest of what it wrote is read to its line feed meanwhile.
  const auto wrong = Clock::now();
  const auto graceUntil = after(wrong, kGraceSeconds);
  bool reading = !complete && !closed && trouble.empty();
  for (;;) {
    ended = ended || hasEnded(pid);
    if (ended && !reading) break;
    if (msUntil(graceUntil) <= 0) break;
    if (!reading) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 20);
    if (ready > 0) {
      readMore();
      reading = !complete && !closed;
    } else if (ready == 0 && ended) {
      break;  // it ended, and the pipe holds nothing more (its children may hold it open)
    } else if (ready < 0 && errno != EINTR) {
      reading = false;
    }
  }
  ::close(fds[0]);
  const double stillRan = secondsSince(wrong);
  const Ending ending = endServer(pid);
  std::string wrote;
  if (complete || !line.empty())
    wrote = "Xvfb wrote " + quoted(line) + (complete ? "" : " (and no line feed)") + (isNumber() ? "" : " instead");
  else
    wrote = ended ? "Xvfb" : "Xvfb closed -displayfd without writing on it";
  if (ended) {
    said = wrote + trouble + (wrote == "Xvfb" ? " " : ", and ") + howEnded(ending.status) +
           (WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 127 ? " (could it be run?)" : "") +
           (ending.killed ? " (what it started: " + ending.what + ")" : "");
  } else {
    said = wrote + trouble + ", and still ran " + secondsText(stillRan) + " later: " + ending.what;
  }
  if (err >= 0) {
    char text[4096];
    const ssize_t n = ::pread(err, text, sizeof text, 0);
    if (n > 0) said += "; its standard error:" + indented(std::string(text, static_cast<size_t>(n)), "    ");
    ::close(err);
  }
  return Launch::failed;
}

void CXvfbServer::stop() {
  if (m_pid > 0) {
    const Ending ending = endServer(m_pid);
    if (ending.killed) {
      const std::string note = "Xvfb's stop: of the server on " + m_display + " (process " + std::to_string(m_pid) +
                               ") and its process group, " + ending.what + ".\n";
      std::fputs(note.c_str(), stderr);
      std::fflush(stderr);
    }
  }
  m_pid = -1;
  m_display.clear();
}

}  // namespace bvk::host
