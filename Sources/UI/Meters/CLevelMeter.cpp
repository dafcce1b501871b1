// The level meter: attributes, parameters, range and mouse forwarding.
#include "UI/Meters/CLevelMeter.h"

#include <cmath>

#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Knobs/CKnob.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

namespace {
constexpr double kMeterEps = 2.2204461e-16;
const char* const kMeterSlotNames[6] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
}  // namespace

CLevelMeter::CLevelMeter() { plainColor.setLinear(255, 255, 255); }

CLevelMeter::~CLevelMeter() {
  for (CDensity* d : densities) delete d;
}

void CLevelMeter::clearListenerValues() {
  for (CLevelMeterListener* l : listeners) l->clearValues();
}

CError* CLevelMeter::init() {
  if (CError* err = CLevelMeterBase::init()) return BVK_NOTE(err, getFullName());
  channelRuler.init(this, emptyString, emptyString, nullptr, CString("ruler-channels"));
  corrFreqsRuler.init(this, emptyString, emptyString, nullptr, CString("ruler-corr-freqs"));
  scaleRuler.init(this, emptyString, emptyString, nullptr, CString("ruler-scale"));
  scaleRuler.required = true;
  hasRange = 0;
  zeroLampOffset = 0;
  colorsTime = 0.0;
  isDensityMode = dragMovedLeft = dragMovedRight = isFlat = 0;
  rangeMin = 0.0;
  rangeSpan = -1.0;
  zeroPos = redPos = yellowPos = 0.0;
  lampCount = 1;
  peakTime = 1.0;
  partialLamp = 0;
  isHalfLampMargin = getAttrBool("is-half-lamp-margin") ? 1 : 0;
  isMinimal = getAttrBool("is-minimal") ? 1 : 0;
  isMirroredZones = getAttrBool("is-mirrored-zones") ? 1 : 0;
  isPeakShown = getAttrBool("is-peak-shown") ? 1 : 0;
  isUpdateRulerScale = getAttrBool("is-update-ruler-scale") ? 1 : 0;
  isVertical = getAttrBool("is-vertical") ? 1 : 0;
  rulerLabelSize = getAttrDouble("ruler-label-size");
  zoneRed = getAttrDouble("zone-red");
  zoneYellow = getAttrDouble("zone-yellow");
  isDensityMode = getAttrBool("is-density-mode") ? 1 : 0;
  isForward = isVertical ? isInvertedFlag : (isInvertedFlag ? 0 : 1);
  clearListenerValues();
  onChannelLevelChanged(0, -1, 0.0);
  for (CImageLayer& l : lampImages) l.clear();
  for (CImageLayer& l : barImages) l.clear();
  if (colorTable) {
    for (int32_t k = 0; k < 6; ++k) {
      const CString name(kMeterSlotNames[k]);
      if (k >= colorTable->slotNames.count || !colorTable->slotNames[k]->equals(name)) colorTable->setSlotName(k, name);
    }
  }
  return nullptr;
}

CError* CLevelMeter::initChilds() {
  if (CError* err = CLevelMeterBase::initChilds()) return BVK_NOTE(err, getFullName());
  minMax.init(this, emptyString, emptyString, nullptr, CString("min-max"));
  minMax.required = true;
  minMax.linkEvent(CString("min-max-update"), CString("min-max-update"));
  readMinMax();
  return nullptr;
}

void CLevelMeter::readMinMax() {
  // Without the min-max object the previous range stays.
  if (CMinMax* m = minMax.resolve()) {
    rangeMin = m->min;
    rangeSpan = m->max - m->min;
    if (std::isfinite(rangeSpan) && std::fabs(rangeSpan) > kMeterEps * std::fabs(rangeSpan)) {
      hasRange = 1;
      zeroPos = -rangeMin / rangeSpan;
      if (isInvertedFlag) zeroPos = 1.0 - zeroPos;
    } else {
      rangeSpan = -1.0;
      hasRange = 0;
      zeroPos = -0.0001;
    }
  }
  if (isDensityMode) {
    for (CDensity* d : densities) delete d;
    densities.clear();
  }
}

double CLevelMeter::rangePos(double v) const {
  if (!hasRange) return -0.0001;
  const double p = (v - rangeMin) / rangeSpan;
  return isInvertedFlag ? 1.0 - p : p;
}

// ---- parameters ---------------------------------------------------------------------------

void CLevelMeter::performRegisterUIParam(CUIParam* param) {
  if (!param) return;
  const CString name = param->getShortName();
  if (name.equals("ui-param-zone-red"))
    zoneRedParam = param;
  else if (name.equals("ui-param-zone-yellow"))
    zoneYellowParam = param;
  else if (name.equals("ui-param-peaktime"))
    peakTimeParam = param;
  else
    CLevelMeterBase::performRegisterUIParam(param);
}

CError* CLevelMeter::onUIParamChanged(CUIParam* param, int32_t first, int32_t count) {
  if (CError* err = CLevelMeterBase::onUIParamChanged(param, first, count)) return BVK_NOTE(err, getFullName());
  if (!param) return nullptr;
  double v[4] = {0.0, 0.0, 0.0, 0.0};
  if (param == peakTimeParam) {
    param->getValues(0, -1, v);
    peakTime = v[0];
  } else if (param == zoneRedParam || param == zoneYellowParam) {
    param->getValues(0, -1, v);
    (param == zoneRedParam ? zoneRed : zoneYellow) = v[0];
    layoutDirty = 1;
    invalidate();
  }
  return nullptr;
}

