// Drawing context: a linear bitmap over a native image, shown in the native view.
#include "UI/Bitmaps/CLinearBitmapDC.h"

#include <cmath>
#include <cstring>

#include "Core/System/CError.h"
#include "Platform/CNativeImage.h"

namespace bvk {

namespace {
inline double dcRound(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }
inline int32_t dcFloorTo(int32_t v, int32_t step) {
  const int32_t m = ((v % step) + step) % step;
  return v - m;
}
inline int32_t dcCeilTo(int32_t v, int32_t step) {
  const int32_t m = ((v % step) + step) % step;
  return m ? v + (step - m) : v;
}
}  // namespace

CLinearBitmapDC::~CLinearBitmapDC() { releaseImage(); }

void CLinearBitmapDC::releaseImage() {
  width = height = 0;
  m_lent = false;
  if (image) {
    delete image;
    image = nullptr;
  }
  pixels = nullptr;
}

CError* CLinearBitmapDC::setSize(int32_t w, int32_t h, bool clear) {
  if (w == width && h == height) return nullptr;
  releaseImage();
  stride = 0;
  if (w <= 0 || h <= 0) return nullptr;
  image = nativeImageBackend().createImage(w, h);
  if (!image)
    return BVK_ERR(nullptr, "@bvkstr_CLinearBitmapDC_setSize_NoImage Unable to create a native image of %1 x %2 pixels.",
                   CString::fromInt(w), CString::fromInt(h));
  pixels = image->getPixels();
  stride = image->getStride();
  width = w;
  height = h;
  if (clear) {
    for (int32_t r = 0; r < h; ++r)
      std::memset(pixels + static_cast<intptr_t>(r) * stride, 0, static_cast<size_t>(w) * 4u);
  }
  return nullptr;
}

void CLinearBitmapDC::lendPixels(uint8_t* lent, int32_t lentWidth, int32_t lentHeight, int32_t lentStride) {
  releaseImage();
  stride = 0;
  if (!lent || lentWidth <= 0 || lentHeight <= 0) return;
  pixels = lent;
  width = lentWidth;
  height = lentHeight;
  stride = lentStride;
  m_lent = true;
}

bool CLinearBitmapDC::shownRect(const CIntRect& rect, CIntRect& out) const {
  const int32_t left = rect.x > area.x ? rect.x : area.x;
  const int32_t top = rect.y > area.y ? rect.y : area.y;
  const int32_t right = rect.x + rect.width < area.x + area.width ? rect.x + rect.width : area.x + area.width;
  const int32_t bottom = rect.y + rect.height < area.y + area.height ? rect.y + rect.height : area.y + area.height;
  if (right <= left || bottom <= top) return false;
  const int32_t s = step > 0 ? step : 1;
  out.x = dcFloorTo(left, s);
  out.y = dcFloorTo(top, s);
  out.width = dcCeilTo(right, s) - out.x;
  out.height = dcCeilTo(bottom, s) - out.y;
  return true;
}

void CLinearBitmapDC::drawToView(CNativeView* view, const CIntRect& rect) {
  CIntRect shown;
  if (!image || !shownRect(rect, shown)) return;
  const int32_t left = shown.x, top = shown.y, right = shown.x + shown.width, bottom = shown.y + shown.height;
  const CNativeRect source{static_cast<double>(left - area.x), static_cast<double>(area.y - bottom + height),
                           static_cast<double>(right - left), static_cast<double>(bottom - top)};
  const CNativeRect bounds = view ? view->getBounds() : CNativeRect{};
  if (view) {
    if (scale == 1.0) {
      view->drawImageAt(*image, left, bounds.height - bottom, source);
    } else {
      const double h = dcRound(source.height / scale);
      const double t = dcRound(top / scale);
      const CNativeRect destination{dcRound(left / scale), bounds.height - (t + h), dcRound(source.width / scale), h};
      view->drawImageIn(*image, destination, source);
    }
  }
  pixels = image->getPixels();
}

}  // namespace bvk
