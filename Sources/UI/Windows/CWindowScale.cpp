#include "UI/Windows/CWindowScale.h"

#include <cmath>

namespace bvk {

namespace {

// Two doubles are equal when they differ by no more than their magnitudes allow.
bool scaleEquals(double a, double b) { return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

}  // namespace

double CWindowScale::visualScale(double visualScaleAttr, double uiScale) {
  const double m = std::fabs(visualScaleAttr);
  // Zero, or not a number (no comparison holds for it).
  if (!(m > m * 2.2204461e-16)) return uiScale;
  return visualScaleAttr;
}

double CWindowScale::backingRatio(bool initial, bool hasContentView, double backingFactor) {
  if (initial || !hasContentView) return 1.0;
  return backingFactor > 0.01 ? backingFactor : 1.0;
}

bool CWindowScale::update(double visualScale, double backingRatio, bool retinaMode, bool initial) {
  const double ratio = retinaMode ? 2.0 : backingRatio;
  const double total = visualScale * ratio;
  if (!initial && scaleEquals(ratio, pixelRatio) && scaleEquals(total, totalScale)) return false;
  pixelRatio = ratio;
  invPixelRatio = 1.0 / ratio;
  totalScale = total;
  invTotalScale = 1.0 / total;
  return true;
}

}  // namespace bvk
