// Number rules shared by the parameter binding: rounding of a value that becomes an
// index, a group or a count, and the equality of two doubles below which a stored value
// counts as unchanged.
#pragma once
#include <cmath>
#include <cstdint>

namespace bvk {
namespace uiParamMath {

// Half away from zero, as a 32-bit integer (saturated; NaN gives 0).
inline int32_t roundToInt(double v) {
  if (!(v == v)) return 0;
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
  return static_cast<int32_t>(r);
}

// Half away from zero, as a 64-bit integer (saturated; NaN gives 0).
inline int64_t roundToInt64(double v) {
  if (!(v == v)) return 0;
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// |a - b| <= (|a| + |b|) x 2.2204461e-16: a value equal to the stored one changes
// nothing and sends nothing.
inline bool sameValue(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace uiParamMath
}  // namespace bvk
