// The knob: binding, geometry, drawing, hover glow and value labels. Mouse handling,
// linked knobs and multi-group changes are in CKnobMouse.cpp.
#include "UI/Controls/Knobs/CKnob.h"

#include <cmath>

#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Knobs/CKnobLabels.h"
#include "UI/Controls/Readouts/CMultiChangeDisplay.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Styles/CColorSwatch.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"
#include "UI/Windows/CGlobalSettings.h"

namespace bvk {

namespace {

// The swatch's colour name of an index; empty while the swatch or the entry is missing.
CString swatchColorName(CTarget<CColorSwatch*>& swatch, int32_t index) {
  CColorSwatch* s = swatch.resolve();
  return s ? s->colorName(index) : CString();
}

}  // namespace

void CKnob::CGroupValues::copyFrom(const CGroupValues& other) {
  clear();
  for (int32_t g : other.groups) groups.append(g);
  for (int32_t g : other.valueGroups) valueGroups.append(g);
  for (double v : other.values) values.append(v);
}

CKnob::~CKnob() { releaseLinkedKnobs(); }

void CKnob::releaseLinkedKnobs() {
  for (int32_t i = linkedKnobs.count - 1; i >= 0; --i) memDelete(linkedKnobs[i]);
  linkedKnobs.clear();
}

// ---- phases -----------------------------------------------------------------------------------

CError* CKnob::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  colorSwatch.init(this, emptyString, emptyString, nullptr, CString("color-swatch"));
  colorSwatch.required = true;
  globalSettings.init(this, CString("ui.global-settings"), emptyString, nullptr, emptyString);
  globalSettings.required = true;
  readoutHover = false;
  axisInverted = false;
  linkActive = false;
  linkInversed = getAttrBool("is-link-inversed");
  labelsEnabled = getAttrBool("is-knob-labels");
  centerX = getAttrDouble("center-x");
  centerY = getAttrDouble("center-y");
  zoneStart = getAttrDouble("zone-start");
  zoneEnd = getAttrDouble("zone-end");
  innerRadius = getAttrDouble("inner-radius");
  outerRadius = getAttrDouble("outer-radius");
  colorIndex = getAttrInt("color-index");
  element = getAttrInt("element");
  labelMinView.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-min"));
  labelMaxView.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-max"));
  labelValues.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-values"));
  labelValues.linkEvent(CString(CValueList::valuesChangedEvent), CString("knob-label-values-change"));
  if (CError* err = onKnobLabelValuesChange()) return BVK_NOTE(err, getFullName());
  usePointerColor = getAttrBool("is-use-knob-pointer-color");
  if (colorTable) {
    colorTable->setSlotName(0, CString());
    colorTable->setSlotName(1, CString("Indicator"));
    if (usePointerColor) {
      pointerColorSerial = -1;
    } else {
      CString name("/");
      name.append(swatchColorName(colorSwatch, colorIndex));
      colorTable->setSlotName(2, name);
    }
    colorTable->setSlotName(3, CString("/RulerLabelText"));
    colorTable->setSlotName(4, CString("/KnobHoverGlow"));
  }
  return nullptr;
}

