// The children of death tests that run their test again ("threadsafe") die without their
// tear-downs, and so does a child half (the program run again by a test) that is killed:
// what they make in the temporary folder (as the product's environment makes its settings
// folder there, or a fixture a file for the standard error) goes with the folder the
// parent gives each test's children (tests/support/TestMain.cpp), so that a run of death
// tests leaves the temporary folder as it found it. A run of the program again
// (coretest::runSelf) that does not end is ended with its group at the limit of one
// wait, and its output goes through a file of the test's temporary folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "support/Environment.h"
#include "support/ProcessProbe.h"
#include "support/TestFolder.h"
#include "support/WaitLimit.h"

namespace deathchildren {

constexpr const char* kChild = "TARNO_DEATH_CHILDREN_CHILD";

// A folder with a file in it under $TMPDIR, and a file beside it under GoogleTest's
// temporary folder (TEST_TMPDIR, else TMPDIR): named on the standard error, then the
// process ends as a death test's child does, without removing them.
void makeTemporaryFilesThen(void (*end)()) {
  const std::string folder = tarnotest::makeFolder("tarno-dying");
  if (folder.empty()) std::_Exit(2);
  std::ofstream(folder + "/settings") << "made by a child that dies\n";
  std::string file = ::testing::TempDir() + "tarno-dying-XXXXXX";
  const int fd = ::mkstemp(&file[0]);
  if (fd < 0) std::_Exit(2);
  ::close(fd);
  std::fprintf(stderr, "made %s and %s\n", folder.c_str(), file.c_str());
  end();
}

// A child that aborts and one that exits (its exit handlers run, not the tear-downs).
TEST(DeathChildrenChildHalf, MakeTemporaryFilesAndDie) {
  if (!std::getenv(kChild)) GTEST_SKIP() << "run by DeathChildren.LeaveNothingInTheTemporaryFolder";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(makeTemporaryFilesThen(std::abort), "made .*tarno-dying-.* and .*tarno-dying-");
  EXPECT_EXIT(makeTemporaryFilesThen([] { std::exit(0); }), ::testing::ExitedWithCode(0), "made ");
}

constexpr const char* kKilled = "TARNO_DEATH_CHILDREN_KILLED";

// The program run again by a test, as a child half is, and killed in its test: what it
// made, its test's folder for children too, goes with the folder of the test that ran it.
TEST(DeathChildrenChildHalf, RunAHalfThatIsKilled) {
  if (!std::getenv(kChild)) GTEST_SKIP() << "run by DeathChildren.LeaveNothingInTheTemporaryFolder";
  const coretest::ChildResult run = coretest::runSelf("DeathChildrenKilledHalf.*", {{kKilled, "1"}});
  EXPECT_EQ(run.status, -1) << "the half was not killed:\n" << run.output;
  EXPECT_NE(run.output.find("made "), std::string::npos) << run.output;
}

TEST(DeathChildrenKilledHalf, MakeTemporaryFilesAndAreKilled) {
  if (!std::getenv(kKilled)) GTEST_SKIP() << "run by DeathChildrenChildHalf.RunAHalfThatIsKilled";
  makeTemporaryFilesThen([] { ::raise(SIGKILL); });
}

// The names in a folder ("" when it is empty).
std::string namesIn(const std::string& path) {
  std::string names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return "(cannot be read)";
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names += (names.empty() ? "" : ", ") + name;
  }
  ::closedir(dir);
  return names;
}

// The program run with a temporary folder of its own (TMPDIR and TEST_TMPDIR): once its
// death tests' children have died, and a half it ran again has been killed, the folder
// holds nothing.
TEST(DeathChildren, LeaveNothingInTheTemporaryFolder) {
  const tarnotest::TempFolder tmp("tarno-death-run");
  ASSERT_TRUE(tmp.ok());
  const coretest::ChildResult run = coretest::runSelf(
      "DeathChildrenChildHalf.*", {{kChild, "1"}, {"TMPDIR", tmp.path()}, {"TEST_TMPDIR", tmp.path()}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(namesIn(tmp.path()), "") << "left in the temporary folder of a run of death tests:\n" << run.output;
}

constexpr const char* kHangs = "TARNO_RUN_SELF_HANGS";

// A half that does not end: it starts a process of its group that ignores SIGTERM, says
// which processes they are and the file its output goes to, and sleeps (two minutes at
// most, so that a half nothing ends goes by itself).
TEST(RunSelfChildHalf, StartsAProcessAndDoesNotEnd) {
  if (!coretest::isChild(kHangs)) GTEST_SKIP() << "run by RunSelf.ARunThatDoesNotEndIsEndedWithItsGroupAtTheLimit";
  std::fflush(nullptr);
  const pid_t sleeper = ::fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    ::signal(SIGTERM, SIG_IGN);
    ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char output[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/fd/1", output, sizeof output - 1), 0);
  std::printf("half %ld sleeper %ld output %s\n", static_cast<long>(::getpid()), static_cast<long>(sleeper), output);
  std::fflush(stdout);
  for (int second = 0; second < 120; ++second) ::sleep(1);
}

// A run that does not end is waited for until the limit of one wait (10 s here), then
// ended with its group, a process of it that ignores SIGTERM too: the result says so, and
// nothing of it runs once runSelf returned. Its output went through a file of the
// temporary folder ($TMPDIR), which holds nothing once runSelf returned.
TEST(RunSelf, ARunThatDoesNotEndIsEndedWithItsGroupAtTheLimit) {
  const tarnotest::TempFolder tmp("tarno-run-self");
  ASSERT_TRUE(tmp.ok());
  coretest::ChildResult run;
  {
    const tarnotest::Variable tmpdir("TMPDIR", tmp.path());
    const tarnotest::WaitLimitOf limit("10");
    // (The half's own watchdog is off: the limit is this process's.)
    run = coretest::runSelf("RunSelfChildHalf.*", {{kHangs, "1"}, {"TARNO_WATCHDOG_SECONDS", "0"}});
  }
  EXPECT_EQ(run.status, -1) << run.output;
  for (const char* part :
       {"for a run of this program (--gtest_filter=RunSelfChildHalf.*) to end, the limit of one wait; its group: ",
        " after SIGTERM: SIGKILL ended "})
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
  const size_t said = run.output.find("half ");
  ASSERT_NE(said, std::string::npos) << run.output;
  std::istringstream words(run.output.substr(said));
  std::string half, sleeper, output;
  long halfPid = 0, sleeperPid = 0;
  ASSERT_TRUE(words >> half >> halfPid >> sleeper >> sleeperPid >> output >> output) << run.output;
  EXPECT_FALSE(tarnotest::runs(halfPid)) << "the half, process " << halfPid << ", still runs";
  EXPECT_FALSE(tarnotest::runs(sleeperPid)) << "the half's process " << sleeperPid << " still runs";
  EXPECT_EQ(output.rfind(tmp.path() + "/", 0), 0u) << output;
  EXPECT_EQ(namesIn(tmp.path()), "");
}

}  // namespace deathchildren
