// The native view of a window of the window seam: what the drawing contexts of the
// render tiles draw into (CNativeView) on top of a CPlatformWindow.
//
// The drawing contexts speak in the native-image convention (view rectangles from the
// bottom left of the view, image rectangles from the bottom left of the image); the
// window seam takes device pixels from the top left. This adapter is the one place
// where the two meet: it turns each drawn rectangle over, converts points to the
// window's device pixels and presents the pixels. A rectangle whose size in device
// pixels differs from its source (a forced pixel ratio that the screen does not have)
// is scaled to the nearest pixel first.
//
// Main thread only, like the seam.
#pragma once
#include <cstdint>
#include <vector>

#include "Platform/CNativeImage.h"
#include "Platform/CPlatformWindow.h"

namespace bvk {

class CPlatformWindowView : public CNativeView {
 public:
  explicit CPlatformWindowView(CPlatformWindow* window = nullptr) : m_window(window) {}
  CPlatformWindowView(const CPlatformWindowView&) = delete;
  CPlatformWindowView& operator=(const CPlatformWindowView&) = delete;

  // The window drawn into (not owned); null draws nowhere.
  void setWindow(CPlatformWindow* window) { m_window = window; }
  CPlatformWindow* getWindow() const { return m_window; }

  // (0, 0, content width, content height) in points; zero without a window.
  CNativeRect getBounds() override;
  void drawImageAt(CNativeImage& image, double x, double y, const CNativeRect& source) override;
  void drawImageIn(CNativeImage& image, const CNativeRect& destination, const CNativeRect& source) override;

 private:
  // Presents source of the image at destination (points, bottom-left origin).
  void present(CNativeImage& image, const CNativeRect& source, const CNativeRect& destination);

  CPlatformWindow* m_window;
  std::vector<uint8_t> m_scratch;
};

}  // namespace bvk
