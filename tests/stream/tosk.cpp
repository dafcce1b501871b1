// TOSK codec and TOSK compressed blocks.
#include <random>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CTosk.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace {

Bytes encode(const Bytes& src) {
  Bytes out(toskEncodeBound(static_cast<uint32_t>(src.size())));
  const uint32_t c = toskEncode(src.data(), static_cast<uint32_t>(src.size()), out.data());
  out.resize(c);
  return out;
}

int32_t decode2(const Bytes& stream, uint32_t u, Bytes* out = nullptr, uint32_t* produced = nullptr) {
  Bytes dst(u);
  const int32_t r = toskDecode2(stream.data(), dst.data(), static_cast<uint32_t>(stream.size()), u, produced);
  if (out) *out = dst;
  return r;
}

int32_t decode1(const Bytes& stream, uint32_t u, Bytes* out = nullptr) {
  Bytes dst(u);
  const int32_t r = toskDecode1(stream.data(), dst.data(), static_cast<uint32_t>(stream.size()), u);
  if (out) *out = dst;
  return r;
}

// Text with the repetitions of real descriptions and captions.
Bytes makeText(size_t n) {
  static const char* words[] = {"attack", "release", "threshold", "ratio", "knee", "makeup", "gain", "side-chain",
                                "filter", "mid/side", "channel", "group", "preset", "bank", "oversampling", "meter",
                                "the", "a", "of", "and", "with", "for"};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// RGBA pixels (the fourth byte 255) of an interface graphic: gradients, flat areas,
// anti-aliased shapes and a little noise.
Bytes makeRgba(int w, int h) {
  Bytes out(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(11);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
      const int dx = x - w / 2, dy = y - h / 2;
      const int r2 = dx * dx + dy * dy;
      const bool knob = r2 < (w / 3) * (w / 3);
      const uint8_t base = static_cast<uint8_t>(40 + y * 60 / h);
      p[0] = knob ? static_cast<uint8_t>(120 + (dx * 2 + dy) / 8) : base;
      p[1] = knob ? static_cast<uint8_t>(130 + dy / 4) : base;
      p[2] = knob ? static_cast<uint8_t>(140 - dx / 4) : static_cast<uint8_t>(base + 10);
      if ((x / 16 + y / 16) % 5 == 0) p[0] = p[1] = p[2] = 200;
      if (rng() % 23 == 0) p[1] ^= 1;
      p[3] = 255;
    }
  }
  return out;
}

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

struct Match {
  uint64_t dist;
  uint32_t len;
  const uint8_t* lenBytes;  // the bytes after the offset bytes for N = 0
};

// Walks a well-formed format-2 stream and lists its matches.
std::vector<Match> matchesOf(const Bytes& s) {
  std::vector<Match> out;
  const uint32_t c = static_cast<uint32_t>(s.size());
  const uint32_t m = s[0] & 15;
  uint32_t ip = 1;
  uint64_t carry = 0, width = 0;
  while (ip < c - 6) {
    uint32_t t = s[ip++];
    if (((t >> 4) & 3) == 0) {
      carry |= static_cast<uint64_t>(t >> 6) << width;
      width += 2;
      uint64_t len = t & 15;
      if (!len) {
        uint32_t v = 0;
        for (int i = 0, sh = 0; i < 5; ++i, sh += 7) {
          const uint32_t b = s[ip++];
          v |= (b & 0x7F) << sh;
          if (!(b & 0x80)) break;
        }
        len = v + 16;
      }
      ip += static_cast<uint32_t>(len);
      if (ip >= c - 6) break;
      t = s[ip++];
    }
    const uint32_t k = (t >> 4) & 3;
    uint32_t v = 0;
    for (uint32_t i = 0; i < k; ++i) v |= static_cast<uint32_t>(s[ip + i]) << (8 * i);
    ip += k;
    const uint64_t d = ((((t >> 6) | (static_cast<uint64_t>(v) << 2)) & 0x7FFFFF) << width) | carry;
    Match mt{d, t & 15, &s[ip]};
    if (mt.len) {
      mt.len += m - 1;
    } else {
      const uint32_t b1 = s[ip++];
      mt.len = m + 15 + b1;
      if (b1 == 255) mt.len += s[ip++];
    }
    out.push_back(mt);
    carry = k == 3 ? v >> 21 : 0;
    width = k == 3 ? 3 : 0;
  }
  return out;
}

