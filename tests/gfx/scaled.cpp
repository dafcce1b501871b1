// Scaled copies of image layers: geometry, caching, the pool and two threads.
#include <atomic>
#include <thread>

#include "GfxTestSupport.h"

using namespace bvk;
using namespace gfxtest;

namespace {

// A raw layer of w x h pixels of bytesPerPixel bytes with the given pixel bytes.
void rawLayer(CImageLayer& l, int w, int h, int x, int y, int bpp, double scale, const Bytes& pixels, int align = 0) {
  l.setup(2, w, h, x, y, 4, 4, align, bpp, 90, pixels.data(), bpp * 8, scale, 1.5);
  l.pixelData.assign(pixels.data(), int32_t(pixels.size()));
}

Bytes gradient(int w, int h, int bpp) {
  Bytes b(size_t(w * h * bpp));
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i % size_t(bpp) == size_t(bpp - 1) ? 255 : i * 7);
  return b;
}

}  // namespace

TEST(ScaledCopies, Geometry) {
  struct Case {
    int w, h, x, y;
    double scale, factor;
    int align;
    int W, H, X, Y;
    double ox, oy, step;
  };
  const Case cases[] = {
      // factor 1.5 of a 5 x 4 layer at x 3: x' 4, W' 8, H' 6, ox -0.5
      {5, 4, 3, 0, 1.0, 1.5, 0, 8, 6, 4, 0, -0.5, -1.0 / 6, 2.0 / 3},
      // scale 2 to 1: 5 x 5, the first pixel samples (0.5, 0.5)
      {10, 10, 0, 0, 2.0, 1.0, 0, 5, 5, 0, 0, 0.5, 0.5, 2.0},
      // 7 x 7 at 1.5: 10.5 rounded up to 11; the horizontal alignment moves ox
      {7, 7, 0, 0, 1.0, 1.5, 0, 11, 11, 0, 0, -1.0 / 6, -1.0 / 6, 2.0 / 3},
      {7, 7, 0, 0, 1.0, 1.5, 1, 11, 11, 0, 0, 0.0, -1.0 / 6, 2.0 / 3},
      {7, 7, 0, 0, 1.0, 1.5, 2, 11, 11, 0, 0, 1.0 / 6, -1.0 / 6, 2.0 / 3},
      {7, 7, 0, 0, 1.0, 1.5, 8, 11, 11, 0, 0, -1.0 / 6, 1.0 / 6, 2.0 / 3},
      // the layer's own scale: its own geometry
      {7, 5, -3, 2, 2.0, 2.0, 0, 7, 5, -3, 2, 0.0, 0.0, 1.0},
  };
  for (const Case& k : cases) {
    CImageLayer l;
    rawLayer(l, k.w, k.h, k.x, k.y, 1, k.scale, Bytes(size_t(k.w * k.h)), k.align);
    CScaledGeometry g;
    l.calcScaledGeometry(k.factor, g);
    EXPECT_EQ(g.width, k.W) << k.w << " " << k.factor << " " << k.align;
    EXPECT_EQ(g.height, k.H) << k.w << " " << k.factor;
    EXPECT_EQ(g.x, k.X) << k.w << " " << k.factor;
    EXPECT_EQ(g.y, k.Y) << k.w << " " << k.factor;
    EXPECT_NEAR(g.offsetX, k.ox, 1e-12) << k.w << " " << k.factor << " " << k.align;
    EXPECT_NEAR(g.offsetY, k.oy, 1e-12) << k.w << " " << k.factor << " " << k.align;
    EXPECT_NEAR(g.step, k.step, 1e-15);
  }
}

TEST(ScaledCopies, CopiesAreMadeOncePerFactor) {
  // An encoded layer is its own copy at every factor.
  CImageLayer enc;
  const std::vector<uint8_t> src(16, 255);
  encodeLayer(enc, 2, 2, 4, src);
  EXPECT_EQ(enc.getScaled(3.0), &enc);
  EXPECT_EQ(enc.copies.count, 0);

  // At its own scale: an encoded copy of the same pixels.
  CImageLayer raw;
  const Bytes pixels = gradient(6, 4, 4);
  rawLayer(raw, 6, 4, 1, 2, 4, 1.0, pixels);
  CImageLayer* same = raw.getScaled(1.0);
  ASSERT_NE(same, &raw);
  EXPECT_EQ(raw.getScaled(1.0), same);
  EXPECT_EQ(same->isEncoded, 1);
  EXPECT_EQ(same->width, 6);
  EXPECT_EQ(same->x, 1);
  EXPECT_EQ(same->extraWidth, 0);
  EXPECT_EQ(same->advance, 0.0);
  EXPECT_EQ(same->meanValue, 90);
  EXPECT_EQ(same->kind, 2);
  CImageLayer direct;
  direct.setup(0, 6, 4, 0, 0, 0, 0, 0, 4, 0, pixels.data(), 32, 1.0, 0.0);
  direct.setPixels(pixels.data(), 32);
  EXPECT_EQ(Bytes(same->getPixelData(), same->getPixelData() + same->getPixelDataSize()),
            Bytes(direct.getPixelData(), direct.getPixelData() + direct.getPixelDataSize()));

  // Factors that differ in the last digits give two copies; the scale is the factor.
  CImageLayer* a = raw.getScaled(1.5);
  CImageLayer* b = raw.getScaled(1.5000001);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->scale, 1.5);
  EXPECT_EQ(a->invScale, 1.0 / 1.5);
  EXPECT_EQ(raw.copies.count, 3);
  EXPECT_EQ(a->getScaled(7.0), a);

  // A copy of a layer whose mean value is derived takes it from its own pixels.
  CImageLayer derived;
  rawLayer(derived, 4, 4, 0, 0, 4, 1.0, Bytes(64, 200));
  derived.meanValue = -1;
  EXPECT_EQ(derived.getScaled(2.0)->meanValue, 200);
}

// A layer with geometry but no pixels gives a transparent copy at any factor.
TEST(ScaledCopies, NoPixelsGiveTransparentCopy) {
  CImageLayer l;
  l.setup(0, 9, 7, 0, 0, 0, 0, 0, 4, 128, nullptr, 32, 1.0, 0.0);
  for (double f : {1.0, 1.7}) {
    CImageLayer* c = l.getScaled(f);
    ASSERT_GT(c->height, 0);
    ASSERT_EQ(c->getPixelDataSize(), uint32_t(2 + 4 * c->height)) << f;
    for (int r = 0; r < c->height; ++r) {
      int32_t off;
      std::memcpy(&off, c->getPixelData() + 2 + 4 * r, 4);
      EXPECT_EQ(off, 0) << f << " row " << r;
    }
  }
}

// Two threads asking for the same new factor at once receive the same copy, held once.
TEST(ScaledCopies, TwoThreadsShareOneCopy) {
  for (int round = 0; round < 20; ++round) {
    CImageLayer l;
    rawLayer(l, 40, 30, 0, 0, 2, 1.0, gradient(40, 30, 2));
    std::atomic<int> ready{0};
    CImageLayer* got[2] = {nullptr, nullptr};
    auto ask = [&](int i) {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      got[i] = l.getScaled(1.25);
    };
    std::thread t0(ask, 0), t1(ask, 1);
    t0.join();
    t1.join();
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(l.copies.count, 1);
  }
  CImageLayer::releaseResamplerPool();
}
