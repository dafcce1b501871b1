// The view: phases, window access, colours, preparation, rendering, area updates,
// attributes and events.
#include "UI/Views/CView.h"

#include <cmath>

#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

namespace {

// Whether an object's class handles an event (how a view recognises its window).
bool handlesEvent(CObject* object, const char* name) {
  return object && object->classEventHandlers && object->classEventHandlers->get(CString(name));
}

// Resolves the pending "placement-match" links of a subtree.
void resolveMatches(CViewBasePlacement* view) {
  if (view->matchPending) view->resolvePlacementMatch();
  view->forEachChildView([](CViewBasePlacement* c) { resolveMatches(c); });
}

}  // namespace

CView::CView() = default;
CView::~CView() = default;

// ---- phases -------------------------------------------------------------------------

CError* CView::init() {
  if (CError* err = CViewBase::init()) return BVK_NOTE(err, getFullName());
  if (isRootView) {
    tileGrid.reset();  // the old grid goes before the new one is made
    tileGrid.reset(memNew<CRenderTileGrid>());
  }
  if (CError* err = findObjectChecked<CViewWindowServices>(windowServices, CString("ui.window-shared-data")))
    return BVK_NOTE(err, getFullName());
  autoRatioX = getAttrBool("is-auto-ratio-x");
  autoRatioY = getAttrBool("is-auto-ratio-y");
  debugArea = false;

  const CString shared(getAttrString("shared-color"));
  if (!isRootView && !shared.isEmpty()) {
    CView* owner = dynamic_cast<CView*>(findObject(shared));
    if (!owner || !owner->colorTable)
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CView_init_NoSharedColor Unable to find shared color.");
    colorTable = owner->colorTable;
    sharedColor = true;
  } else {
    if (colorTable && !sharedColor) memDelete(colorTable);
    colorTable = memNew<CViewColorTable>(getFullName());
    sharedColor = false;
  }
  const CString disabledName(getAttrString("disabled-color"));
  if (!disabledName.isEmpty()) colorTable->setDisabledNames(disabledName);

  rootView = dynamic_cast<CView*>(rootBase);
  if (!rootView) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CView_init_NoRootView Unable to find root view.");
  if (!isRootView) {
    parentView = dynamic_cast<CView*>(parent);
    if (!parentView)
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CView_init_NoSectorMap Unable to find sector map.");
  } else {
    CViewPalette* palette = nullptr;
    if (CError* err = findObjectChecked<CViewPalette>(palette, CString("ui.palette"))) return BVK_NOTE(err, getFullName());
    colorTable->setPalette(palette);
    if (CObject* paletteObject = dynamic_cast<CObject*>(palette)) {
      const CString event("dynamic-palette-updated");
      listenObject(paletteObject->getFullName(), event, event);
    }
    windowDraggable = getAttrBool("is-window-draggable");
    parentView = nullptr;
  }
  addDrawLayer();
  addDrawLayer();
  if (sharedColor) return nullptr;

  colorTable->rootTable = rootView->colorTable;
  colorTable->setMainName(CString("Panel"));
  colorTable->selectBank(activeColorState());
  const CString& slots = getAttrString("color-slots");
  if (!slots.isEmpty()) {
    CStringArray pieces;
    slots.split('|', pieces, true, true);
    for (int32_t i = 0; i < pieces.count; ++i) {
      const CString& piece = *pieces[i];
      colorTable->setSlotName(i, piece == "." ? emptyString : piece);
    }
  }
  return nullptr;
}

