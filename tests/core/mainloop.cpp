// The platform main loop: FIFO delivery from any thread, timers on a virtual clock,
// triggers raised from any thread, the hand-over between the private thread and attached
// drivers, and the host driver over a host run loop with an eventfd.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CMainLoop.h"
#include "Platform/CPlatform.h"

using bvk::CMainLoop;
using bvk::CMainLoopPump;
using bvk::CMainLoopTimerRef;
using bvk::CPlatformThread;
using bvk::CThreadId;

namespace {

// Record of what ran, in order, with the thread it ran on.
struct Journal {
  std::mutex mutex;
  std::vector<int> items;
  std::vector<CThreadId> threads;
  void add(int v) {
    std::lock_guard<std::mutex> g(mutex);
    items.push_back(v);
    threads.push_back(CPlatformThread::currentId());
  }
  size_t size() {
    std::lock_guard<std::mutex> g(mutex);
    return items.size();
  }
};

struct Item {
  Journal* journal;
  int value;
};

void recordItem(void* data) {
  Item* item = static_cast<Item*>(data);
  item->journal->add(item->value);
  delete item;
}

void post(Journal& j, int v) { CMainLoop::post(recordItem, new Item{&j, v}); }

// Waits (real time) until the condition holds; false after 10 s.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 10000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

class MainLoopPump : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pump.attach()); }
  void TearDown() override {
    pump.runPending();
    pump.detach();
  }
  CMainLoopPump pump;
};

TEST_F(MainLoopPump, PostedCallsRunOnlyWhenPumpedInOrderAndCallsPostedMeanwhileFollow) {
  Journal j;
  struct Reposter {
    Journal* j;
    int left;
    static void run(void* d) {
      Reposter* r = static_cast<Reposter*>(d);
      r->j->add(100 + r->left);
      if (--r->left > 0)
        CMainLoop::post(run, r);
      else
        delete r;
    }
  };
  post(j, 1);
  CMainLoop::post(Reposter::run, new Reposter{&j, 2});
  post(j, 2);
  EXPECT_EQ(j.size(), 0u);
  EXPECT_TRUE(CMainLoop::isMainThread());
  EXPECT_EQ(pump.runPending(), 4);
  EXPECT_EQ(j.items, (std::vector<int>{1, 102, 2, 101}));
  for (CThreadId t : j.threads) EXPECT_EQ(t, CPlatformThread::currentId());
}

TEST_F(MainLoopPump, CallsPostedFromEightThreadsArriveOnceEachInOrderPerThreadOnTheMainThread) {
  constexpr int threads = 8, perThread = 500;
  Journal j;
  std::atomic<int> ready{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) {
      }
      for (int i = 0; i < perThread; ++i) post(j, t * 100000 + i);
    });
  }
  int ran = 0;
  while (ran < threads * perThread) {
    if (!pump.waitForWork(10.0)) break;
    ran += pump.runPending();
  }
  for (auto& p : posters) p.join();
  ran += pump.runPending();
  ASSERT_EQ(ran, threads * perThread);
  std::vector<int> next(threads, 0);
  for (size_t k = 0; k < j.items.size(); ++k) {
    const int t = j.items[k] / 100000, i = j.items[k] % 100000;
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
    ASSERT_EQ(j.threads[k], CPlatformThread::currentId());
  }
  for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], perThread);
}

