// The simple slider.
#include "UI/Controls/Knobs/CSimpleSlider.h"

#include <cmath>

#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

CError* CSimpleSlider::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;
  hover = false;
  shadowHidden = false;
  vertical = getAttrBool("is-vertical");
  value = 0.0;
  for (int32_t& layer : pitLayers) layer = addDrawLayer();
  return nullptr;
}

CError* CSimpleSlider::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(controller, CString(".ui-param-controller"))) return BVK_NOTE(err, getFullName());
  multiChangeDisplay.init(this, emptyString, emptyString, nullptr, CString("multichange-display"));
  return nullptr;
}

// ---- the parameter ----------------------------------------------------------------------------

void CSimpleSlider::onUIParamActivated(CUIParam*) { CError::logAndDestroy(setDisabled(getAttrBool("is-disabled"))); }

void CSimpleSlider::onUIParamDeactivated(CUIParam*) { CError::logAndDestroy(setDisabled(true)); }

CError* CSimpleSlider::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
  if (!param) return nullptr;
  double tuple[4];
  param->getNormalizedValues(0, -1, tuple);
  const double v = tuple[0];
  if (std::fabs(v - value) > (std::fabs(v) + std::fabs(value)) * 2.220446049250313e-16) {
    value = v;
    invalidate();
  }
  return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue& v) {
  shadowHidden = v.toBool();
  invalidate();
  return nullptr;
}

// ---- input ------------------------------------------------------------------------------------

bool CSimpleSlider::isOverHandle(double x, double y) const {
  const CRect r = area ? area->totalRect() : CRect();
  const double cx = handleCenter.x - r.x, cy = handleCenter.y - r.y;
  return cx - 0.4 * handleWidth <= x && x <= cx + 0.4 * handleWidth && cy - 0.4 * handleHeight <= y &&
         y <= cy + 0.4 * handleHeight;
}

CError* CSimpleSlider::onMousePress(CAttrMap& params) {
  const bool doubleClick = controls::eventBool(params, "is-double-click");
  const double x = controls::eventDouble(params, "x"), y = controls::eventDouble(params, "y");
  bool alt = controls::eventBool(params, "is-alt");
  CUIParam* param = controller ? controller->getUIParam() : nullptr;
  if (param && param->bridge && param->checkActivity() && param->bridge->isSingleGroup()) alt = false;
  if (!controller || !isOverHandle(x, y)) return nullptr;
  if (doubleClick) {
    controller->resetElements(0, 1);
    return nullptr;
  }
  const CRect r = area ? area->totalRect() : CRect();
  grabX = x - (handleCenter.x - r.x);
  grabY = y - (handleCenter.y - r.y);
  controller->beginDrag(CUIParamController::modeShift, 0, 1, nullptr, false, false);
  CGlobalSettings* settings = globalSettings.resolve();
  double invBacking = 1.0;
  if (rootView && rootView->area && rootView->area->scaleRecord())
    invBacking = rootView->area->scaleRecord()->invBacking;
  controller->setDragFactor(2.0 * (settings ? settings->dragPrecision : 0.0) * invBacking);
  if (CMultiChangeDisplay* display = multiChangeDisplay.resolve()) {
    if (CError* err = display->show(alt)) return BVK_NOTE(err, getFullName());
    if (CError* err = display->update()) return BVK_NOTE(err, getFullName());
  }
  invalidate();
  return nullptr;
}

