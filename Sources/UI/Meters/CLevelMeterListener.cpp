// The level-meter listener.
#include "UI/Meters/CLevelMeterListener.h"

#include <algorithm>

#include "Audio/Meters/CAudioVizData.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Platform/CPlatformWindow.h"
#include "UI/Meters/CLevelMeterListenerOwner.h"
#include "UI/Meters/CVizExchange.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"

namespace bvk {

namespace {
// The label of a record channel in a channel list: one character of code 49 + index.
CString meterChannelLabel(uint32_t channel) {
  CString s;
  s.appendCode(49u + channel);
  return s;
}
inline bool sameMeterText(const CString& a, const CString& b) {
  return a.length() == b.length() && CString::compare(a, b) == 0;
}
}  // namespace

double CLevelMeterListener::now() {
  const uint64_t ns = CPlatformWindowSystem::current().clockNs();
  return static_cast<double>(static_cast<int64_t>(ns - startTimeNs)) * 1e-9;
}

CLevelMeterListener::~CLevelMeterListener() {
  for (CValues* v : channelBandPeaks) delete v;
  for (CValues* v : channelBandLevels) delete v;
}

CError* CLevelMeterListener::init() {
  if (CError* err = CObject::init()) return BVK_NOTE(err, getFullName());
  if (CError* err = findObjectChecked(owner, CString("^"))) return BVK_NOTE(err, getFullName());
  groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
  groupSelector.required = true;
  floorLevel = 0.0;
  isBandCountFixed = 0;
  vizName = getAttrString("viz-name");
  isIgnoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters") ? 1 : 0;
  isRawMode = getAttrBool("is-raw-mode") ? 1 : 0;
  initBandCount = std::max(0, std::min(getAttrInt("init-band-count"), maxBands));
  inactiveTimeout = getAttrDouble("inactive-timeout");
  if (vizName.isEmpty())
    return BVK_ERR_NOTE(nullptr, getFullName(),
                        "@bvkstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
  vizExchange.init(this, CString("ui.viz-exchange"), emptyString, nullptr, emptyString);
  vizExchange.required = true;
  if (CVizExchange* exchange = vizExchange.resolve())
    exchange->addListener(this, vizName, CVizExchange::ownSlot, CVizExchange::anyFilter, CVizExchange::anyFilter);
  if (!(inactiveTimeout > 0.01)) return nullptr;
  CAttrMap attrs;
  attrs.findOrAdd("interval")->setDouble(inactiveTimeout);
  CObject* made = nullptr;
  CError* err = createChild(made, CString(getAttrString("interval-timer-tag")), CString("update-timer"), false,
                            nullptr, &attrs);
  if (made) updateTimer = made;
  if (err) return BVK_NOTE(err, getFullName());
  listenObject(updateTimer->getFullName(), CString("tick"), CString("update-timer"));
  return nullptr;
}

CError* CLevelMeterListener::initChilds() {
  if (CError* err = CObject::initChilds()) return BVK_NOTE(err, getFullName());
  groupPerChannelValues.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"),
                             nullptr, emptyString);
  groupPerChannelValues.linkEvent(CString(CValueList::valuesChangedEvent), CString("group-per-channel-list-update"));
  return nullptr;
}

void CLevelMeterListener::detachFromParent() {
  if (CVizExchange* exchange = vizExchange.resolve()) exchange->removeListener(this, vizName);
  CObject::detachFromParent();
}

int32_t CLevelMeterListener::selectedGroup() {
  CParamGroupSelector* selector = groupSelector.resolve();
  return selector ? selector->getSelectedGroup() : -1;
}

// ---- the owner's side ---------------------------------------------------------------------

void CLevelMeterListener::attach(int32_t index, CValueList* channels, CValueList* labels) {
  ownerIndex = index;
  if (channels) {
    channelList = channels;
    listenObject(channels->getFullName(), CString(CValueList::valuesChangedEvent), CString("audio-channels-list-update"));
  }
  if (labels) {
    labelList = labels;
    listenObject(labels->getFullName(), CString(CValueList::valuesChangedEvent), CString("audio-channels-list-update"));
  }
  if (channelList || labelList || initBandCount >= 1) reset();
}

bool CLevelMeterListener::setChannelCount(int32_t count) {
  count = std::max(0, std::min(count, maxChannels));
  if (count == channelLevelDb.count) return false;
  const int32_t old = channelLevelDb.count;
  for (int32_t k = count; k < old; ++k) {
    delete channelBandPeaks[k];
    delete channelBandLevels[k];
  }
  channelHasData.resize(count);
  channelTime.resize(count);
  channelPeakDb.resize(count);
  channelLevelDb.resize(count);
  channelBandPeaks.resize(count);
  channelBandLevels.resize(count);
  const double floorDb = CLevelMeterListenerOwner::toDb(floorLevel);
  for (int32_t k = old; k < count; ++k) {
    channelHasData[k] = 0;
    channelTime[k] = 0.0;
    channelPeakDb[k] = floorDb;
    channelLevelDb[k] = floorDb;
    channelBandPeaks[k] = new CValues();
    channelBandLevels[k] = new CValues();
  }
  if (owner) {
    owner->layoutDirty = 1;
    owner->onChannelCountChanged(ownerIndex);
  }
  return true;
}

void CLevelMeterListener::setBandCount(int32_t count, bool fixed) {
  count = std::max(0, std::min(count, maxBands));
  const int32_t old = bandLevel.count;
  bandHasData.resize(count);
  bandTime.resize(count);
  bandLevel.resize(count);
  bandPeak.resize(count);
  for (int32_t k = old; k < count; ++k) {
    bandHasData[k] = 0;
    bandTime[k] = 0.0;
    bandLevel[k] = floorLevel;
    bandPeak[k] = floorLevel;
  }
  const int32_t oldPending = bandPending.count;
  bandPending.resize(count);
  for (int32_t k = oldPending; k < count; ++k) bandPending[k] = 1;
  if (fixed) {
    initBandCount = count;
    isBandCountFixed = 1;
  }
  if (owner) owner->layoutDirty = 1;
}

void CLevelMeterListener::clearValues() {
  for (int32_t b = 0; b < bandLevel.count; ++b) {
    bandLevel[b] = floorLevel;
    bandPeak[b] = floorLevel;
    bandPending[b] = 0;
    bandHasData[b] = 0;
  }
  for (int32_t c = 0; c < channelBandPeaks.count; ++c) {
    channelBandPeaks[c]->clear();
    channelBandLevels[c]->clear();
  }
}

void CLevelMeterListener::setFrozen(bool frozen) {
  if ((isFrozen != 0) == frozen) return;
  isFrozen = frozen ? 1 : 0;
  if (!frozen) reset();
}

bool CLevelMeterListener::getChannelLevels(int32_t channel, double* peak, double* level) {
  *peak = floorLevel;
  *level = floorLevel;
  if (!channelHas(channel) || channel >= channelBandPeaks.count) return false;
  const CValues& peaks = *channelBandPeaks[channel];
  const CValues& levels = *channelBandLevels[channel];
  double p[maxBands], l[maxBands];
  int32_t n = 0;
  const int32_t limit = std::min(std::min(peaks.count, levels.count), maxBands);
  for (int32_t b = 0; b < limit; ++b) {
    if (!bandHas(b)) continue;
    p[n] = peaks[b];
    l[n] = levels[b];
    ++n;
  }
  if (!CLevelMeterListenerOwner::combine(owner ? owner->comboModePeak : 1u, p, n, *peak)) return false;
  CLevelMeterListenerOwner::combine(owner ? owner->comboMode : 0u, l, n, *level);
  return true;
}

bool CLevelMeterListener::getBandLevels(int32_t band, double* peak, double* level) {
  *peak = floorLevel;
  *level = floorLevel;
  if (!bandHas(band)) return false;
  double p[maxChannels], l[maxChannels];
  int32_t n = 0;
  for (int32_t c = 0; c < channelBandPeaks.count && n < maxChannels; ++c) {
    if (!channelHas(c)) continue;
    if (band >= channelBandPeaks[c]->count || band >= channelBandLevels[c]->count) continue;
    p[n] = (*channelBandPeaks[c])[band];
    l[n] = (*channelBandLevels[c])[band];
    ++n;
  }
  if (!CLevelMeterListenerOwner::combine(owner ? owner->comboModePeak : 1u, p, n, *peak)) return false;
  CLevelMeterListenerOwner::combine(owner ? owner->comboMode : 0u, l, n, *level);
  return true;
}

bool CLevelMeterListener::getChannelDb(int32_t channel, bool peak, double* value) {
  if (channel >= 0 && channel < channelLevelDb.count) {
    *value = peak ? channelPeakDb[channel] : channelLevelDb[channel];
    return channelHas(channel);
  }
  *value = CLevelMeterListenerOwner::toDb(floorLevel);
  return false;
}

// ---- records ------------------------------------------------------------------------------

CError* CLevelMeterListener::onVizData(const CString& sourceName, const CAudioVizData* record) {
  if (isFrozen || !record || !sameMeterText(sourceName, vizName)) return nullptr;
  const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(record);
  if (!meter) return nullptr;
  const int32_t selected = selectedGroup();
  if (selected >= 0 && meter->groupIndex != static_cast<uint32_t>(selected)) {
    if (isIgnoreAllChannelMeters || !owner || !owner->isShowAllChannels()) return nullptr;
  }
  uint32_t band = meter->elementIndex;
  if (owner && owner->acceptedBand >= 0) {
    if (band != static_cast<uint32_t>(owner->acceptedBand)) return nullptr;
    band = 0;
  }
  if (band >= static_cast<uint32_t>(maxBands)) return nullptr;
  const uint32_t channel = meter->channelKind;
  int32_t position = -1;
  if (channelList) {
    setChannelCount(channelList->itemTexts.count);
    if (channel < 0x10FFFFu - 49u) {
      const CString label = meterChannelLabel(channel);
      for (int32_t i = 0; i < channelList->itemTexts.count && i < getChannelCount(); ++i) {
        if (sameMeterText(*channelList->itemTexts[i], label)) {
          position = i;
          break;
        }
      }
    }
  } else {
    // The "all channels" mark and other indexes beyond the bound are never positions.
    if (channel >= static_cast<uint32_t>(maxChannels)) return nullptr;
    setChannelCount(std::max(static_cast<int32_t>(channel) + 1, getChannelCount()));
    position = static_cast<int32_t>(channel);
  }
  const double t = now();
  if (position < 0 || position >= getChannelCount()) return nullptr;
  if (isRawMode) {
    if (owner && ownerIndex >= 0) owner->onRawLevels(ownerIndex, position, meter->time, meter->level, meter->peak);
    return nullptr;
  }
  const int32_t b = static_cast<int32_t>(band);
  CValues& peaks = *channelBandPeaks[position];
  CValues& levels = *channelBandLevels[position];
  while (peaks.count < b + 1) peaks.append(0.0);
  while (levels.count < b + 1) levels.append(0.0);
  if (b >= getBandCount()) {
    if (isBandCountFixed) return nullptr;
    setBandCount(b + 1, false);
  }
  peaks[b] = meter->peak;
  levels[b] = meter->level;
  while (bandPending.count < b + 1) bandPending.append(1);
  bandPending[b] = 1;
  channelHasData[position] = 1;
  channelTime[position] = t;
  bandHasData[b] = 1;
  bandTime[b] = t;
  double peak = 0.0, level = 0.0;
  if (getChannelLevels(position, &peak, &level)) {
    const bool raw = owner && owner->isRawData();
    channelPeakDb[position] = raw ? peak : CLevelMeterListenerOwner::toDb(peak);
    channelLevelDb[position] = raw ? level : CLevelMeterListenerOwner::toDb(level);
    if (owner && ownerIndex >= 0) owner->onChannelLevelChanged(ownerIndex, position, meter->time);
  }
  if (owner && ownerIndex >= 0) {
    recomputeBands(meter->time);
    CError::logAndDestroy(owner->onLevelsUpdated());
  }
  return nullptr;
}

void CLevelMeterListener::recomputeBands(double time) {
  for (int32_t b = 0; b < bandPending.count && b < getBandCount(); ++b) {
    if (!bandPending[b]) continue;
    double peak = 0.0, level = 0.0;
    if (!getBandLevels(b, &peak, &level)) continue;
    bandPeak[b] = peak;
    bandLevel[b] = level;
    bandPending[b] = 0;
    if (owner && ownerIndex >= 0) owner->onBandLevelChanged(ownerIndex, b, time);
  }
}

void CLevelMeterListener::reset() {
  for (uint8_t& f : bandHasData) f = 0;
  for (uint8_t& f : channelHasData) f = 0;
  if (channelList) setChannelCount(channelList->itemTexts.count);
  setBandCount(initBandCount, false);
  clearValues();
  if (!owner || ownerIndex < 0) return;
  if (isRawMode) {
    owner->onRawLevels(ownerIndex, -1, 0.0, 0.0, 0.0);
    return;
  }
  owner->onChannelLevelChanged(ownerIndex, -1, 0.0);
  owner->onBandLevelChanged(ownerIndex, -1, -1.0);
  CError::logAndDestroy(owner->onLevelsUpdated());
}

CError* CLevelMeterListener::onVizTimeout() {
  if (!isFrozen) reset();
  return nullptr;
}

CError* CLevelMeterListener::onAudioChannelsListUpdate() {
  if (!isFrozen) reset();
  return nullptr;
}

CError* CLevelMeterListener::onUpdateTimer() {
  if (!(inactiveTimeout >= 0.01)) return nullptr;
  CVizExchange* exchange = vizExchange.resolve();
  if (!exchange || !exchange->isActive()) return nullptr;
  const double t = now();
  bool alive = false, cleared = false;
  for (int32_t b = 0; b < bandHasData.count; ++b) {
    if (!bandHasData[b]) continue;
    if (t - bandTime[b] >= inactiveTimeout) {
      bandHasData[b] = 0;
      cleared = true;
    } else {
      alive = true;
    }
  }
  if (!alive && cleared && owner && ownerIndex >= 0) {
    owner->onBandLevelChanged(ownerIndex, -1, -1.0);
    if (CError* err = owner->onLevelsUpdated()) return BVK_NOTE(err, getFullName());
  }
  alive = cleared = false;
  for (int32_t c = 0; c < channelHasData.count; ++c) {
    if (!channelHasData[c]) continue;
    if (t - channelTime[c] >= inactiveTimeout) {
      channelHasData[c] = 0;
      cleared = true;
    } else {
      alive = true;
    }
  }
  if (!alive && cleared) {
    if (CError* err = onVizTimeout()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CLevelMeterListener::onGroupPerChannelListUpdate() {
  CValueList* list = groupPerChannelValues.resolve();
  if (!list) return nullptr;
  channelGroups.clear();
  for (int32_t k = 0; k < list->itemTexts.count; ++k) {
    const int32_t g = CString::toInt(*list->itemTexts[k], -1);
    if (g >= 0) channelGroups.append(g);
  }
  if (owner) owner->updateThresholds();
  if (!isIgnoreAllChannelMeters && owner && owner->isShowAllChannels()) return nullptr;
  const int32_t selected = selectedGroup();
  bool any = false;
  for (int32_t j = 0; j < channelGroups.count; ++j) {
    if (channelGroups[j] == selected) continue;
    if (j < channelHasData.count) channelHasData[j] = 0;
    any = true;
  }
  if (any && owner && ownerIndex >= 0) owner->onBandLevelChanged(ownerIndex, -1, 0.0);
  return nullptr;
}

void CLevelMeterListener::regAttrs(CObjectClassInfo& info) {
  CObject::regAttrs(info);
  BVK_REG_EVENT(info, "audio-channels-list-update", CLevelMeterListener, onAudioChannelsListUpdate);
  BVK_REG_EVENT(info, "group-per-channel-list-update", CLevelMeterListener, onGroupPerChannelListUpdate);
  BVK_REG_EVENT(info, "update-timer", CLevelMeterListener, onUpdateTimer);
}

}  // namespace bvk
