// The window opener ("ui:window-opener", the child ".window-opener" of the window
// shared data): opens popup and stand-alone windows on request by instantiating a
// run-time template under the view that asks for it. A request may wait until an
// older window object (its wait path) is gone, at most "wait-timeout" seconds; while
// requests wait, a child "update-timer" (an interval timer from the template named by
// "interval-timer-tag", every "update-interval" seconds) looks at them again.
//
// A request for the same opener and template as a waiting one refreshes that one
// (child name, parameters, wait path, its waiting time starts again).
//
// When opening a window fails, the requests opened in the same pass and the failing
// one are dropped (one log line), and the timer goes on with the requests that still
// wait: keeping them would open the opened windows again on the next tick and retry
// the failing one for ever.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/COwnedArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Windows/CWindowOpenClose.h"

namespace bvk {

class CWindowOpener : public CObject, public CWindowOpenerService {
 public:
  struct CRequest {
    CString openerPath;
    CString templateName;
    CString childName;
    CAttrMap params;
    bool showErrors = false;
    CString waitPath;
    double requestTime = 0.0;  // seconds since program start
    double waitTimeout = 0.0;
  };

  COwnedArray<CRequest> requests;   // oldest first
  CObject* updateTimer = nullptr;  // child "update-timer" while requests wait

  CWindowOpener() = default;
  ~CWindowOpener() override;

  // CWindowOpenerService: files the request (or refreshes the waiting one of the same
  // opener and template) and processes the requests at once.
  [[nodiscard]] CError* openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                     CAttrMap& params, const CString& waitPath, bool showErrors) override;
  // Opens the requests whose waited-for object is gone, drops those that waited too
  // long, then keeps the update timer in step (event "update-timer").
  [[nodiscard]] virtual CError* onUpdateTimer();
  // Instantiates the request's template under its opener view and tells the opener
  // ("popup-created") and, for a popup window, the opener's window ("popup-changed").
  [[nodiscard]] CError* openRequest(CRequest& request);
  // Creates the update timer while requests wait and removes it when none does.
  [[nodiscard]] CError* updateTimerState();

  // Seconds since program start on the user interface's clock.
  static double now();

  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