CError* CSimpleSlider::onMouseMove(CAttrMap& params) {
  const bool over = isOverHandle(controls::eventDouble(params, "x"), controls::eventDouble(params, "y"));
  if (over != hover) {
    hover = over;
    invalidate();
  }
  if (controller) controller->updateDrag(controls::eventBool(params, "is-shift"), false, true);
  if (CMultiChangeDisplay* display = multiChangeDisplay.resolve()) {
    if (CError* err = display->update()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&) {
  if (!controller || !controller->isDragging()) return nullptr;
  controller->endDrag();
  if (CMultiChangeDisplay* display = multiChangeDisplay.resolve()) {
    if (CError* err = display->show(false)) return BVK_NOTE(err, getFullName());
  }
  const CRect r = area ? area->totalRect() : CRect();
  const CPoint p{handleCenter.x + grabX - r.x, handleCenter.y + grabY - r.y};
  moveMouseCursorTo(p);
  hover = isOverHandle(p.x, p.y);
  invalidate();
  return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& params) {
  if (!controller) return nullptr;
  controller->applyWheel(controls::eventDouble(params, "delta"), 0, 1, controls::eventBool(params, "is-shift"));
  return nullptr;
}

CError* CSimpleSlider::onMouseExit(CAttrMap&) {
  if (hover) {
    hover = false;
    invalidate();
  }
  return nullptr;
}

// ---- layout and drawing -----------------------------------------------------------------------

CError* CSimpleSlider::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  getImageSetFrameSize(0, true, handleWidth, handleHeight, true);
  travel = vertical ? total.height - handleHeight : total.width - handleWidth;
  getAlignedImageCoords(0, true, -1, -1, 1, handleOrigin);
  handleCenter = handleOrigin;
  if (vertical)
    handleCenter.x += controls::roundToInt(total.width * 0.5);
  else
    handleCenter.y += controls::roundToInt(total.height * 0.5);
  double w2 = 0.0, h2 = 0.0, w4 = 0.0, h4 = 0.0;
  getImageSetFrameSize(2, true, w2, h2, true);
  getImageSetFrameSize(4, true, w4, h4, true);
  for (CIntPoint& p : pitPositions) p = handleCenter;
  CRect r(0.0, 0.0, total.width, total.height);
  if (vertical) {
    r.height = h2;
    setDrawLayerRect(pitLayers[0], r);
    r.y += r.height;
    r.height = total.height - h2 - h4;
    setDrawLayerRect(pitLayers[1], r);
    r.y += r.height;
    r.height = h4;
    setDrawLayerRect(pitLayers[2], r);
    pitPositions[0].y += controls::roundToInt(h2 * 0.5);
    pitPositions[2].y += controls::roundToInt(total.height - h4 * 0.5);
  } else {
    r.width = w2;
    setDrawLayerRect(pitLayers[0], r);
    r.x += r.width;
    r.width = total.width - w2 - w4;
    setDrawLayerRect(pitLayers[1], r);
    r.x += r.width;
    r.width = w4;
    setDrawLayerRect(pitLayers[2], r);
    pitPositions[0].x += controls::roundToInt(w2 * 0.5);
    pitPositions[2].x += controls::roundToInt(total.width - w4 * 0.5);
  }
  return nullptr;
}

CError* CSimpleSlider::updateContentSize() {
  double w = 0.0, h = 0.0;
  getImageSetFrameSize(0, true, w, h, true);
  const double scale = totalScale();
  if (CError* err = setAttrDouble(CString("compact-width"), w / scale, true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrDouble(CString("compact-height"), h / scale, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CSimpleSlider::useColor(const char* name, const char* state) {
  if (!colorTable) return;
  colorTable->setMainName(CString(name));
  colorTable->selectBank(CString(state));
}

bool CSimpleSlider::prepareDraw() {
  if (vertical)
    handleCenter.y = handleOrigin.y + controls::roundToInt(handleHeight * 0.5 + value * travel);
  else
    handleCenter.x = handleOrigin.x + controls::roundToInt(handleWidth * 0.5 + value * travel);
  useColor("CSSliderBarPit", "");
  for (int32_t i = 0; i < 3; ++i) requestImageFrame(items[itemStartCap + i], 2 + i, true, false, nullptr, 1.0);
  if (!shadowHidden) {
    useColor("Shadow", "");
    requestImageFrame(items[itemShadow], 5, true, false, nullptr, 1.0);
  }
  useColor("CSSliderBar", hover ? "Hover" : "");
  requestImageFrame(items[itemHandle], 0, true, false, nullptr, 1.0);
  requestImageFrame(items[itemHandleDragging], 1, true, false, nullptr, 1.0);
  return true;
}

void CSimpleSlider::draw(CDrawContext& context) {
  for (int32_t i = 0; i < 3; ++i)
    drawImageFrame(context, items[itemStartCap + i], pitPositions[i], pitLayers[i], false, false);
  const bool dragging = controller && controller->isDragging();
  if (!shadowHidden && !dragging) drawImageFrame(context, items[itemShadow], handleCenter, 1, false, false);
  drawImageFrame(context, items[dragging ? itemHandleDragging : itemHandle], handleCenter, 1, false, false);
}

void CSimpleSlider::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("ui-style-shadow-hidden", attrUiStyleShadowHiddenHandler);
}

}  // namespace bvk
