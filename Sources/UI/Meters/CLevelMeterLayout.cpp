// The level meter: lamp and bar layout, rulers, lamp images and zone colours.
#include <algorithm>
#include <cmath>

#include "UI/Bitmaps/CLinearBitmap.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Controls/Readouts/CRuler.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColorTable.h"

namespace bvk {

namespace {
inline int32_t meterNearest(double v) { return controls::roundToInt(v); }
constexpr double kLayoutEps = 2.2204461e-16;
}  // namespace

// ---- scale ------------------------------------------------------------------------------------

double CLevelMeter::CScale::valueToPosition(bool reversed, bool absolute, double value) const {
  double t = 0.0;
  if (logarithmic) {
    if (minimum > 0.0 && maximum > 0.0 && value > 0.0) t = std::log(value / minimum) / std::log(maximum / minimum);
  } else if (maximum != minimum) {
    t = (value - minimum) / (maximum - minimum);
  }
  if (std::fabs(power - 1.0) > kLayoutEps * (std::fabs(power) + 1.0)) t = t < 0.0 ? 0.0 : std::pow(t, power);
  if (reversed) t = 1.0 - t;
  const double len = end - start;
  const double offset = absolute ? start + std::min(len, 0.0) : 0.0;
  return end > start ? offset + len * (1.0 - t) : offset - len * t;
}

CLevelMeter::CScale CLevelMeter::activeScale() {
  CScale s = ownScale;
  if (CRuler* ruler = dynamic_cast<CRuler*>(scaleRuler.resolve())) {
    s.start = ruler->scale.start;
    s.end = ruler->scale.end;
    s.minimum = ruler->scale.minimum;
    s.maximum = ruler->scale.maximum;
    s.logarithmic = ruler->scale.logarithmic;
    s.power = ruler->scale.power;
    return s;
  }
  s.minimum = rangeMin;
  s.maximum = rangeMin + (hasRange ? rangeSpan : 0.0);
  return s;
}

// ---- bars and lamps ---------------------------------------------------------------------------

double CLevelMeter::axisLength() const {
  if (!area) return 0.0;
  const CRect& r = area->totalRect();
  return isVertical ? r.height : r.width;
}

double CLevelMeter::acrossLength() const {
  if (!area) return 0.0;
  const CRect& r = area->totalRect();
  return isVertical ? r.width : r.height;
}

int32_t CLevelMeter::barCount() const {
  if (isMinimal) return 1;
  CLevelMeterListener* l = firstListener();
  if (!l) return 0;
  return isMultibandDisplayFlag ? l->getBandCount() : l->getChannelCount();
}

int32_t CLevelMeter::barExtraSum(int32_t bar) const {
  int32_t sum = 0;
  for (int32_t k = 0; k < bar && k < barExtras.count; ++k) sum += barExtras[k];
  return sum;
}

CError* CLevelMeter::onAreaUpdated(const CRect& total, const CRect& clip) {
  if (CError* err = CView::handleViewAreaUpdate(total, clip)) return BVK_NOTE(err, getFullName());
  layoutDirty = 1;
  if (isUpdateRulerScale) {
    if (CError* err = updateLamps()) return BVK_NOTE(err, getFullName());
    if (CError* err = updateRulers()) return BVK_NOTE(err, getFullName());
  }
  return nullptr;
}

CError* CLevelMeter::updateLayout() {
  if (CError* err = updateLamps()) return BVK_NOTE(err, getFullName());
  if (CError* err = updateRulers()) return BVK_NOTE(err, getFullName());
  if (CError* err = updateZoneColors()) return BVK_NOTE(err, getFullName());
  return nullptr;
}

int32_t CLevelMeter::layoutBars(double across) {
  const int32_t n = barCount();
  int32_t w = 0;
  if (n >= 2 && !isMinimal) {
    w = static_cast<int32_t>(std::floor(across / n));
    double length = across;
    if (isHalfLampMargin) {
      length = across + w;
      w = static_cast<int32_t>(std::floor(length / n));
    }
    barExtras.resize(n);
    const double q = std::floor(length) / n;
    for (int32_t i = 0; i < n; ++i)
      barExtras[i] = meterNearest(i * q + q) - meterNearest(i * q) != w ? 1 : 0;
  } else {
    w = meterNearest(across);
    if (isHalfLampMargin) w = meterNearest(across + w);
    barExtras.resize(n > 0 ? 1 : 0);
    if (n > 0) barExtras[0] = 0;
  }
  return w;
}

CError* CLevelMeter::updateLamps() {
  readMinMax();
  int32_t s = 1;
  if (!isFlat) {
    s = meterNearest(getAttrDouble("lamp-size") * totalScale());
    if (s < 1)
      return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
  }
  const int32_t w = layoutBars(acrossLength());
  if (CError* err = renderLampImage(w, s, 0)) return BVK_NOTE(err, getFullName());
  zeroLampOffset = 0;
  partialLamp = 0;
  const double len = axisLength();
  double a = 0.0, b = 0.0;
  if (isFlat) {
    double x = len - 1.0;
    if (isZeroBaseFlag && (meterNearest(len - 1.0) & 1) != 0) x = len - 2.0;
    lampCount = std::max(1, meterNearest(x + 1.0));
    a = 0.0;
    b = x;
  } else if (isZeroBaseFlag) {
    const int32_t h = meterNearest((len - s) * 0.5);
    const int32_t r = meterNearest(len) - s - h;
    const int32_t k = std::max(0, std::min(r, h) / s);
    lampCount = 2 * k + 1;
    zeroLampOffset = isForward ? h - k * s : k * s - r;
    a = std::max(h - k * s, 0);
    b = std::min(len - 1.0, static_cast<double>((k + 1) * s + h - 1));
  } else {
    const int32_t n = std::max(1, static_cast<int32_t>(std::ceil(len / s)));
    lampCount = n;
    const int32_t e = n * s - static_cast<int32_t>(std::floor(len));
    double c = len - 1.0;
    if (e > s / 3) {
      partialLamp = s - e;
      c = (n - 1) * s - 1;
    }
    if (isForward) {
      b = len - 1.0;
      a = (len - 1.0) - c;
    } else {
      b = c;
      a = 0.0;
    }
  }
  const double p0 = isVertical ? b : a;
  const double p1 = isVertical ? a : b;
  ownScale.start = (len - 1.0) - p0;
  ownScale.end = (len - 1.0) - p1;
  if (!isUpdateRulerScale) return nullptr;
  // A scale ruler that does not resolve (reported by its target) keeps its positions.
  CRuler* ruler = dynamic_cast<CRuler*>(scaleRuler.resolve());
  if (!ruler) return nullptr;
  ruler->scale.start = ownScale.start;
  ruler->scale.end = ownScale.end;
  ruler->scaleSetExternally = true;
  ruler->requestAreaUpdate();
  return nullptr;
}

CIntPoint CLevelMeter::getBarOrigin(int32_t bar, int32_t lamp) const {
  const int32_t pitch = lampAcross();
  const int32_t s = lampAlong();
  int32_t c = pitch * bar + barExtraSum(bar);
  int32_t d = isForward ? s * lamp : meterNearest(axisLength()) - s * (lamp + 1);
  const CRect r = area ? area->totalRect() : CRect();
  c += meterNearest(isVertical ? r.x : r.y);
  d += meterNearest(isVertical ? r.y : r.x);
  if (isHalfLampMargin) c -= pitch / 2;
  return isVertical ? CIntPoint{c, d} : CIntPoint{d, c};
}

CError* CLevelMeter::updateRulers() {
  CRuler* channels = dynamic_cast<CRuler*>(channelRuler.resolve());
  CRuler* corrFreqs = dynamic_cast<CRuler*>(corrFreqsRuler.resolve());
  if (!channels && !corrFreqs) return nullptr;
  if (channels) {
    CAttrMap params;
    params.findOrAdd("is-hidden")->setBool(isMinimal != 0);
    postBridgedCall(getFullName(), CString("show-ruler-channels"), params);
  }
  const double across = acrossLength();
  int32_t count = 1;
  double pitch = across;
  if (!isMinimal) {
    count = barCount();
    pitch = count >= 1 ? across / count : 0.0;
  }
  double start = 0.5 * pitch, end = (count - 0.5) * pitch;
  if (isHalfLampMargin && corrFreqs) {
    start = 1.0;
    end = across;
  }
  const double labelSize = rulerLabelSize > 0.0 ? rulerLabelSize : pitch / totalScale() - 1.0;
  CLevelMeterListener* l = firstListener();
  CValueList* titles = l ? (l->labelList ? l->labelList : l->channelList) : nullptr;
  if (!isMinimal && channels && titles) {
    channels->scale.start = start;
    channels->scale.end = end;
    channels->scaleSetExternally = true;
    if (CError* err = channels->setAttrDouble(CString("label-size"), labelSize, true)) return BVK_NOTE(err, getFullName());
    if (CError* err = channels->setAttrString(CString("titles"), titles->getFullName(), true))
      return BVK_NOTE(err, getFullName());
    channels->requestAreaUpdate();
  }
  if (corrFreqs) {
    corrFreqs->scale.start = start;
    corrFreqs->scale.end = end;
    corrFreqs->scaleSetExternally = true;
    if (CError* err = corrFreqs->setAttrDouble(CString("label-size"), labelSize, true))
      return BVK_NOTE(err, getFullName());
    corrFreqs->requestAreaUpdate();
  }
  return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& params) {
  CView* ruler = channelRuler.resolve();
  if (!ruler) return nullptr;
  CAttrValue* v = params.findValue("is-hidden");
  bool hidden = false;
  if (v) v->readBool(hidden);
  if (CError* err = ruler->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

// ---- lamp images ------------------------------------------------------------------------------

namespace {
inline Pixel32 meterGrey(int32_t g) {
  Pixel32 p;
  p.r = p.g = p.b = static_cast<uint8_t>(g);
  p.a = 255;
  return p;
}
// The grey of shading step j.
inline int32_t shadeGrey(int32_t a) { return 255 - (a >> 25); }
}  // namespace

bool CLevelMeter::lampPixels(int32_t W, int32_t H, CArray<Pixel32>& pixels) const {
  if (W < 1 || H < 1 || !pixels.resize(W * H)) return false;
  const Pixel32 fill = meterGrey(W == 1 || H == 1 ? 240 : 160);
  for (Pixel32& p : pixels) p = fill;
  auto at = [&](int32_t x, int32_t y) -> Pixel32& { return pixels[y * W + x]; };
  auto shading = [](int32_t extent, int32_t& cnt, int32_t& step) {
    if (extent >= 3) {
      cnt = static_cast<int32_t>(std::ceil((extent - 2) * 0.99));
      step = 2147483647 / std::max(cnt, 1);
    } else {
      cnt = 2;
      step = 1073741823;
    }
  };
  if (isFlat) {
    pixels[0] = meterGrey(160);
    pixels[W * H - 1] = meterGrey(160);
  } else if (isVertical) {
    const int32_t sep = H >= 3 && !isInvertedFlag ? 0 : H - 1;
    for (int32_t x = 0; x < W; ++x) at(x, sep) = meterGrey(100);
    if (H >= 2) {
      int32_t cnt = 0, step = 0;
      shading(H, cnt, step);
      const int32_t r0 = H >= 3 ? (isInvertedFlag && !isZeroBaseFlag ? 0 : 1) : 0;
      const int32_t rows = H >= 3 ? H - 1 : 1;
      int32_t acc = 0;
      for (int32_t j = 0; j < rows && r0 + j < H; ++j) {
        for (int32_t x = 1; x <= W - 2; ++x) at(x, r0 + j) = meterGrey(shadeGrey(acc));
        acc = j < cnt ? static_cast<int32_t>(static_cast<uint32_t>(acc) + static_cast<uint32_t>(step))
                      : static_cast<int32_t>(static_cast<uint32_t>(acc) - static_cast<uint32_t>(step));
      }
    }
  } else {
    const int32_t sep = W >= 3 && isInvertedFlag ? 0 : W - 1;
    for (int32_t y = 0; y < H; ++y) at(sep, y) = meterGrey(100);
    if (W >= 2) {
      int32_t cnt = 0, step = 0;
      shading(W, cnt, step);
      const int32_t c0 = W >= 3 && isInvertedFlag && !isZeroBaseFlag ? 1 : 0;
      const int32_t cols = W >= 3 ? W - 1 : 1;
      int32_t acc = 0;
      for (int32_t j = 0; j < cols && c0 + j < W; ++j) {
        for (int32_t y = 1; y <= H - 2; ++y) at(c0 + j, y) = meterGrey(shadeGrey(acc));
        acc = j < cnt ? static_cast<int32_t>(static_cast<uint32_t>(acc) + static_cast<uint32_t>(step))
                      : static_cast<int32_t>(static_cast<uint32_t>(acc) - static_cast<uint32_t>(step));
      }
    }
  }
  return true;
}

CError* CLevelMeter::renderLampImage(int32_t barWidth, int32_t size, int32_t variant) {
  const int32_t W = isVertical ? barWidth : size;
  const int32_t H = isVertical ? size : barWidth;
  if (W < 1 || H < 1) return nullptr;
  if (variant == 0 && static_cast<uint32_t>(W) == lampWidth && static_cast<uint32_t>(H) == lampHeight) return nullptr;
  CArray<Pixel32> pixels;
  if (!lampPixels(W, H, pixels))
    return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CLevelMeter_renderLampImage_NoMemory Out of memory.");
  CImageLayer& layer = lampImages[variant];
  const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.begin());
  layer.setup(0, W, H, 0, 0, 0, 0, 0, 2, -1, bytes, 32, totalScale(), 0.0);
  layer.setPixels(bytes, 32);
  if (variant == 1) return nullptr;
  lampWidth = static_cast<uint32_t>(W);
  lampHeight = static_cast<uint32_t>(H);
  if (CError* err = renderLampImage(barWidth + 1, size, 1)) return BVK_NOTE(err, getFullName());
  if (CError* err = renderBarImage(0)) return BVK_NOTE(err, getFullName());
  invalidate();
  return nullptr;
}

// ---- zone colours -----------------------------------------------------------------------------

CLevelMeter::CRgb CLevelMeter::zoneColor(int32_t slot) {
  CRgb c;
  CColor* colour = colorTable ? colorTable->getSlotColor(slot) : nullptr;
  if (colour && colour->palette) {
    const Pixel32& p = colour->palette[255];
    c.r = p.r / 255.0;
    c.g = p.g / 255.0;
    c.b = p.b / 255.0;
  }
  return c;
}

CError* CLevelMeter::updateZoneColors() {
  const CRgb c1 = zoneColor(3), c2 = zoneColor(4), c3 = zoneColor(5);
  zoneColors.clear();
  if (lampCount <= 1) {
    zoneColors.append(c1);
    return nullptr;
  }
  redPos = hasRange ? rangePos(zoneRed) : -0.0001;
  yellowPos = hasRange ? rangePos(zoneYellow) : -0.0001;
  const double r = redPos, y = yellowPos;
  const bool same = std::fabs(r - y) <= (std::fabs(r) + std::fabs(y)) * kLayoutEps;
  for (int32_t i = 0; i < lampCount; ++i) {
    const double t = static_cast<double>(i) / (lampCount - 1);
    double a = 0.0, s = 0.0;
    if (r > y) {
      if (t < y || same) {
        a = 0.0;
        s = y == 0.0 ? 0.0 : t / y;
      } else if (t >= r) {
        a = 0.5;
        s = 1.0;
      } else {
        a = 0.5;
        s = (t - y) / (r - y);
      }
    } else if (!isZeroBaseFlag) {
      if (t < r || same) {
        a = 0.5;
        s = 1.0;
      } else if (t < y) {
        a = 0.5;
        s = 1.0 - (t - r) / (y - r);
      } else {
        a = 0.0;
        s = std::fabs(y - 1.0) <= (std::fabs(y) + 1.0) * kLayoutEps ? 1.0 : 1.0 - (t - y) / (1.0 - y);
      }
    } else {
      if (t < r || same) {
        a = 0.5;
        s = r == 0.0 ? 1.0 : 1.0 - t / r;
      } else if (t >= y) {
        a = 0.0;
        s = 0.0;
      } else {
        const double u = 1.0 - (t - r) / (y - r);
        a = 0.0;
        s = (std::sqrt(u) + std::sqrt(std::sqrt(u))) / 2.0;
      }
    }
    const double m = s * s / 2.0 + a;
    CRgb c;
    if (m >= 0.5) {
      const double f = 2.0 * m - 1.0;
      c.r = c2.r + f * (c3.r - c2.r);
      c.g = c2.g + f * (c3.g - c2.g);
      c.b = c2.b + f * (c3.b - c2.b);
    } else {
      const double f = 2.0 * m;
      c.r = c1.r + f * (c2.r - c1.r);
      c.g = c1.g + f * (c2.g - c1.g);
      c.b = c1.b + f * (c2.b - c1.b);
    }
    zoneColors.append(c);
  }
  if (CError* err = renderBarImage(0)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CLevelMeter::renderBarImage(int32_t variant) {
  CImageLayer& image = barImages[variant];
  if (zoneColors.empty() || !area) {
    image.clear();
    return nullptr;
  }
  const CRect& r = area->totalRect();
  const int32_t W = isVertical ? static_cast<int32_t>(lampWidth) + variant : meterNearest(r.width);
  const int32_t H = isVertical ? meterNearest(r.height) : static_cast<int32_t>(lampHeight) + variant;
  if (W < 1 || H < 1) {
    image.clear();
    return nullptr;
  }
  CLinearBitmap bitmap;
  if (CError* err = bitmap.setSize(W, H, true)) return BVK_NOTE(err, getFullName());
  const int32_t z = meterNearest(meterNearest(128.0 * zeroPos * (lampCount - 1)) / 128.0);
  const int32_t s = lampAlong();
  const int32_t colours = zoneColors.count;
  const CIntRect clip{0, 0, W, H};
  for (int32_t k = 0; k < lampCount; ++k) {
    const int32_t d = isForward ? s * k : meterNearest(axisLength()) - s * (k + 1);
    int32_t j = 0;
    if (isMirroredZones)
      j = std::max(0, std::min((k > z ? k : 2 * z - k) - 1, colours - 1));
    else
      j = std::min(k, colours - 1);
    const CRgb& c = zoneColors[j];
    lampColor.setLinear(meterNearest(255.0 * c.r), meterNearest(255.0 * c.g), meterNearest(255.0 * c.b));
    CLayerBlit blit;
    CLinearBitmap::prepareLayerBlit(blit, lampImages[variant], lampColor, false, 1.0);
    if (isVertical)
      bitmap.drawLayer(blit, 0, d, clip);
    else
      bitmap.drawLayer(blit, d, 0, clip);
  }
  // The bitmap holds its pixels with red and blue exchanged against the layer's order;
  // whatever no lamp covered is transparent.
  for (int32_t yy = 0; yy < H; ++yy) {
    for (int32_t xx = 0; xx < W; ++xx) {
      Pixel32* p = bitmap.pixelAt(xx, yy);
      const uint8_t first = p->r;
      p->r = p->b;
      p->b = first;
      p->a = (p->r | p->g | p->b) != 0 ? 255 : 0;
    }
  }
  CArray<Pixel32> packed;
  if (!packed.resize(W * H)) return BVK_ERR_NOTE(nullptr, getFullName(), "@bvkstr_CLevelMeter_renderBarImage_NoMemory Out of memory.");
  for (int32_t yy = 0; yy < H; ++yy)
    for (int32_t xx = 0; xx < W; ++xx) packed[yy * W + xx] = *bitmap.pixelAt(xx, yy);
  const auto* bytes = reinterpret_cast<const uint8_t*>(packed.begin());
  image.setup(0, W, H, 0, 0, 0, 0, 0, 4, -1, bytes, 32, totalScale(), 0.0);
  image.setPixels(bytes, 32);
  if (variant == 0) {
    if (CError* err = renderBarImage(1)) return BVK_NOTE(err, getFullName());
    invalidate();
  }
  return nullptr;
}

}  // namespace bvk
