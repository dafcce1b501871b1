// Linear bitmaps: sizing, fills and their alpha thresholds, lines, copies and blends.
#include "GfxTestSupport.h"

using namespace bvk;
using namespace gfxtest;

namespace {
Pixel32 at(const CLinearBitmap& b, int x, int y) { return *b.pixelAt(x, y); }
void fillPixel(CLinearBitmap& b, Pixel32 p) {
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) *b.pixelAt(x, y) = p;
}
}  // namespace

TEST(Bitmap, SizeAndClear) {
  CLinearBitmap b;
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.stride, 0);
  ASSERT_OK(b.setSize(10, 3, true));
  EXPECT_EQ(b.stride, 40);
  EXPECT_EQ(bitmapBytes(b), Bytes(120, 0));
  fillPixel(b, px(1, 2, 3, 4));
  ASSERT_OK(b.setSize(10, 3, true));  // the current size: nothing happens
  EXPECT_EQ(at(b, 9, 2), px(1, 2, 3, 4));
  ASSERT_OK(b.setSize(0, 5, true));
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
}

// Alpha thresholds and the rounded blend through fillRect on black with white.
TEST(Bitmap, FillRectAlpha) {
  CColor white = linearColor(255, 255, 255);
  struct Case {
    int32_t alpha;
    uint8_t expect;
  };
  const Case cases[] = {{128, 0}, {129, 1}, {16384, 128}, {32639, 254}, {32640, 255}, {40000, 255}};
  CLinearBitmap b;
  ASSERT_OK(b.setSize(4, 4, true));
  for (const Case& k : cases) {
    fillPixel(b, px(0, 0, 0, 0));
    b.fillRect(CIntRect{1, 1, 2, 2}, white, 255, k.alpha / 32768.0);
    EXPECT_EQ(at(b, 1, 1), px(k.expect, k.expect, k.expect, k.expect)) << k.alpha;
    EXPECT_EQ(at(b, 2, 2), at(b, 1, 1));
    EXPECT_EQ(at(b, 0, 0), px(0, 0, 0, 0));
    EXPECT_EQ(at(b, 3, 1), px(0, 0, 0, 0));
  }
  // Opaque: the palette entry with 255 in the fourth byte; the colour's opacity
  // multiplies; index 256 and a colour without a palette fill white.
  CColor red = linearColor(255, 0, 0);
  fillPixel(b, px(9, 9, 9, 9));
  b.fillRect(CIntRect{0, 0, 4, 1}, red, 128, 1.0);
  EXPECT_EQ(at(b, 3, 0), px(128, 0, 0, 255));
  red.opacity = 0.5;
  b.fillRect(CIntRect{0, 1, 4, 1}, red, 255, 1.0);
  EXPECT_EQ(at(b, 0, 1), px(132, 5, 5, 132));  // R(16384) of 9 towards (255, 0, 0, 255)
  b.fillRect(CIntRect{0, 2, 4, 1}, red, 256, 2.0);
  EXPECT_EQ(at(b, 0, 2), px(255, 255, 255, 255));
  CColor none;
  b.fillRect(CIntRect{0, 3, 4, 1}, none, 0, 1.0);
  EXPECT_EQ(at(b, 2, 3), px(255, 255, 255, 255));
  // Empty rectangles draw nothing.
  b.fillRect(CIntRect{0, 0, 0, 4}, none, 0, 1.0);
  EXPECT_EQ(at(b, 0, 0), px(128, 0, 0, 255));
}

