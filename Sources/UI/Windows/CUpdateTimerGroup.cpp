#include "UI/Windows/CUpdateTimerGroup.h"

#include "Core/System/CError.h"
#include "Core/System/CTimerQueued.h"
#include "UI/Windows/CUpdateTimer.h"

namespace bvk {

CError* CUpdateTimerGroup::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  const int32_t intervalMs = getAttrInt("interval");
  const CString timerTag(getAttrString("timer-tag"));
  CAttrMap attrs;
  if (CAttrValue* v = attrs.findOrAdd("interval")) v->setDouble(static_cast<double>(intervalMs) * 0.001);
  CObject* timer = nullptr;
  CError* err = createChild<CObject>(timer, timerTag, CString("system-timer"), true, &attrs, nullptr);
  if (timer) timer->initialAttrs = nullptr;  // the record lives on this stack only
  if (err) return BVK_NOTE(err, getFullName());
  systemTimer.init(this, CString(".system-timer"), emptyString, nullptr, emptyString);
  systemTimer.required = true;
  systemTimer.linkEvent(CString("tick"), CString("system-timer-tick"));
  return nullptr;
}

CError* CUpdateTimerGroup::addTimer(CUpdateTimer* timer) {
  int32_t at = timers.count;
  for (int32_t i = 0; i < timers.count; ++i) {
    if (timers[i]->order <= timer->order) {
      at = i;
      break;
    }
  }
  if (!timers.insertAt(at, timer))
    return BVK_NOTE(BVK_ERR(nullptr, "@bvkstr_CUpdateTimerGroup_addTimer_NoMemory No memory for timer '%1'.",
                            timer->getFullName()),
                    getFullName());
  return nullptr;
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer) {
  const int32_t i = timers.indexOf(timer);
  if (i >= 0) timers.removeAt(i);
  for (CTickFrame* f = m_tick; f; f = f->outer) {
    const int32_t j = f->pending.indexOf(timer);
    if (j >= 0) f->pending.removeAt(j);
  }
}

void CUpdateTimerGroup::setSuspended(bool on) {
  if (on == m_suspended) return;
  m_suspended = on;
  auto* timer = dynamic_cast<CTimerQueued*>(systemTimer.resolve());
  if (!timer) return;
  if (on) {
    timer->stopTimer();
    return;
  }
  if (CError* err = timer->initTimer()) CError::logAndDestroy(BVK_NOTE(err, getFullName()));
}

CError* CUpdateTimerGroup::onSystemTimerTick() {
  if (timers.count == 0) return nullptr;
  CTickFrame frame;
  if (!frame.pending.reserve(timers.count))
    return BVK_NOTE(BVK_ERR(nullptr, "@bvkstr_CUpdateTimerGroup_onSystemTimerTick_NoMemory No memory for a tick."),
                    getFullName());
  for (CUpdateTimer* t : timers) frame.pending.append(t);
  frame.outer = m_tick;
  m_tick = &frame;
  CError* result = nullptr;
  while (frame.pending.count > 0) {
    CUpdateTimer* t = frame.pending.last();
    frame.pending.removeAt(frame.pending.count - 1);
    if (CError* err = t->sendTick()) {
      result = BVK_NOTE(err, getFullName());
      break;
    }
  }
  m_tick = frame.outer;
  // Dropped by the shared data while ticking: the group goes once no tick walks it.
  if (!m_tick && m_releaseAfterTick) {
    m_releaseAfterTick = false;
    releaseBridged();
  }
  return result;
}

void CUpdateTimerGroup::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "system-timer-tick", CUpdateTimerGroup, onSystemTimerTick);
}

}  // namespace bvk