CError* CKnob::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(controller, CString(".ui-param-controller"))) return BVK_NOTE(err, getFullName());
  multiChangeDisplay.init(this, emptyString, emptyString, nullptr, CString("multichange-display"));
  if (CError* err = updateEnabledState()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnob::release() {
  if (listeningToRender) {
    if (CObject* window = getWindowObject()) unlistenObject(window->getFullName(), CString("render"));
    listeningToRender = false;
  }
  labelsView = nullptr;
  uiParam = nullptr;
  controller = nullptr;
  return CView::release();
}

// ---- the parameter ----------------------------------------------------------------------------

CError* CKnob::updateEnabledState() {
  bool off = element < 0;
  if (!off && uiParam) off = !uiParam->checkActivity();
  if (CError* err = setDisabled(off)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CKnob::performRegisterUIParam(CUIParam* param) {
  if (param && param->getShortName() == "ui-param") uiParam = param;
}

void CKnob::onUIParamActivated(CUIParam* param) {
  if (param == uiParam) CError::logAndDestroy(updateEnabledState());
}

void CKnob::onUIParamDeactivated(CUIParam* param) {
  if (param == uiParam) CError::logAndDestroy(updateEnabledState());
}

CError* CKnob::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
  if (element < 0 || !param || param != uiParam) return nullptr;
  if (count > 0 && (element < first || element >= first + count)) return nullptr;
  double tuple[4];
  param->getNormalizedValues(element, -1, tuple);
  const double v = tuple[0];
  if (std::fabs(v - currentValue) > 2.2204461e-16 * (std::fabs(currentValue) + std::fabs(v))) {
    currentValue = v;
    invalidate();
  }
  return nullptr;
}

CError* CKnob::attrElement(CAttrValue& value) {
  const int32_t e = value.toInt();
  if (e == element) return nullptr;
  element = e;
  if (CError* err = updateEnabledState()) return BVK_NOTE(err, getFullName());
  if (CError* err = onUIParamChanged(uiParam, 0, 0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- layout -----------------------------------------------------------------------------------

CKnob::CRange CKnob::findImageRange(const CString& name, bool* found) const {
  if (found) *found = false;
  CRange r;
  if (!imageSet) return r;
  CString key = name;
  if (key.isEmpty()) {
    key = activeImageSetRange();
    if (key.isEmpty()) key = getAttrString("image-set-range");
  }
  const auto* node = imageSet->names.find(key);
  if (!node) return r;
  if (found) *found = true;
  r.first = static_cast<int32_t>(node->value.first);
  r.last = static_cast<int32_t>(node->value.second);
  return r;
}

CError* CKnob::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  getAlignedImageCoords(0, true, 0, 0, 1, imagePosition);
  centerViewX = centerX * total.width;
  centerViewY = centerY * total.height;
  innerRadiusView = innerRadius * total.width;
  outerRadiusView = outerRadius * total.width;
  zeroMarkPosition = CIntPoint{};
  if (uiParam) {
    const double d0 = uiParam->normalizedToDisplayValue(0, 0.0);
    const double d1 = uiParam->normalizedToDisplayValue(0, 1.0);
    // An empty display range has no place where the value crosses zero.
    if (std::fabs(d1 - d0) > 2.2204461e-16 * (std::fabs(d0) + std::fabs(d1))) {
      const double z = -d0 / (d1 - d0);
      if (!(z < 0.05 || z > 0.95 || (z > 0.45 && z < 0.55))) {
        const double a = (225.0 - 270.0 * z) * 3.141592653589793 / 180.0;
        zeroMarkPosition.x = imagePosition.x + controls::roundToInt(std::cos(a) * outerRadiusView);
        zeroMarkPosition.y = imagePosition.y - controls::roundToInt(std::sin(a) * outerRadiusView);
      }
    }
  }
  bool teeth = false, background = false;
  findImageRange(CString("KnobTeeth"), &teeth);
  if (!teeth) findImageRange(CString("BG"), &background);
  layout = teeth ? layoutComposite : (background ? layoutLayered : layoutStrip);
  switch (layout) {
    case layoutStrip:
      ranges[rangeBase] = findImageRange(CString());
      break;
    case layoutLayered:
      ranges[rangeBase] = findImageRange(CString("Base"));
      ranges[rangeIndicator] = findImageRange(CString("Indicator"));
      ranges[rangeLed] = findImageRange(CString("LED"));
      ranges[rangeColor] = findImageRange(CString("Color"));
      ranges[rangeColorHover] = findImageRange(CString("ColorHover"));
      ranges[rangeHairlines] = findImageRange(CString("Hairlines"));
      ranges[rangeHairlineZero] = findImageRange(CString("HairlineZero"));
      break;
    default:
      ranges[rangePointer] = findImageRange(CString("KnobPointer"));
      ranges[rangeLight] = findImageRange(CString("KnobLight"));
      ranges[rangeTeeth] = findImageRange(CString("KnobTeeth"));
      ranges[rangeStatic] = findImageRange(CString("KnobStatic"));
      ranges[rangeStaticColor] = findImageRange(CString("KnobStaticColor"));
      break;
  }
  return nullptr;
}

// ---- drawing ----------------------------------------------------------------------------------

int32_t CKnob::frameOf(const CRange& range, double value) const {
  if (range.empty()) return -1;
  return controls::roundToInt(range.first + (range.last - range.first) * controls::clamp01(value));
}

int32_t CKnob::imageIndex(int32_t frame, bool useRange) const {
  if (!useRange || !imageSet) return frame;
  const CString& stateRange = activeImageSetRange();
  return frame + imageSet->findRange(!stateRange.isEmpty() ? stateRange : getAttrString("image-set-range"));
}

void CKnob::addItem(int32_t frame, bool useRange, const CIntPoint& position, double opacity) {
  if (frame < 0 || drawCount >= maxDrawItems) return;
  CDrawItem& item = drawItems[drawCount];
  requestImageFrame(item.image, frame, useRange, false, nullptr, opacity);
  if (item.image.count == 0) return;
  item.position = position;
  item.frame = imageIndex(frame, useRange);
  ++drawCount;
}

void CKnob::addLayerItem(int32_t frame, bool useRange, int32_t layerIndex, const CIntPoint& position) {
  if (frame < 0 || drawCount >= maxDrawItems) return;
  CImage* image = resolveFrame(frame, useRange);
  if (!image || layerIndex >= image->layers.count || !image->layers[layerIndex]) return;
  CImageLayer* layer = image->layers[layerIndex];
  CDrawItem& item = drawItems[drawCount];
  if (!item.image.layers.resize(1)) return;
  const CColor* color = colorTable ? colorTable->getSlotColor(layer->kind) : nullptr;
  requestPreparedImage(item.image.layers[0], layer, color, false, false, 1.0);
  item.image.count = 1;
  item.position = position;
  item.frame = imageIndex(frame, useRange);
  ++drawCount;
}

bool CKnob::prepareDraw() {
  if (usePointerColor && colorTable && colorTable->palette) {
    const CColor* swatchColor = colorTable->palette->getColor(swatchColorName(colorSwatch, colorIndex), 0.0);
    if (swatchColor && static_cast<int64_t>(swatchColor->changeCount) != pointerColorSerial) {
      const Pixel32 top = swatchColor->entryOrWhite(255);
      const double base[3] = {top.r / 255.0, top.g / 255.0, top.b / 255.0};
      buildColorRamp(pointerColor, base);
      pointerColorSerial = swatchColor->changeCount;
      colorTable->setRawColor(2, pointerColor);
      colorTable->setSlotName(2, CString("RAW"));
    }
  }
  drawCount = 0;
  const double v = currentValue;
  switch (layout) {
    case layoutStrip: {
      // Single layers: the backdrop, the value's frame, the range's first image on top.
      if (imageSet && imageSet->images.count > 200) addLayerItem(200, false, 0, imagePosition);
      const CRange& base = ranges[rangeBase];
      if (!base.empty()) {
        const int32_t frame = frameOf(base, v) - base.first;
        addLayerItem(frame, true, 0, imagePosition);
        addLayerItem(frame, true, 1, imagePosition);
      }
      addLayerItem(0, true, 2, imagePosition);
      break;
    }
    case layoutLayered: {
      const int32_t deg = controls::roundToInt(270.0 * v);
      if (!ranges[rangeHairlines].empty()) addItem(ranges[rangeHairlines].first, true, imagePosition, 1.0);
      if ((zeroMarkPosition.x != 0 || zeroMarkPosition.y != 0) && !ranges[rangeHairlineZero].empty())
        addItem(ranges[rangeHairlineZero].first, true, zeroMarkPosition, 1.0);
      addItem(0, true, imagePosition, 1.0);
      if (glowLevel != 0.0 && !ranges[rangeColorHover].empty()) {
        const CColor* glow = colorTable ? colorTable->getSlotColor(4) : nullptr;
        addItem(ranges[rangeColorHover].first, true, imagePosition, glowLevel * (glow ? glow->opacity : 1.0));
      }
      const CRange& base = ranges[rangeBase];
      if (!base.empty()) {
        const int32_t step = (deg + 45) % 10;  // keeps the sign of the dividend
        const double t = controls::clamp01(step / 9.0);
        addItem(controls::roundToInt(base.first + (base.last - base.first) * t), true, imagePosition, 1.0);
      }
      addItem(frameOf(ranges[rangeLed], deg / 270.0), true, imagePosition, 1.0);
      if (!ranges[rangeColor].empty()) addItem(ranges[rangeColor].first, true, imagePosition, 1.0);
      addItem(frameOf(ranges[rangeIndicator], deg / 270.0), true, imagePosition, 1.0);
      break;
    }
    case layoutComposite: {
      if (!ranges[rangeStatic].empty()) addItem(ranges[rangeStatic].first, false, imagePosition, 1.0);
      const CRange& teeth = ranges[rangeTeeth];
      const CRange& pointer = ranges[rangePointer];
      // An empty teeth range draws no teeth.
      if (!teeth.empty()) {
        const int32_t turned = controls::roundToInt((pointer.last - pointer.first) * v);
        addItem(teeth.first + turned % (teeth.last - teeth.first + 1), false, imagePosition, 1.0);
      }
      addItem(frameOf(pointer, v), false, imagePosition, 1.0);
      if (!ranges[rangeStaticColor].empty()) addItem(ranges[rangeStaticColor].first, false, imagePosition, 1.0);
      addItem(frameOf(ranges[rangeLight], v), false, imagePosition, 1.0);
      break;
    }
    default:
      break;
  }
  return true;
}

void CKnob::draw(CDrawContext& context) {
  for (int32_t i = 0; i < drawCount; ++i)
    drawImageFrame(context, drawItems[i].image, drawItems[i].position, 1, false, false);
}

// ---- hover glow -------------------------------------------------------------------------------

void CKnob::updateHoverGlow() {
  const bool on = mouseOver && !readoutHover;
  const double now = getAnimationTime();
  const double target = on ? 1.0 : 0.0;
  if (on != glowTarget || glowStartTime < 0.0) {
    glowTarget = on;
    glowStartTime = now - glowSeconds * (1.0 - std::fabs(target - glowLevel));
  }
  double t = (now - glowStartTime) / glowSeconds;
  t = controls::clamp01(t);
  glowLevel = on ? t : 1.0 - t;
  invalidate();
  glowAnimating = std::fabs(t - 1.0) > 2.2204461e-16 * (std::fabs(t) + 1.0);
  updateRenderListening();
}

bool CKnob::baseWantsFrames() const {
  const bool fading = stateBlock && stateBlock->crossFade;
  const bool phased = colorTable && colorTable->gradientPhase != 0.0;
  return gradientAnimated || fading || phased;
}

void CKnob::updateRenderListening() { updateFrameTicks(); }

void CKnob::updateFrameTicks() {
  // One subscription to the window's frames serves the glow and the view's own
  // animations (state cross-fades, gradients).
  const bool wanted = glowAnimating || baseWantsFrames();
  if (wanted == listeningToRender) return;
  CObject* window = getWindowObject();
  if (!window) return;
  if (wanted)
    listenObject(window->getFullName(), CString("render"), CString("window-render"));
  else
    unlistenObject(window->getFullName(), CString("render"));
  listeningToRender = wanted;
}

CError* CKnob::onWindowRender() {
  if (glowAnimating) updateHoverGlow();
  if (baseWantsFrames()) {
    if (CError* err = CView::onGradientTimer()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

// ---- value labels ------------------------------------------------------------------------------

CError* CKnob::updateKnobLabels() {
  const bool wanted = (mouseOver || readoutHover) && !isDisabledInTree();
  if (!wanted) {
    if (labelsView) {
      labelsView->releaseBridged();
      labelsView = nullptr;
    }
    labelsShown = false;
    return nullptr;
  }
  CGlobalSettings* settings = globalSettings.resolve();
  if (!labelsEnabled || labelsShown || !settings || !settings->showKnobLabels) return nullptr;
  if (!labelsView) {
    CAttrMap attrs;
    attrs.findOrAdd("bridge")->setText(getAttrString("bridge"));
    attrs.findOrAdd("group-selector")->setText(getAttrString("group-selector"));
    attrs.findOrAdd("knob-label-count")->setInt(getAttrInt("knob-label-count"));
    CKnobLabels* made = nullptr;
    CError* err = createChild(made, CString(getAttrString("knob-labels-tag")), CString("knob-labels"), true, nullptr,
                              &attrs);
    // A view made before a later step failed stays, and is placed and shown again at the
    // next hover.
    if (made) labelsView = made;
    if (err) return BVK_NOTE(err, getFullName());
    if (CError* layoutErr = updateLayout()) return BVK_NOTE(layoutErr, getFullName());
  }
  if (area && labelsView->area) {
    const CRect& k = area->totalRect();
    const CRect& l = labelsView->area->totalRect();
    auto snapWhole = [](double v) { return controls::roundHalfAway(controls::roundHalfAway(v * 128.0) / 128.0); };
    labelsView->area->setOuterBorderLeft(snapWhole(k.x + k.width / 2 - l.width / 2) - k.x);
    labelsView->area->setOuterBorderTop(snapWhole(k.y + k.height / 2 - l.height / 2) - k.y);
  }
  if (CError* err = labelsView->setState(CString("show"), false)) return BVK_NOTE(err, getFullName());
  if (CError* err = labelsView->onScaleValuesChange()) return BVK_NOTE(err, getFullName());
  labelsShown = true;
  return nullptr;
}

CError* CKnob::onReadoutEnter() {
  readoutHover = true;
  updateHoverGlow();
  if (CError* err = updateKnobLabels()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnob::onReadoutExit() {
  readoutHover = false;
  updateHoverGlow();
  if (CError* err = updateKnobLabels()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnob::onKnobLabelValuesChange() {
  CValueList* list = labelValues.resolve();
  CView* minView = labelMinView.resolve();
  CView* maxView = labelMaxView.resolve();
  if (!list || !minView || !maxView || list->itemTexts.count != 2) return nullptr;
  if (CError* err = minView->setAttrString(CString("title"), *list->itemTexts[0], true))
    return BVK_NOTE(err, getFullName());
  if (CError* err = maxView->setAttrString(CString("title"), *list->itemTexts[1], true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CKnob::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("element", attrElementHandler);
  BVK_REG_EVENT_PARAMS(info, "adjust-value", CKnob, onAdjustValue);
  BVK_REG_EVENT(info, "knob-label-values-change", CKnob, onKnobLabelValuesChange);
  BVK_REG_EVENT(info, "readout-enter", CKnob, onReadoutEnter);
  BVK_REG_EVENT(info, "readout-exit", CKnob, onReadoutExit);
  BVK_REG_EVENT(info, "window-render", CKnob, onWindowRender);
}

}  // namespace bvk
