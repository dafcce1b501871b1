#include "UI/Windows/CUpdateTimer.h"

#include <cmath>
#include <cstdint>

#include "Core/Objects/CTarget.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

const CString& updateTimerTickEvent() {
  static const CString name("tick");
  return name;
}

// Milliseconds of a period, rounded half away from zero and kept in the i32 range.
int32_t updateTimerRoundMs(double ms) {
  const double r = std::round(ms);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

}  // namespace

CError* CUpdateTimer::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  order = getAttrInt("order-asc");
  return nullptr;
}

CError* CUpdateTimer::release() {
  if (interval != -1) {
    if (CWindowSharedData* shared = findSharedData()) shared->removeUpdateTimer(this);
    interval = -1;
  }
  if (CError* err = CObject::release()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUpdateTimer::attrFps(CAttrValue& value) {
  double fps = value.toDouble();
  if (!(fps >= 0.001)) fps = 0.001;  // also a value that is not a number
  if (fps > 1000.0) fps = 1000.0;
  if (CError* err = setInterval(updateTimerRoundMs(1000.0 / fps))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUpdateTimer::attrInterval(CAttrValue& value) {
  if (CError* err = setInterval(updateTimerRoundMs(value.toDouble() * 1000.0))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUpdateTimer::setInterval(int32_t ms) {
  if (ms < 2) ms = 1;
  if (ms == interval) return nullptr;
  CWindowSharedData* shared = findSharedData();
  if (!shared) return nullptr;
  shared->removeUpdateTimer(this);
  interval = ms;
  if (CError* err = shared->addUpdateTimer(this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CUpdateTimer::sendTick() {
  if (CError* err = sendEventNoParams(updateTimerTickEvent(), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CWindowSharedData* CUpdateTimer::findSharedData() {
  static const CString path("ui.window-shared-data");
  CTarget<CWindowSharedData*> shared;
  shared.init(this, path, emptyString, nullptr, emptyString);
  shared.required = true;
  CWindowSharedData* found = shared.resolve();
  shared.reset();
  return found;
}

void CUpdateTimer::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("fps", attrFpsHandler);
  info.regAttr("interval", attrIntervalHandler);
}

}  // namespace bvk
