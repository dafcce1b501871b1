// Layer blit: preparation, the run decoder with clipping, and every pixel operation
// against a per-pixel reference.
#include <algorithm>

#include "GfxTestSupport.h"
#include "UI/Raster/RasterKernels.h"

using namespace bvk;
using namespace gfxtest;

namespace {

// Per-pixel reference of drawLayer: decodes the whole row, then applies the pixel
// operation of each visible pixel one byte at a time.
void referenceDraw(CLinearBitmap& b, const CLayerBlit& blit, int32_t x, int32_t y, const CIntRect& clip) {
  if (blit.alpha < 1) return;
  const int32_t bpp = blit.bytesPerPixel, c = bpp == 4 ? 4 : bpp - 1;
  const uint8_t* data = blit.layer->getPixelData();
  const uint8_t* pal = reinterpret_cast<const uint8_t*>(blit.palette);
  const int32_t dx = x + blit.x, dy = y + blit.y;
  const bool t = blit.translucent;
  const int32_t al = blit.alpha;
  for (int32_t r = 0; r < blit.height; ++r) {
    int32_t off;
    std::memcpy(&off, data + 2 + 4 * r, 4);
    if (off == 0 || dy + r < clip.y || dy + r >= clip.y + clip.height) continue;
    const uint8_t* p = data + off;
    int32_t col = 0;
    while (col < blit.width) {
      uint32_t h = *p++;
      if (h & 4) h |= uint32_t(*p++) << 8;
      const int type = h & 3, len = int(h >> 3);
      for (int i = 0; i < len; ++i, ++col) {
        const int32_t X = dx + col;
        if (X < clip.x || X >= clip.x + clip.width || col >= blit.width) continue;
        uint8_t* d = reinterpret_cast<uint8_t*>(b.pixelAt(X, dy + r));
        const uint8_t* q = type == 1 ? p + i * bpp : type == 2 ? p + i * c : p;
        auto round4 = [&](const uint8_t* s, int32_t w) {
          for (int k = 0; k < 4; ++k) d[k] = raster::blendRound(d[k], s[k], w);
        };
        auto trunc3 = [&](const uint8_t* s, int64_t w, int sh) {
          for (int k = 0; k < 3; ++k) d[k] = raster::blendTrunc(d[k], s[k], w, sh);
        };
        if (type == 0) continue;
        if (bpp == 1) {
          const uint8_t* P = pal + 4 * 255;
          if (type == 1)
            t ? trunc3(P, int64_t(q[0]) * al, 23) : trunc3(P, q[0], 8);
          else
            t ? trunc3(P, al, 15) : (void)std::memcpy(d, P, 4);
        } else if (bpp == 2) {
          const uint8_t* P = pal + 4 * q[0];
          if (type == 1)
            t ? round4(P, q[1] * (al >> 8)) : trunc3(P, q[1], 8);
          else if (type == 2)
            t ? round4(P, al) : (void)std::memcpy(d, P, 4);
          else
            t ? trunc3(P, al, 15) : (void)std::memcpy(d, P, 4);
        } else {
          const uint8_t solid[4] = {q[0], q[1], q[2], 255};
          if (type == 1)
            round4(q, q[3] * (t ? al >> 8 : 128));
          else if (type == 2)
            t ? round4(q, al) : (void)std::memcpy(d, q, 4);
          else
            t ? round4(q, al) : (void)std::memcpy(d, solid, 4);
        }
      }
      p += type == 1 ? len * bpp : type == 2 ? len * c : type == 3 ? c : 0;
    }
  }
}

// Random source pixels for a layer of a pixel kind, with transparent, translucent and
// opaque spans and repeated values (so that every run type occurs).
std::vector<uint8_t> randomSource(std::mt19937& rng, int w, int h, int bpp) {
  const int srcBytes = bpp == 1 ? 1 : bpp == 2 ? 2 : 4;
  const int alphaAt = srcBytes - 1;
  std::vector<uint8_t> s(size_t(w * h * srcBytes));
  int kind = 0, left = 0;
  uint8_t value[4] = {0, 0, 0, 0};
  for (int i = 0; i < w * h; ++i) {
    if (left-- <= 0) {
      kind = int(rng() % 4);
      left = int(rng() % 12);
      for (uint8_t& v : value) v = uint8_t(rng());
    }
    uint8_t* p = &s[size_t(i * srcBytes)];
    for (int k = 0; k < srcBytes; ++k) p[k] = kind == 3 ? value[k] : uint8_t(rng());
    p[alphaAt] = kind == 0 ? uint8_t(rng() % 4) : kind == 1 ? uint8_t(4 + rng() % 250) : uint8_t(254 + rng() % 2);
  }
  return s;
}

}  // namespace

