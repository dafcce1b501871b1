// The native view of a seam window: bottom-left drawing turned into top-left presents.
#include "Platform/CPlatformWindowView.h"

#include <algorithm>
#include <cmath>

namespace bvk {

namespace {

// Rounding half away from zero into the i32 range.
int32_t windowViewRound(double v) {
  const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
  if (!(r > -2147483647.0)) return -2147483647;
  if (!(r < 2147483647.0)) return 2147483647;
  return static_cast<int32_t>(r);
}

}  // namespace

CNativeRect CPlatformWindowView::getBounds() {
  if (!m_window) return CNativeRect{};
  const CPlatformRect frame = m_window->getFrame();
  return CNativeRect{0.0, 0.0, frame.width, frame.height};
}

void CPlatformWindowView::drawImageAt(CNativeImage& image, double x, double y, const CNativeRect& source) {
  // Unscaled: a point of the view is a pixel of the image.
  present(image, source, CNativeRect{x, y, source.width, source.height});
}

void CPlatformWindowView::drawImageIn(CNativeImage& image, const CNativeRect& destination, const CNativeRect& source) {
  present(image, source, destination);
}

void CPlatformWindowView::present(CNativeImage& image, const CNativeRect& source, const CNativeRect& destination) {
  if (!m_window) return;
  uint8_t* const pixels = image.getPixels();
  const int32_t stride = image.getStride();
  if (!pixels) return;
  // The source block, top row first, inside the image.
  int32_t sx = windowViewRound(source.x);
  int32_t sw = windowViewRound(source.width);
  int32_t sh = windowViewRound(source.height);
  int32_t sy = image.getHeight() - windowViewRound(source.y) - sh;
  if (sx < 0) {
    sw += sx;
    sx = 0;
  }
  if (sy < 0) {
    sh += sy;
    sy = 0;
  }
  sw = std::min(sw, image.getWidth() - sx);
  sh = std::min(sh, image.getHeight() - sy);
  if (sw <= 0 || sh <= 0) return;
  // The destination in device pixels of the content, from its top left.
  const double backing = m_window->getBackingScale();
  const double top = getBounds().height - (destination.y + destination.height);
  CPlatformIntRect target;
  target.x = windowViewRound(destination.x * backing);
  target.y = windowViewRound(top * backing);
  target.width = windowViewRound(destination.width * backing);
  target.height = windowViewRound(destination.height * backing);
  if (target.width <= 0 || target.height <= 0) return;
  const uint8_t* first = pixels + static_cast<intptr_t>(sy) * stride + static_cast<intptr_t>(sx) * 4;
  if (target.width == sw && target.height == sh) {
    m_window->present(first, stride, target, target);
    return;
  }
  // Nearest pixel: destination pixel i samples source pixel floor((i + 0.5) x sw / w).
  const size_t rowBytes = static_cast<size_t>(target.width) * 4u;
  m_scratch.resize(rowBytes * static_cast<size_t>(target.height));
  for (int32_t j = 0; j < target.height; ++j) {
    const int32_t row = std::min(sh - 1, static_cast<int32_t>((j + 0.5) * sh / target.height));
    const uint8_t* src = first + static_cast<intptr_t>(row) * stride;
    uint8_t* dst = m_scratch.data() + rowBytes * static_cast<size_t>(j);
    for (int32_t i = 0; i < target.width; ++i) {
      const int32_t column = std::min(sw - 1, static_cast<int32_t>((i + 0.5) * sw / target.width));
      std::copy(src + column * 4, src + column * 4 + 4, dst + i * 4);
    }
  }
  m_window->present(m_scratch.data(), static_cast<int32_t>(rowBytes), target, target);
}

}  // namespace bvk
