// The ruler: attributes, events, parameters and the texts it parses.
// The layout pass, drawing and hover are in CRulerLayout.cpp.
#include "UI/Controls/Readouts/CRuler.h"

#include <cmath>

#include "Core/System/CError.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CRulerArea.h"
#include "UI/Layout/CLayoutNetwork.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/NumberFormat.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CUpdateTimer.h"

namespace bvk {

namespace {

const CString& rulerUpdateHandler() {
  static const CString name("update-ruler");
  return name;
}

bool rulerDiffers(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

}  // namespace

CRuler::~CRuler() = default;

// ---- texts --------------------------------------------------------------------------------

bool CRuler::parseRulerStepping(const CString& text, CArray<CRulerStep>& out) {
  out.clear();
  CStringArray items;
  text.split(' ', items, true, true);
  for (int32_t i = 0; i < items.count; ++i) {
    CStringArray fields;
    items[i]->split('/', fields, true, true);
    if (fields.count == 2) {
      CStringArray three;
      three.addCopy(*fields[0]);
      three.addCopy(*fields[0]);
      three.addCopy(*fields[1]);
      fields.assign(three);
    }
    if (fields.count != 3) {
      out.clear();
      return false;
    }
    CRulerStep entry;
    for (int32_t k = 0; k < 3; ++k) {
      const CString& field = *fields[k];
      const int32_t n = field.length();
      if (n > 0 && field.charAt(n - 1) == '%') {
        entry.relative[k] = 1;
        entry.relativeStep[k] = parseDouble(field.substring(0, n - 1)) * 0.01;
      } else {
        entry.absolute[k] = parseDouble(field);
      }
    }
    out.append(entry);
  }
  return true;
}

bool CRuler::parseHairlineLengths(const CString& text, CArray<int32_t>& out) {
  out.clear();
  CStringArray items;
  text.split(' ', items, true, true);
  if (items.count != 4) return false;
  for (int32_t i = 0; i < 4; ++i) {
    bool ok = false;
    double v = parseDouble(*items[i], &ok);
    if (!ok) v = 0.0;
    out.append(controls::roundToInt(v));
  }
  return true;
}

// ---- phases -------------------------------------------------------------------------------

CError* CRuler::init() {
  const CString& fullName = getFullName();
  if (CError* err = CView::init()) return BVK_NOTE(err, fullName);
  rulerScaleId = registerUIParam(CString(".ui-param-ruler-scale"), 0);
  rulerSteppingId = registerUIParam(CString(".ui-param-ruler-stepping"), 0);

  minMax.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("min-max"));
  minMax.linkEvent(CString("min-max-update"), rulerUpdateHandler());
  readoutMax.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("readout-max"));
  readoutMaxTitle.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("readout-max-title"));
  readoutMaxTitle.linkEvent(CString("editbox-shown"), CString("readout-editbox-shown"));
  readoutMaxTitle.linkEvent(CString("editbox-hidden"), CString("readout-editbox-hidden"));
  readoutMin.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("readout-min"));
  readoutMinTitle.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("readout-min-title"));
  readoutMinTitle.linkEvent(CString("editbox-shown"), CString("readout-editbox-shown"));
  readoutMinTitle.linkEvent(CString("editbox-hidden"), CString("readout-editbox-hidden"));
  ruledView.init(this, emptyString, rulerUpdateHandler(), nullptr, CString("ruled-view"));
  ruledView.linkEvent(CString("view-area-update"), rulerUpdateHandler());
  if (!ruledView.resolve()) {
    const CString path(getAttrString("ruled-view"));
    if (!path.isEmpty()) listenObject(resolvePath(path), CString("view-ready"), rulerUpdateHandler());
  }
  labelArea.init(this, emptyString, emptyString, nullptr, CString("label-area-path"));

  if (!parseHairlineLengths(getAttrString("hairline-lengths"), hairlineLengths))
    return BVK_ERR_NOTE(nullptr, fullName, "@bvkstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value.");

  scaleSetExternally = false;
  exportChannelsToHint = getAttrBool("is-export-channels-to-hint");
  hairlineInward = getAttrBool("is-hairline-inward");
  labelReadout = getAttrBool("is-label-readout");
  maxed = getAttrBool("is-maxed");
  showHairlines = getAttrBool("is-show-hairlines");
  showLabels = getAttrBool("is-show-labels");
  useInChannelLabels = getAttrBool("is-use-in-channel-labels");
  labelShift = getAttrDouble("label-shift");
  labelReadoutTag = getAttrString("label-readout-tag");
  maxedHoverThreshold = getAttrDouble("maxed-readout-hover-threshold");
  maxedOffsetInside = getAttrDouble("maxed-readout-offset-inside");
  maxedOffsetMin = getAttrDouble("maxed-readout-offset-min");
  maxedOffsetMax = getAttrDouble("maxed-readout-offset-max");
  maxedWidthIncr = getAttrDouble("maxed-readout-width-incr");
  rulerSize = getAttrDouble("ruler-size");
  scale.hideOverlappingLabels = getAttrBool("is-hide-overlapping-labels");
  scale.labelsLinear = getAttrBool("is-labels-linear");
  scale.waveform = getAttrBool("is-waveform");
  scale.labelSize = getAttrDouble("label-size");
  scale.lineCount = getAttrInt("line-count");
  scale.labelDistance = scale.labelSize * 1.6;
  const CString& align = getAttrString("label-text-align");
  labelTextAlign = align == "left" ? -1 : (align == "right" ? 1 : 0);
  return nullptr;
}

