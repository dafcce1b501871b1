// The window opener: open requests, waiting for older windows, the update timer.
#include "UI/Windows/CWindowOpener.h"

#include <memory>

#include "Core/Startup/ProcessGlobals.h"
#include <cstdio>

#include "Core/System/CLog.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Views/CView.h"

namespace bvk {

namespace {

const CString& openerTick() {
  static const CString name("tick");
  return name;
}

}  // namespace

CWindowOpener::~CWindowOpener() = default;

double CWindowOpener::now() {
  const uint64_t ns = CPlatformWindowSystem::current().clockNs();
  return static_cast<double>(static_cast<int64_t>(ns - startTimeNs)) * 1e-9;
}

CError* CWindowOpener::openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                                  CAttrMap& params, const CString& waitPath, bool showErrors) {
  CRequest* request = nullptr;
  for (int32_t i = 0; i < requests.getCount() && !request; ++i)
    if (requests[i]->openerPath == openerPath && requests[i]->templateName == templateName) request = requests[i];
  if (!request) {
    std::unique_ptr<CRequest> fresh(new CRequest());
    request = fresh.get();
    if (!requests.append(fresh)) return BVK_ERR(nullptr, "@bvkstr_CWindowOpener_openWindow_Memory Out of memory.");
  }
  request->openerPath = openerPath;
  request->templateName = templateName;
  request->childName = childName;
  request->params = params;
  request->showErrors = showErrors;
  request->waitPath = waitPath;
  request->requestTime = now();
  request->waitTimeout = getAttrDouble("wait-timeout");
  if (CError* err = onUpdateTimer()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowOpener::onUpdateTimer() {
  CArray<uint8_t> keep;  // per request looked at in this pass: it waits on
  CError* failure = nullptr;
  int32_t i = 0;
  for (; i < requests.getCount(); ++i) {
    CRequest* request = requests[i];
    CObject* opener = findObject(request->openerPath);
    CObject* waited = nullptr;
    if (!request->waitPath.isEmpty()) waited = opener ? opener->findObject(request->waitPath) : findObject(request->waitPath);
    if (!waited) {
      // A copy: opening may file new requests.
      CRequest copy = *request;
      if (CError* err = openRequest(copy)) {
        failure = err;
        break;
      }
    }
    keep.append(waited && now() - request->requestTime <= request->waitTimeout ? 1 : 0);
  }
  int32_t staying = 0;
  for (uint8_t k : keep) staying += k;
  if (failure) {
    // The requests opened in this pass and the failing one go; the others wait on.
    char line[160];
    std::snprintf(line, sizeof line, "Window open request failed; %d request(s) of this pass dropped", i + 1 - staying);
    logTextNoted(line, getFullName());
    requests.removeAt(i);
  }
  for (int32_t k = keep.count - 1; k >= 0; --k)
    if (!keep[k]) requests.removeAt(k);
  if (CError* err = updateTimerState()) {
    if (!failure) return BVK_NOTE(err, getFullName());
    CError::logAndDestroy(err);
  }
  if (failure) return BVK_NOTE(failure, getFullName());
  return nullptr;
}

CError* CWindowOpener::openRequest(CRequest& request) {
  CView* opener = dynamic_cast<CView*>(findObject(request.openerPath));
  if (!opener) return nullptr;
  CObject* child = nullptr;
  if (CError* err = opener->createChild(child, request.templateName, request.childName, false, nullptr, &request.params)) {
    if (!request.showErrors) return BVK_NOTE(err, getFullName());
    opener->showError(err, emptyString, true);
    return nullptr;
  }
  int32_t local = child->getAttrBool("is-local-popup") ? 1 : 0;
  if (child->getAttrBool("is-popup-window")) {
    local = 1;
    CView* top = opener->rootView ? opener->rootView : opener;
    const CString& windowPath = top->getAttrString("window");
    if (CObject* window = windowPath.isEmpty() ? nullptr : top->findObject(windowPath)) {
      CAttrMap changed;
      changed.findOrAdd("opener")->setString(opener->getFullName());
      changed.findOrAdd("popup")->setString(child->getFullName());
      if (CError* err = window->runEvent(CString("popup-changed"), changed)) return BVK_NOTE(err, getFullName());
    }
  }
  CAttrMap created;
  created.findOrAdd("is-local-popup")->setInt(local);
  created.findOrAdd("window")->setString(child->getAttrString("window"));
  created.findOrAdd("window-tag")->setString(request.templateName);
  if (CError* err = opener->runEvent(CString("popup-created"), created)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowOpener::updateTimerState() {
  if (!requests.empty() && !updateTimer) {
    CAttrMap attrs;
    attrs.findOrAdd("interval")->setInt(getAttrInt("update-interval"));
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), false, nullptr, &attrs)) {
      if (timer) destroyTree(timer);
      return BVK_NOTE(err, getFullName());
    }
    updateTimer = timer;
    listenObject(timer->getFullName(), openerTick(), CString("update-timer"));
  } else if (requests.empty() && updateTimer) {
    unlistenObject(updateTimer->getFullName(), openerTick());
    destroyTree(updateTimer);
    updateTimer = nullptr;
  }
  return nullptr;
}

void CWindowOpener::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "update-timer", CWindowOpener, onUpdateTimer);
}

}  // namespace bvk
