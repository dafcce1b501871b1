// Threads with their signal and stop request, thread names, and the worker pool with
// its free list and error collection.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CThread.h"
#include "CoreTestSupport.h"

using bvk::CError;
using bvk::CPersistentThread;
using bvk::CString;
using bvk::CThread;
using bvk::CWorkerThread;
using bvk::CWorkerThreadPool;
using coretest::str;

namespace {

// Counts the signals it consumes; its first wait happens only once the gate opens.
class CountingThread : public CThread {
 public:
  explicit CountingThread(const char* name = "") : CThread(CString(name)) {}
  ~CountingThread() override { stopThread(); }
  [[nodiscard]] CError* run() override {
    while (!gate.load()) bvk::CPlatformThread::yield();
    while (waitForSignal()) wakes.fetch_add(1);
    return nullptr;
  }
  std::atomic<bool> gate{true};
  std::atomic<int> wakes{0};
};

TEST(Thread, RunningTwiceFailsAndLeavesTheThreadRunning) {
  CountingThread t;
  ASSERT_EQ(t.runThread(false), nullptr);
  CError* err = t.runThread(false);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(str(err->line(0)), "Thread is already running.");
  EXPECT_NE(str(err->line(1)).find("Sources/Core/System/CThread.cpp( "), std::string::npos);
  CError::destroy(err);
  EXPECT_TRUE(t.isRunning());
  t.stopThread();
  EXPECT_FALSE(t.isRunning());
  t.stopThread();  // not running: nothing happens
  EXPECT_EQ(t.wakes.load(), 0);
}

TEST(Thread, SignalsGivenBeforeTheWaitAreKeptAndCountAsOne) {
  CountingThread t;
  t.gate.store(false);
  ASSERT_EQ(t.runThread(false), nullptr);
  t.signal();
  t.signal();
  t.gate.store(true);
  for (int i = 0; i < 10000 && t.wakes.load() == 0; ++i) bvk::CPlatformThread::sleepNs(100000);
  t.stopThread();  // the stop's own signal ends the wait without counting
  EXPECT_EQ(t.wakes.load(), 1);
}

TEST(Thread, ASignalNotYetConsumedCanBeTakenBack) {
  CountingThread t;
  t.gate.store(false);
  ASSERT_EQ(t.runThread(false), nullptr);
  t.signal();
  EXPECT_TRUE(t.withdrawSignal());
  EXPECT_FALSE(t.withdrawSignal());  // nothing left to take
  t.gate.store(true);
  bvk::CPlatformThread::sleepNs(20000000);
  EXPECT_EQ(t.wakes.load(), 0);
  t.signal();
  for (int i = 0; i < 10000 && t.wakes.load() == 0; ++i) bvk::CPlatformThread::sleepNs(100000);
  EXPECT_EQ(t.wakes.load(), 1);
  t.stopThread();
}

TEST(Thread, ANamedThreadIsInTheRegistryWhileItRuns) {
  CountingThread t("net-reader");
  ASSERT_EQ(t.runThread(true), nullptr);  // real-time falls back when not permitted
  const bvk::CThreadId id = t.getThreadId();
  EXPECT_EQ(str(bvk::getThreadName(id)), "net-reader");
  t.stopThread();
  EXPECT_EQ(str(bvk::getThreadName(id)), "");
  EXPECT_EQ(str(bvk::getThreadName(12345)), "");
}

// Worker pool ----------------------------------------------------------------------------

class Job : public CWorkerThread {
 public:
  Job(std::atomic<int>* runs, int failAt) : runs(runs), failAt(failAt) {}
  [[nodiscard]] CError* run() override {
    runs->fetch_add(1);
    ++own;
    if (own == failAt)
      return BVK_ERR(nullptr, "@bvkstr_Job_run_Failed Job failed on run %1.", CString::fromInt(own, 0, 10));
    return nullptr;
  }
  std::atomic<int>* runs;
  int failAt;
  int own = 0;
};

TEST(WorkerThreadPool, JobsRunInBatchesAndTheirErrorsReachTheCaller) {
  std::atomic<int> runs{0};
  CWorkerThreadPool pool;
  std::vector<Job*> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(new Job(&runs, i == 2 ? 2 : 0));
    ASSERT_EQ(pool.addWorker(jobs.back()), nullptr);
  }
  ASSERT_EQ(pool.workerCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(jobs[i]->workerThread, pool.worker(i));

  EXPECT_EQ(pool.waitForWorkers(true), nullptr);  // nobody busy
  for (int batch = 1; batch <= 3; ++batch) {
    for (int i = 0; i < 4; ++i) pool.worker(i)->startJob();
    CError* err = pool.waitForWorkers(true);
    if (batch == 2) {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(str(err->line(0)), "Job failed on run 2.");
      ASSERT_EQ(err->lineCount(), 3);
      EXPECT_NE(str(err->line(2)).find("Sources/Core/System/CWorkerThreadPool.cpp( "), std::string::npos);
      EXPECT_EQ(jobs[2]->error, nullptr);  // taken out of the job
      CError::destroy(err);
      EXPECT_EQ(pool.waitForWorkers(true), nullptr);
    } else {
      EXPECT_EQ(err, nullptr);
    }
    EXPECT_EQ(runs.load(), 4 * batch);
  }
  pool.releaseWorkers();
  EXPECT_EQ(pool.workerCount(), 0);
}

TEST(WorkerThreadPool, JobsTakenBackBeforeTheyStartNeverRunAndTheWorkersGoOn) {
  // Whether a worker wakes before the job is taken back is up to the scheduler: each
  // round's job runs at most once, and the worker runs the next start as ever.
  std::atomic<int> runs{0};
  CWorkerThreadPool pool;
  ASSERT_EQ(pool.addWorker(new Job(&runs, 0)), nullptr);
  ASSERT_EQ(pool.addWorker(new Job(&runs, 0)), nullptr);
  int expected = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 2; ++i) pool.worker(i)->startJob();
    pool.withdrawUnstarted();
    ASSERT_EQ(pool.waitForWorkers(true), nullptr);
    const int taken = runs.load() - expected;
    ASSERT_GE(taken, 0);
    ASSERT_LE(taken, 2);
    pool.worker(round & 1)->startJob();
    ASSERT_EQ(pool.waitForWorkers(true), nullptr);
    expected += taken + 1;
    ASSERT_EQ(runs.load(), expected);
  }
  pool.releaseWorkers();
}

TEST(WorkerThreadPool, ErrorsLeftAtReleaseAreLoggedAndReleasedWorkersAreReusedLastFirst) {
  std::atomic<int> runs{0};
  CPersistentThread* last = nullptr;
  {
    coretest::LogCapture log;
    CWorkerThreadPool pool;
    ASSERT_EQ(pool.addWorker(new Job(&runs, 0)), nullptr);
    ASSERT_EQ(pool.addWorker(new Job(&runs, 1)), nullptr);
    last = pool.worker(1);
    pool.worker(0)->startJob();
    pool.worker(1)->startJob();
    pool.releaseWorkers();
    EXPECT_EQ(runs.load(), 2);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Job failed on run 1.");
  }
  CWorkerThreadPool again;
  ASSERT_EQ(again.addWorker(new Job(&runs, 0)), nullptr);
  EXPECT_EQ(again.worker(0), last);
  again.worker(0)->startJob();
  EXPECT_EQ(again.waitForWorkers(true), nullptr);
  EXPECT_EQ(runs.load(), 3);
  again.releaseWorkers();
  bvk::deletePersistentThreads();
  EXPECT_EQ(bvk::persistentThreads, nullptr);
}

}  // namespace
