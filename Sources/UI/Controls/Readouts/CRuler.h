// The ruler ("ui:ruler"): a value scale beside another view (the ruled view, named by
// "ruled-view"), along the ruled view's edge on the ruler's own placement side ("left",
// "right": vertical; "top", "bottom": horizontal). The range comes from a minimum/
// maximum pair ("min-max", CMinMax), the length from the ruled view's laid-out area,
// unless a level meter sets the scale's end positions itself.
//
// It draws hairlines of four levels ("hairline-lengths": four lengths in layout
// units, levels 0 to 3; "is-show-hairlines", "is-hairline-inward", colour "color")
// and places labels ("is-show-labels") either as captions of a label view
// (CRulerArea, "label-area-path") or as read-outs made from the run-time template
// "label-readout-tag" ("is-label-readout"). "readout-min" and "readout-max" name two
// read-outs shown at the ends of the range while the pointer is over the ruler (a
// ruler "is-maxed" inside the ruled view tests the pointer's distance to them on the
// ticks of "hover-update-timer") or while one of their edit boxes is open.
//
// Scale inputs: "label-format" (one floating-point printf conversion; anything else
// is replaced by "%g" with a log line), "label-size", "label-shift", "ruler-size",
// "ruler-stepping" (entries "fine/medium/coarse", blank-separated, a trailing '%'
// making a step a fraction of the range; "a/b" reads as "a/a/b"), "line-count" with
// "line-count-ui-param", "titles", "is-labels-linear", "is-hide-overlapping-labels",
// "is-waveform". The parameters ".ui-param-ruler-scale" (display values of the
// labels) and ".ui-param-ruler-stepping" (a stepping text that overrides the
// attribute while it parses) are optional children.
//
// Labels of the form "long;short" show the short form unless "is-use-in-channel-
// labels" is set and every long form fits. "is-export-channels-to-hint" replaces
// every "%s" of the "hint" with the names of "audio-routing-labels" ("N/A" without).
//
// Event handlers only request an area update; the layout runs once per update in
// onAreaUpdated and ends with "hairlines-update". Main thread, except prepareDraw and
// draw (render threads), which read only the integer hairline points.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Readouts/CRulerScale.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

namespace bvk {

class CCaptionText;
class CColor;
class CFontObject;
class CMinMax;
class CRulerArea;
class CUpdateTimer;
class CValueList;

class CRuler : public CView, public CUIParamUpdateHandler {
 public:
  using CPoints = CArray<CIntPoint>;

  CTarget<CValueList*> routingLabels;   // "audio-routing-labels"
  const CColor* hairlineColor = nullptr;
  CPoolIntMap<CPoints> hairlinePoints;  // by level
  CArray<int32_t> hairlineLengths;      // levels 0 to 3, layout units
  CString hintTemplate;
  CTarget<CUpdateTimer*> hoverTimer;    // "hover-update-timer"
  bool scaleSetExternally = false;      // a level meter owns the scale's ends
  bool exportChannelsToHint = false;    // "is-export-channels-to-hint"
  bool hairlineInward = false;          // "is-hairline-inward"
  bool labelReadout = false;            // "is-label-readout"
  bool maxed = false;                   // "is-maxed"
  bool showHairlines = false;           // "is-show-hairlines"
  bool editBoxShown = false;
  bool hovered = false;
  bool showLabels = false;              // "is-show-labels"
  bool useInChannelLabels = false;      // "is-use-in-channel-labels"
  bool vertical = true;
  CTarget<CRulerArea*> labelArea;       // "label-area-path"
  CFontObject* font = nullptr;          // "font-name"
  CString labelReadoutTag;              // "label-readout-tag"
  double labelShift = 0.0;              // "label-shift"
  int32_t labelTextAlign = 0;           // "label-text-align": -1 left, 0 centre, 1 right
  CStringArray readoutTitles;
  double maxedHoverThreshold = 0.0;     // "maxed-readout-hover-threshold"
  double maxedOffsetInside = 0.0;       // "maxed-readout-offset-inside"
  double maxedOffsetMax = 0.0;          // "maxed-readout-offset-max"
  double maxedOffsetMin = 0.0;          // "maxed-readout-offset-min"
  double maxedWidthIncr = 0.0;          // "maxed-readout-width-incr"
  CTarget<CMinMax*> minMax;             // "min-max"
  CTarget<CView*> readoutMax, readoutMaxTitle, readoutMin, readoutMinTitle;
  CArray<CView*> labelReadouts;         // children made for the labels
  CTarget<CView*> ruledView;            // "ruled-view"
  CRulerScale scale;
  double rulerSize = 0.0;               // "ruler-size"
  int32_t rulerScaleId = -1;
  int32_t rulerSteppingId = -1;

