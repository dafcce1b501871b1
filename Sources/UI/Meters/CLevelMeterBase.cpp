// The level-meter base: parameters, routing, freezing, and the summary values and
// thresholds.
#include "UI/Meters/CLevelMeterBase.h"

#include <cmath>
#include <cstdio>

#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

namespace bvk {

CError* CLevelMeterBase::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
  groupSelector.required = true;
  groupSelector.linkEvent(CString("group-change"), CString("group-change"));
  acceptedBand = getAttrInt("accept-single-band");
  isAlwaysShowAllChannels = getAttrBool("is-always-show-all-channels") ? 1 : 0;
  isExportPeaks = getAttrBool("is-export-peaks") ? 1 : 0;
  isInvertedFlag = getAttrBool("is-inverted") ? 1 : 0;
  isMultibandDisplayFlag = getAttrBool("is-multiband-display") ? 1 : 0;
  isRawDataFlag = getAttrBool("is-raw-data") ? 1 : 0;
  isSurroundCombo = getAttrBool("is-surround-combo") ? 1 : 0;
  hasThresholdBridge = getAttrString("threshold-bridge").isEmpty() ? 0 : 1;
  isThresholdInverse = getAttrBool("is-threshold-inverse") ? 1 : 0;
  isZeroBaseFlag = getAttrBool("is-zerobase") ? 1 : 0;
  outFormat = getAttrString("out-format");
  showAllChannels = isAlwaysShowAllChannels;
  outValueList.init(this, emptyString, emptyString, nullptr, CString("out-value-list"));
  return nullptr;
}

