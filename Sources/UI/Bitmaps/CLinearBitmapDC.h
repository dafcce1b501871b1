// A linear bitmap whose pixels belong to a native image, so that what the raster draws
// is shown in the native view without conversion. Every render tile owns one. It may
// instead draw into pixels lent by the window (its part of the window's framebuffer),
// which the window shows as they are: then nothing is copied to the view.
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
  [[nodiscard]] CError* setSize(int32_t width, int32_t height, bool clear) override;
  // Size 0, no image and no lent pixels.
  void releaseImage();
  // Draws into lent memory from now on: a block of width x height pixels, rows stride
  // bytes apart, whose contents stay as they are. The image goes; setSize to another
  // size or releaseImage ends the loan.
  void lendPixels(uint8_t* lent, int32_t lentWidth, int32_t lentHeight, int32_t lentStride);
  bool isLent() const { return m_lent; }
  // The part of rect (window pixels) that drawToView shows: inside the area, widened to
  // the step; false when that is empty.
  bool shownRect(const CIntRect& rect, CIntRect& out) const;
  // Shows the part rect (window pixels) of this context in the view: the part inside
  // the area, widened to the step, unscaled at scale 1, else scaled into points.
  // Lent pixels are the window's own: nothing is drawn.
  void drawToView(CNativeView* view, const CIntRect& rect);

 private:
  bool m_lent = false;
};

}  // namespace bvk
