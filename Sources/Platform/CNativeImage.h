// Native images: pixel memory that the software raster writes directly and that the
// platform shows in a view. The seam is narrow: an image gives its 32-bit pixels and
// row stride; a view gives its bounds and copies a rectangle of an image into itself,
// unscaled or scaled, without blending.
//
// Coordinates follow the drawing context: view rectangles have their origin at the
// bottom left of the view (y upwards); image source rectangles have theirs at the
// bottom left of the image.
//
// The in-memory backend here (the default) allocates plain buffers; the recording view
// keeps every call it receives. The window layer installs its own backend.
#pragma once
#include <cstdint>
#include <vector>

namespace bvk {

struct CNativeRect {
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
};

class CNativeImage {
 public:
  virtual ~CNativeImage() = default;
  virtual int32_t getWidth() const = 0;
  virtual int32_t getHeight() const = 0;
  // First byte of the top row; pixels red, green, blue and an ignored fourth byte.
  // May change after the image was drawn.
  virtual uint8_t* getPixels() = 0;
  virtual int32_t getStride() const = 0;
};

class CNativeView {
 public:
  virtual ~CNativeView() = default;
  virtual CNativeRect getBounds() = 0;
  // Copies source of the image to the view with its bottom-left corner at (x, y).
  virtual void drawImageAt(CNativeImage& image, double x, double y, const CNativeRect& source) = 0;
  // Copies source of the image into destination, scaled to its size.
  virtual void drawImageIn(CNativeImage& image, const CNativeRect& destination, const CNativeRect& source) = 0;
};

class CNativeImageBackend {
 public:
  virtual ~CNativeImageBackend() = default;
  // An image of width x height pixels (both at least 1), or null when none can be made.
  virtual CNativeImage* createImage(int32_t width, int32_t height) = 0;
};

// The installed backend; the in-memory one until another is installed.
CNativeImageBackend& nativeImageBackend();
// Installs a backend (not owned); null restores the in-memory backend. Call it while no
// image is being created.
void setNativeImageBackend(CNativeImageBackend* backend);

// In-memory image: a pooled buffer of width x 4 bytes per row.
class CMemoryNativeImage : public CNativeImage {
 public:
  CMemoryNativeImage(int32_t width, int32_t height);
  ~CMemoryNativeImage() override;
  CMemoryNativeImage(const CMemoryNativeImage&) = delete;
  CMemoryNativeImage& operator=(const CMemoryNativeImage&) = delete;

  int32_t getWidth() const override { return m_width; }
  int32_t getHeight() const override { return m_height; }
  uint8_t* getPixels() override { return m_pixels; }
  int32_t getStride() const override { return m_width * 4; }

 private:
  int32_t m_width;
  int32_t m_height;
  uint8_t* m_pixels;
};

class CMemoryImageBackend : public CNativeImageBackend {
 public:
  CNativeImage* createImage(int32_t width, int32_t height) override;
};

// A view that records what it is asked to draw.
class CRecordingNativeView : public CNativeView {
 public:
  struct Call {
    bool scaled = false;
    const CNativeImage* image = nullptr;
    CNativeRect source;
    CNativeRect destination;  // unscaled: (x, y, source width, source height)
  };

  CNativeRect bounds;
  std::vector<Call> calls;

  CNativeRect getBounds() override { return bounds; }
  void drawImageAt(CNativeImage& image, double x, double y, const CNativeRect& source) override;
  void drawImageIn(CNativeImage& image, const CNativeRect& destination, const CNativeRect& source) override;
};

}  // namespace bvk
