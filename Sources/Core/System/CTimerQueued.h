// The periodic timer object of the descriptions ("core:timer"): a repeating main-loop
// timer sends the event "tick" from the timer object at the period set by "fps" (ticks
// per second, 0.001..1000) or "interval" (seconds, at least 0.001). The tick is always
// posted through the listeners' event bridges, never called directly.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"
#include "Platform/CMainLoop.h"

namespace bvk {

class CTimerQueued : public CObject {
 public:
  double period = 0.0;  // seconds; 0: no timer
  uint8_t timerInstalled = 0;
  CMainLoopTimerProc timerCallback = nullptr;
  CMainLoopTimerRef timerRef = 0;

  CTimerQueued() = default;
  // Stops the platform timer, so that a timer deleted without release never fires on
  // a dead object.
  ~CTimerQueued() override;

  // Stops the timer, then the CObject part.
  [[nodiscard]] CError* release() override;

  [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
  [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);
  // Accepted and ignored.
  [[nodiscard]] virtual CError* attrIsHighPrecision(CAttrValue& value);

  // Removes any installed timer and installs one for the current period (none for 0).
  [[nodiscard]] CError* initTimer();
  // Removes the installed timer, if any.
  void stopTimer();
  // The main-loop callback; the user data is the timer object.
  static void timerProc(CMainLoopTimerRef timer, void* userData);

  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* applyPeriod(double newPeriod);
  [[nodiscard]] static CError* attrFpsHandler(CObject* object, CAttrValue& value);
  [[nodiscard]] static CError* attrIntervalHandler(CObject* object, CAttrValue& value);
  [[nodiscard]] static CError* attrIsHighPrecisionHandler(CObject* object, CAttrValue& value);
};

}  // namespace bvk
