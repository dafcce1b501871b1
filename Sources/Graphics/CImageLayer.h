// Image layers: one rectangle of pixels of an image, stored either raw or as run-length
// encoded rows, drawn in one colour of the view's colour slots (the slot of its kind).
//
// Stored pixel kinds (bytesPerPixel):
//   1  coverage byte              drawn in palette entry 255 at that coverage
//   2  value byte, alpha byte     drawn in palette entry [value]
//   4  red, green, blue, alpha    the colour bytes themselves
//
// Run-length rows (the pixel data of an encoded layer):
//   u16 row count (low 16 bits of height), i32 offset of each row's first run (0: the
//   row has no visible pixel), then the runs. A run header is one byte for lengths
//   1..31 (bits 0-1 type, bit 2 = 0, bits 3-7 length) or two bytes little-endian for
//   32..8,191 (bit 2 = 1, bits 3-15 length). Types, with C = 4 for 4-byte layers and
//   bytesPerPixel - 1 otherwise: 0 skip (no data), 1 alpha (length x bytesPerPixel
//   bytes), 2 opaque (length x C bytes), 3 solid (C bytes once).
#pragma once
#include <atomic>
#include <cstdint>

#include "Core/Memory/CArray.h"

namespace bvk {

class CError;
class CInputStream;
class COutputStream;

// The stored part of a layer. Serialised (little-endian): f64 scale; i16 width, height,
// x, y, extraWidth, extraHeight, alignment, meanValue; f64 advance; i16 bytesPerPixel;
// u8 isEncoded; u32 n; n bytes of pixel data.
class CImageLayerData {
 public:
  static constexpr uint32_t headerSize = 39;
  static constexpr int32_t maxRunLength = 8191;

  double scale = 1.0;     // the user-interface scale the pixels were made for
  double invScale = 1.0;  // 1 / scale, never stored
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;  // top-left corner relative to the image origin
  int32_t extraWidth = 0, extraHeight = 0;
  int32_t alignment = 0;  // bits 0-1 horizontal, 2-3 vertical: 0 start, 1 centre, 2 end
  int32_t meanValue = 128;
  double advance = 0.0;  // glyph advance in layer pixels
  int32_t bytesPerPixel = 1;
  uint8_t isEncoded = 0;
  CByteArray pixelData;                  // owned pixel data, empty when in place
  const uint8_t* inPlaceData = nullptr;  // pixel data inside a loaded resource
  uint32_t inPlaceSize = 0;

  CImageLayerData() = default;
  CImageLayerData(const CImageLayerData&) = delete;
  CImageLayerData& operator=(const CImageLayerData&) = delete;

  const uint8_t* getPixelData() const { return inPlaceData ? inPlaceData : pixelData.data; }
  uint32_t getPixelDataSize() const {
    return inPlaceData ? inPlaceSize : static_cast<uint32_t>(pixelData.size > 0 ? pixelData.size : 0);
  }

  // Reads the stored fields. From a stream over memory the pixel data stays in place.
  // A record whose bytes per pixel are not 1, 2 or 4, whose size or scale is invalid,
  // whose raw pixels are too few, or whose row offsets and runs do not fit the data is
  // refused with an error; the layer is then left without pixels.
  [[nodiscard]] CError* read(CInputStream& stream);
  [[nodiscard]] CError* write(COutputStream& stream) const;

  // Whether encoded pixel data is well formed for the geometry: every row offset is 0
  // or lies behind the offset table, and the runs of every row cover exactly `width`
  // pixels with their headers and data inside the n bytes. On failure *badRow is the
  // first damaged row (-1 for a too short offset table).
  static bool checkRows(const uint8_t* data, uint32_t n, int32_t width, int32_t height, int32_t bytesPerPixel,
                        int32_t* badRow);

  // A run's header in a row of encoded pixels: a byte (bits 0-1 the run type, bit 2 a
  // second length byte, the length from bit 3), read at p, which moves past it.
  struct CRunHeader {
    int32_t type;
    int32_t length;
  };
  static CRunHeader readRunHeader(const uint8_t*& p) {
    uint32_t header = *p++;
    if (header & 4) header |= static_cast<uint32_t>(*p++) << 8;
    return {static_cast<int32_t>(header & 3), static_cast<int32_t>(header >> 3)};
  }

 protected:
  void dropPixels();
};

// Geometry of a scaled copy: its size and origin, and where copy pixel (i, j) samples
// the layer: (offsetX + i x step, offsetY + j x step).
struct CScaledGeometry {
  int32_t width = 0, height = 0, x = 0, y = 0;
  double offsetX = 0.0, offsetY = 0.0, step = 1.0;
};

class CImageLayer : public CImageLayerData {
 public:
  int32_t kind = 0;  // the colour slot the layer is drawn in
  CArray<CImageLayer*> copies;  // owned encoded copies at distinct scale factors

  CImageLayer() = default;
  ~CImageLayer();

  // i16 kind, then the stored fields.
  [[nodiscard]] CError* read(CInputStream& stream);
  [[nodiscard]] CError* write(COutputStream& stream) const;

  // Fields of a layer built at run time (then filled by setPixels). A negative
  // meanValue is derived from the source pixels.
  void setup(int32_t kind, int32_t width, int32_t height, int32_t x, int32_t y, int32_t extraWidth,
             int32_t extraHeight, int32_t alignment, int32_t bytesPerPixel, int32_t meanValue,
             const uint8_t* pixels, int32_t sourceBits, double scale, double advance);
  // Encodes height rows of width packed source pixels (sourceBits per pixel) into the
  // run-length rows, as the owned pixel data. Bytes per pixel other than 1, 2 and 4
  // encode a transparent layer.
  void setPixels(const uint8_t* pixels, int32_t sourceBits);

  // The layer to draw at a scale factor: itself when encoded, else its encoded copy
  // for exactly that factor, built on first request (safe from several threads).
  CImageLayer* getScaled(double factor);
  void calcScaledGeometry(double factor, CScaledGeometry& out) const;

  // Empties the stored fields; kind and copies stay.
  void clear();

  // The rows of an encoded layer unpacked for drawing them with one kernel call a row
  // (CLinearBitmap::drawLayer for 1 and 2 bytes per pixel, drawLayerRepeated for the
  // copies side by side of 4): height bytes, 1 for a row with a visible pixel, then per
  // row (bytesPerPixel + 1) x width bytes: its pixels' values, then a byte per pixel, 1
  // where a run of whole pixels or of one colour stores the pixel and 0 where it is
  // blended. The values: 4 bytes per pixel, a run's own pixels (those of a one-colour
  // run its pixel with the fourth byte 255); 2, a plane of palette indexes then one of
  // alphas; 1, the coverage bytes. A transparent pixel's values are 0. Built on first
  // request (safe from several threads) and kept until the pixels change; null for a
  // raw layer and above maxUnpackedPixels.
  static constexpr int64_t maxUnpackedPixels = 262144;
  const uint8_t* getUnpackedRows() const;

  // The mean value rule of setup for packed pixels.
  static int32_t deriveMeanValue(int32_t width, int32_t height, const uint8_t* pixels, int32_t sourceBits);
  // Deletes the pooled resamplers (also done at process exit).
  static void releaseResamplerPool();

 private:
  void dropUnpackedRows();
  mutable std::atomic<uint8_t*> unpackedRows{nullptr};
};

}  // namespace bvk