CError* CView::postInit() {
  if (CError* err = CViewBase::postInit()) return BVK_NOTE(err, getFullName());
  if (CError* err = updateCompactSize()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::initChilds() {
  if (CError* err = CViewBase::initChilds()) return BVK_NOTE(err, getFullName());
  if (isRootView) {
    resolveMatches(this);
    if (CError* err = updateLayout()) return BVK_NOTE(err, getFullName());
    CObject* window = getWindowObject();
    if (handlesEvent(window, "content-ready")) {
      if (CError* err = window->runEventNoParams(CString("content-ready"))) return BVK_NOTE(err, getFullName());
    }
  }
  if (CError* err = sendEventNoParams(CString("view-ready"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CView::detachFromParent() {
  if (colorTable && !sharedColor) memDelete(colorTable);
  colorTable = nullptr;
  // A view whose initialisation failed may have no root view or grid yet.
  if (area) {
    if (CRenderTileGrid* grid = getTileGrid()) grid->removeView(this, area->clipRect());
  }
  CViewBase::detachFromParent();
}

// ---- window access ------------------------------------------------------------------

CObject* CView::getWindowObject() {
  CView* root = rootView ? rootView : this;
  const CString& path = root->getAttrString("window");
  return path.isEmpty() ? nullptr : root->findObject(path);
}

double CView::getAnimationTime() { return windowServices ? windowServices->getAnimationTime() : 0.0; }

void CView::invalidateViewTiles(const CRect& rect, CViewBasePlacement* view) {
  if (CRenderTileGrid* grid = getTileGrid()) grid->invalidateViewTiles(rect, dynamic_cast<CView*>(view));
}

void CView::updateFrameTicks() {
  const bool fading = stateBlock && stateBlock->crossFade;
  const bool phased = colorTable && colorTable->gradientPhase != 0.0;
  static const CString handler("gradient-timer");
  subscribeFrames(gradientAnimated || fading || phased, handler);
}

// ---- colours ------------------------------------------------------------------------

CColor* CView::getColor(int32_t index) { return colorTable ? colorTable->getColor(index) : nullptr; }

CColor* CView::getColor(const CDrawContext& context, int32_t index) const {
  return colorTable ? colorTable->getColorIn(context.colorBank, index) : nullptr;
}

CColor* CView::getSlotColor(const CDrawContext& context, int32_t slot) const {
  return colorTable ? colorTable->getSlotColorIn(context.colorBank, slot) : nullptr;
}

// ---- preparation and rendering ------------------------------------------------------

bool CView::prepareForPaint(uint32_t paint) {
  if (prepared && preparedPaint == paint) return drawable;
  prepared = true;
  preparedPaint = paint;
  drawnDisabled = isDisabledInTree();
  if (CViewColorTable* table = colorTable) {
    if (sharedColor) {
      paintBank = paintBankFrom = paintBankTo = table->currentBank;
    } else {
      const CViewStateBlock* b = stateBlock.get();
      const bool fading = b && b->crossFade;
      if (fading) {
        paintBankFrom = table->selectBank(b->from.colorState);
        paintBankTo = table->selectBank(b->to.colorState);
      }
      paintBank = table->selectBank(activeColorState());
      if (!fading) paintBankFrom = paintBankTo = paintBank;
    }
    table->update();
  }
  drawable = prepareDraw();
  return drawable;
}

bool CView::prepareDraw() { return true; }

void CView::draw(CDrawContext&) {}

bool CView::drawBlended(CDrawContext&, double) { return false; }

void CView::render(CDrawContext& context) {
  CLinearBitmap* const target = context.target;
  if (!target) return;
  const bool translucent = effectiveOpacity < 0.99;
  const CViewStateBlock* b = stateBlock.get();
  const bool crossFade = b && b->crossFade;
  const bool debugFrame = debugArea && drawLayers.count > 1;
  if (!crossFade) {
    context.stateName = activeImageSetRange();
    context.colorBank = paintBank;
  }
  if (translucent && !crossFade && !debugFrame && drawBlended(context, effectiveOpacity))
    return;
  if (translucent) {
    context.scratch[0].copyRectFrom(*target, context.clip);
    context.target = &context.scratch[0];
  }
  if (!crossFade) {
    draw(context);
  } else {
    CLinearBitmap* const c = context.target;
    const double p = b->progress;
    context.scratch[1].copyRectFrom(*c, context.clip);
    context.target = &context.scratch[1];
    context.stateName = b->from.imageSetRange;
    if (1.0 - p > 0.01) {
      context.colorBank = paintBankFrom;
      draw(context);
      c->blendRectFrom(context.scratch[1], context.clip, 1.0 - p);
    }
    context.scratch[2].copyRectFrom(*c, context.clip);
    context.target = &context.scratch[2];
    context.stateName = b->to.imageSetRange;
    if (p > 0.01) {
      context.colorBank = paintBankTo;
      draw(context);
      c->blendRectFrom(context.scratch[2], context.clip, p);
    }
  }
  context.target = target;
  if (debugFrame) {
    CIntRect r;
    if (context.clipLayerRect(drawLayers[1], r)) target->xorRect(r, 255, 255, 255, 64);
  }
  if (translucent) target->blendRectFrom(context.scratch[0], context.clip, effectiveOpacity);
}

CError* CView::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (drawLayers.count >= 2) {
    CViewDrawLayer& l0 = drawLayers[0];
    l0.rect = l0.unclipped = snapRect(clip);
    CViewDrawLayer& l1 = drawLayers[1];
    l1.rect = l1.unclipped = snapRect(total);
    clipToMainLayer(l1);
    l1.opaqueValid = false;
    if (area && area->hasOpaqueBorder()) {
      CRect o = total;
      area->getOpaqueRect(o);
      if (o.width >= 1e-5 && o.height >= 1e-5) {
        const double x0 = o.x > clip.x ? o.x : clip.x;
        const double y0 = o.y > clip.y ? o.y : clip.y;
        const double w = (o.right() < clip.right() ? o.right() : clip.right()) - x0;
        const double h = (o.bottom() < clip.bottom() ? o.bottom() : clip.bottom()) - y0;
        if (w > 0.0 && h > 0.0 && w >= 1e-5 && h >= 1e-5) {
          l1.opaqueValid = true;
          l1.opaque.x = static_cast<int32_t>(std::floor(x0));
          l1.opaque.y = static_cast<int32_t>(std::floor(y0));
          l1.opaque.width = static_cast<int32_t>(std::ceil(w));
          l1.opaque.height = static_cast<int32_t>(std::ceil(h));
        }
      }
    }
    for (int32_t i = 2; i < drawLayers.count; ++i) {
      drawLayers[i].rect = drawLayers[i].unclipped;
      clipToMainLayer(drawLayers[i]);
    }
  }
  if (CRenderTileGrid* grid = getTileGrid()) grid->updateViewBounds(this, lastClip, clip);
  const bool changed = CLayoutNetwork::differ(clip.x, lastClip.x) || CLayoutNetwork::differ(clip.y, lastClip.y) ||
                       CLayoutNetwork::differ(clip.width, lastClip.width) ||
                       CLayoutNetwork::differ(clip.height, lastClip.height) ||
                       CLayoutNetwork::differ(total.x, lastTotal.x) || CLayoutNetwork::differ(total.y, lastTotal.y) ||
                       CLayoutNetwork::differ(total.width, lastTotal.width) ||
                       CLayoutNetwork::differ(total.height, lastTotal.height);
  lastClip = clip;
  lastTotal = total;
  if (isRootView) {
    CObject* window = getWindowObject();
    if (handlesEvent(window, "update-window-bounds")) {
      if (CError* err = window->runEventNoParams(CString("update-window-bounds"))) return BVK_NOTE(err, getFullName());
    }
  }
  if (changed && viewAreaUpdatesWanted) {
    if (CError* err = sendEventNoParams(CString("view-area-update"), 0)) return BVK_NOTE(err, getFullName());
  }
  if (!isScrollable || !area) return nullptr;
  for (int32_t axis = 0; axis < 2; ++axis) {
    if (!(axis == 0 ? autoRatioX : autoRatioY)) continue;
    const double content = area->var(axis == 0 ? CViewArea::varCompactWidth : CViewArea::varCompactHeight);
    double ratio = content < 1.0 ? 1.0 : (axis == 0 ? clip.width : clip.height) / content;
    if (!(ratio > 0.0)) ratio = 0.0;
    if (ratio > 1.0) ratio = 1.0;
    const char* offsetName = axis == 0 ? "offset-x" : "offset-y";
    const double offset = getAttrDouble(offsetName);
    const double value = ratio > 0.99 ? 1.0 : ratio;
    if (CError* err = setAttrDouble(CString(axis == 0 ? "ratio-x" : "ratio-y"), value, true))
      return BVK_NOTE(err, getFullName());
    if (offset > 1.0 - value) {
      if (CError* err = setAttrDouble(CString(offsetName), 1.0 - value, true)) return BVK_NOTE(err, getFullName());
    }
  }
  if (CError* err = requestScrollerUpdate()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::requestScrollerUpdate() {
  if (CError* err = sendEventNoParams(CString("update-scroller"), 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- attributes and events ----------------------------------------------------------

CError* CView::attrColor(CAttrValue& v) {
  if (sharedColor) return nullptr;
  if (colorTable) colorTable->setMainName(v.toText());
  invalidate();
  return nullptr;
}

CError* CView::attrDebugArea(CAttrValue& v) {
  const bool on = v.toBool();
  if (on != debugArea) {
    debugArea = on;
    invalidate();
  }
  return nullptr;
}

CError* CView::attrImageSet(CAttrValue&) {
  CImageSetObject* object = nullptr;
  CError* err = findObjectByAttr<CImageSetObject>(object, "image-set", false);
  imageSet = object ? object->getImageSet() : nullptr;
  invalidate();
  if (err) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CView::attrImageSetRange(CAttrValue&) {
  if (CError* err = updateCompactSize()) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

CError* CView::attrIsGradientAnimated(CAttrValue& v) {
  const bool on = v.toBool();
  if (on == gradientAnimated) return nullptr;
  gradientAnimated = on;
  if (on) {
    gradientStartTime = getAnimationTime();
    updateFrameTicks();
  }
  const CString name("is-gradient-animated");
  for (int32_t i = 0; i < children.count; ++i) {
    CView* child = dynamic_cast<CView*>(children[i]);
    if (!child || child->parentView != this) continue;
    if (CError* err = child->setAttrInt(name, on ? 1 : 0, true)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CView::onDynamicPaletteUpdated() {
  if (colorTable) colorTable->dirty = true;
  invalidate();
  return nullptr;
}

CError* CView::onGradientTimer() {
  const double now = getAnimationTime();
  if (colorTable) {
    if (gradientAnimated)
      colorTable->setGradientPhase(0.5 + 0.5 * std::sin((now - gradientStartTime) * 6.366197723675814 -
                                                        3.141592653589793 * 0.5));
    else
      colorTable->setGradientPhase(0.0);
  }
  advanceCrossFade(now);
  updateFrameTicks();
  invalidate();
  return nullptr;
}

CError* CView::onRequestViewAreaUpdates() {
  viewAreaUpdatesWanted = true;
  return nullptr;
}


void CView::regAttrs(CObjectClassInfo& info) {
  CViewBaseCtlEvents::regAttrs(info);
  info.regAttr("color", attrColorHandler);
  info.regAttr("debug-area", attrDebugAreaHandler);
  info.regAttr("image-set", attrImageSetHandler);
  info.regAttr("image-set-range", attrImageSetRangeHandler);
  info.regAttr("is-gradient-animated", attrIsGradientAnimatedHandler);
  BVK_REG_EVENT(info, "dynamic-palette-updated", CView, onDynamicPaletteUpdated);
  BVK_REG_EVENT(info, "gradient-timer", CView, onGradientTimer);
  BVK_REG_EVENT(info, "close-window", CView, onCloseWindow);
  BVK_REG_EVENT(info, "minimize-window", CView, onMinimizeWindow);
  BVK_REG_EVENT(info, "popup-closed", CView, onPopupClosed);
  BVK_REG_EVENT_PARAMS(info, "popup-created", CView, onPopupCreated);
  BVK_REG_EVENT_PARAMS(info, "popup-result", CView, onPopupResult);
  BVK_REG_EVENT_PARAMS(info, "popup-toggle", CView, onPopupToggle);
  BVK_REG_EVENT_PARAMS(info, "pre-close-window", CView, onPreCloseWindow);
  BVK_REG_EVENT(info, "request-view-area-updates", CView, onRequestViewAreaUpdates);
}

}  // namespace bvk
