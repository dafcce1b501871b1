// How graph nodes read the audio values of the parameters they bind: numbers turned
// into integers, and the elements routing nodes and replicating nodes look at.
//
// All of it reads a storage that only the audio thread writes once processing runs;
// nothing here locks or allocates.
#pragma once
#include <cmath>
#include <cstdint>

#include "Audio/Params/CAudioParamStorage.h"

namespace bvk {

// Half away from zero, limited to the i32 range (not a number gives 0).
inline int32_t roundToInt32(double x) {
  const double r = x < 0.0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
  if (!(r == r)) return 0;
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// The storage has something to read: a numeric format and a group or a base row.
inline bool holdsValues(const CAudioParamStorage* s) {
  return s && s->formatValid && s->elementSize >= 1 && (s->getGroupCount() > 0 || s->getBaseRowCount() > 0);
}

// The elements of group 0's own row.
inline int32_t groupZeroCount(const CAudioParamStorage* s) {
  return s && s->formatValid && s->elementSize >= 1 ? s->getElementCount(0) : 0;
}

// Element e of group 0 as routing nodes read it: group 0's own element when the row
// holds it, else base-row element e (element 0 when the row is shorter), else 0.
inline double readGroupZero(const CAudioParamStorage* s, int32_t e) {
  return s && s->formatValid ? s->readValue(0, e, 0) : 0.0;
}

// Element 0 of a group (group 0 of a single-group storage) when the group holds one,
// else base-row entry 0, else the fallback; the fallback also without a format.
inline double readGroupFirst(const CAudioParamStorage* s, int32_t group, double fallback) {
  if (!s || !s->formatValid || s->elementSize < 1) return fallback;
  const int32_t g = s->singleGroup ? 0 : group;
  if (g >= 0 && g < s->getGroupCount() && s->getElementCount(g) >= 1) return s->getGroupValues(g)[0];
  return s->getBaseRowCount() > 0 ? s->baseRow[0] : fallback;
}

}  // namespace bvk