Bytes blockOf(const Bytes& data, uint32_t id) {
  RecordingOutput out;
  CByteArray a;
  a.assign(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_OK(out.writeCompressedDataTOSK(a, id));
  return out.bytes;
}

Bytes blockHeader(uint32_t id, uint32_t u, uint32_t c) {
  Bytes b;
  putU32(b, id);
  putU32(b, u);
  putU32(b, c);
  putU32(b, streamHeaderCheck(b.data() + 4, 8));
  return b;
}

std::string readBlock(const Bytes& block, uint32_t id, Bytes* out = nullptr, bool direct = true) {
  CByteArray a;
  CError* err;
  if (direct) {
    CMemoryReaderStatic in(block.data(), static_cast<int32_t>(block.size()));
    err = in.readCompressedDataTOSK(a, id);
  } else {
    PlainInput in(block);
    err = in.readCompressedDataTOSK(a, id);
  }
  if (!err && out) *out = toBytes(a);
  return message(err);
}

}  // namespace

TEST(Tosk, ExactSmallEncodings) {
  EXPECT_EQ(encode({}), Bytes{});
  EXPECT_EQ(encode({'x', 'y', 'z'}), (Bytes{0x25, 0x03, 'x', 'y', 'z', 0, 0, 0}));
  const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Bytes expect = {0x25, 0x0A};
  expect.insert(expect.end(), ten.begin(), ten.end());
  EXPECT_EQ(encode(ten), expect);
  const Bytes fifteen(15, 'r');
  expect = {0x25, 0x0F};
  expect.insert(expect.end(), fifteen.begin(), fifteen.end());
  EXPECT_EQ(encode(fifteen), expect);
  // 16 bytes without a usable match: one long literal run, length 16 + varint 0.
  const Bytes sixteen = randomBytes(16, 1);
  expect = {0x25, 0x00, 0x00};
  expect.insert(expect.end(), sixteen.begin(), sixteen.end());
  EXPECT_EQ(encode(sixteen), expect);
}

TEST(Tosk, ExactBlockBytes) {
  EXPECT_EQ(blockOf({'x', 'y', 'z'}, 0),
            (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0, 0x0C, 0x00, 0x40, 0x00, 0x25, 0x03, 'x', 'y', 'z', 0, 0, 0}));
  // Empty data: header only, C = 0.
  const Bytes empty = blockOf({}, streamId("imgs"));
  EXPECT_EQ(empty, blockHeader(streamId("imgs"), 0, 0));
  Bytes back = {1};
  EXPECT_EQ(readBlock(empty, streamId("imgs"), &back), "");
  EXPECT_TRUE(back.empty());
}

TEST(Tosk, EncodeBound) {
  EXPECT_EQ(toskEncodeBound(0), 16u);
  EXPECT_EQ(toskEncodeBound(16), 34u);
  EXPECT_EQ(toskEncodeBound(2048), 2163u);
  EXPECT_EQ(toskEncodeBound(590707), 618855u);
}

TEST(Tosk, RoundTrips) {
  struct Case {
    const char* what;
    Bytes data;
    double maxRatio;  // C / U at most
  };
  std::vector<Case> cases;
  cases.push_back({"text", makeText(200000), 0.5});
  cases.push_back({"rgba 256x256", makeRgba(256, 256), 0.5});
  cases.push_back({"rgba 61x37", makeRgba(61, 37), 0.9});
  cases.push_back({"random", randomBytes(100000, 3), 1.01});
  cases.push_back({"zeros", Bytes(300000, 0), 0.01});
  for (size_t n : {16, 17, 20, 21, 22, 31, 32, 63, 64, 65, 100, 1000, 4096})
    cases.push_back({"short", makeText(n), 1.5});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.data.size()));
    const Bytes enc = encode(c.data);
    ASSERT_LE(enc.size(), toskEncodeBound(static_cast<uint32_t>(c.data.size())));
    EXPECT_LE(static_cast<double>(enc.size()), c.data.size() * c.maxRatio + 8);
    Bytes dec;
    EXPECT_EQ(decode2(enc, static_cast<uint32_t>(c.data.size()), &dec), static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(dec, c.data);
    for (const Match& m : matchesOf(enc)) {
      ASSERT_GE(m.dist, 8u);
      ASSERT_LE(m.len, m.dist);
      ASSERT_LE(m.len, 529u);
    }
    // And through a block, both in place and copied.
    const Bytes block = blockOf(c.data, 0);
    Bytes back;
    EXPECT_EQ(readBlock(block, 0, &back, true), "");
    EXPECT_EQ(back, c.data);
    EXPECT_EQ(readBlock(block, 0, &back, false), "");
    EXPECT_EQ(back, c.data);
  }
}

