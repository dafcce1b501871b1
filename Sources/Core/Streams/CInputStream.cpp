// Input stream defaults, typed readers, length-prefixed strings and bytes, and the
// readers of the two compressed-block formats (zlib and TOSK).
#include <cstring>

#include <zlib.h>

#include "Core/Streams/CStream.h"
#include "Core/Streams/CTosk.h"
#include "Core/Streams/CZipStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Chunks of the default skip.
constexpr uint32_t inputSkipChunk = 32768;
// Counts the stream cannot vouch for are read in chunks growing from this size.
constexpr uint32_t inputGrowChunk = 1u << 20;
// The most one compressed byte can expand to: a zlib stream at most 1032:1, a TOSK
// stream at most 135:1 (a 4-byte match of length 540).
constexpr uint64_t inputZlibMaxRatio = 1032;
constexpr uint64_t inputToskMaxRatio = 135;

template <class T>
[[nodiscard]] CError* inputReadValue(CInputStream& s, T& v) {
  uint8_t bytes[sizeof(T)];
  if (CError* err = s.read(bytes, sizeof(T))) return err;
  std::memcpy(&v, bytes, sizeof(T));  // little-endian host
  return nullptr;
}

}  // namespace

uint32_t streamHeaderCheck(const void* bytes, uint32_t count) {
  return static_cast<uint32_t>(adler32(1, static_cast<const Bytef*>(bytes), count));
}

CError* CInputStream::skip(uint32_t count) {
  if (count < 1) return nullptr;
  const uint32_t chunk = count < inputSkipChunk ? count : inputSkipChunk;
  uint8_t small[64];
  uint8_t* buffer = chunk <= sizeof(small) ? small : static_cast<uint8_t*>(memAlloc(chunk));
  CError* err = nullptr;
  while (count > 0) {
    const uint32_t n = count < chunk ? count : chunk;
    if ((err = read(buffer, n))) {
      err = BVK_PASS(err);
      break;
    }
    count -= n;
  }
  if (buffer != small) memFree(buffer);
  return err;
}

CError* CInputStream::readSome(void* buffer, uint32_t* count) {
  if (CError* err = read(buffer, *count)) return BVK_PASS(err);
  return nullptr;
}

bool CInputStream::getRemaining(uint64_t& remaining) {
  CPosStream* pos = dynamic_cast<CPosStream*>(this);
  if (!pos) return false;
  int64_t position = 0;
  int64_t size = 0;
  if (CError* err = pos->getPosition(position)) {
    CError::destroy(err);
    return false;
  }
  if (CError* err = pos->getSize(size)) {
    CError::destroy(err);
    return false;
  }
  remaining = size > position ? static_cast<uint64_t>(size - position) : 0;
  return true;
}

CError* CInputStream::readToArray(CByteArray& out, uint32_t count) {
  if (count > 0x7FFFFFFFu)
    return BVK_ERR(nullptr, "@bvkstr_CInputStream_readToArray_CountAbove2GB Byte count %1 is above the allowed 2 GB.",
                   decimalText(count));
  uint64_t remaining = 0;
  const bool known = getRemaining(remaining);
  if (known && count > remaining)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readToArray_CountBeyondEnd Byte count %1 exceeds the %2 bytes left in the stream.",
                   decimalText(count), decimalText(remaining));
  const int32_t n = static_cast<int32_t>(count);
  if (known || count <= inputGrowChunk) {
    if (!out.alloc(n))
      return BVK_ERR(nullptr, "@bvkstr_CInputStream_readToArray_NoMemory Unable to allocate %1 bytes.", decimalText(count));
    if (CError* err = read(out.data, count)) return BVK_PASS(err);
    return nullptr;
  }
  // The stream cannot tell how much is left: let the memory follow the bytes that
  // actually arrive (each chunk at most doubles what has been read).
  int32_t size = static_cast<int32_t>(inputGrowChunk);
  if (!out.alloc(size))
    return BVK_ERR(nullptr, "@bvkstr_CInputStream_readToArray_NoMemory Unable to allocate %1 bytes.", decimalText(size));
  int32_t got = 0;
  for (;;) {
    if (CError* err = read(out.data + got, static_cast<uint32_t>(size - got))) return BVK_PASS(err);
    got = size;
    if (got == n) return nullptr;
    const int32_t next = static_cast<int64_t>(size) * 2 < n ? size * 2 : n;
    if (!out.setSize(next))
      return BVK_ERR(nullptr, "@bvkstr_CInputStream_readToArray_NoMemory Unable to allocate %1 bytes.", decimalText(next));
    size = next;
  }
}

