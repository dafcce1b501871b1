// Image layers: the run-length encoder, the stored record and the checks of the reader.
#include "GfxTestSupport.h"

using namespace bvk;
using namespace gfxtest;
using streamtest::lines;
using streamtest::message;

namespace {

// 32-bit source pixels (blue, green, red, alpha).
struct Src {
  std::vector<uint8_t> bytes;
  void add(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { bytes.insert(bytes.end(), {b, g, r, a}); }
};

Bytes layerData(const CImageLayer& l) { return Bytes(l.getPixelData(), l.getPixelData() + l.getPixelDataSize()); }

int32_t rowOffset(const Bytes& d, int32_t r) {
  int32_t v;
  std::memcpy(&v, d.data() + 2 + 4 * r, 4);
  return v;
}

// Run headers of one row: (type, length) pairs, walking width pixels.
std::vector<std::pair<int, int>> rowRuns(const Bytes& d, int32_t r, int32_t width, int32_t bpp) {
  std::vector<std::pair<int, int>> runs;
  size_t p = size_t(rowOffset(d, r));
  const int c = bpp == 4 ? 4 : bpp - 1;
  int covered = 0;
  while (covered < width) {
    uint32_t h = d[p++];
    if (h & 4) h |= uint32_t(d[p++]) << 8;
    const int type = h & 3, len = int(h >> 3);
    runs.emplace_back(type, len);
    p += type == 1 ? size_t(len * bpp) : type == 2 ? size_t(len * c) : type == 3 ? size_t(c) : 0;
    covered += len;
  }
  return runs;
}

// The stored record of a layer, built by hand.
Bytes record(int16_t w, int16_t h, int16_t bpp, uint8_t encoded, const Bytes& data, double scale = 1.0) {
  Bytes b(8);
  std::memcpy(b.data(), &scale, 8);
  const int16_t fields[] = {w, h, 3, -4, 1, 2, 5, 77};
  for (int16_t f : fields) putU16(b, uint16_t(f));
  const double advance = 6.5;
  b.insert(b.end(), reinterpret_cast<const uint8_t*>(&advance), reinterpret_cast<const uint8_t*>(&advance) + 8);
  putU16(b, uint16_t(bpp));
  b.push_back(encoded);
  putU32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace

TEST(LayerRows, EncoderRunsAndHeaders) {
  // A row of 40 equal opaque pixels of a 4-byte layer: one solid run with a two-byte
  // header 0x47 0x01 and the value in red, green, blue, 255 order.
  Src s;
  for (int i = 0; i < 40; ++i) s.add(10, 20, 30, 255);
  CImageLayer l;
  encodeLayer(l, 40, 1, 4, s.bytes);
  EXPECT_EQ(l.isEncoded, 1);
  EXPECT_EQ(layerData(l), (Bytes{1, 0, 6, 0, 0, 0, 0x47, 0x01, 30, 20, 10, 255}));

  // Alpha 0, 3 | 4, 253 | 254, 255, ...: split at 4 and at 254.
  Src t;
  const uint8_t alphas[] = {0, 3, 4, 253, 254, 255, 255, 254, 255, 255};
  for (int i = 0; i < 10; ++i) t.add(uint8_t(i), 0, 0, alphas[i]);
  encodeLayer(l, 10, 1, 4, t.bytes);
  const Bytes d = layerData(l);
  EXPECT_EQ(rowRuns(d, 0, 10, 4), (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 6}}));
  // Alpha pixels are stored red, green, blue, alpha.
  EXPECT_EQ(Bytes(d.begin() + 8, d.begin() + 16), (Bytes{0, 0, 2, 4, 0, 0, 3, 253}));

