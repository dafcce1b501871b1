// zlib streams and zlib compressed blocks.
#include <random>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CZipStream.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace {

Bytes sampleData(size_t n, uint32_t seed, bool compressible) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = compressible ? static_cast<uint8_t>("preset bank gain ratio "[rng() % 23]) : static_cast<uint8_t>(rng());
  return out;
}

Bytes zlibBlockOf(const Bytes& data, uint32_t id) {
  RecordingOutput out;
  CByteArray a;
  a.assign(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_OK(out.writeCompressedData(a, id));
  return out.bytes;
}

std::string readZlibBlock(const Bytes& block, uint32_t id, Bytes* out = nullptr, bool positioned = true) {
  CByteArray a;
  CError* err;
  if (positioned) {
    CMemoryReader in(block.data(), static_cast<int32_t>(block.size()));
    err = in.readCompressedData(a, id);
  } else {
    PlainInput in(block);
    err = in.readCompressedData(a, id);
  }
  if (!err && out) *out = toBytes(a);
  return message(err);
}

void setU(Bytes& block, uint32_t u) {
  for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(u >> (8 * i));
  const uint32_t check = streamHeaderCheck(&block[4], 4);
  for (int i = 0; i < 4; ++i) block[8 + i] = static_cast<uint8_t>(check >> (8 * i));
}

}  // namespace

TEST(Zlib, ExactHeaderBytesAndIds) {
  EXPECT_EQ(streamId("alst"), 0x74736C61u);
  const Bytes block = zlibBlockOf(sampleData(4468, 1, true), streamId("alst"));
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 14),
            (Bytes{0x61, 0x6C, 0x73, 0x74, 0x74, 0x11, 0, 0, 0x86, 0x00, 0x07, 0x02, 0x78, 0x5E}));

  const Bytes adat = zlibBlockOf({1, 2, 3}, streamId("adat"));
  EXPECT_EQ(readZlibBlock(adat, streamId("dstr")),
            "Invalid ID encountered when reading compressed data (expected 1920234340, read 1952539745).");

  Bytes bad = adat;
  bad[8] ^= 1;
  const uint32_t stored = static_cast<uint32_t>(bad[8] | bad[9] << 8 | bad[10] << 16 | bad[11] << 24);
  EXPECT_EQ(readZlibBlock(bad, streamId("adat")), "Invalid CRC encountered when reading compressed data (expected " +
                                                  std::to_string(stored) + ", read " +
                                                  std::to_string(streamHeaderCheck(&bad[4], 4)) + ").");
}

TEST(Zlib, RoundTrips) {
  const std::vector<Bytes> cases = {{}, {42}, sampleData(100000, 2, true), sampleData(300000, 3, false)};
  for (const Bytes& data : cases) {
    SCOPED_TRACE(data.size());
    const Bytes block = zlibBlockOf(data, streamId("aprs"));
    if (data.empty()) {
      // The 12-byte header and an empty zlib stream.
      EXPECT_EQ(block, (Bytes{'a', 'p', 'r', 's', 0, 0, 0, 0, 1, 0, 4, 0, 0x78, 0x5E, 3, 0, 0, 0, 0, 1}));
    }
    for (bool positioned : {true, false}) {
      Bytes back = {9};
      EXPECT_EQ(readZlibBlock(block, streamId("aprs"), &back, positioned), "");
      EXPECT_EQ(back, data);
    }
  }
}

TEST(Zlib, ShortAndDamagedStreams) {
  const Bytes data = sampleData(100, 4, true);
  Bytes block = zlibBlockOf(data, 1);
  // Fewer than U bytes in the stream: premature end, with or without bytes after it.
  setU(block, 101);
  EXPECT_EQ(readZlibBlock(block, 1), "Premature end of file.");
  Bytes padded = block;
  padded.insert(padded.end(), 50, 0xAA);
  EXPECT_EQ(readZlibBlock(padded, 1), "Premature end of file.");

  // Damaged zlib header: inflate's own code and text.
  Bytes damaged = zlibBlockOf(data, 1);
  damaged[13] ^= 0x01;
  EXPECT_EQ(readZlibBlock(damaged, 1), "zlib inflate error -3 (incorrect header check).");

  // The stream's own checksum of the data is verified, and a stream holding more than
  // U bytes is not taken for a shorter one.
  Bytes trailer = zlibBlockOf(data, 1);
  trailer.back() ^= 0x01;
  EXPECT_EQ(readZlibBlock(trailer, 1), "zlib inflate error -3 (incorrect data check).");
  Bytes longer = zlibBlockOf(data, 1);
  setU(longer, 99);
  EXPECT_EQ(readZlibBlock(longer, 1), "The zlib stream holds more data than expected.");
}

TEST(Zlib, TruncatedBlocksFail) {
  const Bytes block = zlibBlockOf(sampleData(2000, 5, true), 9);
  for (size_t n = 0; n < block.size(); ++n) {
    const Bytes prefix(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(readZlibBlock(prefix, 9, nullptr, true), "") << n;
    EXPECT_NE(readZlibBlock(prefix, 9, nullptr, false), "") << n;
  }
}

// U in a block header is outside input: a size the rest of the stream cannot hold
// compressed is refused before allocating; a stream that cannot tell its size gets
// memory only as uncompressed bytes arrive.
TEST(Zlib, HeaderSizeCheckedBeforeAllocating) {
  Bytes block = zlibBlockOf(sampleData(10, 6, true), 3);
  const size_t left = block.size() - 12;
  setU(block, 100000000);
  EXPECT_EQ(readZlibBlock(block, 3, nullptr, true),
            "Uncompressed size 100000000 cannot come from the " + std::to_string(left) + " bytes left in the stream.");
  EXPECT_EQ(readZlibBlock(block, 3, nullptr, false), "Premature end of file.");
  setU(block, 0x80000000u);
  EXPECT_EQ(readZlibBlock(block, 3, nullptr, false), "Byte count 2147483648 is above the allowed 2 GB.");
}

TEST(Zlib, StreamsWithoutEndpoints) {
  CInputZipStream in;
  uint8_t b[4];
  EXPECT_EQ(message(in.read(b, 4)), "Input stream not specified.");
  EXPECT_OK(in.close());
  COutputZipStream out;
  EXPECT_EQ(message(out.write(b, 4)), "Output stream not specified.");
  EXPECT_OK(out.close());

  // A failing target: the error is passed on and the block is incomplete.
  RecordingOutput target;
  target.failAfter = 20;
  const Bytes data = sampleData(200000, 7, false);
  CByteArray a;
  a.assign(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(message(target.writeCompressedData(a, 1)), "Test stream full.");
}
