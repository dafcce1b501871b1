// The compiled description format, as the description tools write and read it.
//
//   u32 string count N
//   u32 block size B
//   B   string block: N signed 32-bit offsets (relative to the block start), then the
//       strings, each UTF-8 text ended by a zero byte
//   u32 tag index of the root node (0: string 0 is the empty string)
//   ... the root node
//
// Node: u8 kind. Kind 0, object node: u16 attribute count A, A pairs of u16 name
// index and u16 value index, u16 child count C, then C children, each u16 tag index,
// u16 name index and the child's node. Any other kind, template node: u16 root tag
// index, u32 length L, then L bytes: the root tag index again as u32, then the
// template root's object node. All integers little-endian.
//
// The reader below checks every index, count and length against the data and stops
// with a message on damaged input; the tools never read past their buffer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace descfmt {

constexpr uint8_t kindObject = 0;
constexpr uint8_t kindTemplate = 1;
constexpr uint32_t maxStrings = 65536;
constexpr uint32_t maxCount = 65535;

// Little-endian writer into a byte vector.
struct Writer {
  std::vector<uint8_t>& out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
};

// Bounds-checked cursor over [data, data + size).
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  std::string error;

  bool fail(const std::string& what) {
    if (error.empty()) error = what + " at offset " + std::to_string(pos);
    return false;
  }
  bool need(size_t n, const char* what) {
    if (n > size - pos) return fail(std::string("truncated ") + what);
    return true;
  }
  bool u8(uint8_t& v, const char* what) {
    if (!need(1, what)) return false;
    v = data[pos++];
    return true;
  }
  bool u16(uint16_t& v, const char* what) {
    if (!need(2, what)) return false;
    v = static_cast<uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
    return true;
  }
  bool u32(uint32_t& v, const char* what) {
    if (!need(4, what)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += 4;
    return true;
  }
};

// The string pool of a compiled description.
struct Pool {
  std::vector<std::string> strings;
  // Reads count, block size and block; on success the reader stands at the root tag
  // index.
  bool read(Reader& r) {
    uint32_t count = 0, blockSize = 0;
    if (!r.u32(count, "string count") || !r.u32(blockSize, "block size")) return false;
    if (!r.need(blockSize, "string block")) return false;
    if (count > maxStrings) return r.fail("string count " + std::to_string(count) + " too large");
    if (static_cast<uint64_t>(count) * 4 > blockSize) return r.fail("string offsets exceed the block");
    const uint8_t* block = r.data + r.pos;
    strings.clear();
    strings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      int32_t off = static_cast<int32_t>(block[4 * i] | block[4 * i + 1] << 8 | block[4 * i + 2] << 16 |
                                         static_cast<uint32_t>(block[4 * i + 3]) << 24);
      if (off < 0 || static_cast<uint32_t>(off) >= blockSize)
        return r.fail("offset of string " + std::to_string(i) + " outside the block");
      const uint8_t* s = block + off;
      const uint8_t* end = block + blockSize;
      const uint8_t* z = s;
      while (z < end && *z) ++z;
      if (z == end) return r.fail("string " + std::to_string(i) + " not terminated");
      strings.emplace_back(reinterpret_cast<const char*>(s), static_cast<size_t>(z - s));
    }
    r.pos += blockSize;
    return true;
  }
  bool get(Reader& r, uint32_t index, const std::string*& out, const char* what) {
    if (index >= strings.size())
      return r.fail(std::string(what) + " index " + std::to_string(index) + " outside the string pool");
    out = &strings[index];
    return true;
  }
};

}  // namespace descfmt
