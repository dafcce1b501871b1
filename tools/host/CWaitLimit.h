// How long the editor harness and the private X server wait for what they wait on (the
// server's readiness, a window, a frame, a click's effect): as long as it takes, up to
// shortly before the test process's own time limit, so that a busy machine only makes a
// test slower and a wait that never ends still fails with a message saying what it
// waited for and how long.
//
// The limit is the process's: TARNO_SUITE_TIMEOUT seconds (ctest's TIMEOUT of the suite,
// which the build passes to every suite's process) from the process's start, less a
// tenth and at least 10 s for the message and the test's tear-down; 300 s from the
// start without it (a program run by hand).
//
//   const auto since = bvk::host::CWaitLimit::Clock::now();
//   while (!ready()) { if (bvk::host::CWaitLimit::expired()) return fail(waited("ready", since)); ... }
#pragma once
#include <chrono>
#include <string>

namespace bvk::host {

class CWaitLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // When every wait of the process gives up.
  static Clock::time_point deadline();
  static bool expired() { return Clock::now() >= deadline(); }
  // "waited 12.3 s for <what>" since the time given.
  static std::string waited(const std::string& what, Clock::time_point since);
};

}  // namespace bvk::host
