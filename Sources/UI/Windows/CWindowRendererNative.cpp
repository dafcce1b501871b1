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

#include "Core/System/CAppData.h"
#include "Core/System/CLog.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowView.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CUpdateTimer.h"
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
    CError::logAndDestroy(err);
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
        params.parentWindow = parentWindow->platformWindow.get();
      // A helper window of an editor inside the host stays above the host's window.
      if (isHelperWindow && top && top->embedded && top->platformWindow) params.parentWindow = top->platformWindow.get();
      if (top && top != this && top->platformWindow) params.keyboardWindow = top->platformWindow.get();
      // A pop-up window with a title bar (not a list) takes the keys for its text fields
      // and Escape itself: a window manager gives it the keyboard at a click.
      params.managed = isPopupWindow && rootView && rootView->windowDraggable;
    }
  }
  // A window left from an earlier attempt that did not finish opening goes first.
  if (platformWindow) platformWindow->detachOwner();
  contentView.reset();
  platformWindow.reset(CPlatformWindowSystem::current().createWindow(params, this));
  if (!platformWindow)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindowRenderer_createNativeWindow_NoWindow Unable to create the window.");
  contentView = std::make_unique<CPlatformWindowView>(platformWindow.get());
  if (!isPopupWindow && !isHelperWindow) return nullptr;
  // Popup and helper windows close when the window they belong to moves: a timer of
  // their own looks at its position.
  static const CString timerName("popup-position-timer");
  if (!popupPositionTimer) {
    CAttrMap attrs;
    attrs.findOrAdd("fps")->setText(CString("{*/^ fps}"));
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("timer-tag"), timerName, true, nullptr, &attrs))
      return BVK_NOTE(err, getFullName());
    popupPositionTimer = timer;
  }
  listenObject(popupPositionTimer->getFullName(), CString("tick"), timerName);
  popupAnchorX = popupAnchorY = 0.0;
  popupAnchorSet = false;
  if (CError* err = onPopupPositionTimer()) return BVK_NOTE(err, getFullName());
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
    // A closed popup no longer watches the window it belonged to.
    if (popupPositionTimer) unlistenObject(popupPositionTimer->getFullName(), tick);
  }
  if (!isHelperWindow) clearKeyFocusWindow(this);
  contentView.reset();
  platformWindow.reset();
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
  if (window != platformWindow.get()) return;
  CMainLoop::noteActivity();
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
    case CPlatformWindowEvent::viewableChanged:
      onViewableChanged(event.viewable);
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

void CWindowRenderer::onViewableChanged(bool viewable) {
  // The editor's own window: while the host hides it the editor draws nothing and its
  // timers stop; seen again, it catches up with what changed meanwhile.
  if (!embedded) return;
  CWindowSharedData* shared = sharedData.resolve();
  if (shared) shared->setTimersSuspended(!viewable);
  // The link's poll timer too (what the audio side sends wakes the editor instead), and
  // the visualisation exchange, which stops listening so that the audio side makes no
  // meter records for a window nobody sees: both hear the same event.
  static const CString hiddenHearers[] = {CString("ui.client-connector"), CString("ui.viz-exchange")};
  for (const CString& path : hiddenHearers)
    if (CObject* hearer = root ? root->findObject(path) : nullptr)
      runLogged(hearer, viewable ? "window-shown" : "window-hidden", nullptr);
  if (!viewable || !platformWindow) return;
  const CPlatformIntRect frame = getWindowIntRect();
  platformWindow->invalidate(
      CPlatformRect{0.0, 0.0, static_cast<double>(frame.width), static_cast<double>(frame.height)});
}

void CWindowRenderer::takeNativeKeyFocus() {
  if (platformWindow) platformWindow->takeKeyFocus();
}

// ---- placement --------------------------------------------------------------------------

// The total scale of the area of a view's top view (1.0 without one).
static double topTotalScale(CView* view) {
  CView* top = view && view->rootView ? view->rootView : view;
  return top && top->area ? top->area->scaleRecord()->total : 1.0;
}

