// The watchdog of every test program (tests/support/TestMain.cpp, tools/wait_limit/CWaitLimit.h)
// in a program that never starts the editor harness: a test that hangs is aborted once
// nothing progressed for the limit (TARNO_WATCHDOG_SECONDS, here a few seconds), with a
// message that names the test, the last step begun (the one it hangs in, still open), the
// steps still open and the last mark; a test that keeps marking progress runs past the
// limit, and so do rounds that mark themselves, however fast and then slow; a mark left
// half written (a thread stopped inside it) is a hang, aborted once it lasted the limit; a
// watchdog first started from a thread that then ended still watches the process, and one
// started while other threads of the process name themselves gets to its looks.
// The hanging and the progressing tests run in a child process of this program.
// The limits leave room for a loaded machine's pauses of a thread (a pause of 2 s was
// seen with every core busy): a pause as long as the limit before the hang would name
// another step, and one within the progressing test would end it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "support/ProcessProbe.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace watchdogcases {

using bvk::host::CWaitLimit;
constexpr const char* kChild = "TARNO_WATCHDOG_CHILD";

// The child's environment: the watchdog's limit in seconds.
std::vector<std::pair<std::string, std::string>> childEnv(const char* limit) {
  return {{kChild, "1"}, {"TARNO_WATCHDOG_SECONDS", limit}};
}

// What a thread does (/proc/PID/task/TID/syscall; the main thread of the process when no
// thread is given): the number of the system call it is blocked in, -1 while it runs, -2
// when that cannot be read.
long blockedIn(pid_t pid, pid_t thread = 0) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread ? thread : pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return -2;
  if (first == "running") return -1;
  char* end = nullptr;
  const long number = std::strtol(first.c_str(), &end, 10);
  return end != first.c_str() ? number : -2;
}

// The watchdog of this process, forked by the calling thread (0 when there is none).
pid_t watchdogOfThisThread() {
  std::ifstream in("/proc/self/task/" + std::to_string(::gettid()) + "/children");
  long child = 0;
  return in >> child ? static_cast<pid_t>(child) : 0;
}

// The system calls the watchdog waits in between two looks (poll(), or a sleep when it
// has no pipe), and nowhere else.
const long kWaitsBetweenLooks[] = {
#ifdef SYS_poll
    SYS_poll,
#endif
#ifdef SYS_nanosleep
    SYS_nanosleep,
#endif
    SYS_ppoll, SYS_clock_nanosleep};

