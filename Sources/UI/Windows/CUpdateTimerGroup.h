// The timer group of one period ("ui:update-timer-group"): a child "group-timer" of
// the window shared data that owns one system timer (its child "system-timer", made
// from the run-time template named by its "timer-tag", a timer sending "tick" at the
// period given as "interval" in seconds) and, on each of its ticks, sends "tick" from
// every update timer of the group: ascending "order-asc", and among equal orders the
// one added first. A timer removed during a tick does not tick in it; one added
// during a tick ticks from the next one.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace bvk {

class CUpdateTimer;

class CUpdateTimerGroup : public CObject {
 public:
  CTarget<CObject*> systemTimer;   // ".system-timer"
  CArray<CUpdateTimer*> timers;    // by order, descending; equal orders newest first

  CUpdateTimerGroup() = default;
  ~CUpdateTimerGroup() override = default;

  // Reads "interval" (ms) and "timer-tag", creates the system timer and listens to it.
  [[nodiscard]] CError* init() override;

  // Inserts the timer before the first one of lower or equal order.
  [[nodiscard]] CError* addTimer(CUpdateTimer* timer);
  // Takes the timer out, also out of every tick in progress.
  void removeTimer(CUpdateTimer* timer);
  // The handler of "system-timer-tick".
  [[nodiscard]] virtual CError* onSystemTimerTick();

  // Stops the system timer (on) or starts it again (off): the timers of a window that
  // cannot be seen wake nobody. Starting again fires first one period later.
  void setSuspended(bool on);
  bool isSuspended() const { return m_suspended; }

  // True while a tick runs.
  bool isTicking() const { return m_tick != nullptr; }
  // The shared data dropped the empty group during one of its ticks: the group
  // releases itself (through its event bridge) once the tick is over.
  void releaseAfterTick() { m_releaseAfterTick = true; }

  static void regAttrs(CObjectClassInfo& info);

 private:
  // The timers one tick still has to tick, last first; ticks may nest (a modal loop
  // inside a listener), each with its own frame.
  struct CTickFrame {
    CArray<CUpdateTimer*> pending;
    CTickFrame* outer = nullptr;
  };
  CTickFrame* m_tick = nullptr;
  bool m_releaseAfterTick = false;
  bool m_suspended = false;
};

}  // namespace bvk