  // 9,000 opaque pixels of varying colour: 8,191 + 809 opaque pixels.
  Src u;
  for (int i = 0; i < 9000; ++i) u.add(uint8_t(i), uint8_t(i >> 8), 1, 255);
  encodeLayer(l, 9000, 1, 4, u.bytes);
  const Bytes e = layerData(l);
  EXPECT_EQ(rowRuns(e, 0, 9000, 4), (std::vector<std::pair<int, int>>{{2, 8191}, {2, 809}}));
  EXPECT_EQ(e[6], uint8_t(((8191 << 3) | 4 | 2) & 0xFF));
  EXPECT_EQ(e[7], uint8_t((8191 << 3) >> 8));
  EXPECT_EQ(e.size(), 6u + 2 + 8191 * 4 + 2 + 809 * 4);
}

TEST(LayerRows, TransparentRowsAndPixelKinds) {
  // Rows wider than 8,191: a transparent one is written as skip runs (its offset is
  // not 0); one with a transparent right half ends with a skip run.
  const int w = 9000;
  Src s;
  for (int i = 0; i < w; ++i) s.add(0, 0, 0, 0);
  for (int i = 0; i < w; ++i) s.add(9, 9, 9, i < w / 2 ? 255 : 0);
  CImageLayer l;
  encodeLayer(l, w, 2, 4, s.bytes);
  Bytes d = layerData(l);
  EXPECT_NE(rowOffset(d, 0), 0);
  EXPECT_EQ(rowRuns(d, 0, w, 4), (std::vector<std::pair<int, int>>{{0, 8191}, {0, 809}}));
  EXPECT_EQ(rowRuns(d, 1, w, 4), (std::vector<std::pair<int, int>>{{3, 4500}, {0, 4500}}));

  // A fully transparent layer is the table alone; height 0 the row count alone.
  Src none;
  for (int i = 0; i < 15; ++i) none.add(1, 2, 3, 3);
  encodeLayer(l, 5, 3, 4, none.bytes);
  EXPECT_EQ(layerData(l), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  encodeLayer(l, 5, 0, 4, none.bytes);
  EXPECT_EQ(layerData(l), (Bytes{0, 0}));

  // 1 byte per pixel from 8-bit coverage: opaque spans are solid runs without data.
  const std::vector<uint8_t> cover = {255, 255, 254, 100, 0};
  encodeLayer(l, 5, 1, 1, cover, 8);
  EXPECT_EQ(layerData(l), (Bytes{1, 0, 6, 0, 0, 0, (3 << 3) | 3, (1 << 3) | 1, 100, (1 << 3) | 0}));
  // 2 bytes per pixel from 16-bit (value, alpha): an opaque span of varying values is
  // an opaque run, one of equal values a solid run.
  const std::vector<uint8_t> pairs = {7, 255, 7, 254, 8, 255, 9, 255, 5, 80};
  encodeLayer(l, 5, 1, 2, pairs, 16);
  EXPECT_EQ(layerData(l), (Bytes{1, 0, 6, 0, 0, 0, (4 << 3) | 2, 7, 7, 8, 9, (1 << 3) | 1, 5, 80}));
  const std::vector<uint8_t> same = {7, 255, 7, 254, 5, 80};
  encodeLayer(l, 3, 1, 2, same, 16);
  EXPECT_EQ(layerData(l), (Bytes{1, 0, 6, 0, 0, 0, (2 << 3) | 3, 7, (1 << 3) | 1, 5, 80}));
  // 24-bit sources are opaque throughout with a step of 3 bytes.
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  encodeLayer(l, 2, 1, 4, rgb, 24);
  EXPECT_EQ(layerData(l), (Bytes{1, 0, 6, 0, 0, 0, (2 << 3) | 2, 3, 2, 1, 255, 6, 5, 4, 255}));
}

TEST(LayerRows, MeanValueOfSetup) {
  std::vector<uint8_t> src(10 * 10 * 4);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) src[size_t(r * 10 + c) * 4] = uint8_t(r * 10 + c);
  CImageLayer l;
  l.setup(3, 10, 10, 0, 0, 0, 0, 0, 4, -1, src.data(), 32, 2.0, 0.0);
  // Mean of rows 1..6, columns 1..6: (11 + 66) / 2 = 38.5, halves away from zero.
  EXPECT_EQ(l.meanValue, 39);
  EXPECT_EQ(l.kind, 3);
  EXPECT_EQ(l.invScale, 0.5);
  l.setup(0, 1, 10, 0, 0, 0, 0, 0, 4, -1, src.data(), 32, 1.0, 0.0);
  EXPECT_EQ(l.meanValue, 255);
  l.setup(0, 4, 4, 0, 0, 0, 0, 0, 1, -1, src.data() + 4, 8, 1.0, 0.0);
  EXPECT_EQ(l.meanValue, 1);
  l.setup(0, 0, 4, 0, 0, 0, 0, 0, 1, -1, src.data(), 8, 1.0, 0.0);
  EXPECT_EQ(l.meanValue, 255);
  l.setup(0, 4, 4, 0, 0, 0, 0, 0, 1, 17, src.data(), 8, 1.0, 0.0);
  EXPECT_EQ(l.meanValue, 17);
}

TEST(LayerRows, RecordReadInPlaceAndWrittenBack) {
  CImageLayer src;
  Src s;
  for (int i = 0; i < 6; ++i) s.add(uint8_t(i), 1, 2, i < 3 ? 255 : 128);
  encodeLayer(src, 3, 2, 4, s.bytes);
  const Bytes data = layerData(src);
  Bytes rec = {0x05, 0x00};  // kind 5
  const Bytes fields = record(3, 2, 4, 1, data, 2.0);
  rec.insert(rec.end(), fields.begin(), fields.end());

  CImageLayer l;
  CMemoryReaderStatic in(rec.data(), int32_t(rec.size()));
  ASSERT_OK(l.read(in));
  EXPECT_EQ(l.kind, 5);
  EXPECT_EQ(l.scale, 2.0);
  EXPECT_EQ(l.invScale, 0.5);
  EXPECT_EQ(l.x, 3);
  EXPECT_EQ(l.y, -4);
  EXPECT_EQ(l.extraWidth, 1);
  EXPECT_EQ(l.extraHeight, 2);
  EXPECT_EQ(l.alignment, 5);
  EXPECT_EQ(l.meanValue, 77);
  EXPECT_EQ(l.advance, 6.5);
  EXPECT_EQ(l.pixelData.size, 0);
  EXPECT_EQ(l.inPlaceData, rec.data() + 2 + 39);
  CWriteSeqBuffer out;
  ASSERT_OK(l.write(out));
  EXPECT_EQ(bufferBytes(out), rec);

  // From a stream without direct access the data is copied.
  streamtest::PlainInput plain(rec);
  CImageLayer c;
  ASSERT_OK(c.read(plain));
  EXPECT_EQ(c.inPlaceData, nullptr);
  EXPECT_EQ(Bytes(c.pixelData.data, c.pixelData.data + c.pixelData.size), data);

  // A stream that ends before the kind: the stream's error and the layer's location.
  CMemoryReaderStatic one(rec.data(), 1);
  const std::vector<std::string> l1 = lines(CImageLayer().read(one));
  ASSERT_GE(l1.size(), 3u);
  EXPECT_EQ(l1[0].rfind("Premature end of memory resource while reading (pos 0, count 2, size 1).", 0), 0u);
  EXPECT_NE(l1.back().find("Sources/Graphics/CImageLayer.cpp( "), std::string::npos);
  // Pixel data running past the end fails in the skip.
  CMemoryReaderStatic cut(rec.data(), int32_t(rec.size()) - 1);
  EXPECT_EQ(message(CImageLayer().read(cut)).rfind("Premature end of memory resource while skipping", 0), 0u);
}

// Damaged records are refused: the blit and the resampler trust what the reader passes.
TEST(LayerRows, DamagedRecordsAreRefused) {
  const Bytes good = {1, 0, 6, 0, 0, 0, (2 << 3) | 3, 9};  // 1 row: solid run of 2 (2-byte layer)
  struct Case {
    const char* what;
    Bytes rec;
    const char* message;
  };
  auto withOffset = [&](int32_t off) {
    Bytes d = good;
    std::memcpy(d.data() + 2, &off, 4);
    return d;
  };
  const Case cases[] = {
      {"bytes per pixel 3", record(2, 1, 3, 1, good), "Unsupported bytes per pixel 3 in image layer."},
      {"negative width", record(-2, 1, 2, 1, good), "Invalid image layer geometry -2 x 1 at scale 1."},
      {"scale 0", record(2, 1, 2, 1, good, 0.0), "Invalid image layer geometry 2 x 1 at scale 0."},
      {"encoded flag 2", record(2, 1, 2, 2, good), "Invalid encoding flag 2 in image layer."},
      {"raw too short", record(2, 2, 2, 0, Bytes(7)), "Raw image layer data of 7 bytes is too short for 2 x 2 pixels."},
      {"table too short", record(2, 2, 2, 1, good), "Damaged run-length rows in image layer (row -1, 8 bytes)."},
      {"offset inside table", record(2, 1, 2, 1, withOffset(2)), "Damaged run-length rows in image layer (row 0, 8 bytes)."},
      {"offset past end", record(2, 1, 2, 1, withOffset(8)), "Damaged run-length rows in image layer (row 0, 8 bytes)."},
      {"runs short of width", record(3, 1, 2, 1, good), "Damaged run-length rows in image layer (row 0, 8 bytes)."},
      {"runs past width", record(1, 1, 2, 1, good), "Damaged run-length rows in image layer (row 0, 8 bytes)."},
      {"run data past end", record(2, 1, 2, 1, Bytes{1, 0, 6, 0, 0, 0, (2 << 3) | 2, 9}),
       "Damaged run-length rows in image layer (row 0, 8 bytes)."},
      {"two-byte header cut", record(2, 1, 2, 1, Bytes{1, 0, 6, 0, 0, 0, 4}),
       "Damaged run-length rows in image layer (row 0, 7 bytes)."},
  };
  for (const Case& k : cases) {
    CImageLayerData d;
    CMemoryReaderStatic in(k.rec.data(), int32_t(k.rec.size()));
    const std::vector<std::string> l = lines(d.read(in));
    ASSERT_GE(l.size(), 2u) << k.what;
    EXPECT_EQ(l[0], k.message) << k.what;
    EXPECT_NE(l[1].find("Sources/Graphics/CImageLayer.cpp( "), std::string::npos) << k.what;
    EXPECT_EQ(d.getPixelData(), nullptr) << k.what;
    EXPECT_EQ(d.width, 0) << k.what;
  }
  // Accepted: the good row, a raw layer without pixels, zero-length runs and an empty row.
  const Bytes zeroRun = {1, 0, 6, 0, 0, 0, 0, (2 << 3) | 3, 9};
  const Bytes emptyRow = {1, 0, 0, 0, 0, 0};
  for (const Bytes& rec : {record(2, 1, 2, 1, good), record(2, 2, 4, 0, Bytes()), record(2, 1, 2, 1, zeroRun),
                           record(2, 1, 2, 1, emptyRow)}) {
    CImageLayerData d;
    CMemoryReaderStatic in(rec.data(), int32_t(rec.size()));
    EXPECT_OK(d.read(in));
  }
}
