// The children of death tests that run their test again ("threadsafe") die without their
// tear-downs, and so does a child half (the program run again by a test) that is killed:
// what they make in the temporary folder (as the product's environment makes its settings
// folder there, or a fixture a file for the standard error) goes with the folder the
// parent gives each test's children (tests/support/TestMain.cpp), so that a run of death
// tests leaves the temporary folder as it found it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestFolder.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace deathchildren {

using bvk::host::CWaitLimit;

constexpr const char* kChild = "TARNO_DEATH_CHILDREN_CHILD";

struct RunResult {
  int status = -1;     // exit status, or -1 when the run did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs this test program under its own path (which a death test's child runs again) with
// --gtest_filter=filter and the variables given set, in a process group of its own, its
// output in the file given; a run still going after a wait's limit is ended with its group
// (SIGKILL), and says so.
RunResult runThisProgram(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env,
                   const std::string& outPath) {
  RunResult run;
  char exe[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return run;
  const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return run;
  const std::string filterArg = "--gtest_filter=" + filter;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    for (const auto& e : env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
    ::execl(exe, exe, filterArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fd);
  if (pid < 0) return run;
  ::setpgid(pid, pid);
  const auto since = CWaitLimit::Clock::now();
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !CWaitLimit::expired(since))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string killed;
  if (ended == 0) {
    ::kill(-pid, SIGKILL);
    ended = ::waitpid(pid, &status, 0);
    killed = "\n(" + CWaitLimit::waited("the run to end", since) + ": ended by SIGKILL)";
  }
  if (ended == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  std::ifstream in(outPath);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  run.output += killed;
  return run;
}

// A folder with a file in it under $TMPDIR, and a file beside it under GoogleTest's
// temporary folder (TEST_TMPDIR, else TMPDIR): named on the standard error, then the
// process ends as a death test's child does, without removing them.
void makeTemporaryFilesThen(void (*end)()) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarno-dying-XXXXXX";
  if (!::mkdtemp(&folder[0])) std::_Exit(2);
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
  const tarnotest::TempFolder out("tarno-killed-output");
  ASSERT_TRUE(out.ok());
  const RunResult run = runThisProgram("DeathChildrenKilledHalf.*", {{kKilled, "1"}}, out.file("output"));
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
  const tarnotest::TempFolder tmp("tarno-death-run"), out("tarno-death-output");
  ASSERT_TRUE(tmp.ok() && out.ok());
  const RunResult run = runThisProgram("DeathChildrenChildHalf.*",
                                       {{kChild, "1"}, {"TMPDIR", tmp.path()}, {"TEST_TMPDIR", tmp.path()}},
                                       out.file("output"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(namesIn(tmp.path()), "") << "left in the temporary folder of a run of death tests:\n" << run.output;
}

}  // namespace deathchildren
