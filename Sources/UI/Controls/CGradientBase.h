// A decorative view that paints pixels directly ("ui:gradient-base"), laid over title
// frames.
#pragma once
#include <cstdint>

#include "UI/Views/CView.h"

namespace bvk {

// Vertical gradient through three stops (top, centre, bottom). With "is-rgb-mode" it
// paints the interpolated colours ("color-top", "color-center", "color-bottom",
// 0xRRGGBB); otherwise it multiplies what lies beneath by the interpolated multiplier
// ("mult-top", "mult-center", "mult-bottom"; 1.0, 1.2, 1.0), weakened by the draw
// opacity.
class CGradientBase : public CView {
 public:
  bool rgbMode = false;
  uint8_t colors[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};  // top, centre, bottom; red, green, blue
  double multipliers[3] = {1.0, 1.2, 1.0};

  [[nodiscard]] CError* init() override;
  void draw(CDrawContext& context) override;

  // The stop interpolation at t (0 top, 1 bottom).
  static double interpolate(double top, double center, double bottom, double t);
  // Row kernels: n pixels of one colour; n pixels multiplied by factor / 65536 (each of
  // the first three bytes capped at 255, the fourth kept).
  static void fillRow(uint8_t* row, int32_t n, uint32_t pixel);
  static void multiplyRow(uint8_t* row, int32_t n, int32_t factor);
};

}  // namespace bvk
