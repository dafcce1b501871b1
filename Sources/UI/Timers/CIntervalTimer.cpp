#include "UI/Timers/CIntervalTimer.h"

#include <string>

#include "Core/System/CLog.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Views/CWindowMember.h"

namespace bvk {

CIntervalTimer::CIntervalTimer() : lastTickTime(CPlatformWindowSystem::current().clockNs()) {}

CError* CIntervalTimer::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  CWindowMember* view = CWindowMember::findNearest(this);
  if (!view) return nullptr;
  CObject* window = view->getWindowObject();
  if (!window) {
    std::string line("No parent CView for the interval timer!");
    const CString& name = getFullName();
    if (!name.isEmpty()) {
      line += " // ";
      line += CString::copyNarrow(name).c_str();
    }
    logText(line.c_str(), true);
    return nullptr;
  }
  static const CString render("render");
  static const CString handler("update-timer");
  listenObject(window->getFullName(), render, handler);
  return nullptr;
}

CError* CIntervalTimer::attrInterval(CAttrValue& value) {
  interval = value.toDouble();
  return nullptr;
}

CError* CIntervalTimer::onUpdateTimer() {
  const uint64_t now = CPlatformWindowSystem::current().clockNs();
  const double elapsed = static_cast<double>(static_cast<int64_t>(now - lastTickTime)) * 1e-9;
  if (elapsed < interval) return nullptr;
  lastTickTime = now;
  static const CString tick("tick");
  if (CError* err = sendEventNoParams(tick, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CIntervalTimer::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  info.regAttr("interval", attrIntervalHandler);
  BVK_REG_EVENT(info, "update-timer", CIntervalTimer, onUpdateTimer);
}

}  // namespace bvk