// A wait that runs out while another thread posts: the waiting side held its own lock
// while it read the loop's count, and a post holds the loop's lock while it wakes the
// waiter. If the two ever block each other, neither waits nor posts get on: a watchdog
// ends the program once no wait has returned for a long stretch (it looks at progress,
// not at the total time, which a busy or instrumented machine may stretch a lot).
TEST_F(MainLoopPump, WaitsThatRunOutWhileAnotherThreadPostsNeverBlockIt) {
  Journal j;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<uint64_t> waits{0};
  std::thread watchdog([&] {
    constexpr int stallLimit = 300;  // x 100 ms without a wait that returned
    uint64_t seen = waits.load();
    for (int still = 0; !done.load(); std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      const uint64_t now = waits.load();
      still = now == seen ? still + 1 : 0;
      seen = now;
      if (still >= stallLimit) {
        std::fprintf(stderr, "no wait returned for 30 s after %llu waits: the wait and a post blocked each other\n",
                     static_cast<unsigned long long>(now));
        std::abort();
      }
    }
  });
  std::thread poster([&] {
    // A post now and then, so that most waits find nothing and run out.
    for (int i = 0; !stop.load(); ++i) {
      post(j, i);
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
  });
  for (int k = 0; k < 50000; ++k) {
    pump.waitForWork(1e-6);
    waits.fetch_add(1);
    pump.runPending();
  }
  stop = true;
  poster.join();
  pump.runPending();
  done = true;
  watchdog.join();
  EXPECT_EQ(CMainLoop::pendingCount(), 0);
}

// Timers ------------------------------------------------------------------------------

struct TimerLog {
  std::vector<double> times;  // virtual seconds of each firing
  CMainLoopPump* pump = nullptr;
  CMainLoopTimerRef self = 0;
  CMainLoopTimerRef other = 0;
  int removeSelfAfter = -1;
  int removeOtherAfter = -1;
  std::vector<int>* order = nullptr;
  int tag = 0;
  static void proc(CMainLoopTimerRef ref, void* data) {
    TimerLog* log = static_cast<TimerLog*>(data);
    if (log->order) log->order->push_back(log->tag);
    log->times.push_back(log->pump ? log->pump->now() : 0.0);
    if (static_cast<int>(log->times.size()) == log->removeSelfAfter) CMainLoop::removeTimer(ref);
    if (static_cast<int>(log->times.size()) == log->removeOtherAfter) CMainLoop::removeTimer(log->other);
  }
};

TEST_F(MainLoopPump, TimerFiresFirstAfterOnePeriodThenEveryPeriodWithoutDrift) {
  TimerLog log;
  log.pump = &pump;
  CMainLoopTimerRef ref = 0;
  ASSERT_EQ(CMainLoop::installTimer(1.0 / 60.0, TimerLog::proc, &log, ref), CMainLoop::statusOk);
  EXPECT_NE(ref, 0u);
  EXPECT_EQ(pump.advance(1.0 / 60.0 - 1e-6), 0);
  EXPECT_EQ(pump.advance(1e-6), 1);
  EXPECT_EQ(pump.advance(1.0 - 1.0 / 60.0), 59);  // exactly 60 in the first second
  ASSERT_EQ(log.times.size(), 60u);
  EXPECT_NEAR(log.times.back(), 1.0, 1e-9);
  EXPECT_EQ(pump.advance(10.0), 600);
  CMainLoop::removeTimer(ref);
  EXPECT_EQ(pump.advance(1.0), 0);
}

TEST_F(MainLoopPump, TimersFireInDueOrderAndCanRemoveThemselvesOrOthersFromTheirTick) {
  TimerLog a, b;
  std::vector<int> order;
  a.pump = b.pump = &pump;
  a.order = b.order = &order;
  a.tag = 1;
  b.tag = 2;
  CMainLoopTimerRef ra = 0, rb = 0;
  ASSERT_EQ(CMainLoop::installTimer(0.3, TimerLog::proc, &a, ra), 0);
  ASSERT_EQ(CMainLoop::installTimer(0.2, TimerLog::proc, &b, rb), 0);
  a.removeSelfAfter = 2;
  b.other = ra;
  b.removeOtherAfter = 5;  // would be at 1.0 s; a removes itself at 0.6 s first
  EXPECT_EQ(CMainLoop::timerCount(), 2);
  pump.advance(2.0);
  ASSERT_EQ(a.times.size(), 2u);
  EXPECT_NEAR(a.times[1], 0.6, 1e-9);
  ASSERT_EQ(b.times.size(), 10u);
  EXPECT_NEAR(b.times[0], 0.2, 1e-9);
  // Due order; at 0.6 s both are due and the earlier installed one goes first.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(CMainLoop::timerCount(), 1);
  CMainLoop::removeTimer(rb);
  CMainLoop::removeTimer(rb);  // a second removal does nothing
  EXPECT_EQ(CMainLoop::timerCount(), 0);
}

TEST_F(MainLoopPump, InvalidPeriodsInstallNothing) {
  CMainLoopTimerRef ref = 7;
  for (double p : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(CMainLoop::installTimer(p, TimerLog::proc, nullptr, ref), CMainLoop::statusBadPeriod) << p;
    EXPECT_EQ(ref, 0u);
  }
  EXPECT_EQ(CMainLoop::timerCount(), 0);
}

// A driver whose clock the test sets: a late pass fires a timer once and skips the
// periods it missed.
class ManualDriver : public bvk::CMainLoopDriver {
 public:
  uint64_t now = 1000000000;
  uint64_t nowNs() override { return now; }
  CThreadId threadId() override { return CPlatformThread::currentId(); }
  void wake() override {}
};

// A trigger's call counts its runs and the thread it ran on; it may raise itself again.
struct TriggerCalls {
  std::atomic<int> runs{0};
  std::atomic<CThreadId> thread{0};
  std::atomic<int> raiseAgain{0};
  bvk::CMainLoopTrigger* self = nullptr;
  static void proc(void* d) {
    TriggerCalls* t = static_cast<TriggerCalls*>(d);
    t->thread.store(CPlatformThread::currentId());
    t->runs.fetch_add(1);
    if (t->raiseAgain.load() > 0) {
      t->raiseAgain.fetch_sub(1);
      t->self->raise();
    }
  }
};

// Raised however often before a pass, a trigger runs once in it, on the pumping thread;
// one raised before it is installed runs once it is; one raised from its own call runs
// again in the next pass, not in the same; a removed one never runs.
TEST_F(MainLoopPump, ATriggerRunsOncePerPassHoweverOftenItWasRaised) {
  TriggerCalls calls;
  bvk::CMainLoopTrigger trigger(TriggerCalls::proc, &calls);
  calls.self = &trigger;
  trigger.raise();
  pump.runPending();
  EXPECT_EQ(calls.runs.load(), 0) << "not installed";
  ASSERT_TRUE(CMainLoop::installTrigger(&trigger));
  EXPECT_EQ(calls.runs.load(), 0) << "runs only when pumped";
  pump.runPending();
  EXPECT_EQ(calls.runs.load(), 1) << "raised before its installation";
  EXPECT_EQ(calls.thread.load(), CPlatformThread::currentId());

  std::thread a([&] {
    for (int i = 0; i < 1000; ++i) trigger.raise();
  });
  std::thread b([&] {
    for (int i = 0; i < 1000; ++i) trigger.raise();
  });
  a.join();
  b.join();
  EXPECT_TRUE(trigger.isRaised());
  pump.runPending();
  EXPECT_EQ(calls.runs.load(), 2);
  EXPECT_FALSE(trigger.isRaised());
  EXPECT_EQ(pump.advance(0.5), 0);
  EXPECT_EQ(calls.runs.load(), 2) << "nothing raised, nothing runs";

  calls.raiseAgain.store(1);
  trigger.raise();
  CMainLoop::runPass(&pump);
  EXPECT_EQ(calls.runs.load(), 3) << "once per pass";
  CMainLoop::runPass(&pump);
  EXPECT_EQ(calls.runs.load(), 4) << "raised from its call: the next pass";

  trigger.raise();
  CMainLoop::removeTrigger(&trigger);
  EXPECT_FALSE(trigger.isInstalled());
  pump.runPending();
  EXPECT_EQ(calls.runs.load(), 4);
}

// A posted call that holds the thread running it until released.
struct Blocker {
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  static void run(void* d) {
    Blocker* b = static_cast<Blocker*>(d);
    b->inside.store(true);
    while (!b->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    b->inside.store(false);
  }
};

// Without a driver the private thread sleeps on the trigger eventfd: each raise from
// another thread wakes it (nothing else does: no timer, nothing posted), and the call
// runs there once. Raised a hundred times while that thread is busy, it runs once after.
TEST(MainLoopTrigger, ARaiseFromAnyThreadWakesThePrivateThread) {
  TriggerCalls calls;
  bvk::CMainLoopTrigger trigger(TriggerCalls::proc, &calls);
  ASSERT_TRUE(CMainLoop::installTrigger(&trigger));
  for (int round = 1; round <= 20; ++round) {
    std::thread([&] { trigger.raise(); }).join();
    ASSERT_TRUE(eventually([&] { return calls.runs.load() == round; })) << "round " << round;
  }
  EXPECT_NE(calls.thread.load(), CPlatformThread::currentId());

  Blocker blocker;
  CMainLoop::post(Blocker::run, &blocker);
  ASSERT_TRUE(eventually([&] { return blocker.inside.load(); }));
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) trigger.raise();
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) trigger.raise();
  });
  a.join();
  b.join();
  EXPECT_EQ(calls.runs.load(), 20) << "the thread is inside the posted call";
  blocker.release.store(true);
  ASSERT_TRUE(eventually([&] { return !trigger.isRaised() && calls.runs.load() >= 21; }));
  ASSERT_TRUE(eventually([&] { return !blocker.inside.load(); }));
  EXPECT_EQ(calls.runs.load(), 21) << "a hundred raises during one call: one run after it";
  CMainLoop::removeTrigger(&trigger);
}

