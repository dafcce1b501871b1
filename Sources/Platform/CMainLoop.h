// The main loop of the platform layer: the one main (user-interface) thread on which
// calls posted from any thread run, in the order they were posted, and on which the
// main-loop timers fire.
//
// Contract
// - CMainLoop::post may be called from any thread, also from a posted call or a timer.
//   Every posted call runs exactly once, on the main thread, in FIFO order over the
//   whole process (so also in order per posting thread). Nothing posted is dropped
//   while the process runs.
// - A trigger (CMainLoopTrigger) runs its call once on the main thread after it was
//   raised, however often it was raised meanwhile. Raising takes no lock, allocates
//   nothing and cannot block (the audio thread may raise one): the first raise since the
//   call last ran writes the loop's trigger eventfd, later ones only set a flag. Whoever
//   runs the loop's passes watches that eventfd: the host's loop under a host driver,
//   the private thread otherwise (see below).
// - A timer fires first one period after its installation and then every period,
//   always on the main thread. A late loop skips the periods it missed instead of
//   firing a burst. A timer may be removed from any thread at any time, also from its
//   own tick; once removeTimer returns, its callback is not running (unless the caller
//   is that very callback) and never runs again.
//
// Drivers
// The loop's work (posted calls and due timers) is run in passes by a driver, on the
// driver's thread. Exactly one driver is active at a time, and passes never overlap:
// - CMainLoopHostDriver: the host's run loop. A Linux VST 3 host hands the plug-in a
//   run loop with timers and file-descriptor handlers when it opens the editor; the
//   driver registers an eventfd (written by every post and timer change) and one host
//   timer, and runs its passes on the host's user-interface thread. While it is the
//   active driver it also registers the loop's trigger eventfd, so that a raise wakes
//   the host's loop itself.
// - CMainLoopPump: a deterministic driver for tests with a virtual clock: posted calls
//   and timers run only when the test pumps, on the pumping thread.
// - The built-in driver: a private thread of the platform layer ("main-loop").
//
// No host run loop attached
// The plug-in can be loaded with no editor open, and then no host run loop is known.
// While no driver is attached, the private "main-loop" thread is the main thread: it
// is started on the first post, timer or trigger installation, sleeps on its own
// eventfd and the trigger eventfd until work arrives, a trigger is raised or the next
// timer is due, and runs the passes. When a driver is attached it takes over at once:
// the private thread finishes the call it is running, if any, and goes idle. Under a
// host driver it has nothing more to do (and is not started at all while one is
// active: the host's loop watches the trigger eventfd); under a driver that does not
// watch the trigger eventfd (the test pump) it watches it and wakes the active driver
// when a trigger is raised. The queue and the timers (with their remaining time to
// the next firing) pass unchanged to the new driver, whose first pass starts only
// after the private thread's last call has returned. When the last driver detaches, the private thread
// resumes with whatever is still queued. Several attached drivers (one per open
// editor) form a list; the earliest attached one is active, and the next one takes
// over when it detaches. So nothing posted is lost, and nothing runs on two threads
// at once or outside the loop's current main thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "Platform/CPlatformThread.h"

namespace bvk {

class CMainLoopTrigger;

// Reference of an installed main-loop timer; 0 is never one.
using CMainLoopTimerRef = uint64_t;
using CMainLoopCallProc = void (*)(void* data);
using CMainLoopTimerProc = void (*)(CMainLoopTimerRef timer, void* data);

// Something that runs the loop's passes on its own thread.
class CMainLoopDriver {
 public:
  CMainLoopDriver() = default;
  CMainLoopDriver(const CMainLoopDriver&) = delete;
  CMainLoopDriver& operator=(const CMainLoopDriver&) = delete;
  virtual ~CMainLoopDriver();

  // The driver's monotonic clock in nanoseconds.
  virtual uint64_t nowNs() = 0;
  // The thread that runs this driver's passes.
  virtual CThreadId threadId() = 0;
  // Work was posted, a pass was refused while another thread finished one, or the
  // timers changed: arrange a pass on the driver's thread soon. Called from any thread
  // with the loop's lock held; must neither block nor call back into CMainLoop.
  virtual void wake() = 0;
  // True when the driver, while it is the active one, sees a raise of a trigger by
  // itself (it watches the loop's trigger eventfd); otherwise the private thread watches
  // the eventfd and wakes it. Called from any thread with the loop's lock held.
  virtual bool watchesTriggers() { return false; }
};

class CMainLoop {
 public:
  CMainLoop() = delete;