CError* CRuler::initChilds() {
  const CString& fullName = getFullName();
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, fullName);
  scale.titles.init(this, emptyString, emptyString, nullptr, CString("titles"));
  if (!getAttrBool("is-ignore-titles-update"))
    scale.titles.linkEvent(CString(CValueList::valuesChangedEvent), CString("titles-update"));
  if (maxed) {
    hoverTimer.init(this, emptyString, emptyString, nullptr, CString("hover-update-timer"));
    hoverTimer.linkEvent(CString("tick"), CString("hover-update-timer"));
  }
  if (exportChannelsToHint) {
    hintTemplate = getAttrString("hint");
    routingLabels.init(this, emptyString, emptyString, nullptr, CString("audio-routing-labels"));
    routingLabels.linkEvent(CString(CValueList::valuesChangedEvent), CString("update-hint"));
    if (CError* err = onUpdateHint()) return BVK_NOTE(err, fullName);
  }
  if (CError* err = sendEventNoParams(CString("ruler-ready"), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CRuler::release() {
  labelReadouts.clear();
  scale.lineCountParam = nullptr;
  scale.scaleParam = nullptr;
  return CView::release();
}

void CRuler::requestAreaUpdate() {
  if (area && area->network()) area->network()->queueAreaUpdate(area.get());
}

// ---- attributes ---------------------------------------------------------------------------

CError* CRuler::attrFontName(CAttrValue& value) {
  const CString path(value.toText());
  if (path.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CRuler_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
  CFontObject* found = dynamic_cast<CFontObject*>(findObject(path));
  if (!found) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CRuler_attrFontName_NoFont Font '%1' not found.", path);
  if (found == font) return nullptr;
  font = found;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::attrLabelFormat(CAttrValue& value) {
  const CString format = checkedNumberFormat(CString(value.toText()), "label-format", getFullName());
  if (format == scale.labelFormat) return nullptr;
  scale.labelFormat = format;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::attrLabelShift(CAttrValue& value) {
  const double v = value.toDouble();
  if (!rulerDiffers(v, labelShift)) return nullptr;
  labelShift = v;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::attrLabelSize(CAttrValue& value) {
  const double v = value.toDouble();
  if (!rulerDiffers(v, scale.labelSize)) return nullptr;
  scale.labelSize = v;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::attrMinMax(CAttrValue&) {
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::steppingError() {
  return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format.");
}

CError* CRuler::attrRulerStepping(CAttrValue& value) {
  if (!parseRulerStepping(CString(value.toText()), scale.stepping)) return steppingError();
  requestAreaUpdate();
  return nullptr;
}

// ---- events -------------------------------------------------------------------------------

CError* CRuler::onReadoutEditboxShown() {
  editBoxShown = true;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onReadoutEditboxHidden() {
  editBoxShown = false;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onTitlesUpdate() {
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onUpdateRuler() {
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onUpdateHint() {
  CString text = hintTemplate;
  CString names;
  if (CValueList* list = routingLabels.resolve()) names = list->titles.join(", ");
  if (names.isEmpty()) names = CString("N/A");
  // Every "%s", never rescanning what was put in.
  text.replaceAll(CString("%s"), names);
  if (CError* err = setAttrString(CString("hint"), text, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CRuler::onRegisteredUIParamChanged(const CChange&, CUIParam* param, int32_t registrationId) {
  if (registrationId == rulerScaleId) {
    requestAreaUpdate();
    return nullptr;
  }
  if (registrationId != rulerSteppingId) return nullptr;
  CString text;
  if (param) param->getValueText(0, text, 0, -1, 0);
  CArray<CRulerStep> parsed;
  if (parseRulerStepping(text, parsed) && parsed.count > 0) {
    scale.stepping.clear();
    for (const CRulerStep& entry : parsed) scale.stepping.append(entry);
    requestAreaUpdate();
    return nullptr;
  }
  if (!parseRulerStepping(getAttrString("ruler-stepping"), scale.stepping)) return steppingError();
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onMouseEnter(CAttrMap&) {
  if (maxed) return nullptr;
  hovered = true;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onMouseExit(CAttrMap&) {
  if (maxed) return nullptr;
  hovered = false;
  requestAreaUpdate();
  return nullptr;
}

CError* CRuler::onHoverUpdateTimer() {
  if (CHIDInfo* hid = getHIDInfo())
    if (hid->leftButton || hid->rightButton) return nullptr;
  CPoint p;
  getMousePos(p, false, false);
  const double m = totalScale() * maxedHoverThreshold;
  auto near = [&](CTarget<CView*>& target) {
    CView* v = target.resolve();
    if (!v || !v->area) return false;
    const CRect& c = v->area->clipRect();
    return c.x - m <= p.x && p.x < c.x + c.width + m && c.y - m <= p.y && p.y < c.y + c.height + m;
  };
  const bool now = near(readoutMin) || near(readoutMax);
  if (now != hovered) {
    hovered = now;
    requestAreaUpdate();
  }
  return nullptr;
}

void CRuler::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("font-name", attrFontNameHandler);
  info.regAttr("label-format", attrLabelFormatHandler);
  info.regAttr("label-shift", attrLabelShiftHandler);
  info.regAttr("label-size", attrLabelSizeHandler);
  info.regAttr("min-max", attrMinMaxHandler);
  info.regAttr("ruler-stepping", attrRulerSteppingHandler);
  BVK_REG_EVENT(info, "hover-update-timer", CRuler, onHoverUpdateTimer);
  BVK_REG_EVENT(info, "readout-editbox-shown", CRuler, onReadoutEditboxShown);
  BVK_REG_EVENT(info, "readout-editbox-hidden", CRuler, onReadoutEditboxHidden);
  BVK_REG_EVENT(info, "titles-update", CRuler, onTitlesUpdate);
  BVK_REG_EVENT(info, "update-hint", CRuler, onUpdateHint);
  BVK_REG_EVENT(info, "update-ruler", CRuler, onUpdateRuler);
}

}  // namespace bvk