TEST(MainLoopDriver, ALateLoopFiresOnceAndSkipsTheMissedPeriods) {
  ManualDriver d;
  ASSERT_TRUE(CMainLoop::attachDriver(&d));
  TimerLog log;
  CMainLoopTimerRef ref = 0;
  ASSERT_EQ(CMainLoop::installTimer(0.01, TimerLog::proc, &log, ref), 0);
  int32_t fired = 0;
  d.now += 35000000;  // 3.5 periods late
  ASSERT_TRUE(CMainLoop::runPass(&d, nullptr, nullptr, &fired));
  EXPECT_EQ(fired, 1);
  uint64_t due = 0;
  ASSERT_TRUE(CMainLoop::nextTimerDue(due));
  EXPECT_EQ(due, 1000000000u + 40000000u);  // back on the original grid
  d.now += 4000000;
  CMainLoop::runPass(&d, nullptr, nullptr, &fired);
  EXPECT_EQ(fired, 0);
  d.now += 1000000;
  CMainLoop::runPass(&d, nullptr, nullptr, &fired);
  EXPECT_EQ(fired, 1);
  CMainLoop::removeTimer(ref);
  CMainLoop::detachDriver(&d);
}

// Hand-over --------------------------------------------------------------------------

TEST(MainLoopHandOver, ThePrivateThreadRunsCallsUntilADriverAttachesAndResumesAfterIt) {
  Journal j;
  post(j, 1);
  ASSERT_TRUE(eventually([&] { return j.size() == 1; }));
  const CThreadId privateThread = j.threads[0];
  EXPECT_NE(privateThread, CPlatformThread::currentId());
  EXPECT_EQ(CMainLoop::mainThreadId(), privateThread);
  EXPECT_FALSE(CMainLoop::isMainThread());

  CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  EXPECT_EQ(CMainLoop::mainThreadId(), CPlatformThread::currentId());
  post(j, 2);
  post(j, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(j.size(), 1u);  // held for the pump
  EXPECT_EQ(pump.runPending(), 2);
  post(j, 4);
  pump.detach();  // 4 is still queued: the private thread takes it
  ASSERT_TRUE(eventually([&] { return j.size() == 4; }));
  EXPECT_EQ(j.items, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(j.threads[1], CPlatformThread::currentId());
  EXPECT_EQ(j.threads[2], CPlatformThread::currentId());
  EXPECT_EQ(j.threads[3], privateThread);
}

// A process forked while the private thread runs (a host starting a helper) has no
// such thread: its normal exit neither joins it nor waits on the loop's locks.
TEST(MainLoopHandOver, AChildForkedWhileThePrivateThreadRunsExitsNormally) {
  Journal j;
  post(j, 1);
  ASSERT_TRUE(eventually([&] { return j.size() == 1; }));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) std::exit(7);  // runs the exit handlers, the main loop's among them
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 6000 && done == 0; ++i) {  // a minute: a hang, not slowness
    done = ::waitpid(child, &status, WNOHANG);
    if (done == 0) ::usleep(10000);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child hangs in its exit";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(MainLoopHandOver, AttachingWhileThePrivateThreadRunsACallNeverOverlapsAndKeepsOrder) {
  std::atomic<bool> inSlow{false}, releaseSlow{false};
  struct Slow {
    std::atomic<bool>* in;
    std::atomic<bool>* release;
    Journal* j;
    static void run(void* d) {
      Slow* s = static_cast<Slow*>(d);
      s->in->store(true);
      while (!s->release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s->j->add(0);
      s->in->store(false);
    }
  };
  Journal j;
  Slow slow{&inSlow, &releaseSlow, &j};
  CMainLoop::post(Slow::run, &slow);
  ASSERT_TRUE(eventually([&] { return inSlow.load(); }));
  post(j, 1);
  CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  EXPECT_EQ(pump.runPending(), 0);  // the private thread is still inside its call
  releaseSlow.store(true);
  ASSERT_TRUE(eventually([&] { return !inSlow.load(); }));
  ASSERT_TRUE(pump.waitForWork(10.0));
  ASSERT_TRUE(eventually([&] {
    pump.runPending();
    return j.size() == 2;
  }));
  EXPECT_EQ(j.items, (std::vector<int>{0, 1}));
  EXPECT_EQ(j.threads[1], CPlatformThread::currentId());
  pump.detach();
}

TEST(MainLoopHandOver, RemovingATimerFromAnotherThreadWaitsForItsRunningCallback) {
  struct Busy {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    static void proc(CMainLoopTimerRef, void* d) {
      Busy* b = static_cast<Busy*>(d);
      b->inside.store(true);
      b->calls.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      b->inside.store(false);
    }
  } busy;
  CMainLoopTimerRef ref = 0;
  ASSERT_EQ(CMainLoop::installTimer(0.001, Busy::proc, &busy, ref), 0);  // the private thread drives it
  ASSERT_TRUE(eventually([&] { return busy.inside.load(); }));
  CMainLoop::removeTimer(ref);
  EXPECT_FALSE(busy.inside.load());
  const int calls = busy.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(busy.calls.load(), calls);
}

// Host driver -------------------------------------------------------------------------

// A host run loop on its own thread: poll() over the registered descriptors (a handler
// is called only when its descriptor is readable), and the registered timers at their
// intervals.
class FakeHostLoop : public bvk::CHostRunLoop {
 public:
  FakeHostLoop() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~FakeHostLoop() override { close(wakeFd); }

  struct Fd {
    CFdHandler* handler;
    int fd;
  };
  bool registerFdHandler(CFdHandler* h, int fd) override {
    fds.push_back({h, fd});
    ++fdRegistrations;
    fdsNow.store(static_cast<int>(fds.size()));
    return true;
  }
  void unregisterFdHandler(CFdHandler* h) override {
    for (size_t i = fds.size(); i-- > 0;)
      if (fds[i].handler == h) fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
    fdsNow.store(static_cast<int>(fds.size()));
  }
  bool registerTimer(CTimerHandler* h, uint64_t ms) override {
    timer = h;
    timerMs = ms;
    nextTimer = bvk::CPlatform::monotonicRawNs() + ms * 1000000;
    return true;
  }
  void unregisterTimer(CTimerHandler*) override {
    timer = nullptr;
    timerMs = 0;
  }

  // Runs the loop on the calling thread until quit; body runs first, on this thread.
  template <class F>
  void run(F body) {
    body();
    while (!quit.load()) {
      std::vector<pollfd> polls = {{wakeFd, POLLIN, 0}};
      for (const Fd& f : fds) polls.push_back({f.fd, POLLIN, 0});
      poll(polls.data(), polls.size(), 5);
      if (polls[0].revents & POLLIN) {
        uint64_t v;
        (void)!read(wakeFd, &v, sizeof v);
      }
      const std::vector<Fd> snapshot = fds;
      for (size_t i = 0; i < snapshot.size(); ++i) {
        if (!(polls[i + 1].revents & POLLIN)) continue;
        bool still = false;
        for (const Fd& f : fds) still |= f.handler == snapshot[i].handler && f.fd == snapshot[i].fd;
        if (still) snapshot[i].handler->onFdReady(snapshot[i].fd);
      }
      if (timer && bvk::CPlatform::monotonicRawNs() >= nextTimer) {
        nextTimer += timerMs * 1000000;
        timer->onHostTimer();
      }
    }
  }
  void stop() {
    quit.store(true);
    const uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof one);
  }

  int wakeFd;
  std::vector<Fd> fds;  // the host's thread only
  std::atomic<int> fdRegistrations{0};
  std::atomic<int> fdsNow{0};
  CTimerHandler* timer = nullptr;
  uint64_t timerMs = 0;
  uint64_t nextTimer = 0;
  std::atomic<bool> quit{false};
};

// Threads of the process named as the private thread of the main loop.
int privateThreads() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char name[32] = {};
      if (std::fgets(name, sizeof name, f) && std::string(name) == "main-loop\n") ++n;
      std::fclose(f);
    }
  }
  closedir(dir);
  return n;
}