  // Status numbers of installTimer.
  static constexpr int32_t statusOk = 0;
  static constexpr int32_t statusBadPeriod = -50;  // period not above 0, or not finite
  static constexpr int32_t statusShutDown = -51;   // the loop has been shut down

  // ---- any thread ---------------------------------------------------------------
  // Queues a call for the main thread.
  static void post(CMainLoopCallProc proc, void* data);
  // Installs a repeating timer: first firing one period from now, then every period.
  // Returns statusOk and the reference, or a negative status (nothing installed).
  static int32_t installTimer(double periodSeconds, CMainLoopTimerProc proc, void* data, CMainLoopTimerRef& timer);
  // Removes a timer (an unknown or 0 reference does nothing); see the contract above.
  static void removeTimer(CMainLoopTimerRef timer);
  // Enters a trigger in the loop (any thread but the audio thread); false when the
  // loop has been shut down. A trigger raised before it is installed runs soon after.
  static bool installTrigger(CMainLoopTrigger* trigger);
  // Takes it out, as removeTimer does a timer: once this returns its call is not running
  // (unless the caller is that call) and never runs again.
  static void removeTrigger(CMainLoopTrigger* trigger);
  // True on the thread of the active driver (the main thread).
  static bool isMainThread();
  // The thread of the active driver; 0 while none runs yet.
  static CThreadId mainThreadId();
  static int32_t pendingCount();
  static int32_t timerCount();

  // ---- drivers --------------------------------------------------------------------
  // Enters a driver in the list (the first one entered becomes active); false when it
  // is already entered or the loop has been shut down.
  static bool attachDriver(CMainLoopDriver* driver);
  // Takes a driver out of the list; returns once no pass of it runs any more (unless
  // called from inside its own pass). Nothing queued is lost.
  static void detachDriver(CMainLoopDriver* driver);
  // One pass, on the driver's thread: the due timers at the driver's clock, the raised
  // triggers, then the posted calls (at most as many as were queued when the posted part began). False
  // when the driver is not the active one or another thread is still finishing a pass
  // (the driver is woken again then). more is set when posted calls are left over;
  // callsRun and timersFired receive what the pass did.
  static bool runPass(CMainLoopDriver* driver, bool* more = nullptr, int32_t* callsRun = nullptr,
                      int32_t* timersFired = nullptr);
  // The earliest due time of a timer on the active driver's clock; false when none.
  static bool nextTimerDue(uint64_t& dueNs);
  // The shortest period of the installed timers in seconds; 0 when none.
  static double shortestPeriod();
  // Something the user can see happened (a frame drew, input arrived): the host's
  // timer keeps the timers' own pace. After idleAfterSeconds without any, the host's
  // timer slows to idlePeriodSeconds, so that an editor with nothing to do costs next
  // to nothing; the next activity brings the pace back.
  static constexpr double idleAfterSeconds = 1.0;
  static constexpr double idlePeriodSeconds = 0.1;
  static void noteActivity();
  static bool isIdle(uint64_t nowNs);

  // Exit-time teardown: stops and joins the private thread (never started again).
  // Posted calls still queued are dropped with the process; timers stay installed but
  // fire only while a driver runs passes.
  static void shutdown();
};

// A call that any thread asks the main thread for without waiting: see the contract.
// The owner installs it before it is raised from a thread that must not wait, and
// removes it (or destroys it, which removes it) before the data goes.
class CMainLoopTrigger {
 public:
  CMainLoopTrigger(CMainLoopCallProc proc, void* data) : m_proc(proc), m_data(data) {}
  ~CMainLoopTrigger() { CMainLoop::removeTrigger(this); }
  CMainLoopTrigger(const CMainLoopTrigger&) = delete;
  CMainLoopTrigger& operator=(const CMainLoopTrigger&) = delete;

  // Any thread: no lock, no allocation; at most one non-blocking write to an eventfd.
  void raise();
  bool isRaised() const { return m_raised.load(std::memory_order_acquire); }
  bool isInstalled() const { return m_installed.load(std::memory_order_acquire); }
  // How many times the call ran (for tests and benchmarks).
  uint64_t runCount() const { return m_runs.load(std::memory_order_relaxed); }

 private:
  friend class CMainLoop;
  CMainLoopCallProc m_proc;
  void* m_data;
  std::atomic<bool> m_raised{false};
  std::atomic<bool> m_installed{false};
  std::atomic<uint64_t> m_runs{0};
  uint64_t m_pass = 0;  // under the loop's lock: the pass that last looked at it
};

// Test driver with a virtual clock (nanoseconds from 0). The thread that attaches it
// is the main thread; every operation below runs on that thread.
class CMainLoopPump : public CMainLoopDriver {
 public:
  CMainLoopPump();
  ~CMainLoopPump() override;  // detaches

