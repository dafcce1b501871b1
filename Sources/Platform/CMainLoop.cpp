// The main loop: the queue of posted calls, the timer table, the driver list with its
// hand-over, the private "main-loop" thread, the test pump and the host driver.
#include "Platform/CMainLoop.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/CMemPool.h"
#include "Platform/CPlatform.h"

namespace bvk {

CMainLoopDriver::~CMainLoopDriver() = default;
CHostRunLoop::~CHostRunLoop() = default;

namespace {

struct CMainLoopCall {
  CMainLoopCall* next;
  CMainLoopCallProc proc;
  void* data;
};

// Due time k of a timer = origin + round(k x period), so that the schedule never drifts
// (60 firings of a 1/60 s timer take exactly one second).
struct CMainLoopTimerRec {
  CMainLoopTimerProc proc = nullptr;
  void* data = nullptr;
  double periodNs = 0.0;
  int64_t origin = 0;
  uint64_t index = 1;
  int64_t due = 0;

  int64_t dueAt(uint64_t k) const { return origin + static_cast<int64_t>(std::llround(static_cast<double>(k) * periodNs)); }
  // Next firing after now, skipping the periods a late loop missed.
  void reschedule(int64_t now) {
    uint64_t k = index + 1;
    const double behind = static_cast<double>(now - origin) / periodNs;
    if (behind > static_cast<double>(k)) k = static_cast<uint64_t>(behind);
    while (dueAt(k) <= now) ++k;
    index = k;
    due = dueAt(k);
  }
};

class CMainLoopPrivateDriver : public CMainLoopDriver {
 public:
  uint64_t nowNs() override { return CPlatform::monotonicRawNs(); }
  CThreadId threadId() override { return thread; }
  void wake() override;  // with the core's mutex held

  // With the core's mutex held: starts the thread unless it runs; false when it could
  // not be started (retried at the next wake).
  bool start();
  static void* threadEntry(void* arg);
  void threadLoop();
  // With the core's mutex held: wakes the thread, if it runs, to look at the loop again
  // (the active driver or who watches the trigger eventfd changed).
  void kick();
  // With the core's mutex held (lock): sleeps on its own eventfd, and on the trigger
  // eventfd while it watches that, until one is written or ns nanoseconds pass (ns < 0:
  // no limit).
  void waitFor(std::unique_lock<std::mutex>& lock, int64_t ns);

  std::condition_variable cond;  // waits on the core's mutex
  int wakeFd = -1;               // its own eventfd, made with the core and never closed
  bool woken = false;
  bool started = false;
  bool stop = false;
  CThreadId thread = 0;
  // The process that started the thread: a child forked from it has no such thread,
  // and its exit must neither join it nor take locks another thread held at the fork.
  std::atomic<pid_t> startedIn{0};
};

struct CMainLoopCore {
  std::mutex mutex;
  std::condition_variable idle;  // a pass ended or a timer callback returned
  CMainLoopCall* head = nullptr;
  CMainLoopCall* tail = nullptr;
  int32_t pending = 0;
  std::map<CMainLoopTimerRef, CMainLoopTimerRec> timers;
  CMainLoopTimerRef nextTimerRef = 1;
  std::vector<CMainLoopDriver*> drivers;
  CMainLoopDriver* clockDriver = nullptr;  // the clock the timers' times are on
  CMainLoopDriver* passDriver = nullptr;   // driver whose pass runs
  CThreadId passThread = 0;
  bool wakeAfterPass = false;
  CMainLoopTimerRef firingTimer = 0;
  std::vector<CMainLoopTrigger*> triggers;
  CMainLoopTrigger* firingTrigger = nullptr;
  uint64_t passCount = 0;
  bool shutDown = false;
  CMainLoopPrivateDriver privateDriver;

  CMainLoopDriver* active() { return drivers.empty() ? static_cast<CMainLoopDriver*>(&privateDriver) : drivers.front(); }