TEST(LayerBlit, Prepare) {
  CColor color = linearColor(200, 100, 50, 0.5);
  CImageLayer layer;
  const std::vector<uint8_t> src(4 * 6, 255);
  encodeLayer(layer, 3, 2, 4, src);
  layer.x = -2;
  layer.y = 5;
  CLayerBlit blit;
  CLinearBitmap::prepareLayerBlit(blit, layer, color, true, 0.004);
  EXPECT_EQ(blit.alpha, 0);
  CLinearBitmap::prepareLayerBlit(blit, layer, color, true, 0.005);
  EXPECT_EQ(blit.alpha, 164);
  EXPECT_EQ(blit.translucent, 1);
  EXPECT_EQ(blit.x, -2);
  EXPECT_EQ(blit.y, 5);
  EXPECT_EQ(blit.palette, color.palette);
  EXPECT_EQ(blit.layer, &layer);
  // The colour's opacity applies unless the opacity is absolute.
  CLinearBitmap::prepareLayerBlit(blit, layer, color, false, 0.009);
  EXPECT_EQ(blit.alpha, 0);
  CLinearBitmap::prepareLayerBlit(blit, layer, color, false, 1.0);
  EXPECT_EQ(blit.alpha, 16384);
  CLinearBitmap::prepareLayerBlit(blit, layer, color, true, 1.0);
  EXPECT_EQ(blit.translucent, 0);
  CLinearBitmap::prepareLayerBlit(blit, layer, color, true, std::nan(""));
  EXPECT_EQ(blit.alpha, 0);
  // An empty layer, and a palette layer with a colour that has no palette, draw nothing.
  CImageLayer empty;
  encodeLayer(empty, 0, 4, 4, src);
  CLinearBitmap::prepareLayerBlit(blit, empty, color, true, 1.0);
  EXPECT_EQ(blit.alpha, 0);
  CImageLayer cover;
  encodeLayer(cover, 2, 2, 1, src, 8);
  CLinearBitmap::prepareLayerBlit(blit, cover, CColor(), true, 1.0);
  EXPECT_EQ(blit.alpha, 0);
}

// Rows of runs of every type with any bytes (as a resource may hold them: pairs of
// alpha 255, whole pixels of any fourth byte), w pixels wide, as the layer's data.
void randomRuns(std::mt19937& rng, CImageLayer& layer, Bytes& data, int32_t w, int32_t h, int32_t bpp) {
  const int32_t c = bpp == 4 ? 4 : bpp - 1;
  data.assign(size_t(2 + 4 * h), 0);
  data[0] = uint8_t(h);
  for (int32_t r = 0; r < h; ++r) {
    if (rng() % 8 == 0) continue;  // offset 0: nothing visible
    const uint32_t offset = uint32_t(data.size());
    std::memcpy(&data[size_t(2 + 4 * r)], &offset, 4);
    for (int32_t at = 0; at < w;) {
      const int32_t len = std::min<int32_t>(w - at, 1 + int32_t(rng() % (rng() % 4 ? 9 : 40)));
      const int type = int(rng() % 4);
      if (len <= 31) {
        data.push_back(uint8_t(len << 3 | type));
      } else {
        data.push_back(uint8_t((len << 3 | 4 | type) & 0xFF));
        data.push_back(uint8_t(len >> 5));
      }
      const int32_t bytes = type == 1 ? len * bpp : type == 2 ? len * c : type == 3 ? c : 0;
      for (int32_t i = 0; i < bytes; ++i) data.push_back(uint8_t(rng() % 3 ? rng() : 255));
      at += len;
    }
  }
  layer.setup(0, w, h, 0, 0, 0, 0, 0, bpp, 128, nullptr, bpp * 8, 1.0, 0.0);
  layer.isEncoded = 1;
  layer.inPlaceData = data.data();
  layer.inPlaceSize = uint32_t(data.size());
}

