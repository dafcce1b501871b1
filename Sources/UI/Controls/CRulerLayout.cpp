// The ruler's layout pass (scale, hairline points, labels and read-outs), its drawing
// and the hover of a maxed ruler's read-outs.
#include <cmath>

#include "Core/System/CError.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/ControlSupport.h"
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

CError* CRuler::layoutRuler() {
  const CString& fullName = getFullName();
  CView* ruled = ruledView.resolve();
  if (!ruled || !ruled->area || !area) return nullptr;
  const double s = totalScale();
  if (CMinMax* range = minMax.resolve()) {
    scale.logarithmic = range->isLog;
    // A pair without "scale-power" holds 0: the scale is then straight.
    scale.power = range->scalePower > 0.0 ? range->scalePower : 1.0;
    scale.minimum = range->min;
    scale.maximum = range->max;
  }
  scale.pixelScale = s;

  const int32_t placement = placementKind();
  vertical = placement == CViewArea::placementLeft || placement == CViewArea::placementRight;
  const double thickness = maxed ? 0.0 : s * rulerSize;
  if (vertical)
    area->setWidth(thickness);
  else
    area->setHeight(thickness);

  const CRect T = ruled->area->totalRect();
  const CRect C = ruled->area->clipRect();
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

  // Hairline points.
  hairlinePoints.destroy();
  double x0 = 0.0, y0 = 0.0;
  if (vertical) {
    x0 = placement == CViewArea::placementRight ? C.x + C.width : C.x;
    y0 = T.y;
  } else {
    y0 = placement == CViewArea::placementBottom ? C.y + C.height : C.y;
    x0 = T.x;
  }
  const double clipStart = vertical ? C.y : C.x;
  const double clipEnd = clipStart + (vertical ? C.height : C.width);
  for (auto* n = scale.hairlines.first(); n; n = scale.hairlines.next(n)) {
    for (const CRulerHairline& h : n->value) {
      const double axis = (vertical ? y0 : x0) + h.position;
      if (rulerOutside(axis, clipStart, clipEnd)) continue;
      auto* node = hairlinePoints.findOrInsert(n->key);
      if (!node) continue;
      const CIntPoint p = vertical ? CIntPoint{rulerSnap(x0), rulerSnap(axis)} : CIntPoint{rulerSnap(axis), rulerSnap(y0)};
      node->value.append(p);
    }
  }

  if (!showLabels) scale.labels.clear();
  const int32_t labelCount = scale.labels.count();

  // The views of the labels.
  CRulerArea* captionView = nullptr;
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
        return BVK_NOTE(err, fullName);
      if (made) made->initialAttrs = nullptr;  // the record lives on this stack only
      labelReadouts.append(made);
      readoutTitles.add();
    }
    for (int32_t i = labelCount; i < labelReadouts.count; ++i)
      if (labelReadouts[i]) labelReadouts[i]->setOpacity(0.0);
  } else if (labelCount > 0 || labelArea.resolve()) {
    // A missing label view is reported by the target; the captions are then skipped.
    captionView = labelArea.get();
    if (captionView) {
      while (captionView->captionCount() > labelCount) captionView->removeCaption(0);
      while (captionView->captionCount() < labelCount)
        if (!captionView->appendCaption()) break;
    }
  }

  // Long or short forms.
  const double W = vertical ? s * rulerSize : s * scale.labelSize;
  const double H = vertical ? s * scale.labelSize : s * rulerSize;
  bool longForms = useInChannelLabels && font;
  for (int32_t i = 0; longForms && i < labelCount; ++i) {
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
      if (w > W) longForms = false;
    }
  }

  CView* minView = readoutMin.resolve();
  CView* maxView = readoutMax.resolve();
  const bool endReadouts = minView && maxView;
  bool showMin = false, showMax = false;
  CRect unionBox;
  bool unionEmpty = true;
  const int32_t Wr = controls::roundToInt(W), Hr = controls::roundToInt(H);
  const CRect& own = area->totalRect();

  for (int32_t i = 0; i < labelCount; ++i) {
    const CRulerLabel& label = scale.labels[i];
    const CString text = rulerLabelForm(label.text, longForms);
    CView* readout = labelReadout && i < labelReadouts.count ? labelReadouts[i] : nullptr;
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
    // The nearest mark.
    double position = label.position;
    double best = 999999.0;
    for (auto* n = scale.hairlines.first(); n; n = scale.hairlines.next(n))
      for (const CRulerHairline& h : n->value)
        if (std::fabs(h.position - label.position) < best) {
          best = std::fabs(h.position - label.position);
          position = h.position;
        }
    const double a = (vertical ? T.y : T.x) + position;
    if (rulerOutside(a, clipStart, clipEnd)) {
      if (readout) readout->setOpacity(0.0);
      if (caption) caption->text = CString();
      continue;
    }
    const double along = a - std::floor(0.5 * s * scale.labelSize);
    const double sh = s * labelShift, sz = s * rulerSize;
    double across = 0.0;
    switch (placement) {
      case CViewArea::placementRight:
        across = maxed ? C.x + C.width - sh - sz : C.x + C.width + sh;
        break;
      case CViewArea::placementLeft:
        across = maxed ? C.x + sh : C.x - sh - sz;
        break;
      case CViewArea::placementBottom:
        across = maxed ? C.y + C.height - sh - sz : C.y + C.height + sh;
        break;
      case CViewArea::placementTop:
        across = maxed ? C.y + sh : C.y - sh - sz;
        break;
      default:
        break;
    }
    const double bx = vertical ? across : along;
    const double by = vertical ? along : across;

    if (readout) {
      if (text != *readoutTitles[i]) {
        *readoutTitles[i] = text;
        if (CError* err = readout->setAttrString(CString("title"), text, true)) return BVK_NOTE(err, fullName);
      }
      if (readout->area) {
        readout->area->setWidth(W);
        readout->area->setHeight(H);
        readout->area->setOuterBorderLeft(bx);
        readout->area->setOuterBorderTop(by);
      }
    }
    if (caption) {
      caption->text = text;
      caption->measure(caption->textWidth, caption->textHeight, false);
      caption->box = CRect(controls::roundHalfAway(bx), controls::roundHalfAway(by), Wr, Hr);
      const CRect& b = caption->box;
      if (!(b.width < 1e-5 || b.height < 1e-5)) {
        if (unionEmpty) {
          unionBox = b;
          unionEmpty = false;
        } else {
          const double x1 = std::fmin(unionBox.x, b.x), y1 = std::fmin(unionBox.y, b.y);
          const double x2 = std::fmax(unionBox.x + unionBox.width, b.x + b.width);
          const double y2 = std::fmax(unionBox.y + unionBox.height, b.y + b.height);
          unionBox = CRect(x1, y1, x2 - x1, y2 - y1);
        }
      }
    }
    // Overhang of a maxed ruler's labels.
    if (maxed) {
      const double boxStart = vertical ? by : bx;
      const double size = vertical ? H : W;
      const double tStart = vertical ? T.y : T.x;
      const double tEnd = tStart + (vertical ? T.height : T.width);
      const bool hidden = boxStart < tStart - 0.3 * size || boxStart + size > tEnd + 0.3 * size;
      if (readout) readout->setOpacity(hidden ? 0.0 : 1.0);
      if (caption && hidden) caption->text = CString();
    } else if (readout) {
      readout->setOpacity(1.0);
    }
    // The read-outs of the ends.
    if (endReadouts) {
      const bool atMax = rulerSame(label.position, scale.start);
      const bool atMin = !atMax && rulerSame(label.position, scale.end);
      if (atMax || atMin) {
        CView* view = atMax ? maxView : minView;
        double rx = bx - own.x, ry = by - own.y;
        double width = W;
        if (maxed) {
          const double shift = s * (atMax ? maxedOffsetMax : maxedOffsetMin);
          if (vertical) {
            rx -= s * maxedOffsetInside;
            ry += shift;
          } else {
            ry -= s * maxedOffsetInside;
            rx += shift;
          }
          width = W + s * maxedWidthIncr;
        }
        if (view->area) {
          view->area->setWidth(width);
          view->area->setOuterBorderLeft(rx);
          view->area->setOuterBorderTop(ry);
        }
        if (hovered || editBoxShown) (atMax ? showMax : showMin) = true;
      }
    }
  }
  if (minView) minView->setOpacity(showMin ? 1.0 : 0.0);
  if (maxView) maxView->setOpacity(showMax ? 1.0 : 0.0);

  if (captionView && captionView->area) {
    if (unionEmpty) unionBox = CRect();
    captionView->area->setWidth(unionBox.width);
    captionView->area->setHeight(unionBox.height);
    captionView->area->setOuterBorderLeft(unionBox.x);
    captionView->area->setOuterBorderTop(unionBox.y);
    captionView->invalidate();
  }

  if (CError* err = sendEventNoParams(CString("hairlines-update"), 0)) return BVK_NOTE(err, fullName);
  invalidate();
  return nullptr;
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
