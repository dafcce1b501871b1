#include "Audio/VST/CHostRunLoopVST.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

using Steinberg::FUnknown;
using Steinberg::tresult;
using Steinberg::uint32;
namespace SL = Steinberg::Linux;

// One registration as the host sees it: a descriptor with the handlers that share it,
// or one timer handler.
class CHostRunLoopVST::CBridge : public SL::IEventHandler, public SL::ITimerHandler {
 public:
  CBridge(int descriptor, CTimerHandler* timer) : fd(descriptor), timerKey(timer), m_timer(timer) {}
  virtual ~CBridge() = default;

  const int fd;                   // -1 for a timer
  CTimerHandler* const timerKey;  // the timer it was made for; kept after it is detached
  bool isTimer() const { return timerKey != nullptr; }
  std::vector<CFdHandler*> handlers;  // the descriptor's handlers, in registration order
  CBridge* next = nullptr;

  // From now on the host's calls reach nothing.
  void detach() {
    handlers.clear();
    m_timer = nullptr;
  }

  // A handler may unregister itself (or another) while it runs: the bridge holds itself
  // until the call returns, and a handler that left meanwhile is not called.
  void PLUGIN_API onFDIsSet(SL::FileDescriptor descriptor) override {
    addRef();
    const std::vector<CFdHandler*> now = handlers;
    for (CFdHandler* h : now)
      if (std::find(handlers.begin(), handlers.end(), h) != handlers.end()) h->onFdReady(descriptor);
    release();
  }
  void PLUGIN_API onTimer() override {
    addRef();
    if (m_timer) m_timer->onHostTimer();
    release();
  }

  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, SL::IEventHandler)
    QUERY_INTERFACE(iid, obj, SL::IEventHandler::iid, SL::IEventHandler)
    QUERY_INTERFACE(iid, obj, SL::ITimerHandler::iid, SL::ITimerHandler)
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return static_cast<uint32>(Steinberg::FUnknownPrivate::atomicAdd(m_refs, 1)); }
  uint32 PLUGIN_API release() override {
    const Steinberg::int32 left = Steinberg::FUnknownPrivate::atomicAdd(m_refs, -1);
    if (left == 0) delete this;
    return static_cast<uint32>(left);
  }

 private:
  CTimerHandler* m_timer;
  Steinberg::int32 m_refs = 1;
};

namespace {

// The process's adapters by host run loop. Never destroyed: a host may release the
// last instance from its own exit handlers.
std::mutex sharedMutex;
std::vector<CHostRunLoopVST*>& sharedLoops() {
  static auto* const loops = new std::vector<CHostRunLoopVST*>();
  return *loops;
}

}  // namespace

CHostRunLoopVST::CHostRunLoopVST(SL::IRunLoop* runLoop) : m_runLoop(runLoop) {
  if (m_runLoop) m_runLoop->addRef();
}

CHostRunLoopVST::~CHostRunLoopVST() {
  while (m_bridges) unlink(m_bridges);
  if (m_runLoop) m_runLoop->release();
}

SL::IRunLoop* CHostRunLoopVST::findRunLoop(FUnknown* hostObject) {
  if (!hostObject) return nullptr;
  void* obj = nullptr;
  if (hostObject->queryInterface(SL::IRunLoop::iid, &obj) != Steinberg::kResultOk) return nullptr;
  return static_cast<SL::IRunLoop*>(obj);
}

// ---- the process's adapters ---------------------------------------------------------------------

CHostRunLoopVST* CHostRunLoopVST::acquireShared(SL::IRunLoop* runLoop) {
  if (!runLoop) return nullptr;
  {
    std::lock_guard<std::mutex> guard(sharedMutex);
    for (CHostRunLoopVST* loop : sharedLoops()) {
      if (loop->m_runLoop != runLoop) continue;
      ++loop->m_users;
      return loop;
    }
  }
  // The driver registers with the host outside the lock: the host may call back.
  auto* loop = new CHostRunLoopVST(runLoop);
  loop->m_driver = new bvk::CMainLoopHostDriver(loop);
  if (!loop->m_driver->attach()) {
    delete loop->m_driver;
    loop->m_driver = nullptr;
    delete loop;
    return nullptr;
  }
  loop->m_users = 1;
  std::lock_guard<std::mutex> guard(sharedMutex);
  sharedLoops().push_back(loop);
  return loop;
}

void CHostRunLoopVST::releaseShared() {
  {
    std::lock_guard<std::mutex> guard(sharedMutex);
    if (--m_users > 0) return;
    auto& loops = sharedLoops();
    loops.erase(std::remove(loops.begin(), loops.end(), this), loops.end());
  }
  // The main loop's work moves to another driver (or its own thread) before the host's
  // loop is let go.
  if (m_driver) {
    m_driver->detach();
    delete m_driver;
    m_driver = nullptr;
  }
  delete this;
}

int32_t CHostRunLoopVST::sharedCount() {
  std::lock_guard<std::mutex> guard(sharedMutex);
  return static_cast<int32_t>(sharedLoops().size());
}

// ---- registrations ------------------------------------------------------------------------------

bool CHostRunLoopVST::add(CBridge* bridge, bool timer, int fd, uint64_t milliseconds) {
  const tresult r = timer ? m_runLoop->registerTimer(bridge, milliseconds)
                          : m_runLoop->registerEventHandler(bridge, fd);
  if (r != Steinberg::kResultOk) {
    bridge->detach();
    bridge->release();
    return false;
  }
  bridge->next = m_bridges;
  m_bridges = bridge;
  return true;
}

void CHostRunLoopVST::unlink(CBridge* bridge) {
  for (CBridge** link = &m_bridges; *link; link = &(*link)->next) {
    if (*link != bridge) continue;
    *link = bridge->next;
    if (bridge->isTimer())
      m_runLoop->unregisterTimer(bridge);
    else
      m_runLoop->unregisterEventHandler(bridge);
    bridge->detach();
    bridge->release();
    return;
  }
}

bool CHostRunLoopVST::registerFdHandler(CFdHandler* handler, int fd) {
  if (!m_runLoop || !handler || fd < 0) return false;
  for (CBridge* b = m_bridges; b; b = b->next) {
    if (b->isTimer() || b->fd != fd) continue;
    if (std::find(b->handlers.begin(), b->handlers.end(), handler) == b->handlers.end()) b->handlers.push_back(handler);
    return true;
  }
  auto* bridge = new CBridge(fd, nullptr);
  bridge->handlers.push_back(handler);
  return add(bridge, false, fd, 0);
}

void CHostRunLoopVST::unregisterFdHandler(CFdHandler* handler) {
  if (!m_runLoop || !handler) return;
  for (CBridge* b = m_bridges; b;) {
    CBridge* next = b->next;
    if (!b->isTimer()) {
      auto it = std::find(b->handlers.begin(), b->handlers.end(), handler);
      if (it != b->handlers.end()) {
        b->handlers.erase(it);
        if (b->handlers.empty()) unlink(b);
      }
    }
    b = next;
  }
}

bool CHostRunLoopVST::registerTimer(CTimerHandler* handler, uint64_t milliseconds) {
  if (!m_runLoop || !handler) return false;
  return add(new CBridge(-1, handler), true, -1, milliseconds);
}

void CHostRunLoopVST::unregisterTimer(CTimerHandler* handler) {
  if (!m_runLoop || !handler) return;
  for (CBridge* b = m_bridges; b; b = b->next) {
    if (b->timerKey != handler) continue;
    unlink(b);
    return;
  }
}
