// The ruler's scale arithmetic: positions, the choice of step, hairlines and labels.
#include "UI/Controls/Readouts/CRulerScale.h"

#include <cmath>

#include "Platform/CMemPool.h"
#include "UI/Controls/ControlSupport.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/NumberFormat.h"

namespace bvk {

namespace {

constexpr double rulerEpsilon = 2.2204461e-16;

// A quantity counts as zero unless |q| > eps * |q|: 0, infinite and not-a-number do.
bool rulerIsZero(double q) { return !(std::fabs(q) > rulerEpsilon * std::fabs(q)); }

// v lies within (|v| + |bound|) * eps of the bound.
bool rulerNear(double v, double bound) { return std::fabs(v - bound) <= (std::fabs(v) + std::fabs(bound)) * rulerEpsilon; }

// A linear pass gives up after this many candidates (a step far too small for the range).
constexpr int32_t rulerMaxCandidates = 100000;

}  // namespace

// ---- label list ---------------------------------------------------------------------------

void CRulerLabelList::add(const CRulerLabel& label) {
  CRulerLabel* copy = memNew<CRulerLabel>();
  if (!copy) return;
  copy->position = label.position;
  copy->text = label.text;
  items.append(copy);
}

void CRulerLabelList::assign(const CRulerLabelList& other) {
  if (&other == this) return;
  clear();
  for (int32_t i = 0; i < other.count(); ++i) add(other[i]);
}

void CRulerLabelList::clear() {
  for (int32_t i = items.count - 1; i >= 0; --i) memDelete(items[i]);
  items.clear();
}

// ---- positions ----------------------------------------------------------------------------

double CRulerScale::normalized(double v, bool curve) const {
  double t = 0.0;
  if (logarithmic) {
    if (minimum > 0.0 && maximum > 0.0) {
      const double d = std::log(maximum / minimum);
      t = rulerIsZero(d) ? 0.0 : std::log(v / minimum) / d;
    }
  } else {
    const double d = maximum - minimum;
    t = rulerIsZero(d) ? 0.0 : (v - minimum) / d;
  }
  if (curve && std::fabs(power - 1.0) > std::fabs(power) * rulerEpsilon + rulerEpsilon)
    t = t >= 0.0 ? std::pow(t, power) : 0.0;
  return t;
}

double CRulerScale::offset(double t) const { return start < end ? (1.0 - t) * span : -t * span; }

double CRulerScale::valueToPosition(double value, bool reversed, bool absolute) {
  double t = normalized(value, true);
  if (reversed) t = 1.0 - t;
  const double s = (end - start) * (waveform ? 0.5 : 1.0);
  const double base = absolute ? start + (s < 0.0 ? s : 0.0) : 0.0;
  return end > start ? base + s * (1.0 - t) : base - s * t;
}

// ---- output -------------------------------------------------------------------------------

void CRulerScale::addHairline(int32_t level, double position, uint8_t flag) {
  auto* node = hairlines.findOrInsert(level);
  if (!node) return;
  CRulerHairline h;
  h.position = position;
  h.flag = flag;
  node->value.append(h);
}

void CRulerScale::addLabel(double position, const CString& text) {
  CRulerLabel label;
  label.position = position;
  label.text = text;
  labels.add(label);
}

// ---- layout -------------------------------------------------------------------------------

void CRulerScale::layout(bool vertical) {
  hairlines.destroy();
  labels.clear();
  values.clear();
  span = end - start;
  lowPosition = span > 0.0 ? start : end;
  if (waveform) span *= 0.5;
  if (minimum == 0.0 && maximum == 0.0) return;
  if (rulerIsZero(span)) {
    values.append(maximum);
    addLabel(start, formatLabel(maximum));
    return;
  }
  if (lineCount >= 2) {
    layoutEqualDivisions(1, 0.0, 1.0 / (lineCount - 1), 0);
    return;
  }
  if (labelsLinear) {
    layoutTitles();
    return;
  }
  addMaximumMark();
  if (stepping.count == 0) return;
  for (CRulerStep& entry : stepping)
    for (int32_t k = 0; k < 3; ++k)
      if (entry.relative[k]) entry.absolute[k] = entry.relativeStep[k] * (maximum - minimum);
  const double maxOffset = offset(normalized(maximum, true));
  const CRulerStep* chosen = &stepping[stepping.count - 1];
  for (const CRulerStep& entry : stepping) {
    const double v = maximum - entry.absolute[1];
    if (std::fabs(maxOffset - offset(normalized(v, true))) > pixelScale * labelDistance) {
      chosen = &entry;
      break;
    }
  }
  const int32_t firstNew = values.count;
  for (int32_t pass = 0; pass < 3; ++pass) layoutStepPass(pass, *chosen, vertical);
  if (!CString::matchWildcard(labelFormat, "*.*") || CString::matchWildcard(labelFormat, "*.0f"))
    removeDuplicateLabels(firstNew);
  if (waveform) {
    const int32_t n = labels.count();
    for (int32_t i = firstNew; i < n; ++i) {
      CRulerLabel mirrored;
      mirrored.position = end - labels[i].position + start;
      mirrored.text = labels[i].text;
      labels.add(mirrored);
    }
  }
}

void CRulerScale::addMaximumMark() {
  addHairline(logarithmic ? 1 : 3, start, 0);
  values.append(maximum);
  addLabel(start, formatLabel(maximum));
}

// Pass 0 (A) walks the coarse step, 1 (B) the medium, 2 (C) the fine one.
void CRulerScale::layoutStepPass(int32_t pass, const CRulerStep& entry, bool vertical) {
  const bool reversedRange = maximum < minimum;
  double step = entry.absolute[2 - pass];
  if (reversedRange) step = -step;
  const int32_t level = 2 - pass;
  const double lo = reversedRange ? maximum : minimum;
  const double hi = reversedRange ? minimum : maximum;
  const double minEnd = offset(0.0);
  const double maxEnd = offset(normalized(maximum, true));
  const double zero = (lo <= 0.0 && 0.0 <= hi) ? offset(normalized(0.0, true)) : -1e20;
  double lastHairline = 2.0 * span;
  double lastLabel = 2.0 * span;
  const double labelGap = pixelScale * labelSize;
  const CHairlines* major = nullptr;

  auto place = [&](double v) {
    if (rulerNear(v, minimum) || rulerNear(v, maximum) || v == 0.0 || v < lo || v > hi) return;
    const double p = offset(normalized(v, true));
    if (std::fabs(p - lastHairline) > 2.0 && std::fabs(p - zero) > 3.0 && std::fabs(p - minEnd) > 3.0 &&
        std::fabs(p - maxEnd) > 3.0) {
      bool drop = false;
      if (hideOverlappingLabels && pass != 0) {
        if (!major) major = hairlinesOf(2);
        if (major)
          for (const CRulerHairline& h : *major)
            if (std::fabs(h.position + 1.0 - (lowPosition + p)) < 2.0) drop = true;
      }
      if (!drop && vertical && lowPosition + p > start + span) drop = true;
      if (!drop) {
        const int32_t markLevel = logarithmic ? 1 : level;
        const uint8_t flag = pass == 2 ? 1 : 0;
        addHairline(markLevel, lowPosition + p, flag);
        if (waveform) addHairline(markLevel, end - (lowPosition + p) + start, flag);
        lastHairline = p;
      }
    }
    if (pass == 2) return;
    if (std::fabs(p - lastLabel) > labelGap && std::fabs(p - minEnd) > labelGap && std::fabs(p - maxEnd) > labelGap &&
        std::fabs(p - zero) > labelGap) {
      if (hideOverlappingLabels && pass != 0)
        for (int32_t i = 0; i < labels.count(); ++i)
          if (std::fabs(labels[i].position - (lowPosition + p)) <= labelGap) return;
      if (v < lo || v > hi) return;
      values.append(v);
      addLabel(lowPosition + p, formatLabel(v));
      lastLabel = p;
    }
  };

  if (logarithmic) {
    bool metBelow = false;
    auto candidate = [&](double v) {
      if (!metBelow && v < maximum) {
        metBelow = true;
        if (std::fabs(offset(normalized(v, true)) - maxEnd) <= labelGap) return;
      }
      place(v);
    };
    for (int32_t d = 100; d >= 1; --d) candidate(d * 1e4);
    for (double scale : {1e3, 1e2, 1e1})
      for (int32_t d = 9; d >= 1; --d) candidate(d * scale);
    for (int32_t d = 9; d >= 2; --d) candidate(d);
    return;
  }
  if (rulerIsZero(step)) return;
  const double dir = reversedRange ? -1.0 : 1.0;
  double v = (controls::roundHalfAway(maximum / step) + 2.0) * step;
  for (int32_t n = 0; n < rulerMaxCandidates; ++n, v -= step) {
    if (dir * (v - maximum) > 0.0) continue;
    if (!(dir * (v - minimum) > 0.0) || rulerNear(v, minimum)) break;
    place(v);
  }
}

void CRulerScale::removeDuplicateLabels(int32_t firstNew) {
  CRulerLabelList kept;
  const int32_t n = labels.count();
  const int32_t head = firstNew < n ? firstNew : n;
  for (int32_t i = 0; i < head; ++i) kept.add(labels[i]);
  for (int32_t i = head; i < n; ++i) {
    const CString text = labels[i].text;
    if (text.isEmpty()) continue;
    bool inHead = false;
    for (int32_t k = 0; k < head && !inHead; ++k) inHead = labels[k].text == text;
    if (inHead) continue;
    bool ok = false;
    double x = parseDouble(text, &ok);
    if (!ok) x = -999.0;
    int32_t best = i;
    double bestDistance = 999.0;
    for (int32_t k = 0; k < n; ++k) {
      if (labels[k].text != text || k >= values.count) continue;
      const double d = std::fabs(values[k] - x);
      if (d < bestDistance) {
        bestDistance = d;
        best = k;
      }
    }
    kept.add(labels[best]);
    kept[kept.count() - 1].text = text;
    for (int32_t k = 0; k < n; ++k)
      if (labels[k].text == text) labels[k].text = CString();
  }
  labels.assign(kept);
}

void CRulerScale::layoutTitles() {
  CValueList* list = titles.resolve();
  const int32_t n = list ? list->titles.count : 0;
  if (n == 0) return;
  if (n == 1) {
    values.append(minimum);
    addLabel(start + span * 0.5, formatLabel(minimum));
    return;
  }
  const double gap = pixelScale * labelSize;
  double previous = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / (n - 1);
    const double position = start + span * f;
    const bool keep = i == 0 || i == n - 1 || !hideOverlappingLabels ||
                      (std::fabs(previous - position) >= gap && std::fabs(span * f) >= gap &&
                       std::fabs(span - span * f) >= gap);
    if (!keep) continue;
    const double value = minimum + (maximum - minimum) * f;
    values.append(value);
    addLabel(position, formatLabel(value));
    previous = position;
  }
}

