#include "tools/host/CWaitLimit.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string ago(Clock::time_point t) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s ago", secondsSince(t));
  return seconds;
}

// A number of seconds from the environment (a finite value of at least least), else
// fallback.
double secondsFrom(const char* name, double least, double fallback) {
  if (const char* text = std::getenv(name)) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end != text && std::isfinite(v) && v >= least) return v;
  }
  return fallback;
}

struct COpenStep {
  uint64_t id;
  std::string what;
  Clock::time_point began;
};

// What the watchdog reads: the test, the steps and the last mark. Made once and never
// destroyed, as the watchdog may look at it while the process exits.
struct CProgress {
  std::mutex mutex;
  Clock::time_point at = Clock::now();  // the last progress of any kind
  std::string test;                     // the test that runs, else the last one
  bool inTest = false;
  Clock::time_point testAt;             // its start, or its end once it ended
  std::string mark;                     // the last mark ("" before the first)
  Clock::time_point markAt;
  std::vector<COpenStep> open;          // the steps begun and not ended, oldest first
  std::string lastStep;                 // the last step begun ("" before the first)
  uint64_t lastStepId = 0;
  Clock::time_point lastStepBegan, lastStepEnded;
  uint64_t nextId = 1;
  pid_t watchedIn = 0;  // the process whose watchdog runs
  double limit = 0.0;   // its limit in seconds (0: off)
  int errFd = -1;       // the standard error it had when it started
};

CProgress& progressState();

// A fork while another thread holds the lock would leave the child a lock nobody
// releases.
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

std::string describeTest(const CProgress& p) {
  if (p.test.empty()) return "before the first test";
  if (p.inTest) return "in test " + p.test + " (begun " + ago(p.testAt) + ")";
  return "between tests (" + p.test + " ended " + ago(p.testAt) + ")";
}

std::string describeSteps(const CProgress& p) {
  if (p.lastStep.empty()) return "no step begun";
  const bool open =
      std::any_of(p.open.begin(), p.open.end(), [&](const COpenStep& s) { return s.id == p.lastStepId; });
  std::string text = "the last step begun: " + p.lastStep + ", " + ago(p.lastStepBegan) +
                     (open ? ", still open" : ", ended " + ago(p.lastStepEnded));
  if (p.open.empty()) return text + "; no step open";
  text += "; steps still open: ";
  for (size_t i = 0; i < p.open.size(); ++i)
    text += (i ? ", " : "") + p.open[i].what + " (begun " + ago(p.open[i].began) + ")";
  return text;
}

std::string describe(const CProgress& p) {
  return describeTest(p) + "; " + describeSteps(p) + "; " +
         (p.mark.empty() ? std::string("no mark") : "the last mark: " + p.mark + ", " + ago(p.markAt));
}

void writeAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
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
      if (p.limit <= 0.0 || secondsSince(p.at) < p.limit) continue;
      char limit[32];
      std::snprintf(limit, sizeof limit, "%.0f", p.limit);
      message = std::string("watchdog: nothing progressed for ") + limit +
                " s (TARNO_WATCHDOG_SECONDS, else twice the wait limit); " + describe(p) +
                ". The process is aborted.\n";
      if (p.errFd >= 0) fd = p.errFd;
    }
    writeAll(fd, message);
    std::abort();
  }
}

}  // namespace

double CWaitLimit::seconds() { return secondsFrom("TARNO_WAIT_SECONDS", 1e-9, 180.0); }

CWaitLimit::Clock::time_point CWaitLimit::deadline(Clock::time_point since) {
  return since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds()));
}

std::string CWaitLimit::waited(const std::string& what, Clock::time_point since) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", secondsSince(since));
  return std::string("waited ") + seconds + " s for " + what;
}

double CWaitLimit::watchdogSeconds() { return secondsFrom("TARNO_WATCHDOG_SECONDS", 0.0, 2.0 * seconds()); }

CWaitLimit::Step::Step(const std::string& what) {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  m_id = p.nextId++;
  p.at = p.lastStepBegan = Clock::now();
  p.lastStep = what;
  p.lastStepId = m_id;
  p.open.push_back({m_id, what, p.at});
}

CWaitLimit::Step::~Step() {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.at = Clock::now();
  if (m_id == p.lastStepId) p.lastStepEnded = p.at;
  p.open.erase(std::remove_if(p.open.begin(), p.open.end(), [&](const COpenStep& s) { return s.id == m_id; }),
               p.open.end());
}

void CWaitLimit::progress(const std::string& what) {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.mark = what;
  p.at = p.markAt = Clock::now();
}

void CWaitLimit::testBegins(const std::string& name) {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.test = name;
  p.inTest = true;
  p.at = p.testAt = Clock::now();
}

void CWaitLimit::testEnds() {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.inTest = false;
  p.at = p.testAt = Clock::now();
}

void CWaitLimit::watch() {
  CProgress& p = progressState();
  std::lock_guard<std::mutex> guard(p.mutex);
  p.limit = watchdogSeconds();
  if (p.watchedIn == ::getpid() || p.limit <= 0.0) return;
  p.watchedIn = ::getpid();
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