CError* CInputStream::readString(CString& out) {
  out.narrow();
  out.setLength(0, false);
  uint32_t len = 0;
  if (CError* err = inputReadValue(*this, len)) return BVK_PASS(err);
  if (len >= streamMaxStringLength + 1)
    return BVK_ERR(nullptr, "@bvkstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                   decimalText(len));
  if (len == 0) return nullptr;
  uint8_t small[64];
  uint8_t* buffer = len <= sizeof(small) ? small : static_cast<uint8_t*>(memAlloc(len));
  CError* err = read(buffer, len);
  if (!err) out.setUtf8(buffer, len);
  if (buffer != small) memFree(buffer);
  if (err) return BVK_PASS(err);
  return nullptr;
}

CError* CInputStream::readBytes(CByteArray& out) {
  uint32_t count = 0;
  if (CError* err = inputReadValue(*this, count)) return BVK_PASS(err);
  if (CError* err = readToArray(out, count)) return BVK_PASS(err);
  return nullptr;
}

CError* CInputStream::readFixedString(uint32_t count, CString& out) {
  out.narrow();
  out.setLength(0, false);
  // The count is outside input: a string holds below 2^31 bytes with its terminator,
  // and a stream that knows its size cannot deliver more than it holds.
  if (count >= 0x7FFFFFFFu)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readFixedString_CountAbove2GB Byte count %1 does not fit a string below 2 GB.",
                   decimalText(count));
  uint64_t remaining = 0;
  if (getRemaining(remaining) && count > remaining)
    return BVK_ERR(
        nullptr,
        "@bvkstr_CInputStream_readFixedString_CountBeyondEnd Byte count %1 exceeds the %2 bytes left in the stream.",
        decimalText(count), decimalText(remaining));
  out.setLength(static_cast<int32_t>(count), false);
  if (CError* err = read(out.data(), count)) {
    out.setLength(0, false);
    return BVK_PASS(err);
  }
  const void* zero = std::memchr(out.data(), 0, count);
  if (zero) out.setLength(static_cast<int32_t>(static_cast<const char*>(zero) - out.data()), true);
  return nullptr;
}

#define BVK_INPUT_TYPED(name, type)                              \
  CError* CInputStream::name(type& v) {                          \
    if (CError* err = inputReadValue(*this, v)) return BVK_PASS(err); \
    return nullptr;                                              \
  }
BVK_INPUT_TYPED(readInt8, int8_t)
BVK_INPUT_TYPED(readUInt8, uint8_t)
BVK_INPUT_TYPED(readInt16, int16_t)
BVK_INPUT_TYPED(readUInt16, uint16_t)
BVK_INPUT_TYPED(readInt32, int32_t)
BVK_INPUT_TYPED(readUInt32, uint32_t)
BVK_INPUT_TYPED(readInt64, int64_t)
BVK_INPUT_TYPED(readUInt64, uint64_t)
BVK_INPUT_TYPED(readDouble, double)
#undef BVK_INPUT_TYPED

CError* CInputStream::readFlag(uint8_t& flag) {
  uint32_t v = 0;
  if (CError* err = readUInt32(v)) return BVK_PASS(err);
  flag = v != 0 ? 1 : 0;
  return nullptr;
}

