// The scroll bar: the model (visible range, thumb, parameters, snapshots), layout,
// drawing, and the mouse, wheel and timed scrolling.
#include "UI/Controls/Knobs/CScrollerBar.h"

#include <algorithm>
#include <cmath>

#include "Platform/CPlatformWindow.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CUpdateTimer.h"

namespace bvk {

namespace {

bool sameValue(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.220446049250313e-16; }

double snap128(double v) { return controls::roundHalfAway(v * 128.0) / 128.0; }
double snapPixel(double v) { return controls::roundHalfAway(snap128(v)); }

}  // namespace

double CScrollerBar::now() { return static_cast<double>(CPlatformWindowSystem::current().clockNs()) * 1e-9; }

// ---- life ----------------------------------------------------------------------------------

CError* CScrollerBar::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  allowAbsent = true;  // both parameters are optional
  disableWhenAbsent = false;
  offsetRegistration = registerUIParam(CString(".ui-param-offset"), 1);
  ratioRegistration = registerUIParam(CString(".ui-param-ratio"), 1);
  vertical = getAttrBool("is-vertical");
  resizable = getAttrBool("is-resizeable");
  showRealRange = getAttrBool("is-show-real-range");
  snapshotsEnabled = getAttrBool("is-snapshots-enabled");
  fastFps = getAttrDouble("scroll-fast-fps");
  frameSize = getAttrDouble("scroll-frame-size");
  holdTime = getAttrDouble("scroll-hold-time");
  screensPerSecond = getAttrDouble("scroll-screens-per-second");
  stepSize = getAttrDouble("scroll-step-size");
  initTime = getAnimationTime();
  for (int32_t& layer : thumbLayers) layer = addDrawLayer();
  if (showRealRange) realRangeLayer = addDrawLayer();
  if (colorTable) {
    colorTable->setSlotName(0, emptyString);
    colorTable->setSlotName(1, CString("Edge"));
  }
  if (resizable && parentView) {
    if (CError* err = parentView->setState(CString("shown"), true)) return BVK_NOTE(err, getFullName());
  }
  CObject* container = parent;
  scrolledView.init(container, emptyString, CString("scrolled-view-changed"), this, CString("scrolled-view"));
  if (container) {
    const CString& path = container->getAttrString("scrolled-view");
    if (!path.isEmpty()) listenObject(container->resolvePath(path), CString("update-scroller"), CString("update-scroller"));
  }
  return nullptr;
}

CError* CScrollerBar::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  timer.init(this, emptyString, emptyString, nullptr, CString("scroll-timer"));
  timer.required = true;
  timer.linkEvent(CString("tick"), CString("scroll-timer"));
  return nullptr;
}

CError* CScrollerBar::attrScrollStepSize(CAttrValue& v) {
  stepSize = v.toDouble();
  return nullptr;
}

// ---- the model ---------------------------------------------------------------------------------

double CScrollerBar::barLength() const {
  if (!area) return 0.0;
  return vertical ? area->totalRect().height : area->totalRect().width;
}

double CScrollerBar::minThumbLength() const {
  const double length = barLength();
  if (length < 0.1) return 0.0;
  return std::min(40.0 * totalScale(), length) / length;
}

void CScrollerBar::readScrolledView(CView* view, double& o, double& r) const {
  o = 0.0;
  r = 1.0;
  if (!view->area || !view->area->isScrollable()) return;
  o = view->area->var(vertical ? CViewArea::varOffsetY : CViewArea::varOffsetX);
  r = view->area->var(vertical ? CViewArea::varRatioY : CViewArea::varRatioX);
}

CUIParam* CScrollerBar::boundParam(int32_t registration) const {
  if (!namedRegistration || !active) return nullptr;
  return getRegisteredParam(registration);
}

void CScrollerBar::writeParam(int32_t registration, double value) {
  if (CUIParam* param = boundParam(registration)) {
    const double tuple[4] = {value, 0.0, 0.0, 0.0};
    param->setNormalizedValues(0, -1, tuple);
  }
}

