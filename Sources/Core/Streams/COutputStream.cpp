// Output stream defaults (UTF-8 text), typed writers, length-prefixed strings and
// bytes, and the writers of the two compressed-block formats (zlib and TOSK).
#include <cstring>

#include "Core/Streams/CStream.h"
#include "Core/Streams/CTosk.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Streams/CZipStream.h"
#include "Core/System/CError.h"
#include "Platform/CMemPool.h"
#include "Platform/CUtf8.h"

namespace bvk {

namespace {

// Staging area of the default text writers: 512 bytes plus room for the terminator.
struct OutputTextStage {
  uint8_t bytes[513];
  uint32_t fill = 0;
};

// The default text writers: code units (bytes as Latin-1 or UTF-32 codes) up to a
// zero, UTF-8 encoded through the stage; codes that UTF-8 cannot encode are left out.
template <class Unit>
[[nodiscard]] CError* outputWriteText(COutputStream& s, const Unit* text, bool withTerminator) {
  // Room for one byte, or for the longest sequence of a code unit.
  constexpr uint32_t lastFillForLong = sizeof(Unit) == 1 ? 510u : 508u;
  OutputTextStage st;
  for (const Unit* p = text; *p; ++p) {
    const uint32_t c = *p;
    if (!utf8Encodable(c)) continue;
    if (st.fill > (c < 0x80 ? 511u : lastFillForLong)) {
      if (CError* err = s.write(st.bytes, st.fill)) return BVK_PASS(err);
      st.fill = 0;
    }
    st.fill += utf8Encode(c, st.bytes + st.fill);
  }
  if (withTerminator) st.bytes[st.fill++] = 0;
  if (st.fill > 0) {
    if (CError* err = s.write(st.bytes, st.fill)) return BVK_PASS(err);
  }
  return nullptr;
}

template <class T>
[[nodiscard]] CError* outputWriteValue(COutputStream& s, T v) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));  // little-endian host
  return s.write(bytes, sizeof(T));
}

}  // namespace

CError* COutputStream::writeChars(const char* text, bool withTerminator) {
  return outputWriteText(*this, reinterpret_cast<const uint8_t*>(text), withTerminator);
}

CError* COutputStream::writeWideChars(const uint32_t* text, bool withTerminator) {
  return outputWriteText(*this, text, withTerminator);
}

CError* COutputStream::writeString(const CString& s) {
  CWriteSeqBuffer encoded;
  if (CError* err = s.isWide() ? encoded.writeWideChars(s.wideData(), false) : encoded.writeChars(s.c_str(), false))
    return BVK_PASS(err);
  if (CError* err = outputWriteValue(*this, encoded.getSize())) return BVK_PASS(err);
  if (CError* err = encoded.writeTo(*this)) return BVK_PASS(err);
  return nullptr;
}

CError* COutputStream::writeBytes(const CByteArray& bytes) {
  const uint32_t n = bytes.size > 0 ? static_cast<uint32_t>(bytes.size) : 0;
  if (CError* err = outputWriteValue(*this, n)) return BVK_PASS(err);
  if (n > 0) {
    if (CError* err = write(bytes.data, n)) return BVK_PASS(err);
  }
  return nullptr;
}

#define BVK_OUTPUT_TYPED(name, type)                                \
  CError* COutputStream::name(type v) {                             \
    if (CError* err = outputWriteValue(*this, v)) return BVK_PASS(err); \
    return nullptr;                                                 \
  }
BVK_OUTPUT_TYPED(writeInt8, int8_t)
BVK_OUTPUT_TYPED(writeUInt8, uint8_t)
BVK_OUTPUT_TYPED(writeInt16, int16_t)
BVK_OUTPUT_TYPED(writeUInt16, uint16_t)
BVK_OUTPUT_TYPED(writeInt32, int32_t)
BVK_OUTPUT_TYPED(writeUInt32, uint32_t)
BVK_OUTPUT_TYPED(writeInt64, int64_t)
BVK_OUTPUT_TYPED(writeUInt64, uint64_t)
BVK_OUTPUT_TYPED(writeDouble, double)
#undef BVK_OUTPUT_TYPED

CError* COutputStream::writeCompressedData(const CByteArray& data, uint32_t id) {
  if (CError* err = writeCompressedData(data.data, data.size > 0 ? static_cast<uint32_t>(data.size) : 0, id))
    return BVK_PASS(err);
  return nullptr;
}

CError* COutputStream::writeCompressedData(const void* data, uint32_t size, uint32_t id) {
  uint8_t head[12];
  std::memcpy(head, &id, 4);
  std::memcpy(head + 4, &size, 4);
  const uint32_t check = streamHeaderCheck(head + 4, 4);
  std::memcpy(head + 8, &check, 4);
  if (CError* err = write(head, 4)) return BVK_PASS(err);
  if (CError* err = write(head + 4, 4)) return BVK_PASS(err);
  if (CError* err = write(head + 8, 4)) return BVK_PASS(err);
  COutputZipStream zip;
  if (CError* err = zip.open(this, 5)) return BVK_PASS(err);
  if (CError* err = zip.write(data, size)) return BVK_PASS(err);
  if (CError* err = zip.close()) return BVK_PASS(err);
  return nullptr;
}

CError* COutputStream::writeCompressedDataTOSK(const CByteArray& data, uint32_t id) {
  if (CError* err = writeCompressedDataTOSK(data.data, data.size > 0 ? static_cast<uint32_t>(data.size) : 0, id))
    return BVK_PASS(err);
  return nullptr;
}

CError* COutputStream::writeCompressedDataTOSK(const void* data, uint32_t size, uint32_t id) {
  // The stream is encoded before anything is written, so that a block that could not
  // be read back (no match table for the encoder, or sizes the reader refuses) is
  // reported as a failure and leaves the stream untouched.
  if (size >= 0x80000000u)
    return BVK_ERR(nullptr,
                   "@bvkstr_COutputStream_writeCompressedDataTOSK_EncodeError Unable to encode %1 bytes as a TOSK block.",
                   decimalText(size));
  const uint32_t bound = toskEncodeBound(size);
  uint8_t small[64];
  uint8_t* work = bound <= sizeof(small) ? small : static_cast<uint8_t*>(memAlloc(bound));
  if (!work)
    return BVK_ERR(nullptr,
                   "@bvkstr_COutputStream_writeCompressedDataTOSK_EncodeError Unable to encode %1 bytes as a TOSK block.",
                   decimalText(size));
  const uint32_t c = toskEncode(static_cast<const uint8_t*>(data), size, work);
  CError* err = nullptr;
  if ((size > 0 && c == 0) || c >= 0x80000000u) {
    err = BVK_ERR(nullptr,
                  "@bvkstr_COutputStream_writeCompressedDataTOSK_EncodeError Unable to encode %1 bytes as a TOSK block.",
                  decimalText(size));
  } else {
    uint8_t head[16];
    std::memcpy(head, &id, 4);
    std::memcpy(head + 4, &size, 4);
    std::memcpy(head + 8, &c, 4);
    const uint32_t check = streamHeaderCheck(head + 4, 8);
    std::memcpy(head + 12, &check, 4);
    if ((err = write(head, 4)) || (err = write(head + 4, 8)) || (err = write(head + 12, 4)) ||
        (c > 0 && (err = write(work, c))))
      err = BVK_PASS(err);
  }
  if (work != small) memFree(work);
  return err;
}

}  // namespace bvk
