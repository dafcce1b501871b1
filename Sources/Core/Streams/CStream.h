// Byte streams: the input, output and positioned stream interfaces that every stored
// or exchanged datum of the framework passes through.
//
// On a stream every multi-byte value is little-endian and unaligned; doubles are IEEE
// 754 binary64. A string is an unsigned 32-bit byte count followed by that many UTF-8
// bytes (no terminator); readers accept counts up to 61,440. Byte counts passed to
// read, readSome, skip and write are unsigned 32-bit; positions and sizes signed
// 64-bit. Every fallible operation returns a CError* (null = success; the caller owns
// the error).
#pragma once
#include <cstdint>

namespace bvk {

class CError;
class CString;
class CByteArray;

// Four letters as a stream id, the first letter in the lowest byte ("alst" is the
// bytes 61 6C 73 74 on a stream).
constexpr uint32_t streamId(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// The longest string length field a reader accepts.
constexpr uint32_t streamMaxStringLength = 61440;

class CInputStream {
 public:
  virtual ~CInputStream() = default;

  // The unread bytes when they lie in memory that stays valid while the stream lives
  // (compiled-in resources), else null.
  virtual const uint8_t* getDirectData() { return nullptr; }
  // Passes over count bytes. Default: reads and discards them in chunks of at most
  // 32,768 bytes.
  [[nodiscard]] virtual CError* skip(uint32_t count);
  // Reads exactly count bytes; fewer available is an error.
  [[nodiscard]] virtual CError* read(void* buffer, uint32_t count) = 0;
  // Reads at most *count bytes and sets *count to the number read. Default: read.
  [[nodiscard]] virtual CError* readSome(void* buffer, uint32_t* count);

  // Length-prefixed string (UTF-8). Lengths from 61,441 on are rejected. The string
  // is left empty after a failure.
  [[nodiscard]] CError* readString(CString& out);
  // Length-prefixed bytes. A count above the bytes left in the stream (when the
  // stream knows its size) or above 2^31 - 1 is rejected before anything is
  // allocated.
  [[nodiscard]] CError* readBytes(CByteArray& out);
  // A text field of exactly count bytes, cut at its first 0 byte. Counts from 2^31 - 1
  // on, or above the bytes left (when the stream knows its size), are refused before
  // anything is read; the string is left empty after a failure.
  [[nodiscard]] CError* readFixedString(uint32_t count, CString& out);

  [[nodiscard]] CError* readInt8(int8_t& v);
  [[nodiscard]] CError* readUInt8(uint8_t& v);
  [[nodiscard]] CError* readInt16(int16_t& v);
  [[nodiscard]] CError* readUInt16(uint16_t& v);
  [[nodiscard]] CError* readInt32(int32_t& v);
  [[nodiscard]] CError* readUInt32(uint32_t& v);
  [[nodiscard]] CError* readInt64(int64_t& v);
  [[nodiscard]] CError* readUInt64(uint64_t& v);
  [[nodiscard]] CError* readDouble(double& v);
  // A 32-bit field read as a flag: 1 when it is not zero, else 0 (unchanged when the
  // read fails).
  [[nodiscard]] CError* readFlag(uint8_t& flag);

  // zlib compressed block: id, U, RFC 1950 checksum of U, zlib stream. Reads ahead up
  // to 32,768 bytes past the block: a zlib block is the last item read from a stream.
  [[nodiscard]] CError* readCompressedData(CByteArray& out, uint32_t expectedId);
  // TOSK compressed block: id, U, C, RFC 1950 checksum of U and C, C stream bytes.
  // Decoded in place when the stream offers direct data.
  [[nodiscard]] CError* readCompressedDataTOSK(CByteArray& out, uint32_t expectedId);

  // The bytes left when the stream is positioned and knows its size; false otherwise.
  bool getRemaining(uint64_t& remaining);
  // Reads count bytes into out (exactly count bytes on success). Counts above 2^31 - 1
  // or above the bytes left (when known) are rejected before allocating; when the
  // stream cannot tell what is left, large counts are read in growing chunks so that
  // memory follows the bytes that actually arrive.
  [[nodiscard]] CError* readToArray(CByteArray& out, uint32_t count);
};

class COutputStream {
 public:
  virtual ~COutputStream() = default;

  // Writes exactly count bytes.
  [[nodiscard]] virtual CError* write(const void* data, uint32_t count) = 0;
  // NUL-terminated 8-bit text as UTF-8; the terminator is written (one 0 byte) only
  // when asked for. Default: staged in a 512-byte buffer, never splitting a sequence.
  [[nodiscard]] virtual CError* writeChars(const char* text, bool withTerminator);
  // NUL-terminated 32-bit code points as UTF-8; surrogates and values above 0x10FFFF
  // are dropped.
  [[nodiscard]] virtual CError* writeWideChars(const uint32_t* text, bool withTerminator);

  // Length-prefixed string; no length limit on writing.
  [[nodiscard]] CError* writeString(const CString& s);
  [[nodiscard]] CError* writeBytes(const CByteArray& bytes);

  [[nodiscard]] CError* writeInt8(int8_t v);
  [[nodiscard]] CError* writeUInt8(uint8_t v);
  [[nodiscard]] CError* writeInt16(int16_t v);
  [[nodiscard]] CError* writeUInt16(uint16_t v);
  [[nodiscard]] CError* writeInt32(int32_t v);
  [[nodiscard]] CError* writeUInt32(uint32_t v);
  [[nodiscard]] CError* writeInt64(int64_t v);
  [[nodiscard]] CError* writeUInt64(uint64_t v);
  [[nodiscard]] CError* writeDouble(double v);

  // zlib compressed block of the data at level 5.
  [[nodiscard]] CError* writeCompressedData(const CByteArray& data, uint32_t id);
  [[nodiscard]] CError* writeCompressedData(const void* data, uint32_t size, uint32_t id);
  // TOSK compressed block; fails rather than write a block that cannot be read back.
  [[nodiscard]] CError* writeCompressedDataTOSK(const CByteArray& data, uint32_t id);
  [[nodiscard]] CError* writeCompressedDataTOSK(const void* data, uint32_t size, uint32_t id);
};

// Always inherited as a virtual base.
class CPosStream {
 public:
  virtual ~CPosStream() = default;
  [[nodiscard]] virtual CError* getPosition(int64_t& position) = 0;
  [[nodiscard]] virtual CError* setPosition(int64_t position) = 0;
  [[nodiscard]] virtual CError* getSize(int64_t& size) = 0;

  // The position or size narrowed to 32 bits; values from 2^31 on (or negative) fail
  // with the 2 GB message.
  [[nodiscard]] CError* getPositionInt(uint32_t& position);
  [[nodiscard]] CError* getSizeInt(uint32_t& size);
};

class CPosInputStream : public CInputStream, public virtual CPosStream {};
class CPosOutputStream : public COutputStream, public virtual CPosStream {};

// RFC 1950 checksum of the 4 or 8 bytes of a block header's size fields.
uint32_t streamHeaderCheck(const void* bytes, uint32_t count);

}  // namespace bvk