CError* CScrollerBar::setOffset(double value, bool notify, bool thumbFollows) {
  CView* view = scrolledView.resolve();
  if (!view) return nullptr;
  double o = std::min(value, 1.0 - ratio);
  if (o < 0.0) o = 0.0;
  if (sameValue(o, offset)) return nullptr;
  const double d = o - offset;
  offset = o;
  if (thumbFollows) {
    thumbStart += d;
    if (ratio < thumbLength) {
      thumbStart -= d * 0.5;
      if (d < 0.0 && thumbStart > o) thumbStart = o;
      if (d > 0.0 && thumbStart + thumbLength < ratio + o) thumbStart = ratio + o - thumbLength;
    }
    thumbStart = std::max(0.0, std::min(thumbStart, 1.0 - thumbLength));
  }
  if (notify) {
    if (CError* err = view->setAttrDouble(CString(offsetAttr()), offset, true)) return BVK_NOTE(err, getFullName());
    writeParam(offsetRegistration, offset);
  }
  layoutThumb();
  invalidate();
  view->invalidate();
  return nullptr;
}

CError* CScrollerBar::setRatio(double value, int32_t mode, bool notify) {
  CView* view = scrolledView.resolve();
  if (!view || barLength() < 0.1) return nullptr;
  double minimum = 0.0001;
  if (view->area) minimum = vertical ? view->area->minRatioY() : view->area->minRatioX();
  double r = value < minimum ? minimum : value;
  if (r > 1.0) r = 1.0;
  if (sameValue(r, ratio)) return nullptr;
  const double r0 = ratio, o = offset, ts = thumbStart, tl = thumbLength;
  double d = r - r0;
  const double m = minThumbLength();
  double start = ts, length = tl;
  if (mode == 1) {
    if (o - d < 0.0) d = o;
    const double newOffset = o - d;
    ratio = r0 + d;
    if (ratio > m) {
      start = newOffset;
      length = ratio;
    } else {
      length = m;
      start = d > 0.0 && ts > o && ts + tl > ratio + o ? o : ts + tl - m;
    }
    thumbStart = start;
    thumbLength = length;
    if (CError* err = setOffset(newOffset, notify, false)) return BVK_NOTE(err, getFullName());
  } else if (mode == 0) {
    ratio = r;
    CError* err = o > 1.0 - r + 0.01 ? setOffset(1.0 - r, notify, false) : setOffset(o - d * 0.5, notify, false);
    if (err) return BVK_NOTE(err, getFullName());
    if (!(m > ratio)) {
      start = offset;
      length = ratio;
    } else {
      length = m;
      start = std::max(0.0, std::min(offset + (ratio - m) * 0.5, 1.0 - m));
    }
  } else {
    ratio = std::min(r, 1.0 - o);
    if (ratio > m) {
      start = o;
      length = ratio;
    } else {
      length = m;
      start = d > 0.0 && o + ratio - m > ts ? o + ratio - m : ts;
    }
  }
  thumbStart = start;
  thumbLength = length;
  if (notify) {
    if (CError* err = view->setAttrDouble(CString(ratioAttr()), ratio, true)) return BVK_NOTE(err, getFullName());
    writeParam(ratioRegistration, ratio);
  }
  if (!resizable && parentView) {
    const bool immediate = getAnimationTime() - initTime < 1.0;
    static const CString shown("shown");
    CError* err = nullptr;
    if (sameValue(ratio, 1.0))
      err = parentView->unsetState(shown, immediate);
    else if (ratio < 1.0)
      err = parentView->setState(shown, immediate);
    if (err) return BVK_NOTE(err, getFullName());
  }
  layoutThumb();
  invalidate();
  view->invalidate();
  return nullptr;
}

