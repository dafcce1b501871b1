// Brushes: disc masks, the cache and the brush record.
#include <thread>

#include "GfxTestSupport.h"
#include "Graphics/CBrush.h"

using namespace bvk;
using namespace gfxtest;
using streamtest::message;

namespace {
Bytes maskRows(const CBrush& b, uint32_t px, uint32_t py) {
  Bytes out;
  const uint32_t stride = b.size << b.shift;
  for (uint32_t j = 0; j < b.size; ++j)
    for (uint32_t i = 0; i < b.size; ++i) out.push_back(b.getMasks()[(py * b.size + j) * stride + px * b.size + i]);
  return out;
}
}  // namespace

TEST(Brush, MasksOfDiscs) {
  CBrush b;
  b.create(0, 3.0);
  EXPECT_EQ(b.size, 4u);
  EXPECT_EQ(b.radius, 1.0);
  EXPECT_EQ(maskRows(b, 0, 0), (Bytes{139, 248, 139, 0, 248, 255, 248, 0, 139, 248, 139, 0, 0, 0, 0, 0}));

  b.create(4, 1.0);
  EXPECT_EQ(b.size, 2u);
  EXPECT_EQ(b.radius, 0.0);
  EXPECT_EQ(b.masks.size, 32 * 32);
  EXPECT_EQ(maskRows(b, 0, 0), (Bytes{201, 0, 0, 0}));
  // Every phase covers the same area within sampling error; the centre moves right.
  const Bytes right = maskRows(b, 8, 0);
  EXPECT_GT(right[1], 0);
  EXPECT_LT(right[0], 201);

  b.create(4, 20.0);
  EXPECT_EQ(b.size, 16u);
  EXPECT_EQ(b.radius, 7.0);
  EXPECT_EQ(b.diameter, 20.0);
  EXPECT_EQ(b.masks.size, 65536);
  // A pixel wholly inside the disc reads 255.
  EXPECT_EQ(maskRows(b, 0, 0)[7 * 16 + 7], 255);

  // The free function draws the same mask at a given centre.
  uint8_t out[5 * 6];
  std::memset(out, 0xEE, sizeof(out));
  renderDiscMask(4, out, 6, 3.0, 1.5, 1.5);
  b.create(0, 3.0);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(Bytes(out + j * 6, out + j * 6 + 4), Bytes(b.masks.data + j * 4, b.masks.data + j * 4 + 4));
  EXPECT_EQ(out[4], 0xEE);
  renderDiscMask(0, out, 6, 3.0, 1.5, 1.5);
}

TEST(Brush, CacheByExactDiameter) {
  CBrushCache cache;
  const CBrush* a = cache.getBrush(2.5);
  EXPECT_EQ(cache.getBrush(2.5), a);
  EXPECT_EQ(a->shift, 4u);
  EXPECT_NE(cache.getBrush(std::nextafter(2.5, 3.0)), a);
  const CBrush* got[4] = {};
  std::thread t[4];
  for (int i = 0; i < 4; ++i) t[i] = std::thread([&, i] { got[i] = cache.getBrush(6.0); });
  for (std::thread& th : t) th.join();
  for (const CBrush* g : got) EXPECT_EQ(g, got[0]);
}

TEST(Brush, RecordInPlaceAndChecked) {
  CBrush b;
  b.create(2, 4.0);
  CWriteSeqBuffer out;
  ASSERT_OK(b.write(out));
  const Bytes rec = bufferBytes(out);
  ASSERT_EQ(rec.size(), 28u + 5 * 4 * 5 * 4);
  CBrush back;
  CMemoryReaderStatic in(rec.data(), int32_t(rec.size()));
  ASSERT_OK(back.read(in));
  EXPECT_EQ(back.masks.size, 0);
  EXPECT_EQ(back.inPlaceMasks, rec.data() + 28);
  EXPECT_EQ(back.radius, b.radius);
  EXPECT_EQ(back.size, 5u);
  CWriteSeqBuffer again;
  ASSERT_OK(back.write(again));
  EXPECT_EQ(bufferBytes(again), rec);

  // Masks that do not fit the size and shift are refused.
  Bytes bad = rec;
  bad[16] = 17;  // size 17
  CMemoryReaderStatic in2(bad.data(), int32_t(bad.size()));
  EXPECT_EQ(message(back.read(in2)), "Brush masks of 400 bytes do not fit size 17 and shift 2.");
  EXPECT_EQ(back.getMasks(), nullptr);
  bad = rec;
  bad[16] = 4;  // size 4: 256 bytes expected
  streamtest::PlainInput plain(bad);
  EXPECT_EQ(message(back.read(plain)), "Brush masks of 400 bytes do not fit size 4 and shift 2.");
  CMemoryReaderStatic cut(rec.data(), 20);
  EXPECT_EQ(message(back.read(cut)).rfind("Premature end of memory resource while reading", 0), 0u);
}