  // Whether the private thread watches the trigger eventfd: while it is the main thread,
  // and for an active driver that does not watch it itself (it is woken then).
  bool privateWatchesTriggers() {
    CMainLoopDriver* a = active();
    return a == &privateDriver || !a->watchesTriggers();
  }
  // Who watches the trigger eventfd may have changed: the private thread is started if
  // it must watch it now (and a trigger is installed), and looks again if it runs.
  void triggerWatchChanged() {
    if (!triggers.empty() && privateWatchesTriggers()) privateDriver.start();
    privateDriver.kick();
  }

  // The active driver changed (or may have): timers move to its clock keeping their
  // remaining time, and it is woken.
  void activeChanged() {
    CMainLoopDriver* now = active();
    if (clockDriver && clockDriver != now && !timers.empty()) {
      const int64_t shift = static_cast<int64_t>(now->nowNs()) - static_cast<int64_t>(clockDriver->nowNs());
      for (auto& t : timers) {
        t.second.origin += shift;
        t.second.due += shift;
      }
    }
    clockDriver = now;
    now->wake();
    triggerWatchChanged();
  }

  bool timerDue(int64_t now) const {
    for (const auto& t : timers)
      if (t.second.due <= now) return true;
    return false;
  }
  bool earliestDue(int64_t& due) const {
    bool any = false;
    for (const auto& t : timers) {
      if (!any || t.second.due < due) due = t.second.due;
      any = true;
    }
    return any;
  }
};

// The loop's trigger eventfd: raised triggers write it; the active host driver has it
// watched by the host's loop, otherwise the private thread watches it. Made with the
// core and never closed, so that any thread may write it at any time; -1 when it could
// not be made (a raise is then seen by the next pass only).
std::atomic<int> g_triggerFd{-1};
// Set by a raise, cleared by the pass that looks at the triggers.
std::atomic<bool> g_triggersRaised{false};

void writeFd(int fd) {
  if (fd < 0) return;
  const uint64_t one = 1;
  // Non-blocking: a full counter (never in practice) already means "readable".
  ssize_t rc;
  do {
    rc = write(fd, &one, sizeof one);
  } while (rc < 0 && errno == EINTR);
}

void drainFd(int fd) {
  if (fd < 0) return;
  uint64_t count = 0;
  ssize_t rc;
  do {
    rc = read(fd, &count, sizeof count);
  } while (rc < 0 && errno == EINTR);
}

CMainLoopCore& mainLoopCore() {
  // Built on first use and never destroyed: posts and timer removals may come from
  // static destructors.
  static CMainLoopCore* core = [] {
    g_triggerFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), std::memory_order_release);
    auto* made = new CMainLoopCore;
    made->privateDriver.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return made;
  }();
  return *core;
}

void mainLoopAtExit() { CMainLoop::shutdown(); }

void CMainLoopPrivateDriver::wake() {
  if (stop) return;
  woken = true;
  if (!start()) return;
  kick();
}

void CMainLoopPrivateDriver::kick() {
  if (!started) return;
  woken = true;
  cond.notify_all();
  writeFd(wakeFd);
}

bool CMainLoopPrivateDriver::start() {
  if (stop) return false;
  if (started) return true;
  started = true;
  CPlatformThreadAttrs attrs;
  CThreadId id = 0;
  if (!attrs.init(false) || CPlatformThread::start(id, attrs, threadEntry, this) != 0) {
    started = false;  // retried at the next wake
    return false;
  }
  thread = id;
  startedIn.store(getpid(), std::memory_order_relaxed);
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    atExitRegistered = true;
    std::atexit(mainLoopAtExit);
  }
  return true;
}