namespace {

// A colour whose palette entries have varied fourth bytes.
CColor variedPaletteColor() {
  CColor color;
  color.setColor(30, 160, 220, 0.5, 1.0, 0.0);
  for (int i = 0; i < 256; ++i) color.palette[i].a = uint8_t(i * 7);
  return color;
}

// A random clip within a width x height bitmap (empty ones included).
CIntRect randomClip(std::mt19937& rng, int width, int height) {
  CIntRect clip;
  clip.x = int(rng() % uint32_t(width));
  clip.y = int(rng() % uint32_t(height));
  clip.width = int(rng() % uint32_t(width + 1 - clip.x));
  clip.height = int(rng() % uint32_t(height + 1 - clip.y));
  return clip;
}

// 300 layers of every pixel kind from makeLayer(rng, layer, data, w, h, bpp), drawn at
// random positions, opacities and clips on a 64 x 48 bitmap: the bytes of the per-pixel
// reference.
template <class MakeLayer>
void drawRandomAgainstReference(uint32_t seed, std::vector<double> opacities, MakeLayer makeLayer) {
  std::mt19937 rng(seed);
  const CColor color = variedPaletteColor();
  CLinearBitmap a, b;
  ASSERT_OK(a.setSize(64, 48, false));
  ASSERT_OK(b.setSize(64, 48, false));
  for (int round = 0; round < 300; ++round) {
    const int bpp = round % 3 == 0 ? 1 : round % 3 == 1 ? 2 : 4;
    const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 30);
    CImageLayer layer;
    Bytes data;
    makeLayer(rng, layer, data, w, h, bpp);
    layer.x = int(rng() % 9) - 4;
    layer.y = int(rng() % 9) - 4;
    CLayerBlit blit;
    CLinearBitmap::prepareLayerBlit(blit, layer, color, true, opacities[rng() % opacities.size()]);
    const CIntRect clip = randomClip(rng, 64, 48);
    const int x = int(rng() % 90) - 20, y = int(rng() % 70) - 20;
    fillRandom(a, uint32_t(round));
    b.copyFrom(a);
    a.drawLayer(blit, x, y, clip);
    referenceDraw(b, blit, x, y, clip);
    ASSERT_EQ(bitmapBytes(a), bitmapBytes(b)) << "round " << round << " bpp " << bpp << " alpha " << blit.alpha;
  }
}

}  // namespace

// Every pixel kind, translucent and opaque, at random positions and clips: the bytes of
// the per-pixel reference.
TEST(LayerBlit, MatchesReferenceOnRandomLayersAndClips) {
  drawRandomAgainstReference(77, {1.0, 0.999, 0.5, 0.01, 2.0},
                             [](std::mt19937& rng, CImageLayer& layer, Bytes&, int w, int h, int bpp) {
                               const std::vector<uint8_t> src = randomSource(rng, w, h, bpp);
                               encodeLayer(layer, w, h, bpp, src, bpp == 1 ? 8 : bpp == 2 ? 16 : 32);
                             });
}

// Layers of runs with any bytes of every pixel kind, translucent and opaque (those of 1
// and 2 bytes then drawn from their unpacked rows), at random positions and clips: the
// bytes of the per-pixel reference.
TEST(LayerBlit, RunsOfAnyBytesMatchReference) {
  drawRandomAgainstReference(13, {1.0, 1.0, 0.5}, randomRuns);
}

