// Image layers: stored fields, the run-length encoder and the scaled copies.
#include "Graphics/CImageLayer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Core/Streams/CStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Graphics/CImageResampler.h"
#include "Graphics/CRecordBytes.h"
#include "Platform/CSpinLock.h"

namespace bvk {

namespace {

inline int16_t layerLow16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

// Sane scale factors of a stored layer.
constexpr double layerMinScale = 1.0 / 1024.0;
constexpr double layerMaxScale = 1024.0;

CString layerReal(double v) {
  char text[40];
  std::snprintf(text, sizeof(text), "%g", v);
  return CString(text);
}

}  // namespace

// ---- stored fields ------------------------------------------------------------------

void CImageLayerData::dropPixels() {
  pixelData.reset();
  inPlaceData = nullptr;
  inPlaceSize = 0;
}

bool CImageLayerData::checkRows(const uint8_t* data, uint32_t n, int32_t width, int32_t height, int32_t bpp,
                                int32_t* badRow) {
  *badRow = -1;
  const uint64_t table = 2 + 4 * static_cast<uint64_t>(height);
  if (height < 0 || width < 0 || table > n) return false;
  const uint64_t c = bpp == 4 ? 4 : static_cast<uint64_t>(bpp - 1);
  for (int32_t r = 0; r < height; ++r) {
    *badRow = r;
    int32_t offset;
    std::memcpy(&offset, data + 2 + 4 * static_cast<size_t>(r), 4);
    if (offset == 0) continue;
    if (offset < 0 || static_cast<uint64_t>(offset) < table || static_cast<uint64_t>(offset) >= n) return false;
    uint64_t pos = static_cast<uint64_t>(offset);
    int64_t covered = 0;
    while (covered < width) {
      if (pos >= n) return false;
      uint32_t header = data[pos++];
      if (header & 4) {
        if (pos >= n) return false;
        header |= static_cast<uint32_t>(data[pos++]) << 8;
      }
      const uint64_t length = header >> 3;
      uint64_t bytes = 0;
      switch (header & 3) {
        case 1: bytes = length * static_cast<uint64_t>(bpp); break;
        case 2: bytes = length * c; break;
        case 3: bytes = c; break;
        default: break;
      }
      if (bytes > n - pos) return false;
      pos += bytes;
      covered += static_cast<int64_t>(length);
    }
    if (covered != width) return false;
  }
  *badRow = -1;
  return true;
}

CError* CImageLayerData::read(CInputStream& stream) {
  double s = 0.0;
  if (CError* err = stream.readDouble(s)) return BVK_PASS(err);
  scale = s;
  invScale = 1.0 / s;
  int32_t* fields[] = {&width, &height, &x, &y, &extraWidth, &extraHeight, &alignment, &meanValue};
  for (int32_t* f : fields) {
    int16_t v = 0;
    if (CError* err = stream.readInt16(v)) return BVK_PASS(err);
    *f = v;
  }
  if (CError* err = stream.readDouble(advance)) return BVK_PASS(err);
  int16_t bpp = 0;
  if (CError* err = stream.readInt16(bpp)) return BVK_PASS(err);
  bytesPerPixel = bpp;
  if (CError* err = stream.readUInt8(isEncoded)) return BVK_PASS(err);

  uint32_t size = 0;
  if (CError* err = readRecordBytes(stream, pixelData, inPlaceData, size)) return BVK_PASS(err);
  inPlaceSize = inPlaceData ? size : 0;

  // The blit and the resampler trust what they are given: a damaged record stops here.
  CError* bad = nullptr;
  const uint32_t n = getPixelDataSize();
  int32_t badRow = -1;
  if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) {
    bad = BVK_ERR(nullptr, "@bvkstr_CImageLayerData_read_BadBytesPerPixel Unsupported bytes per pixel %1 in image layer.",
                  decimalText(bytesPerPixel));
  } else if (width < 0 || height < 0 || !(scale >= layerMinScale && scale <= layerMaxScale)) {
    bad = BVK_ERR(nullptr, "@bvkstr_CImageLayerData_read_BadGeometry Invalid image layer geometry %1 x %2 at scale %3.",
                  decimalText(width), decimalText(height), layerReal(scale));
  } else if (isEncoded > 1) {
    bad = BVK_ERR(nullptr, "@bvkstr_CImageLayerData_read_BadEncoding Invalid encoding flag %1 in image layer.",
                  decimalText(isEncoded));
  } else if (!isEncoded) {
    const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bytesPerPixel);
    if (n != 0 && n < needed)
      bad = BVK_ERR(nullptr,
                    "@bvkstr_CImageLayerData_read_ShortPixels Raw image layer data of %1 bytes is too short for %2 x %3 "
                    "pixels.",
                    decimalText(n), decimalText(width), decimalText(height));
  } else if (!checkRows(getPixelData(), n, width, height, bytesPerPixel, &badRow)) {
    bad = BVK_ERR(nullptr, "@bvkstr_CImageLayerData_read_BadRows Damaged run-length rows in image layer (row %1, %2 bytes).",
                  decimalText(badRow), decimalText(n));
  }
  if (bad) {
    dropPixels();
    width = 0;
    height = 0;
    return bad;
  }
  return nullptr;
}