// Waits, 20 s at most, until the watchdog forked by the calling thread (watchdog: its
// process) waits between two looks, all of its set-up done: blocked in poll(), ppoll(),
// nanosleep() or clock_nanosleep(), which it calls nowhere else. Empty then, else what
// was seen. Each look is a mark: a slow start is no hang.
std::string waitUntilTheWatchdogWaits(pid_t& watchdog) {
  const auto since = std::chrono::steady_clock::now();
  long call = -2;
  while (std::chrono::steady_clock::now() < since + std::chrono::seconds(20)) {
    CWaitLimit::progress("a look at the watchdog's start");
    if (watchdog <= 0) watchdog = watchdogOfThisThread();
    if (watchdog > 0) {
      call = blockedIn(watchdog);
      for (const long waiting : kWaitsBetweenLooks)
        if (call == waiting) return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (watchdog <= 0) return "the thread that called watch() forked no watchdog in 20 s";
  return "the watchdog (process " + std::to_string(watchdog) + ") was not seen waiting between its looks in 20 s: " +
         (call == -1 ? std::string("it ran")
          : call == -2 ? std::string("its system call could not be read")
                       : "it was last blocked in system call " + std::to_string(call));
}

// A mark, a step that ends, and two nested steps the test hangs in.
TEST(WatchdogChildHalf, HangsInAStep) {
  if (!coretest::isChild(kChild)) GTEST_SKIP() << "run by Watchdog.AHangingTestIsAbortedNamingTheTestAndTheStepBegun";
  CWaitLimit::progress("a mark before the steps");
  { const CWaitLimit::Step ended("a step that ends"); }
  const CWaitLimit::Step outer("an outer step");
  const CWaitLimit::Step inner("a step that never ends");
  // Far longer than the watchdog's limit; a process still here then was not ended.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(3);
}

// Steps and marks for one and a half times the limit (8 s), 0.1 s apart.
TEST(WatchdogChildHalf, KeepsMarkingProgress) {
  if (!coretest::isChild(kChild)) GTEST_SKIP() << "run by Watchdog.ATestThatKeepsMarkingProgressRunsPastTheLimit";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(12);
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const CWaitLimit::Step step("round " + std::to_string(round));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CWaitLimit::progress("half of round " + std::to_string(round));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The watchdog started first from a thread that then ends (as the editor harness or the
// X server may start it from any thread; the main's watch() found the limit 0 and
// started none): the thread ends only once the watchdog has done all of its set-up and
// waits between two looks, so that a death signal tied to the thread, had the watchdog
// set one, would end it. The process then hangs, looking at the watchdog: one that ended
// with the thread ends the hang at once, saying so.
TEST(WatchdogChildHalf, StartsItFromAThreadThatEndsThenHangs) {
  if (!coretest::isChild(kChild))
    GTEST_SKIP() << "run by Watchdog.AWatchdogStartedFromAThreadThatEndedStillAbortsAHang";
  ::setenv("TARNO_WATCHDOG_SECONDS", "3", 1);
  pid_t watchdog = 0;
  std::thread([&watchdog] {
    CWaitLimit::watch();
    const std::string seen = waitUntilTheWatchdogWaits(watchdog);
    if (!seen.empty()) {
      std::fprintf(stderr, "%s\n", seen.c_str());
      std::_Exit(4);
    }
  }).join();
  CWaitLimit::progress("a mark after the thread that started the watchdog ended");
  // Far longer than the watchdog's limit; a process still here then was not ended.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (!tarnotest::runs(watchdog)) {
      std::fprintf(stderr, "the watchdog (process %d) ended with the thread that started it\n",
                   static_cast<int>(watchdog));
      std::_Exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::_Exit(3);
}

// The rounds of WatchdogChildHalf.MakesFastThenSlowRounds: "<fast>,<slow>", fast the
// number of fast rounds made in under a millisecond (0: fast rounds for 3 s), slow the
// milliseconds of a slow round.
constexpr const char* kRounds = "TARNO_WATCHDOG_CHILD_ROUNDS";

// Rounds that mark themselves (CWaitLimit::RoundMarks): rounds of next to nothing, then
// 8 s of slow rounds, longer than the limit (5 s), so that the fast rounds' pace does not
// carry the marks over them. The fast rounds last 3 s (the process then runs for over
// twice the limit), or are a given number of rounds (a power of two) made in under a
// millisecond since their marks began, made again with new marks when a pause of the
// thread made them slower (20 s at most): the slow rounds then begin at a moment known
// from the count alone. Were the looks at the clock spaced by a count of rounds learnt
// from the rounds before (doubled while they come fast, up to 256), the last fast round
// would be a look, and the next one 256 slow rounds later: 25.6 s of rounds of 100 ms.
TEST(WatchdogChildHalf, MakesFastThenSlowRounds) {
  if (!coretest::isChild(kChild)) GTEST_SKIP() << "run by Watchdog.RoundsThatMarkThemselvesRunPastTheLimit";
  using std::chrono::steady_clock;
  const char* rounds = std::getenv(kRounds);
  ASSERT_NE(rounds, nullptr);
  char* end = nullptr;
  const unsigned long fastRounds = std::strtoul(rounds, &end, 10);
  ASSERT_EQ(*end, ',') << rounds;
  const auto slow = std::chrono::milliseconds(std::atoi(end + 1));
  const char* what = "a loop of fast then slow rounds";
  std::unique_ptr<CWaitLimit::RoundMarks> marks;
  std::atomic<uint64_t> work{0};
  const auto start = steady_clock::now();
  if (fastRounds == 0) {
    marks = std::make_unique<CWaitLimit::RoundMarks>(what);
    while (steady_clock::now() < start + std::chrono::seconds(3)) {
      marks->round();
      work.fetch_add(1, std::memory_order_relaxed);
    }
  }
  for (int tries = 1; fastRounds > 0; ++tries) {
    marks = std::make_unique<CWaitLimit::RoundMarks>(what);
    const auto began = steady_clock::now();
    for (unsigned long round = 0; round < fastRounds; ++round) {
      marks->round();
      work.fetch_add(1, std::memory_order_relaxed);
    }
    if (steady_clock::now() - began < std::chrono::milliseconds(1)) break;
    ASSERT_LT(steady_clock::now(), start + std::chrono::seconds(20))
        << tries << " runs of " << fastRounds << " fast rounds, none in under a millisecond";
  }
  const auto slowFrom = steady_clock::now();
  while (steady_clock::now() < slowFrom + std::chrono::seconds(8)) {
    marks->round();
    std::this_thread::sleep_for(slow);
  }
  std::fprintf(stderr, "after the rounds: %s\n", CWaitLimit::lastProgress().c_str());
}

// A signal handler that marks (WatchdogChildHalf.MarksInAHandlerWhileItsThreadMarks):
// entered counts its runs; inside is 1 while one runs.
std::atomic<int> g_handlerEntered{0}, g_handlerInside{0};
const std::string* g_handlerMark = nullptr;
void markInAHandler(int) {
  g_handlerInside.store(1);
  g_handlerEntered.fetch_add(1);
  CWaitLimit::progress(*g_handlerMark);
  g_handlerInside.store(0);
}

// A thread marks in a tight loop, and a signal handler on that thread marks too (neither
// mark allocates: their texts are made before). Signals go to the thread, each once the
// handler of the one before has returned, until one comes while the thread is inside a
// mark: the handler's mark then waits for the thread's for ever (the handler still inside
// 200 ms after it began, its thread blocked on the lock). The process then hangs, far
// longer than the watchdog's limit.
TEST(WatchdogChildHalf, MarksInAHandlerWhileItsThreadMarks) {
  if (!coretest::isChild(kChild)) GTEST_SKIP() << "run by Watchdog.AMarkLeftHalfDoneIsAHangThatIsReported";
  using std::chrono::steady_clock;
  static const std::string threadMark = "a mark of a thread that marks in a tight loop";
  static const std::string handlerMark = "a mark of a signal handler";
  g_handlerMark = &handlerMark;
  struct sigaction action {};
  action.sa_handler = markInAHandler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0);
  std::atomic<pid_t> marker{0};
  // It never ends: it hangs in the handler's mark.
  std::thread([&marker] {
    marker = ::gettid();
    for (;;) CWaitLimit::progress(threadMark);
  }).detach();
  const auto until = steady_clock::now() + std::chrono::seconds(20);
  while (marker.load() == 0 && steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(marker.load(), 0) << "the marking thread did not start in 20 s";
  for (int sent = 1;; ++sent) {
    const int entered = g_handlerEntered.load();
    ASSERT_EQ(::tgkill(::getpid(), marker, SIGUSR1), 0);
    while (g_handlerEntered.load() == entered && steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    ASSERT_NE(g_handlerEntered.load(), entered) << "signal " << sent << " was not handled by 20 s";
    const auto began = steady_clock::now();
    long call = -2;
    while (g_handlerInside.load()) {
      if (steady_clock::now() > began + std::chrono::milliseconds(200) &&
          (call = blockedIn(::getpid(), marker)) == SYS_futex)
        break;
      ASSERT_LT(steady_clock::now(), until) << "signal " << sent << ": the handler neither returned nor waited on a "
                                            << "lock by 20 s (last seen in system call " << call << ")";
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (call != SYS_futex) continue;
    std::fprintf(stderr, "the handler of signal %d waits for the mark its thread was making\n", sent);
    break;
  }
  // Far longer than the watchdog's limit; a process still here then was not ended.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(3);
}

// A process whose other threads name themselves, over and over, while it starts its
// watchdog (a program's threads name themselves as they start, a plug-in's as the editor
// harness opens it; a sanitizer's prctl() keeps the names in its list of threads, under
// its lock): the watchdog gets to its looks, and waits in poll() between them. One stuck
// on a lock that another thread held as it was forked never looks. Exit status 0 when the
// watchdog looks, 1 when it is stuck on a lock (it is ended), 2 when neither was seen.
[[noreturn]] void startTheWatchdogWhileThreadsNameThemselves() {
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  auto naming = [&stop, &made] {
    for (int round = 0; !stop.load(std::memory_order_relaxed); made.fetch_add(1), ++round)
      ::prctl(PR_SET_NAME, round % 2 ? "odd" : "even");
  };
  std::thread a(naming), b(naming), c(naming);
  // Once all three name themselves.
  while (made.load() < 200) std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::setenv("TARNO_WATCHDOG_SECONDS", "600", 1);
  CWaitLimit::watch();
  stop = true;
  a.join();
  b.join();
  c.join();
  const pid_t watchdog = watchdogOfThisThread();
  if (watchdog <= 0) std::_Exit(2);
  // Looked at for 20 s at most: poll() is its wait between looks; a futex wait of a second
  // is a lock nobody will let go (nothing else in it takes one).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto inFutexSince = std::chrono::steady_clock::time_point();
  while (std::chrono::steady_clock::now() < until) {
    const long call = blockedIn(watchdog);
    if (call == SYS_poll || call == SYS_ppoll) std::_Exit(0);
    const auto now = std::chrono::steady_clock::now();
    if (call != SYS_futex) {
      inFutexSince = std::chrono::steady_clock::time_point();
    } else if (inFutexSince == std::chrono::steady_clock::time_point()) {
      inFutexSince = now;
    } else if (now - inFutexSince > std::chrono::seconds(1)) {
      ::kill(watchdog, SIGKILL);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::_Exit(2);
}

// Many processes, each forked from this one, start their watchdog while their other threads
// name themselves; a line says how many watchdogs were stuck, and how many were not seen
// either way.
TEST(WatchdogChildHalf, StartsItWhileThreadsNameThemselves) {
  if (!coretest::isChild(kChild))
    GTEST_SKIP() << "run by Watchdog.AWatchdogStartedWhileOtherThreadsNameThemselvesGetsToItsLooks";
  constexpr int kProcesses = 100;
  int stuck = 0, unseen = 0;
  for (int i = 0; i < kProcesses; ++i) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) startTheWatchdogWhileThreadsNameThemselves();
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "process " << i << " ended otherwise";
    stuck += WEXITSTATUS(status) == 1;
    unseen += WEXITSTATUS(status) == 2;
  }
  std::fprintf(stderr, "watchdogs started while threads named themselves: %d of %d stuck, %d not seen looking\n",
               stuck, kProcesses, unseen);
}

TEST(Watchdog, AHangingTestIsAbortedNamingTheTestAndTheStepBegun) {
  const auto since = std::chrono::steady_clock::now();
  const coretest::ChildResult child = coretest::runSelf("WatchdogChildHalf.HangsInAStep", childEnv("5"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  EXPECT_EQ(child.status, -1) << "the child was not aborted:\n" << child.output;
  EXPECT_LT(took, 50.0) << child.output;
  for (const char* part : {"watchdog: nothing progressed for 5 s (TARNO_WATCHDOG_SECONDS",
                           "; in test WatchdogChildHalf.HangsInAStep (begun ",
                           "; the last step begun: a step that never ends, ",
                           " s ago, still open; steps still open: an outer step (begun ",
                           " s ago), a step that never ends (begun ",
                           "; the last mark: a mark before the steps, ", ". The process is aborted.\n"})
    EXPECT_NE(child.output.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << child.output;
  EXPECT_EQ(child.output.find("a step that ends"), std::string::npos) << child.output;
}

// The watchdog stays for the life of the process, not of the thread that started it.
TEST(Watchdog, AWatchdogStartedFromAThreadThatEndedStillAbortsAHang) {
  const auto since = std::chrono::steady_clock::now();
  const coretest::ChildResult child =
      coretest::runSelf("WatchdogChildHalf.StartsItFromAThreadThatEndsThenHangs", childEnv("0"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  EXPECT_EQ(child.status, -1) << "the child was not aborted:\n" << child.output;
  EXPECT_LT(took, 50.0) << child.output;
  for (const char* part : {"watchdog: nothing progressed for 3 s (TARNO_WATCHDOG_SECONDS",
                           "; the last mark: a mark after the thread that started the watchdog ended, ",
                           ". The process is aborted.\n"})
    EXPECT_NE(child.output.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << child.output;
}

TEST(Watchdog, ATestThatKeepsMarkingProgressRunsPastTheLimit) {
  const coretest::ChildResult child = coretest::runSelf("WatchdogChildHalf.KeepsMarkingProgress", childEnv("8"));
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_EQ(child.output.find("watchdog:"), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

// However fast the rounds come and when they slow down, their marks reach the watchdog:
// rounds of 2 ms after 3 s of fast rounds, and rounds of 100 ms right after 4,096 fast
// rounds.
TEST(Watchdog, RoundsThatMarkThemselvesRunPastTheLimit) {
  for (const char* rounds : {"0,2", "4096,100"}) {
    SCOPED_TRACE(std::string("fast rounds, then slow rounds: ") + rounds);
    auto env = childEnv("5");
    env.emplace_back(kRounds, rounds);
    const coretest::ChildResult child = coretest::runSelf("WatchdogChildHalf.MakesFastThenSlowRounds", env);
    EXPECT_EQ(child.status, 0) << child.output;
    EXPECT_EQ(child.output.find("watchdog:"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("; the last mark: a loop of fast then slow rounds, round "), std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  }
}

// A thread stopped in the middle of a mark holds up every other mark, and the watchdog
// cannot read the process's progress whole: once that has lasted the limit, it says so,
// with the last progress it read, and aborts the process.
TEST(Watchdog, AMarkLeftHalfDoneIsAHangThatIsReported) {
  const auto since = std::chrono::steady_clock::now();
  const coretest::ChildResult child =
      coretest::runSelf("WatchdogChildHalf.MarksInAHandlerWhileItsThreadMarks", childEnv("5"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  EXPECT_EQ(child.status, -1) << "the child was not aborted:\n" << child.output;
  EXPECT_LT(took, 50.0) << child.output;
  for (const char* part : {"waits for the mark its thread was making\n",
                           "\nwatchdog: the progress stayed half written for ",
                           " s, past the limit of 5 s (TARNO_WATCHDOG_SECONDS, else twice the wait limit): the "
                           "watchdog waited that long to read it whole, for a thread to finish a mark or a step (",
                           "; the last progress it read, ", ". The process is aborted.\n"})
    EXPECT_NE(child.output.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << child.output;
}

// A watchdog forked while the process's other threads name themselves gets to its looks:
// nothing it does after the fork waits on a lock that another thread may have held (a
// sanitizer's prctl() took one: about one in seven such watchdogs was stuck).
TEST(Watchdog, AWatchdogStartedWhileOtherThreadsNameThemselvesGetsToItsLooks) {
  const coretest::ChildResult child =
      coretest::runSelf("WatchdogChildHalf.StartsItWhileThreadsNameThemselves", childEnv("0"));
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("named themselves: 0 of 100 stuck, 0 not seen looking"), std::string::npos)
      << child.output;
}

}  // namespace watchdogcases