TEST(Bitmap, XorAndLines) {
  CLinearBitmap b;
  ASSERT_OK(b.setSize(8, 4, false));
  fillRandom(b, 5);
  const Bytes before = bitmapBytes(b);
  const Pixel32 p = at(b, 2, 1);
  b.xorRect(CIntRect{1, 1, 3, 2}, 255, 255, 255, 64);
  EXPECT_EQ(at(b, 2, 1), px(uint8_t(p.r ^ 255), uint8_t(p.g ^ 255), uint8_t(p.b ^ 64), uint8_t(p.a ^ 255)));
  b.xorRect(CIntRect{1, 1, 3, 2}, 255, 255, 255, 64);
  EXPECT_EQ(bitmapBytes(b), before);

  fillPixel(b, px(0, 0, 0, 0));
  b.drawHLine(5, 5, 0, 10, 20, 30, 32640);
  b.drawHLine(6, 5, 1, 10, 20, 30, 32640);
  b.drawVLine(1, 3, 2, 10, 20, 30, 32640);
  b.drawVLine(0, 1, 3, 200, 100, 0, 16384);
  int changed = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) changed += !(at(b, x, y) == px(0, 0, 0, 0));
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(at(b, 5, 0), px(10, 20, 30, 255));
  EXPECT_EQ(at(b, 0, 2), px(100, 50, 0, 128));
}

TEST(Bitmap, CopiesAndBlits) {
  CLinearBitmap src;
  ASSERT_OK(src.setSize(10, 10, false));
  fillRandom(src, 11);
  CLinearBitmap dst;
  dst.copyFrom(src);
  EXPECT_EQ(dst.width, 10);
  EXPECT_EQ(dst.stride, 40);
  EXPECT_EQ(bitmapBytes(dst), bitmapBytes(src));

  CLinearBitmap part;
  part.copyRectFrom(src, CIntRect{2, 3, 4, 5});
  EXPECT_EQ(part.width, 10);
  EXPECT_EQ(at(part, 2, 3), at(src, 2, 3));
  EXPECT_EQ(at(part, 5, 7), at(src, 5, 7));

  // Partly left of and above the destination: only the visible part, from the matching
  // source offset.
  CLinearBitmap small;
  ASSERT_OK(small.setSize(4, 4, true));
  small.blitFrom(src, CIntPoint{-4, -3}, CIntRect{2, 2, 5, 5});
  EXPECT_EQ(at(small, 0, 0), at(src, 4, 3));
  EXPECT_EQ(at(small, 2, 3), at(src, 6, 6));
  EXPECT_EQ(at(small, 3, 3), px(0, 0, 0, 0));  // beyond the source rectangle
  // Right and bottom parts are cut at the destination's edges; nothing when nothing is left.
  small.blitFrom(src, CIntPoint{2, 2}, CIntRect{0, 0, 5, 5});
  EXPECT_EQ(at(small, 3, 3), at(src, 1, 1));
  const Bytes kept = bitmapBytes(small);
  small.blitFrom(src, CIntPoint{-20, 0}, CIntRect{0, 0, 5, 5});
  EXPECT_EQ(bitmapBytes(small), kept);
}

TEST(Bitmap, BlendsAndBrighten) {
  CLinearBitmap a, b;
  ASSERT_OK(a.setSize(6, 2, false));
  ASSERT_OK(b.setSize(6, 2, false));
  fillPixel(a, px(0, 0, 0, 0));
  fillPixel(b, px(255, 100, 0, 255));
  a.blendFrom(b, 128 / 32768.0);
  EXPECT_EQ(at(a, 0, 0), px(0, 0, 0, 0));
  a.blendFrom(b, 0.5);
  EXPECT_EQ(at(a, 5, 1), px(128, 50, 0, 128));
  a.blendRectFrom(b, CIntRect{1, 0, 2, 1}, 1.0);
  EXPECT_EQ(at(a, 1, 0), px(255, 100, 0, 255));
  EXPECT_EQ(at(a, 3, 0), px(128, 50, 0, 128));
  // Different sizes change nothing.
  CLinearBitmap c;
  ASSERT_OK(c.setSize(5, 2, false));
  fillPixel(c, px(1, 1, 1, 1));
  const Bytes before = bitmapBytes(a);
  a.blendRectFrom(c, CIntRect{0, 0, 2, 2}, 0.5);
  a.blendFrom(c, 1.0);
  EXPECT_EQ(bitmapBytes(a), before);

  fillPixel(a, px(0, 239, 240, 255));
  a.brighten();
  EXPECT_EQ(at(a, 4, 1), px(16, 255, 240, 255));
}