CError* CImageLayerData::write(COutputStream& stream) const {
  if (CError* err = stream.writeDouble(scale)) return BVK_PASS(err);
  const int32_t fields[] = {width, height, x, y, extraWidth, extraHeight, alignment, meanValue};
  for (int32_t f : fields)
    if (CError* err = stream.writeInt16(layerLow16(f))) return BVK_PASS(err);
  if (CError* err = stream.writeDouble(advance)) return BVK_PASS(err);
  if (CError* err = stream.writeInt16(layerLow16(bytesPerPixel))) return BVK_PASS(err);
  if (CError* err = stream.writeUInt8(isEncoded)) return BVK_PASS(err);
  if (CError* err = writeRecordBytes(stream, pixelData, inPlaceData, inPlaceSize)) return BVK_PASS(err);
  return nullptr;
}

// ---- layer --------------------------------------------------------------------------

CImageLayer::~CImageLayer() {
  dropUnpackedRows();
  for (int32_t i = copies.count - 1; i >= 0; --i)
    if (copies[i]) memDelete(copies[i]);
}

CError* CImageLayer::read(CInputStream& stream) {
  int16_t k = 0;
  if (CError* err = stream.readInt16(k)) return BVK_PASS(err);
  kind = k;
  dropUnpackedRows();
  if (CError* err = CImageLayerData::read(stream)) return BVK_PASS(err);
  return nullptr;
}

CError* CImageLayer::write(COutputStream& stream) const {
  const int16_t k = layerLow16(kind);
  if (CError* err = stream.write(&k, 2)) return BVK_PASS(err);
  if (CError* err = CImageLayerData::write(stream)) return BVK_PASS(err);
  return nullptr;
}

void CImageLayer::clear() {
  dropUnpackedRows();
  scale = 1.0;
  invScale = 1.0;
  width = height = x = y = extraWidth = extraHeight = alignment = 0;
  meanValue = 128;
  advance = 0.0;
  bytesPerPixel = 1;
  isEncoded = 0;
  dropPixels();
}

int32_t CImageLayer::deriveMeanValue(int32_t w, int32_t h, const uint8_t* pixels, int32_t sourceBits) {
  if (sourceBits == 32) {
    if (w < 2 || h < 2 || !pixels) return 255;
    const int32_t cx = w - 1 < 6 ? w - 1 : 6;
    const int32_t cy = h - 1 < 6 ? h - 1 : 6;
    int64_t sum = 0;
    for (int32_t r = 1; r <= cy; ++r)
      for (int32_t c = 1; c <= cx; ++c) sum += pixels[(static_cast<size_t>(r) * static_cast<size_t>(w) + c) * 4];
    const double mean = static_cast<double>(sum) / static_cast<double>(cx * cy);
    return static_cast<int32_t>(std::floor(mean + 0.5));
  }
  if (static_cast<int64_t>(w) * h != 0 && pixels) return pixels[0];
  return 255;
}

