// Child processes: arguments reach the program as given (no shell between), output is
// captured, failures to start are reported, and every child is reaped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/CChildProcess.h"

namespace {

using bvk::CChildProcess;
using bvk::CChildProcessResult;

TEST(ChildProcess, ArgumentsReachTheProgramAsGiven) {
  // Shell syntax in an argument stays text: printf receives it unchanged.
  CChildProcessResult result;
  ASSERT_EQ(0, CChildProcess::run({"printf", "%s|", "a b", "$(id)", "x;y", "\xc3\xa4"}, true, result));
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("a b|$(id)|x;y|\xc3\xa4|", result.output);

  CChildProcessResult failing;
  ASSERT_EQ(0, CChildProcess::run({"sh", "-c", "exit 3"}, false, failing));
  EXPECT_TRUE(failing.exited);
  EXPECT_EQ(3, failing.exitCode);
}

TEST(ChildProcess, MissingProgramsAreReportedNotStarted) {
  CChildProcessResult result;
  EXPECT_NE(0, CChildProcess::run({"tarno-no-such-program"}, true, result));
  EXPECT_NE(0, CChildProcess::run({}, true, result));
  EXPECT_FALSE(CChildProcess::findProgram("tarno-no-such-program"));
  EXPECT_TRUE(CChildProcess::findProgram("sh"));
  EXPECT_FALSE(CChildProcess::findProgram(""));
  // The file found is the program's, on PATH.
  const std::string sh = CChildProcess::programPath("sh");
  ASSERT_NE(sh.rfind('/'), std::string::npos) << sh;
  EXPECT_EQ(sh.substr(sh.rfind('/') + 1), "sh");
  EXPECT_EQ(access(sh.c_str(), X_OK), 0) << sh;
  EXPECT_EQ(CChildProcess::programPath("tarno-no-such-program"), "");
}

struct FinishLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> outputs;
};

TEST(ChildProcess, WatchersReapTheirChildrenAndReport) {
  FinishLog log;
  auto finish = [](void* data, CChildProcessResult& r) {
    auto* l = static_cast<FinishLog*>(data);
    std::lock_guard<std::mutex> lock(l->mutex);
    l->outputs.push_back(r.output + (r.exited ? "" : "!"));
    l->cv.notify_all();
  };
  ASSERT_EQ(0, CChildProcess::start({"printf", "one"}, true, finish, &log));
  ASSERT_EQ(0, CChildProcess::start({"printf", "two"}, true, finish, &log));
  // A child still running at shutdown is ended and reported as not exited.
  ASSERT_EQ(0, CChildProcess::start({"sleep", "30"}, true, finish, &log));
  {
    std::unique_lock<std::mutex> lock(log.mutex);
    log.cv.wait(lock, [&] { return log.outputs.size() >= 2; });
  }
  CChildProcess::shutdown();
  EXPECT_EQ(0, CChildProcess::watcherCount());
  std::sort(log.outputs.begin(), log.outputs.end());
  EXPECT_EQ(log.outputs, (std::vector<std::string>{"!", "one", "two"}));
}

}  // namespace
