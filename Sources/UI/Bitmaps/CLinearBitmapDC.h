// A linear bitmap whose pixels belong to a native image, so that what the raster draws
// is shown in the native view without conversion. Every render tile owns one.
#pragma once
#include <cstdint>

#include "UI/Bitmaps/CLinearBitmap.h"

namespace bvk {

class CNativeImage;
class CNativeView;

class CLinearBitmapDC : public CLinearBitmap {
 public:
  double scale = 1.0;  // pixels per point of the window
  int32_t step = 1;    // drawn rectangles are widened to multiples of this
  CIntRect area;       // where pixel (0, 0) lies in the window, and the part it covers
  CNativeImage* image = nullptr;

  CLinearBitmapDC() = default;
  ~CLinearBitmapDC() override;

  // Makes a new native image of the size (old contents are not kept), zero-filled when
  // clear is set; a zero size leaves the context empty. Fails only when the backend
  // cannot make the image.
  CError* setSize(int32_t width, int32_t height, bool clear) override;
  // Size 0 and no image.
  void releaseImage();
  // Shows the part rect (window pixels) of this context in the view: the part inside
  // the area, widened to the step, unscaled at scale 1, else scaled into points.
  void drawToView(CNativeView* view, const CIntRect& rect);
};

}  // namespace bvk