CError* CScrollerBar::syncFromScrolledView() {
  CView* view = scrolledView.resolve();
  if (!view) return nullptr;
  double o = 0.0, r = 1.0;
  readScrolledView(view, o, r);
  if (CError* err = setOffset(o, false, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setRatio(r, 0, false)) return BVK_NOTE(err, getFullName());
  if (CError* err = setOffset(o, false, true)) return BVK_NOTE(err, getFullName());
  layoutThumb();
  return nullptr;
}

CError* CScrollerBar::onRegisteredUIParamChanged(const CChange& change, CUIParam*, int32_t) {
  if (change.elementCount != 0) return nullptr;
  CView* view = scrolledView.resolve();
  CUIParam* offsetParam = boundParam(offsetRegistration);
  CUIParam* ratioParam = boundParam(ratioRegistration);
  if (!view || !offsetParam || !ratioParam) return nullptr;
  double o[4], r[4];
  offsetParam->getNormalizedValues(0, -1, o);
  ratioParam->getNormalizedValues(0, -1, r);
  if (CError* err = view->setAttrDouble(CString(ratioAttr()), r[0], true)) return BVK_NOTE(err, getFullName());
  if (CError* err = view->setAttrDouble(CString(offsetAttr()), o[0], true)) return BVK_NOTE(err, getFullName());
  if (CError* err = syncFromScrolledView()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CScrollerBar::switchSnapshot() {
  if (!snapshotsEnabled) return nullptr;
  CView* view = scrolledView.resolve();
  if (!view) return nullptr;
  CSnapshot& current = snapshots[snapshotIndex];
  readScrolledView(view, current.offset, current.ratio);
  snapshotIndex = 1 - snapshotIndex;
  const CSnapshot& next = snapshots[snapshotIndex];
  if (CError* err = view->setAttrDouble(CString(offsetAttr()), next.offset, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = view->setAttrDouble(CString(ratioAttr()), next.ratio, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = view->requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  writeParam(offsetRegistration, next.offset);
  writeParam(ratioRegistration, next.ratio);
  return nullptr;
}

// ---- events ----------------------------------------------------------------------------------------

CError* CScrollerBar::onUpdateScroller() {
  if (activeZone >= 0) return nullptr;
  if (CError* err = syncFromScrolledView()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CScrollerBar::onScrolledViewChanged() {
  if (scrolledView.resolve() && boundParam(offsetRegistration) && boundParam(ratioRegistration)) {
    CChange change;
    change.param = boundParam(ratioRegistration);
    change.registrationId = ratioRegistration;
    if (CError* err = onRegisteredUIParamChanged(change, change.param, ratioRegistration))
      return BVK_NOTE(err, getFullName());
  }
  if (area && area->network()) area->network()->queueAreaUpdate(area.get());
  return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot() {
  if (CError* err = switchSnapshot()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CScrollerBar::onChangeRatioBy(CAttrMap& params) {
  if (!resizable) return nullptr;
  if (CError* err = setRatio(ratio + controls::eventDouble(params, "delta"), 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& params) {
  const int32_t direction = controls::eventDouble(params, "delta") > 0.0 ? 1 : -1;
  if (CError* err = startAutoScroll(false, direction, -1.0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CScrollerBar::onScrollStop() {
  stopAutoScroll();
  return nullptr;
}

CError* CScrollerBar::startAutoScroll(bool page, int32_t direction, double target) {
  CUpdateTimer* t = timer.resolve();
  if (!t) return nullptr;
  // A step quantum of 0 or less gives no usable step (it would divide by zero).
  if (!(stepSize > 0.0)) return nullptr;
  double first = 0.0, perRepeat = 0.0;
  if (page) {
    first = perRepeat = frameSize;
    repeatRate = fastFps;
  } else {
    first = stepSize;
    perRepeat = static_cast<double>(t->interval) * 0.001 * screensPerSecond;
    repeatRate = 10000.0;
  }
  const double k1 = controls::roundHalfAway(first / stepSize);
  const double k2 = controls::roundHalfAway(perRepeat / stepSize);
  if (CError* err = setOffset(offset + k1 * stepSize * ratio * direction, true, true)) return BVK_NOTE(err, getFullName());
  stepPerTick = k2 * stepSize * direction * ratio;
  nextStepTime = now() + holdTime;
  autoTarget = target;
  autoScroll = true;
  return nullptr;
}

CError* CScrollerBar::onScrollTimer() {
  if (!autoScroll) return nullptr;
  const double t = now();
  if (!(t > nextStepTime)) return nullptr;
  if (autoTarget >= offset && autoTarget <= offset + ratio) return nullptr;
  if (CError* err = setOffset(offset + stepPerTick, true, true)) return BVK_NOTE(err, getFullName());
  nextStepTime = t + (repeatRate > 0.0 ? 1.0 / repeatRate : 0.0);
  return nullptr;
}

// ---- input -------------------------------------------------------------------------------------------

bool CScrollerBar::zoneContains(const CRect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

int32_t CScrollerBar::zoneAt(double x, double y) const {
  for (int32_t z = 0; z < zoneCount; ++z)
    if (zoneContains(zones[z], x, y)) return z;
  return -1;
}

void CScrollerBar::setHover(int32_t zone) {
  if (zone == hoverZone) return;
  hoverZone = zone;
  invalidate();
}

void CScrollerBar::endPopupDrag() {
  if (!popupDrag) return;
  popupDrag = false;
  drag.stop();
  activeZone = -1;
  if (CView* view = scrolledView.resolve()) view->invalidate();
}

CError* CScrollerBar::pressZone(bool right, bool pan, bool fromPress, double x, double y) {
  const double length = barLength();
  for (int32_t z = 0; z < zoneCount; ++z) {
    const bool hit = pan ? z == zoneBody : zoneContains(zones[z], x, y);
    if (!hit || z == activeZone) continue;
    activeZone = z;
    const bool hide = z != zoneBody || right || pan || thumbLength > ratio;
    cursorHiddenForDrag = hide && !popupDrag;
    if (CError* err = drag.start(this, nullptr, vertical, cursorHiddenForDrag, false)) return BVK_NOTE(err, getFullName());
    if (!resizable) drag.setLimits(-offset * length, (1.0 - ratio) * length - offset * length);
  }
  if (!right && fromPress && activeZone < 0) {
    const double pos = vertical ? y : x;
    const double zoneStart = vertical ? zones[zoneBody].y : zones[zoneBody].x;
    const int32_t direction = zoneStart > pos ? -1 : 1;
    if (CError* err = startAutoScroll(true, direction, length > 0.0 ? pos / length : 0.0))
      return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CScrollerBar::onMousePress(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-press"), params)) return BVK_NOTE(err, getFullName());
  endPopupDrag();
  buttonHeld = true;
  if (!scrolledView.resolve()) return nullptr;
  const bool pan = controls::eventBool(params, "is-pan");
  if (controls::eventBool(params, "is-double-click") && !pan && snapshotsEnabled) {
    if (CError* err = switchSnapshot()) return BVK_NOTE(err, getFullName());
    return nullptr;
  }
  if (CError* err = pressZone(false, pan, true, controls::eventDouble(params, "x"), controls::eventDouble(params, "y")))
    return BVK_NOTE(err, getFullName());
  if (pan) {
    hoverZone = zoneBody;
    invalidate();
  }
  return nullptr;
}

CError* CScrollerBar::onMousePressR(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-press-r"), params)) return BVK_NOTE(err, getFullName());
  const bool pan = controls::eventBool(params, "is-pan");
  if (CError* err = pressZone(true, pan, true, controls::eventDouble(params, "x"), controls::eventDouble(params, "y")))
    return BVK_NOTE(err, getFullName());
  if (pan) {
    hoverZone = zoneBody;
    invalidate();
  }
  return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-move"), params)) return BVK_NOTE(err, getFullName());
  const double length = barLength();
  if (length < 0.1) return nullptr;
  const double x = controls::eventDouble(params, "x"), y = controls::eventDouble(params, "y");
  const double pos = vertical ? y : x;
  const bool pan = controls::eventBool(params, "is-pan");
  const int32_t button = controls::eventInt(params, "button");
  if (button == 76 && rootView && rootView->getAttrBool("is-popup-window") && !buttonHeld && activeZone < 0) {
    popupDrag = true;
    if (CError* err = pressZone(false, pan, false, x, y)) return BVK_NOTE(err, getFullName());
  }
  if (activeZone < 0) {
    if (!pan) setHover(zoneAt(x, y));
  } else {
    drag.update(controls::eventBool(params, "is-shift"), false);
    if (cursorHiddenForDrag) {
      if (pan) {
        if (panMoveCounter++ % 10 == 0) drag.restoreCursor();
      } else if (pos < 0.0 || pos > length) {
        drag.restoreCursor();
      }
    }
    CDragInfo::CItem* item = drag.item();
    const double d = item ? drag.speed * (vertical ? item->deltaY : item->deltaX) : 0.0;
    double f = d / length;
    CError* err = nullptr;
    if (activeZone == zoneStartGrip) {
      err = setRatio(ratio - f, 1, true);
    } else if (activeZone == zoneEndGrip) {
      err = setRatio(ratio + f, -1, true);
    } else if (resizable && button == 82) {
      if (vertical) f = -f;
      err = setRatio(ratio + f, 0, true);
    } else {
      err = setOffset(offset + f, true, true);
    }
    if (err) return BVK_NOTE(err, getFullName());
  }
  if (autoScroll) {
    const double zoneStart = vertical ? zones[zoneBody].y : zones[zoneBody].x;
    stepPerTick = std::fabs(stepPerTick) * (pos < zoneStart ? -1.0 : 1.0);
    autoTarget = pos / length;
  }
  return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-release"), params)) return BVK_NOTE(err, getFullName());
  buttonHeld = false;
  CHIDInfo* hid = getHIDInfo();
  if (hid && hid->cursorHidden && activeZone >= 0) drag.setCursorReturnRect(zones[activeZone]);
  activeZone = -1;
  if (controls::eventBool(params, "is-pan")) {
    hoverZone = -1;
    invalidate();
  }
  drag.stop();
  stopAutoScroll();
  return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& params) {
  if (CError* err = runCommand(CString("mouse-release-r"), params)) return BVK_NOTE(err, getFullName());
  if (activeZone >= 0) {
    if (controls::eventBool(params, "is-pan")) {
      hoverZone = -1;
      invalidate();
    } else {
      drag.setCursorReturnRect(zones[activeZone]);
    }
  }
  activeZone = -1;
  drag.stop();
  return nullptr;
}

CError* CScrollerBar::onMouseExit(CAttrMap&) {
  setHover(-1);
  endPopupDrag();
  return nullptr;
}

CError* CScrollerBar::onMouseWheel(CAttrMap& params) {
  if (activeZone >= 0) return nullptr;
  setHover(-1);
  const double delta = controls::eventDouble(params, "delta");
  if (resizable) {
    if (CError* err = setRatio(ratio + 0.1 * delta, 0, true)) return BVK_NOTE(err, getFullName());
  } else if (CView* view = scrolledView.resolve()) {
    double kept = 0.0, height = 0.0;
    if (view->area) {
      height = view->area->totalRect().height;
      if (!view->area->parent()) kept = view->getAttrDouble("height");
    }
    if (height > 0.0 && kept != 0.0) {
      if (CError* err = setOffset(offset - 0.5 * delta * kept / height, true, true)) return BVK_NOTE(err, getFullName());
    } else if (stepSize > 0.0) {
      // A view inside its window (a list) keeps no height of its own: the wheel moves it
      // by steps (a text view's step is one line), a few a notch.
      const double stepsPerNotch = 3.0;
      if (CError* err = setOffset(offset - stepsPerNotch * delta * stepSize * ratio, true, true))
        return BVK_NOTE(err, getFullName());
    }
  }
  if (CError* err = onMouseMove(params)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- layout and drawing ---------------------------------------------------------------------------------

CRect CScrollerBar::along(double start, double length) const {
  const CRect total = area ? area->totalRect() : CRect();
  return vertical ? CRect(0.0, start, total.width, length) : CRect(start, 0.0, length, total.height);
}

void CScrollerBar::layoutThumb() {
  const double length = barLength();
  if (length < 0.1) return;
  double frameLength[frameCount] = {};
  for (int32_t f = 0; f < frameCount; ++f) {
    double w = 0.0, h = 0.0;
    getImageSetFrameSize(f, true, w, h, true);
    frameLength[f] = vertical ? h : w;
  }
  const double e1 = frameLength[frameEndCap], s2 = frameLength[frameStartCap];
  const double g3 = resizable ? frameLength[frameEndGrip] : 0.0, g4 = resizable ? frameLength[frameStartGrip] : 0.0;
  const double h3 = controls::roundHalfAway(0.6 * g3), h4 = controls::roundHalfAway(0.6 * g4);
  const double a = thumbStart * length, b = thumbLength * length, e = a + b;
  const double startCap = snapPixel(a), endCap = snapPixel(e - e1);
  const double middle = snap128(startCap + s2);
  setDrawLayerRect(thumbLayers[frameStartCap], along(startCap, s2));
  setDrawLayerRect(thumbLayers[frameEndCap], along(endCap, e1));
  setDrawLayerRect(thumbLayers[frameMiddle], along(middle, controls::roundHalfAway(endCap - middle)));
  setDrawLayerRect(thumbLayers[frameStartGrip], along(a, g4));
  setDrawLayerRect(thumbLayers[frameEndGrip], along(e - g3, g3));
  const CRect total = area->totalRect();
  const double thickness = vertical ? total.width : total.height;
  if (realRangeLayer >= 0) {
    CRect strip = along(offset * length, ratio * length);
    (vertical ? strip.x : strip.y) = 0.4 * thickness;
    (vertical ? strip.width : strip.height) = 0.2 * thickness;
    setDrawLayerRect(realRangeLayer, strip);
  }
  if (resizable) {
    zones[zoneStartGrip] = along(a, h4);
    zones[zoneBody] = along(a + h4, b - h3 - h4);
    zones[zoneEndGrip] = along(e - h3, h3);
  } else {
    zones[zoneBody] = along(a, b);
    zones[zoneEndGrip] = along(e, 0.0);
    zones[zoneStartGrip] = along(a, 0.0);
  }
  for (int32_t f = 0; f < frameCount; ++f) {
    const int32_t alongAlign = f == frameEndGrip ? 1 : -1;
    getAlignedImageCoords(f, true, vertical ? 0 : alongAlign, vertical ? alongAlign : 0, thumbLayers[f],
                          framePositions[f]);
  }
}

CError* CScrollerBar::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  layoutThumb();
  return nullptr;
}

bool CScrollerBar::prepareDraw() {
  if (colorTable) colorTable->selectBank(CString(hoverZone == zoneBody ? "Hilite" : ""));
  for (int32_t f = frameMiddle; f <= frameStartCap; ++f) requestImageFrame(items[f], f, true, false, nullptr, 1.0);
  if (resizable) {
    if (colorTable) colorTable->selectBank(CString(hoverZone == zoneEndGrip ? "Hover" : ""));
    requestImageFrame(items[frameEndGrip], frameEndGrip, true, false, nullptr, 1.0);
    if (colorTable) colorTable->selectBank(CString(hoverZone == zoneStartGrip ? "Hover" : ""));
    requestImageFrame(items[frameStartGrip], frameStartGrip, true, false, nullptr, 1.0);
  }
  return true;
}

void CScrollerBar::draw(CDrawContext& context) {
  drawImageFrame(context, items[frameMiddle], framePositions[frameMiddle], thumbLayers[frameMiddle], !vertical,
                 vertical);
  drawImageFrame(context, items[frameEndCap], framePositions[frameEndCap], thumbLayers[frameEndCap], false, false);
  drawImageFrame(context, items[frameStartCap], framePositions[frameStartCap], thumbLayers[frameStartCap], false,
                 false);
  if (resizable) {
    drawImageFrame(context, items[frameEndGrip], framePositions[frameEndGrip], thumbLayers[frameEndGrip], false, false);
    drawImageFrame(context, items[frameStartGrip], framePositions[frameStartGrip], thumbLayers[frameStartGrip], false,
                   false);
  }
  if (realRangeLayer >= 0) invertLayerRect(context, realRangeLayer);
}

void CScrollerBar::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("scroll-step-size", attrScrollStepSizeHandler);
  BVK_REG_EVENT_PARAMS(info, "change-ratio-by", CScrollerBar, onChangeRatioBy);
  BVK_REG_EVENT_PARAMS(info, "scroll-start", CScrollerBar, onScrollStart);
  BVK_REG_EVENT(info, "scroll-stop", CScrollerBar, onScrollStop);
  BVK_REG_EVENT(info, "scroll-timer", CScrollerBar, onScrollTimer);
  BVK_REG_EVENT(info, "scrolled-view-changed", CScrollerBar, onScrolledViewChanged);
  BVK_REG_EVENT(info, "switch-snapshot", CScrollerBar, onSwitchSnapshot);
  BVK_REG_EVENT(info, "update-scroller", CScrollerBar, onUpdateScroller);
}

}  // namespace bvk
