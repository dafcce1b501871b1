// The window shared data's tracking of the mouse view (enter and exit events), the
// hint shown in a window's status, the key focus, the pressed views and the cursor's
// hide balance. Views are kept by full name and resolved on use; a name that no longer
// resolves counts as no view.
#include <cmath>

#include "Core/System/CLog.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace bvk {

namespace {

CView* resolveViewPath(CObject* from, const CString& path) {
  return path.isEmpty() ? nullptr : dynamic_cast<CView*>(from->findObject(path));
}

bool inDisabledBranch(CView* view) { return view->isDisabledInTree(); }

// The handlers of these events run on the view itself, not on its listeners.
[[nodiscard]] CError* runOnView(CView* view, const char* event) { return view->runEventNoParams(CString(event)); }

int32_t indexOfName(const CStringArray& names, const CString& name) {
  for (int32_t i = 0; i < names.count; ++i)
    if (names[i] && *names[i] == name) return i;
  return -1;
}

}  // namespace

CView* CWindowSharedData::findViewAtMouse(CWindowRenderer* window, bool hintSearch, bool skipClickThrough) {
  const double x = hidInfo.x, y = hidInfo.y;
  CRect r;
  CWindowRenderer* use = nullptr;
  if (CWindowRenderer* popup = getPopupWindow()) {
    popup->getScreenRect(r);
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) use = popup;
  }
  if (!use) {
    if (!window || !window->rootView || window->rootView->getAttrBool("is-blocked")) return nullptr;
    use = window;
    use->getScreenRect(r);
  }
  CView* view = use->rootView;
  if (!view || !view->area || !use->sectorMap) return nullptr;
  const double s = view->area->scaleRecord()->backing;
  const double k = s > 0.0 ? 1.0 / s : 1.0;
  const CViewArea* a = view->area.get();
  const double left = a->var(CViewArea::varInnerLeft), top = a->var(CViewArea::varInnerTop);
  const double right = a->var(CViewArea::varInnerRight), bottom = a->var(CViewArea::varInnerBottom);
  if (!(x > r.x + left * k && y > r.y + top * k && x < r.x + r.width - right * k && y < r.y + r.height - bottom * k))
    return nullptr;
  return use->sectorMap->findViewAt(hintSearch, skipClickThrough, (x - r.x) * s, (y - r.y) * s);
}

CError* CWindowSharedData::setMouseView(CView* view) {
  if (mouseChangeBusy) {
    mouseChangePending = 1;
    pendingMouseViewPath = view ? view->getFullName() : CString();
    return nullptr;
  }
  if (!view && mouseViewChain.count == 0) return nullptr;
  CView* oldTop = nullptr;
  if (mouseViewChain.count > 0) {
    CObject* first = mouseViewChain[0] ? findObject(*mouseViewChain[0]) : nullptr;
    if (first == view) return nullptr;
    oldTop = dynamic_cast<CView*>(first);
  }
  mouseChangeBusy = 1;

  // The new chain; names also in the old chain stay without an event.
  CStringArray oldChain(mouseViewChain);
  CStringArray newChain;
  CArray<CView*> enter, exit;
  for (CView* v = view; v; v = v->parentView) {
    const CString& name = v->getFullName();
    newChain.addCopy(name);
    const int32_t i = indexOfName(oldChain, name);
    if (i >= 0)
      oldChain.removeAt(i);
    else if (!inDisabledBranch(v))
      enter.append(v);
  }
  for (int32_t i = 0; i < oldChain.count; ++i) {
    CView* v = oldChain[i] ? resolveViewPath(this, *oldChain[i]) : nullptr;
    if (!v) continue;
    const int32_t e = enter.indexOf(v);
    if (e >= 0)
      enter.removeAt(e);
    else
      exit.append(v);
  }
  mouseViewChain = newChain;

  CError* err = nullptr;
  for (int32_t i = 0; i < exit.count && !err; ++i) err = runOnView(exit[i], "mouse-exit");
  for (int32_t i = 0; i < enter.count && !err; ++i) err = runOnView(enter[i], "mouse-enter");
  for (int32_t i = 1; i < mouseViewChain.count && !err; ++i) {
    if (CView* v = mouseViewChain[i] ? resolveViewPath(this, *mouseViewChain[i]) : nullptr)
      err = runOnView(v, "mouse-top-exit");
  }
  if (!err && oldTop != view) {
    if (oldTop) err = runOnView(oldTop, "mouse-exit-top");
    if (!err && view) err = runOnView(view, "mouse-enter-top");
  }
  mouseChangeBusy = 0;
  if (err) {
    mouseChangePending = 0;
    return BVK_NOTE(err, getFullName());
  }
  if (mouseChangePending) {
    mouseChangePending = 0;
    CView* pending = resolveViewPath(this, pendingMouseViewPath);
    if (CError* e = setMouseView(pending)) return BVK_NOTE(e, getFullName());
  }
  return nullptr;
}

