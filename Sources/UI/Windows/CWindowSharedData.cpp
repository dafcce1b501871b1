// The window shared data: clock, windows, modal blocking, opener and closer, update
// timers (the mouse tracking: CWindowSharedDataMouse.cpp).
#include "UI/Windows/CWindowSharedData.h"

#include <cmath>

#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {

CWindowOpenerService::~CWindowOpenerService() = default;
CWindowCloserService::~CWindowCloserService() = default;

namespace {

const CString& isBlockedName() {
  static const CString name("is-blocked");
  return name;
}

}  // namespace

CWindowSharedData::~CWindowSharedData() {
  for (CScaleGroup* group : scaleGroups) memDelete(group);
  scaleGroups.clear();
  // The groups are children and go with the tree.
  timerGroups.destroy();
}

CError* CWindowSharedData::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  windowCloser.init(this, CString(".window-closer"), emptyString, this, emptyString);
  windowCloser.required = true;
  windowOpener.init(this, CString(".window-opener"), emptyString, this, emptyString);
  windowOpener.required = true;
  updateAnimationTime();
  return nullptr;
}

void CWindowSharedData::updateAnimationTime() {
  const uint64_t now = CPlatformWindowSystem::current().clockNs();
  animationTime = static_cast<double>(static_cast<int64_t>(now - startTimeNs)) * 1e-9;
}

// ---- windows --------------------------------------------------------------------------

CWindowRenderer* CWindowSharedData::resolveWindow(const CString& path) {
  return path.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(path));
}

CError* CWindowSharedData::resolveWindows(CArray<CWindowRenderer*>& out) {
  out.clear();
  for (int32_t i = 0; i < windowList.count; ++i) {
    CWindowRenderer* w = nullptr;
    if (CError* err = findObjectChecked<CWindowRenderer>(w, *windowList[i])) return BVK_NOTE(err, getFullName());
    out.append(w);
  }
  return nullptr;
}

