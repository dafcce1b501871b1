// Small helpers shared by the value controls: event parameters read with their
// defaults, errors that a control logs instead of returning, and the rounding of the
// controls' pixel and value arithmetic (half away from zero).
#pragma once
#include <cmath>
#include <cstdint>

#include "Core/Objects/CAttrValue.h"
#include "Core/System/CError.h"

namespace bvk::controls {

// A parameter of an event record; a missing one reads as 0, 0.0 or false.
inline double eventDouble(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toDouble() : 0.0;
}
inline bool eventBool(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toBool() : false;
}
inline int32_t eventInt(CAttrMap& params, const char* name) {
  CAttrValue* v = params.findValue(name);
  return v ? v->toInt() : 0;
}

inline double roundHalfAway(double v) { return v < 0.0 ? -std::floor(0.5 - v) : std::floor(v + 0.5); }
inline int32_t roundToInt(double v) { return static_cast<int32_t>(roundHalfAway(v)); }
inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace bvk::controls