void CRulerScale::layoutEqualDivisions(int32_t level, double firstT, double step, int32_t depth) {
  if (!(step > 1e-9) || depth > 24) return;
  CRulerLabelList fresh;
  CArray<double> freshValues;
  for (double t = firstT; t < 1.0001; t += step) {
    const double position = (1.0 - t) * span + start;
    if (position < visibleStart - 0.1 || position > visibleEnd + 0.1) continue;
    CRulerLabel label;
    label.position = position;
    if (lineCountParam && lineCountParam->bridge) {
      const int32_t component = lineCountParam->getValuesPerElement() == 2 ? 1 : 0;
      lineCountParam->bridge->formatValue(label.text, component, 0, t);
    }
    fresh.add(label);
    freshValues.append(t);
    if (labels.count() + fresh.count() > lineCount) return;
  }
  for (int32_t i = 0; i < fresh.count(); ++i) {
    labels.add(fresh[i]);
    values.append(freshValues[i]);
    addHairline(level, fresh[i].position, 0);
  }
  while (labels.count() < lineCount) {
    const int32_t before = labels.count();
    layoutEqualDivisions(0, (level != 0 ? step : firstT) / 2.0, level != 0 ? step : step / 2.0, depth + 1);
    if (labels.count() == before) break;
  }
}

// ---- texts --------------------------------------------------------------------------------

CString CRulerScale::formatLabel(double value) {
  if (CValueList* list = titles.owner ? titles.resolve() : nullptr) return formatNumber(value, minimum, maximum, list);
  if (scaleParam) {
    const double t = normalized(value, false);
    return formatNumber(scaleParam->normalizedToDisplayValue(0, t), 0.0, 1.0, nullptr);
  }
  return formatNumber(value, minimum, maximum, nullptr);
}

CString CRulerScale::formatNumber(double value, double low, double high, CValueList* titleList) {
  if (titleList) {
    const int32_t n = titleList->titles.count;
    double f = rulerIsZero(high - low) ? 0.0 : (value - low) / (high - low);
    f = controls::clamp01(f);
    const int32_t index = controls::roundToInt((n - 1) * f);
    if (index < 0 || index >= n || !titleList->titles[index]) return CString();
    return *titleList->titles[index];
  }
  bool thousands = false;
  if (logarithmic && value > 999.9) {
    value /= 1000.0;
    thousands = true;
  }
  CString text = formatNumberText(labelFormat, value, 63);
  if (text == "-0") return CString("0");
  if (thousands) text.append("k");
  return text;
}

}  // namespace bvk
