// The level meter: display list, drawing and the density display.
#include <algorithm>
#include <cmath>

#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CMinMax.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"
#include "UI/Views/CWindowMember.h"

namespace bvk {

namespace {
inline int32_t drawNearest(double v) { return controls::roundToInt(v); }
inline double drawSnap(double v) { return controls::roundHalfAway(controls::roundHalfAway(128.0 * v) / 128.0); }
constexpr double kDrawEps = 2.2204461e-16;
}  // namespace

// ---- preparation ------------------------------------------------------------------------------

bool CLevelMeter::prepareDraw() {
  if (colorTable && colorTable->lastRefreshTime > colorsTime) {
    colorsTime = colorTable->lastRefreshTime;
    CError::logAndDestroy(updateZoneColors());
  }
  if (layoutDirty) {
    layoutDirty = 0;
    CError::logAndDestroy(updateLayout());
  }
  if (!minMax.resolve() || !hasRange || barCount() == 0 || lampWidth == 0 || lampHeight == 0) {
    items.clear();
    return false;
  }
  buildDisplayList();
  for (int32_t k = 0; k < items.count; ++k) {
    CMeterItem& item = items[k];
    if (item.hasOwnLayer) {
      while (itemLayers.count <= k) itemLayers.append(addDrawLayer());
      setDrawLayerRect(itemLayers[k], item.rect);
    }
    if (item.image) requestPreparedImage(item.request, item.image, item.colour, false, false, item.opacity);
  }
  return true;
}

void CLevelMeter::draw(CDrawContext& context) {
  if (!context.target) return;
  for (int32_t k = 0; k < items.count; ++k) {
    const CMeterItem& item = items[k];
    const int32_t layer = item.hasOwnLayer && k < itemLayers.count ? itemLayers[k] : 1;
    if (layer < 0 || layer >= drawLayers.count) continue;
    if (item.image) {
      if (!item.request) continue;
      CIntRect clip;
      if (layer == 1)
        clip = context.clip;
      else if (!context.clipLayerRect(drawLayers[layer], clip))
        continue;
      if (clip.width <= 0 || clip.height <= 0) continue;
      context.target->drawLayer(*item.request, item.x - context.origin.x, item.y - context.origin.y, clip);
    } else {
      fillLayerRect(context, layer, item.colour, 255);
    }
  }
}

// ---- display list -----------------------------------------------------------------------------

void CLevelMeter::buildDisplayList() {
  items.clear();
  CLevelMeterListener* l = firstListener();
  if (!l) return;
  const int32_t n = isMultibandDisplayFlag ? l->getBandCount() : l->getChannelCount();
  if (n == 0 && !isMinimal) return;
  if (isMinimal) {
    int32_t m = 0;
    for (uint8_t f : l->channelHasData) m += f ? 1 : 0;
    if (l->channelHasData.count > 0) {
      addBar(0, m != 0, -1, sumLevel);
      if (m != 0 && isPeakShown) addPeakMarker(0, sumPeak);
    } else {
      addBar(0, false, -1, sumLevel);
    }
    if (hasThresholdBridge) addThresholdMarker(0);
    return;
  }
  for (int32_t i = 0; i < n && i < barExtras.count; ++i) {
    auto has = [&](int32_t k) { return isMultibandDisplayFlag ? l->bandHas(k) : l->channelHas(k); };
    int32_t s = -1;
    if (has(i)) {
      s = i;
    } else {
      for (int32_t j = 0; j < i; ++j) {
        if (!has(j)) continue;
        if (!isMultibandDisplayFlag && l->channelGroup(j) != l->channelGroup(i)) continue;
        s = j;
        break;
      }
    }
    if (s < 0) {
      // No data in the bar nor before it in its group: the whole bar dim.
      addBar(i, false, -1, -300.0);
    } else {
      double v = -300.0;
      bool hasData = false;
      if (isMultibandDisplayFlag) {
        if (s < l->getBandCount()) {
          v = isRawData() ? l->bandLevel[s] : toDb(l->bandLevel[s]);
          hasData = l->bandHas(s);
        }
      } else {
        v = s < l->getChannelCount() ? l->channelLevelDb[s] : -300.0;
        hasData = l->channelHas(s);
      }
      addBar(i, hasData, s, v);
      if (isPeakShown) {
        double peak = -300.0;
        if (isMultibandDisplayFlag)
          peak = toDb(s < l->bandPeak.count ? l->bandPeak[s] : 1.0);
        else
          peak = s < l->channelPeakDb.count ? l->channelPeakDb[s] : -300.0;
        addPeakMarker(i, peak);
      }
    }
    if (hasThresholdBridge) addThresholdMarker(i);
  }
}

bool CLevelMeter::displayListChanged() {
  if (layoutDirty || isDensityMode || !area) return true;
  CArray<CMeterItem> before;
  if (!before.resize(items.count)) return true;
  for (int32_t k = 0; k < items.count; ++k) before[k] = items[k];
  buildDisplayList();
  if (items.count != before.count) return true;
  // A peak lamp beyond the bar's ends (a peak below the range) shows nowhere.
  const CRect& total = area->totalRect();
  auto hidden = [&](const CMeterItem& it) {
    if (it.hasOwnLayer || !it.image) return false;
    return it.x >= total.x + total.width || it.y >= total.y + total.height ||
           it.x + static_cast<double>(it.image->width) <= total.x ||
           it.y + static_cast<double>(it.image->height) <= total.y;
  };
  for (int32_t k = 0; k < items.count; ++k) {
    const CMeterItem& a = items[k];
    const CMeterItem& b = before[k];
    if (hidden(a) && hidden(b) && a.image == b.image) continue;
    // Opacities the blit cannot tell apart draw the same pixels.
    if (CLinearBitmap::alphaOf(a.opacity) != CLinearBitmap::alphaOf(b.opacity) || a.x != b.x || a.y != b.y ||
        a.image != b.image || a.colour != b.colour || a.hasOwnLayer != b.hasOwnLayer || a.rect.x != b.rect.x ||
        a.rect.y != b.rect.y || a.rect.width != b.rect.width || a.rect.height != b.rect.height)
      return true;
  }
  return false;
}

void CLevelMeter::addBar(int32_t bar, bool hasData, int32_t source, double level) {
  if (!hasData) {
    addSegment(bar, -1, lampCount, 0.0);
  } else if (isDensityMode) {
    addDensityRuns(bar, source);
  } else {
    addLevelBar(bar, level);
  }
}

void CLevelMeter::addLevelBar(int32_t bar, double level) {
  double base = level;
  if (isZeroBaseFlag) {
    base = 0.0;
  } else if (hasRange && rangePos(level) > 0.0) {
    base = isInvertedFlag ? rangeMin + rangeSpan : rangeMin;
  }
  const CLampRun run = levelToLamps(level, base);
  addSegment(bar, 0, run.a - 1, 0.0);
  addSegment(bar, run.a, run.a, run.fa);
  addSegment(bar, run.a + 1, run.b - 1, 1.0);
  addSegment(bar, run.b, run.b, run.fb);
  addSegment(bar, run.b + 1, lampCount - 1, 0.0);
}

CLevelMeter::CLampRun CLevelMeter::levelToLamps(double level, double base) {
  const bool rev = !isForward && !isZeroBaseFlag;
  const CScale scale = activeScale();
  const double p1 = scale.valueToPosition(rev, false, level);
  const double p2 = scale.valueToPosition(rev, false, base);
  const double s = std::max(1, lampAlong());
  double x1 = 0.0, x2 = 0.0;
  if (isZeroBaseFlag) {
    const double z = scale.valueToPosition(false, false, 0.0);
    x1 = (z - p1) / s;
    x2 = (z - p2) / s;
    if (isForward) {
      x1 = -x1;
      x2 = -x2;
    }
    x1 += (lampCount - 1) * zeroPos;
    x2 += (lampCount - 1) * zeroPos;
  } else {
    x1 = p1 / s;
    x2 = p2 / s;
    if (!isFlat) {
      x1 -= 0.5;
      x2 -= 0.5;
    }
  }
  const double lo = std::min(x1, x2), hi = std::max(x1, x2);
  CLampRun run;
  // Far outside the range the lamp numbers are held to a few lamps beyond the bar.
  const double limit = lampCount + 2.0;
  const double flo = std::floor(std::max(-limit, std::min(lo, limit)));
  const double fhi = std::floor(std::max(-limit, std::min(hi, limit)));
  run.a = static_cast<int32_t>(flo);
  run.fa = lo < -limit || lo > limit ? 1.0 : 1.0 - (lo - flo);
  run.b = static_cast<int32_t>(fhi) + 1;
  run.fb = hi < -limit || hi > limit ? 0.0 : hi - fhi;
  return run;
}

void CLevelMeter::addSegment(int32_t bar, int32_t first, int32_t last, double t) {
  if (last < first || !area) return;
  const CIntPoint o = getBarOrigin(bar, isForward ? first : last);
  const CRect& r = area->totalRect();
  const int32_t lamps = last - first + 1;
  CRect rect;
  if (isVertical)
    rect = CRect(o.x - r.x, o.y - r.y, r.width, static_cast<double>(lamps) * lampHeight);
  else
    rect = CRect(o.x - r.x, o.y - r.y, static_cast<double>(lamps) * lampWidth, r.height);
  if (isDensityMode && partialLamp > 0 && rect.width >= 1e-5 && rect.height >= 1e-5) {
    const double len = axisLength();
    const double from = isForward ? 0.0 : partialLamp;
    const double to = isForward ? len - partialLamp : len;
    double a0 = isVertical ? rect.y : rect.x;
    double a1 = a0 + (isVertical ? rect.height : rect.width);
    a0 = std::max(a0, from);
    a1 = std::min(a1, to);
    if (a1 <= a0) {
      rect.width = rect.height = 0.0;
    } else if (isVertical) {
      rect.y = a0;
      rect.height = a1 - a0;
    } else {
      rect.x = a0;
      rect.width = a1 - a0;
    }
  }
  double opacity = std::max(0.0, std::min(0.9 * t + 0.1, 1.0));
  if (isDisabledInTree()) opacity *= 0.25;
  const int32_t pitch = lampAcross();
  int32_t c = pitch * bar + barExtraSum(bar) + drawNearest(isVertical ? r.x : r.y);
  if (isHalfLampMargin) c -= pitch / 2;
  int32_t d = drawNearest(isVertical ? r.y : r.x);
  if (isZeroBaseFlag) {
    d += zeroLampOffset;
    if (isVertical)
      rect.y += zeroLampOffset;
    else
      rect.x += zeroLampOffset;
  }
  CMeterItem item;
  item.image = &barImages[barExtra(bar) ? 1 : 0];
  item.x = isVertical ? c : d;
  item.y = isVertical ? d : c;
  item.colour = colorTable && colorTable->defaultColor() ? colorTable->defaultColor() : &plainColor;
  item.hasOwnLayer = 1;
  item.rect = rect;
  item.opacity = opacity;
  items.append(item);
}

void CLevelMeter::addPeakMarker(int32_t bar, double peak) {
  if (!area) return;
  const CRect& r = area->totalRect();
  const int32_t pitch = lampAcross();
  const int32_t s = lampAlong();
  int32_t c = pitch * bar + barExtraSum(bar) + drawNearest(isVertical ? r.x : r.y);
  if (isHalfLampMargin) c -= pitch / 2;
  const CScale scale = activeScale();
  const int32_t q = drawNearest(drawNearest(128.0 * scale.valueToPosition(false, true, peak)) / 128.0);
  const double o = isVertical ? r.y : r.x;
  int32_t d = drawNearest(o) + q - s / 2;
  if (isForward)
    d = std::min(d, static_cast<int32_t>(drawSnap(o + axisLength() - s)));
  else
    d = std::max(d, static_cast<int32_t>(drawSnap(o)));
  const double p = rangePos(peak);
  const bool red = p >= redPos || std::fabs(p - redPos) <= (std::fabs(redPos) + std::fabs(p)) * kDrawEps;
  CMeterItem item;
  item.image = &lampImages[barExtra(bar) ? 1 : 0];
  item.x = isVertical ? c : d;
  item.y = isVertical ? d : c;
  item.colour = colorTable ? colorTable->getSlotColor(red ? 1 : 0) : nullptr;
  item.hasOwnLayer = 0;
  item.opacity = 1.0;
  items.append(item);
}

void CLevelMeter::addThresholdMarker(int32_t bar) {
  const double* threshold = thresholds.get(bar);
  if (!threshold || !area) return;
  const CScale scale = activeScale();
  const double q = scale.valueToPosition(false, true, *threshold);
  const CIntPoint o = getBarOrigin(bar, 0);
  const CRect& r = area->totalRect();
  const int32_t lw = drawNearest(totalScale()) + 1;
  const CImageLayer& lamp = lampImages[barExtra(bar) ? 1 : 0];
  CMeterItem item;
  if (isVertical)
    item.rect = CRect(o.x - r.x, q - std::floor(0.5 * lw), lamp.width, lw);
  else
    item.rect = CRect(q - std::floor(0.5 * lw), o.y - r.y, lw, lamp.height);
  item.image = nullptr;
  item.colour = colorTable ? colorTable->getSlotColor(2) : nullptr;
  item.hasOwnLayer = 1;
  item.opacity = 1.0;
  items.append(item);
}

// ---- density ----------------------------------------------------------------------------------

void CLevelMeter::resetDensity() {
  deltaTimes.clear();
  lastTimes.clear();
  previousLevels.clear();
  for (CDensity* d : densities) delete d;
  densities.clear();
  invalidate();
}

void CLevelMeter::onBandLevelChanged(int32_t listenerIndex, int32_t band, double time) {
  if (!isDensityMode || !isMultibandDisplayFlag) return;
  if (band < 0) {
    resetDensity();
    return;
  }
  if (listenerIndex < 0 || listenerIndex >= listeners.count) return;
  CLevelMeterListener* l = listeners[listenerIndex];
  double v = -300.0;
  bool hasData = false;
  if (band < l->getBandCount()) {
    v = isRawData() ? l->bandLevel[band] : toDb(l->bandLevel[band]);
    hasData = l->bandHas(band);
  }
  accumulateDensity(band, hasData, v);
  updateDensityTime(band, time);
}

void CLevelMeter::onChannelLevelChanged(int32_t listenerIndex, int32_t channel, double time) {
  if (!isDensityMode || isMultibandDisplayFlag) return;
  if (channel < 0) {
    resetDensity();
    return;
  }
  if (listenerIndex < 0 || listenerIndex >= listeners.count) return;
  double v = -300.0;
  const bool hasData = listeners[listenerIndex]->getChannelDb(channel, false, &v);
  accumulateDensity(channel, hasData, v);
  updateDensityTime(channel, time);
}

void CLevelMeter::accumulateDensity(int32_t index, bool hasData, double level) {
  if (!isDensityMode || index < 0 || index >= CLevelMeterListener::maxChannels) return;
  while (densities.count <= index) densities.append(new CDensity());
  CDensity& record = *densities[index];
  if (record.count != lampCount) {
    record.resize(std::max(lampCount, 0));
    for (double& v : record) v = 0.0;
  }
  const double dt = index < deltaTimes.count ? deltaTimes[index] : 0.0;
  const double decay = std::pow(2.0, -3.321928094887362 * dt / peakTime);
  for (double& v : record) v *= decay;
  if (!hasData) return;
  double prev = level;
  if (index >= previousLevels.count) {
    while (previousLevels.count <= index) previousLevels.append(level);
  } else {
    prev = previousLevels[index];
  }
  previousLevels[index] = level;
  CLampRun run = levelToLamps(level, prev);
  if (isFlat && std::abs(run.a - run.b) >= 2) run.a += 1;
  if (run.a > run.b) return;
  const double g = dt * (isFlat ? 12.0 : 9.0) / std::sqrt(peakTime);
  for (int32_t k = std::max(run.a, 0); k <= run.b && k < record.count; ++k) {
    const double w = k == run.a ? run.fa : (k == run.b && run.b > run.a ? run.fb : 1.0);
    record[k] += g * w;
  }
}

void CLevelMeter::updateDensityTime(int32_t index, double time) {
  if (index < 0 || index >= CLevelMeterListener::maxChannels) return;
  if (time < 0.0) time = CLevelMeterListener::now();
  while (lastTimes.count <= index) lastTimes.append(time);
  while (deltaTimes.count <= index) deltaTimes.append(0.0);
  const double last = lastTimes[index];
  if (std::fabs(time - last) > (std::fabs(last) + std::fabs(time)) * kDrawEps) {
    deltaTimes[index] = time - last;
    lastTimes[index] = time;
  }
}

void CLevelMeter::addDensityRuns(int32_t bar, int32_t source) {
  const int32_t c = source < 0 ? bar : source;
  if (c < 0 || c >= CLevelMeterListener::maxChannels) return;
  while (densities.count <= c) densities.append(new CDensity());
  const CDensity& record = *densities[c];
  int32_t start = -1;
  double prev = 0.0;
  for (int32_t k = 0; k <= lampCount; ++k) {
    double d = k < record.count ? record[k] : 0.0;
    d = std::max(0.0, std::min(d, 1.0));
    if (std::fabs(d - prev) > (std::fabs(prev) + std::fabs(d)) * 0.001) {
      addSegment(bar, start, k - 1, prev);
      prev = d;
      start = k;
    }
  }
  addSegment(bar, start, lampCount, prev);
}

}  // namespace bvk
