// The platform main loop's view of a VST 3 host's Linux run loop.
//
// A Linux host offers its run loop (Steinberg::Linux::IRunLoop) through the plug frame
// it gives an editor view, and some hosts also through their host context or component
// handler; findRunLoop asks an object for it. Wrapped in this adapter it drives the
// platform main loop on the host's user-interface thread:
//
//   CHostRunLoopVST hostLoop(runLoop);             // e.g. found in the plug frame
//   bvk::CMainLoopHostDriver driver(&hostLoop);
//   driver.attach();                               // on the host's thread
//   ...
//   driver.detach();                               // before the adapter goes
//
// Each registered handler is handed to the host as a small reference-counted object;
// unregistering detaches it, so that a host that keeps its reference a little longer
// calls nothing.
#pragma once
#include <cstdint>

#include "Platform/CMainLoop.h"

namespace Steinberg {
class FUnknown;
namespace Linux {
class IRunLoop;
}
}  // namespace Steinberg

class CHostRunLoopVST : public bvk::CHostRunLoop {
 public:
  // Keeps a reference to the run loop.
  explicit CHostRunLoopVST(Steinberg::Linux::IRunLoop* runLoop);
  // Unregisters whatever is still registered and releases the run loop.
  ~CHostRunLoopVST() override;
  CHostRunLoopVST(const CHostRunLoopVST&) = delete;
  CHostRunLoopVST& operator=(const CHostRunLoopVST&) = delete;

  // The run loop that an object of the host offers, with a reference for the caller;
  // null when it offers none (or the object is null).
  static Steinberg::Linux::IRunLoop* findRunLoop(Steinberg::FUnknown* hostObject);
  // Whether this adapter drives that run loop.
  bool drives(const Steinberg::Linux::IRunLoop* runLoop) const { return runLoop == m_runLoop; }

  bool registerFdHandler(CFdHandler* handler, int fd) override;
  void unregisterFdHandler(CFdHandler* handler) override;
  bool registerTimer(CTimerHandler* handler, uint64_t milliseconds) override;
  void unregisterTimer(CTimerHandler* handler) override;

 private:
  class CBridge;

  bool add(CBridge* bridge, bool timer, int fd, uint64_t milliseconds);
  void remove(void* handler, bool timer);

  Steinberg::Linux::IRunLoop* m_runLoop;
  CBridge* m_bridges = nullptr;  // registered with the host, a list through their links
};
