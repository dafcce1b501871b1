// The window renderer's seam window (creation, events, screens) and its steps of
// window placement, input routing and closing.
//
// The seam window: the main window of an editor whose tree root carries a
// "ParentWindow" (the host's parent window) is embedded into it; every other window is
// a stand-alone window of the kind its root view asks for (main, modal, popup or
// helper, else floating), a child of the window it was opened from unless the top
// window of its chain is embedded (a helper window then stays above the host's
// window). The window's events become the renderer's framework events (the mouse
// and key records are made in CWindowRendererInput.cpp).
#include <cmath>

#include "Core/System/CLog.h"
#include "Platform/CPlatformWindowView.h"
#include "UI/Bitmaps/CRenderTileGrid.h"
#include "UI/Timers/CUpdateTimer.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

int32_t nativeRound(double v) {
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  if (!(r > -2147483648.0)) return INT32_MIN;
  if (!(r < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

void runLogged(CObject* object, const char* event, CAttrMap* params) {
  CError* err = params ? object->runEvent(CString(event), *params) : object->runEventNoParams(CString(event));
  if (err) {
    err->log();
    CError::destroy(err);
  }
}

// The visible part of the first screen whose frame holds the point.
bool monitorRectAt(double x, double y, CRect& out) {
  std::vector<CPlatformScreen> screens;
  CPlatformWindowSystem::current().getScreens(screens);
  for (const CPlatformScreen& s : screens) {
    const CPlatformRect& f = s.frame;
    if (x >= f.x && y >= f.y && x < f.x + f.width && y < f.y + f.height) {
      out = CRect(s.workArea.x, s.workArea.y, s.workArea.width, s.workArea.height);
      return true;
    }
  }
  return false;
}

// One coordinate of the wrap-around: to the far side near an edge of the monitor.
double wrapCoordinate(double p, double origin, double size, bool& moved) {
  if (p > origin + size - 70.0) {
    const double q = p + 140.0 - size;
    moved = true;
    return q < origin + 70.0 ? p : q;
  }
  if (p < origin + 70.0) {
    moved = true;
    return p + size - 140.0;
  }
  return p;
}

}  // namespace

// ---- the seam window ------------------------------------------------------------------

CPlatformIntRect CWindowRenderer::getWindowIntRect() const {
  CPlatformIntRect r;
  if (!embedded) {
    r.x = nativeRound(positionX);
    r.y = nativeRound(positionY);
  }
  if (rootView && rootView->area) {
    r.width = nativeRound(rootView->area->totalRect().width * invPixelRatio());
    r.height = nativeRound(rootView->area->totalRect().height * invPixelRatio());
  }
  return r;
}

CError* CWindowRenderer::createNativeWindow() {
  CPlatformWindowParams params;
  params.frame = appliedFrame;
  CAttrValue* hostWindow = root && isMainWindow ? root->findAttr("ParentWindow") : nullptr;
  if (hostWindow && hostWindow->type == CAttrValue::typePointer && hostWindow->pointerForm) {
    hostParent = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hostWindow->pointerForm));
    embedded = 1;
    params.kind = CPlatformWindowKind::embedded;
    params.hostParent = hostParent;
    params.frame.x = params.frame.y = 0;
  } else {
    hostParent = 0;
    embedded = 0;
    if (isMainWindow)
      params.kind = CPlatformWindowKind::main;
    else if (rootView && rootView->getAttrBool("is-modal-window"))
      params.kind = CPlatformWindowKind::modal;
    else if (isHelperWindow)
      params.kind = CPlatformWindowKind::helper;
    else if (isPopupWindow)
      params.kind = CPlatformWindowKind::popup;
    else
      params.kind = CPlatformWindowKind::floating;
    params.acceptsDrops = getAttrBool("is-drop-files-enabled");
    if (!isMainWindow) {
      CWindowRenderer* top = findTopWindow();
      CWindowRenderer* parentWindow = top && !top->embedded ? findParentWindow() : nullptr;
      if (parentWindow && parentWindow->platformWindow && !parentWindow->embedded)
        params.parentWindow = parentWindow->platformWindow;
      // A helper window of an editor inside the host stays above the host's window.
      if (isHelperWindow && top && top->embedded && top->platformWindow) params.parentWindow = top->platformWindow;
    }
  }
  platformWindow = CPlatformWindowSystem::current().createWindow(params, this);
  if (!platformWindow)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowRenderer_createNativeWindow_NoWindow Unable to create the window.");
  delete contentView;
  contentView = new CPlatformWindowView(platformWindow);
  return nullptr;
}

