// The main of every test program: GoogleTest's, with the watchdog of the process
// (tools/wait_limit/CWaitLimit.h) started before the first test. Each test's start and end is
// progress to it, and so are the global test environments' set-up and tear-down, each a
// step: a test program that stops progressing (a test, a fixture or an environment that
// never returns) is aborted within minutes, with the test and the step it was in. A
// program only listing its tests starts no watchdog.
//
// The child of a death test that runs its test again ("threadsafe") dies without its
// tear-downs, and so does a child half (the program run again by a test) that the test
// kills: what it made in the temporary folder (the settings folder of the product's
// environment, a captured standard error, its own tests' folders) would stay. Each test
// therefore has a folder for its children's temporary files, made under $TMPDIR (else
// /tmp) as it starts and removed with what it holds as it ends, after its children have
// died; the children take it as their TMPDIR and TEST_TMPDIR.
//
// The tests wait for the processes they start and read how each ended, so SIGCHLD has its
// default action whatever the program was started with: with it ignored (as a launcher may
// leave it) the system reaps every child itself, and each wait fails with ECHILD.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "Environment.h"
#include "TestFolder.h"
#include "tools/wait_limit/CWaitLimit.h"

namespace {

using bvk::host::CWaitLimit;

// The variable that names the folder of the running test's children to them.
constexpr const char* kChildrenFolder = "TARNO_CHILDREN_TMPDIR";

class WatchdogListener : public ::testing::EmptyTestEventListener {
 public:
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override {
    m_step = std::make_unique<CWaitLimit::Step>("the set-up of the test environments");
  }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override { m_step.reset(); }
  void OnTestStart(const ::testing::TestInfo& test) override {
    CWaitLimit::testBegins(std::string(test.test_suite_name()) + "." + test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { CWaitLimit::testEnds(); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest&) override {
    m_step = std::make_unique<CWaitLimit::Step>("the tear-down of the test environments");
  }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override { m_step.reset(); }

 private:
  std::unique_ptr<CWaitLimit::Step> m_step;
};

// The folder of each test's children, named to them in kChildrenFolder while the test runs.
class ChildrenFolderListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    m_folder = std::make_unique<tarnotest::TempFolder>("tarno-children");
    if (m_folder->ok()) m_named.emplace(kChildrenFolder, m_folder->path());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    m_named.reset();
    m_folder.reset();
  }

 private:
  std::unique_ptr<tarnotest::TempFolder> m_folder;
  std::optional<tarnotest::Variable> m_named;  // kChildrenFolder, naming m_folder
};

}  // namespace

int main(int argc, char** argv) {
  if (::signal(SIGCHLD, SIG_DFL) == SIG_ERR) {
    std::perror("SIGCHLD cannot be given its default action");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests runs none.
  if (!GTEST_FLAG_GET(list_tests)) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    // A process a test started (a death test's child, the program run again as a child
    // half) makes its temporary files in that test's folder for them, before its test
    // environments are set up: what it leaves when it dies or is killed, its own tests'
    // folders too, goes with that folder.
    if (const char* folder = std::getenv(kChildrenFolder)) {
      ::setenv("TMPDIR", folder, 1);
      ::setenv("TEST_TMPDIR", folder, 1);
    }
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
      ::testing::UnitTest::GetInstance()->listeners().Append(new ChildrenFolderListener);
    } else {
      // The child of a death test (started again with the test as its filter) hears no
      // test events: it runs that test.
      CWaitLimit::testBegins(GTEST_FLAG_GET(filter) + ", in a death test's child");
    }
    CWaitLimit::watch();
  }
  return RUN_ALL_TESTS();
}
