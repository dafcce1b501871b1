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
// A hang outside any wait (a handler that never returns, a thread that never ends) is
// the watchdog's: every step of the harness (a wait, a run of the loop, an input), the
// private X server's start and each test's start and end (tests/support/XvfbServer.h)
// tell progress(). Once the harness is used (watch()), a thread of the process looks
// every second; when nothing told progress for twice the wait limit, it writes what
// was told last, in which test and how long ago to the standard error the process had
// when the watchdog started, and aborts the process. A test process that progresses is
// never ended for its total time.
//
//   const auto since = bvk::host::CWaitLimit::Clock::now();
//   while (!ready()) { if (bvk::host::CWaitLimit::expired(since)) return fail(waited("ready", since)); ... }
#pragma once
#include <chrono>
#include <string>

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

  // ---- the watchdog -----------------------------------------------------------------
  // How long the process may go without progress (twice the wait limit).
  static double watchdogSeconds();
  // A step began or ended; what says which ("a click at (10, 20)").
  static void progress(const std::string& what);
  // A test began (progress too): the watchdog's message names it.
  static void testBegins(const std::string& name);
  // Starts the process's watchdog unless it runs (a process forked from one whose
  // watchdog runs starts its own).
  static void watch();
  // What the watchdog would write now: the last progress, how long ago and in which test.
  static std::string lastProgress();
};

}  // namespace bvk::host