CError* CWindowSharedData::addWindow(CWindowRenderer* window) {
  windowList.addCopy(window->getFullName());
  if (CError* err = updateBlockedWindows()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::removeWindow(CWindowRenderer* window) {
  const CString& name = window->getFullName();
  for (int32_t i = 0; i < windowList.count; ++i) {
    if (*windowList[i] == name) {
      windowList.removeAt(i);
      break;
    }
  }
  if (CError* err = updateBlockedWindows()) return BVK_NOTE(err, getFullName());
  // The pointer may rest where the window was.
  followPointerSoon();
  // The process belongs to the host, also for a stand-alone main window: it is only
  // forgotten.
  if (resolveWindow(mainWindowPath) == window) mainWindowPath = CString();
  return nullptr;
}

CError* CWindowSharedData::updateBlockedWindows() {
  CArray<CWindowRenderer*> windows;
  if (CError* err = resolveWindows(windows)) return BVK_PASS(err);
  CWindowRenderer* modal = nullptr;
  for (int32_t i = windows.count - 1; i >= 0 && !modal; --i) {
    CView* view = windows[i]->rootView;
    if (view && view->getAttrBool("is-modal-window")) modal = windows[i];
  }
  const CString modalView = modal && modal->rootView ? modal->rootView->getFullName() : CString();
  for (CWindowRenderer* w : windows) {
    CView* view = w->rootView;
    if (!view) continue;
    int32_t blocked = 0;
    if (modal && w != modal && !view->isDescendantOf(modalView)) blocked = 1;
    if (CError* err = view->setAttrInt(isBlockedName(), blocked, true)) return BVK_NOTE(err, getFullName());
  }
  if (!modal) return nullptr;
  if (CError* err = changeHintView(nullptr, nullptr)) return BVK_NOTE(err, getFullName());
  if (CError* err = setMouseView(nullptr)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::closeWindowTree(CWindowRenderer* window) {
  CWindowCloserService* closer = windowCloser.resolve();
  if (!closer)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowSharedData_closeWindowTree_NoCloser Unable to find the window closer.");
  CArray<CWindowRenderer*> windows;
  if (CError* err = resolveWindows(windows)) return BVK_PASS(err);
  const CString tree = window->rootView ? window->rootView->getFullName() : window->getFullName();
  const int32_t queue = closer->createQueue(window->getFullName());
  for (int pass = 0; pass < 2; ++pass) {
    const bool modalPass = pass == 0;
    for (int32_t i = windows.count - 1; i >= 0; --i) {
      CView* view = windows[i]->rootView;
      if (!view || !view->isSelfOrDescendantOf(tree)) continue;
      if (view->getAttrBool("is-modal-window") == modalPass) closer->addToQueue(queue, view->getFullName());
    }
  }
  if (CError* err = closer->startQueue(queue)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window) {
  mainWindowPath = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getMainWindow() { return resolveWindow(mainWindowPath); }

void CWindowSharedData::setPopup(CObject* opener, CWindowRenderer* popup) {
  popupOpenerPath = opener ? opener->getFullName() : CString();
  popupWindowPath = popup ? popup->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getPopupWindow() { return resolveWindow(popupWindowPath); }

CView* CWindowSharedData::getPopupView() {
  CWindowRenderer* popup = getPopupWindow();
  return popup ? popup->rootView : nullptr;
}

void CWindowSharedData::setPressedWindow(CWindowRenderer* window) {
  pressedWindowPath = window ? window->getFullName() : CString();
}

CWindowRenderer* CWindowSharedData::getPressedWindow() { return resolveWindow(pressedWindowPath); }

CWindowRenderer* CWindowSharedData::findWindowByUniqueName(const CString& name) {
  for (int32_t i = 0; i < windowList.count; ++i) {
    CWindowRenderer* w = resolveWindow(*windowList[i]);
    if (w && w->uniqueName == name) return w;
  }
  return nullptr;
}

CError* CWindowSharedData::openWindow(const CString& openerPath, const CString& templateName, const CString& childName,
                                      CAttrMap& params, const CString& waitPath, bool showErrors) {
  CWindowOpenerService* opener = windowOpener.resolve();
  if (!opener)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowSharedData_openWindow_NoOpener Unable to find the window opener.");
  if (CError* err = opener->openWindow(openerPath, templateName, childName, params, waitPath, showErrors))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

bool CWindowSharedData::runModalEvents(bool wait, int32_t count) {
  if (eventDispatch) return true;
  if (count > 0) {
    CPlatformWindowSystem& system = CPlatformWindowSystem::current();
    for (int32_t i = 0; i < count; ++i) {
      eventDispatch = 1;
      const int32_t handled = system.dispatchEvents(wait && i == 0, 1);
      eventDispatch = 0;
      if (handled < 1) {
        if (wait && i == 0) return false;
        break;
      }
    }
  }
  for (int32_t i = 0; i < windowList.count; ++i) {
    CWindowRenderer* w = resolveWindow(*windowList[i]);
    if (w && !w->closePending) return true;
  }
  return false;
}

// ---- update timers --------------------------------------------------------------------

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(int32_t interval) const {
  CUpdateTimerGroup* const* group = timerGroups.get(interval);
  return group ? *group : nullptr;
}

CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer) {
  CUpdateTimerGroup* group = findTimerGroup(timer->interval);
  if (!group) {
    static const CString groupTemplate("ui:update-timer-group");
    static const CString groupName("group-timer");
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrAdd("interval")) v->setInt(timer->interval);
    CError* err = createChild<CUpdateTimerGroup>(group, groupTemplate, groupName, true, &attrs, nullptr);
    if (group) group->initialAttrs = nullptr;  // the record lives on this stack only
    if (err) {
      // A group that failed to build drives nothing: it goes at once.
      if (group) destroyTree(group);
      return BVK_NOTE(err, getFullName());
    }
    if (!timerGroups.insert(timer->interval, group)) {
      destroyTree(group);
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowSharedData_addUpdateTimer_NoMemory No memory for a timer group.");
    }
  }
  if (timersSuspended) group->setSuspended(true);
  if (CError* err = group->addTimer(timer)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowSharedData::setTimersSuspended(bool on) {
  timersSuspended = on;
  // Seen again: the pointer may have moved meanwhile.
  if (!on) followPointerSoon();
  for (auto* n = timerGroups.first(); n; n = timerGroups.next(n)) n->value->setSuspended(on);
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer) {
  auto* node = timerGroups.find(timer->interval);
  if (!node) return;
  CUpdateTimerGroup* group = node->value;
  group->removeTimer(timer);
  if (group->timers.count > 0) return;
  timerGroups.remove(node);
  // A group dropped from inside its own tick is still walking its tick: it goes when
  // the tick is over.
  if (group->isTicking())
    group->releaseAfterTick();
  else
    destroyTree(group);
}

}  // namespace bvk