void CImageLayer::setup(int32_t newKind, int32_t w, int32_t h, int32_t px, int32_t py, int32_t extraW, int32_t extraH,
                        int32_t align, int32_t bpp, int32_t mean, const uint8_t* pixels, int32_t sourceBits,
                        double newScale, double newAdvance) {
  dropUnpackedRows();
  kind = newKind;
  scale = newScale;
  invScale = 1.0 / newScale;
  width = w;
  height = h;
  x = px;
  y = py;
  extraWidth = extraW;
  extraHeight = extraH;
  alignment = align;
  advance = newAdvance;
  bytesPerPixel = bpp;
  isEncoded = 0;
  meanValue = mean >= 0 ? mean : deriveMeanValue(w, h, pixels, sourceBits);
}

namespace {

// Run writer of the encoder.
struct CLayerRunWriter {
  CWriteSeqBuffer out;
  int32_t bpp = 1;
  int32_t c = 0;  // bytes of an opaque pixel

  // The buffer grows in memory and never fails: its null results are dropped.
  void writeRun(int32_t length, int32_t type, const uint8_t* data, uint32_t dataBytes) {
    const uint32_t header = (static_cast<uint32_t>(length) << 3) | static_cast<uint32_t>(type);
    if (length <= 31) {
      const uint8_t h = static_cast<uint8_t>(header);
      CError::destroy(out.write(&h, 1));
    } else {
      const uint8_t h[2] = {static_cast<uint8_t>((header | 4) & 0xFF), static_cast<uint8_t>(header >> 8)};
      CError::destroy(out.write(h, 2));
    }
    if (dataBytes) CError::destroy(out.write(data, dataBytes));
  }
};

}  // namespace

