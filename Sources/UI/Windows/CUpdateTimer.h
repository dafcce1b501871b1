// Update timers ("ui:update-timer"): user-interface objects listen to an update timer
// for a periodic "tick" at the rate given by "fps" or "interval". Timers of the same
// period (in whole milliseconds) share one timer group of the window shared data
// (CUpdateTimerGroup), whose one system timer drives them all; within a group the
// timers tick by ascending "order-asc".
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"

namespace bvk {

class CWindowSharedData;

class CUpdateTimer : public CObject {
 public:
  int32_t interval = -1;  // milliseconds; -1: not registered
  int32_t order = 0;      // "order-asc", read by init

  CUpdateTimer() = default;
  ~CUpdateTimer() override = default;

  [[nodiscard]] CError* init() override;
  // Unregisters the timer, then the CObject part.
  [[nodiscard]] CError* release() override;

  // "fps": ticks per second, clamped to [0.001, 1000]; interval = round(1000 / fps).
  [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
  // "interval": seconds; interval = round(seconds x 1000).
  [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);

  // Moves the timer to the group of the new period (below 2 ms: 1 ms). The same
  // period again changes nothing. Without the window shared data the timer stays
  // where it is (the checked reference logs the failed look-up).
  [[nodiscard]] CError* setInterval(int32_t ms);
  // Sends "tick" to the listeners.
  [[nodiscard]] CError* sendTick();

  BVK_ATTR_HANDLER(CUpdateTimer, attrFps)
  BVK_ATTR_HANDLER(CUpdateTimer, attrInterval)
  static void regAttrs(CObjectClassInfo& info);

 private:
  // The window shared data at "ui.window-shared-data", or null.
  CWindowSharedData* findSharedData();
};

}  // namespace bvk