void CMainLoopPrivateDriver::waitFor(std::unique_lock<std::mutex>& lock, int64_t ns) {
  if (woken || stop) return;
  if (wakeFd < 0) {
    if (ns < 0)
      cond.wait(lock, [this] { return woken || stop; });
    else
      cond.wait_for(lock, std::chrono::nanoseconds(ns), [this] { return woken || stop; });
    return;
  }
  CMainLoopCore& core = mainLoopCore();
  const int triggerFd = core.privateWatchesTriggers() ? g_triggerFd.load(std::memory_order_acquire) : -1;
  // A wake while the lock is out writes the eventfd, so none is missed.
  lock.unlock();
  struct pollfd p[2] = {{wakeFd, POLLIN, 0}, {triggerFd, POLLIN, 0}};
  struct timespec limit = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  const int n = ppoll(p, triggerFd >= 0 ? 2 : 1, ns < 0 ? nullptr : &limit, nullptr);
  lock.lock();
  if (n <= 0) return;
  if (p[0].revents & POLLIN) drainFd(wakeFd);
  // The trigger eventfd is read only while this thread still watches it: once a host's
  // loop watches it, the raise is that loop's to see.
  if (triggerFd >= 0 && (p[1].revents & POLLIN) && core.privateWatchesTriggers()) drainFd(triggerFd);
}

void* CMainLoopPrivateDriver::threadEntry(void* arg) {
  CPlatformThread::setCurrentName("main-loop");
  static_cast<CMainLoopPrivateDriver*>(arg)->threadLoop();
  return nullptr;
}

void CMainLoopPrivateDriver::threadLoop() {
  CMainLoopCore& core = mainLoopCore();
  std::unique_lock<std::mutex> lock(core.mutex);
  while (!stop) {
    woken = false;
    if (core.active() != this) {
      // Raised triggers belong to the active driver's next pass. A driver that does not
      // watch the trigger eventfd itself is woken whenever this thread wakes (once per
      // write of the eventfd) and finds some raised.
      if (core.privateWatchesTriggers() && g_triggersRaised.load()) core.active()->wake();
      waitFor(lock, -1);
      continue;
    }
    const int64_t now = static_cast<int64_t>(nowNs());
    if (core.head || core.timerDue(now) || g_triggersRaised.load()) {
      lock.unlock();
      const bool ran = CMainLoop::runPass(this);
      lock.lock();
      // Refused while another thread finishes its last pass: that pass wakes us.
      if (!ran) waitFor(lock, -1);
      continue;
    }
    int64_t due = 0;
    waitFor(lock, core.earliestDue(due) ? due - now : -1);
  }
}

}  // namespace

// ---- any thread ---------------------------------------------------------------------

void CMainLoop::post(CMainLoopCallProc proc, void* data) {
  CMainLoopCall* call = static_cast<CMainLoopCall*>(memAlloc(sizeof(CMainLoopCall)));
  call->next = nullptr;
  call->proc = proc;
  call->data = data;
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  if (core.tail)
    core.tail->next = call;
  else
    core.head = call;
  core.tail = call;
  ++core.pending;
  core.active()->wake();
}

int32_t CMainLoop::installTimer(double periodSeconds, CMainLoopTimerProc proc, void* data, CMainLoopTimerRef& timer) {
  timer = 0;
  if (!(periodSeconds > 0.0) || !std::isfinite(periodSeconds) || periodSeconds > 1e9 || !proc) return statusBadPeriod;
  // A new timer wants its pace from the start.
  noteActivity();
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  if (core.shutDown && core.drivers.empty()) return statusShutDown;
  CMainLoopDriver* active = core.active();
  if (core.clockDriver != active) core.activeChanged();
  CMainLoopTimerRec rec;
  rec.proc = proc;
  rec.data = data;
  rec.periodNs = periodSeconds * 1e9;
  rec.origin = static_cast<int64_t>(active->nowNs());
  rec.index = 1;
  rec.due = rec.dueAt(1);
  timer = core.nextTimerRef++;
  core.timers[timer] = rec;
  active->wake();
  return statusOk;
}