void CImageLayer::setPixels(const uint8_t* pixels, int32_t sourceBits) {
  dropUnpackedRows();
  isEncoded = 1;
  inPlaceData = nullptr;
  inPlaceSize = 0;
  const int32_t h = height > 0 ? height : 0;
  const int32_t w = width > 0 ? width : 0;
  const uint32_t tableBytes = 2 + 4 * static_cast<uint32_t>(h);
  const bool supported = bytesPerPixel == 1 || bytesPerPixel == 2 || bytesPerPixel == 4;
  if (w == 0 || !supported || !pixels) {
    pixelData.alloc(static_cast<int32_t>(tableBytes));
    std::memset(pixelData.data, 0, tableBytes);
    const uint16_t rows = static_cast<uint16_t>(height & 0xFFFF);
    std::memcpy(pixelData.data, &rows, 2);
    return;
  }

  const int32_t srcBytes = sourceBits / 8 > 0 ? sourceBits / 8 : 1;
  const int32_t alphaAt = sourceBits == 8 ? 0 : sourceBits == 16 ? 1 : sourceBits == 32 ? 3 : -1;
  const int32_t bpp = bytesPerPixel;
  const int32_t c = bpp == 4 ? 4 : bpp - 1;

  CLayerRunWriter writer;
  writer.bpp = bpp;
  writer.c = c;
  uint8_t* table = static_cast<uint8_t*>(memAlloc(tableBytes));
  std::memset(table, 0, tableBytes);
  const uint16_t rows = static_cast<uint16_t>(height & 0xFFFF);
  std::memcpy(table, &rows, 2);
  CError::destroy(writer.out.write(table, tableBytes));  // in memory: never fails
  uint8_t* runBuffer = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(maxRunLength) * bpp));

  enum { kSkip = 0, kAlpha = 1, kOpaque = 2, kEnd = 4 };
  for (int32_t r = 0; r < h; ++r) {
    int32_t rowOffset = static_cast<int32_t>(writer.out.getSize());
    const uint8_t* row = pixels + static_cast<size_t>(r) * static_cast<size_t>(w) * srcBytes;
    int32_t runClass = -1, runLength = 0;
    bool allEqual = true;
    uint8_t first[3] = {0, 0, 0};
    for (int32_t i = 0; i <= w; ++i) {
      int32_t cls = kEnd;
      const uint8_t* p = row + static_cast<size_t>(i) * srcBytes;
      uint8_t a = 255;
      if (i < w) {
        a = alphaAt >= 0 ? p[alphaAt] : 255;
        cls = a < 4 ? kSkip : a < 254 ? kAlpha : kOpaque;
      }
      if (runLength > 0 && (cls != runClass || runLength >= maxRunLength)) {
        // Write the finished run.
        if (runClass == kSkip && runLength == w) {
          rowOffset = 0;
        } else if (runClass == kSkip) {
          writer.writeRun(runLength, 0, nullptr, 0);
        } else if (runClass == kAlpha) {
          writer.writeRun(runLength, 1, runBuffer, static_cast<uint32_t>(runLength * bpp));
        } else if (bpp == 1 || allEqual) {
          writer.writeRun(runLength, 3, runBuffer, static_cast<uint32_t>(c));
        } else {
          writer.writeRun(runLength, 2, runBuffer, static_cast<uint32_t>(runLength * c));
        }
        runLength = 0;
      }
      if (cls == kEnd) break;
      const uint8_t s0 = p[0];
      const uint8_t s1 = srcBytes > 1 ? p[1] : 0;
      const uint8_t s2 = srcBytes > 2 ? p[2] : 0;
      if (runLength == 0) {
        runClass = cls;
        allEqual = true;
        first[0] = s0;
        first[1] = s1;
        first[2] = s2;
      } else if (cls == kOpaque && allEqual) {
        allEqual = bpp == 2 ? s0 == first[0] : (s0 == first[0] && s1 == first[1] && s2 == first[2]);
      }
      uint8_t* dst = runBuffer + static_cast<size_t>(runLength) * (cls == kAlpha ? bpp : c);
      if (cls == kAlpha) {
        if (bpp == 1) {
          dst[0] = a;
        } else if (bpp == 2) {
          dst[0] = s0;
          dst[1] = a;
        } else {
          dst[0] = s2;
          dst[1] = s1;
          dst[2] = s0;
          dst[3] = a;
        }
      } else if (cls == kOpaque) {
        if (bpp == 2) {
          dst[0] = s0;
        } else if (bpp == 4) {
          dst[0] = s2;
          dst[1] = s1;
          dst[2] = s0;
          dst[3] = 255;
        }
      }
      ++runLength;
    }
    std::memcpy(table + 2 + 4 * static_cast<size_t>(r), &rowOffset, 4);
  }
  memFree(runBuffer);
  writer.out.moveTo(pixelData);
  std::memcpy(pixelData.data, table, tableBytes);
  memFree(table);
}

// ---- scaled copies ------------------------------------------------------------------

namespace {

// Guards the copy arrays of every layer and the resampler pool.
CSpinLock layerCopyLock;
CImageResampler* layerResamplerPool = nullptr;
std::once_flag layerPoolExitOnce;

int32_t layerToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

CImageLayer* layerFindCopy(const CImageLayer& layer, double factor) {
  for (int32_t i = 0; i < layer.copies.count; ++i)
    if (layer.copies[i]->scale == factor) return layer.copies[i];
  return nullptr;
}

}  // namespace

void CImageLayer::releaseResamplerPool() {
  layerCopyLock.lock();
  CImageResampler* list = layerResamplerPool;
  layerResamplerPool = nullptr;
  layerCopyLock.unlock();
  while (list) {
    CImageResampler* next = list->next;
    delete list;
    list = next;
  }
}

