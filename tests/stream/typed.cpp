// Typed values, length-prefixed strings and bytes, text encoding, default skip and the
// 2 GB guards.
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace {

Bytes stringField(uint32_t len, char fill) {
  Bytes b;
  putU32(b, len);
  b.insert(b.end(), len, static_cast<uint8_t>(fill));
  return b;
}

class SizedStream : public CPosStream {
 public:
  [[nodiscard]] CError* getPosition(int64_t& p) override {
    p = value;
    return nullptr;
  }
  [[nodiscard]] CError* setPosition(int64_t) override { return nullptr; }
  [[nodiscard]] CError* getSize(int64_t& s) override {
    s = value;
    return nullptr;
  }
  int64_t value = 0;
};

}  // namespace

TEST(StreamTyped, ValuesAreLittleEndianAndRoundTrip) {
  CWriteSeqBuffer out;
  EXPECT_OK(out.writeInt8(-2));
  EXPECT_OK(out.writeUInt8(0xAB));
  EXPECT_OK(out.writeInt16(-300));
  EXPECT_OK(out.writeUInt16(0xBEEF));
  EXPECT_OK(out.writeInt32(-5));
  EXPECT_OK(out.writeUInt32(0x11223344));
  EXPECT_OK(out.writeInt64(-7));
  EXPECT_OK(out.writeUInt64(0x0102030405060708ull));
  EXPECT_OK(out.writeDouble(1.0));
  CByteArray bytes;
  out.moveTo(bytes);
  const Bytes expect = {0xFE, 0xAB, 0xD4, 0xFE, 0xEF, 0xBE, 0xFB, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22,
                        0x11, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8,    7,    6,    5,
                        4,    3,    2,    1,    0,    0,    0,    0,    0,    0,    0xF0, 0x3F};
  EXPECT_EQ(toBytes(bytes), expect);

  CMemoryReader in(bytes.data, bytes.size);
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  double d;
  EXPECT_OK(in.readInt8(i8));
  EXPECT_OK(in.readUInt8(u8));
  EXPECT_OK(in.readInt16(i16));
  EXPECT_OK(in.readUInt16(u16));
  EXPECT_OK(in.readInt32(i32));
  EXPECT_OK(in.readUInt32(u32));
  EXPECT_OK(in.readInt64(i64));
  EXPECT_OK(in.readUInt64(u64));
  EXPECT_OK(in.readDouble(d));
  EXPECT_EQ(i8, -2);
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i16, -300);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i32, -5);
  EXPECT_EQ(u32, 0x11223344u);
  EXPECT_EQ(i64, -7);
  EXPECT_EQ(u64, 0x0102030405060708ull);
  EXPECT_EQ(d, 1.0);
  // Past the end: the reader's error, with the location of the typed reader added.
  const std::vector<std::string> l = lines(in.readUInt8(u8));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Premature end of memory resource while reading (pos 38, count 1, size 38).");
  EXPECT_NE(l[1].find("Sources/Core/Streams/CMemoryReader.cpp( "), std::string::npos);
  EXPECT_NE(l[2].find("Sources/Core/Streams/CInputStream.cpp( "), std::string::npos);
}