// The opener of the window: the view named by the root view's "opener", or null.
CView* CWindowRenderer::findOpenerView() {
  if (!rootView) return nullptr;
  const CString& path = rootView->getAttrString("opener");
  return path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
}

CError* CWindowRenderer::setPosition(bool setX, bool setY, bool lastImmediate) {
  if (setX) {
    if (CError* err = setAttrDouble(CString("x"), positionX, lastImmediate && !setY)) return BVK_NOTE(err, getFullName());
  }
  if (setY) {
    if (CError* err = setAttrDouble(CString("y"), positionY, lastImmediate)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

bool CWindowRenderer::getMonitorRect(double x, double y, CRect& out) { return monitorRectAt(x, y, out); }

void CWindowRenderer::getMainScreenVisibleRect(CRect& out) {
  std::vector<CPlatformScreen> screens;
  CPlatformWindowSystem::current().getScreens(screens);
  out = CRect();
  if (screens.empty()) return;
  const CPlatformRect& w = screens[0].workArea;
  out = CRect(w.x, w.y, w.width, w.height);
}

CError* CWindowRenderer::alignWindow() {
  if (!rootView || !rootView->area) return nullptr;
  const CRect& area = rootView->area->totalRect();
  if (area.width < 1.0 || area.height < 1.0) return nullptr;
  // A root view without the attribute takes the class default "bottom".
  CAttrValue* alignment = rootView->findAttr("window-alignment");
  const CString mode = alignment ? alignment->toText() : CString("bottom");
  static const char* const modes[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                      "center-overlay", "left", "right", "cursor"};
  bool known = false;
  for (const char* m : modes) known = known || mode == m;
  if (!known)
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'",
                        mode);
  positionX = windowX;
  positionY = windowY;
  if (mode == "cursor") {
    CWindowSharedData* shared = sharedData.resolve();
    positionX = (shared ? shared->hidInfo.x : 0.0) + 5.0;
    positionY = (shared ? shared->hidInfo.y : 0.0) + 3.0;
    return setPosition(true, true, false);
  }
  CView* opener = mode == "bottom" ? nullptr : findOpenerView();
  if (opener && opener->area) {
    const CRect& o = opener->area->totalRect();
    CView* openerTop = opener->rootView ? opener->rootView : opener;
    const CRect r = openerTop->area ? openerTop->area->totalRect() : CRect();
    double offX = 0.0, offY = 0.0, shiftX = 0.0, shiftY = 0.0;
    if (mode == "bottom-center") {
      offX = r.width / 2 - o.x;
      shiftX = -area.width / 2;
    } else if (mode == "bottom-local-center") {
      offX = o.width / 2;
      shiftX = -area.width / 2;
    } else if (mode == "center") {
      offX = r.width / 2 - o.x;
      offY = r.height / 2 - (o.y + o.height);
      shiftX = -area.width / 2;
      shiftY = -area.height / 2;
    } else if (mode == "center-overlay") {
      offX = o.width / 2;
      offY = o.height / 2;
      shiftX = -area.width / 2;
      shiftY = -area.height / 2;
    } else if (mode == "left") {
      offX = -o.x;
      offY = -(o.y + o.height);
      shiftX = -area.width;
    } else if (mode == "right") {
      offX = r.width - o.x;
      offY = -(o.y + o.height);
    }
    const double k = topTotalScale(rootView) / topTotalScale(opener);
    const double x = offX * k + shiftX, y = offY * k + shiftY;
    if (x != 0.0) {
      positionX = windowX + x * invPixelRatio();
      if (CError* err = setPosition(true, false, false)) return BVK_NOTE(err, getFullName());
    }
    if (y != 0.0) {
      positionY = windowY + y * invPixelRatio();
      if (CError* err = setPosition(false, true, false)) return BVK_NOTE(err, getFullName());
    }
  }
  if (CError* err = flipPopupAboveOpener()) return BVK_NOTE(err, getFullName());
  // The main window of an editor in the host's window is placed by the host.
  CAttrValue* hostWindow = root ? root->findAttr("ParentWindow") : nullptr;
  const bool hosted = embedded || (hostWindow && hostWindow->type == CAttrValue::typePointer && hostWindow->pointerForm);
  if (isMainWindow && !hosted) {
    CRect v;
    getMainScreenVisibleRect(v);
    positionX = v.x + (v.width - area.width * invPixelRatio()) * 0.5;
    positionY = v.y + (v.height - area.height * invPixelRatio()) * 0.5;
    if (CError* err = setPosition(true, true, false)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CWindowRenderer::flipPopupAboveOpener() {
  if (!isPopupWindow || !rootView || !rootView->area) return nullptr;
  CAttrValue* alignment = rootView->findAttr("window-alignment");
  const CString mode = alignment ? alignment->toText() : CString("bottom");
  if (mode != "bottom" && mode != "bottom-local-center") return nullptr;
  const CRect& area = rootView->area->totalRect();
  const double width = area.width * invPixelRatio(), height = area.height * invPixelRatio();
  if (width < 1.0 || height < 1.0) return nullptr;
  CView* opener = findOpenerView();
  CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
  CRect a, b;
  if (!opener || !opener->area || !openerWindow || !openerWindow->getScreenRects(a, b)) return nullptr;
  const double limit = a.y + a.height - 50.0;
  double y = 0.0;
  bool flip = false;
  if (rootView->getAttrBool("is-manual-coords")) {
    if (windowY + height > limit) {
      flip = true;
      y = windowY - height;
    }
  } else {
    const CRect& o = opener->area->totalRect();
    CView* openerTop = opener->rootView ? opener->rootView : opener;
    const double rh = openerTop->area ? openerTop->area->totalRect().height : 0.0;
    const double t = o.y * invPixelRatio() * topTotalScale(rootView) / topTotalScale(opener);
    if (positionY + height > limit || o.y + o.height / 2 > rh / 2) {
      flip = true;
      y = b.y + t - height;
    }
  }
  if (!flip || y < a.y + 50.0) return nullptr;
  positionY = y;
  return setPosition(false, true, false);
}

// The key of a stored position: "winpos-" and the ids (the parent window's first).
CString CWindowRenderer::windowPositionKey(CWindowRenderer* parentWindow) {
  CString key("winpos-");
  if (parentWindow && parentWindow->rootView) {
    key += parentWindow->rootView->getAttrString("window-position-id");
    key += "-";
  }
  if (rootView) key += rootView->getAttrString("window-position-id");
  return key;
}

CError* CWindowRenderer::restoreWindowPosition() {
  if (!positionStored || !rootView || !rootView->getAttrBool("is-window-position-storing-enabled")) return nullptr;
  CWindowRenderer* parentWindow = findParentWindow();
  if (parentWindow && parentWindow->rootView && parentWindow->rootView->getAttrString("window-position-id").isEmpty()) {
    logNamed("Parent window position ID is empty.");
    return nullptr;
  }
  if (rootView->getAttrString("window-position-id").isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
  CString value;
  getAppDataString(value, positionStoredGlobally ? appDataGlobal : appDataLocal, windowPositionKey(parentWindow),
                   emptyString);
  if (value.isEmpty()) return nullptr;
  double baseX = 0.0, baseY = 0.0;
  CRect m;
  if (parentWindow) {
    CError::logAndDestroy(parentWindow->updateActualPos(true));
    baseX = parentWindow->actualX;
    baseY = parentWindow->actualY;
    if (!getMonitorRect(baseX, baseY, m)) return nullptr;
  }
  CStringArray parts;
  value.split(' ', parts, true, true);
  if (parts.count != 2) return nullptr;
  const double x = CString::toInt(*parts[0], 0), y = CString::toInt(*parts[1], 0);
  double px = x, py = y;
  if (parentWindow) {
    const double f = parentWindow->invPixelRatio() * topTotalScale(parentWindow->rootView);
    px = baseX + x * f;
    py = baseY + y * f;
  } else if (!getMonitorRect(px, py, m)) {
    return nullptr;
  }
  const CRect& area = rootView->area->totalRect();
  const double width = area.width * invPixelRatio(), height = area.height * invPixelRatio();
  positionX = std::max(m.x, std::min(m.x + m.width - width, px));
  positionY = std::max(m.y, std::min(m.y + m.height - height, py));
  return setPosition(true, true, true);
}

void CWindowRenderer::storeWindowPosition() {
  if (!positionStored || !mouseMoved || !rootView) return;
  CWindowRenderer* parentWindow = findParentWindow();
  const CString key = windowPositionKey(parentWindow);
  CError::logAndDestroy(updateActualPos(true));
  double x = actualX, y = actualY;
  if (parentWindow) {
    CError::logAndDestroy(parentWindow->updateActualPos(true));
    const double f = parentWindow->pixelRatio() / topTotalScale(parentWindow->rootView);
    x = (x - parentWindow->actualX) * f;
    y = (y - parentWindow->actualY) * f;
  }
  auto round64 = [](double v) {
    return static_cast<int64_t>(v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v));
  };
  CString value = CString::fromInt64(round64(x));
  value += " ";
  value += CString::fromInt64(round64(y));
  setAppDataString(positionStoredGlobally ? appDataGlobal : appDataLocal, key, value, nullptr);
}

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

CError* CWindowRenderer::sendWindowScale(CObject& from, CWindowSharedData& shared, int32_t mode) {
  // A window may close while it handles the event: walk a copy of the list.
  const CStringArray windows(shared.windowList);
  for (int32_t i = 0; i < windows.count; ++i) {
    auto* window = dynamic_cast<CWindowRenderer*>(from.findObject(*windows[i]));
    if (!window || window->closing) continue;
    CAttrMap params;
    params.findOrAdd("mode")->setInt(mode);
    if (CError* err = window->runEvent(CString("update-window-scale"), params)) return BVK_NOTE(err, window->getFullName());
  }
  return nullptr;
}

bool CWindowRenderer::applyVisualScale(double scale) {
  CWindowSharedData* shared = sharedData.resolve();
  if (!root || !shared) return false;
  // Every step is taken even when one before it failed; each failure is logged.
  bool whole = true;
  auto step = [&whole](CError* err) {
    if (!err) return;
    whole = false;
    CError::logAndDestroy(err);
  };
  step(sendWindowScale(*this, *shared, 1));
  step(root->setAttrDouble(CString("VisualScale"), scale, true));
  step(sendWindowScale(*this, *shared, 2));
  return whole;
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
  if (rootView) {
    const CString& tag = rootView->getAttrString("window-tag");
    CView* topRoot = tag.isEmpty() ? nullptr : rootView->getTopWindowRootView();
    // Only this window's entry: a newer popup of the tag may have replaced it.
    const CString* entry = topRoot ? topRoot->popupWindowsByTag.get(tag) : nullptr;
    if (entry && *entry == getFullName()) topRoot->popupWindowsByTag.erase(tag);
  }
  if (CWindowSharedData* shared = sharedData.resolve()) {
    CError::logAndDestroy(shared->removeWindow(this));
  }
  destroyNativeWindow(false);
  // Anything still open (a window made while the renderer never counted as open).
  if (platformWindow) {
    platformWindow->detachOwner();
    platformWindow.reset();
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
  // An edit in the window ends before it goes (a click outside closed it): the focus
  // leaves it as for a click elsewhere, which keeps the typed text.
  if (shared)
    if (CError* err = shared->releaseFocusIn(this)) return BVK_NOTE(err, getFullName());
  if (isPopupWindow && shared) {
    // The view that opened this window hears of its close (a pop-up opened from inside
    // another one is the shared data's pop-up for a while, but each keeps its own opener).
    CObject* opener = findOpenerView();
    if (!opener && !shared->popupOpenerPath.isEmpty()) opener = findObject(shared->popupOpenerPath);
    if (opener) {
      if (CError* err = opener->runEventNoParams(CString("popup-closed"))) return BVK_NOTE(err, getFullName());
    }
    // The pop-up it was opened from, if it stays, is the pop-up again.
    CView* openerView = dynamic_cast<CView*>(opener);
    CWindowRenderer* outer = openerView ? openerView->getWindow() : nullptr;
    CWindowRenderer* current = shared->getPopupWindow();
    if (!current || current == this) {
      if (outer && outer != this && outer->isPopupWindow && !outer->closing && outer->nativeOpen)
        shared->setPopup(outer->findOpenerView(), outer);
      else
        shared->setPopup(nullptr, nullptr);
    }
    // The windows it was opened from let go of the hover and the hint the pop-up kept
    // while the pointer went away from them.
    for (CWindowRenderer* w : {outer, outer ? outer->findTopWindow() : nullptr}) {
      if (w && w != this)
        if (CError* err = w->leaveWhenPointerOutside()) return BVK_NOTE(err, getFullName());
    }
  }
  closing = 1;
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
  if (popup)
    if (CError* err = popup->closeReplacedPopups()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::closeReplacedPopups() {
  CObject* found = replacedPopupPath.isEmpty() ? nullptr : findObject(replacedPopupPath);
  replacedPopupPath = CString();
  CView* opener = findOpenerView();
  // A chain's windows lie inside the views that opened them: climb from the replaced
  // pop-up towards the top window while the window does not hold the opener.
  CWindowRenderer* outermost = nullptr;
  CWindowRenderer* w = dynamic_cast<CWindowRenderer*>(found);
  for (int32_t i = 0; i < 1024 && w && w != this && w->isPopupWindow && !w->closing; ++i) {
    if (!w->rootView || isWithin(opener, w->rootView)) break;
    outermost = w;
    CView* outerOpener = w->findOpenerView();
    w = outerOpener ? outerOpener->getWindow() : nullptr;
  }
  if (!outermost) return nullptr;
  if (CError* err = outermost->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onPopupClose() {
  CWindowSharedData* shared = sharedData.resolve();
  CWindowRenderer* popup = shared ? shared->getPopupWindow() : nullptr;
  if (!popup) return nullptr;
  if (CError* err = popup->runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowRenderer::onPopupPositionTimer() {
  CObject* anchor = nullptr;
  if (isPopupWindow) {
    // The pop-up's own opener: the shared data's opener is that of the newest pop-up,
    // which for a window opened from inside this one lies in this very window.
    anchor = findOpenerView();
    CWindowSharedData* shared = sharedData.resolve();
    if (!anchor && shared && !shared->popupOpenerPath.isEmpty()) anchor = findObject(shared->popupOpenerPath);
  } else if (isHelperWindow && rootView) {
    CView* top = rootView->rootView ? rootView->rootView : rootView;
    anchor = top->parent;
  }
  CView* anchorView = dynamic_cast<CView*>(anchor);
  CWindowRenderer* a = anchorView ? anchorView->getWindow() : nullptr;
  if (!a || !a->nativeOpen || !a->platformWindow || !a->contentView) return nullptr;
  const CPlatformRect frame = a->platformWindow->getFrame();
  if (!popupAnchorSet) {
    popupAnchorX = frame.x;
    popupAnchorY = frame.y;
    popupAnchorSet = true;
  }
  if (frame.x == popupAnchorX && frame.y == popupAnchorY) return nullptr;
  if (isHelperWindow) {
    if (CError* err = a->runEventNoParams(CString("focus-lost"))) return BVK_NOTE(err, getFullName());
  }
  if (CError* err = runEventNoParams(CString("close-window"))) return BVK_NOTE(err, getFullName());
  return nullptr;
}

}  // namespace bvk
