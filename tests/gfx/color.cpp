// Colour palettes: the perceptual and linear ramps, hues and the colour record.
#include "GfxTestSupport.h"

using namespace bvk;
using namespace gfxtest;

TEST(Color, PerceptualRampOfGreyAndRed) {
  CColor grey;
  grey.setColor(69, 69, 69, 0.5, 1.0, 0.0);
  ASSERT_NE(grey.palette, nullptr);
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(grey.palette[i], px(3, 3, 3)) << i;
  EXPECT_EQ(grey.palette[9], px(4, 4, 4));
  EXPECT_EQ(grey.palette[128], px(37, 37, 37));
  EXPECT_EQ(grey.palette[255], px(69, 69, 69));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(grey.palette[i].r, grey.palette[i].g) << i;
    EXPECT_EQ(grey.palette[i].g, grey.palette[i].b) << i;
  }
  EXPECT_EQ(grey.changeCount, 1u);
  EXPECT_EQ(grey.opacity, 1.0);

  // A saturated colour keeps its chroma at the dark end, clipped to the gamut.
  CColor red;
  red.setColor(255, 0, 0, 0.5, 0.25, 0.0);
  EXPECT_EQ(red.palette[0], px(95, 0, 0));
  EXPECT_EQ(red.palette[128], px(167, 0, 0));
  EXPECT_EQ(red.palette[255], px(255, 0, 0));
  EXPECT_EQ(red.opacity, 0.25);
}

TEST(Color, LightnessFollowsThePowerCurve) {
  CColor c;
  // A neutral base stays inside the gamut, so only byte rounding moves L*.
  c.setColor(150, 150, 150, 0.5, 1.0, 0.0);
  const double base[3] = {150, 150, 150};
  CColorLab lab;
  CColor::rgbToLab(base, lab);
  for (int i : {9, 64, 200}) {
    const double in[3] = {double(c.palette[i].r), double(c.palette[i].g), double(c.palette[i].b)};
    CColorLab got;
    CColor::rgbToLab(in, got);
    EXPECT_NEAR(got.L, lab.L * i / 255.0, 0.5) << i;
  }
  // A brightness above 100 L* saturates the top of the ramp; contrast changes the curve.
  c.setColor(200, 200, 200, 0.5, 1.0, 60.0);
  EXPECT_EQ(c.palette[255], px(255, 255, 255));
  CColor steep, flat;
  steep.setColor(200, 200, 200, 0.2, 1.0, 0.0);
  flat.setColor(200, 200, 200, 0.8, 1.0, 0.0);
  EXPECT_LT(steep.palette[128].r, flat.palette[128].r);
  EXPECT_EQ(c.changeCount, 2u);
}

TEST(Color, LinearRampAndHues) {
  CColor c;
  c.opacity = 0.3;
  c.setLinear(255, 0, 0);
  EXPECT_EQ(c.palette[128], px(128, 0, 0));
  EXPECT_EQ(c.palette[0], px(0, 0, 0));
  EXPECT_EQ(c.opacity, 1.0);

  struct Case {
    double hue;
    double r, g, b;
  };
  const Case cases[] = {{1.0, 1, 0, 0}, {0.0, 1, 0, 0}, {0.5, 0, 1, 1}, {-3.0, 1, 0, 0}, {1.0 / 12, 1, 0.5, 0},
                        {0.75, 0.5, 0, 1}, {std::nan(""), 1, 0, 0}};
  for (const Case& k : cases) {
    double rgb[3];
    CColor::hueToRgb(rgb, k.hue);
    EXPECT_NEAR(rgb[0], k.r, 1e-12) << k.hue;
    EXPECT_NEAR(rgb[1], k.g, 1e-12) << k.hue;
    EXPECT_NEAR(rgb[2], k.b, 1e-12) << k.hue;
  }
}

TEST(Color, RecordRoundTripAndPartialRead) {
  CColor c;
  c.setColor(10, 200, 90, 0.4, 0.75, 3.0);
  CWriteSeqBuffer out;
  ASSERT_OK(c.write(out));
  Bytes bytes = bufferBytes(out);
  ASSERT_EQ(bytes.size(), 776u);
  // Planes, not interleaved triples.
  EXPECT_EQ(bytes[8 + 255], c.palette[255].r);
  EXPECT_EQ(bytes[264 + 255], c.palette[255].g);
  EXPECT_EQ(bytes[520 + 255], c.palette[255].b);

  CColor back;
  back.changeCount = 7;
  CMemoryReader in(bytes.data(), int32_t(bytes.size()));
  ASSERT_OK(back.read(in));
  EXPECT_EQ(back.opacity, 0.75);
  EXPECT_EQ(std::memcmp(back.palette, c.palette, 1024), 0);
  EXPECT_EQ(back.changeCount, 7u);

  // Red plane counting up, green zero: entry i = (i, 0, blue[i]).
  for (int i = 0; i < 256; ++i) {
    bytes[8 + i] = uint8_t(i);
    bytes[264 + i] = 0;
  }
  CMemoryReader in2(bytes.data(), int32_t(bytes.size()));
  ASSERT_OK(back.read(in2));
  for (int i : {0, 77, 255}) EXPECT_EQ(back.palette[i], px(uint8_t(i), 0, bytes[520 + i])) << i;

  // A short plane keeps the palette but the opacity is already replaced; a short
  // opacity keeps everything.
  const Bytes before(reinterpret_cast<uint8_t*>(back.palette), reinterpret_cast<uint8_t*>(back.palette) + 1024);
  std::memcpy(bytes.data(), "\0\0\0\0\0\0\xE0\x3F", 8);  // 0.5
  CMemoryReader shortPlanes(bytes.data(), 500);
  EXPECT_EQ(streamtest::message(back.read(shortPlanes)).rfind("Premature end of memory resource while reading", 0), 0u);
  EXPECT_EQ(back.opacity, 0.5);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(back.palette), reinterpret_cast<uint8_t*>(back.palette) + 1024), before);
  CMemoryReader shortOpacity(bytes.data(), 4);
  EXPECT_FALSE(streamtest::message(back.read(shortOpacity)).empty());
  EXPECT_EQ(back.opacity, 0.5);

  // A colour never filled writes zero planes.
  CColor empty;
  CWriteSeqBuffer out2;
  ASSERT_OK(empty.write(out2));
  const Bytes zero = bufferBytes(out2);
  ASSERT_EQ(zero.size(), 776u);
  EXPECT_EQ(Bytes(zero.begin() + 8, zero.end()), Bytes(768, 0));
}