TEST(StreamTyped, StringLengthLimit) {
  struct Case {
    uint32_t len;
    bool ok;
  } cases[] = {{0, true}, {1, true}, {61440, true}, {61441, false}, {0x80000000u, false}, {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    Bytes b = stringField(c.ok ? c.len : 0, 'a');
    if (!c.ok) {
      b.clear();
      putU32(b, c.len);
      b.insert(b.end(), 16, 'a');
    }
    CMemoryReader in(b.data(), static_cast<int32_t>(b.size()));
    CString s("previous");
    CError* err = in.readString(s);
    if (c.ok) {
      EXPECT_EQ(err, nullptr);
      EXPECT_EQ(s.length(), static_cast<int32_t>(c.len));
      EXPECT_FALSE(s.isWide());
    } else {
      EXPECT_EQ(message(err), "String length " + std::to_string(c.len) + " too long in readString().");
      EXPECT_TRUE(s.isEmpty());
      int64_t pos = 0;
      EXPECT_OK(in.getPosition(pos));
      EXPECT_EQ(pos, 4);  // nothing more was read
    }
  }
}

TEST(StreamTyped, WriterHasNoLimitButReaderRejects) {
  CString big;
  big.setLength(61441, false);
  std::memset(big.data(), 'x', 61441);
  CWriteSeqBuffer out;
  EXPECT_OK(out.writeString(big));
  CByteArray bytes;
  out.moveTo(bytes);
  EXPECT_EQ(bytes.size, 4 + 61441);
  CMemoryReader in(bytes.data, bytes.size);
  CString s;
  EXPECT_EQ(message(in.readString(s)), "String length 61441 too long in readString().");
}

TEST(StreamTyped, StringsAreUtf8) {
  CString s;
  s.appendChar(static_cast<char>(0xE9));
  RecordingOutput out;
  EXPECT_OK(out.writeString(s));
  EXPECT_EQ(out.bytes, (Bytes{2, 0, 0, 0, 0xC3, 0xA9}));
  CMemoryReader in(out.bytes.data(), static_cast<int32_t>(out.bytes.size()));
  CString back;
  EXPECT_OK(in.readString(back));
  EXPECT_FALSE(back.isWide());
  ASSERT_EQ(back.length(), 1);
  EXPECT_EQ(back.charAt(0), 0xE9u);

  // A wide string with a character beyond the first plane comes back wide.
  CString wide;
  wide.appendCode(0x1F600);
  wide.appendChar('a');
  RecordingOutput out2;
  EXPECT_OK(out2.writeString(wide));
  EXPECT_EQ(out2.bytes, (Bytes{5, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80, 'a'}));
  CMemoryReader in2(out2.bytes.data(), static_cast<int32_t>(out2.bytes.size()));
  EXPECT_OK(in2.readString(back));
  EXPECT_TRUE(back == wide);
}

TEST(StreamTyped, DefaultTextWriters) {
  {
    RecordingOutput out;
    const uint32_t text[] = {0x1F600, 0xD83D, 'z', 0x110000, 0x7FF, 0xFFFF, 0};
    EXPECT_OK(out.writeWideChars(text, false));
    EXPECT_EQ(out.bytes, (Bytes{0xF0, 0x9F, 0x98, 0x80, 'z', 0xDF, 0xBF, 0xEF, 0xBF, 0xBF}));
  }
  {
    RecordingOutput out;
    EXPECT_OK(out.writeChars("", false));
    EXPECT_TRUE(out.calls.empty());
    EXPECT_OK(out.writeChars("", true));
    EXPECT_EQ(out.calls, std::vector<uint32_t>{1});
    EXPECT_EQ(out.bytes, Bytes{0});
  }
  {
    // "a" then 300 two-byte sequences: the staging area is written out at 511 bytes so
    // that no sequence is split between calls.
    std::string text = "a";
    for (int i = 0; i < 300; ++i) text += static_cast<char>(0xE9);
    RecordingOutput out;
    EXPECT_OK(out.writeChars(text.c_str(), true));
    EXPECT_EQ(out.calls, (std::vector<uint32_t>{511, 91}));
    EXPECT_EQ(out.bytes.back(), 0);
  }
  {
    std::string text(600, 'q');
    RecordingOutput out;
    EXPECT_OK(out.writeChars(text.c_str(), false));
    EXPECT_EQ(out.calls, (std::vector<uint32_t>{512, 88}));
  }
}

TEST(StreamTyped, DefaultSkipPieces) {
  struct Case {
    uint32_t count;
    std::vector<uint32_t> calls;
  } cases[] = {{100000, {32768, 32768, 32768, 1696}}, {40, {40}}, {0, {}}};
  for (const Case& c : cases) {
    PlainInput in(Bytes(100000, 7));
    EXPECT_OK(in.skip(c.count));
    EXPECT_EQ(in.calls, c.calls);
  }
  PlainInput shortIn(Bytes(10, 7));
  EXPECT_EQ(message(shortIn.skip(11)), "End of test data.");
}

TEST(StreamTyped, TwoGigabyteGuard) {
  SizedStream s;
  uint32_t v = 0;
  s.value = 2147483647;
  EXPECT_OK(s.getSizeInt(v));
  EXPECT_EQ(v, 2147483647u);
  EXPECT_OK(s.getPositionInt(v));
  for (int64_t bad : {int64_t(2147483648LL), int64_t(-1), int64_t(1) << 40}) {
    s.value = bad;
    EXPECT_EQ(message(s.getSizeInt(v)), "The size of the stream is above allowed 2 GB.");
    EXPECT_EQ(message(s.getPositionInt(v)), "The size of the stream is above allowed 2 GB.");
  }
}

TEST(StreamTyped, BytesAndFixedStrings) {
  CByteArray src;
  src.assign("\x01\x02\x03", 3);
  RecordingOutput out;
  EXPECT_OK(out.writeBytes(src));
  EXPECT_EQ(out.bytes, (Bytes{3, 0, 0, 0, 1, 2, 3}));
  CMemoryReader in(out.bytes.data(), static_cast<int32_t>(out.bytes.size()));
  CByteArray back;
  EXPECT_OK(in.readBytes(back));
  EXPECT_EQ(toBytes(back), (Bytes{1, 2, 3}));

  const char field[] = "abc\0\0xyz";
  CMemoryReader fin(field, 8);
  CString s;
  EXPECT_OK(fin.readFixedString(5, s));
  EXPECT_TRUE(s == "abc");
  EXPECT_OK(fin.readFixedString(3, s));
  EXPECT_TRUE(s == "xyz");
}

// A count read from a stream is outside input: it is refused before allocating when it
// exceeds what the stream still holds or 2^31 - 1; a stream that cannot tell its size
// gets memory only as bytes arrive.
TEST(StreamTyped, ByteCountsAreCheckedBeforeAllocating) {
  {
    Bytes b;
    putU32(b, 1000000000);
    b.insert(b.end(), 100, 1);
    CMemoryReader in(b.data(), static_cast<int32_t>(b.size()));
    CByteArray out;
    EXPECT_EQ(message(in.readBytes(out)), "Byte count 1000000000 exceeds the 100 bytes left in the stream.");
    EXPECT_EQ(out.size, 0);
  }
  {
    Bytes b;
    putU32(b, 0x80000000u);
    PlainInput in(b);
    CByteArray out;
    EXPECT_EQ(message(in.readBytes(out)), "Byte count 2147483648 is above the allowed 2 GB.");
  }
  {
    // Claims 2^31 - 1 bytes but holds 10: fails after the first chunk, not after a
    // 2 GB allocation.
    Bytes b;
    putU32(b, 0x7FFFFFFF);
    b.insert(b.end(), 10, 1);
    PlainInput in(b);
    CByteArray out;
    EXPECT_EQ(message(in.readBytes(out)), "End of test data.");
    EXPECT_LE(out.size, 1 << 20);
  }
  {
    const uint32_t n = 3u << 20;
    Bytes b;
    putU32(b, n);
    for (uint32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    PlainInput in(b);
    CByteArray out;
    EXPECT_OK(in.readBytes(out));
    EXPECT_EQ(in.calls, (std::vector<uint32_t>{4, 1u << 20, 1u << 20, 1u << 20}));
    ASSERT_EQ(out.size, static_cast<int32_t>(n));
    EXPECT_TRUE(std::equal(out.data, out.data + n, b.begin() + 4));
  }
}

// The count of a fixed string is outside input as well: counts a string cannot hold or
// the stream does not have fail before anything is written into the string or read.
TEST(StreamTyped, FixedStringCountsAreChecked) {
  const struct {
    uint32_t count;
    const char* message;
  } tooLarge[] = {
      {0x7FFFFFFFu, "Byte count 2147483647 does not fit a string below 2 GB."},
      {0x80000000u, "Byte count 2147483648 does not fit a string below 2 GB."},
      {0xFFFFFFFFu, "Byte count 4294967295 does not fit a string below 2 GB."},
  };
  for (const auto& c : tooLarge) {
    PlainInput in(Bytes(16, 'a'));
    CString s("kept?");
    EXPECT_EQ(message(in.readFixedString(c.count, s)), c.message);
    EXPECT_TRUE(in.calls.empty()) << c.count;
    EXPECT_TRUE(s.isEmpty()) << c.count;
  }

  const char field[] = "abcdefgh";
  CMemoryReader in(field, 8);
  CString s;
  EXPECT_OK(in.readFixedString(3, s));
  EXPECT_EQ(message(in.readFixedString(6, s)), "Byte count 6 exceeds the 5 bytes left in the stream.");
  EXPECT_TRUE(s.isEmpty());
  EXPECT_OK(in.readFixedString(5, s));  // nothing was consumed by the refusal
  EXPECT_TRUE(s == "defgh");
}