void CImageLayer::calcScaledGeometry(double f, CScaledGeometry& g) const {
  if (f == scale) {
    g.width = width;
    g.height = height;
    g.x = x;
    g.y = y;
    g.offsetX = 0.0;
    g.offsetY = 0.0;
    g.step = 1.0;
    return;
  }
  const double s = f * invScale;
  const double step = 1.0 / s;
  const double xs = std::floor(x * s), ys = std::floor(y * s);
  g.x = layerToInt(xs);
  g.y = layerToInt(ys);
  const double x0 = xs * step - x;
  const double y0 = ys * step - y;
  g.width = layerToInt(std::ceil(std::trunc((width - x0) * 128.0 * s) / 128.0));
  g.height = layerToInt(std::ceil(std::trunc((height - y0) * 128.0 * s) / 128.0));
  double ox = x0 + 0.5 * step - 0.5;
  double oy = y0 + 0.5 * step - 0.5;
  const int32_t ah = alignment & 3, av = (alignment >> 2) & 3;
  const double exX = (g.width - (width - x0) * s) * step;
  const double exY = (g.height - (height - y0) * s) * step;
  if (ah == 2) ox += exX;
  else if (ah == 1) ox += exX * 0.5;
  if (av == 2) oy += exY;
  else if (av == 1) oy += exY * 0.5;
  g.offsetX = ox;
  g.offsetY = oy;
  g.step = step;
}

CImageLayer* CImageLayer::getScaled(double factor) {
  if (isEncoded) return this;
  layerCopyLock.lock();
  if (CImageLayer* found = layerFindCopy(*this, factor)) {
    layerCopyLock.unlock();
    return found;
  }
  CImageResampler* resampler = layerResamplerPool;
  if (resampler) layerResamplerPool = resampler->next;
  layerCopyLock.unlock();
  if (!resampler) {
    resampler = new CImageResampler();
    std::call_once(layerPoolExitOnce, [] { std::atexit(&CImageLayer::releaseResamplerPool); });
  }

  CImageLayer* copy = memNew<CImageLayer>();
  const uint8_t* source = getPixelData();
  const bool hasPixels = source && getPixelDataSize() > 0;
  CScaledGeometry g;
  calcScaledGeometry(factor, g);
  const int32_t bpp = bytesPerPixel;
  const uint64_t bytes64 = static_cast<uint64_t>(g.width > 0 ? g.width : 0) * static_cast<uint64_t>(g.height > 0 ? g.height : 0) *
                           static_cast<uint64_t>(bpp > 0 ? bpp : 0);
  const size_t bytes = static_cast<size_t>(bytes64);
  uint8_t local[64];
  uint8_t* buffer = nullptr;
  const uint8_t* pixels = nullptr;
  if (factor == scale && hasPixels) {
    pixels = source;
  } else {
    buffer = bytes <= sizeof(local) ? local : static_cast<uint8_t*>(memAlloc(bytes));
    int32_t written = 0;
    if (hasPixels && factor != scale) {
      CImageResampleParams params;
      params.stepX = params.stepY = -g.step;
      params.offsetX = g.offsetX;
      params.offsetY = g.offsetY;
      params.lobes = 3.0;
      written = resampler->resample(source, width, height, buffer, g.width, g.height, bpp, &params);
    }
    // A layer without pixels (or a refused call) gives a transparent copy.
    if (written == 0 && bytes > 0) std::memset(buffer, 0, bytes);
    pixels = buffer;
  }

  copy->kind = kind;
  copy->alignment = alignment;
  copy->bytesPerPixel = bpp;
  copy->scale = factor;
  copy->invScale = 1.0 / factor;
  copy->width = g.width;
  copy->height = g.height;
  copy->x = g.x;
  copy->y = g.y;
  copy->extraWidth = 0;
  copy->extraHeight = 0;
  copy->advance = 0.0;
  copy->meanValue = meanValue >= 0 ? meanValue : deriveMeanValue(g.width, g.height, pixels, bpp * 8);
  copy->isEncoded = 0;
  copy->setPixels(pixels, bpp * 8);
  if (buffer && buffer != local) memFree(buffer);

  layerCopyLock.lock();
  resampler->next = layerResamplerPool;
  layerResamplerPool = resampler;
  if (CImageLayer* other = layerFindCopy(*this, factor)) {
    layerCopyLock.unlock();
    memDelete(copy);
    return other;
  }
  copies.append(copy);
  layerCopyLock.unlock();
  return copy;
}

