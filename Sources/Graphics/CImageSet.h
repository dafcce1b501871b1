// Image sets and bitmap fonts: numbered images (stacks of layers) with named ranges,
// read from compiled-in data sets.
//
// Image set file: u32 version 1, then one TOSK block with id 0 holding the content:
//   u32 N, N x {string name, u32 first image index, u32 second value},
//   u32 M, M x {u32 image index, i16 layer count L, L x {i16 kind, layer data}}.
// Font file: u32 version 1, an image set file, four f64 metrics (ascent, descent,
// spare, reference height).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Streams/CDataSet.h"

namespace bvk {

class CImageLayer;
class CByteArray;

struct CImageSetRange {
  uint32_t first = 0;   // first image index of the range
  uint32_t second = 0;  // stored and written back only
};

class CImage : public CCheckedObject {
 public:
  CArray<CImageLayer*> layers;  // owned, drawn in order

  CImage() = default;
  ~CImage() override;
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  [[nodiscard]] CError* read(CInputStream& stream);
  [[nodiscard]] CError* write(COutputStream& stream) const;
  void deleteLayers();
};

class CImageSet : public CDataSet {
 public:
  // Image indexes from this value on are refused by the reader.
  static constexpr uint32_t maxImageIndex = 0x10FFFF;

  CArray<CImage*> images;  // owned; slots may be null
  CPoolStringMap<CImageSetRange> names;
  CByteArray content;  // decompressed content of the last read; layers point into it

  CImageSet() = default;
  ~CImageSet() override;
  CImageSet(const CImageSet&) = delete;
  CImageSet& operator=(const CImageSet&) = delete;

  uint32_t getTypeId() const override;
  // A version other than 1 leaves the set empty, logs a line and reports success.
  [[nodiscard]] CError* read(CInputStream& stream) override;
  [[nodiscard]] CError* write(COutputStream& stream) override;

  // Parses decompressed content, taking over the bytes (layers keep pointing into them).
  [[nodiscard]] CError* readContent(CByteArray&& bytes);
  // Stores an owned image at an index, replacing (and deleting) an image already there.
  void setImage(uint32_t index, CImage* image);
  // The image at an index, or null.
  CImage* getImage(int32_t index) const {
    return index >= 0 && index < images.count ? images[index] : nullptr;
  }
  // The first image of a named range; 0 for an empty name, and 0 with a log line for a
  // name that is not there.
  int32_t findRange(const CString& name) const;
  // Deletes every image and empties the name map.
  void clear();

 protected:
  [[nodiscard]] CError* readSet(CInputStream& stream);
  [[nodiscard]] CError* writeSet(COutputStream& stream);
};

class CFont : public CImageSet {
 public:
  double ascent = 0.0;
  double descent = 0.0;
  double spareMetric = 0.0;
  double refHeight = 0.0;

  uint32_t getTypeId() const override;
  // A font version other than 1 leaves the font as it was, logs a line and reports
  // success.
  [[nodiscard]] CError* read(CInputStream& stream) override;
  [[nodiscard]] CError* write(COutputStream& stream) override;
};

}  // namespace bvk