  CRuler() = default;
  ~CRuler() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* initChilds() override;
  [[nodiscard]] CError* release() override;
  [[nodiscard]] CError* onMouseEnter(CAttrMap& params) override;
  [[nodiscard]] CError* onMouseExit(CAttrMap& params) override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override { return onAreaUpdated(total, clip); }
  [[nodiscard]] virtual CError* onAreaUpdated(const CRect& total, const CRect& clip);
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
  [[nodiscard]] virtual CError* attrLabelFormat(CAttrValue& value);
  [[nodiscard]] virtual CError* attrLabelShift(CAttrValue& value);
  [[nodiscard]] virtual CError* attrLabelSize(CAttrValue& value);
  [[nodiscard]] virtual CError* attrMinMax(CAttrValue& value);
  [[nodiscard]] virtual CError* attrRulerStepping(CAttrValue& value);
  [[nodiscard]] virtual CError* onHoverUpdateTimer();
  [[nodiscard]] virtual CError* onReadoutEditboxShown();
  [[nodiscard]] virtual CError* onReadoutEditboxHidden();
  [[nodiscard]] virtual CError* onTitlesUpdate();
  [[nodiscard]] virtual CError* onUpdateHint();
  [[nodiscard]] virtual CError* onUpdateRuler();
  [[nodiscard]] CError* onRegisteredUIParamChanged(const CChange& change, CUIParam* param, int32_t registrationId) override;

  // Marks the area as changed; the next layout pass runs onAreaUpdated.
  void requestAreaUpdate();
  // The layout pass: scale, hairline points, labels and read-outs.
  [[nodiscard]] CError* layoutRuler();
  // The two ends of a hairline of a level at a point, as draw paints it.
  void hairlineEnds(int32_t level, const CIntPoint& p, CIntPoint& first, CIntPoint& second) const;

  // Stepping text into entries (emptied first); false, leaving it empty, when an item
  // does not have three fields (two are read as a/a/b).
  static bool parseRulerStepping(const CString& text, CArray<CRulerStep>& out);
  // "hairline-lengths": exactly four numbers, rounded; false otherwise.
  static bool parseHairlineLengths(const CString& text, CArray<int32_t>& out);

  BVK_ATTR_HANDLER(CRuler, attrFontName)
  BVK_ATTR_HANDLER(CRuler, attrLabelFormat)
  BVK_ATTR_HANDLER(CRuler, attrLabelShift)
  BVK_ATTR_HANDLER(CRuler, attrLabelSize)
  BVK_ATTR_HANDLER(CRuler, attrMinMax)
  BVK_ATTR_HANDLER(CRuler, attrRulerStepping)
  static void regAttrs(CObjectClassInfo& info);

 private:
  [[nodiscard]] CError* steppingError();
  int32_t placementKind() const;

  // The steps of layoutRuler, in this order, over the pass's shared state.
  struct LayoutPass;
  // The scale's range, ends and visible part from the ruled view; the ruler's thickness.
  void layoutScale(CView& ruled, LayoutPass& p);
  // The hairlines inside the clip rectangle as points of each level.
  void placeHairlinePoints(LayoutPass& p);
  // A read-out for each label (the extra ones hidden), or a caption of the label view.
  [[nodiscard]] CError* prepareLabelViews(LayoutPass& p);
  // The labels' box size, and whether every label's long form fits in it.
  void chooseLabelForms(LayoutPass& p);
  // A label's read-out or caption at the mark nearest to it, hidden outside the clip (or
  // hanging over the ends of a maxed ruler); the read-out of an end placed at its label.
  [[nodiscard]] CError* placeLabel(LayoutPass& p, int32_t i);
  double nearestMark(double position) const;
  // Where a label's box starts across the ruler.
  double labelAcross(const LayoutPass& p) const;
  void placeLabelCaption(LayoutPass& p, CCaptionText& caption, const CString& text, double bx, double by);
  void placeEndReadout(LayoutPass& p, const CRulerLabel& label, double bx, double by);
  // The end read-outs shown or hidden; the label view around its captions.
  void finishLabelViews(LayoutPass& p);
};

}  // namespace bvk
