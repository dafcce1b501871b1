// The platform main loop's view of a VST 3 host's Linux run loop.
//
// A Linux host offers its run loop (Steinberg::Linux::IRunLoop) through the plug frame
// it gives an editor view, and some hosts also through their host context or component
// handler; findRunLoop asks an object for it. Wrapped in this adapter it drives the
// platform main loop on the host's user-interface thread:
//
//   CHostRunLoopVST* hostLoop = CHostRunLoopVST::acquireShared(runLoop);  // on the host's thread
//   ...                                            // its driver runs the main loop's work
//   hostLoop->releaseShared();                     // the last user's release ends both
//
// Several plug-in instances (and several editor views) in one process share one host
// run loop, and a host keys its handlers by descriptor: a descriptor registered once is
// refused the second time. So every instance and view of the process uses one adapter
// per host run loop (acquireShared, counted), with one main-loop driver over it, and
// handlers of one descriptor (the X connection of every open editor) share one
// registration with the host: each of them hears the descriptor, and the registration
// goes when the last of them unregisters.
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
  Steinberg::Linux::IRunLoop* runLoop() const { return m_runLoop; }

  // ---- the process's adapters ------------------------------------------------------------
  // The process's adapter of a host run loop (the caller's reference to the run loop is
  // left alone), made with its main-loop driver attached by the first acquire and
  // counted by each further one; null when the driver cannot attach (no run loop, or
  // the host refuses the driver's descriptor). On the host's user-interface thread.
  static CHostRunLoopVST* acquireShared(Steinberg::Linux::IRunLoop* runLoop);
  // One acquire less; the last detaches the driver and ends the adapter (whatever its
  // users left registered is unregistered then).
  void releaseShared();
  // Adapters of the process alive now (for the tests).
  static int32_t sharedCount();

  // A second handler of a descriptor already registered joins its registration.
  bool registerFdHandler(CFdHandler* handler, int fd) override;
  void unregisterFdHandler(CFdHandler* handler) override;
  bool registerTimer(CTimerHandler* handler, uint64_t milliseconds) override;
  void unregisterTimer(CTimerHandler* handler) override;

 private:
  class CBridge;

  bool add(CBridge* bridge, bool timer, int fd, uint64_t milliseconds);
  void unlink(CBridge* bridge);

  Steinberg::Linux::IRunLoop* m_runLoop;
  CBridge* m_bridges = nullptr;  // registered with the host, a list through their links
  bvk::CMainLoopHostDriver* m_driver = nullptr;  // the process's adapters only
  int32_t m_users = 0;                           // acquires of a process's adapter
};
