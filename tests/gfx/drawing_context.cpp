// Drawing context: native images for the tile bitmaps and drawing into the native view.
#include "GfxTestSupport.h"
#include "Platform/CNativeImage.h"
#include "UI/Bitmaps/CLinearBitmapDC.h"

using namespace bvk;
using namespace gfxtest;

namespace {

// A backend that counts its images and can be made to fail.
class CountingBackend : public CNativeImageBackend {
 public:
  int created = 0;
  bool fail = false;
  CNativeImage* createImage(int32_t w, int32_t h) override {
    if (fail) return nullptr;
    ++created;
    return memory.createImage(w, h);
  }
  CMemoryImageBackend memory;
};

struct BackendScope {
  explicit BackendScope(CNativeImageBackend* b) { setNativeImageBackend(b); }
  ~BackendScope() { setNativeImageBackend(nullptr); }
};

void expectRect(const CNativeRect& r, double x, double y, double w, double h) {
  EXPECT_EQ(r.x, x);
  EXPECT_EQ(r.y, y);
  EXPECT_EQ(r.width, w);
  EXPECT_EQ(r.height, h);
}

}  // namespace

TEST(DrawingContext, SizeMakesNativeImages) {
  CountingBackend backend;
  BackendScope scope(&backend);
  CLinearBitmapDC dc;
  EXPECT_EQ(dc.scale, 1.0);
  EXPECT_EQ(dc.step, 1);
  ASSERT_OK(dc.setSize(240, 144, false));
  ASSERT_NE(dc.image, nullptr);
  EXPECT_EQ(dc.pixels, dc.image->getPixels());
  EXPECT_EQ(dc.stride, 960);
  CNativeImage* image = dc.image;
  ASSERT_OK(dc.setSize(240, 144, true));
  EXPECT_EQ(dc.image, image);
  EXPECT_EQ(backend.created, 1);
  ASSERT_OK(dc.setSize(0, 100, false));
  EXPECT_EQ(dc.image, nullptr);
  EXPECT_EQ(dc.pixels, nullptr);
  EXPECT_EQ(dc.width, 0);

  // The copy operations size the context through its own setSize.
  CLinearBitmap src;
  ASSERT_OK(src.setSize(5, 4, false));
  fillRandom(src, 3);
  dc.copyFrom(src);
  ASSERT_NE(dc.image, nullptr);
  EXPECT_EQ(bitmapBytes(dc), bitmapBytes(src));
  EXPECT_EQ(backend.created, 2);

  // A backend that cannot make the image: an error, and the copy copies nothing.
  backend.fail = true;
  CLinearBitmapDC other;
  EXPECT_EQ(streamtest::message(other.setSize(3, 3, false)), "Unable to create a native image of 3 x 3 pixels.");
  other.copyFrom(src);
  EXPECT_EQ(other.pixels, nullptr);
}

TEST(DrawingContext, DrawToView) {
  CLinearBitmapDC dc;
  dc.area = CIntRect{240, 144, 240, 144};
  ASSERT_OK(dc.setSize(240, 144, false));
  CRecordingNativeView view;
  view.bounds = CNativeRect{0, 0, 800, 600};

  // Wholly outside the area: nothing.
  dc.drawToView(&view, CIntRect{0, 0, 100, 100});
  EXPECT_TRUE(view.calls.empty());

  // Scale 1: a rectangle reaching the area's bottom is drawn at y = bounds height -
  // (origin y + area height); its source starts at pixel height - area height.
  dc.drawToView(&view, CIntRect{250, 200, 30, 200});
  ASSERT_EQ(view.calls.size(), 1u);
  EXPECT_FALSE(view.calls[0].scaled);
  EXPECT_EQ(view.calls[0].image, dc.image);
  expectRect(view.calls[0].destination, 250, 600 - (144 + 144), 30, 88);
  expectRect(view.calls[0].source, 10, 0, 30, 88);

  // Scale 2, step 2: (3, 3, 2, 2) widens to (2, 2, 4, 4) and fills a 2 x 2 point
  // rectangle at x = 1.
  CLinearBitmapDC tile;
  tile.scale = 2.0;
  tile.step = 2;
  tile.area = CIntRect{0, 0, 240, 144};
  ASSERT_OK(tile.setSize(240, 144, false));
  view.calls.clear();
  tile.drawToView(&view, CIntRect{3, 3, 2, 2});
  ASSERT_EQ(view.calls.size(), 1u);
  EXPECT_TRUE(view.calls[0].scaled);
  expectRect(view.calls[0].source, 2, 144 - 6, 4, 4);
  expectRect(view.calls[0].destination, 1, 600 - (1 + 2), 2, 2);

  // Without a view nothing is drawn; without an image nothing happens.
  tile.drawToView(nullptr, CIntRect{3, 3, 2, 2});
  tile.releaseImage();
  tile.drawToView(&view, CIntRect{3, 3, 2, 2});
  EXPECT_EQ(view.calls.size(), 1u);
}