TEST(MainLoopHostDriver, PostedCallsAndTimersRunOnTheHostThreadThroughTheEventfdAndTheHostTimer) {
  const bool privateThreadBefore = privateThreads() > 0;
  FakeHostLoop host;
  bvk::CMainLoopHostDriver driver(&host);
  Journal j;
  std::atomic<CThreadId> hostThread{0};
  std::atomic<bool> attached{false};
  struct Ticks {
    std::atomic<int> n{0};
    std::atomic<CThreadId> thread{0};
    static void proc(CMainLoopTimerRef, void* d) {
      Ticks* t = static_cast<Ticks*>(d);
      t->thread.store(CPlatformThread::currentId());
      t->n.fetch_add(1);
    }
  } ticks;
  CMainLoopTimerRef ref = 0;
  std::thread hostThreadRunner([&] {
    host.run([&] {
      attached.store(driver.attach());
      hostThread.store(CPlatformThread::currentId());
    });
    driver.detach();
  });
  // A failed assertion ends the host's thread before the test returns.
  struct StopHost {
    FakeHostLoop& host;
    std::thread& thread;
    ~StopHost() {
      host.stop();
      if (thread.joinable()) thread.join();
    }
  } stopHost{host, hostThreadRunner};
  ASSERT_TRUE(eventually([&] { return hostThread.load() != 0; }));
  ASSERT_TRUE(attached.load());
  // Its own eventfd, and the trigger eventfd while it is the active driver.
  EXPECT_EQ(host.fdRegistrations.load(), 2);
  EXPECT_EQ(CMainLoop::mainThreadId(), hostThread.load());

  // Posts from two other threads.
  std::thread a([&] {
    for (int i = 0; i < 50; ++i) post(j, i);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; ++i) post(j, 1000 + i);
  });
  a.join();
  b.join();
  ASSERT_TRUE(eventually([&] { return j.size() == 100; }));
  for (CThreadId t : j.threads) EXPECT_EQ(t, hostThread.load());

  ASSERT_EQ(CMainLoop::installTimer(0.005, Ticks::proc, &ticks, ref), 0);
  ASSERT_TRUE(eventually([&] { return ticks.n.load() >= 3; }));
  EXPECT_EQ(ticks.thread.load(), hostThread.load());
  EXPECT_EQ(driver.hostTimerMs(), 5u);
  CMainLoop::removeTimer(ref);

  // A trigger raised from another thread wakes the host's loop through the trigger
  // eventfd that the loop watches (no timer runs, nothing is posted, and no private
  // thread passes the raise on: none is started for the trigger while the host's loop
  // drives), and runs on the host's thread, once per raise.
  TriggerCalls calls;
  bvk::CMainLoopTrigger trigger(TriggerCalls::proc, &calls);
  ASSERT_TRUE(CMainLoop::installTrigger(&trigger));
  for (int round = 1; round <= 5; ++round) {
    std::thread([&] { trigger.raise(); }).join();
    ASSERT_TRUE(eventually([&] { return calls.runs.load() == round; })) << "round " << round;
    EXPECT_EQ(calls.thread.load(), hostThread.load());
  }
  EXPECT_EQ(CMainLoop::timerCount(), 0);
  if (!privateThreadBefore) {
    EXPECT_EQ(privateThreads(), 0) << "a private thread was started under the host's loop";
  }

  host.stop();
  hostThreadRunner.join();
  EXPECT_FALSE(driver.isAttached());
  EXPECT_EQ(host.fdsNow.load(), 0);
  EXPECT_EQ(host.timer, nullptr);

  // The host's loop gone, the private thread takes the trigger eventfd over.
  std::thread([&] { trigger.raise(); }).join();
  ASSERT_TRUE(eventually([&] { return calls.runs.load() == 6; }));
  EXPECT_NE(calls.thread.load(), hostThread.load());
  EXPECT_NE(calls.thread.load(), CPlatformThread::currentId());
  CMainLoop::removeTrigger(&trigger);
}

