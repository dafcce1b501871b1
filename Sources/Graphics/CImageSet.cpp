// Image sets and bitmap fonts: reading and writing their files.
#include "Graphics/CImageSet.h"

#include <cstdio>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Graphics/CImageLayer.h"

namespace bvk {

namespace {
// A file of another format version loads as if empty: one log line says so.
void imageSetLogVersion(const char* what, uint32_t version, const char* outcome) {
  char line[128];
  std::snprintf(line, sizeof(line), "%s format version %u is not 1: %s", what, version, outcome);
  logText(line, true);
}
}  // namespace

// ---- image --------------------------------------------------------------------------

CImage::~CImage() { deleteLayers(); }

void CImage::deleteLayers() {
  for (int32_t i = layers.count - 1; i >= 0; --i)
    if (layers[i]) memDelete(layers[i]);
  layers.count = 0;
}

CError* CImage::read(CInputStream& stream) {
  deleteLayers();
  int16_t count = 0;
  if (CError* err = stream.readInt16(count)) return BVK_PASS(err);
  if (count <= 0) return nullptr;
  layers.ensure(count);
  for (int32_t i = 0; i < count; ++i) {
    CImageLayer* layer = memNew<CImageLayer>();
    layers.append(layer);
    if (CError* err = layer->read(stream)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CImage::write(COutputStream& stream) const {
  if (CError* err = stream.writeInt16(static_cast<int16_t>(static_cast<uint16_t>(layers.count & 0xFFFF))))
    return BVK_PASS(err);
  for (int32_t i = 0; i < layers.count; ++i)
    if (CError* err = layers[i]->write(stream)) return BVK_PASS(err);
  return nullptr;
}

// ---- image set ----------------------------------------------------------------------

CImageSet::~CImageSet() { clear(); }

uint32_t CImageSet::getTypeId() const { return streamId("imgs"); }

void CImageSet::clear() {
  for (int32_t i = images.count - 1; i >= 0; --i)
    if (images[i]) delete images[i];
  images.count = 0;
  names.destroy();
}

void CImageSet::setImage(uint32_t index, CImage* image) {
  const int32_t i = static_cast<int32_t>(index);
  if (i >= images.count) {
    images.ensure(i + 1);
    for (int32_t k = images.count; k <= i; ++k) images.data[k] = nullptr;
    images.count = i + 1;
  }
  if (images[i] && images[i] != image) delete images[i];
  images[i] = image;
}

int32_t CImageSet::findRange(const CString& name) const {
  if (name.length() == 0) return 0;
  if (const CImageSetRange* range = names.get(name)) return static_cast<int32_t>(range->first);
  char line[160];
  std::snprintf(line, sizeof(line), "Range not found <%s>", CString::copyNarrow(name).c_str());
  logText(line, true);
  return 0;
}

CError* CImageSet::read(CInputStream& stream) {
  if (CError* err = readSet(stream)) return BVK_PASS(err);
  return nullptr;
}

CError* CImageSet::readSet(CInputStream& stream) {
  clear();
  content.reset();
  uint32_t version = 0;
  if (CError* err = stream.readUInt32(version)) return BVK_PASS(err);
  if (version != 1) {
    imageSetLogVersion("Image set", version, "the set stays empty");
    return nullptr;
  }
  CByteArray bytes;
  if (CError* err = stream.readCompressedDataTOSK(bytes, 0)) return BVK_PASS(err);
  if (CError* err = readContent(static_cast<CByteArray&&>(bytes))) return BVK_PASS(err);
  return nullptr;
}

CError* CImageSet::readContent(CByteArray&& bytes) {
  clear();
  content = static_cast<CByteArray&&>(bytes);
  CMemoryReaderStatic in(content.data, content.size);
  uint32_t nameCount = 0;
  if (CError* err = in.readUInt32(nameCount)) return BVK_PASS(err);
  for (uint32_t i = 0; i < nameCount; ++i) {
    CString name;
    CImageSetRange range;
    if (CError* err = in.readString(name)) return BVK_PASS(err);
    if (CError* err = in.readUInt32(range.first)) return BVK_PASS(err);
    if (CError* err = in.readUInt32(range.second)) return BVK_PASS(err);
    names.insert(name, range);
  }
  uint32_t imageCount = 0;
  if (CError* err = in.readUInt32(imageCount)) return BVK_PASS(err);
  for (uint32_t i = 0; i < imageCount; ++i) {
    uint32_t index = 0;
    if (CError* err = in.readUInt32(index)) return BVK_PASS(err);
    if (index > maxImageIndex)
      return BVK_ERR(nullptr, "@bvkstr_CImageSet_read_BadIndex Image index %1 is out of range (at most %2).",
                     CString::fromInt64(index, 0, 10), CString::fromInt64(maxImageIndex, 0, 10));
    CImage* image = new CImage();
    if (CError* err = image->read(in)) {
      delete image;
      return BVK_PASS(err);
    }
    setImage(index, image);
  }
  return nullptr;
}

CError* CImageSet::write(COutputStream& stream) {
  if (CError* err = writeSet(stream)) return BVK_PASS(err);
  return nullptr;
}

CError* CImageSet::writeSet(COutputStream& stream) {
  if (CError* err = stream.writeUInt32(1)) return BVK_PASS(err);
  CWriteSeqBuffer buffer;
  if (CError* err = buffer.writeUInt32(static_cast<uint32_t>(names.count))) return BVK_PASS(err);
  for (auto* n = names.first(); n; n = names.next(n)) {
    CError* err = buffer.writeString(n->key);
    if (!err) err = buffer.writeUInt32(n->value.first);
    if (!err) err = buffer.writeUInt32(n->value.second);
    if (err) return BVK_PASS(err);
  }
  uint32_t used = 0;
  for (int32_t i = 0; i < images.count; ++i)
    if (images[i]) ++used;
  if (CError* err = buffer.writeUInt32(used)) return BVK_PASS(err);
  for (int32_t i = 0; i < images.count; ++i) {
    if (!images[i]) continue;
    if (CError* err = buffer.writeUInt32(static_cast<uint32_t>(i))) return BVK_PASS(err);
    if (CError* err = images[i]->write(buffer)) return BVK_PASS(err);
  }
  CByteArray bytes;
  buffer.moveTo(bytes);
  if (CError* err = stream.writeCompressedDataTOSK(bytes, 0)) return BVK_PASS(err);
  return nullptr;
}

// ---- font ---------------------------------------------------------------------------

uint32_t CFont::getTypeId() const { return streamId("font"); }

CError* CFont::read(CInputStream& stream) {
  uint32_t version = 0;
  if (CError* err = stream.readUInt32(version)) return BVK_PASS(err);
  if (version != 1) {
    imageSetLogVersion("Font", version, "the font is left as it was");
    return nullptr;
  }
  if (CError* err = readSet(stream)) return BVK_PASS(err);
  double* metrics[] = {&ascent, &descent, &spareMetric, &refHeight};
  for (double* m : metrics)
    if (CError* err = stream.readDouble(*m)) return BVK_PASS(err);
  return nullptr;
}

CError* CFont::write(COutputStream& stream) {
  if (CError* err = stream.writeUInt32(1)) return BVK_PASS(err);
  if (CError* err = writeSet(stream)) return BVK_PASS(err);
  const double metrics[] = {ascent, descent, spareMetric, refHeight};
  for (double m : metrics)
    if (CError* err = stream.writeDouble(m)) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