void CMainLoop::removeTimer(CMainLoopTimerRef timer) {
  if (!timer) return;
  CMainLoopCore& core = mainLoopCore();
  std::unique_lock<std::mutex> lock(core.mutex);
  if (core.timers.erase(timer) == 0 && core.firingTimer != timer) return;
  const CThreadId self = CPlatformThread::currentId();
  // A callback running on the main thread finishes before the removal returns; from
  // inside the callback itself there is nothing to wait for.
  core.idle.wait(lock, [&] { return core.firingTimer != timer || core.passThread == self; });
}

bool CMainLoop::installTrigger(CMainLoopTrigger* trigger) {
  if (!trigger) return false;
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  if (core.shutDown && core.drivers.empty()) return false;
  if (trigger->m_installed.load()) return true;
  core.triggers.push_back(trigger);
  trigger->m_installed.store(true);
  // Raises must wake someone: the private thread, unless the active driver watches the
  // trigger eventfd itself (a host driver has the host's loop watch it).
  if (core.privateWatchesTriggers()) core.privateDriver.start();
  if (trigger->m_raised.load()) {
    g_triggersRaised.store(true);
    core.active()->wake();
  }
  return true;
}

void CMainLoop::removeTrigger(CMainLoopTrigger* trigger) {
  if (!trigger || !trigger->m_installed.load()) return;
  CMainLoopCore& core = mainLoopCore();
  std::unique_lock<std::mutex> lock(core.mutex);
  for (size_t i = 0; i < core.triggers.size(); ++i) {
    if (core.triggers[i] == trigger) {
      core.triggers.erase(core.triggers.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  trigger->m_installed.store(false);
  const CThreadId self = CPlatformThread::currentId();
  core.idle.wait(lock, [&] { return core.firingTrigger != trigger || core.passThread == self; });
}

void CMainLoopTrigger::raise() {
  if (m_raised.exchange(true)) return;
  g_triggersRaised.store(true);
  writeFd(g_triggerFd.load(std::memory_order_acquire));
}

bool CMainLoop::isMainThread() {
  const CThreadId self = CPlatformThread::currentId();
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  return self == core.passThread || self == core.active()->threadId();
}

CThreadId CMainLoop::mainThreadId() {
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  return core.active()->threadId();
}

int32_t CMainLoop::pendingCount() {
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  return core.pending;
}

int32_t CMainLoop::timerCount() {
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  return static_cast<int32_t>(core.timers.size());
}

// ---- drivers --------------------------------------------------------------------------

bool CMainLoop::attachDriver(CMainLoopDriver* driver) {
  if (!driver) return false;
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  if (core.shutDown) return false;
  for (CMainLoopDriver* d : core.drivers)
    if (d == driver) return false;
  CMainLoopDriver* before = core.active();
  core.drivers.push_back(driver);
  if (core.active() != before || !core.clockDriver) core.activeChanged();
  return true;
}

void CMainLoop::detachDriver(CMainLoopDriver* driver) {
  CMainLoopCore& core = mainLoopCore();
  std::unique_lock<std::mutex> lock(core.mutex);
  CMainLoopDriver* before = core.active();
  for (size_t i = 0; i < core.drivers.size(); ++i) {
    if (core.drivers[i] == driver) {
      core.drivers.erase(core.drivers.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (core.active() != before) core.activeChanged();
  const CThreadId self = CPlatformThread::currentId();
  core.idle.wait(lock, [&] { return core.passDriver != driver || core.passThread == self; });
}

bool CMainLoop::runPass(CMainLoopDriver* driver, bool* more, int32_t* callsRun, int32_t* timersFired) {
  if (more) *more = false;
  if (callsRun) *callsRun = 0;
  if (timersFired) *timersFired = 0;
  CMainLoopCore& core = mainLoopCore();
  std::unique_lock<std::mutex> lock(core.mutex);
  if (driver != core.active()) return false;
  if (core.passDriver) {
    // Another thread still finishes a pass (a hand-over), or a pass inside a pass.
    if (core.passThread != CPlatformThread::currentId()) core.wakeAfterPass = true;
    return false;
  }
  if (core.clockDriver != driver) core.activeChanged();
  core.passDriver = driver;
  core.passThread = CPlatformThread::currentId();

  // Due timers, earliest first; each fires at most once per pass.
  const int64_t now = static_cast<int64_t>(driver->nowNs());
  while (driver == core.active()) {
    auto best = core.timers.end();
    for (auto it = core.timers.begin(); it != core.timers.end(); ++it)
      if (it->second.due <= now && (best == core.timers.end() || it->second.due < best->second.due)) best = it;
    if (best == core.timers.end()) break;
    best->second.reschedule(now);
    const CMainLoopTimerRef ref = best->first;
    const CMainLoopTimerProc proc = best->second.proc;
    void* data = best->second.data;
    core.firingTimer = ref;
    lock.unlock();
    proc(ref, data);
    lock.lock();
    core.firingTimer = 0;
    core.idle.notify_all();
    if (timersFired) ++*timersFired;
  }

  // Raised triggers, each once.
  {
    const uint64_t pass = ++core.passCount;
    g_triggersRaised.store(false);
    for (;;) {
      CMainLoopTrigger* t = nullptr;
      for (CMainLoopTrigger* c : core.triggers) {
        if (c->m_pass != pass && c->m_raised.load()) {
          t = c;
          break;
        }
      }
      if (!t) break;
      if (driver != core.active()) {
        // Handed over meanwhile: the next driver's pass runs the rest.
        g_triggersRaised.store(true);
        break;
      }
      t->m_pass = pass;
      t->m_raised.store(false);
      t->m_runs.fetch_add(1, std::memory_order_relaxed);
      core.firingTrigger = t;
      lock.unlock();
      t->m_proc(t->m_data);
      lock.lock();
      core.firingTrigger = nullptr;
      core.idle.notify_all();
    }
  }

  // Posted calls queued so far; later ones wait for the next pass.
  int32_t budget = core.pending;
  while (budget-- > 0 && core.head && driver == core.active()) {
    CMainLoopCall* call = core.head;
    core.head = call->next;
    if (!core.head) core.tail = nullptr;
    --core.pending;
    const CMainLoopCallProc proc = call->proc;
    void* data = call->data;
    lock.unlock();
    memFree(call);
    proc(data);
    lock.lock();
    if (callsRun) ++*callsRun;
  }

  core.passDriver = nullptr;
  core.passThread = 0;
  if (more) *more = core.head != nullptr;
  CMainLoopDriver* next = core.active();
  if (next != driver || core.wakeAfterPass) {
    core.wakeAfterPass = false;
    next->wake();
  }
  core.idle.notify_all();
  return true;
}

bool CMainLoop::nextTimerDue(uint64_t& dueNs) {
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  if (core.clockDriver != core.active()) core.activeChanged();
  int64_t due = 0;
  if (!core.earliestDue(due)) return false;
  dueNs = due < 0 ? 0 : static_cast<uint64_t>(due);
  return true;
}

namespace {
std::atomic<uint64_t> lastActivityNs{0};
}  // namespace

void CMainLoop::noteActivity() { lastActivityNs.store(CPlatform::monotonicRawNs(), std::memory_order_relaxed); }

bool CMainLoop::isIdle(uint64_t nowNs) {
  const uint64_t last = lastActivityNs.load(std::memory_order_relaxed);
  return nowNs > last && static_cast<double>(nowNs - last) * 1e-9 > idleAfterSeconds;
}

double CMainLoop::shortestPeriod() {
  CMainLoopCore& core = mainLoopCore();
  std::lock_guard<std::mutex> guard(core.mutex);
  double best = 0.0;
  for (const auto& t : core.timers)
    if (best == 0.0 || t.second.periodNs < best) best = t.second.periodNs;
  return best * 1e-9;
}

void CMainLoop::shutdown() {
  CMainLoopCore& core = mainLoopCore();
  const pid_t startedIn = core.privateDriver.startedIn.load(std::memory_order_relaxed);
  if (startedIn != 0 && startedIn != getpid()) return;  // a forked child
  CThreadId thread = 0;
  {
    std::lock_guard<std::mutex> guard(core.mutex);
    core.shutDown = true;
    CMainLoopPrivateDriver& p = core.privateDriver;
    if (p.stop) return;
    p.stop = true;
    p.cond.notify_all();
    writeFd(p.wakeFd);
    if (p.started) thread = p.thread;
  }
  if (thread && thread != CPlatformThread::currentId()) CPlatformThread::join(thread);
}

// ---- test pump ------------------------------------------------------------------------

struct CMainLoopPump::CWaitState {
  std::mutex mutex;
  std::condition_variable cond;
  bool woken = false;
};

CMainLoopPump::CMainLoopPump() : m_wait(new CWaitState) {}

CMainLoopPump::~CMainLoopPump() {
  detach();
  delete m_wait;
}

bool CMainLoopPump::attach() {
  if (m_attached) return true;
  m_thread = CPlatformThread::currentId();
  m_attached = CMainLoop::attachDriver(this);
  return m_attached;
}

void CMainLoopPump::detach() {
  if (!m_attached) return;
  CMainLoop::detachDriver(this);
  m_attached = false;
}

void CMainLoopPump::wake() {
  std::lock_guard<std::mutex> guard(m_wait->mutex);
  m_wait->woken = true;
  m_wait->cond.notify_all();
}

int32_t CMainLoopPump::runPending() {
  int32_t total = 0;
  for (;;) {
    bool more = false;
    int32_t ran = 0;
    if (!CMainLoop::runPass(this, &more, &ran)) break;
    total += ran;
    if (!more) break;
  }
  return total;
}

int32_t CMainLoopPump::advance(double seconds) {
  if (!(seconds > 0.0)) return 0;
  return advanceNs(static_cast<uint64_t>(std::llround(seconds * 1e9)));
}

int32_t CMainLoopPump::advanceNs(uint64_t ns) {
  const uint64_t target = m_now + ns;
  int32_t fired = 0;
  runPending();
  for (;;) {
    uint64_t due = 0;
    if (!CMainLoop::nextTimerDue(due) || due > target) break;
    if (due > m_now) m_now = due;
    int32_t n = 0;
    if (!CMainLoop::runPass(this, nullptr, nullptr, &n)) break;
    fired += n;
    runPending();
  }
  m_now = target;
  int32_t n = 0;
  if (CMainLoop::runPass(this, nullptr, nullptr, &n)) fired += n;
  runPending();
  return fired;
}

bool CMainLoopPump::waitForWork(double seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (CMainLoop::pendingCount() > 0) return true;
    std::unique_lock<std::mutex> lock(m_wait->mutex);
    if (!m_wait->woken && m_wait->cond.wait_until(lock, limit, [this] { return m_wait->woken; }) == false) {
      // The loop's count is read without the wake lock: a post holds the loop's lock
      // while it wakes this pump, so holding both here in the other order could block both.
      lock.unlock();
      return CMainLoop::pendingCount() > 0;
    }
    m_wait->woken = false;
  }
}

// ---- host run loop --------------------------------------------------------------------

CMainLoopHostDriver::CMainLoopHostDriver(CHostRunLoop* hostLoop) : m_hostLoop(hostLoop), m_triggerWatch(this) {}

CMainLoopHostDriver::~CMainLoopHostDriver() { detach(); }

uint64_t CMainLoopHostDriver::nowNs() { return CPlatform::monotonicRawNs(); }

bool CMainLoopHostDriver::attach() {
  if (m_fd >= 0) return true;
  if (!m_hostLoop) return false;
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return false;
  if (!m_hostLoop->registerFdHandler(this, fd)) {
    close(fd);
    return false;
  }
  m_fd = fd;
  m_thread = CPlatformThread::currentId();
  // A driver starts awake: its timers keep their pace until a second passes idle.
  CMainLoop::noteActivity();
  // Said before it can become active, so that the private thread is not started for
  // the raises meanwhile: a driver that becomes active is woken, and its pass has the
  // host's loop watch the trigger eventfd before it looks at the triggers.
  m_watchesTriggers.store(true);
  if (!CMainLoop::attachDriver(this)) {
    m_watchesTriggers.store(false);
    m_hostLoop->unregisterFdHandler(this);
    close(fd);
    m_fd = -1;
    return false;
  }
  watchTriggerFd();
  updateHostTimer();
  return true;
}

void CMainLoopHostDriver::watchTriggerFd() {
  if (m_triggerFdRegistered || !m_watchesTriggers.load()) return;
  CMainLoopCore& core = mainLoopCore();
  {
    // Only the active driver has the descriptor watched, so that it is registered with
    // one host loop at a time. Once active, a driver stays so until it detaches on this
    // thread.
    std::lock_guard<std::mutex> guard(core.mutex);
    if (core.active() != this) return;
  }
  const int fd = g_triggerFd.load(std::memory_order_acquire);
  if (fd >= 0 && m_hostLoop->registerFdHandler(&m_triggerWatch, fd)) {
    m_triggerFdRegistered = true;
    return;
  }
  // Refused: the private thread watches it and wakes this driver.
  std::lock_guard<std::mutex> guard(core.mutex);
  m_watchesTriggers.store(false);
  core.triggerWatchChanged();
}

void CMainLoopHostDriver::onTriggerFd() {
  drainFd(g_triggerFd.load(std::memory_order_acquire));
  pass();
}

void CMainLoopHostDriver::detach() {
  if (m_fd < 0) return;
  // Raises between here and the next driver's first pass are seen by that pass.
  if (m_triggerFdRegistered) m_hostLoop->unregisterFdHandler(&m_triggerWatch);
  m_triggerFdRegistered = false;
  CMainLoop::detachDriver(this);
  m_watchesTriggers.store(false);
  if (m_timerMs) m_hostLoop->unregisterTimer(this);
  m_timerMs = 0;
  m_hostLoop->unregisterFdHandler(this);
  close(m_fd);
  m_fd = -1;
}

void CMainLoopHostDriver::wake() {
  const uint64_t one = 1;
  // A full counter (never in practice) already means "readable".
  ssize_t rc;
  do {
    rc = write(m_fd, &one, sizeof one);
  } while (rc < 0 && errno == EINTR);
}

void CMainLoopHostDriver::onFdReady(int) {
  drainFd(m_fd);
  pass();
}

void CMainLoopHostDriver::onHostTimer() { pass(); }

void CMainLoopHostDriver::pass() {
  if (m_fd < 0) return;
  // A driver that became active has the trigger eventfd watched before its first pass
  // looks at the triggers.
  if (!m_triggerFdRegistered) watchTriggerFd();
  bool more = false;
  if (CMainLoop::runPass(this, &more) && more) wake();
  if (m_fd >= 0) updateHostTimer();
}

void CMainLoopHostDriver::updateHostTimer() {
  double period = CMainLoop::shortestPeriod();
  if (period > 0.0 && period < CMainLoop::idlePeriodSeconds && CMainLoop::isIdle(nowNs()))
    period = CMainLoop::idlePeriodSeconds;
  uint64_t ms = 0;
  if (period > 0.0) {
    const double p = std::floor(period * 1000.0);
    ms = p < 1.0 ? 1 : (p > 1000.0 ? 1000 : static_cast<uint64_t>(p));
  }
  if (ms == m_timerMs) return;
  if (m_timerMs) m_hostLoop->unregisterTimer(this);
  m_timerMs = 0;
  if (ms && m_hostLoop->registerTimer(this, ms)) m_timerMs = ms;
}

}  // namespace bvk
