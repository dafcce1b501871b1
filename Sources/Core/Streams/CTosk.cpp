// TOSK codec: decoders of the formats 1 and 2 and the format-2 encoder.
//
// Format 2 tokens (M = length base from byte 0):
//   literal (K = 0): length N, or for N = 0 a 7-bit varint (1..5 bytes, lowest group
//     first) + 16; then the bytes. Its A bits join the offset carry.
//   match (K = 1..3): K little-endian offset bytes V; F = (A | V << 2) & 0x7FFFFF;
//     distance D = (F << width) | carry; length N + M - 1, or for N = 0 M + 15 + B1
//     (+ B2 when B1 is 255). After K = 3 the top 3 bits of V are carried into the next
//     distance. Matches never overlap their output and D >= 4.
//   Decoding stops after a run or match once the read position is in the last 6 bytes.
#include "Core/Streams/CTosk.h"

#include <cstdlib>
#include <cstring>

namespace bvk {

namespace {

struct ToskDecodeState {
  uint32_t op = 0;
  uint32_t* produced = nullptr;
  int32_t done(int32_t result) {
    if (produced) *produced = op;
    return result;
  }
};

inline uint32_t toskLoad32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian host
}

// Copies a literal run of len bytes at ip; returns 0 or the failure code (the part that
// exists and fits is copied).
inline int32_t toskCopyLiteral(const uint8_t* src, uint32_t c, uint32_t& ip, uint8_t* dst, uint32_t u,
                               uint32_t& op, uint64_t len) {
  const uint32_t avail = c - ip;
  const uint32_t room = u - op;
  if (len > avail) {
    const uint32_t n = avail < room ? avail : room;
    std::memcpy(dst + op, src + ip, n);
    op += n;
    return toskSourceTooShort;
  }
  if (len > room) {
    std::memcpy(dst + op, src + ip, room);
    op = u;
    return toskOutputOverrun;
  }
  std::memcpy(dst + op, src + ip, static_cast<size_t>(len));
  ip += static_cast<uint32_t>(len);
  op += static_cast<uint32_t>(len);
  return 0;
}

}  // namespace

int32_t toskDecode2(const uint8_t* src, uint8_t* dst, uint32_t c, uint32_t u, uint32_t* produced) {
  ToskDecodeState st;
  st.produced = produced;
  if (c >= 0x80000000u || u >= 0x80000000u) return st.done(toskNothingToDecode);
  if (c < 8) return st.done(toskSourceTooShort);
  const uint32_t m = src[0] & 15;
  const uint32_t endPos = c - 6;
  uint32_t ip = 1;
  uint32_t& op = st.op;
  uint32_t carry = 0;
  uint32_t width = 0;
  // Every token is read at ip < endPos, so at least 6 bytes follow it: enough for a
  // varint (5), or offset bytes and length bytes (3 + 2), without bounds checks.
  for (;;) {
    uint32_t t = src[ip++];
    if (((t >> 4) & 3) == 0) {
      carry |= (t >> 6) << width;
      width += 2;
      uint64_t len = t & 15;
      if (len == 0) {
        uint32_t v = 0;
        for (int i = 0, shift = 0; i < 5; ++i, shift += 7) {
          const uint32_t b = src[ip++];
          v |= (b & 0x7F) << shift;
          if (!(b & 0x80)) break;
        }
        len = static_cast<uint64_t>(v & 0x7FFFFFFF) + 16;
      }
      if (const int32_t r = toskCopyLiteral(src, c, ip, dst, u, op, len)) return st.done(r);
      if (ip >= endPos) break;
      t = src[ip++];
      // A literal run must be followed by a match.
      if (((t >> 4) & 3) == 0) return st.done(toskBadDistance);
    }
    const uint32_t k = (t >> 4) & 3;
    uint32_t v = src[ip];
    if (k >= 2) v |= static_cast<uint32_t>(src[ip + 1]) << 8;
    if (k == 3) v |= static_cast<uint32_t>(src[ip + 2]) << 16;
    ip += k;
    const uint64_t f = ((t >> 6) | (static_cast<uint64_t>(v) << 2)) & 0x7FFFFF;
    const uint64_t d = (f << width) | carry;
    uint32_t len = t & 15;
    if (len != 0) {
      len = len + m - 1;
    } else {
      const uint32_t b1 = src[ip++];
      len = m + 15 + b1;
      if (b1 == 255) len += src[ip++];
    }
    if (d == 0 || d > op || d < 4 || len > d) return st.done(toskBadDistance);
    const uint32_t room = u - op;
    const uint8_t* from = dst + op - d;
    if (len > room) {
      std::memcpy(dst + op, from, room);
      op = u;
      return st.done(toskOutputOverrun);
    }
    if (d >= 16 && room - len >= 64) {
      // Whole 16-byte blocks: the source never reaches the destination (d >= 16).
      uint8_t* to = dst + op;
      for (uint32_t i = 0; i < len; i += 16) std::memcpy(to + i, from + i, 16);
    } else {
      std::memcpy(dst + op, from, len);
    }
    op += len;
    if (k == 3) {
      carry = v >> 21;
      width = 3;
    } else {
      carry = 0;
      width = 0;
    }
    if (ip >= endPos) break;
  }
  return st.done(op == u ? static_cast<int32_t>(u) : toskOutputShort);
}

