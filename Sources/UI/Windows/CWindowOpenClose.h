// What the window shared data needs of its window opener (child ".window-opener") and
// window closer (child ".window-closer"): the opener's open request and the closer's
// close queues. The opener and closer classes implement these; the shared data finds
// them by path and talks to them only through these.
//
// Main thread only.
#pragma once
#include <cstdint>

namespace bvk {

class CAttrMap;
class CError;
class CString;

class CWindowOpenerService {
 public:
  CWindowOpenerService() = default;
  CWindowOpenerService(const CWindowOpenerService&) = delete;
  CWindowOpenerService& operator=(const CWindowOpenerService&) = delete;
  virtual ~CWindowOpenerService();

  // Files a request to instantiate the run-time template as the child of the opener
  // view with the parameters as its attributes, once the object named by the wait path
  // is gone (empty: at once); with show errors a failure is shown to the user instead
  // of being returned.
  [[nodiscard]] virtual CError* openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                             CAttrMap& params, const CString& waitPath, bool showErrors) = 0;
};

class CWindowCloserService {
 public:
  CWindowCloserService() = default;
  CWindowCloserService(const CWindowCloserService&) = delete;
  CWindowCloserService& operator=(const CWindowCloserService&) = delete;
  virtual ~CWindowCloserService();

  // A new close queue whose named object gets "perform-close-window" once every view
  // of the queue has agreed; returns its id.
  virtual int32_t createQueue(const CString& name) = 0;
  // A view that must agree.
  virtual void addToQueue(int32_t queueId, const CString& viewPath) = 0;
  // Asks every view of the queue, in order.
  [[nodiscard]] virtual CError* startQueue(int32_t queueId) = 0;
};

}  // namespace bvk
