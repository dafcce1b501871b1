// The drag tracker: pointer movement into deltas and values, limits, the cursor.
#include "UI/Controls/CDragInfo.h"

#include <cmath>

#include "Platform/CMemPool.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {

CDragInfo::CDragInfo() { addItem(); }

CDragInfo::~CDragInfo() {
  stop();
  freeItems();
}

CDragInfo::CItem* CDragInfo::addItem() {
  CItem* it = memNew<CItem>();
  if (!it) return nullptr;
  if (!items.append(it)) {
    memDelete(it);
    return nullptr;
  }
  return it;
}

void CDragInfo::freeItems() {
  for (CItem* it : items) memDelete(it);
  items.clear();
}

bool CDragInfo::isTabletMode() {
  CGlobalSettings* settings = globalSettings.get();
  return settings && settings->tabletMode;
}

void CDragInfo::getPointerPosition(CPoint& out) {
  out = CPoint{};
  CHIDInfo* hid = view ? view->getHIDInfo() : nullptr;
  if (!hid) return;
  const CPoint window = view->getWindowPosition();
  const double scale = view->rootView && view->rootView->area ? view->rootView->area->scaleRecord()->backing : 1.0;
  out.x = (hid->x - window.x) * scale;
  out.y = (hid->y - window.y) * scale;
}

double CDragInfo::getReturnDistance() {
  if (!view) return 0.0;
  CPoint p;
  getPointerPosition(p);
  return std::hypot(p.x - returnX, p.y - returnY);
}