int32_t toskDecode1(const uint8_t* src, uint8_t* dst, uint32_t c, uint32_t u) {
  ToskDecodeState st;
  if (c >= 0x80000000u || u >= 0x80000000u) return toskNothingToDecode;
  if (c < 7) return toskSourceTooShort;
  const uint32_t m = src[0] & 15;
  const uint32_t endPos = c - 5;
  uint32_t ip = 1;
  uint32_t& op = st.op;
  uint32_t carry = 0;
  uint32_t width = 0;
  // Tokens are read at ip < endPos: at least 5 bytes follow (2 length bytes, or 3
  // offset bytes and 1 length byte).
  for (;;) {
    uint32_t t = src[ip++];
    if (((t >> 4) & 3) == 0) {
      carry = t >> 6;
      width = 2;
      uint64_t len = t & 15;
      if (len == 0) {
        const uint32_t b1 = src[ip++];
        len = 16 + b1;
        if (b1 == 255) len += src[ip++];
      }
      if (const int32_t r = toskCopyLiteral(src, c, ip, dst, u, op, len)) return r;
      if (ip >= endPos) break;
      t = src[ip++];
      if (((t >> 4) & 3) == 0) return toskBadDistance;
    }
    const uint32_t k = (t >> 4) & 3;
    const uint32_t a = t >> 6;
    uint32_t v = src[ip];
    if (k >= 2) v |= static_cast<uint32_t>(src[ip + 1]) << 8;
    if (k == 3) v |= static_cast<uint32_t>(src[ip + 2]) << 16;
    ip += k;
    const uint64_t d = k == 3 ? ((static_cast<uint64_t>(v) << width) | carry)
                              : (((a | (static_cast<uint64_t>(v) << 2)) << width) | carry);
    uint32_t len = t & 15;
    if (len != 0)
      len = len + m - 1;
    else
      len = m + 15 + src[ip++];
    if (d == 0 || d > op) return toskBadDistance;
    const uint32_t room = u - op;
    const uint32_t n = len < room ? len : room;
    uint8_t* to = dst + op;
    const uint8_t* from = to - d;
    if (d >= n) {
      std::memcpy(to, from, n);
    } else {
      for (uint32_t i = 0; i < n; ++i) to[i] = from[i];  // overlapping: repeats the last d bytes
    }
    op += n;
    if (len > room) return toskOutputOverrun;
    if (k == 3) {
      carry = a;
      width = 2;
    } else {
      carry = 0;
      width = 0;
    }
    if (ip >= endPos) break;
  }
  return op == u ? static_cast<int32_t>(u) : toskOutputShort;
}

