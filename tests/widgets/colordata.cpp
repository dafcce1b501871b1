// Colour data records of the palette colours: the tables computed from tones,
// brightness, contrast and opacity (single tones, gradients, hover tables), when they are
// recomputed, the grey they start with, gradient positions, the stored form with its
// refused entry counts, and the hexadecimal tone texts.
#include <cmath>
#include <limits>

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "WidgetsTestSupport.h"
#include "core/CoreTestSupport.h"

namespace {

using namespace widgetstest;
using bvk::CDynamicColorData;

TEST(ColorData, SingleToneTables) {
  struct Case {
    uint32_t tone;
    int entry;
    std::vector<int> want;
  };
  const Case cases[] = {{0xe67933, 0, {64, 0, 0}},      {0xe67933, 128, {135, 42, 0}}, {0xe67933, 255, {230, 121, 51}},
                        {0x454545, 0, {3, 3, 3}},       {0x454545, 128, {37, 37, 37}}, {0x454545, 255, {69, 69, 69}},
                        {kNoTone, 255, {255, 255, 255}}};
  for (const Case& c : cases) {
    CDynamicColorData d(1, false);
    ASSERT_TRUE(d.compute(c.tone, kNoTone, kNoTone, 0.0, 0.5, 1.0, 0.0));
    EXPECT_EQ(rgb(d.entries[0], c.entry), c.want) << std::hex << c.tone << std::dec << " entry " << c.entry;
    EXPECT_EQ(d.entries[0]->opacity, 1.0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d.entries[0]->palette[i].a, 255);
  }
  // Without an opacity the tables are fully transparent.
  CDynamicColorData clear(1, false);
  clear.compute(0x454545, kNoTone, kNoTone, 0.0, 0.5, 0.0, 0.0);
  EXPECT_EQ(clear.entries[0]->opacity, 0.0);
}

TEST(ColorData, HoverTableIsTheFirstToneRaisedByTheHoverBrightness) {
  CDynamicColorData d(1, true);
  ASSERT_TRUE(d.compute(0xd0d0d0, kNoTone, kNoTone, 0.0, 0.5, 1.0, 6.0));
  EXPECT_EQ(rgb(d.entries[0], 255), (std::vector<int>{208, 208, 208}));
  EXPECT_EQ(rgb(d.hover, 255), (std::vector<int>{225, 225, 225}));

  // A gradient's hover table comes from the first tone alone.
  CDynamicColorData g(16, true);
  g.compute(0xfe5555, 0x000000, kNoTone, 2.0, 0.5, 1.0, 6.0);
  EXPECT_TRUE(sameTable(g.hover, tableOf(254, 85, 85, 0.5, 1.0, 8.0)));
}

TEST(ColorData, GradientsMixTheirTones) {
  CDynamicColorData two(16, false);
  ASSERT_TRUE(two.compute(0xfe5555, 0x000000, kNoTone, 0.0, 0.5, 1.0, 0.0));
  EXPECT_TRUE(sameTable(two.entries[0], tableOf(254, 85, 85, 0.5, 1.0, 0.0)));
  EXPECT_TRUE(sameTable(two.entries[5], tableOf(169, 57, 57, 0.5, 1.0, 0.0)));
  EXPECT_TRUE(sameTable(two.entries[15], tableOf(0, 0, 0, 0.5, 1.0, 0.0)));

  // Three tones: tone to tone 2 over the first half, tone 2 to tone 3 over the second;
  // a tone of none at an end counts as white.
  CDynamicColorData three(5, false);
  ASSERT_TRUE(three.compute(0x000000, 0x804020, 0xffffff, 0.0, 0.5, 1.0, 0.0));
  EXPECT_TRUE(sameTable(three.entries[1], tableOf(64, 32, 16, 0.5, 1.0, 0.0)));
  EXPECT_TRUE(sameTable(three.entries[2], tableOf(128, 64, 32, 0.5, 1.0, 0.0)));
  CDynamicColorData toWhite(3, false);
  ASSERT_TRUE(toWhite.compute(0x000000, kNoTone, kNoTone, 0.0, 0.5, 1.0, 0.0));
  EXPECT_TRUE(sameTable(toWhite.entries[1], tableOf(128, 128, 128, 0.5, 1.0, 0.0)));
}

TEST(ColorData, RecomputesOnlyWhenAValueChanged) {
  CDynamicColorData d(1, true);
  // A new record holds brightness, contrast and opacity -1, hover brightness 0 and no
  // tones: those values compute nothing.
  EXPECT_FALSE(d.compute(kNoTone, kNoTone, kNoTone, -1.0, -1.0, -1.0, 0.0));
  ASSERT_TRUE(d.compute(0x454545, kNoTone, kNoTone, 0.0, 0.5, 1.0, 6.0));
  const uint32_t count = d.entries[0]->changeCount;
  EXPECT_FALSE(d.compute(0x454545, kNoTone, kNoTone, 0.0, 0.5 + 1e-17, 1.0, 6.0));
  EXPECT_EQ(d.entries[0]->changeCount, count);
  // Each of the seven values alone recomputes.
  EXPECT_TRUE(d.compute(0x454545, kNoTone, kNoTone, 0.0, 0.5, 1.0, 6.5));
  EXPECT_TRUE(d.compute(0x454545, kNoTone, 0x000000, 0.0, 0.5, 1.0, 6.5));
  EXPECT_TRUE(d.compute(0x454545, 0x000000, 0x000000, 0.0, 0.5, 1.0, 6.5));
  EXPECT_TRUE(d.compute(0x454546, 0x000000, 0x000000, 0.0, 0.5, 1.0, 6.5));
  EXPECT_TRUE(d.compute(0x454546, 0x000000, 0x000000, 1e-3, 0.5, 1.0, 6.5));
  EXPECT_TRUE(d.compute(0x454546, 0x000000, 0x000000, 1e-3, 0.5, 0.5, 6.5));
  EXPECT_EQ(d.entries[0]->changeCount, count + 6);
}

TEST(ColorData, NewRecordsHaveTheirGreyTablesAtOnce) {
  CDynamicColorData d(3, true);
  ASSERT_EQ(d.entryCount(), 3);
  ASSERT_TRUE(d.hasHover());
  for (CColor* c : {d.entries[0], d.entries[1], d.entries[2], d.hover}) {
    ASSERT_NE(c->palette, nullptr);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(rgb(c, i), (std::vector<int>{64, 64, 64}));
      ASSERT_EQ(c->palette[i].a, 255);
    }
  }
  CDynamicColorData plain(1, false);
  EXPECT_FALSE(plain.hasHover());
}