// Copies side by side (abutting, apart and overlapping) of every pixel kind, translucent
// and opaque, at random positions and clips: the bytes of drawing each copy in turn.
TEST(LayerBlit, RepeatedCopiesMatchEachCopyInTurn) {
  std::mt19937 rng(91);
  const CColor color = variedPaletteColor();
  CLinearBitmap a, b;
  ASSERT_OK(a.setSize(96, 40, false));
  ASSERT_OK(b.setSize(96, 40, false));
  for (int round = 0; round < 400; ++round) {
    const int bpp = round % 4 == 0 ? 1 : round % 4 == 1 ? 2 : 4;
    const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 20);
    CImageLayer layer;
    Bytes data;
    if (round % 2) {
      randomRuns(rng, layer, data, w, h, bpp);
    } else {
      const std::vector<uint8_t> src = randomSource(rng, w, h, bpp);
      encodeLayer(layer, w, h, bpp, src, bpp == 1 ? 8 : bpp == 2 ? 16 : 32);
    }
    layer.x = int(rng() % 5) - 2;
    layer.y = int(rng() % 9) - 4;
    const double opacities[] = {1.0, 1.0, 0.5, 0.999};
    CLayerBlit blit;
    CLinearBitmap::prepareLayerBlit(blit, layer, color, true, opacities[rng() % 4]);
    const CIntRect clip = randomClip(rng, 96, 40);
    const int pitch = rng() % 4 == 0 ? w - 1 - int(rng() % 3) : w + int(rng() % 4);
    const int copies = 1 + int(rng() % 9);
    const int x = int(rng() % 100) - 40, y = int(rng() % 50) - 15;
    fillRandom(a, uint32_t(round));
    b.copyFrom(a);
    a.drawLayerRepeated(blit, x, y, pitch, copies, clip);
    for (int c = 0; c < copies; ++c) b.drawLayer(blit, x + c * pitch, y, clip);
    ASSERT_EQ(bitmapBytes(a), bitmapBytes(b)) << "round " << round << " bpp " << bpp << " pitch " << pitch;
  }
}

// The rows a layer keeps unpacked for its copies follow new pixels of the layer.
TEST(LayerBlit, RepeatedCopiesFollowNewPixels) {
  std::mt19937 rng(5);
  CLinearBitmap a, b;
  ASSERT_OK(a.setSize(64, 8, true));
  ASSERT_OK(b.setSize(64, 8, true));
  CImageLayer layer;
  CLayerBlit blit;
  for (int round = 0; round < 3; ++round) {
    encodeLayer(layer, 6, 4, 4, randomSource(rng, 6, 4, 4));
    CLinearBitmap::prepareLayerBlit(blit, layer, CColor(), true, 1.0);
    a.drawLayerRepeated(blit, 1, 2, 7, 8, CIntRect{0, 0, 64, 8});
    for (int c = 0; c < 8; ++c) b.drawLayer(blit, 1 + 7 * c, 2, CIntRect{0, 0, 64, 8});
    ASSERT_EQ(bitmapBytes(a), bitmapBytes(b)) << "round " << round;
  }
}

// The rows an opaque 1- or 2-byte layer keeps unpacked for drawing follow new pixels of
// the layer.
TEST(LayerBlit, UnpackedRowsFollowNewPixels) {
  std::mt19937 rng(6);
  CColor color;
  color.setColor(30, 160, 220, 0.5, 1.0, 0.0);
  CLinearBitmap a, b;
  ASSERT_OK(a.setSize(16, 8, true));
  ASSERT_OK(b.setSize(16, 8, true));
  for (int bpp : {1, 2}) {
    CImageLayer layer;
    CLayerBlit blit;
    for (int round = 0; round < 3; ++round) {
      encodeLayer(layer, 9, 5, bpp, randomSource(rng, 9, 5, bpp), bpp * 8);
      CLinearBitmap::prepareLayerBlit(blit, layer, color, true, 1.0);
      a.drawLayer(blit, 2, 1, CIntRect{0, 0, 16, 8});
      referenceDraw(b, blit, 2, 1, CIntRect{0, 0, 16, 8});
      ASSERT_EQ(bitmapBytes(a), bitmapBytes(b)) << "bpp " << bpp << " round " << round;
    }
  }
}