uint32_t toskEncodeBound(uint32_t n) {
  if (n == 0) return 16;
  const uint64_t q = n / 21;
  const uint64_t b = n + 2 * ((n - 5 * q + 15) >> 4) - q + 16;
  return static_cast<uint32_t>(b);
}

namespace {

class ToskEncoder {
 public:
  ToskEncoder(const uint8_t* source, uint32_t n, uint8_t* destination, uint32_t* table, size_t tableBytes)
      : src(source), size(n), out(destination), tab(table), mask(static_cast<uint32_t>((tableBytes - 1) & ~size_t(63))) {}

  struct Match {
    uint32_t start;
    uint32_t len;
    uint32_t dist;
    uint32_t end() const { return start + len; }
  };

  uint32_t* bucket(uint32_t p) const {
    const uint32_t w = toskLoad32(src + p);
    const uint32_t b = src[p + 4];
    const uint32_t h = ((b ^ 0x85A308D3u) * (w ^ 0x243F6A88u)) >> 8;
    return tab + ((h & mask) >> 2);
  }

  // Makes {W, p} the most recent entry of p's bucket.
  void enter(uint32_t* b, uint32_t w, uint32_t p) {
    const uint32_t idx = b[15];
    const uint32_t ni = idx == 0 ? 12 : idx - 2;
    b[ni] = w;
    b[ni + 1] = p;
    b[15] = ni;
  }

  // Number of equal bytes at x and y from byte 4 on (bytes 0..3 are equal through the
  // key), up to limit (> 4); compared a word at a time.
  static uint32_t matchLength(const uint8_t* x, const uint8_t* y, uint32_t limit) {
    uint32_t len = 4;
    while (len + 8 <= limit) {
      uint64_t a, b;
      std::memcpy(&a, x + len, 8);
      std::memcpy(&b, y + len, 8);
      const uint64_t diff = a ^ b;
      if (diff) return len + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
      len += 8;
    }
    while (len < limit && x[len] == y[len]) ++len;
    return len;
  }

  uint32_t cost(uint32_t l, uint32_t d) const {
    d >>= carryWidth;
    if (l > 0) d >>= 2;
    return l + (l > 0) + 2 + (l >= 16) + (d >= 1024) + (d >= 262144);
  }

