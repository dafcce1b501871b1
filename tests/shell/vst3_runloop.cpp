// The platform main loop driven by a VST 3 host's Linux run loop: the adapter hands
// the host driver's descriptor and timer to the host's run loop as handler objects,
// and the host's calls of those handlers run the loop's posted calls and timers.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/CHostRunLoopVST.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformThread.h"
#include "pluginterfaces/gui/iplugview.h"

namespace {

using namespace Steinberg;
namespace SL = Steinberg::Linux;

// A host run loop that keeps what is registered (with a reference, as hosts do) and
// whose handlers the test calls itself, on the test thread.
class CFakeRunLoop : public SL::IRunLoop {
 public:
  struct Entry {
    FUnknown* handler;
    int fd;
    uint64 ms;
  };
  std::vector<Entry> events, timers;
  bool refuse = false;
  int refuseEventsFrom = -1;  // >= 0: descriptor registrations from this one on are refused
  int eventRegistrations = 0;
  int32 refs = 1;

  tresult PLUGIN_API registerEventHandler(SL::IEventHandler* h, SL::FileDescriptor fd) override {
    const int n = eventRegistrations++;
    if (refuse || (refuseEventsFrom >= 0 && n >= refuseEventsFrom)) return kResultFalse;
    h->addRef();
    events.push_back({h, fd, 0});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(SL::IEventHandler* h) override { return drop(events, h); }
  tresult PLUGIN_API registerTimer(SL::ITimerHandler* h, SL::TimerInterval ms) override {
    if (refuse) return kResultFalse;
    h->addRef();
    timers.push_back({h, -1, ms});
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(SL::ITimerHandler* h) override { return drop(timers, h); }

  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, SL::IRunLoop)
    QUERY_INTERFACE(iid, obj, SL::IRunLoop::iid, SL::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return static_cast<uint32>(++refs); }
  uint32 PLUGIN_API release() override { return static_cast<uint32>(--refs); }

  // Calls the event handlers whose descriptor is readable, as the host's loop would.
  int dispatchReadable() {
    int n = 0;
    for (const Entry e : std::vector<Entry>(events)) {
      pollfd p{e.fd, POLLIN, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        static_cast<SL::IEventHandler*>(e.handler)->onFDIsSet(e.fd);
        ++n;
      }
    }
    return n;
  }

 private:
  template <class T>
  tresult drop(std::vector<Entry>& list, T* h) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].handler == static_cast<FUnknown*>(h)) {
        list[i].handler->release();
        list.erase(list.begin() + static_cast<long>(i));
        return kResultOk;
      }
    }
    return kInvalidArgument;
  }
};

