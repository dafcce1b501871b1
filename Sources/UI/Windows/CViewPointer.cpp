// Members of CView (UI/Views/CView.h) kept here, beside the window renderer they need.
// The views' access to the pointer and to their window: the pointer in view and
// window coordinates, moving and hiding it, the window's position and scale, passing
// the wheel on to a scroll bar, and the mouse-over check after a change of visibility.
//
// Window pixels are layout pixels; screen points are window pixels times 1 / backing
// scale (the window's scale record).
#include "Core/System/CError.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

CWindowRenderer* CView::getWindow() { return dynamic_cast<CWindowRenderer*>(getWindowObject()); }

CWindowSharedData* CView::getSharedData() { return dynamic_cast<CWindowSharedData*>(windowServices); }

CHIDInfo* CView::getHIDInfo() {
  CWindowSharedData* shared = getSharedData();
  return shared ? &shared->hidInfo : nullptr;
}

bool CView::getMousePos(CPoint& p, bool clipped, bool test) {
  CWindowRenderer* window = getWindow();
  CHIDInfo* hid = getHIDInfo();
  if (!window || !window->nativeOpen || !hid) {
    p = CPoint{-1.0, -1.0};
    return false;
  }
  CError::logAndDestroy(window->updateActualPos(true));
  const double backing = window->pixelRatio();
  p.x = backing * (hid->x - window->actualX);
  p.y = backing * (hid->y - window->actualY);
  if (!test) {
    const CRect& whole = window->rootView && window->rootView->area ? window->rootView->area->totalRect() : CRect();
    return p.x >= 0.0 && p.y >= 0.0 && p.x < whole.width && p.y < whole.height;
  }
  if (!area) return false;
  const CRect& r = clipped ? area->clipRect() : area->totalRect();
  p.x -= r.x;
  p.y -= r.y;
  return p.x > -0.01 && p.x < r.width + 0.01 && p.y > -0.01 && p.y < r.height + 0.01;
}

void CView::moveMouseCursor(const CPoint& p) {
  CWindowRenderer* window = getWindow();
  if (!window) return;
  CError::logAndDestroy(window->runEventNoParams(CString("update-window-origin")));
  const double inv = window->invPixelRatio();
  CAttrMap params;
  params.findOrAdd("x")->setDouble(p.x * inv + window->getAttrDouble("actual-x"));
  params.findOrAdd("y")->setDouble(p.y * inv + window->getAttrDouble("actual-y"));
  CError::logAndDestroy(window->runEvent(CString("move-mouse-cursor"), params));
}

void CView::moveMouseCursorTo(const CPoint& p) {
  const CRect r = area ? area->totalRect() : CRect();
  moveMouseCursor(CPoint{p.x + r.x, p.y + r.y});
}

void CView::moveMouseCursorScreen(const CPoint& p) {
  CWindowRenderer* window = getWindow();
  if (!window) return;
  CAttrMap params;
  params.findOrAdd("x")->setDouble(p.x);
  params.findOrAdd("y")->setDouble(p.y);
  CError::logAndDestroy(window->runEvent(CString("move-mouse-cursor"), params));
}

CError* CView::forwardMouseWheel(CAttrMap& params) {
  CView* bar = isScrollable ? dynamic_cast<CView*>(findObject(CString(".scroller-v.bar"))) : nullptr;
  if (!bar) return nullptr;
  if (CError* err = bar->runEvent(CString("mouse-wheel"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::updateMouseOver() {
  if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
  CWindowSharedData* shared = getSharedData();
  if (!shared) return nullptr;
  if (shared->findViewAtMouse(getWindow(), false, false) != this) return nullptr;
  if (CError* err = shared->setMouseView(this)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CView::showCursor(bool show) {
  if (CWindowSharedData* shared = getSharedData()) shared->showCursor(show);
}

CView* CView::getTopWindowRootView() {
  CWindowRenderer* window = getWindow();
  CWindowRenderer* top = window ? window->findTopWindow() : nullptr;
  return top ? top->rootView : nullptr;
}

CPoint CView::getWindowPosition() {
  CWindowRenderer* window = getWindow();
  if (!window || !window->nativeOpen) return CPoint{};
  CError::logAndDestroy(window->updateActualPos(true));
  return CPoint{window->actualX, window->actualY};
}

double CView::getNativeScale() {
  CWindowRenderer* window = getWindow();
  return window && window->nativeOpen ? window->getNativeScale() : 1.0;
}

CPlatformWindow* CView::getNativeWindow() {
  CWindowRenderer* window = getWindow();
  return window ? window->platformWindow.get() : nullptr;
}

bool CView::isMouseInWindow() {
  CWindowRenderer* window = getWindow();
  return window && window->mouseInside;
}

void CView::listenWindowRender(const CString& handler) {
  if (CWindowRenderer* window = getWindow()) listenObject(window->getFullName(), CString("render"), handler);
}

}  // namespace bvk
