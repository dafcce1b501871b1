// The knob labels and the colour ramp of the knobs' pointer colour.
#include "UI/Controls/Knobs/CKnobLabels.h"

#include <cmath>

#include "Graphics/CColor.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CCaption.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"

namespace bvk {

namespace {

// Snapped to 1/128, then rounded to a whole value (both half away from zero).
double snapWhole(double v) { return controls::roundHalfAway(controls::roundHalfAway(v * 128.0) / 128.0); }

}  // namespace

CError* CKnobLabels::init() {
  if (CError* err = CPicture::init()) return BVK_NOTE(err, getFullName());
  labelRadius = getAttrDouble("label-radius");
  // The part of a turn the labels span; without the attribute, 0.7 (252 degrees).
  const double sweep = getAttrDouble("label-sweep");
  labelSweep = sweep > 0.0 && sweep <= 1.0 ? sweep : 0.7;
  useSmallCircles = getAttrBool("use-small-circles");
  if (parentView) {
    centerX = parentView->getAttrDouble("center-x");
    centerY = parentView->getAttrDouble("center-y");
  }
  return nullptr;
}

CError* CKnobLabels::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  scaleList.init(this, CString(".scale"), emptyString, nullptr, emptyString);
  scaleList.linkEvent(CString(CValueList::valuesChangedEvent), CString("scale-values-change"));
  if (CError* err = onScaleValuesChange()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnobLabels::onScaleValuesChange() {
  labelsDirty = true;
  if (CError* err = layoutLabels()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnobLabels::handleViewAreaUpdate(const CRect& total, const CRect& clip) {
  if (CError* err = CPicture::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (CError* err = layoutLabels()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CKnobLabels::layoutLabels() {
  CValueList* list = parentView ? scaleList.resolve() : nullptr;
  if (!list) return nullptr;
  const int32_t items = list->titles.count;
  if (labelsDirty) {
    labelsDirty = false;
    const CString tag(getAttrString("label-tag"));
    while (labelViews.count < items) {
      const int32_t i = labelViews.count;
      CCaption* label = nullptr;
      if (!useSmallCircles || i % 3 == 0) {
        if (CError* err = createChild(label, tag, CString("label"), true, nullptr, nullptr))
          return BVK_NOTE(err, getFullName());
      }
      labelViews.append(label);
    }
    for (int32_t i = labelViews.count - 1; i >= items; --i)
      if (labelViews[i]) labelViews[i]->releaseBridged();
    if (labelViews.count > items) labelViews.count = items;
    for (int32_t i = 0; i < labelViews.count; ++i) {
      if (!labelViews[i]) continue;
      if (CError* err = labelViews[i]->setAttrString(CString("title"), *list->titles[i], true))
        return BVK_NOTE(err, getFullName());
    }
  }
  if (labelViews.count == 0 || !area || !parentView->area) return nullptr;
  const double s = rootView && rootView->area ? rootView->area->totalScale() : 1.0;
  const CRect& k = parentView->area->totalRect();
  const CRect& o = area->totalRect();
  const double cx = snapWhole((k.x - o.x) + k.width * centerX);
  const double cy = snapWhole((k.y - o.y) + k.height * centerY);
  const int32_t n = labelViews.count;
  for (int32_t i = 0; i < n; ++i) {
    CCaption* label = labelViews[i];
    if (!label || !label->area) continue;
    const double t = items == 1 ? 0.5 : static_cast<double>(i) / (n - 1);
    const double a = 6.283185307179586 * (0.5 * (1.0 - labelSweep) + labelSweep * t) - 1.5707963267948966;
    // The caption's text at the window's scale, also before its first layout (the
    // caption takes the scale itself at its area update).
    const double ownScale = label->caption.scale;
    label->caption.scale = s;
    double w = 0.0, h = 0.0;
    label->measureText(w, h, true);
    label->caption.scale = ownScale;
    const double dx = snapWhole(std::cos(a) * labelRadius * s + w * 0.5);
    const double dy = snapWhole(std::sin(a) * labelRadius * s + h * 0.5);
    label->area->setOuterBorderLeft(cx - dx);
    label->area->setOuterBorderTop(cy - dy);
  }
  return nullptr;
}

void CKnobLabels::draw(CDrawContext& context) {
  if (!useSmallCircles) CPicture::draw(context);
}

void CKnobLabels::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  BVK_REG_EVENT(info, "scale-values-change", CKnobLabels, onScaleValuesChange);
}

// ---- colour ramp --------------------------------------------------------------------------------

void rgbToHsv(const double rgb[3], double hsv[3]) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  const double maxV = std::max(r, std::max(g, b));
  const double minV = std::min(r, std::min(g, b));
  const double d = maxV - minV;
  double h = 0.0;
  if (d > 0.0) {
    if (maxV == r)
      h = (g - b) / d;
    else if (maxV == g)
      h = 2.0 + (b - r) / d;
    else
      h = 4.0 + (r - g) / d;
    h /= 6.0;
    if (h < 0.0) h += 1.0;
  }
  hsv[0] = h;
  hsv[1] = maxV > 0.0 ? d / maxV : 0.0;
  hsv[2] = maxV;
}

void buildColorRamp(CColor& color, const double base[3]) {
  // setLinear bumps the change count, makes the table and sets the opacity to 1.
  color.setLinear(0, 0, 0);
  if (!color.palette) return;
  for (int32_t i = 0; i < CColor::paletteSize; ++i) {
    const double c[3] = {base[0] * (i / 255.0), base[1] * (i / 255.0), base[2] * (i / 255.0)};
    double hsv[3];
    rgbToHsv(c, hsv);
    const double k = controls::clamp01((i - 193) * 0.0204081632653);
    const double s = hsv[1] * (1.0 + 0.65 * (1.0 - k));
    const double v = hsv[2] * (1.0 + 0.35 * k);
    const double h6 = hsv[0] * 6.0;
    const double fl = std::floor(h6);
    const int32_t sector = static_cast<int32_t>(fl) % 6;
    const double f = h6 - fl;
    const double p = (1.0 - s) * v, q = (1.0 - f * s) * v, u = (1.0 - (1.0 - f) * s) * v;
    double out[3];
    switch (sector) {
      case 0: out[0] = v, out[1] = u, out[2] = p; break;
      case 1: out[0] = q, out[1] = v, out[2] = p; break;
      case 2: out[0] = p, out[1] = v, out[2] = u; break;
      case 3: out[0] = p, out[1] = q, out[2] = v; break;
      case 4: out[0] = u, out[1] = p, out[2] = v; break;
      default: out[0] = v, out[1] = p, out[2] = q; break;
    }
    Pixel32& px = color.palette[i];
    px.r = static_cast<uint8_t>(controls::roundHalfAway(controls::clamp01(out[0]) * 255.0));
    px.g = static_cast<uint8_t>(controls::roundHalfAway(controls::clamp01(out[1]) * 255.0));
    px.b = static_cast<uint8_t>(controls::roundHalfAway(controls::clamp01(out[2]) * 255.0));
    px.a = 255;
  }
}

}  // namespace bvk