void CWindowRenderer::destroyNativeWindow(bool unlistenTimers) {
  if (!nativeOpen) return;
  CWindowSharedData* shared = sharedData.resolve();
  if (shared) shared->showCursorForced();
  if (platformWindow) platformWindow->detachOwner();
  if (unlistenTimers) {
    CUpdateTimer** timers[] = {&autoClickTimer, &deactivateTimer, &renderTimer};
    static const CString tick("tick");
    for (CUpdateTimer** t : timers) {
      if (!*t) continue;
      unlistenObject((*t)->getFullName(), tick);
      *t = nullptr;
    }
  }
  if (!isHelperWindow) clearKeyFocusWindow(this);
  delete contentView;
  contentView = nullptr;
  delete platformWindow;
  platformWindow = nullptr;
  hostParent = 0;
  nativeOpen = 0;
  frameChangePending = 0;
  paintCount = 0;
}

bool CWindowRenderer::getScreenRects(CRect& a, CRect& b) {
  if (!platformWindow) return false;
  CPlatformScreen screen;
  platformWindow->getScreen(screen);
  a = CRect(screen.workArea.x, screen.workArea.y, screen.workArea.width, screen.workArea.height);
  const CPlatformRect frame = platformWindow->getFrame();
  b = CRect(frame.x, frame.y, frame.width, frame.height);
  return true;
}

void CWindowRenderer::onPlatformEvent(CPlatformWindow* window, const CPlatformWindowEvent& event) {
  if (window != platformWindow) return;
  switch (event.type) {
    case CPlatformWindowEvent::paint: {
      CAttrMap params;
      params.findOrAdd("x")->setDouble(event.rect.x);
      params.findOrAdd("y")->setDouble(event.rect.y);
      params.findOrAdd("width")->setDouble(event.rect.width);
      params.findOrAdd("height")->setDouble(event.rect.height);
      runLogged(this, "paint", &params);
      break;
    }
    case CPlatformWindowEvent::mouseDown:
    case CPlatformWindowEvent::mouseUp:
    case CPlatformWindowEvent::mouseMove:
    case CPlatformWindowEvent::mouseWheel:
      raiseMouseEvent(event);
      break;
    case CPlatformWindowEvent::mouseExit:
      runLogged(this, "mouse-exit", nullptr);
      break;
    case CPlatformWindowEvent::keyDown:
      raiseKeyPress(event);
      break;
    case CPlatformWindowEvent::keyUp:
      // Releases are not reported: the focus window's key handling needs presses only.
      break;
    case CPlatformWindowEvent::drop:
      raiseDropFiles(event);
      break;
    case CPlatformWindowEvent::focusIn:
      runLogged(this, "activate-window", nullptr);
      break;
    case CPlatformWindowEvent::focusOut:
      runLogged(this, "deactivate-window", nullptr);
      break;
    case CPlatformWindowEvent::backingChanged:
      runLogged(this, "update-pixel-size", nullptr);
      break;
    case CPlatformWindowEvent::contentGone:
      // The window is dead; its close starts the framework's close path.
      platformWindow->detachOwner();
      runLogged(this, "close-window", nullptr);
      break;
    default:
      break;
  }
}

void CWindowRenderer::takeNativeKeyFocus() {
  if (platformWindow) platformWindow->takeKeyFocus();
}

// ---- placement --------------------------------------------------------------------------

