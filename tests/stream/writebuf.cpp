// Segmented write buffer and buffered output.
#include "Core/Streams/CWriteSeqBuffer.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace {

void writeBytes(CWriteSeqBuffer& b, uint32_t n, uint8_t start = 0) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t v = static_cast<uint8_t>(start + i);
    EXPECT_EQ(b.write(&v, 1), nullptr);
  }
}

std::vector<uint32_t> segments(const CWriteSeqBuffer& b) {
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < b.getSegmentCount(); ++i) out.push_back(b.getSegmentSize(i));
  return out;
}

}  // namespace

TEST(WriteSeqBuffer, SegmentSizes) {
  CWriteSeqBuffer b;
  uint32_t written = 0;
  auto put = [&](uint32_t n) {
    writeBytes(b, n, static_cast<uint8_t>(written));
    written += n;
  };
  put(1024);
  EXPECT_EQ(segments(b), std::vector<uint32_t>{1024});
  put(1);
  EXPECT_EQ(segments(b), (std::vector<uint32_t>{1024, 1}));
  put(2047 + 4 * 2048);
  EXPECT_EQ(segments(b), (std::vector<uint32_t>{1024, 2048, 2048, 2048, 2048, 2048}));
  // The seventh segment is 32,768 bytes.
  put(32768);
  EXPECT_EQ(b.getSegmentCount(), 7);
  EXPECT_EQ(b.getSegmentSize(6), 32768u);
  put(1);
  EXPECT_EQ(b.getSegmentCount(), 8);
  EXPECT_EQ(b.getSize(), written);

  // The content comes back in order.
  CByteArray out;
  b.moveTo(out);
  ASSERT_EQ(out.size, static_cast<int32_t>(written));
  for (int32_t i = 0; i < out.size; ++i) ASSERT_EQ(out.data[i], static_cast<uint8_t>(i)) << i;
}

TEST(WriteSeqBuffer, LargeWriteGetsExactSegment) {
  Bytes data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  CWriteSeqBuffer b;
  EXPECT_EQ(b.write(data.data(), 100000), nullptr);
  EXPECT_EQ(segments(b), (std::vector<uint32_t>{1024, 98976}));
  writeBytes(b, 1);
  EXPECT_EQ(segments(b), (std::vector<uint32_t>{1024, 98976, 1}));
  RecordingOutput out;
  EXPECT_OK(b.writeTo(out));
  EXPECT_EQ(out.calls, (std::vector<uint32_t>{1024, 98976, 1}));
  data.push_back(0);
  EXPECT_EQ(out.bytes, data);
}

TEST(WriteSeqBuffer, EmptyMoveResetAndText) {
  CWriteSeqBuffer b;
  RecordingOutput out;
  EXPECT_OK(b.writeTo(out));
  EXPECT_EQ(out.calls, std::vector<uint32_t>{0});

  writeBytes(b, 5000);
  CByteArray moved;
  b.moveTo(moved);
  EXPECT_EQ(moved.size, 5000);
  EXPECT_EQ(b.getSize(), 0u);
  EXPECT_EQ(b.getSegmentCount(), 1);
  writeBytes(b, 3, 7);
  b.moveTo(moved);
  EXPECT_EQ(toBytes(moved), (Bytes{7, 8, 9}));

  // Text needs room for a whole character (2 bytes) before each one: with one byte
  // left the segment is closed early.
  writeBytes(b, 1023);
  std::string text = "a";
  text += static_cast<char>(0xE9);
  EXPECT_OK(b.writeChars(text.c_str(), true));
  EXPECT_EQ(segments(b), (std::vector<uint32_t>{1023, 4}));
  const uint32_t wide[] = {0x20AC, 0x1F600, 0};
  EXPECT_OK(b.writeWideChars(wide, false));
  b.moveTo(moved);
  ASSERT_EQ(moved.size, 1023 + 4 + 7);
  EXPECT_EQ(Bytes(moved.data + 1023, moved.data + moved.size),
            (Bytes{'a', 0xC3, 0xA9, 0, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}));
}

TEST(OutputBufStream, BuffersWrites) {
  RecordingOutput target;
  {
    COutputBufStream s;
    EXPECT_OK(s.open(&target));
    Bytes block(4000, 1);
    for (int i = 0; i < 10; ++i) EXPECT_OK(s.write(block.data(), 4000));
    EXPECT_EQ(target.calls, std::vector<uint32_t>{32768});
    EXPECT_OK(s.flush());
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32768, 7232}));
    // A write larger than the buffer goes through after the buffer fills.
    Bytes big(70000, 2);
    EXPECT_OK(s.write(big.data(), 100));
    EXPECT_OK(s.write(big.data(), 70000));
    EXPECT_EQ(target.calls, (std::vector<uint32_t>{32768, 7232, 32768, 37332}));
    EXPECT_OK(s.writeChars("tail", true));
    EXPECT_EQ(s.getFill(), 5);
  }
  // The destructor flushed the rest.
  EXPECT_EQ(target.calls.back(), 5u);
  EXPECT_EQ(target.bytes.size(), 40000u + 70100 + 5);
}

TEST(OutputBufStream, OpenNeedsFlushAndErrorsPassOn) {
  RecordingOutput a;
  COutputBufStream s;
  EXPECT_OK(s.open(&a));
  EXPECT_OK(s.write("xy", 2));
  EXPECT_EQ(message(s.open(&a)), "A previously opened stream was not flushed.");
  EXPECT_OK(s.flush());
  EXPECT_OK(s.open(&a));

  RecordingOutput failing;
  failing.failAfter = 0;
  COutputBufStream f;
  EXPECT_OK(f.open(&failing));
  Bytes big(40000, 3);
  const std::vector<std::string> l = lines(f.write(big.data(), 40000));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Test stream full.");
  EXPECT_NE(l[2].find("Sources/Core/Streams/COutputBufStream.cpp( "), std::string::npos);
  EXPECT_EQ(f.getFill(), 0);  // the buffered bytes are not written again
}
