#include "Audio/VST/CHostRunLoopVST.h"

#include "pluginterfaces/gui/iplugview.h"

using Steinberg::FUnknown;
using Steinberg::tresult;
using Steinberg::uint32;
namespace SL = Steinberg::Linux;

// One handler as the host sees it: an event handler or a timer handler.
class CHostRunLoopVST::CBridge : public SL::IEventHandler, public SL::ITimerHandler {
 public:
  CBridge(CFdHandler* fd, CTimerHandler* timer)
      : key(fd ? static_cast<void*>(fd) : static_cast<void*>(timer)),
        isTimer(timer != nullptr),
        m_fd(fd),
        m_timer(timer) {}
  virtual ~CBridge() = default;

  // The handler it was made for and its kind; kept after it is detached.
  void* const key;
  const bool isTimer;
  CBridge* next = nullptr;

  // From now on the host's calls reach nothing.
  void detach() {
    m_fd = nullptr;
    m_timer = nullptr;
  }

  // The handler may unregister itself while it runs: the bridge holds itself until the
  // call returns.
  void PLUGIN_API onFDIsSet(SL::FileDescriptor fd) override {
    addRef();
    if (m_fd) m_fd->onFdReady(fd);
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
  CFdHandler* m_fd;
  CTimerHandler* m_timer;
  Steinberg::int32 m_refs = 1;
};

CHostRunLoopVST::CHostRunLoopVST(SL::IRunLoop* runLoop) : m_runLoop(runLoop) {
  if (m_runLoop) m_runLoop->addRef();
}

CHostRunLoopVST::~CHostRunLoopVST() {
  while (m_bridges) remove(m_bridges->key, m_bridges->isTimer);
  if (m_runLoop) m_runLoop->release();
}

SL::IRunLoop* CHostRunLoopVST::findRunLoop(FUnknown* hostObject) {
  if (!hostObject) return nullptr;
  void* obj = nullptr;
  if (hostObject->queryInterface(SL::IRunLoop::iid, &obj) != Steinberg::kResultOk) return nullptr;
  return static_cast<SL::IRunLoop*>(obj);
}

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

void CHostRunLoopVST::remove(void* handler, bool timer) {
  for (CBridge** link = &m_bridges; *link; link = &(*link)->next) {
    CBridge* b = *link;
    if (b->key != handler || b->isTimer != timer) continue;
    *link = b->next;
    if (timer)
      m_runLoop->unregisterTimer(b);
    else
      m_runLoop->unregisterEventHandler(b);
    b->detach();
    b->release();
    return;
  }
}

bool CHostRunLoopVST::registerFdHandler(CFdHandler* handler, int fd) {
  if (!m_runLoop || !handler) return false;
  return add(new CBridge(handler, nullptr), false, fd, 0);
}

void CHostRunLoopVST::unregisterFdHandler(CFdHandler* handler) {
  if (m_runLoop && handler) remove(handler, false);
}

bool CHostRunLoopVST::registerTimer(CTimerHandler* handler, uint64_t milliseconds) {
  if (!m_runLoop || !handler) return false;
  return add(new CBridge(nullptr, handler), true, -1, milliseconds);
}

void CHostRunLoopVST::unregisterTimer(CTimerHandler* handler) {
  if (m_runLoop && handler) remove(handler, true);
}