TEST(ColorData, GradientPositions) {
  CDynamicColorData d(16, false);
  const std::pair<double, int> cases[] = {{0.0, 0}, {1.0, 15}, {0.5, 8},   {0.49, 7},
                                          {2.0, 0}, {-0.5, 0}, {0.97, 15}, {std::nan(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(d.entryAt(c.first), d.entries[c.second]) << c.first;
  CDynamicColorData one(1, false);
  EXPECT_EQ(one.entryAt(0.7), one.entries[0]);
}

[[nodiscard]] CError* readRecord(const Bytes& bytes, CDynamicColorData& into) {
  bvk::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  return into.read(reader);
}

TEST(ColorData, StoredFormRoundTrip) {
  CDynamicColorData d(2, true);
  d.compute(0xe67933, 0x102030, kNoTone, 1.5, 0.4, 0.75, 6.0);
  bvk::CWriteSeqBuffer buffer;
  Err written(d.write(buffer));
  ASSERT_FALSE(written.failed()) << written.all();
  CByteArray bytes;
  buffer.moveTo(bytes);
  const Bytes b = bytesOf(bytes);
  ASSERT_EQ(b.size(), 48u + 2 * 776 + 1 + 776);
  EXPECT_EQ(Bytes(b.begin() + 44, b.begin() + 48), (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(b[48 + 2 * 776], 1);

  CDynamicColorData back(0, false);
  Err read(readRecord(b, back));
  ASSERT_FALSE(read.failed()) << read.all();
  EXPECT_EQ(back.entryCount(), 2);
  ASSERT_TRUE(back.hasHover());
  EXPECT_EQ(back.brightness, 1.5);
  EXPECT_EQ(back.contrast, 0.4);
  EXPECT_EQ(back.hoverBrightness, 6.0);
  EXPECT_EQ(back.opacity, 0.75);
  EXPECT_EQ(back.tone, 0xe67933u);
  EXPECT_EQ(back.tone2, 0x102030u);
  EXPECT_EQ(back.tone3, kNoTone);
  for (int k = 0; k < 2; ++k) EXPECT_TRUE(sameTable(back.entries[k], *d.entries[k])) << k;
  EXPECT_TRUE(sameTable(back.hover, *d.hover));
  // The stored values are the ones in force: the same values compute nothing.
  EXPECT_FALSE(back.compute(0xe67933, 0x102030, kNoTone, 1.5, 0.4, 0.75, 6.0));

  // A record without a hover table drops the one it had.
  CDynamicColorData hovering(1, true);
  Err plain(readRecord(storedRecord(0, 0.5, 6, 1, 0x454545, 1, false), hovering));
  ASSERT_FALSE(plain.failed()) << plain.all();
  EXPECT_FALSE(hovering.hasHover());
  EXPECT_EQ(rgb(hovering.entries[0], 0), (std::vector<int>{10, 10, 10}));
}

TEST(ColorData, StoredEntryCountsOutsideTheRangeOrTheBytesAreRefused) {
  const Bytes good = storedRecord(0, 0.5, 6, 1, 0x454545, 2, true);
  auto withCount = [&](uint32_t n, size_t keep) {
    Bytes b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min(keep, good.size())));
    for (int i = 0; i < 4; ++i) b[44 + i] = static_cast<uint8_t>(n >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* key;
  };
  Bytes badFlag = good;
  badFlag[48 + 2 * 776] = 2;
  const Case cases[] = {
      {"no entries", withCount(0, good.size()), "Invalid colour entry count 0."},
      {"257 entries", withCount(257, good.size()), "Invalid colour entry count 257."},
      {"a negative count", withCount(0xFFFFFFFFu, good.size()), "Invalid colour entry count 4294967295."},
      {"more entries than bytes", withCount(4, good.size()), "Invalid colour entry count 4."},
      {"a hover flag of 2", badFlag, "Invalid hover flag 2."},
      {"a cut hover table", Bytes(good.begin(), good.end() - 1), "Premature end"},
  };
  for (const Case& c : cases) {
    CDynamicColorData d(1, false);
    Err err(readRecord(c.bytes, d));
    ASSERT_TRUE(err.failed()) << c.what;
    EXPECT_NE(err.first().find(c.key), std::string::npos) << c.what << ": " << err.first();
    // Still whole: every entry has its table.
    for (int32_t k = 0; k < d.entryCount(); ++k) EXPECT_NE(d.entries[k]->palette, nullptr) << c.what;
  }
  // 256 entries are fine.
  CDynamicColorData big(1, false);
  Err ok(readRecord(storedRecord(0, 0.5, 6, 1, 0x454545, 256, false), big));
  EXPECT_FALSE(ok.failed()) << ok.all();
  EXPECT_EQ(big.entryCount(), 256);
}

TEST(ColorData, HexadecimalTones) {
  const std::pair<const char*, int32_t> parsed[] = {
      {"e67933", 0xe67933}, {"E67933", 0xe67933}, {"000000", 0}, {"ff", 0xff},  {"", -1},
      {"0x12ab34", -1},     {"12 34", -1},        {"-12", -1},   {"g00000", -1}};
  for (const auto& p : parsed) EXPECT_EQ(bvk::parseHexColor(CString(p.first)), p.second) << p.first;
  EXPECT_EQ(str(bvk::formatHexColor(0xe67933)), "e67933");
  EXPECT_EQ(str(bvk::formatHexColor(0x0a0b0c)), "0a0b0c");
  EXPECT_EQ(str(bvk::formatHexColor(kNoTone)), "");
}

}  // namespace