CError* CDragInfo::start(CView* owner, CDragInfo* parent, bool isVertical, bool hide, bool restore) {
  limitMinX = limitMinY = limitMaxX = limitMaxY = false;
  minX = minY = maxX = maxY = 0.0;
  view = owner;
  speed = 1.0;
  rangeMode = false;
  cursorHidden = false;
  vertical = isVertical;
  parentTracker = parent;
  hideCursor = hide;
  restoreCursorOption = restore;
  freeItems();
  addItem();
  globalSettings.init(owner, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;
  if (parent) {
    returnX = parent->returnX;
    returnY = parent->returnY;
  } else {
    CPoint p;
    getPointerPosition(p);
    returnX = p.x;
    returnY = p.y;
  }
  CHIDInfo* hid = owner ? owner->getHIDInfo() : nullptr;
  if (hid && hid->updateHandlers.indexOf(this) < 0) hid->addUpdateHandler(this);
  lastX = returnX;
  lastY = returnY;
  dragging = true;
  return nullptr;
}

void CDragInfo::applyItem(CItem& it) {
  it.rawSumX += it.deltaX;
  it.rawSumY += it.deltaY;
  if (rangeMode) {
    bool passedX = false, passedY = false;
    if (limitMaxX && it.rawSumX > maxX) {
      it.deltaX = std::max(0.0, maxX - it.valueX);
      it.valueX = maxX;
      passedX = true;
    }
    if (limitMaxY && it.rawSumY > maxY) {
      it.deltaY = std::max(0.0, maxY - it.valueY);
      it.valueY = maxY;
      passedY = true;
    }
    if (limitMinX && it.rawSumX < minX) {
      it.deltaX = std::min(0.0, minX - it.valueX);
      it.valueX = minX;
      passedX = true;
    }
    if (limitMinY && it.rawSumY < minY) {
      it.deltaY = std::min(0.0, minY - it.valueY);
      it.valueY = minY;
      passedY = true;
    }
    if (!passedX) it.valueX += it.deltaX;
    if (!passedY) it.valueY += it.deltaY;
    return;
  }
  it.valueX += it.deltaX;
  it.valueY += it.deltaY;
  if (limitMinX && it.valueX < minX) it.valueX = minX;
  if (limitMinY && it.valueY < minY) it.valueY = minY;
  if (limitMaxX && it.valueX > maxX) it.valueX = maxX;
  if (limitMaxY && it.valueY > maxY) it.valueY = maxY;
}

void CDragInfo::update(bool fine, bool scaled) {
  if (!dragging) return;
  CItem* it = item();
  if (!it) return;
  if (parentTracker) {
    if (CItem* p = parentTracker->item()) {
      it->deltaX = p->deltaX;
      it->deltaY = p->deltaY;
    }
    lastX = parentTracker->lastX;
    lastY = parentTracker->lastY;
    applyItem(*it);
  } else {
    double factor = 1.0;
    if (fine) {
      CGlobalSettings* settings = globalSettings.get();
      factor = settings ? settings->shiftKeyPrecision : 1.0;
    }
    if (scaled && view) factor *= view->getNativeScale();
    CPoint p;
    getPointerPosition(p);
    it->deltaX = it->scaleX * (p.x - lastX) * factor;
    it->deltaY = it->scaleY * (p.y - lastY) * factor;
    lastX = p.x;
    lastY = p.y;
    applyItem(*it);
  }
  if (hideCursor && !cursorHidden && !isTabletMode() && view) {
    view->showCursor(false);
    cursorHidden = true;
  }
}

void CDragInfo::stop() {
  if (!dragging) return;
  if (CHIDInfo* hid = view ? view->getHIDInfo() : nullptr) hid->removeUpdateHandler(this);
  parentTracker = nullptr;
  freeItems();
  addItem();
  if (restoreCursorOption && !isTabletMode() && view) {
    if (hideCursor && !cursorHidden) {
      view->showCursor(false);
      cursorHidden = true;
    }
    view->moveMouseCursor(CPoint{returnX, returnY});
  }
  if (cursorHidden && view) {
    view->showCursor(true);
    cursorHidden = false;
  }
  dragging = false;
}

void CDragInfo::setLimits(double minimum, double maximum) {
  rangeMode = true;
  limitMinX = limitMinY = limitMaxX = limitMaxY = false;
  minX = minY = maxX = maxY = 0.0;
  if (vertical) {
    limitMinY = limitMaxY = true;
    minY = minimum;
    maxY = maximum;
  } else {
    limitMinX = limitMaxX = true;
    minX = minimum;
    maxX = maximum;
  }
}

void CDragInfo::setLimitAtFirstItem() {
  rangeMode = false;
  limitMinX = limitMinY = limitMaxX = limitMaxY = false;
  minX = minY = maxX = maxY = 0.0;
  CItem* it = item();
  const double v = it ? (vertical ? it->valueY : it->valueX) : 0.0;
  if (vertical) {
    if (v > 0.0) {
      limitMaxY = true;
      maxY = v;
    } else {
      limitMinY = true;
      minY = v;
    }
  } else {
    if (v > 0.0) {
      limitMaxX = true;
      maxX = v;
    } else {
      limitMinX = true;
      minX = v;
    }
  }
}

void CDragInfo::setOverlapLimits(const CRect& area, const CRect& rect) {
  rangeMode = false;
  limitMinX = limitMinY = limitMaxX = limitMaxY = true;
  minX = area.x - rect.x - rect.width;
  minY = area.y - rect.y - rect.height;
  maxX = area.x + area.width - rect.x;
  maxY = area.y + area.height - rect.y;
}

void CDragInfo::restoreCursor() {
  if (!dragging || isTabletMode() || !view) return;
  if (hideCursor && !cursorHidden) {
    view->showCursor(false);
    cursorHidden = true;
  }
  view->moveMouseCursor(CPoint{returnX, returnY});
}

void CDragInfo::setCursorReturnRect(const CRect& rect) {
  if (!view || isTabletMode()) return;
  view->moveMouseCursorTo(CPoint{rect.x + rect.width * 0.5, rect.y + rect.height * 0.5});
  CPoint p;
  getPointerPosition(p);
  returnX = p.x;
  returnY = p.y;
}

void CDragInfo::wrapMouseCursor() {
  if (!dragging || isTabletMode() || !view) return;
  CView* root = view->rootView ? view->rootView : view;
  const CString& path = root->getAttrString("window");
  CObject* window = path.isEmpty() ? nullptr : view->findObject(path);
  if (window) {
    CError::logAndDestroy(window->runEventNoParams(CString("wrap-around-mouse-cursor")));
  }
  CPoint p;
  getPointerPosition(p);
  lastX = p.x;
  lastY = p.y;
}

void CDragInfo::handleHIDInfoUpdate() {
  CPoint p;
  getPointerPosition(p);
  lastX = p.x;
  lastY = p.y;
}

}  // namespace bvk