// ---- unpacked rows ----------------------------------------------------------------

void CImageLayer::dropUnpackedRows() {
  if (uint8_t* rows = unpackedRows.exchange(nullptr, std::memory_order_acq_rel)) memFree(rows);
}

const uint8_t* CImageLayer::getUnpackedRows() const {
  if (const uint8_t* rows = unpackedRows.load(std::memory_order_acquire)) return rows;
  const uint8_t* data = getPixelData();
  const int32_t bpp = bytesPerPixel;
  int32_t badRow = -1;
  if (!isEncoded || (bpp != 1 && bpp != 2 && bpp != 4) || width <= 0 || height <= 0 || !data ||
      static_cast<int64_t>(width) * height > maxUnpackedPixels ||
      !checkRows(data, getPixelDataSize(), width, height, bpp, &badRow))
    return nullptr;
  const size_t w = static_cast<size_t>(width), rowBytes = (static_cast<size_t>(bpp) + 1) * w;
  uint8_t* rows = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(height) * (1 + rowBytes)));
  if (!rows) return nullptr;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* values = rows + height + static_cast<size_t>(r) * rowBytes;
    uint8_t* copy = values + static_cast<size_t>(bpp) * w;
    int32_t offset;
    std::memcpy(&offset, data + 2 + 4 * static_cast<size_t>(r), 4);
    rows[r] = offset != 0;
    std::memset(values, 0, rowBytes);
    if (offset == 0) continue;
    const uint8_t* p = data + offset;
    for (size_t at = 0; at < w;) {
      const CRunHeader run = readRunHeader(p);
      const int32_t type = run.type;
      const size_t length = static_cast<size_t>(run.length);
      if (bpp == 4) {
        if (type == 1 || type == 2) {
          std::memcpy(values + 4 * at, p, 4 * length);
          p += 4 * length;
        } else if (type == 3) {
          const uint8_t px[4] = {p[0], p[1], p[2], 255};
          for (size_t i = 0; i < length; ++i) std::memcpy(values + 4 * (at + i), px, 4);
          p += 4;
        }
      } else if (bpp == 2) {
        // Pairs (index, alpha), indexes of whole pixels, one index.
        uint8_t* index = values + at;
        uint8_t* alpha = values + w + at;
        if (type == 1) {
          for (size_t i = 0; i < length; ++i) {
            index[i] = p[2 * i];
            alpha[i] = p[2 * i + 1];
          }
          p += 2 * length;
        } else if (type == 2) {
          std::memcpy(index, p, length);
          p += length;
        } else if (type == 3) {
          std::memset(index, p[0], length);
          p += 1;
        }
      } else if (type == 1) {
        // Coverage bytes; whole and one-colour runs of a 1-byte layer carry no data.
        std::memcpy(values + at, p, length);
        p += length;
      }
      if (type >= 2) std::memset(copy + at, 1, length);
      at += length;
    }
  }
  // Another thread may have built them meanwhile: the first stored stays.
  uint8_t* expected = nullptr;
  if (!unpackedRows.compare_exchange_strong(expected, rows, std::memory_order_acq_rel)) {
    memFree(rows);
    return expected;
  }
  return rows;
}

}  // namespace bvk