// A host's loop that comes while the private thread watches the trigger eventfd takes
// it over (the private thread leaves it alone from then on), and gives it back when it
// goes: each raise runs the call once, on whichever thread is the main thread then.
TEST(MainLoopHostDriver, TheTriggerEventfdPassesBetweenThePrivateThreadAndTheHostLoop) {
  TriggerCalls calls;
  bvk::CMainLoopTrigger trigger(TriggerCalls::proc, &calls);
  ASSERT_TRUE(CMainLoop::installTrigger(&trigger));
  int expected = 0;
  auto raiseAndRun = [&](CThreadId on) {
    ++expected;
    std::thread([&] { trigger.raise(); }).join();
    if (!eventually([&] { return calls.runs.load() >= expected; })) return false;
    EXPECT_EQ(calls.thread.load(), on);
    return true;
  };
  std::thread([&] { trigger.raise(); }).join();
  ASSERT_TRUE(eventually([&] { return calls.runs.load() == 1; }));
  ++expected;
  const CThreadId privateThread = calls.thread.load();
  EXPECT_NE(privateThread, CPlatformThread::currentId());

  for (int visit = 0; visit < 3; ++visit) {
    FakeHostLoop host;
    bvk::CMainLoopHostDriver driver(&host);
    std::atomic<CThreadId> hostThread{0};
    std::thread runner([&] {
      host.run([&] {
        if (driver.attach()) hostThread.store(CPlatformThread::currentId());
      });
      driver.detach();
    });
    const bool attached = eventually([&] { return hostThread.load() != 0; });
    for (int round = 0; attached && round < 5; ++round) EXPECT_TRUE(raiseAndRun(hostThread.load())) << "visit " << visit;
    host.stop();
    runner.join();
    ASSERT_TRUE(attached);
    EXPECT_TRUE(raiseAndRun(privateThread)) << "visit " << visit;
  }
  EXPECT_EQ(calls.runs.load(), expected) << "one run per raise";
  CMainLoop::removeTrigger(&trigger);
}

}  // namespace