CError* CLevelMeter::onLevelsUpdated() {
  if (CError* err = CLevelMeterBase::onLevelsUpdated()) return BVK_NOTE(err, getFullName());
  // Levels that leave every lamp as it is (silence, a steady tone) draw nothing.
  if (displayListChanged()) invalidate();
  return nullptr;
}

CError* CLevelMeter::attrIsDensityMode(CAttrValue& value) {
  bool v = false;
  if (!value.readBool(v)) v = false;
  isDensityMode = v ? 1 : 0;
  clearListenerValues();
  onChannelLevelChanged(0, -1, 0.0);
  return nullptr;
}

CError* CLevelMeter::attrIsFlat(CAttrValue& value) {
  bool v = false;
  if (!value.readBool(v)) v = false;
  if ((isFlat != 0) == v) return nullptr;
  isFlat = v ? 1 : 0;
  clearListenerValues();
  onChannelLevelChanged(0, -1, 0.0);
  if (initState >= 3) layoutDirty = 1;
  return nullptr;
}

CError* CLevelMeter::onMinMaxUpdate() {
  readMinMax();
  if (CError* err = CLevelMeterBase::onLevelsUpdated()) return BVK_NOTE(err, getFullName());
  invalidate();
  if (area && area->network()) area->network()->queueAreaUpdate(area.get());
  return nullptr;
}

// ---- mouse forwarding ---------------------------------------------------------------------

CKnob* CLevelMeter::getTargetKnob() {
  if (thresholds.empty()) return nullptr;
  const CString& path = getAttrString("target-knob");
  if (path.isEmpty()) return nullptr;
  return dynamic_cast<CKnob*>(findObject(CString::concat(path, ".knob-base")));
}

void CLevelMeter::moveCursorToThreshold() {
  const double* threshold = thresholds.get(currentThresholdIndex);
  if (!threshold || !area) return;
  // Without the scale ruler the meter's own scale places the line.
  const CScale scale = activeScale();
  const double q = scale.valueToPosition(false, false, *threshold);
  CPoint p;
  getMousePos(p, false, false);
  const CRect& r = area->totalRect();
  if (isVertical)
    p.y = q + r.y;
  else
    p.x = q + r.x;
  moveMouseCursor(p);
}

namespace {
void addMeterFlag(CAttrMap& params, const char* name, bool v) {
  if (CAttrValue* value = params.findOrAdd(name)) value->setBool(v);
}
}  // namespace

CError* CLevelMeter::onMouseEnter(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    if (CError* err = k->onMouseEnter(params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CLevelMeter::onMouseExit(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    if (CError* err = k->onMouseExit(params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CLevelMeter::onMouseMove(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    addMeterFlag(params, "is-from-level-meter", true);
    addMeterFlag(params, "is-level-meter-inverse", isThresholdInverse != 0);
    addMeterFlag(params, "is-level-meter-vertical", isVertical != 0);
    if (CError* err = k->onMouseMove(params)) return BVK_NOTE(err, getFullName());
  }
  dragMovedLeft = dragMovedRight = 1;
  return nullptr;
}

CError* CLevelMeter::onMousePress(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    addMeterFlag(params, "is-from-level-meter", true);
    addMeterFlag(params, "is-level-meter-vertical", isVertical != 0);
    if (CError* err = k->onMousePress(params)) return BVK_NOTE(err, getFullName());
  }
  dragMovedLeft = 0;
  return nullptr;
}

CError* CLevelMeter::onMousePressR(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    addMeterFlag(params, "is-from-level-meter", true);
    addMeterFlag(params, "is-level-meter-vertical", isVertical != 0);
    if (CError* err = k->onMousePressR(params)) return BVK_NOTE(err, getFullName());
  }
  dragMovedRight = 0;
  return nullptr;
}

CError* CLevelMeter::onMouseRelease(CAttrMap& params) {
  CKnob* k = getTargetKnob();
  if (!k) return nullptr;
  if (CError* err = k->onMouseRelease(params)) return BVK_NOTE(err, getFullName());
  if (dragMovedLeft) moveCursorToThreshold();
  return nullptr;
}

CError* CLevelMeter::onMouseReleaseR(CAttrMap& params) {
  CKnob* k = getTargetKnob();
  if (!k) return nullptr;
  if (CError* err = k->onMouseReleaseR(params)) return BVK_NOTE(err, getFullName());
  if (dragMovedRight) moveCursorToThreshold();
  return nullptr;
}

CError* CLevelMeter::onMouseWheel(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    if (CError* err = k->onMouseWheel(params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CLevelMeter::onMouseXButtonRelease(CAttrMap& params) {
  if (CKnob* k = getTargetKnob()) {
    if (CError* err = k->onMouseXButtonRelease(params)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

void CLevelMeter::regAttrs(CObjectClassInfo& info) {
  CLevelMeterBase::regAttrs(info);
  info.regAttr("is-density-mode", attrIsDensityModeHandler);
  info.regAttr("is-flat", attrIsFlatHandler);
  BVK_REG_EVENT(info, "min-max-update", CLevelMeter, onMinMaxUpdate);
  BVK_REG_EVENT_PARAMS(info, "show-ruler-channels", CLevelMeter, onShowRulerChannels);
}

}  // namespace bvk
