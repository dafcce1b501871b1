// Persistent worker threads, their jobs, the pool that lends them and the process-wide
// free list of idle workers.
#include <new>

#include "Core/System/CThread.h"
#include "Platform/CMemPool.h"

namespace bvk {

CPersistentThread* persistentThreads = nullptr;

std::recursive_mutex& persistentThreadsMutex() {
  // Never destroyed: the plug-in's teardown may still empty the list at exit.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex* mutex = new (storage) std::recursive_mutex;
  return *mutex;
}

void deletePersistentThreads() {
  std::lock_guard<std::recursive_mutex> guard(persistentThreadsMutex());
  CPersistentThread* head = persistentThreads;
  persistentThreads = nullptr;
  delete head;
}

// ---- jobs -----------------------------------------------------------------------------

void* CWorkerThread::operator new(size_t size) noexcept { return memAlloc(size); }
void CWorkerThread::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CWorkerThread::~CWorkerThread() { CError::destroy(error); }

// ---- persistent threads ---------------------------------------------------------------

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread() {
  // The chain first (iteratively, however long it is).
  while (CPersistentThread* n = next) {
    next = n->next;
    n->next = nullptr;
    delete n;
  }
  // The thread stops before its job goes, so that a job is never deleted under a run.
  stopThread();
  delete job;
  job = nullptr;
}

CError* CPersistentThread::run() {
  for (;;) {
    if (!waitForSignal()) return nullptr;
    if (CWorkerThread* j = job) {
      CError* err = j->run();
      if (j->error) {
        // An error that nobody collected before the job ran again.
        j->error->log();
        CError::destroy(j->error);
      }
      j->error = err;
    }
    std::mutex* pl = poolLock;
    if (!pl) continue;
    pl->lock();
    busy = 0;
    if (waitingFlag && *waitingFlag) {
      *waitingFlag = 0;
      std::lock_guard<std::mutex> guard(wake->wakeMutex);
      wake->wakeFlag = 1;
      wake->wakeCond.notify_all();
    }
    pl->unlock();
  }
}

void CPersistentThread::startJob() {
  if (poolLock) {
    poolLock->lock();
    busy = 1;
    poolLock->unlock();
  }
  signal();
}

// ---- pool -----------------------------------------------------------------------------

CWorkerThreadPool::~CWorkerThreadPool() { releaseWorkers(); }

CError* CWorkerThreadPool::addWorker(CWorkerThread* job) {
  CPersistentThread* w = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(persistentThreadsMutex());
    w = persistentThreads;
    if (w) {
      persistentThreads = w->next;
      w->next = nullptr;
    } else {
      w = new CPersistentThread();
      if (!w) return BVK_ERR(nullptr, "@bvkstr_CWorkerThreadPool_addWorker_NoMemory No memory for a worker thread.");
      if (CError* err = w->runThread(false)) {
        delete w;
        return BVK_PASS(err);
      }
    }
  }
  if (job) job->workerThread = w;
  w->poolLock = &lock;
  w->wake = this;
  w->waitingFlag = &waiting;
  if (w->job && w->job != job) delete w->job;
  w->job = job;
  std::lock_guard<std::mutex> guard(lock);
  workers.append(w);
  return nullptr;
}

CError* CWorkerThreadPool::waitForWorkers(bool wait) {
  for (;;) {
    lock.lock();
    bool anyBusy = false;
    for (int32_t i = 0; i < workers.count; ++i) {
      CPersistentThread* w = workers[i];
      if (w->busy) {
        anyBusy = true;
        continue;
      }
      CWorkerThread* j = w->job;
      if (!j || !j->error) continue;
      CError* err = j->error;
      j->error = nullptr;
      if (wait) {
        lock.unlock();
        return BVK_PASS(err);
      }
      CError::logAndDestroy(err);
    }
    if (!anyBusy) {
      waiting = 0;
      lock.unlock();
      return nullptr;
    }
    waiting = 1;
    lock.unlock();
    std::unique_lock<std::mutex> wl(wakeMutex);
    wakeCond.wait(wl, [this] { return wakeFlag != 0; });
    wakeFlag = 0;
  }
}

void CWorkerThreadPool::withdrawUnstarted() {
  // Under the pool lock, as a worker clears its busy flag after its run: one that has
  // consumed its signal runs its job and is waited for.
  std::lock_guard<std::mutex> guard(lock);
  for (int32_t i = 0; i < workers.count; ++i) {
    CPersistentThread* w = workers[i];
    if (w->busy && w->withdrawSignal()) w->busy = 0;
  }
}

void CWorkerThreadPool::releaseWorkers() {
  CError::logAndDestroy(waitForWorkers(false));
  for (int32_t i = 0; i < workers.count; ++i) {
    CPersistentThread* w = workers[i];
    delete w->job;
    w->job = nullptr;
    w->poolLock = nullptr;
    w->wake = nullptr;
    w->waitingFlag = nullptr;
    std::lock_guard<std::recursive_mutex> guard(persistentThreadsMutex());
    w->next = persistentThreads;
    persistentThreads = w;
  }
  lock.lock();
  workers.clear();
  lock.unlock();
}

}  // namespace bvk
