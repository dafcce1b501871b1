#include "tools/host/CXvfbServer.h"

#include "tools/host/CWaitLimit.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

namespace bvk::host {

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
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_failure = std::string("Xvfb was not started: no pipe (") + std::strerror(errno) + ")";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fdText = std::to_string(fds[1]);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    m_failure = std::string("Xvfb was not started: no process (") + std::strerror(errno) + ")";
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // The server goes with the process that started it, however that ends (a watchdog's
    // abort too).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    // The write end stays open across exec; everything else the server says goes away.
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number and a line feed once it is ready (-displayfd):
  // that line is awaited as long as one wait may take (CWaitLimit.h), a loaded machine
  // starts it late. The pipe ends early when the server goes away.
  std::string number;
  bool done = false, gone = false;
  while (!done && !gone) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CWaitLimit::Clock::now()).count();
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
  if (!done || number.empty()) {
    if (gone) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      const std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                              : WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                                    : "went away";
      m_failure = CWaitLimit::waited("Xvfb's display number (-displayfd)", since) + ": Xvfb " + how +
                  (WIFEXITED(status) && WEXITSTATUS(status) == 127 ? " (could it be run?)" : "");
    } else {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      m_failure = CWaitLimit::waited("Xvfb's display number (-displayfd)", since) +
                  ", the limit of one wait (TARNO_WAIT_SECONDS or 180 s)";
    }
    return false;
  }
  m_pid = pid;
  m_display = ":" + number;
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

void CXvfbServer::stop() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  m_pid = -1;
  m_display.clear();
}

}  // namespace bvk::host
