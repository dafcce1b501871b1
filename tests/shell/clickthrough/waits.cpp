// The harness's waits and the watchdog of its test processes (tools/wait_limit/CWaitLimit.h):
// each wait gives up after a limit of its own, however long the process has run, saying
// what it waited for; a process that stops progressing is aborted with where it was (a
// step of the harness it hangs in named as begun and still open), and one that keeps
// progressing is never ended for its total time. (A program without the harness:
// tests/core/watchdog.cpp.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ClickThroughSupport.h"
#include "support/Environment.h"
#include "support/PlantedPrograms.h"
#include "support/ProcessProbe.h"
#include "support/TestFolder.h"
#include "support/WaitLimit.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace waitcases {

using namespace clickthrough;
using bvk::host::CWaitLimit;

// The seconds of a "waited N s for ..." message (-1 when it is none).
double waitedSeconds(const std::string& message) {
  if (message.rfind("waited ", 0) != 0) return -1.0;
  return std::strtod(message.c_str() + 7, nullptr);
}

// Two waits in a row for what never comes: each gives up once its own limit has passed
// (the second as late after its start as the first), and says what it waited for.
TEST_F(ClickThrough, EachWaitGivesUpAfterALimitOfItsOwnAndSaysWhatItWaitedFor) {
  const tarnotest::WaitLimitOf limit("2");
  for (const char* what : {"a first thing that never comes", "a second thing that never comes"}) {
    SCOPED_TRACE(what);
    const std::string waited = editor->waitFor(what, [] { return false; });
    EXPECT_GE(waitedSeconds(waited), 2.0) << waited;
    EXPECT_NE(waited.find(std::string(" s for ") + what), std::string::npos) << waited;
  }
  // What comes is not waited for any longer.
  int looks = 0;
  EXPECT_EQ(editor->waitFor("the third look", [&] { return ++looks == 3; }), "");
  EXPECT_EQ(looks, 3);
}

// A process that stops progressing: the watchdog (twice the wait limit, here 2 s) writes
// the last mark and the test it came in, and aborts it. (The statement names a test of
// its own, after the one the death test's child takes from its filter.)
TEST(WaitWatchdog, AProcessThatStopsProgressingIsAbortedSayingWhereItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // The child's own limits: the statement runs in the death test's child alone.
        ::setenv("TARNO_WAIT_SECONDS", "1", 1);
        ::unsetenv("TARNO_WATCHDOG_SECONDS");
        CWaitLimit::watch();
        CWaitLimit::testBegins("Suite.AHangingTest");
        CWaitLimit::progress("a step that never ends");
        // Far longer than the watchdog's limit; a process still here then was not ended.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::_Exit(3);
      },
      "nothing progressed for 2 s .*; in test Suite\\.AHangingTest \\(begun [0-9.]+ s ago\\);.*; the last mark: a "
      "step that never ends, [0-9.]+ s ago\\. The process is aborted");
}

// A harness step that hangs (a wait whose look never returns) after one that ended (a
// pointer move): the watchdog names the wait as the last step begun, still open and the
// only step open, in this test (the child that runs the test again for the death test
// knows it by its filter).
TEST_F(ClickThrough, AHarnessStepThatHangsIsNamedAsBegunAndStillOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // A few seconds: a loaded machine's pause of the thread before the wait would
        // name the step before it. (The child's own limit: the statement runs in the
        // death test's child alone.)
        ::setenv("TARNO_WATCHDOG_SECONDS", "5", 1);
        CWaitLimit::watch();
        editor->moveTo(5, 5);
        // The wait never returns: its look ends the process, unless the watchdog did first.
        const std::string waited = editor->waitFor("a look that never returns", [] {
          // Far longer than the watchdog's limit; a process still here then was not ended.
          std::this_thread::sleep_for(std::chrono::seconds(60));
          std::_Exit(3);
          return true;
        });
        std::fprintf(stderr, "the wait returned (\"%s\")\n", waited.c_str());
        std::_Exit(4);
      },
      "nothing progressed for 5 s .*; in test ClickThrough\\.AHarnessStepThatHangsIsNamedAsBegunAndStillOpen, in a "
      "death test's child \\(begun [0-9.]+ s ago\\); the last step begun: a wait for a look that never returns, "
      "[0-9.]+ s ago, still open; steps still open: a wait for a look that never returns \\(begun [0-9.]+ s ago\\);");
}

// A process that progresses in small steps for longer than the watchdog's limit runs to
// its end.
TEST(WaitWatchdog, AProcessThatProgressesIsNotEndedForItsTotalTime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The child's own limits: the statement runs in the death test's child alone.
        ::setenv("TARNO_WAIT_SECONDS", "1.5", 1);
        ::unsetenv("TARNO_WATCHDOG_SECONDS");
        CWaitLimit::watch();
        for (int step = 0; step < 60; ++step) {
          CWaitLimit::progress("step " + std::to_string(step));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A window manager that does not end on SIGTERM (openbox misses one that comes while it
// starts, and waits on in its loop) is ended with its group within a bound, rather than
// waited for until the watchdog aborts the test.
TEST(WindowManagerEnd, AManagerThatIgnoresSigtermIsEndedWithItsGroup) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  if (!WindowManager::onPath("openbox")) GTEST_SKIP() << "openbox is not installed (tools/setup.sh installs it)";
  tarnotest::XvfbServer server;
  ASSERT_TRUE(server.start(640, 480)) << server.failure();
  const tarnotest::Variable display("DISPLAY", server.display());
  // The real openbox, started by an "openbox" first on PATH that ignores SIGTERM and stays.
  const tarnotest::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  ASSERT_NO_FATAL_FAILURE(tarnotest::writeProgram(
      folder.path() + "/openbox",
      "trap '' TERM\nPATH='" + tarnotest::currentPath() + "' openbox \"$@\" &\nexec sleep 600\n"));
  WindowManager manager;
  {
    const tarnotest::FirstOnPath planted(folder.path());
    ASSERT_NO_FATAL_FAILURE(manager.start(server.display()));
  }
  const pid_t starter = manager.pid();
  const std::vector<long> children = tarnotest::childrenOf(std::to_string(starter));
  ASSERT_FALSE(children.empty()) << "the manager's start has no child";
  const long openbox = children.front();
  const std::string how = manager.stop();
  EXPECT_NE(how.find("SIGKILL"), std::string::npos) << how;
  EXPECT_FALSE(tarnotest::runs(starter)) << "the manager's start " << starter << " still runs: " << how;
  EXPECT_FALSE(tarnotest::runs(openbox)) << "openbox " << openbox << " still runs: " << how;
}

}  // namespace waitcases
