// A decorative view that paints pixels directly ("ui:spotlight-base"): a global light
// overlay whose centre is placed relative to the whole window and shifted slightly by
// the panel's own position.
#pragma once
#include <cstdint>

#include "UI/Views/CView.h"

namespace bvk {

class CColor;

// Brightens what lies beneath towards a palette colour with a soft radial falloff.
// Attributes (defaults): "brightness" (1.0), "color" ("SpotlightColor", looked up once
// in the root palette), "use-window-size-center" (true), "center-x", "center-y" ("30%",
// "20%": relative to the root view's size, or to the spotlight's own without
// use-window-size-center), "offset-x", "offset-y" ("-75%", "-75%": relative to the
// spotlight's position in the window), "radius" ("320"; a percentage of the larger of
// its width and height). Lengths without "%" are design units. A radius that is not
// positive draws nothing.
class CSpotlightBase : public CView {
 public:
  static constexpr int32_t tableSize = 101;

  double centerX = 0.0, centerY = 0.0, radius = 0.0;  // pixels, centre relative to the view
  CColor* lightColor = nullptr;
  double brightness = 1.0;
  bool useWindowCenter = true;
  bool recompute = true;
  double table[tableSize] = {};
  double strength = -1.0;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* handleViewAreaUpdate(const CRect& total, const CRect& clip) override;
  bool prepareDraw() override;
  void draw(CDrawContext& context) override;

  // The worth of a length text: "N%" is N x 0.01 x reference, "N" is N x scale, other
  // text 0.
  static double lengthWorth(const CString& text, double reference, double scale);
  // Fills the falloff table for a strength.
  static void buildTable(double* table, double strength);
  // Row kernel: n pixels starting dx pixels right of the centre on a row dy2 = dy^2
  // below it, moved towards the light colour by the table's weight at k x distance^2.
  static void lightRow(uint8_t* row, int32_t n, double dx, double dy2, double k, const double* table, uint32_t light);
};

}  // namespace bvk