  bool attach();
  void detach();
  bool isAttached() const { return m_attached; }

  // Runs raised triggers and posted calls until no call is queued (calls posted
  // meanwhile run too); returns how many posted calls ran.
  int32_t runPending();
  // Moves the virtual clock forward: what is raised or queued runs first, at the clock's
  // time; then timers fire at their exact due times in order,
  // each instant followed by the calls it posted; then the clock stands at the end
  // and the queue is drained. Returns the number of timer firings.
  int32_t advance(double seconds);
  int32_t advanceNs(uint64_t ns);
  // Blocks the pumping thread until a call is queued or the real-time limit passes;
  // true when work is queued.
  bool waitForWork(double seconds);

  double now() const { return static_cast<double>(m_now) * 1e-9; }

  uint64_t nowNs() override { return m_now; }
  CThreadId threadId() override { return m_thread; }
  void wake() override;

 private:
  struct CWaitState;
  uint64_t m_now = 0;
  CThreadId m_thread = 0;
  bool m_attached = false;
  CWaitState* m_wait;
};

// What a host run loop offers on its user-interface thread. The VST 3 adapter wraps
// the host's run loop in it; every call is made on that thread.
class CHostRunLoop {
 public:
  class CFdHandler {
   public:
    virtual void onFdReady(int fd) = 0;

   protected:
    ~CFdHandler() = default;
  };
  class CTimerHandler {
   public:
    virtual void onHostTimer() = 0;

   protected:
    ~CTimerHandler() = default;
  };

  virtual ~CHostRunLoop();
  virtual bool registerFdHandler(CFdHandler* handler, int fd) = 0;
  virtual void unregisterFdHandler(CFdHandler* handler) = 0;
  virtual bool registerTimer(CTimerHandler* handler, uint64_t milliseconds) = 0;
  virtual void unregisterTimer(CTimerHandler* handler) = 0;
};

// Driver over a host run loop: an eventfd wakes the host's thread for posted calls and
// timer changes; one host timer, re-registered with the shortest timer period (1 to
// 1000 ms) while timers exist, drives the timers; and while the driver is the active one
// the loop's trigger eventfd is registered too (one host loop at a time has it), so that
// a raised trigger wakes the host's thread directly. If the host refuses that one, the
// private thread watches it and wakes the driver.
class CMainLoopHostDriver : public CMainLoopDriver, public CHostRunLoop::CFdHandler, public CHostRunLoop::CTimerHandler {
 public:
  explicit CMainLoopHostDriver(CHostRunLoop* hostLoop);
  ~CMainLoopHostDriver() override;  // detaches

  // On the host's thread: creates the eventfd, registers it with the host loop and
  // enters the driver in the main loop's list (and, when it is the active driver, has
  // the host loop watch the trigger eventfd). False (nothing attached) when the eventfd
  // or its registration fails.
  bool attach();
  // On the host's thread: leaves the main loop and the host loop, closes the eventfd.
  void detach();
  // Whether the host loop watches the loop's trigger eventfd for this driver now.
  bool watchesTriggerFd() const { return m_triggerFdRegistered; }
  bool isAttached() const { return m_fd >= 0; }
  // The host timer interval in force (0: none registered).
  uint64_t hostTimerMs() const { return m_timerMs; }

  uint64_t nowNs() override;
  CThreadId threadId() override { return m_thread; }
  void wake() override;
  void onFdReady(int fd) override;
  void onHostTimer() override;
  bool watchesTriggers() override { return m_watchesTriggers.load(); }

 private:
  // The trigger eventfd's own handler, so that it is unregistered alone.
  class CTriggerWatch : public CHostRunLoop::CFdHandler {
   public:
    explicit CTriggerWatch(CMainLoopHostDriver* driver) : m_driver(driver) {}
    void onFdReady(int) override { m_driver->onTriggerFd(); }

   private:
    CMainLoopHostDriver* m_driver;
  };

  void pass();
  void updateHostTimer();
  // On the host's thread: registers the trigger eventfd once the driver is active.
  void watchTriggerFd();
  void onTriggerFd();

  CHostRunLoop* m_hostLoop;
  int m_fd = -1;
  CThreadId m_thread = 0;
  uint64_t m_timerMs = 0;
  CTriggerWatch m_triggerWatch;
  bool m_triggerFdRegistered = false;  // the host's thread only
  // From attach to detach, unless the host refused the trigger eventfd.
  std::atomic<bool> m_watchesTriggers{false};
};

}  // namespace bvk
