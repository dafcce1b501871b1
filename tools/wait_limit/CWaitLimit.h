// How long the editor harness and the private X server wait for what they wait on (the
// server's readiness, a window, a frame, a click's effect), and the watchdog that ends a
// test process that stops making progress.
//
// Each wait has a limit of its own, the same whatever the machine's load:
// TARNO_WAIT_SECONDS seconds (a sanitizer's slow runs may set more), else 180 s. A busy
// machine only makes a wait take longer; a wait that reaches its limit fails with what it
// waited for and how long, a few minutes after it began, however long the test process
// has run before.
//
// A hang outside any wait (a handler that never returns, a thread that never ends, a
// test that never returns) is the watchdog's. Every test program starts it from its main
// (tests/support/TestMain.cpp), and so do the harness and the private X server in any
// other program. The watchdog is a small process of its own, forked when it starts
// (the test process keeps no thread of it, and a fork of it stays a process of one
// thread), which looks every second. It stays for the life of the process, whichever
// thread started it, and ends as soon as the process ends or runs another program: it
// waits on a pipe whose write end only the process holds. Progress is a test's start
// or end, a step's beginning or end (Step: the harness's waits, inputs and runs of the
// loop, the X server's start) and a mark (progress(): a round of a loop; RoundMarks for
// the rounds of a loop however fast they come). When nothing progressed for the
// watchdog's limit (TARNO_WATCHDOG_SECONDS, else twice the wait limit; 0 turns it off),
// it writes the test that runs, the last step begun (a hang inside a step names that
// step, still open), the steps still open and the last mark, with how long ago each was,
// to the standard error the process had when the watchdog started, and aborts the
// process (SIGABRT). A thread stopped in the middle of a mark or a step (one thread
// stopped by a debugger; a signal handler that marks while its thread was marking) holds
// every other one up: when that has lasted the limit, the watchdog writes so, with the
// last progress it could read, and aborts the process the same way. A test process that
// progresses is never ended for its total time, nor one stopped by a signal or a
// debugger while it is stopped as a whole. A child forked from the process is watched
// only once it calls watch() itself.
//
//   const auto since = bvk::host::CWaitLimit::Clock::now();
//   if (!bvk::host::CWaitLimit::waitUntil("the server to be ready", std::chrono::milliseconds(20), ready))
//     return fail(bvk::host::CWaitLimit::waited("the server to be ready", since));
//
//   { const bvk::host::CWaitLimit::Step step("a render of 10 s"); render(); }
//
//   bvk::host::CWaitLimit::RoundMarks marks("the state round trips");
//   for (int round = 0; round < rounds; ++round) { marks.round(); ... }
#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace bvk::host {

class CWaitLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // The limit of one wait in seconds (TARNO_WAIT_SECONDS, else 180).
  static double seconds();
  // When a wait that began at since gives up.
  static Clock::time_point deadline(Clock::time_point since);
  static bool expired(Clock::time_point since) { return Clock::now() >= deadline(since); }
  // "waited 12.3 s for <what>" since the time given.
  static std::string waited(const std::string& what, Clock::time_point since);
  // The seconds since a time of the clock; seconds as a message gives them ("2.0 s"); the
  // time some seconds after another.
  static double secondsSince(Clock::time_point t);
  static std::string secondsText(double seconds);
  static Clock::time_point after(Clock::time_point t, double seconds);
  // Looks whether holds() is true every interval until it is (true), or until the time
  // given (else the limit of one wait from now) has come and holds() is still false at a
  // look then (false). holds() is looked at once at least, as the wait begins, and once
  // at the time given; the look may do what a round of the wait does beside it (send
  // another request, say). Each look marks progress for the watchdog as a round of what
  // (RoundMarks), so that a wait longer than the watchdog's limit is no hang: the time
  // given bounds it.
  template <class Holds>
  static bool waitUntil(const std::string& what, Clock::time_point until, std::chrono::milliseconds interval,
                        Holds&& holds) {
    RoundMarks marks(what);
    for (;;) {
      marks.round();
      if (holds()) return true;
      if (!pauseBefore(until, interval)) return false;
    }
  }
  template <class Holds>
  static bool waitUntil(const std::string& what, std::chrono::milliseconds interval, Holds&& holds) {
    return waitUntil(what, deadline(Clock::now()), interval, std::forward<Holds>(holds));
  }

  // ---- the watchdog -----------------------------------------------------------------
  // How long the process may go without progress: TARNO_WATCHDOG_SECONDS, else twice
  // the wait limit; 0 when the watchdog is off.
  static double watchdogSeconds();
  // A step that begins with the object and ends with it (on any thread; steps may nest):
  // what says which ("a click at (10, 20)").
  class Step {
   public:
    explicit Step(const std::string& what);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    uint64_t m_id;
  };
  // A mark: progress that is no step of its own ("a run of the editor's loop").
  static void progress(const std::string& what);
  // The marks of a loop's rounds, which may come fast: round() marks "<what>, round <n>"
  // (n counting from 1) at the first round, then at the first round once a quarter of a
  // second has passed since the last mark (four marks a second at most), however fast or
  // slow the rounds before it came. Between marks a round costs a look at a clock to a
  // few milliseconds, read without a system call (docs/testing.md gives the cost
  // measured, with its build, machine and load). A loop whose length a test is given
  // marks each round with it, so that no length needs a watchdog limit of its own. One
  // thread's: each thread that makes rounds has its own.
  class RoundMarks {
   public:
    explicit RoundMarks(std::string what) : m_what(std::move(what)) {}
    void round() {
      ++m_rounds;
      timespec t;
      ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
      const int64_t now = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
      if (now >= m_markDue) mark(now);
    }

   private:
    void mark(int64_t now);
    std::string m_what;
    uint64_t m_rounds = 0;
    int64_t m_markDue = 0;  // when the next mark is due (the coarse clock in nanoseconds; 0: at once)
  };
  // A test began or ended (progress too): the watchdog's message names it.
  static void testBegins(const std::string& name);
  static void testEnds();
  // Starts the process's watchdog unless it runs (a process forked from one whose
  // watchdog runs starts its own); either way the limit is read again.
  static void watch();
  // What the watchdog would write now: the test, the steps and the last mark, and how
  // long ago each was.
  static std::string lastProgress();

 private:
  // waitUntil's pause between two looks: the interval, or until the time given when that
  // comes sooner; false, without a pause, once that time has come.
  static bool pauseBefore(Clock::time_point until, std::chrono::milliseconds interval);
};

}  // namespace bvk::host
