#include "Core/System/CTimerQueued.h"

#include <cmath>

#include "Core/System/CError.h"

namespace bvk {

namespace {

const CString& timerTickEvent() {
  static const CString name("tick");
  return name;
}

double timerReadDouble(CAttrValue& value) {
  double d = 0.0;
  return value.readDouble(d) ? d : 0.0;
}

}  // namespace

CTimerQueued::~CTimerQueued() { stopTimer(); }

CError* CTimerQueued::release() {
  stopTimer();
  return CObject::release();
}

CError* CTimerQueued::attrFps(CAttrValue& value) {
  const double rate = timerReadDouble(value);
  // A rate below 0.001 (also 0, negative or not a number) ticks every 1000 s.
  const double p = rate >= 0.001 ? 1.0 / std::fmin(rate, 1000.0) : 1000.0;
  if (CError* err = applyPeriod(p)) return BVK_PASS(err);
  return nullptr;
}

CError* CTimerQueued::attrInterval(CAttrValue& value) {
  const double v = timerReadDouble(value);
  if (CError* err = applyPeriod(v >= 0.001 ? v : 0.001)) return BVK_PASS(err);
  return nullptr;
}

CError* CTimerQueued::attrIsHighPrecision(CAttrValue& value) { return nullptr; }

CError* CTimerQueued::applyPeriod(double p) {
  const double q = period;
  // The same period (to the last bits) keeps the running timer and its phase.
  if (std::fabs(p - q) <= (std::fabs(q) + std::fabs(p)) * 2.2204461e-16) return nullptr;
  period = p;
  if (CError* err = initTimer()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CTimerQueued::initTimer() {
  stopTimer();
  if (period <= 0.0) return nullptr;
  timerCallback = timerProc;
  const int32_t status = CMainLoop::installTimer(period, timerCallback, this, timerRef);
  const int16_t status16 = static_cast<int16_t>(status);
  if (status16 != 0) {
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CTimerQueued_initTimer_createTimer Timer creation error %1.",
                        CString::fromInt16(status16, 0, 10));
  }
  timerInstalled = 1;
  return nullptr;
}

void CTimerQueued::stopTimer() {
  if (!timerInstalled) return;
  CMainLoop::removeTimer(timerRef);
  timerInstalled = 0;
}

void CTimerQueued::timerProc(CMainLoopTimerRef timer, void* userData) {
  CTimerQueued* self = static_cast<CTimerQueued*>(userData);
  CError::logAndDestroy(self->sendEventNoParams(timerTickEvent(), sendAlwaysPost));
}

CError* CTimerQueued::attrFpsHandler(CObject* object, CAttrValue& value) {
  CTimerQueued* t = static_cast<CTimerQueued*>(object);
  if (CError* err = t->attrFps(value)) return BVK_NOTE(err, t->getFullName());
  return nullptr;
}

CError* CTimerQueued::attrIntervalHandler(CObject* object, CAttrValue& value) {
  CTimerQueued* t = static_cast<CTimerQueued*>(object);
  if (CError* err = t->attrInterval(value)) return BVK_NOTE(err, t->getFullName());
  return nullptr;
}

CError* CTimerQueued::attrIsHighPrecisionHandler(CObject* object, CAttrValue& value) {
  CTimerQueued* t = static_cast<CTimerQueued*>(object);
  if (CError* err = t->attrIsHighPrecision(value)) return BVK_NOTE(err, t->getFullName());
  return nullptr;
}

void CTimerQueued::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("fps", attrFpsHandler);
  info.regAttr("interval", attrIntervalHandler);
  info.regAttr("is-high-precision", attrIsHighPrecisionHandler);
}

}  // namespace bvk
