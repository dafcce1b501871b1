// Native images: the backend registry and the in-memory backend.
#include "Platform/CNativeImage.h"

#include <atomic>

#include "Platform/CMemPool.h"

namespace bvk {

namespace {
CMemoryImageBackend nativeMemoryBackend;
std::atomic<CNativeImageBackend*> nativeBackend{nullptr};
}  // namespace

CNativeImageBackend& nativeImageBackend() {
  CNativeImageBackend* b = nativeBackend.load(std::memory_order_acquire);
  return b ? *b : nativeMemoryBackend;
}

void setNativeImageBackend(CNativeImageBackend* backend) { nativeBackend.store(backend, std::memory_order_release); }

CMemoryNativeImage::CMemoryNativeImage(int32_t width, int32_t height)
    : m_width(width),
      m_height(height),
      m_pixels(static_cast<uint8_t*>(memAlloc(static_cast<size_t>(width) * 4 * static_cast<size_t>(height)))) {}

CMemoryNativeImage::~CMemoryNativeImage() { memFree(m_pixels); }

CNativeImage* CMemoryImageBackend::createImage(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return nullptr;
  return new CMemoryNativeImage(width, height);
}

void CRecordingNativeView::drawImageAt(CNativeImage& image, double x, double y, const CNativeRect& source) {
  Call c;
  c.image = &image;
  c.source = source;
  c.destination = CNativeRect{x, y, source.width, source.height};
  calls.push_back(c);
}

void CRecordingNativeView::drawImageIn(CNativeImage& image, const CNativeRect& destination, const CNativeRect& source) {
  Call c;
  c.scaled = true;
  c.image = &image;
  c.source = source;
  c.destination = destination;
  calls.push_back(c);
}

}  // namespace bvk
