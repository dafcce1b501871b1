// The interval timer ("ui:interval-timer"): a timer that rides on the frames of its
// window. It listens to the window's "render" and sends "tick" on a "render" when at
// least "interval" seconds have passed since its last tick (or its creation); it
// never catches up, so one "render" gives at most one "tick".
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Objects/CObject.h"

namespace bvk {

class CIntervalTimer : public CObject {
 public:
  double interval = 0.0;    // seconds
  uint64_t lastTickTime;    // nanoseconds of the user interface's clock; set at creation

  CIntervalTimer();
  ~CIntervalTimer() override = default;

  // The CObject phase, then the timer listens to the "render" of the window of the
  // nearest view above it (logged when that view has no window; nothing at all
  // without a view).
  [[nodiscard]] CError* initChilds() override;

  // "interval": seconds (0 when unreadable).
  [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);
  // The handler of "update-timer": the tick check.
  [[nodiscard]] virtual CError* onUpdateTimer();

  BVK_ATTR_HANDLER(CIntervalTimer, attrInterval)
  static void regAttrs(CObjectClassInfo& info);
};

}  // namespace bvk