TEST(Tosk, EncoderMatchRules) {
  // 20 identical bytes then 20 other identical bytes: no match closer than 8 bytes or
  // longer than its distance.
  Bytes runs(20, 'a');
  runs.insert(runs.end(), 20, 'b');
  const Bytes enc = encode(runs);
  for (const Match& m : matchesOf(enc)) {
    EXPECT_GE(m.dist, 8u);
    EXPECT_LE(m.len, m.dist);
  }
  Bytes dec;
  EXPECT_EQ(decode2(enc, 40, &dec), 40);
  EXPECT_EQ(dec, runs);

  // A period of 600 bytes repeated: the longest match the encoder writes is 529
  // bytes, with the length bytes 255 and 254.
  const Bytes period = randomBytes(600, 5);
  Bytes data;
  for (int i = 0; i < 4; ++i) data.insert(data.end(), period.begin(), period.end());
  const Bytes enc2 = encode(data);
  bool found = false;
  for (const Match& m : matchesOf(enc2)) {
    EXPECT_LE(m.len, 529u);
    if (m.len == 529) {
      found = true;
      EXPECT_EQ(m.lenBytes[0], 255);
      EXPECT_EQ(m.lenBytes[1], 254);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(decode2(enc2, static_cast<uint32_t>(data.size()), &dec), static_cast<int32_t>(data.size()));
  EXPECT_EQ(dec, data);
}

TEST(Tosk, FormatOneAllowsOverlapFormatTwoDoesNot) {
  // Literal "abc" (A = 1), then a 1-byte-offset match whose distance is the carried 1
  // and whose length is 8; the rest lies in the end margin and is never read.
  Bytes s = {0x15, 0x43, 'a', 'b', 'c', 0x14, 0x00, 0, 0, 0, 0, 0};
  Bytes dec;
  EXPECT_EQ(decode1(s, 11, &dec), 11);
  EXPECT_EQ(std::string(dec.begin(), dec.end()), "abccccccccc");
  s[0] = 0x25;
  uint32_t produced = 99;
  EXPECT_EQ(decode2(s, 11, nullptr, &produced), toskBadDistance);
  EXPECT_EQ(produced, 3u);

  // Format 1 long literal: 16 + B1 (+ B2 when B1 is 255).
  Bytes lit = {0x15, 0x00, 4};
  for (int i = 0; i < 20; ++i) lit.push_back(static_cast<uint8_t>('A' + i));
  EXPECT_EQ(decode1(lit, 20, &dec), 20);
  EXPECT_EQ(dec[19], 'A' + 19);
}

TEST(Tosk, DamagedStreamCodes) {
  const Bytes enc10 = encode({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Bytes fifteenShort = {0x25, 0x0F, 1, 2, 3, 4, 5, 6};  // 15 announced, 6 present
  struct Case {
    const char* what;
    Bytes stream;
    uint32_t u;
    int32_t result;
    uint32_t produced;
  } cases[] = {
      {"seven bytes", {0x25, 0x01, 1, 0, 0, 0, 0}, 1, toskSourceTooShort, 0},
      {"literal past the end", fifteenShort, 15, toskSourceTooShort, 6},
      {"literal past U", enc10, 5, toskOutputOverrun, 5},
      {"fewer than U", enc10, 11, toskOutputShort, 10},
      {"distance 0", {0x25, 0x01, 'a', 0x11, 0x00, 0, 0, 0, 0, 0, 0}, 20, toskBadDistance, 1},
      {"distance beyond output", {0x25, 0x01, 'a', 0x11, 0x01, 0, 0, 0, 0, 0, 0}, 20, toskBadDistance, 1},
      {"match longer than distance", {0x25, 0x04, 'a', 'b', 'c', 'd', 0x12, 0x01, 0, 0, 0, 0, 0, 0}, 20,
       toskBadDistance, 4},
      {"literal where a match must follow", {0x25, 0x01, 'a', 0x01, 'b', 0, 0, 0, 0, 0, 0}, 20, toskBadDistance, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t produced = 1234;
    EXPECT_EQ(decode2(c.stream, c.u, nullptr, &produced), c.result);
    EXPECT_EQ(produced, c.produced);
  }
}

TEST(Tosk, DamagedBlocks) {
  auto inv = [](uint32_t c, uint32_t u) {
    return "Invalid uncompressed data (expected " + std::to_string(c) + " bytes, read " + std::to_string(u) + ").";
  };
  // U = 3 with no stream.
  EXPECT_EQ(readBlock(blockHeader(0, 3, 0), 0), inv(0, 3));
  // Format nibble 3.
  Bytes b = blockOf({'x', 'y', 'z'}, 0);
  b[16] = 0x35;
  EXPECT_EQ(readBlock(b, 0), inv(8, 3));
  // Format 1 is read.
  b[16] = 0x15;
  Bytes back;
  EXPECT_EQ(readBlock(b, 0, &back), "");
  EXPECT_EQ(back, (Bytes{'x', 'y', 'z'}));
  // Wrong id and damaged header check.
  b = blockOf({'x', 'y', 'z'}, 0);
  EXPECT_EQ(readBlock(b, 5), "Invalid ID encountered when reading compressed data (expected 5, read 0).");
  b[4] = 4;
  EXPECT_EQ(readBlock(b, 0), "Invalid CRC encountered when reading compressed data (expected " +
                                 std::to_string(streamHeaderCheck(Bytes{3, 0, 0, 0, 8, 0, 0, 0}.data(), 8)) +
                                 ", read " + std::to_string(streamHeaderCheck(Bytes{4, 0, 0, 0, 8, 0, 0, 0}.data(), 8)) +
                                 ").");
  // U = 0 with a stream: nothing to decode.
  Bytes z = blockHeader(0, 0, 8);
  z.insert(z.end(), {0x25, 0x01, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(readBlock(z, 0), inv(8, 0));
}

// Sizes in a block header are outside input: sizes that no stream could satisfy are
// refused before the output is allocated.
TEST(Tosk, HeaderSizesCheckedBeforeAllocating) {
  auto inv = [](uint32_t c, uint32_t u) {
    return "Invalid uncompressed data (expected " + std::to_string(c) + " bytes, read " + std::to_string(u) + ").";
  };
  Bytes b = blockHeader(0, 0x7FFFFFFF, 8);
  b.insert(b.end(), {0x25, 0x01, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(readBlock(b, 0), inv(8, 0x7FFFFFFF));
  EXPECT_EQ(readBlock(blockHeader(0, 0x80000000u, 0x80000000u), 0), inv(0x80000000u, 0x80000000u));
  b = blockHeader(0, 100, 1000);
  b.insert(b.end(), 10, 0);
  EXPECT_EQ(readBlock(b, 0, nullptr, true), "Compressed size 1000 exceeds the 10 bytes left in the stream.");
  EXPECT_EQ(readBlock(b, 0, nullptr, false), "End of test data.");
  // A stream that cannot tell what is left: the compressed bytes are read before the
  // output is allocated, so a header claiming 2 GB from a few bytes fails on the read
  // and leaves the array as it was.
  b = blockHeader(0, 0x7FFFFFFF, 16000000);
  b.insert(b.end(), 10, 0);
  PlainInput in(b);
  CByteArray a;
  EXPECT_EQ(message(in.readCompressedDataTOSK(a, 0)), "End of test data.");
  EXPECT_EQ(a.size, 0);
  EXPECT_EQ(a.data, nullptr);
}

TEST(Tosk, TruncatedBlocksFail) {
  const Bytes data = makeText(3000);
  const Bytes block = blockOf(data, 7);
  for (size_t n = 0; n < block.size(); ++n) {
    const Bytes prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(readBlock(prefix, 7, nullptr, true), "") << n;
    EXPECT_NE(readBlock(prefix, 7, nullptr, false), "") << n;
  }
}

TEST(Tosk, CorruptedStreamsStayInBounds) {
  // Every single-byte change of the stream decodes to a result or an error code,
  // never outside the buffers (the sanitizers watch).
  const Bytes data = makeRgba(24, 16);
  const Bytes enc = encode(data);
  const uint32_t u = static_cast<uint32_t>(data.size());
  for (size_t i = 0; i < enc.size(); ++i) {
    for (uint8_t x : {0x01, 0x10, 0x80, 0xFF}) {
      Bytes bad = enc;
      bad[i] ^= x;
      Bytes exact(bad.begin(), bad.end());
      const int32_t r2 = decode2(exact, u);
      EXPECT_TRUE(r2 == static_cast<int32_t>(u) || r2 < 0);
      const int32_t r1 = decode1(exact, u);
      EXPECT_TRUE(r1 == static_cast<int32_t>(u) || r1 < 0);
    }
  }
}

// The writer reports a block it could not read back as a failure and writes nothing.
TEST(Tosk, WriterRefusesUnreadableBlocks) {
  RecordingOutput out;
  static const uint8_t one = 0;
  EXPECT_EQ(message(out.writeCompressedDataTOSK(&one, 0x80000000u, 0)),
            "Unable to encode 2147483648 bytes as a TOSK block.");
  EXPECT_TRUE(out.bytes.empty());
}