// A plug frame that offers the run loop, and one that does not.
class CFakeFrame : public FUnknown {
 public:
  explicit CFakeFrame(SL::IRunLoop* loop) : m_loop(loop) {}
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    if (m_loop && FUnknownPrivate::iidEqual(iid, SL::IRunLoop::iid)) {
      m_loop->addRef();
      *obj = m_loop;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

 private:
  SL::IRunLoop* m_loop;
};

struct CCalls {
  std::vector<int> ran;
  std::vector<bvk::CThreadId> threads;
  static void proc(void* data) {
    auto* c = static_cast<CCalls*>(data);
    c->ran.push_back(static_cast<int>(c->ran.size()));
    c->threads.push_back(bvk::CPlatformThread::currentId());
  }
};

void noTick(bvk::CMainLoopTimerRef, void*) {}

// The kernel's id of the thread a call ran on.
struct CKernelThread {
  std::atomic<long> tid{0};
  static void proc(void* data) { static_cast<CKernelThread*>(data)->tid.store(::syscall(SYS_gettid)); }
};

// Whether the thread sleeps in ppoll on two descriptors, as the private thread sleeps on
// its own eventfd and the trigger eventfd: the system call /proc says it is blocked in
// (its number, then its arguments; "running" while it runs).
bool sleepsOnTwoDescriptors(long tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string fds, count;
  if (!(f >> number >> fds >> count)) return false;
  return number == SYS_ppoll && std::stoul(count, nullptr, 16) == 2;
}

// Polls until done answers true, at most 10 s; its last answer.
template <class Done>
bool pollUntil(Done done) {
  for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(Vst3RunLoop, FoundInTheHostObjectThatOffersIt) {
  CFakeRunLoop loop;
  CFakeFrame offering(&loop), plain(nullptr);
  SL::IRunLoop* found = CHostRunLoopVST::findRunLoop(&offering);
  EXPECT_EQ(found, &loop);
  if (found) found->release();
  EXPECT_EQ(CHostRunLoopVST::findRunLoop(&plain), nullptr);
  EXPECT_EQ(CHostRunLoopVST::findRunLoop(nullptr), nullptr);
  EXPECT_EQ(loop.refs, 1);
}

TEST(Vst3RunLoop, HostRunLoopDrivesPostedCallsAndTimers) {
  CFakeRunLoop loop;
  {
    CHostRunLoopVST adapter(&loop);
    bvk::CMainLoopHostDriver driver(&adapter);
    ASSERT_TRUE(driver.attach());
    ASSERT_EQ(loop.events.size(), 2u);  // its own descriptor and the loop's trigger eventfd
    EXPECT_TRUE(bvk::CMainLoop::isMainThread());
    loop.dispatchReadable();  // what waited for a main thread

    // Posted calls wake the host's loop through the descriptor and run on its thread.
    CCalls calls;
    bvk::CMainLoop::post(CCalls::proc, &calls);
    bvk::CMainLoop::post(CCalls::proc, &calls);
    EXPECT_TRUE(calls.ran.empty());
    EXPECT_EQ(loop.dispatchReadable(), 1);
    EXPECT_EQ(calls.ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(loop.dispatchReadable(), 0);
    for (bvk::CThreadId t : calls.threads) EXPECT_EQ(t, bvk::CPlatformThread::currentId());

    // A main-loop timer becomes one host timer at its period, and goes with it.
    bvk::CMainLoopTimerRef ref = 0;
    ASSERT_EQ(bvk::CMainLoop::installTimer(0.02, noTick, nullptr, ref), bvk::CMainLoop::statusOk);
    loop.dispatchReadable();
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].ms, 20u);
    bvk::CMainLoop::removeTimer(ref);
    static_cast<SL::ITimerHandler*>(loop.timers[0].handler)->onTimer();
    EXPECT_TRUE(loop.timers.empty());

    driver.detach();
    EXPECT_TRUE(loop.events.empty());
  }
  EXPECT_EQ(loop.refs, 1);
}

// A trigger raised on another thread makes the host's loop itself call back: the active
// driver has the loop watch the trigger eventfd, which the raise makes readable at once,
// so that the host's next round runs the call (no other thread in between).
TEST(Vst3RunLoop, ARaisedTriggerWakesTheHostLoopItself) {
  CFakeRunLoop loop;
  {
    CHostRunLoopVST adapter(&loop);
    bvk::CMainLoopHostDriver driver(&adapter);
    ASSERT_TRUE(driver.attach());
    EXPECT_TRUE(driver.watchesTriggerFd());
    ASSERT_EQ(loop.events.size(), 2u);
    loop.dispatchReadable();
    CCalls calls;
    bvk::CMainLoopTrigger trigger(CCalls::proc, &calls);
    ASSERT_TRUE(bvk::CMainLoop::installTrigger(&trigger));
    for (int round = 1; round <= 3; ++round) {
      std::thread([&] {
        trigger.raise();
        trigger.raise();
      }).join();
      EXPECT_EQ(loop.dispatchReadable(), 1) << "round " << round;
      EXPECT_EQ(calls.ran.size(), static_cast<size_t>(round));
      EXPECT_EQ(loop.dispatchReadable(), 0) << "round " << round;
    }
    for (bvk::CThreadId t : calls.threads) EXPECT_EQ(t, bvk::CPlatformThread::currentId());
    bvk::CMainLoop::removeTrigger(&trigger);
    driver.detach();
    EXPECT_TRUE(loop.events.empty());
  }
  EXPECT_EQ(loop.refs, 1);
}

// A host that refuses the trigger eventfd (but took the driver's own descriptor) still
// hears of a raise: the private thread watches the eventfd and wakes the driver. The
// raise comes once the private thread sleeps on the eventfd and nothing else is on its
// way (whatever the cases before left: a thread already running, a raise nobody saw), so
// that only the eventfd's write can wake it.
TEST(Vst3RunLoop, ARefusedTriggerEventfdIsWatchedByThePrivateThread) {
  // The private thread: a call posted while no driver is attached runs on it.
  CKernelThread privateThread;
  bvk::CMainLoop::post(CKernelThread::proc, &privateThread);
  ASSERT_TRUE(pollUntil([&] { return privateThread.tid.load() != 0; })) << "the private thread ran no posted call";
  CFakeRunLoop loop;
  loop.refuseEventsFrom = 1;
  {
    CHostRunLoopVST adapter(&loop);
    bvk::CMainLoopHostDriver driver(&adapter);
    ASSERT_TRUE(driver.attach());
    EXPECT_FALSE(driver.watchesTriggerFd());
    ASSERT_EQ(loop.events.size(), 1u);
    CCalls calls;
    bvk::CMainLoopTrigger trigger(CCalls::proc, &calls);
    ASSERT_TRUE(bvk::CMainLoop::installTrigger(&trigger));
    ASSERT_TRUE(pollUntil([&] { return sleepsOnTwoDescriptors(privateThread.tid.load()); }))
        << "the private thread does not sleep on the trigger eventfd";
    loop.dispatchReadable();
    ASSERT_EQ(loop.dispatchReadable(), 0) << "the driver is woken for nothing";
    ASSERT_TRUE(calls.ran.empty());
    std::thread([&] { trigger.raise(); }).join();
    pollUntil([&] {
      loop.dispatchReadable();
      return !calls.ran.empty();
    });
    ASSERT_EQ(calls.ran.size(), 1u);
    EXPECT_EQ(calls.threads[0], bvk::CPlatformThread::currentId());
    bvk::CMainLoop::removeTrigger(&trigger);
    driver.detach();
    EXPECT_TRUE(loop.events.empty());
  }
}

TEST(Vst3RunLoop, RefusedRegistrationLeavesNothingAttached) {
  CFakeRunLoop loop;
  loop.refuse = true;
  CHostRunLoopVST adapter(&loop);
  bvk::CMainLoopHostDriver driver(&adapter);
  EXPECT_FALSE(driver.attach());
  EXPECT_FALSE(driver.isAttached());
  EXPECT_TRUE(loop.events.empty());
}

}  // namespace