CError* CInputStream::readCompressedData(CByteArray& out, uint32_t expectedId) {
  uint32_t id = 0;
  if (CError* err = inputReadValue(*this, id)) return BVK_PASS(err);
  if (id != expectedId)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed "
                   "data (expected %1, read %2).",
                   decimalText(expectedId), decimalText(id));
  uint8_t head[8];
  if (CError* err = read(head, 8)) return BVK_PASS(err);
  uint32_t u = 0;
  uint32_t stored = 0;
  std::memcpy(&u, head, 4);
  std::memcpy(&stored, head + 4, 4);
  const uint32_t computed = streamHeaderCheck(head, 4);
  if (stored != computed)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading compressed data "
                   "(expected %1, read %2).",
                   decimalText(stored), decimalText(computed));
  // U is outside input: refuse a size the rest of the stream cannot hold compressed.
  uint64_t remaining = 0;
  if (getRemaining(remaining) && u > remaining * inputZlibMaxRatio + inputZlibMaxRatio)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedData_SizeTooLarge Uncompressed size %1 cannot come from the %2 "
                   "bytes left in the stream.",
                   decimalText(u), decimalText(remaining));
  CInputZipStream zip;
  if (CError* err = zip.open(this)) return BVK_PASS(err);
  if (CError* err = zip.readToArray(out, u)) return BVK_PASS(err);
  // The zlib stream's end and its checksum are the only check of the data.
  if (CError* err = zip.finish()) return BVK_PASS(err);
  if (CError* err = zip.close()) return BVK_PASS(err);
  return nullptr;
}

CError* CInputStream::readCompressedDataTOSK(CByteArray& out, uint32_t expectedId) {
  uint32_t id = 0;
  if (CError* err = inputReadValue(*this, id)) return BVK_PASS(err);
  if (id != expectedId)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedDataTOSK_InvalidData Invalid ID encountered when reading "
                   "compressed data (expected %1, read %2).",
                   decimalText(expectedId), decimalText(id));
  uint8_t sizes[8];
  if (CError* err = read(sizes, 8)) return BVK_PASS(err);
  uint32_t stored = 0;
  if (CError* err = inputReadValue(*this, stored)) return BVK_PASS(err);
  const uint32_t computed = streamHeaderCheck(sizes, 8);
  if (stored != computed)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedDataTOSK_HeadCRC Invalid CRC encountered when reading compressed "
                   "data (expected %1, read %2).",
                   decimalText(stored), decimalText(computed));
  uint32_t u = 0;
  uint32_t c = 0;
  std::memcpy(&u, sizes, 4);
  std::memcpy(&c, sizes + 4, 4);

  // Sizes that cannot be decoded fail before anything is allocated: U and C are
  // outside input.
  int32_t result = 0;
  if ((c == 0 && u > 0) || c >= 0x80000000u || (c > 0 && (u == 0 || u >= 0x80000000u)))
    result = toskNothingToDecode;
  else if (u > static_cast<uint64_t>(c) * inputToskMaxRatio)
    result = toskOutputShort;
  if (result < 0)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedDataTOSK_InvalidData2 Invalid uncompressed data (expected %1 "
                   "bytes, read %2).",
                   decimalText(c), decimalText(u));
  uint64_t remaining = 0;
  if (getRemaining(remaining) && c > remaining)
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedDataTOSK_SizeTooLarge Compressed size %1 exceeds the %2 bytes "
                   "left in the stream.",
                   decimalText(c), decimalText(remaining));

  // The compressed bytes come first: on a stream that cannot tell what is left, U is
  // allocated only once the C bytes it claims to come from have arrived.
  CByteArray copy;
  const uint8_t* src = nullptr;
  if (c > 0) {
    src = getDirectData();
    if (src) {
      // In place: the stream's memory stays valid while the stream lives.
      if (CError* err = skip(c)) return BVK_PASS(err);
    } else {
      if (CError* err = readToArray(copy, c)) return BVK_PASS(err);
      src = copy.data;
    }
  }
  if (!out.alloc(static_cast<int32_t>(u)))
    return BVK_ERR(nullptr, "@bvkstr_CInputStream_readCompressedDataTOSK_NoMemory Unable to allocate %1 bytes.",
                   decimalText(u));
  if (c == 0) return nullptr;  // U = 0 as well
  const uint32_t format = src[0] >> 4;
  if (format == 2)
    result = toskDecode2(src, out.data, c, u, nullptr);
  else if (format == 1)
    result = toskDecode1(src, out.data, c, u);
  else
    result = toskBadFormat;
  if (result != static_cast<int32_t>(u))
    return BVK_ERR(nullptr,
                   "@bvkstr_CInputStream_readCompressedDataTOSK_InvalidData2 Invalid uncompressed data (expected %1 "
                   "bytes, read %2).",
                   decimalText(c), decimalText(u));
  return nullptr;
}

}  // namespace bvk
