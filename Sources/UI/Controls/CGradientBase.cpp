// Gradients.
#include "UI/Controls/CGradientBase.h"

#include <cmath>

#include "UI/Raster/RasterKernels.h"
#include "UI/Views/CRenderTileGrid.h"

namespace bvk {

namespace {

inline double gradientRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

inline uint8_t channelOf(double v) {
  const double r = gradientRound(v);
  return static_cast<uint8_t>(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
}

}  // namespace

CError* CGradientBase::init() {
  if (CError* err = CView::init()) return BVK_NOTE(err, getFullName());
  rgbMode = getAttrBool("is-rgb-mode");
  static const char* const colorNames[3] = {"color-top", "color-center", "color-bottom"};
  static const char* const multNames[3] = {"mult-top", "mult-center", "mult-bottom"};
  static const double multDefaults[3] = {1.0, 1.2, 1.0};
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = static_cast<uint32_t>(getAttrInt(colorNames[i]));
    colors[i][0] = static_cast<uint8_t>(c >> 16);
    colors[i][1] = static_cast<uint8_t>(c >> 8);
    colors[i][2] = static_cast<uint8_t>(c);
    multipliers[i] = findAttr(multNames[i]) ? getAttrDouble(multNames[i]) : multDefaults[i];
  }
  return nullptr;
}

double CGradientBase::interpolate(double top, double center, double bottom, double t) {
  const double s = 2.0 * t;
  return t < 0.5 ? top * (1.0 - s) + center * s : center * (2.0 - s) + bottom * (s - 1.0);
}

void CGradientBase::fillRow(uint8_t* row, int32_t n, uint32_t pixel) { raster::fillSse2(row, n, pixel); }

void CGradientBase::multiplyRow(uint8_t* row, int32_t n, int32_t factor) { raster::scale16Sse2(row, n, factor); }

void CGradientBase::draw(CDrawContext& context) {
  const double o = effectiveDrawOpacity;
  if (o == 0.0 || !context.target) return;
  const CIntRect& clip = context.clip;
  if (clip.width <= 0 || clip.height <= 0) return;
  const double top = lastTotal.y, height = lastTotal.height;
  if (!(height > 0.0)) return;
  CLinearBitmap& target = *context.target;
  for (int32_t y = clip.y; y < clip.y + clip.height; ++y) {
    const double t = (context.origin.y + y - top) / height;
    uint8_t* row = reinterpret_cast<uint8_t*>(target.pixelAt(clip.x, y));
    if (rgbMode) {
      uint8_t rgb[3];
      for (int c = 0; c < 3; ++c) rgb[c] = channelOf(interpolate(colors[0][c], colors[1][c], colors[2][c], t));
      fillRow(row, clip.width, static_cast<uint32_t>(rgb[0]) | static_cast<uint32_t>(rgb[1]) << 8 |
                                   static_cast<uint32_t>(rgb[2]) << 16 | 0xFF000000u);
    } else {
      const double m = interpolate(multipliers[0], multipliers[1], multipliers[2], t);
      const double f = ((m - 1.0) * o + 1.0) * 65536.0;
      multiplyRow(row, clip.width, static_cast<int32_t>(f > 2147483647.0 ? 2147483647.0 : f < 0.0 ? 0.0 : f));
    }
  }
}

}  // namespace bvk
