// The ruler's layout pass (scale, hairline points, labels and read-outs), its drawing
// and the hover of a maxed ruler's read-outs.
#include <cmath>

#include "Core/System/CError.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CRuler.h"
#include "UI/Controls/Readouts/CRulerArea.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CViewServices.h"

namespace bvk {

namespace {

constexpr double rulerLayoutEpsilon = 2.2204461e-16;

// v lies before lo or after hi beyond the relative tolerance.
bool rulerOutside(double v, double lo, double hi) {
  return (v < lo && std::fabs(lo - v) > (std::fabs(lo) + std::fabs(v)) * rulerLayoutEpsilon) ||
         (v > hi && std::fabs(v - hi) > (std::fabs(hi) + std::fabs(v)) * rulerLayoutEpsilon);
}

bool rulerSame(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * rulerLayoutEpsilon; }

// Snapped to 1/128, then to a whole pixel (halves away from zero).
int32_t rulerSnap(double v) { return controls::roundToInt(controls::roundHalfAway(v * 128.0) / 128.0); }

// The long (before ';') or short (after it) form of a label text.
CString rulerLabelForm(const CString& text, bool longForm) {
  const int32_t semicolon = text.findChar(';');
  if (semicolon < 0) return text;
  return longForm ? text.substring(0, semicolon) : text.substring(semicolon + 1);
}

}  // namespace

int32_t CRuler::placementKind() const { return area ? area->placement() : CViewArea::placementNone; }

CError* CRuler::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  if (CError* err = layoutRuler()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// The state of one layout pass, shared by its steps.
struct CRuler::LayoutPass {
  double s = 1.0;  // the total scale
  int32_t placement = CViewArea::placementNone;
  CRect T, C;  // the ruled view's total and clip rectangles
  // The clip rectangle along the ruler.
  double clipStart = 0.0, clipEnd = 0.0;
  int32_t labelCount = 0;
  // The labels' captions when the labels are not read-outs.
  CRulerArea* captionView = nullptr;
  // The size of a label's box, and rounded.
  double W = 0.0, H = 0.0;
  int32_t Wr = 0, Hr = 0;
  bool longForms = false;
  // The read-outs of the ends, and whether each is shown.
  CView* minView = nullptr;
  CView* maxView = nullptr;
  bool showMin = false, showMax = false;
  // The bounds of the captions' boxes.
  CRect unionBox;
  bool unionEmpty = true;
};

CError* CRuler::layoutRuler() {
  CView* ruled = ruledView.resolve();
  if (!ruled || !ruled->area || !area) return nullptr;
  LayoutPass p;
  layoutScale(*ruled, p);
  placeHairlinePoints(p);

  if (!showLabels) scale.labels.clear();
  p.labelCount = scale.labels.count();
  if (CError* err = prepareLabelViews(p)) return BVK_PASS(err);
  chooseLabelForms(p);
  p.minView = readoutMin.resolve();
  p.maxView = readoutMax.resolve();
  p.Wr = controls::roundToInt(p.W);
  p.Hr = controls::roundToInt(p.H);
  for (int32_t i = 0; i < p.labelCount; ++i)
    if (CError* err = placeLabel(p, i)) return BVK_PASS(err);
  finishLabelViews(p);

  if (CError* err = sendEventNoParams(CString("hairlines-update"), 0)) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

void CRuler::layoutScale(CView& ruled, LayoutPass& p) {
  const double s = totalScale();
  p.s = s;
  if (CMinMax* range = minMax.resolve()) {
    scale.logarithmic = range->isLog;
    // A pair without "scale-power" holds 0: the scale is then straight.
    scale.power = range->scalePower > 0.0 ? range->scalePower : 1.0;
    scale.minimum = range->min;
    scale.maximum = range->max;
  }
  scale.pixelScale = s;

  p.placement = placementKind();
  vertical = p.placement == CViewArea::placementLeft || p.placement == CViewArea::placementRight;
  const double thickness = maxed ? 0.0 : s * rulerSize;
  if (vertical)
    area->setWidth(thickness);
  else
    area->setHeight(thickness);

  p.T = ruled.area->totalRect();
  p.C = ruled.area->clipRect();
  const CRect& T = p.T;
  const CRect& C = p.C;
  if (!scaleSetExternally) {
    scale.start = vertical ? 0.0 : T.width - 1.0;
    scale.end = vertical ? T.height - 1.0 : 0.0;
  }
  scale.visibleStart = vertical ? C.y - T.y : C.x - T.x;
  scale.visibleEnd = scale.visibleStart + (vertical ? C.height : C.width);

  if (!scale.lineCountParam) {
    const CString path(getAttrString("line-count-ui-param"));
    if (!path.isEmpty()) scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(path));
  }
  if (!scale.scaleParam && active && namedRegistration) scale.scaleParam = getRegisteredParam(rulerScaleId);

  scale.layout(vertical);
}

void CRuler::placeHairlinePoints(LayoutPass& p) {
  const CRect& T = p.T;
  const CRect& C = p.C;
  hairlinePoints.destroy();
  double x0 = 0.0, y0 = 0.0;
  if (vertical) {
    x0 = p.placement == CViewArea::placementRight ? C.x + C.width : C.x;
    y0 = T.y;
  } else {
    y0 = p.placement == CViewArea::placementBottom ? C.y + C.height : C.y;
    x0 = T.x;
  }
  p.clipStart = vertical ? C.y : C.x;
  p.clipEnd = p.clipStart + (vertical ? C.height : C.width);
  for (auto* n = scale.hairlines.first(); n; n = scale.hairlines.next(n)) {
    for (const CRulerHairline& h : n->value) {
      const double axis = (vertical ? y0 : x0) + h.position;
      if (rulerOutside(axis, p.clipStart, p.clipEnd)) continue;
      auto* node = hairlinePoints.findOrInsert(n->key);
      if (!node) continue;
      const int32_t a = rulerSnap(axis);
      node->value.append(vertical ? CIntPoint{rulerSnap(x0), a} : CIntPoint{a, rulerSnap(y0)});
    }
  }
}

CError* CRuler::prepareLabelViews(LayoutPass& p) {
  const int32_t labelCount = p.labelCount;
  if (labelReadout) {
    while (labelReadouts.count < labelCount) {
      CAttrMap attrs;
      attrs.findOrAdd("element")->setInt(labelReadouts.count);
      attrs.findOrAdd("opacity")->setInt(0);
      attrs.findOrAdd("title")->setString(CString());
      attrs.findOrAdd("tab-group")->setString(getAttrString("tab-group"));
      if (vertical) attrs.findOrAdd("text-alignment-v")->setString(CString("center"));
      attrs.findOrAdd("virtual-keyboard-tag")->setString(getAttrString("virtual-keyboard-tag"));
      CView* made = nullptr;
      if (CError* err = createChild(made, labelReadoutTag, CString("label"), true, &attrs, nullptr))
        return BVK_NOTE(err, getFullName());
      if (made) made->initialAttrs = nullptr;  // the record lives on this stack only
      labelReadouts.append(made);
      readoutTitles.add();
    }
    for (int32_t i = labelCount; i < labelReadouts.count; ++i)
      if (labelReadouts[i]) labelReadouts[i]->setOpacity(0.0);
  } else if (labelCount > 0 || labelArea.resolve()) {
    // A missing label view is reported by the target; the captions are then skipped.
    p.captionView = labelArea.get();
    if (CRulerArea* captionView = p.captionView) {
      while (captionView->captionCount() > labelCount) captionView->removeCaption(0);
      while (captionView->captionCount() < labelCount)
        if (!captionView->appendCaption()) break;
    }
  }
  return nullptr;
}

void CRuler::chooseLabelForms(LayoutPass& p) {
  const double s = p.s;
  p.W = vertical ? s * rulerSize : s * scale.labelSize;
  p.H = vertical ? s * scale.labelSize : s * rulerSize;
  bool longForms = useInChannelLabels && font;
  for (int32_t i = 0; longForms && i < p.labelCount; ++i) {
    const CString form = rulerLabelForm(scale.labels[i].text, true);
    if (vertical) {
      if (form.length() >= 2) longForms = false;
    } else {
      CCaptionText probe;
      probe.font = font;
      probe.text = form;
      probe.scale = s;
      double w = 0.0, h = 0.0;
      probe.measure(w, h, false);
      if (w > p.W) longForms = false;
    }
  }
  p.longForms = longForms;
}

double CRuler::nearestMark(double position) const {
  double mark = position;
  double best = 999999.0;
  for (auto* n = scale.hairlines.first(); n; n = scale.hairlines.next(n))
    for (const CRulerHairline& h : n->value)
      if (std::fabs(h.position - position) < best) {
        best = std::fabs(h.position - position);
        mark = h.position;
      }
  return mark;
}

double CRuler::labelAcross(const LayoutPass& p) const {
  const CRect& C = p.C;
  const double sh = p.s * labelShift, sz = p.s * rulerSize;
  switch (p.placement) {
    case CViewArea::placementRight:
      return maxed ? C.x + C.width - sh - sz : C.x + C.width + sh;
    case CViewArea::placementLeft:
      return maxed ? C.x + sh : C.x - sh - sz;
    case CViewArea::placementBottom:
      return maxed ? C.y + C.height - sh - sz : C.y + C.height + sh;
    case CViewArea::placementTop:
      return maxed ? C.y + sh : C.y - sh - sz;
    default:
      return 0.0;
  }
}

CError* CRuler::placeLabel(LayoutPass& p, int32_t i) {
  const double s = p.s;
  const CRulerLabel& label = scale.labels[i];
  const CString text = rulerLabelForm(label.text, p.longForms);
  CView* readout = labelReadout && i < labelReadouts.count ? labelReadouts[i] : nullptr;
  CRulerArea* captionView = p.captionView;
  CCaptionText* caption = captionView && i < captionView->captionCount() ? captionView->captionAt(i) : nullptr;
  if (caption) {
    caption->owner = captionView;
    caption->font = font;
    caption->textColorIndex = 0;
    caption->outlineColorIndex = -1;
    caption->alignH = labelTextAlign;
    caption->alignV = vertical ? 0 : -1;
    caption->rightGap = 2.0;
    caption->scale = s;
  }
  const double a = (vertical ? p.T.y : p.T.x) + nearestMark(label.position);
  if (rulerOutside(a, p.clipStart, p.clipEnd)) {
    if (readout) readout->setOpacity(0.0);
    if (caption) caption->text = CString();
    return nullptr;
  }
  const double along = a - std::floor(0.5 * s * scale.labelSize);
  const double across = labelAcross(p);
  const double bx = vertical ? across : along;
  const double by = vertical ? along : across;

  if (readout) {
    if (text != *readoutTitles[i]) {
      *readoutTitles[i] = text;
      if (CError* err = readout->setAttrString(CString("title"), text, true)) return BVK_NOTE(err, getFullName());
    }
    if (readout->area) {
      readout->area->setWidth(p.W);
      readout->area->setHeight(p.H);
      readout->area->setOuterBorderLeft(bx);
      readout->area->setOuterBorderTop(by);
    }
  }
  if (caption) placeLabelCaption(p, *caption, text, bx, by);
  // Overhang of a maxed ruler's labels.
  if (maxed) {
    const double boxStart = vertical ? by : bx;
    const double size = vertical ? p.H : p.W;
    const double tStart = vertical ? p.T.y : p.T.x;
    const double tEnd = tStart + (vertical ? p.T.height : p.T.width);
    const bool hidden = boxStart < tStart - 0.3 * size || boxStart + size > tEnd + 0.3 * size;
    if (readout) readout->setOpacity(hidden ? 0.0 : 1.0);
    if (caption && hidden) caption->text = CString();
  } else if (readout) {
    readout->setOpacity(1.0);
  }
  if (p.minView && p.maxView) placeEndReadout(p, label, bx, by);
  return nullptr;
}

void CRuler::placeLabelCaption(LayoutPass& p, CCaptionText& caption, const CString& text, double bx, double by) {
  caption.text = text;
  caption.measure(caption.textWidth, caption.textHeight, false);
  caption.box = CRect(controls::roundHalfAway(bx), controls::roundHalfAway(by), p.Wr, p.Hr);
  const CRect& b = caption.box;
  if (b.width < 1e-5 || b.height < 1e-5) return;
  if (p.unionEmpty) {
    p.unionBox = b;
    p.unionEmpty = false;
  } else {
    const CRect& u = p.unionBox;
    const double x1 = std::fmin(u.x, b.x), y1 = std::fmin(u.y, b.y);
    const double x2 = std::fmax(u.x + u.width, b.x + b.width);
    const double y2 = std::fmax(u.y + u.height, b.y + b.height);
    p.unionBox = CRect(x1, y1, x2 - x1, y2 - y1);
  }
}

void CRuler::placeEndReadout(LayoutPass& p, const CRulerLabel& label, double bx, double by) {
  const bool atMax = rulerSame(label.position, scale.start);
  const bool atMin = !atMax && rulerSame(label.position, scale.end);
  if (!atMax && !atMin) return;
  const double s = p.s;
  const CRect& own = area->totalRect();
  CView* view = atMax ? p.maxView : p.minView;
  double rx = bx - own.x, ry = by - own.y;
  double width = p.W;
  if (maxed) {
    const double shift = s * (atMax ? maxedOffsetMax : maxedOffsetMin);
    if (vertical) {
      rx -= s * maxedOffsetInside;
      ry += shift;
    } else {
      ry -= s * maxedOffsetInside;
      rx += shift;
    }
    width = p.W + s * maxedWidthIncr;
  }
  if (view->area) {
    view->area->setWidth(width);
    view->area->setOuterBorderLeft(rx);
    view->area->setOuterBorderTop(ry);
  }
  if (hovered || editBoxShown) (atMax ? p.showMax : p.showMin) = true;
}

void CRuler::finishLabelViews(LayoutPass& p) {
  if (p.minView) p.minView->setOpacity(p.showMin ? 1.0 : 0.0);
  if (p.maxView) p.maxView->setOpacity(p.showMax ? 1.0 : 0.0);

  CRulerArea* captionView = p.captionView;
  if (captionView && captionView->area) {
    if (p.unionEmpty) p.unionBox = CRect();
    captionView->area->setWidth(p.unionBox.width);
    captionView->area->setHeight(p.unionBox.height);
    captionView->area->setOuterBorderLeft(p.unionBox.x);
    captionView->area->setOuterBorderTop(p.unionBox.y);
    captionView->invalidate();
  }
}

// ---- drawing ------------------------------------------------------------------------------

bool CRuler::prepareDraw() {
  if (!showHairlines) return false;
  const CView* top = rootView ? rootView : this;
  CViewPalette* palette = top->colorTable ? top->colorTable->palette : nullptr;
  hairlineColor = palette ? palette->getColor(CString(getAttrString("color")), 0.0) : nullptr;
  return true;
}

void CRuler::hairlineEnds(int32_t level, const CIntPoint& p, CIntPoint& first, CIntPoint& second) const {
  const double s = totalScale();
  const int32_t g = controls::roundToInt(3.0 * s);
  const int32_t l3 = hairlineLengths.count == 4 ? controls::roundToInt(hairlineLengths[3] * s) : 0;
  const int32_t lk =
      level >= 0 && level < hairlineLengths.count ? controls::roundToInt(hairlineLengths[level] * s) : 0;
  const int32_t d = hairlineInward ? 0 : l3 - lk;
  first = p;
  second = p;
  switch (placementKind()) {
    case CViewArea::placementTop:
      first = CIntPoint{p.x, p.y - g - d};
      second = CIntPoint{p.x, p.y - g - lk + 1 - d};
      break;
    case CViewArea::placementBottom:
      first = CIntPoint{p.x, p.y + g + d};
      second = CIntPoint{p.x, p.y + g + lk - 1 + d};
      break;
    case CViewArea::placementLeft:
      first = CIntPoint{p.x - g - 1 - d, p.y};
      second = CIntPoint{p.x - g - lk - d, p.y};
      break;
    case CViewArea::placementRight:
      first = CIntPoint{p.x + g + d, p.y};
      second = CIntPoint{p.x + g + lk - 1 + d, p.y};
      break;
    default:
      break;
  }
}

void CRuler::draw(CDrawContext& context) {
  if (!showHairlines || hairlinePoints.empty()) return;
  for (auto* n = hairlinePoints.first(); n; n = hairlinePoints.next(n)) {
    for (const CIntPoint& p : n->value) {
      CIntPoint a, b;
      hairlineEnds(n->key, p, a, b);
      drawLine(context, a, b, hairlineColor, 255, 1.0);
    }
  }
}

}  // namespace bvk
