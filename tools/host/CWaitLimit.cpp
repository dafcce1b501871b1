#include "tools/host/CWaitLimit.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// What the watchdog reads: the last progress and the test it came in. Made once and never
// destroyed, as the watchdog may look at it while the process exits.
struct CProgress {
  std::mutex mutex;
  std::string what = "the process's start";
  std::string test;
  Clock::time_point at = Clock::now();
  pid_t watchedIn = 0;    // the process whose watchdog runs
  double limit = 0.0;     // its limit in seconds
  int errFd = -1;         // the standard error it had when it started
};

CProgress& progressState();

// A fork while the watchdog holds the lock would leave the child a lock nobody releases.
void lockForFork() { progressState().mutex.lock(); }
void unlockAfterFork() { progressState().mutex.unlock(); }

CProgress& progressState() {
  static CProgress* state = [] {
    auto* made = new CProgress;
    pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
    return made;
  }();
  return *state;
}

std::string describe(const CProgress& p) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(p.at));
  std::string text = "the last progress was " + p.what + ", " + seconds + " s ago";
  if (!p.test.empty()) text += ", in test " + p.test;
  return text;
}

void watchdogLoop() {
  pthread_setname_np(pthread_self(), "watchdog");
  CProgress& p = progressState();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::string message;
    int fd = 2;
    {
      std::lock_guard<std::mutex> guard(p.mutex);
      if (secondsSince(p.at) < p.limit) continue;
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.0f", p.limit);
      message = std::string("watchdog: nothing progressed for ") + limit +
                " s (twice the wait limit, TARNO_WAIT_SECONDS or 180 s); " + describe(p) +
                ". The process is aborted.\n";
      if (p.errFd >= 0) fd = p.errFd;
    }
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(fd, message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    std::abort();
  }
}

}  // namespace

double CWaitLimit::seconds() {
  if (const char* text = std::getenv("TARNO_WAIT_SECONDS")) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text && std::isfinite(v) && v > 0.0) return v;
  }
  return 180.0;
}

CWaitLimit::Clock::time_point CWaitLimit::deadline(Clock::time_point since) {
  return since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds()));
}

std::string CWaitLimit::waited(const std::string& what, Clock::time_point since) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(since));
  return std::string("waited ") + seconds + " s for " + what;
}

double CWaitLimit::watchdogSeconds() { return 2.0 * seconds(); }

void CWaitLimit::progress(const std::string& what) {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.what = what;
  p.at = Clock::now();
}

void CWaitLimit::testBegins(const std::string& name) {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.test = name;
  p.what = "the test's start";
  p.at = Clock::now();
}

void CWaitLimit::watch() {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  if (p.watchedIn == ::getpid()) return;
  p.watchedIn = ::getpid();
  p.limit = watchdogSeconds();
  // The standard error as it is now: a test may send it elsewhere for a while.
  if (p.errFd >= 0) ::close(p.errFd);
  p.errFd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  // The quiet time counts from here: what came before had no watchdog.
  p.at = Clock::now();
  std::thread(watchdogLoop).detach();
}

std::string CWaitLimit::lastProgress() {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  return describe(p);
}

}  // namespace bvk::host