// The alignment to the opener, the flip above it and the stored positions belong to
// the window placement; until it joins, a window stays where its attributes put it.
CError* CWindowRenderer::alignWindow() { return nullptr; }
CError* CWindowRenderer::flipPopupAboveOpener() { return nullptr; }
CError* CWindowRenderer::restoreWindowPosition() { return nullptr; }
void CWindowRenderer::storeWindowPosition() {}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& params) {
  if (CError* err = updateGeometry()) return BVK_NOTE(err, getFullName());
  CAttrValue* winSize = params.findValue("is-winsize");
  if (winSize && winSize->toBool()) {
    if (CError* err = constrainToScreen()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CWindowRenderer::onUpdateWindowOrigin() {
  if (CError* err = updateActualPos(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& params) {
  int32_t mode = 0;
  CAttrValue* v = params.findValue("mode");
  if (!v || !v->readInt(mode) || (mode != 1 && mode != 2))
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
  if (mode == 1) {
    storeWindowPosition();
    return nullptr;
  }
  if (CError* err = updateScale(false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onWrapAroundMouseCursor() {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  const double px = shared->hidInfo.x, py = shared->hidInfo.y;
  CRect m;
  if (!monitorRectAt(px, py, m)) return nullptr;
  bool moved = false;
  const double x = wrapCoordinate(px, m.x, m.width, moved);
  const double y = wrapCoordinate(py, m.y, m.height, moved);
  if (!moved) return nullptr;
  CAttrMap params;
  params.findOrAdd("x")->setDouble(x);
  params.findOrAdd("y")->setDouble(y);
  params.findOrAdd("is-skip-update")->setInt(1);
  params.findOrAdd("is-wrap-around")->setInt(1);
  if (CError* err = runEvent(CString("move-mouse-cursor"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onMoveMouseCursor(CAttrMap& params) {
  CAttrValue* vx = params.findValue("x");
  CAttrValue* vy = params.findValue("y");
  const double x = vx ? vx->toDouble() : 0.0, y = vy ? vy->toDouble() : 0.0;
  if (CWindowSharedData* shared = sharedData.resolve()) {
    // The drag trackers learn the new position before the pointer moves.
    shared->hidInfo.x = shared->hidInfo.lastX = x;
    shared->hidInfo.y = shared->hidInfo.lastY = y;
    shared->hidInfo.notifyUpdateHandlers();
  }
  CPlatformWindowSystem::current().warpPointer(x, y);
  return nullptr;
}

// ---- closing ------------------------------------------------------------------------------

void CWindowRenderer::detachFromParent() {
  storeWindowPosition();
  if (CWindowSharedData* shared = sharedData.resolve()) {
    if (CError* err = shared->removeWindow(this)) {
      err->log();
      CError::destroy(err);
    }
  }
  destroyNativeWindow(false);
  // Anything still open (a window made while the renderer never counted as open).
  if (platformWindow) {
    platformWindow->detachOwner();
    delete platformWindow;
    platformWindow = nullptr;
  }
  CObject::detachFromParent();
}

CError* CWindowRenderer::onPerformCloseWindow() {
  if (nativeOpen && !embedded && platformWindow) platformWindow->orderOut();
  CWindowSharedData* shared = sharedData.resolve();
  if (shared && shared->eventDispatch) {
    // A modal loop is handing an event over: the close completes after it.
    closePending = 1;
    CAttrMap params;
    postBridgedCall(getFullName(), CString("perform-close-window"), params);
    return nullptr;
  }
  if (isPopupWindow && shared) {
    if (CObject* opener = shared->popupOpenerPath.isEmpty() ? nullptr : findObject(shared->popupOpenerPath)) {
      if (CError* err = opener->runEventNoParams(CString("popup-closed"))) return BVK_NOTE(err, getFullName());
    }
    shared->setPopup(nullptr, nullptr);
  }
  destroyNativeWindow(true);
  if (rootView) rootView->releaseBridged();
  return nullptr;
}

CError* CWindowRenderer::onPopupChanged(CAttrMap& params) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!shared) return nullptr;
  CObject* opener = nullptr;
  if (CAttrValue* v = params.findValue("opener")) {
    const CString& path = v->toText();
    if (!path.isEmpty()) opener = findObject(path);
  }
  CWindowRenderer* popup = nullptr;
  if (CAttrValue* v = params.findValue("popup")) {
    const CString& path = v->toText();
    CObject* view = path.isEmpty() ? nullptr : findObject(path);
    const CString& window = view ? view->getAttrString("window") : emptyString;
    if (!window.isEmpty()) popup = dynamic_cast<CWindowRenderer*>(view->findObject(window));
  }
  shared->setPopup(opener, popup);
  return nullptr;
}

CError* CWindowRenderer::onPopupClose() {
  CWindowSharedData* shared = sharedData.resolve();
  CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
  if (!popup) return nullptr;
  if (CError* err = popup->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// Popup and helper windows close when their window moves: the popup position timer is
// made with the window by the native side of popups.
CError* CWindowRenderer::onPopupPositionTimer() { return nullptr; }

}  // namespace bvk