CError* CWindowSharedData::changeHintView(CView* view, CWindowRenderer* window) {
  CView* current = resolveViewPath(this, hintViewPath);
  if (current && current == view) return nullptr;
  // Nothing shown and nothing to show.
  if (!current && !view && hintViewPath.isEmpty()) return nullptr;
  CWindowRenderer* previous = resolveWindow(hintWindowPath);
  hintViewPath = view ? view->getFullName() : CString();
  if (view && !window) window = dynamic_cast<CWindowRenderer*>(view->getWindowObject());
  if (!window) window = previous;
  // The status line that showed the hint so far shows none once the hint belongs to
  // another window (whose view may have gone with it: then no window shows it).
  if (previous && previous != window) {
    if (CError* err = showHint(previous, CString())) return BVK_NOTE(err, getFullName());
  }
  if (!window) {
    // The window that showed the hint went: one without a status line of its own showed
    // it in the main window's, which forgets it.
    if (!hintWindowPath.isEmpty() && !previous) {
      if (CError* err = showHint(getMainWindow(), CString())) return BVK_NOTE(err, getFullName());
    }
    hintWindowPath = CString();
    return nullptr;
  }
  hintWindowPath = window->getFullName();
  if (CError* err = setHintView()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::setHintView() {
  CWindowRenderer* window = resolveWindow(hintWindowPath);
  if (!window) return nullptr;
  CString hint;
  for (CView* v = resolveViewPath(this, hintViewPath); v; v = v->parentView) {
    const CString& h = v->getAttrString("hint");
    if (!h.isEmpty()) {
      hint = h;
      break;
    }
  }
  if (CError* err = showHint(window, hint)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::showHint(CWindowRenderer* window, const CString& hint) {
  if (!window || !window->rootView) return nullptr;
  // A window without a status line of its own (Settings, Routing and the other windows
  // the editor opens) shows its hints in the main window's.
  if (window->rootView->getAttrString("window-status-path").isEmpty()) {
    CWindowRenderer* main = getMainWindow();
    if (!main || main == window || !main->rootView) return nullptr;
    window = main;
  }
  CView* windowView = window->rootView;
  const CString& path = windowView->getAttrString("window-status-path");
  if (path.isEmpty()) return nullptr;
  CString statusPath(".");
  statusPath.append(path);
  CObject* status = windowView->findObject(statusPath);
  if (!status)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");
  // No hint: the status line's resting text ("rest-title", as the product's name and
  // version), or nothing for a status object without one.
  const CString& text = hint.isEmpty() ? status->getAttrString("rest-title") : hint;
  if (CError* err = status->setAttrString(CString("title"), text, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::followPointer() {
  pointerMayHaveMoved = 0;
  if (!pressedViewPath.isEmpty() && resolveViewPath(this, pressedViewPath)) return nullptr;
  hidInfo.updateFromSystem(true, false);
  if (hidInfo.leftButton || hidInfo.rightButton) return nullptr;
  const double x = hidInfo.x, y = hidInfo.y;
  auto holds = [&](CWindowRenderer* w) {
    if (!w || w->closing || !w->nativeOpen || !w->rootView) return false;
    CRect r;
    w->getScreenRect(r);
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
  };
  // The open pop-up lies over the other windows, and a newer window over an older one.
  CWindowRenderer* under = holds(getPopupWindow()) ? getPopupWindow() : nullptr;
  for (int32_t i = windowList.count - 1; i >= 0 && !under; --i) {
    CWindowRenderer* w = resolveWindow(*windowList[i]);
    if (holds(w)) under = w;
  }
  if (!under) {
    for (int32_t i = 0; i < windowList.count; ++i)
      if (CWindowRenderer* w = resolveWindow(*windowList[i])) w->mouseInside = 0;
    if (CError* err = setMouseView(nullptr)) return BVK_NOTE(err, getFullName());
    if (CError* err = changeHintView(nullptr, nullptr)) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  CAttrMap params;
  params.findOrAdd("x")->setDouble(x);
  params.findOrAdd("y")->setDouble(y);
  params.findOrAdd("is-alt")->setInt(hidInfo.alt);
  params.findOrAdd("is-ctrl")->setInt(hidInfo.ctrl);
  params.findOrAdd("is-shift")->setInt(hidInfo.shift);
  if (CError* err = under->runEvent(CString("mouse-move"), params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CWindowSharedData::setFocusView(CView* view, bool isTab) {
  CView* oldView = resolveViewPath(this, focusViewPath);
  if (!focusViewPath.isEmpty() && oldView && oldView == view) return nullptr;
  if (!oldView && !view) return nullptr;
  // The key focus moves: a click's pending action is over (the list lost the keys, or
  // another view took them).
  if (CError* err = cancelPendingClick()) return BVK_NOTE(err, getFullName());
  CWindowRenderer* oldWindow = oldView ? dynamic_cast<CWindowRenderer*>(oldView->getWindowObject()) : nullptr;
  CWindowRenderer* newWindow = view ? dynamic_cast<CWindowRenderer*>(view->getWindowObject()) : nullptr;

  bool blur = false;
  if (!keyFocusWindowName.isEmpty() && indexOfName(windowList, keyFocusWindowName) >= 0 && oldView) {
    blur = !inDisabledBranch(oldView);
    if (oldWindow) clearKeyFocusWindow(oldWindow);
  }
  bool focus = false;
  if (view && view->isFocusable && !inDisabledBranch(view)) {
    focusViewPath = view->getFullName();
    if (newWindow) {
      setKeyFocusWindow(newWindow);
      keyFocusWindowName = newWindow->getFullName();
    } else {
      keyFocusWindowName = CString();
    }
    focus = true;
  } else {
    focusViewPath = CString();
    keyFocusWindowName = newWindow ? newWindow->getFullName() : CString();
  }
  if (blur) {
    if (CError* err = runOnView(oldView, "blur")) return BVK_NOTE(err, getFullName());
  }
  if (focus) {
    CAttrMap params;
    params.findOrAdd("is-tab")->setInt(isTab ? 1 : 0);
    if (CError* err = view->runEvent(CString("focus"), params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CWindowSharedData::releaseFocusIn(CWindowRenderer* window) {
  CView* view = resolveViewPath(this, focusViewPath);
  if (!window || !view || view->getWindowObject() != window) return nullptr;
  if (CError* err = setFocusView(nullptr, false)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowSharedData::setPressedView(CView* view) { pressedViewPath = view ? view->getFullName() : CString(); }

CError* CWindowSharedData::setPendingClickView(CView* view) {
  if (view && pendingClickViewPath == view->getFullName()) return nullptr;
  if (CError* err = cancelPendingClick()) return BVK_NOTE(err, getFullName());
  pendingClickViewPath = view ? view->getFullName() : CString();
  return nullptr;
}

void CWindowSharedData::clearPendingClickView(CView* view) {
  if (view && pendingClickViewPath == view->getFullName()) pendingClickViewPath = CString();
}

CError* CWindowSharedData::cancelPendingClick() {
  if (pendingClickViewPath.isEmpty()) return nullptr;
  // Cleared first: the view's handler clears it too, and a view gone meanwhile (its
  // window closed) has nothing left to cancel.
  CView* view = resolveViewPath(this, pendingClickViewPath);
  pendingClickViewPath = CString();
  if (view)
    if (CError* err = runOnView(view, "cancel-pending-click")) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CWindowSharedData::setPressOriginView(CView* view) {
  pressOriginViewPath = view ? view->getFullName() : CString();
}

void CWindowSharedData::showCursor(bool show) {
  if (show) {
    if (hidInfo.cursorHideCount-- <= 0) logTextNoted("ERROR: Number of cursor hide/show calls mismatch", getFullName());
  } else {
    ++hidInfo.cursorHideCount;
  }
  if (hidInfo.cursorHideCount > 0 && !hidInfo.cursorHidden) {
    CPlatformWindowSystem::current().setCursorHidden(true);
    hidInfo.cursorHidden = 1;
  } else if (hidInfo.cursorHideCount == 0 && hidInfo.cursorHidden) {
    CPlatformWindowSystem::current().setCursorHidden(false);
    hidInfo.cursorHidden = 0;
  }
}

void CWindowSharedData::showCursorForced() {
  if (hidInfo.cursorHideCount <= 0) return;
  logTextNoted("Cursor is hidden in showCursorForced()", getFullName());
  CPlatformWindowSystem::current().setCursorHidden(false);
  hidInfo.cursorHideCount = 0;
  hidInfo.cursorHidden = 0;
}

}  // namespace bvk
