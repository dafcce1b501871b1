// UTF-8 sequences of single code points: the one encoder and decoder behind the
// strings, the text streams, the text reader and the clipboard.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bvk {

// True for a code point that has a UTF-8 form: at most U+10FFFF and not a surrogate
// (U+D800..U+DFFF). Writers drop the others.
inline bool utf8Encodable(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Writes the UTF-8 form of an encodable code point (0 gives one zero byte) and returns
// its length, 1 to 4 bytes.
inline uint32_t utf8Encode(uint32_t c, uint8_t* out) {
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
  return 4;
}

// Decodes the sequence that starts at bytes[0], of which count (at least 1) bytes are
// readable. Returns its length, 1 to 4, with the code point in c; 0 when bytes[0]
// starts no sequence (a continuation byte, or 0xF8..0xFF), which the callers skip;
// -1 when the sequence is cut short by the end of the bytes. Continuation bytes count
// by their low six bits whatever their high ones, and the value is not checked (an
// overlong form of 0 decodes as 0).
inline int32_t utf8Decode(const uint8_t* bytes, size_t count, uint32_t& c) {
  const uint8_t lead = bytes[0];
  size_t more;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    c = lead & 0x1Fu;
    more = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    c = lead & 0x0Fu;
    more = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    c = lead & 0x07u;
    more = 3;
  } else {
    return 0;
  }
  if (more >= count) return -1;
  for (size_t k = 1; k <= more; ++k) c = (c << 6) | (bytes[k] & 0x3Fu);
  return static_cast<int32_t>(more + 1);
}

}  // namespace bvk
