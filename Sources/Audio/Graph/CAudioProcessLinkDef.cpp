#include "Audio/Graph/CAudioProcessLinkDef.h"

#include <cmath>

#include "Audio/Graph/CAudioParamReads.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

// Splits "name" or "name/port" at the first '/': the port is the number after it (-1
// when it is no number), 0 without a '/'.
void splitEnd(const CString& text, CString& name, int32_t& port) {
  const int32_t slash = text.findChar('/');
  if (slash < 0) {
    name = text;
    port = 0;
    return;
  }
  name = text.substring(0, slash);
  port = CString::toInt(text.substring(slash + 1), -1);
}

bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

CString trimBlanks(const CString& s) {
  int32_t a = 0;
  int32_t b = s.length();
  while (a < b && isBlank(s.charAt(a))) ++a;
  while (b > a && isBlank(s.charAt(b - 1))) --b;
  return s.substring(a, b - a);
}

// The value a state reads of its parameter: the fallback without values, else the
// element of the group as modules read it (group 0 of a single-group storage, element
// 0 of a single-element one).
double stateValue(const CAudioParamStorage* values, int32_t group, int32_t element, double fallback) {
  if (!values || !values->formatValid) return fallback;
  return values->getValue(group, element, 0.0);
}

}  // namespace

// ---- links ----------------------------------------------------------------------------------

CError* CAudioProcessLinkDef::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  const CString& src = getAttrString("src");
  if (src.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName, "@bvkstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
  const CString& dst = getAttrString("dst");
  if (dst.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName, "@bvkstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");
  splitEnd(src, srcName, srcPort);
  if (srcPort < 0)
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute value '%1' specified.",
                        src);
  if (srcName.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute value '%1' specified.",
                        src);
  splitEnd(dst, dstName, dstPort);
  if (dstPort < 0)
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute value '%1' specified.",
                        dst);
  if (dstName.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute value '%1' specified.",
                        dst);
  const CString& state = getAttrString("state-id");
  stateId = CString::toInt(state, stateId);
  if (stateId < -1)
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.", state);
  bypassStateIds.clear();
  CStringArray items;
  getAttrString("bypass-state-id").split(' ', items, true, true);
  for (int32_t i = 0; i < items.count; ++i) {
    bool ok = false;
    const int32_t id = CString::toInt(*items[i], -1, &ok);
    if (ok && id >= 0) bypassStateIds.append(id);
  }
  return nullptr;
}

CError* CAudioProcessLinkStateDef::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  paramName = getAttrString("param");
  if (paramName.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName, "@bvkstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
  return nullptr;
}

// ---- ranges ---------------------------------------------------------------------------------

bool CAudioProcessRange::parse(const CString& text) {
  *this = CAudioProcessRange();
  const int32_t n = text.length();
  if (n < 5) return false;
  const uint32_t open = text.charAt(0);
  const uint32_t close = text.charAt(n - 1);
  if (open != '[' && open != '(') return false;
  if (close != ']' && close != ')') return false;
  lowerInclusive = open == '[' ? 1 : 0;
  upperInclusive = close == ']' ? 1 : 0;
  CStringArray parts;
  text.substring(1, n - 2).split(';', parts, true, true);
  if (parts.count != 2 && parts.count != 3) return false;
  if (parts.count == 3) {
    bool ok = false;
    step = parseDouble(trimBlanks(*parts[2]), &ok);
    // Bounds counted in steps of zero or less (or of no size) mean nothing.
    if (!ok || !(step > 0.0) || !std::isfinite(step)) return false;
  }
  const CString low = trimBlanks(*parts[0]);
  if (low.equals("*")) {
    lowerUnbounded = 1;
  } else {
    bool ok = false;
    const double v = parseDouble(low, &ok);
    if (!ok) return false;
    lower = roundToInt32(v / step);
  }
  const CString high = trimBlanks(*parts[1]);
  if (high.equals("*")) {
    upperUnbounded = 1;
  } else {
    bool ok = false;
    const double v = parseDouble(high, &ok);
    if (!ok) return false;
    upper = roundToInt32(v / step);
    if (!lowerUnbounded && lower > upper) return false;
  }
  valid = 1;
  return true;
}

bool CAudioProcessRange::contains(double value) const {
  const int32_t n = roundToInt32(value / step);
  const bool lowerOk = lowerUnbounded || (lowerInclusive ? lower <= n : lower < n);
  const bool upperOk = upperUnbounded || (upperInclusive ? n <= upper : n < upper);
  return lowerOk && upperOk;
}

// ---- bypass states --------------------------------------------------------------------------

CError* CAudioProcessBypassStateDef::init() {
  const CString fullName(getFullName());
  if (CError* err = CObject::init()) return BVK_NOTE(err, fullName);
  id = getAttrInt("id");
  paramName = getAttrString("param");
  if (paramName.isEmpty())
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
  const CString& rangeText = getAttrString("range");
  if (rangeText.isEmpty()) {
    value = getAttrDouble("value");
  } else if (!range.parse(rangeText)) {
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value '%1' specified.",
                        rangeText);
  }
  const CString& andRangeText = getAttrString("and-range");
  if (andRangeText.isEmpty()) {
    andValue = getAttrDouble("and-value");
  } else if (!andRange.parse(andRangeText)) {
    return BVK_ERR_NOTE(nullptr, fullName,
                        "@bvkstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute value '%1' specified.",
                        andRangeText);
  }
  andParamName = getAttrString("and-param");
  isInverted = getAttrBool("is-inverted") ? 1 : 0;
  return nullptr;
}

bool CAudioProcessBypassStateDef::evaluate(double v, double w) const {
  bool on;
  if (!andParamName.isEmpty()) {
    if (range.valid && andRange.valid)
      on = isInRanges(v, w);
    else
      on = std::fabs(v - value) <= 0.1 && std::fabs(w - andValue) <= 0.1;
  } else if (range.valid) {
    on = range.contains(v);
  } else {
    on = std::fabs(v - value) <= 0.1;
  }
  return isInverted ? !on : on;
}

// ---- the container's records ----------------------------------------------------------------

bool CAudioProcessLinkState::update() {
  const double v = stateValue(values, groupIndex, 0, static_cast<double>(noValue));
  const int32_t state = roundToInt32(v);
  if (state == value) return false;
  value = state;
  return true;
}

bool CAudioProcessBypassState::isOn(int32_t elementIndex) const {
  if (!definition) return false;
  const double v = stateValue(values, groupIndex, elementIndex, 0.0);
  const double w = andValues ? stateValue(andValues, groupIndex, elementIndex, 0.0) : 0.0;
  return definition->evaluate(v, w);
}

}  // namespace bvk
