// Threads, their signal and stop request, and the thread-name registry.
#include "Core/System/CThread.h"

#include <new>

#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

struct CThreadNameRegistry {
  CSpinLock lock;
  CPoolAddrMap<CString> names;
};

CThreadNameRegistry& threadNameRegistry() {
  // Never destroyed: threads may still stop during static destruction.
  static CThreadNameRegistry* registry = new (memAlloc(sizeof(CThreadNameRegistry))) CThreadNameRegistry;
  return *registry;
}

}  // namespace

void registerThreadName(CThreadId thread, const CString& name) {
  CThreadNameRegistry& r = threadNameRegistry();
  CSpinLockGuard guard(r.lock);
  if (auto* node = r.names.findOrInsert(thread)) node->value = name;
}

void unregisterThreadName(CThreadId thread) {
  CThreadNameRegistry& r = threadNameRegistry();
  CSpinLockGuard guard(r.lock);
  r.names.erase(thread);
}

CString getThreadName(CThreadId thread) {
  CThreadNameRegistry& r = threadNameRegistry();
  CSpinLockGuard guard(r.lock);
  const CString* name = r.names.get(thread);
  return name ? CString(*name) : CString();
}

// ---- CThread --------------------------------------------------------------------------

void* CThread::operator new(size_t size) noexcept { return memAlloc(size); }
void CThread::operator delete(void* block) noexcept {
  if (block) memFree(block);
}

CThread::CThread() = default;

CThread::CThread(const CString& threadName) : name(threadName) {}

CThread::~CThread() { stopThread(); }

void* CThread::threadBody(void* self) {
  CThread* t = static_cast<CThread*>(self);
  if (!t->name.isEmpty()) CPlatformThread::setCurrentName(CString::copyNarrow(t->name).c_str());
  if (CError* err = t->run()) CSystem::showErrorMessage(err);  // logs and deletes it
  return nullptr;
}

CError* CThread::runThread(bool realTime) {
  if (isRunning()) return BVK_ERR(nullptr, "@bvkstr_CThread_runThread_AlreadyRunning Thread is already running.");
  running.store(1, std::memory_order_release);
  stop.store(0, std::memory_order_release);
  if (!attrs.init(realTime)) {
    running.store(0, std::memory_order_release);
    return BVK_ERR(nullptr, "@bvkstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
  }
  CThreadId id = 0;
  if (CPlatformThread::start(id, attrs, threadBody, this) != 0) {
    running.store(0, std::memory_order_release);
    attrs.destroy();
    return BVK_ERR(nullptr, "@bvkstr_CThread_runThread_createThreadError Error creating thread.");
  }
  thread = id;
  if (!name.isEmpty()) registerThreadName(id, name);
  return nullptr;
}

void CThread::stopThread() {
  if (!isRunning()) return;
  stop.store(1, std::memory_order_release);
  signal();
  CPlatformThread::join(thread);
  attrs.destroy();
  if (!name.isEmpty()) unregisterThreadName(thread);
  running.store(0, std::memory_order_release);
}

bool CThread::waitForSignal() {
  std::unique_lock<std::mutex> lock(signalMutex);
  signalCond.wait(lock, [this] { return signalFlag != 0; });
  signalFlag = 0;
  return stop.load(std::memory_order_acquire) == 0;
}

void CThread::signal() {
  std::lock_guard<std::mutex> guard(signalMutex);
  signalFlag = 1;
  signalCond.notify_all();
}

bool CThread::withdrawSignal() {
  std::lock_guard<std::mutex> guard(signalMutex);
  if (!signalFlag || stop.load(std::memory_order_acquire)) return false;
  signalFlag = 0;
  return true;
}

}  // namespace bvk