TEST(LayerBlit, RunsAndClipEdges) {
  CColor white = linearColor(255, 255, 255);
  CLinearBitmap b;
  ASSERT_OK(b.setSize(8200, 3, true));

  // A two-byte header of length 8,191 draws 8,191 pixels; a row with offset 0 is left alone.
  Bytes data = {2, 0, 10, 0, 0, 0, 0, 0, 0, 0, uint8_t(((8191 << 3) | 4 | 3) & 0xFF), uint8_t((8191 << 3) >> 8)};
  CImageLayer layer;
  layer.setup(0, 8191, 2, 0, 0, 0, 0, 0, 1, 128, nullptr, 8, 1.0, 0.0);
  layer.isEncoded = 1;
  layer.inPlaceData = data.data();
  layer.inPlaceSize = uint32_t(data.size());
  CLayerBlit blit;
  CLinearBitmap::prepareLayerBlit(blit, layer, white, true, 1.0);
  b.drawLayer(blit, 0, 0, CIntRect{0, 0, 8200, 3});
  EXPECT_EQ(*b.pixelAt(8190, 0), px(255, 255, 255));
  EXPECT_EQ(*b.pixelAt(8191, 0), px(0, 0, 0, 0));
  EXPECT_EQ(*b.pixelAt(0, 1), px(0, 0, 0, 0));

  // A clip that starts inside a solid run draws the rest of it with its one value; one
  // that ends inside a run reads nothing after it (the data ends there).
  ASSERT_OK(b.setSize(16, 1, true));
  CColor pal = linearColor(255, 0, 0);
  Bytes solid = {1, 0, 6, 0, 0, 0, (5 << 3) | 3, 200};  // 2-byte layer; the data ends after the solid run
  CImageLayer two;
  two.setup(0, 8, 1, 0, 0, 0, 0, 0, 2, 128, nullptr, 16, 1.0, 0.0);
  two.isEncoded = 1;
  std::vector<uint8_t> exact(solid.begin(), solid.end());
  two.inPlaceData = exact.data();
  two.inPlaceSize = uint32_t(exact.size());
  CLinearBitmap::prepareLayerBlit(blit, two, pal, true, 1.0);
  b.drawLayer(blit, 2, 0, CIntRect{4, 0, 3, 1});
  for (int x = 0; x < 16; ++x) EXPECT_EQ(*b.pixelAt(x, 0), (x >= 4 && x < 7) ? pal.palette[200] : px(0, 0, 0, 0)) << x;

  // A coverage layer drawn opaque with coverage 255 stops one short of white over
  // black; a full run stores the entry exactly.
  ASSERT_OK(b.setSize(4, 1, true));
  CImageLayer c;
  c.setup(0, 2, 1, 0, 0, 0, 0, 0, 1, 128, nullptr, 8, 1.0, 0.0);
  Bytes cdata = {1, 0, 6, 0, 0, 0, (1 << 3) | 1, 255, (1 << 3) | 2};
  c.isEncoded = 1;
  c.inPlaceData = cdata.data();
  c.inPlaceSize = uint32_t(cdata.size());
  CLinearBitmap::prepareLayerBlit(blit, c, white, true, 1.0);
  b.drawLayer(blit, 0, 0, CIntRect{0, 0, 4, 1});
  EXPECT_EQ(*b.pixelAt(0, 0), px(254, 254, 254, 0));
  EXPECT_EQ(*b.pixelAt(1, 0), px(255, 255, 255, 255));
}
