// TOSK: the framework's own byte-oriented LZ codec for large graphics data.
//
// Stream: byte 0 holds the format in its high nibble (2 is written, 1 and 2 are read)
// and the length base M in its low nibble (5 is written). Tokens follow; each token
// byte T carries A = T >> 6 (offset bits), K = (T >> 4) & 3 (0 literal, 1..3 match
// with K offset bytes) and N = T & 15 (length nibble). See CTosk.cpp.
#pragma once
#include <cstdint>

namespace bvk {

// Decoder results besides U (success).
enum : int32_t {
  toskNothingToDecode = -1,   // set by the block reader: sizes that cannot be decoded
  toskSourceTooShort = -2,    // shortest stream not reached, or a literal run past the end
  toskOutputOverrun = -3,     // a literal run or match would run past U bytes
  toskBadDistance = -4,       // distance 0 or beyond the output (format 2: also < 4 or < length)
  toskOutputShort = -5,       // the stream ended with fewer than U bytes produced
  toskBadFormat = -6,         // set by the block reader: format nibble neither 1 nor 2
};

// Decodes a format-2 stream of c bytes into exactly u bytes of destination. Returns u
// on success or a negative code; *produced (may be null) receives the bytes produced.
// Source and destination must not overlap. Never reads or writes outside them.
int32_t toskDecode2(const uint8_t* source, uint8_t* destination, uint32_t c, uint32_t u,
                    uint32_t* produced);
// The same for the older format 1 (overlapping matches allowed).
int32_t toskDecode1(const uint8_t* source, uint8_t* destination, uint32_t c, uint32_t u);

// Worst-case size of the encoding of n bytes (16 for n = 0). Valid for n < 2^31.
uint32_t toskEncodeBound(uint32_t n);

// Writes a format-2 stream of the n source bytes into destination (at least
// toskEncodeBound(n) bytes) and returns its size; 0 for n = 0 or when the match table
// could not be obtained.
uint32_t toskEncode(const uint8_t* source, uint32_t n, uint8_t* destination);

}  // namespace bvk
