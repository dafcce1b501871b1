// The main of every test program: GoogleTest's, with the watchdog of the process
// (tools/wait_limit/CWaitLimit.h) started before the first test. Each test's start and end is
// progress to it, and so are the global test environments' set-up and tear-down, each a
// step: a test program that stops progressing (a test, a fixture or an environment that
// never returns) is aborted within minutes, with the test and the step it was in. A
// program only listing its tests starts no watchdog.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/wait_limit/CWaitLimit.h"

namespace {

using bvk::host::CWaitLimit;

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

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests runs none.
  if (!GTEST_FLAG_GET(list_tests)) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    // The child of a death test (started again with the test as its filter) hears no
    // test events: it runs that test.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
      CWaitLimit::testBegins(GTEST_FLAG_GET(filter) + ", in a death test's child");
    CWaitLimit::watch();
  }
  return RUN_ALL_TESTS();
}
