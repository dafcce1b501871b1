// Colour palettes: the perceptual and linear ramps, hue conversion and the record.
#include "Graphics/CColor.h"

#include <cmath>
#include <cstring>

#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

CColor::CColor(const CColor& other) : opacity(other.opacity), changeCount(other.changeCount) {
  if (other.palette) {
    ensurePalette();
    std::memcpy(palette, other.palette, sizeof(Pixel32) * paletteSize);
  }
}

CColor& CColor::operator=(const CColor& other) {
  if (this != &other) {
    opacity = other.opacity;
    changeCount = other.changeCount;
    if (other.palette) {
      ensurePalette();
      std::memcpy(palette, other.palette, sizeof(Pixel32) * paletteSize);
    } else if (palette) {
      memFree(palette);
      palette = nullptr;
    }
  }
  return *this;
}

CColor::~CColor() {
  if (palette) memFree(palette);
}

void CColor::ensurePalette() {
  if (!palette) palette = static_cast<Pixel32*>(memAlloc(sizeof(Pixel32) * paletteSize));
}

Pixel32 CColor::entryOrWhite(uint32_t index) const {
  if (index < static_cast<uint32_t>(paletteSize) && palette) {
    Pixel32 p = palette[index];
    p.a = 255;
    return p;
  }
  return Pixel32{255, 255, 255, 255};
}

void CColor::hueToRgb(double out[3], double hue) {
  double h = hue;
  if (!(h < 1.0)) h = 1.0;  // also NaN
  if (h < 0.0) h = 0.0;
  const double v = 6.0 * h;
  const double fl = std::floor(v);
  const int sector = static_cast<int>(fl) % 6;
  const double f = v - fl;
  const double g = std::fabs(1.0 - f);
  double r = 0, gr = 0, b = 0;
  switch (sector) {
    case 0: r = 1, gr = f, b = 0; break;
    case 1: r = g, gr = 1, b = 0; break;
    case 2: r = 0, gr = 1, b = f; break;
    case 3: r = 0, gr = g, b = 1; break;
    case 4: r = f, gr = 0, b = 1; break;
    default: r = 1, gr = 0, b = g; break;
  }
  out[0] = r;
  out[1] = gr;
  out[2] = b;
}

namespace {

double colorLabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

double colorLabFInv(double f) {
  const double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 16.0 / 116.0) / 7.787;
}

double colorLinear(double c) {
  const double v = c / 255.0;
  return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : c / (255.0 * 12.92);
}

double colorGamma(double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c; }

uint8_t colorClampByte(double c) {
  double v = c / 255.0;
  if (!(v > 0.0)) v = 0.0;  // negative or undefined
  if (v > 1.0) v = 1.0;
  return static_cast<uint8_t>(std::floor(255.0 * v + 0.5));
}

}  // namespace

void CColor::rgbToLab(const double in[3], CColorLab& out) {
  const double R = colorLinear(in[0]), G = colorLinear(in[1]), B = colorLinear(in[2]);
  const double X = 41.24 * R + 35.76 * G + 18.05 * B;
  const double Y = 21.26 * R + 71.52 * G + 7.22 * B;
  const double Z = 1.93 * R + 11.92 * G + 95.05 * B;
  const double fx = colorLabF(X / 95.047), fy = colorLabF(Y / 100.0), fz = colorLabF(Z / 108.883);
  out.L = 116.0 * fy - 16.0;
  out.a = 500.0 * (fx - fy);
  out.b = 200.0 * (fy - fz);
}

void CColor::labToRgb(const CColorLab& in, double out[3]) {
  const double fy = (in.L + 16.0) / 116.0;
  const double fx = fy + in.a / 500.0;
  const double fz = fy - in.b / 200.0;
  const double X = 0.95047 * colorLabFInv(fx), Y = colorLabFInv(fy), Z = 1.08883 * colorLabFInv(fz);
  const double R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  const double G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  const double B = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
  out[0] = colorGamma(R) * 255.0;
  out[1] = colorGamma(G) * 255.0;
  out[2] = colorGamma(B) * 255.0;
}

void CColor::setColor(int32_t red, int32_t green, int32_t blue, double contrast, double newOpacity,
                      double brightness) {
  ++changeCount;
  ensurePalette();
  opacity = newOpacity;
  const double e = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
  const double base[3] = {static_cast<double>(red), static_cast<double>(green), static_cast<double>(blue)};
  CColorLab lab;
  rgbToLab(base, lab);
  lab.L += brightness;
  for (int32_t i = 0; i < paletteSize; ++i) {
    const double k = i < 9 ? 8.0 : static_cast<double>(i);
    const CColorLab step{lab.L * std::pow(k / 255.0, e), lab.a, lab.b};
    double rgb[3];
    labToRgb(step, rgb);
    palette[i] = Pixel32{colorClampByte(rgb[0]), colorClampByte(rgb[1]), colorClampByte(rgb[2]), 255};
  }
}

void CColor::setLinear(int32_t red, int32_t green, int32_t blue) {
  ++changeCount;
  ensurePalette();
  opacity = 1.0;
  for (int32_t i = 0; i < paletteSize; ++i) {
    const double t = i / 255.0;
    palette[i] = Pixel32{static_cast<uint8_t>(std::floor(t * red + 0.5)), static_cast<uint8_t>(std::floor(t * green + 0.5)),
                         static_cast<uint8_t>(std::floor(t * blue + 0.5)), 255};
  }
}

void CColor::fillTable(const Pixel32& pixel) {
  ensurePalette();
  if (!palette) return;
  for (int32_t i = 0; i < paletteSize; ++i) palette[i] = pixel;
}

CError* CColor::read(CInputStream& stream) {
  double newOpacity = 0.0;
  if (CError* err = stream.readDouble(newOpacity)) return BVK_PASS(err);
  opacity = newOpacity;
  uint8_t planes[3 * paletteSize];
  if (CError* err = stream.read(planes, sizeof(planes))) return BVK_PASS(err);
  ensurePalette();
  for (int32_t i = 0; i < paletteSize; ++i)
    palette[i] = Pixel32{planes[i], planes[paletteSize + i], planes[2 * paletteSize + i], 255};
  return nullptr;
}

CError* CColor::write(COutputStream& stream) const {
  uint8_t planes[3 * paletteSize];
  if (palette) {
    for (int32_t i = 0; i < paletteSize; ++i) {
      planes[i] = palette[i].r;
      planes[paletteSize + i] = palette[i].g;
      planes[2 * paletteSize + i] = palette[i].b;
    }
  } else {
    std::memset(planes, 0, sizeof(planes));
  }
  if (CError* err = stream.writeDouble(opacity)) return BVK_PASS(err);
  if (CError* err = stream.write(planes, sizeof(planes))) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