  void putVarint(uint32_t v) {
    while (v >= 0x80) {
      *out++ = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
  }

  void literalRun(uint32_t from, uint32_t l, uint32_t aBits) {
    if (l < 16) {
      *out++ = static_cast<uint8_t>((aBits << 6) | l);
    } else {
      *out++ = static_cast<uint8_t>(aBits << 6);
      putVarint(l - 16);
    }
    std::memcpy(out, src + from, l);
    out += l;
  }

  void emit(const Match& mt) {
    uint32_t d = mt.dist;
    if (carryWidth == 3) {
      *carryTarget = static_cast<uint8_t>((*carryTarget & 0x1F) | ((d & 7) << 5));
      d >>= 3;
    }
    if (mt.start > anchor) {
      literalRun(anchor, mt.start - anchor, d & 3);
      d >>= 2;
    }
    const uint32_t k = d < 1024 ? 1 : (d < 262144 ? 2 : 3);
    const uint32_t nib = mt.len <= 19 ? mt.len - 4 : 0;
    *out++ = static_cast<uint8_t>(((d & 3) << 6) | (k << 4) | nib);
    const uint32_t v = d >> 2;
    for (uint32_t i = 0; i < k; ++i) *out++ = static_cast<uint8_t>(v >> (8 * i));
    carryTarget = out - 1;
    if (nib == 0) {
      if (mt.len <= 274) {
        *out++ = static_cast<uint8_t>(mt.len - 20);
      } else {
        *out++ = 255;
        *out++ = static_cast<uint8_t>(mt.len - 275);
      }
    }
    carryWidth = k == 3 ? 3 : 0;
  }

  void run() {
    const uint32_t n = size;
    bool havePending = false;
    Match pending{0, 0, 0};
    uint32_t p = 0;
    while (p < n - 15) {
      const uint32_t maxLen = (n - 6 - p) < 529 ? (n - 6 - p) : 529;
      const uint32_t w = toskLoad32(src + p);
      uint32_t* b = bucket(p);
      const uint32_t idx = b[15];
      uint32_t bestLen = 1;
      uint32_t bestDist = 0;
      uint32_t j = idx;
      for (int e = 0; e < 7; ++e) {
        if (b[j] == w) {
          const uint32_t d = p - b[j + 1];
          const uint32_t limit = d < maxLen ? d : maxLen;
          uint32_t len;
          if (limit <= 4) {
            len = limit;
          } else {
            len = matchLength(src + p, src + p - d, limit);
          }
          if (len > bestLen) {
            bestLen = len;
            bestDist = d;
          }
        }
        j = j == 12 ? 0 : j + 2;
      }
      if (bestDist != bestLen) enter(b, w, p);
      const uint32_t d = bestDist;
      const bool usable = d >= 8 && d <= 0x7FFFFF && bestLen >= (d >= 262144 ? 6u : 5u);
      if (!usable) {
        ++p;
        continue;
      }
      Match cand{p, bestLen, d};
      if (p > anchor) {
        const uint32_t lim = d < maxLen ? d : maxLen;
        uint32_t kmax = lim - bestLen;
        if (p - anchor < kmax) kmax = p - anchor;
        if (p - d < kmax) kmax = p - d;
        uint32_t k = 0;
        while (k < kmax && src[p - 1 - k] == src[p - d - 1 - k]) ++k;
        cand.start = p - k;
        cand.len += k;
      }
      ++p;
      if (!havePending) {
        pending = cand;
        havePending = true;
        continue;
      }
      const uint64_t cc = cost(cand.start - anchor, cand.dist);
      const uint64_t cp = cost(pending.start - anchor, pending.dist);
      if (cc * pending.len <= cp * cand.len) {
        emit(cand);
        const uint32_t q = cand.start + 4;
        enter(bucket(q), toskLoad32(src + q), q);
        p = anchor = cand.end();
        havePending = false;
      } else {
        emit(pending);
        anchor = pending.end();
        if (anchor <= cand.start) {
          pending = cand;
        } else {
          havePending = false;
          if (p < anchor) p = anchor;
        }
      }
    }
    if (havePending) {
      emit(pending);
      anchor = pending.end();
    }
    literalRun(anchor, n - anchor, 0);
  }

  const uint8_t* src;
  uint32_t size;
  uint8_t* out;
  uint32_t* tab;
  uint32_t mask;
  uint32_t anchor = 0;
  uint8_t* carryTarget = nullptr;
  uint32_t carryWidth = 0;
};

}  // namespace

uint32_t toskEncode(const uint8_t* src, uint32_t n, uint8_t* dst) {
  if (n == 0) return 0;
  uint8_t* out = dst;
  *out++ = 0x25;
  if (n < 16) {
    *out++ = static_cast<uint8_t>(n);
    std::memcpy(out, src, n);
    out += n;
    for (uint32_t i = n; i < 6; ++i) *out++ = 0;
    return static_cast<uint32_t>(out - dst);
  }
  size_t tableBytes = 8192;
  while (tableBytes / 4 < n && tableBytes < 8388608) tableBytes *= 2;
  // The match table lives for this call only; it comes from the system heap.
  uint32_t* table = static_cast<uint32_t*>(std::malloc(tableBytes));
  if (!table) return 0;
  const uint32_t w0 = toskLoad32(src);
  const size_t words = tableBytes / 4;
  for (size_t i = 0; i < words; i += 4) {
    table[i] = w0;
    table[i + 1] = 0;
    table[i + 2] = w0;
    table[i + 3] = 0;
  }
  ToskEncoder enc(src, n, out, table, tableBytes);
  enc.run();
  std::free(table);
  return static_cast<uint32_t>(enc.out - dst);
}

}  // namespace bvk
