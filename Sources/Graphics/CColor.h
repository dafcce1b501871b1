// Colours: a ramp of 256 RGBA entries from dark to the full colour, plus an opacity.
// Everything on screen is drawn by looking a per-pixel intensity (0..255) up in a
// colour's palette, so one grey-scale picture can take any colour of the scheme.
#pragma once
#include <cstdint>

namespace bvk {

class CError;
class CInputStream;
class COutputStream;

// One 32-bit pixel, bytes in memory order red, green, blue and a fourth byte (255
// wherever a whole pixel is stored from a colour). Palette entries have the same layout,
// so an entry can be stored into a bitmap unchanged.
struct Pixel32 {
  uint8_t r, g, b, a;
};
static_assert(sizeof(Pixel32) == 4, "Pixel32 is four bytes");

// CIE 1976 L*a*b*.
struct CColorLab {
  double L = 0.0;
  double a = 0.0;
  double b = 0.0;
};

class CColor {
 public:
  static constexpr int32_t paletteSize = 256;
  // Bytes of the serialised form: the opacity and three planes of 256 bytes.
  static constexpr uint32_t recordSize = 8 + 3 * 256;

  double opacity = 1.0;        // applied when the colour is drawn; never clamped here
  Pixel32* palette = nullptr;  // 256 entries (pooled block) once filled; alpha always 255
  uint32_t changeCount = 0;    // bumped by setColor and setLinear, not by read

  CColor() = default;
  CColor(const CColor& other);
  CColor& operator=(const CColor& other);
  ~CColor();

  // Perceptual ramp: entry i has the lightness L*(base + brightness) x (max(i, 8)/255)^e
  // with e = (2 - 2 contrast)^2 and the a*, b* of the base colour, clipped to sRGB.
  void setColor(int32_t red, int32_t green, int32_t blue, double contrast, double opacity, double brightness);
  // Linear ramp: channel byte of entry i = floor(i/255 x c + 0.5); opacity 1.
  void setLinear(int32_t red, int32_t green, int32_t blue);
  // Every entry the same pixel (its fourth byte as given); the opacity and the change
  // count stay as they are.
  void fillTable(const Pixel32& pixel);

  // A fully saturated colour of full value for a hue in 0..1 (red, green, blue in 0..1).
  static void hueToRgb(double out[3], double hue);
  // sRGB (0..255 per channel, D65 white) to L*a*b* and back (the result not clamped).
  static void rgbToLab(const double in[3], CColorLab& out);
  static void labToRgb(const CColorLab& in, double out[3]);

  // The 776-byte record: opacity (f64), then the red, green and blue planes.
  [[nodiscard]] CError* read(CInputStream& stream);
  // A colour whose palette was never filled writes three zero planes.
  [[nodiscard]] CError* write(COutputStream& stream) const;

  // The pixel of entry index with 255 as its fourth byte; white when the index is
  // 256 or more or there is no palette.
  Pixel32 entryOrWhite(uint32_t index) const;

 private:
  void ensurePalette();
};

}  // namespace bvk