CError* CLevelMeterBase::initChilds() {
  if (CError* err = CView::initChilds()) return BVK_NOTE(err, getFullName());
  if (CError* err = initListeners(this)) return BVK_NOTE(err, getFullName());
  if (getAttrBool("use-channel-routing")) {
    if (CError* err = findObjectByAttr(channelNames, "audio-channels-names", false))
      return BVK_NOTE(err, getFullName());
  }
  updateThresholds();
  if (listeners.count == 0)
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
  if (corrFreqsParam) {
    if (CError* err = onUIParamChanged(corrFreqsParam, 0, 0)) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

void CLevelMeterBase::deactivateFreezeSource(bool log, CError** out) {
  CObject* source = freezeSource.resolve();
  if (!source) return;
  CError* err = source->setAttrInt(CString("is-active"), 0, true);
  if (!err) return;
  if (log || !out)
    CError::logAndDestroy(BVK_NOTE(err, getFullName()));
  else
    *out = BVK_NOTE(err, getFullName());
}

void CLevelMeterBase::detachFromParent() {
  deactivateFreezeSource(true, nullptr);
  CView::detachFromParent();
}

int32_t CLevelMeterBase::selectedGroup() {
  CParamGroupSelector* selector = groupSelector.resolve();
  const int32_t g = selector ? selector->getSelectedGroup() : 0;
  return g < 0 ? 0 : g;
}

// ---- parameters -------------------------------------------------------------------------------

void CLevelMeterBase::performRegisterUIParam(CUIParam* param) {
  if (!param) return;
  const CString name = param->getShortName();
  if (name.equals("ui-param-corr-freqs"))
    corrFreqsParam = param;
  else if (name.equals("ui-param-show-all-channels"))
    showAllChannelsParam = param;
  else if (name.equals("ui-param-threshold"))
    thresholdParam = param;
  else if (name.equals("ui-param-threshold-enabled"))
    thresholdEnabledParam = param;
}

CError* CLevelMeterBase::onUIParamChanged(CUIParam* param, int32_t, int32_t) {
  if (!param) return nullptr;
  if (param == corrFreqsParam) {
    const int32_t n = param->getElementCount(-1);
    for (CLevelMeterListener* l : listeners) {
      if (isMultibandDisplay())
        l->setBandCount(n, true);
      else
        l->setChannelCount(n);
    }
    updateThresholds();
  } else if (param == showAllChannelsParam) {
    if (!isAlwaysShowAllChannels) {
      double v[4] = {0.0, 0.0, 0.0, 0.0};
      param->getValues(0, -1, v);
      showAllChannels = v[0] >= 0.5 ? 1 : 0;
    }
  } else if (param == thresholdParam || param == thresholdEnabledParam) {
    updateThresholds();
  }
  return nullptr;
}

CError* CLevelMeterBase::attrAcceptSingleBand(CAttrValue& value) {
  int32_t band = 0;
  if (!value.readInt(band)) band = 0;
  acceptedBand = band;
  updateThresholds();
  return nullptr;
}

CError* CLevelMeterBase::onFreeze(CAttrMap& params) {
  CAttrValue* source = params.findValue("source");
  const CString* path = source ? source->readString() : nullptr;
  freezeSource.reset();
  if (path) {
    CString text(*path);
    freezeSource.defaultPath = text;
    freezeSource.init(this, text, emptyString, nullptr, emptyString);
  }
  bool state = false;
  CAttrValue* s = params.findValue("state");
  const bool frozen = !(s && s->readBool(state)) ? true : !state;
  for (CLevelMeterListener* l : listeners) l->setFrozen(frozen);
  return nullptr;
}

CError* CLevelMeterBase::onGroupChange() {
  CError* err = nullptr;
  deactivateFreezeSource(false, &err);
  if (err) return err;
  for (CLevelMeterListener* l : listeners) l->setFrozen(false);
  updateThresholds();
  return nullptr;
}

// ---- summary values ---------------------------------------------------------------------------

CString CLevelMeterBase::formatLevel(double value) const {
  if (value < -222.1) return CString("-inf");
  if (outFormat.isEmpty()) return CString();
  const CString format = CString::copyNarrow(outFormat);
  char text[32];
  std::snprintf(text, sizeof text, format.c_str(), value);
  if (text[0] == '-') {
    bool zero = true;
    for (const char* c = text + 1; *c; ++c) zero = zero && (*c == '.' || *c == '0');
    if (zero) return CString(text + 1);
  }
  return CString(text);
}

double CLevelMeterBase::surroundWeight(int32_t channel) const {
  if (!isSurroundCombo || !channelNames) return 1.0;
  if (channel < 0 || channel >= channelNames->itemTexts.count) return 1.0;
  const CString name = channelNames->itemTexts[channel]->toLower();
  if (name.equals("lfe")) return 0.0;
  if (name.equals("ls") || name.equals("rs")) return 1.41;
  return 1.0;
}

CError* CLevelMeterBase::onLevelsUpdated() {
  if (CError* err = exportValues()) return BVK_NOTE(err, getFullName());
  CLevelMeterListener* l = firstListener();
  double peak = 0.0, sum = 0.0;
  int32_t counted = 0;
  for (int32_t c = 0; l && c < l->getChannelCount(); ++c) {
    const double weight = surroundWeight(c);
    if (weight == 0.0) continue;
    double p = 0.0, v = 0.0;
    if (!l->getChannelLevels(c, &p, &v)) continue;
    if (counted == 0)
      peak = p;
    else
      peak = comboModePeak == comboMin ? std::min(peak, p) : std::max(peak, p);
    sum += comboMode == comboRms ? weight * v * v : v;
    ++counted;
  }
  double level = 0.0;
  if (counted > 0) {
    level = sum / counted;
    if (comboMode == comboRms) level = std::sqrt(level);
  } else {
    peak = 0.0;
  }
  sumPeak = isRawData() ? peak : toDb(peak);
  sumLevel = isRawData() ? level : toDb(level);
  if (CError* err = setAttrString(CString("sum-peak"), formatLevel(sumPeak), true)) return BVK_NOTE(err, getFullName());
  if (CError* err = setAttrString(CString("sum-value"), formatLevel(sumLevel), true))
    return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CLevelMeterBase::exportValues() {
  CValueList* list = outValueList.resolve();
  CLevelMeterListener* l = firstListener();
  if (!list || !l) return nullptr;
  CStringArray texts;
  for (int32_t c = 0; c < l->getChannelCount(); ++c) {
    double v = 0.0;
    if (l->getChannelDb(c, isExportPeaks != 0, &v)) {
      texts.addCopy(formatLevel(v));
      continue;
    }
    CString text;
    if (c < l->channelGroups.count) {
      for (int32_t k = 0; k < l->getChannelCount(); ++k) {
        if (k == c || l->channelGroup(k) != l->channelGroups[c] || !l->channelHas(k)) continue;
        double other = 0.0;
        l->getChannelDb(k, isExportPeaks != 0, &other);
        text = formatLevel(other);
        break;
      }
    }
    texts.addCopy(text);
  }
  if (CError* err = list->setValues(texts)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

void CLevelMeterBase::updateThresholds() {
  CLevelMeterListener* l = firstListener();
  if (!hasThresholdBridge || !l) return;
  thresholds.destroy();
  invalidate();
  const int32_t element = std::max(acceptedBand, 0);
  if (thresholdEnabledParam) {
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    thresholdEnabledParam->getValues(element, -1, v);
    if (v[0] < 0.5) return;
  }
  // The required threshold parameter may be missing from a description: no table then.
  if (!thresholdParam) return;
  currentThresholdIndex = 0;
  int32_t index = 0;
  const int32_t selected = selectedGroup();
  bool global = false;
  if (thresholdParam->bridge && thresholdParam->checkActivity()) global = thresholdParam->bridge->isSingleGroup();
  for (int32_t k = 0; k < l->channelGroups.count; ++k) {
    const int32_t g = l->channelGroups[k];
    if (g == -1) continue;
    CString text;
    thresholdParam->getValueText(element, text, 0, g, 0);
    bool ok = false;
    double value = parseDouble(text, &ok);
    if (!ok) value = 0.0;
    if (isThresholdInverse) value = -value;
    thresholds.insert(index, value);
    if (g == selected && !global) currentThresholdIndex = index;
    ++index;
  }
}

void CLevelMeterBase::regAttrs(CObjectClassInfo& info) {
  CView::regAttrs(info);
  info.regAttr("accept-single-band", attrAcceptSingleBandHandler);
  BVK_REG_EVENT_PARAMS(info, "freeze", CLevelMeterBase, onFreeze);
  BVK_REG_EVENT(info, "group-change", CLevelMeterBase, onGroupChange);
}

}  // namespace bvk
