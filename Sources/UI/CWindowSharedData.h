// The state that all windows of one editor user interface share ("ui:window-shared-
// data", the object "ui.window-shared-data" of the editor description).
//
// This is the part that needs no views: the update-timer groups (one child
// "group-timer" per period), the pointer and keyboard state and the animation clock.
// The window list, the blocked and modal state, the main and popup windows, the mouse
// view, hint and focus, the opener and closer and the image preparation pool join it
// with the window renderer.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolMap.h"
#include "UI/CHIDInfo.h"

namespace bvk {

class CUpdateTimer;
class CUpdateTimerGroup;

class CWindowSharedData : public CObject {
 public:
  CPoolIntMap<CUpdateTimerGroup*> timerGroups;  // interval (ms) -> group child
  CHIDInfo hidInfo;                             // pointer and keyboard state
  double animationTime = 0.0;                   // seconds since program start

  CWindowSharedData() = default;
  ~CWindowSharedData() override;

  // The CObject phase, then the animation clock starts.
  CError* initChilds() override;

  // Animation time := seconds since program start on the user interface's clock
  // (CPlatformWindowSystem::clockNs).
  void updateAnimationTime();

  // Files the timer in the group of its interval, creating the group from the
  // run-time template "ui:update-timer-group" when there is none.
  CError* addUpdateTimer(CUpdateTimer* timer);
  // Takes the timer out of its group; a group left empty goes with its system timer
  // (once its tick is over when the group is ticking).
  void removeUpdateTimer(CUpdateTimer* timer);
  CUpdateTimerGroup* findTimerGroup(int32_t interval) const;
};

}  // namespace bvk
