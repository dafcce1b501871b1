// Small helpers shared by the text view's source files: rounding as the view's
// geometry does it and reading event parameters.
#pragma once
#include <cmath>
#include <cstdint>

#include "Core/Objects/CAttrValue.h"

namespace bvk {
namespace textview {

// Rounding half away from zero.
inline double roundHalf(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }
// Snapped to 1/128, then rounded to a whole pixel.
inline int32_t snapPixel(double v) { return static_cast<int32_t>(roundHalf(roundHalf(v * 128.0) / 128.0)); }
inline double clampRange(double v, double lo, double hi) { return v > hi ? hi : v < lo ? lo : v; }

inline double paramDouble(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v ? v->toDouble() : 0.0;
}
inline int32_t paramInt(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v ? v->toInt() : 0;
}
inline bool paramBool(CAttrMap& params, const char* key) {
  CAttrValue* v = params.findValue(key);
  return v && v->toBool();
}

}  // namespace textview
}  // namespace bvk
