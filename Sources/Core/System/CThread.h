// Threads with a wake-up signal and a stop request, the registry of thread names, and
// the pool of persistent worker threads that run jobs.
//
// A typical job cycle:
//   CWorkerThreadPool pool;
//   pool.addWorker(new CMyJob(...));            // once per job; the pool's worker owns it
//   for each batch: worker->startJob() on the workers, then pool.waitForWorkers(true)
//   pool.releaseWorkers();                      // workers go back to the free list
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Platform/CPlatformThread.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CWorkerThread;
class CWorkerThreadPool;

// One platform thread running run(). Other threads wake it with signal(); the signal
// is one flag, so several signals before the thread waits count as one.
//
// A derived class must stop the thread (stopThread) in its own destructor: by the time
// ~CThread runs, the derived part that run() uses is gone.
class CThread : public CCheckedObject {
 public:
  CThread();
  explicit CThread(const CString& name);
  ~CThread() override;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // The thread body; an error it returns goes to CSystem::showErrorMessage.
  [[nodiscard]] virtual CError* run() = 0;

  // Starts the thread (real-time scheduling when asked; no caller asks).
  [[nodiscard]] CError* runThread(bool realTime);
  // Asks a running thread to stop, wakes it and joins it; nothing when not running.
  void stopThread();
  // On the thread: waits for the signal and consumes it; false when a stop was asked.
  bool waitForSignal();
  // Any thread: sets the signal and wakes the thread.
  void signal();
  // Any thread: takes back a signal the thread has not consumed yet (true), so that it
  // sleeps on; false once the thread has taken it, or when a stop was asked.
  bool withdrawSignal();

  bool isRunning() const { return running.load(std::memory_order_acquire) != 0; }
  bool isStopRequested() const { return stop.load(std::memory_order_acquire) != 0; }
  const CString& getName() const { return name; }
  CThreadId getThreadId() const { return thread; }

 protected:
  CThreadId thread = 0;
  std::mutex signalMutex;
  std::condition_variable signalCond;
  int32_t signalFlag = 0;  // guarded by signalMutex
  CPlatformThreadAttrs attrs;
  std::atomic<uint8_t> running{0};
  std::atomic<uint8_t> stop{0};
  CString name;

 private:
  static void* threadBody(void* self);
};

class CPersistentThreadBase : public CThread {
 public:
  using CThread::CThread;
  // Marks the worker busy and wakes it to run its job.
  virtual void startJob() = 0;
};

// A pooled worker: runs its job each time it is started, and lives on in the
// process-wide free list between pools.
class CPersistentThread : public CPersistentThreadBase {
 public:
  CPersistentThread();
  // Deletes the rest of its free-list chain, stops and joins the thread, then deletes
  // its job.
  ~CPersistentThread() override;

  [[nodiscard]] CError* run() override;
  void startJob() override;

  CPersistentThread* next = nullptr;  // following thread of the free list (owned)
  std::mutex* poolLock = nullptr;     // the owning pool's lock
  CWorkerThread* job = nullptr;       // owned
  CWorkerThreadPool* wake = nullptr;  // the pool's mutex, condition and wake flag
  uint8_t* waitingFlag = nullptr;     // the pool's waiting flag
  uint8_t busy = 0;                   // guarded by the pool lock
};

// A job of a worker thread.
class CWorkerThread : public CCheckedObject {
 public:
  CWorkerThread() = default;
  ~CWorkerThread() override;
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  [[nodiscard]] virtual CError* run() = 0;

  CError* error = nullptr;                // of the last run (owned)
  CPersistentThread* workerThread = nullptr;
};

class CWorkerThreadPool {
 public:
  CWorkerThreadPool() = default;
  // Releases the workers still lent.
  ~CWorkerThreadPool();
  CWorkerThreadPool(const CWorkerThreadPool&) = delete;
  CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

  // Lends a worker (the last released one first, else a new "worker-thread") to the
  // job, which the worker then owns.
  [[nodiscard]] CError* addWorker(CWorkerThread* job);
  // Collects the jobs' errors and waits until no worker is busy. With wait, the first
  // error met is returned at once (taken out of its job); without, every error is
  // logged and deleted.
  [[nodiscard]] CError* waitForWorkers(bool wait);
  // Takes back the jobs of the workers that have not woken up to them yet: for a job
  // that shares out work the caller has finished, so that it waits only for the
  // workers already at work rather than for others to wake up and find nothing left.
  void withdrawUnstarted();
  // Waits for the workers, deletes their jobs and returns them to the free list.
  void releaseWorkers();

  int32_t workerCount() const { return workers.count; }
  CPersistentThread* worker(int32_t index) const { return workers[index]; }

  // Guards workers and every worker's busy flag. A blocking mutex: the pool's threads
  // (render and preparation threads) share their cores with others, and a thread that
  // spun while the holder was descheduled would burn its whole time slice.
  std::mutex lock;
  CArray<CPersistentThread*> workers;
  std::mutex wakeMutex;
  std::condition_variable wakeCond;
  uint8_t wakeFlag = 0;              // guarded by wakeMutex
  uint8_t waiting = 0;               // guarded by lock
};

// ---- process-wide state ---------------------------------------------------------------

// Head of the free list of idle persistent threads, guarded by persistentThreadsMutex.
extern CPersistentThread* persistentThreads;
std::recursive_mutex& persistentThreadsMutex();
// Deletes every thread of the free list (plug-in teardown).
void deletePersistentThreads();

// Thread-name registry (guarded by its own spin lock).
void registerThreadName(CThreadId thread, const CString& name);
void unregisterThreadName(CThreadId thread);
CString getThreadName(CThreadId thread);

}  // namespace bvk
