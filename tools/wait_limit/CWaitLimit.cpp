#include "tools/wait_limit/CWaitLimit.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace bvk::host {

namespace {

using Clock = CWaitLimit::Clock;

// The monotonic clock in nanoseconds: the same in the process and its watchdog.
int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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

// ---- what the watchdog reads --------------------------------------------------------
// The watchdog is a process of its own, forked before the tests start: the test process
// keeps no thread of it (a fork of a process of one thread stays one of one thread, as
// death tests and the runs that fork need), and a hang of every thread of the process
// cannot stop it. The two share one page of texts and times; the process writes it
// under its lock, the watchdog reads it whole between two equal even counts.
// The count is the lock: a thread takes it by making the count odd and lets it go by
// making it even again, so that a thread stopped while it holds the lock (by a debugger,
// or by a signal handler whose mark waits for the one its thread was making) leaves an
// odd count that the watchdog sees.
constexpr size_t kText = 240;
constexpr int kListed = 16;  // open steps listed by name; more are counted

struct COpenStep {
  uint64_t id;
  int64_t began;
  char what[kText];
};

struct CState {
  int64_t at;      // the last progress of any kind (nowNs)
  double limit;    // the watchdog's limit in seconds (0: off)
  char test[kText];  // the test that runs, else the last one ("" before the first)
  int inTest;
  int64_t testAt;  // its start, or its end once it ended
  char mark[kText];  // the last mark ("" before the first)
  int64_t markAt;
  char lastStep[kText];  // the last step begun ("" before the first)
  uint64_t lastStepId;
  int64_t lastStepBegan, lastStepEnded;
  COpenStep open[kListed];  // the steps begun and not ended, oldest first
  int openCount, openUnlisted;
  uint64_t nextId;
};

struct CShared {
  std::atomic<uint32_t> count;  // odd while a thread of the process writes (holds the lock)
  CState state;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the count is waited on as a futex");

// The process's side: the shared page, and under the lock of its fields whose watchdog
// runs and the pipe it waits on.
struct CLocal {
  std::mutex mutex;
  CShared* shared = nullptr;
  std::atomic<int> waiting{0};  // the threads that wait for the shared page's lock
  CState atFork;                // the shared state as a fork found it
  pid_t watchedIn = 0;        // the process whose watchdog runs
  bool forkingWatchdog = false;
  pthread_t forkingThread{};  // the thread that forks the watchdog, while it does
  // The pipe that tells the watchdog the process is gone: the process alone holds its
  // write end, for its whole life, and the watchdog its read end, which reaches its end
  // of file once the process has ended or runs another program (the write end is
  // close-on-exec). The read end is the process's only while it forks the watchdog.
  int lifeWrite = -1, lifeRead = -1;
};

CShared* mapShared() {
  void* page = ::mmap(nullptr, sizeof(CShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<CShared*>(page);
}

CLocal& local();

long futex(std::atomic<uint32_t>& word, int op, uint32_t value) {
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op, value, nullptr, nullptr, 0);
}

// Takes the shared page's lock: makes its count odd once no other thread holds it.
void lockShared(CLocal& l) {
  std::atomic<uint32_t>& count = l.shared->count;
  uint32_t c = count.load(std::memory_order_relaxed);
  for (;;) {
    if (c & 1u) {
      l.waiting.fetch_add(1);
      futex(count, FUTEX_WAIT_PRIVATE, c);
      l.waiting.fetch_sub(1);
      c = count.load(std::memory_order_relaxed);
    } else if (count.compare_exchange_weak(c, c + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      // What the holder writes is seen after the odd count.
      std::atomic_thread_fence(std::memory_order_release);
      return;
    }
  }
}

void unlockShared(CLocal& l) {
  l.shared->count.fetch_add(1);
  if (l.waiting.load() > 0) futex(l.shared->count, FUTEX_WAKE_PRIVATE, INT_MAX);
}

// A fork while another thread writes would leave the child a state half written. A
// child other than the watchdog takes a page of its own, a copy of the state as the fork
// found it: what it does is not the progress of the process it was forked from (its own
// watch() starts its own), and it leaves the process's page alone (a child without a
// page of its own has none). Nor does it hold the pipe of that process's watchdog, which
// would then outlive the process as long as the child lives.
void lockForFork() {
  CLocal& l = local();
  l.mutex.lock();
  if (!l.shared) return;
  lockShared(l);
  std::memcpy(static_cast<void*>(&l.atFork), &l.shared->state, sizeof(CState));
}
void unlockInParent() {
  CLocal& l = local();
  if (l.shared) unlockShared(l);
  l.mutex.unlock();
}
void unlockInChild() {
  CLocal& l = local();
  l.waiting.store(0);
  if (!(l.forkingWatchdog && pthread_equal(pthread_self(), l.forkingThread))) {
    if (l.shared) {
      CShared* own = mapShared();
      if (own) std::memcpy(static_cast<void*>(&own->state), &l.atFork, sizeof(CState));
      ::munmap(l.shared, sizeof(CShared));
      l.shared = own;
    }
    for (int* fd : {&l.lifeWrite, &l.lifeRead}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  l.mutex.unlock();
}

// Made once and never destroyed, as the watchdog's page must outlive the process's exit.
CLocal& local() {
  static CLocal* made = [] {
    auto* l = new CLocal;
    l->shared = mapShared();
    if (l->shared) {
      l->shared->state.at = nowNs();
      l->shared->state.nextId = 1;
    }
    pthread_atfork(lockForFork, unlockInParent, unlockInChild);
    return l;
  }();
  return *made;
}

// Changes the shared state (f(state, now)) as one write.
template <class F>
void writeState(F&& f) {
  CLocal& l = local();
  if (!l.shared) return;
  lockShared(l);
  f(l.shared->state, nowNs());
  unlockShared(l);
}

// A copy of the state, read whole; false while the process keeps writing.
bool readState(const CShared* shared, CState& out) {
  for (int tries = 0; tries < 100; ++tries) {
    const uint32_t before = shared->count.load(std::memory_order_acquire);
    if (before & 1u) continue;
    std::memcpy(&out, &shared->state, sizeof out);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (shared->count.load(std::memory_order_relaxed) == before) return true;
  }
  return false;
}

void copyText(char (&to)[kText], const std::string& from) {
  const size_t n = std::min(from.size(), kText - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// ---- the message (no heap: the watchdog writes it too) -------------------------------
struct CText {
  char text[8192] = {};
  size_t length = 0;
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (length + 1 >= sizeof text) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text + length, sizeof text - length, format, args);
    va_end(args);
    if (n > 0) length = std::min(sizeof text - 1, length + static_cast<size_t>(n));
  }
};

double agoSeconds(int64_t now, int64_t then) { return static_cast<double>(now - then) / 1e9; }

void describe(const CState& s, int64_t now, CText& out) {
  if (!s.test[0])
    out.add("before the first test");
  else if (s.inTest)
    out.add("in test %s (begun %.1f s ago)", s.test, agoSeconds(now, s.testAt));
  else
    out.add("between tests (%s ended %.1f s ago)", s.test, agoSeconds(now, s.testAt));
  if (!s.lastStep[0]) {
    out.add("; no step begun");
  } else {
    bool open = false;
    for (int i = 0; i < s.openCount; ++i) open = open || s.open[i].id == s.lastStepId;
    out.add("; the last step begun: %s, %.1f s ago, ", s.lastStep, agoSeconds(now, s.lastStepBegan));
    if (open)
      out.add("still open");
    else
      out.add("ended %.1f s ago", agoSeconds(now, s.lastStepEnded));
  }
  if (s.openCount == 0 && s.openUnlisted == 0) out.add("; no step open");
  for (int i = 0; i < s.openCount; ++i)
    out.add("%s%s (begun %.1f s ago)", i ? ", " : "; steps still open: ", s.open[i].what,
            agoSeconds(now, s.open[i].began));
  if (s.openUnlisted > 0) out.add(", and %d more", s.openUnlisted);
  if (s.mark[0])
    out.add("; the last mark: %s, %.1f s ago", s.mark, agoSeconds(now, s.markAt));
  else
    out.add("; no mark");
}

// ---- the watchdog's process ----------------------------------------------------------
// True while the process is stopped (by a signal, or by a debugger at a breakpoint).
bool isStopped(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* end = std::strrchr(text, ')');
  return end && end[1] == ' ' && (end[2] == 'T' || end[2] == 't');
}

// Closes every file but the two kept (-1: none): the watchdog holds none of the
// process's pipes or sockets.
void closeAllBut(int keepA, int keepB) {
  const int keep[2] = {std::min(keepA, keepB), std::max(keepA, keepB)};
  bool closed = false;
#ifdef SYS_close_range
  closed = true;
  unsigned from = 0;
  for (const int k : keep) {
    if (k < 0) continue;
    const auto kept = static_cast<unsigned>(k);
    if (kept > from) closed = closed && ::syscall(SYS_close_range, from, kept - 1, 0u) == 0;
    from = kept + 1;
  }
  closed = closed && ::syscall(SYS_close_range, from, ~0u, 0u) == 0;
#endif
  if (closed) return;
  const long most = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 0; fd < most; ++fd)
    if (fd != keep[0] && fd != keep[1]) ::close(fd);
}

void writeAll(int fd, const char* text, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, text + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void sleepMs(long milliseconds) {
  timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (::nanosleep(&t, &t) != 0) {
  }
}

// Waits up to milliseconds for the watched process to go; true once it is gone: the
// pipe's write end closed (the process ended or runs another program), or the watchdog
// has another parent (the process ended while a child that no fork of the C library
// made still holds the write end).
bool goneAfter(int lifeRead, pid_t watched, long milliseconds) {
  if (lifeRead < 0) {
    sleepMs(milliseconds);
  } else {
    // Nothing is ever written: any event is the end of file. A signal only ends the
    // wait early.
    pollfd p{lifeRead, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(milliseconds)) > 0) return true;
  }
  return ::getppid() != watched;
}

// Writes the message, aborts the process (SIGABRT), and kills it when it has not gone
// 10 s later.
[[noreturn]] void abortWatched(const CText& message, pid_t watched, int errFd, int lifeRead) {
  writeAll(errFd, message.text, message.length);
  ::kill(watched, SIGABRT);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) gone = goneAfter(lifeRead, watched, 100);
  if (!gone) ::kill(watched, SIGKILL);
  ::_exit(0);
}

// Looks every second; ends with the process it watches, as soon as it ends. Its parent
// is the process, not the thread that forked it: a parent-death signal would come when
// that thread ends, and a watch() first called from a thread that ends would leave the
// process unwatched. atStart: the state as the fork found it.
[[noreturn]] void watchdogMain(const CShared* shared, pid_t watched, int errFd, int lifeRead, const CState& atStart) {
  if (::getppid() != watched) ::_exit(0);
  // Named by the system call itself: a sanitizer's prctl() also names the thread in its
  // own list of threads, under a lock that another thread of the process may have held
  // at the fork, which nobody here will let go.
  ::syscall(SYS_prctl, PR_SET_NAME, "watchdog", 0L, 0L, 0L);
  closeAllBut(errFd, lifeRead);
  CState last = atStart;  // the last state read whole
  int64_t lastAt = nowNs();
  int64_t stoppedAt = 0;  // when the process was last seen stopped: no progress is due then
  uint32_t odd = 0;       // the odd count seen at the last look (0: none), and since when
  int64_t oddSince = 0;
  for (;;) {
    if (goneAfter(lifeRead, watched, 1000)) ::_exit(0);
    CState s;
    const bool read = readState(shared, s);
    const uint32_t count = shared->count.load(std::memory_order_acquire);
    const int64_t now = nowNs();
    if (isStopped(watched)) stoppedAt = now;
    if (read) {
      last = s;
      lastAt = now;
      odd = 0;
      if (s.limit <= 0.0 || agoSeconds(now, std::max(s.at, stoppedAt)) < s.limit) continue;
      CText message;
      message.add("watchdog: nothing progressed for %.0f s (TARNO_WATCHDOG_SECONDS, else twice the wait limit); ",
                  s.limit);
      describe(s, now, message);
      message.add(". The process is aborted.\n");
      abortWatched(message, watched, errFd, lifeRead);
    }
    // Unreadable: a thread writes. A count that moves is progress; one that stays odd is
    // a write that does not end, a thread stopped while it holds the lock.
    if (!(count & 1u) || count != odd) {
      odd = (count & 1u) ? count : 0;
      oddSince = now;
      continue;
    }
    if (last.limit <= 0.0 || agoSeconds(now, std::max(oddSince, stoppedAt)) < last.limit) continue;
    CText message;
    message.add("watchdog: the progress stayed half written for %.1f s, past the limit of %.0f s "
                "(TARNO_WATCHDOG_SECONDS, else twice the wait limit): the watchdog waited that long to read it whole, "
                "for a thread to finish a mark or a step (a thread stopped inside one, by a debugger or by a signal "
                "handler that marks while its thread marks, holds up every other mark); the last progress it read, "
                "%.1f s ago: ",
                agoSeconds(now, oddSince), last.limit, agoSeconds(now, lastAt));
    describe(last, now, message);
    message.add(". The process is aborted.\n");
    abortWatched(message, watched, errFd, lifeRead);
  }
}

}  // namespace

double CWaitLimit::seconds() { return secondsFrom("TARNO_WAIT_SECONDS", 1e-9, 180.0); }

CWaitLimit::Clock::time_point CWaitLimit::deadline(Clock::time_point since) { return after(since, seconds()); }

std::string CWaitLimit::waited(const std::string& what, Clock::time_point since) {
  return "waited " + secondsText(secondsSince(since)) + " for " + what;
}

double CWaitLimit::secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string CWaitLimit::secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

CWaitLimit::Clock::time_point CWaitLimit::after(Clock::time_point t, double seconds) {
  return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool CWaitLimit::pauseBefore(Clock::time_point until, std::chrono::milliseconds interval) {
  const Clock::time_point now = Clock::now();
  if (now >= until) return false;
  std::this_thread::sleep_for(std::min<Clock::duration>(interval, until - now));
  return true;
}

double CWaitLimit::watchdogSeconds() { return secondsFrom("TARNO_WATCHDOG_SECONDS", 0.0, 2.0 * seconds()); }

CWaitLimit::Step::Step(const std::string& what) : m_id(0) {
  writeState([&](CState& s, int64_t now) {
    m_id = s.nextId++;
    s.at = s.lastStepBegan = now;
    copyText(s.lastStep, what);
    s.lastStepId = m_id;
    if (s.openCount < kListed) {
      COpenStep& step = s.open[s.openCount++];
      step.id = m_id;
      step.began = now;
      copyText(step.what, what);
    } else {
      ++s.openUnlisted;
    }
  });
}

CWaitLimit::Step::~Step() {
  writeState([&](CState& s, int64_t now) {
    s.at = now;
    if (m_id == s.lastStepId) s.lastStepEnded = now;
    for (int i = 0; i < s.openCount; ++i) {
      if (s.open[i].id != m_id) continue;
      std::memmove(&s.open[i], &s.open[i + 1], sizeof(COpenStep) * static_cast<size_t>(s.openCount - i - 1));
      --s.openCount;
      return;
    }
    if (s.openUnlisted > 0) --s.openUnlisted;
  });
}

void CWaitLimit::progress(const std::string& what) {
  writeState([&](CState& s, int64_t now) {
    copyText(s.mark, what);
    s.at = s.markAt = now;
  });
}

void CWaitLimit::RoundMarks::mark(int64_t now) {
  m_markDue = now + 250000000;  // four marks a second at most
  progress(m_what + ", round " + std::to_string(m_rounds));
}

void CWaitLimit::testBegins(const std::string& name) {
  writeState([&](CState& s, int64_t now) {
    copyText(s.test, name);
    s.inTest = 1;
    s.at = s.testAt = now;
  });
}

void CWaitLimit::testEnds() {
  writeState([&](CState& s, int64_t now) {
    s.inTest = 0;
    s.at = s.testAt = now;
  });
}

void CWaitLimit::watch() {
  CLocal& l = local();
  const double limit = watchdogSeconds();
  bool start = false;
  {
    std::lock_guard<std::mutex> guard(l.mutex);
    if (!l.shared) return;
    start = l.watchedIn != ::getpid() && limit > 0.0;
    if (start) l.watchedIn = ::getpid();
  }
  writeState([&](CState& s, int64_t now) {
    s.limit = limit;
    // The quiet time counts from here: what came before had no watchdog.
    if (start) s.at = now;
  });
  if (!start) return;
  // The standard error as it is now: a test may send it elsewhere for a while.
  const int errFd = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  const pid_t watched = ::getpid();
  const CShared* shared = nullptr;
  int lifeRead = -1;
  {
    // The pipe is made under the lock, so that a fork on another thread finds its ends
    // in CLocal and the child closes them. Without a pipe the watchdog sees the process
    // end by its parent alone, within a second.
    std::lock_guard<std::mutex> guard(l.mutex);
    int life[2];
    if (::pipe2(life, O_CLOEXEC) == 0) {
      lifeRead = l.lifeRead = life[0];
      l.lifeWrite = life[1];
    }
    shared = l.shared;
    l.forkingThread = pthread_self();
    l.forkingWatchdog = true;
  }
  const pid_t pid = ::fork();
  if (pid == 0) watchdogMain(shared, watched, errFd, lifeRead, l.atFork);
  if (errFd >= 0) ::close(errFd);
  std::lock_guard<std::mutex> guard(l.mutex);
  if (l.lifeRead >= 0) ::close(l.lifeRead);
  l.lifeRead = -1;
  l.forkingWatchdog = false;
  if (pid < 0) {
    l.watchedIn = 0;
    if (l.lifeWrite >= 0) ::close(l.lifeWrite);
    l.lifeWrite = -1;
  }
}

std::string CWaitLimit::lastProgress() {
  CLocal& l = local();
  CState s{};
  if (l.shared) {
    lockShared(l);
    std::memcpy(&s, &l.shared->state, sizeof s);
    unlockShared(l);
  }
  CText text;
  describe(s, nowNs(), text);
  return text.text;
}

}  // namespace bvk::host
