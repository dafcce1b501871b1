// Image sets and bitmap fonts: the files, indexes, names and damaged content.
#include "GfxTestSupport.h"
#include "Graphics/CImageSet.h"
#include "core/CoreTestSupport.h"

using namespace bvk;
using namespace gfxtest;
using streamtest::lines;
using streamtest::message;

namespace {

// An image of one encoded layer whose pixels carry a tag.
CImage* taggedImage(uint8_t tag, int layers = 1) {
  CImage* image = new CImage();
  for (int i = 0; i < layers; ++i) {
    CImageLayer* l = memNew<CImageLayer>();
    const std::vector<uint8_t> src = {tag, uint8_t(i), 0, 255, tag, 1, 2, 128};
    encodeLayer(*l, 2, 1, 4, src);
    l->kind = i;
    image->layers.append(l);
  }
  return image;
}

uint8_t tagOf(const CImage* image) { return image->layers[0]->getPixelData()[9]; }  // blue of the first (solid) pixel

// Content written by hand: names, then images given as (index, layer count, tag).
struct Content {
  CWriteSeqBuffer out;
  void names(const std::vector<std::tuple<const char*, uint32_t, uint32_t>>& n) {
    EXPECT_OK(out.writeUInt32(uint32_t(n.size())));
    for (auto& e : n) {
      EXPECT_OK(out.writeString(std::get<0>(e)));
      EXPECT_OK(out.writeUInt32(std::get<1>(e)));
      EXPECT_OK(out.writeUInt32(std::get<2>(e)));
    }
  }
  void images(const std::vector<std::tuple<uint32_t, int16_t, uint8_t>>& im) {
    EXPECT_OK(out.writeUInt32(uint32_t(im.size())));
    for (auto& e : im) {
      EXPECT_OK(out.writeUInt32(std::get<0>(e)));
      const int16_t count = std::get<1>(e);
      if (count <= 0) {
        EXPECT_OK(out.writeInt16(count));
        continue;
      }
      CImage* image = taggedImage(std::get<2>(e), count);
      EXPECT_OK(image->write(out));
      delete image;
    }
  }
  CByteArray take() {
    CByteArray a;
    out.moveTo(a);
    return a;
  }
};

}  // namespace

TEST(ImageSet, IndexesWithGapsRoundTrip) {
  CImageSet set;
  for (uint32_t i : {0u, 1u, 5u}) set.setImage(i, taggedImage(uint8_t(10 + i), 2));
  set.names.insert(CString("knob"), CImageSetRange{1, 9});
  ASSERT_EQ(set.images.count, 6);
  for (int i : {2, 3, 4}) EXPECT_EQ(set.images[i], nullptr);
  EXPECT_EQ(set.getImage(6), nullptr);
  EXPECT_EQ(set.getImage(-1), nullptr);

  CByteArray bytes;
  ASSERT_OK(set.saveToBytes(bytes));
  CImageSet back;
  ASSERT_OK(back.loadFromBytes(bytes));
  ASSERT_EQ(back.images.count, 6);
  for (int i : {0, 1, 5}) {
    ASSERT_NE(back.images[i], nullptr) << i;
    EXPECT_EQ(tagOf(back.images[i]), 10 + i);
    ASSERT_EQ(back.images[i]->layers.count, 2);
    EXPECT_EQ(back.images[i]->layers[1]->kind, 1);
    // Layers point into the set's decompressed content.
    const uint8_t* p = back.images[i]->layers[0]->inPlaceData;
    EXPECT_TRUE(p >= back.content.data && p < back.content.data + back.content.size);
  }
  for (int i : {2, 3, 4}) EXPECT_EQ(back.images[i], nullptr);
  EXPECT_EQ(back.findRange(CString("knob")), 1);
  EXPECT_EQ(back.getTypeId(), streamId("imgs"));

  // Written again, the same bytes.
  CByteArray again;
  ASSERT_OK(back.saveToBytes(again));
  EXPECT_EQ(toBytesOf(again), toBytesOf(bytes));
}

TEST(ImageSet, RepeatedIndexesNamesAndEmptyImages) {
  Content c;
  c.names({{"b", 1, 2}, {"a", 3, 4}, {"b", 5, 6}});
  c.images({{3, 1, 30}, {3, 1, 31}, {0, 0, 0}, {1, -2, 0}});
  CImageSet set;
  ASSERT_OK(set.readContent(c.take()));
  ASSERT_EQ(set.images.count, 4);
  EXPECT_EQ(tagOf(set.images[3]), 31);  // the second replaced (and deleted) the first
  EXPECT_EQ(set.images[0]->layers.count, 0);
  EXPECT_EQ(set.images[1]->layers.count, 0);
  ASSERT_EQ(set.names.count, 2);
  EXPECT_EQ(set.names.get(CString("b"))->first, 5u);
  EXPECT_EQ(set.names.get(CString("b"))->second, 6u);

  // Names are written in map order.
  CWriteSeqBuffer out;
  ASSERT_OK(set.write(out));
  CByteArray file;
  out.moveTo(file);
  CImageSet back;
  ASSERT_OK(back.loadFromBytes(file));
  ASSERT_EQ(back.names.count, 2);
  EXPECT_EQ(std::string(back.names.first()->key.c_str()), "a");

  // Range lookups: an empty name is 0, a missing one 0 with a log line.
  coretest::LogCapture log;
  EXPECT_EQ(back.findRange(CString("a")), 3);
  EXPECT_EQ(back.findRange(CString("")), 0);
  EXPECT_EQ(back.findRange(CString("zz")), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Range not found <zz>"});
}

TEST(ImageSet, OtherVersionsLoadNothing) {
  coretest::LogCapture log;
  CImageSet set;
  set.setImage(0, taggedImage(1));
  const Bytes v2 = {2, 0, 0, 0, 0xFF, 0xFF};
  CByteArray bytes;
  bytes.assign(v2.data(), int32_t(v2.size()));
  EXPECT_OK(set.loadFromBytes(bytes));
  EXPECT_EQ(set.images.count, 0);

  CFont font;
  font.ascent = 11.0;
  font.setImage(2, taggedImage(2));
  EXPECT_OK(font.loadFromBytes(bytes));
  EXPECT_EQ(font.ascent, 11.0);
  EXPECT_EQ(font.images.count, 3);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Image set format version 2 is not 1: the set stays empty",
                                                 "Font format version 2 is not 1: the font is left as it was"}));
}

TEST(ImageSet, FontFileAndMissingMetrics) {
  CFont font;
  font.setImage(65, taggedImage(65));
  font.names.insert(CString("digits"), CImageSetRange{48, 10});
  font.ascent = 9.5;
  font.descent = 2.5;
  font.spareMetric = 1.0;
  font.refHeight = 7.0;
  CByteArray bytes;
  ASSERT_OK(font.saveToBytes(bytes));
  // A 4-byte version, an image set file, 32 bytes of metrics.
  CImageSet plain;
  plain.setImage(65, taggedImage(65));
  plain.names.insert(CString("digits"), CImageSetRange{48, 10});
  CByteArray setBytes;
  ASSERT_OK(plain.saveToBytes(setBytes));
  ASSERT_EQ(bytes.size, 4 + setBytes.size + 32);
  EXPECT_EQ(Bytes(bytes.data + 4, bytes.data + 4 + setBytes.size), toBytesOf(setBytes));

  CFont back;
  ASSERT_OK(back.loadFromBytes(bytes));
  EXPECT_EQ(back.getTypeId(), streamId("font"));
  EXPECT_EQ(tagOf(back.images[65]), 65);
  EXPECT_EQ(back.descent, 2.5);
  EXPECT_EQ(back.refHeight, 7.0);

  CByteArray cut;
  cut.assign(bytes.data, bytes.size - 8);
  EXPECT_EQ(message(back.loadFromBytes(cut)).rfind("Premature end of memory resource while reading", 0), 0u);
}

// Damaged content: a capped index and a damaged layer stop the read; images read before
// stay, the one being read is discarded.
TEST(ImageSet, DamagedContentIsRefused) {
  Content c;
  c.names({});
  c.images({{0, 1, 5}, {CImageSet::maxImageIndex + 1, 1, 6}});
  CImageSet set;
  const std::vector<std::string> l = lines(set.readContent(c.take()));
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[0], "Image index 1114112 is out of range (at most 1114111).");
  ASSERT_EQ(set.images.count, 1);
  EXPECT_EQ(tagOf(set.images[0]), 5);

  // A layer whose row offset points past its data.
  Content d;
  d.names({});
  EXPECT_OK(d.out.writeUInt32(2));
  EXPECT_OK(d.out.writeUInt32(0));
  CImage* good = taggedImage(7);
  EXPECT_OK(good->write(d.out));
  delete good;
  EXPECT_OK(d.out.writeUInt32(4));
  CImage* bad = taggedImage(8);
  CByteArray& data = bad->layers[0]->pixelData;
  const int32_t off = data.size + 10;
  std::memcpy(data.data + 2, &off, 4);
  EXPECT_OK(bad->write(d.out));
  delete bad;
  CImageSet set2;
  const std::vector<std::string> l2 = lines(set2.readContent(d.take()));
  ASSERT_GE(l2.size(), 4u);
  EXPECT_EQ(l2[0].rfind("Damaged run-length rows in image layer (row 0", 0), 0u);
  EXPECT_NE(l2.back().find("Sources/Graphics/CImageSet.cpp( "), std::string::npos);
  EXPECT_EQ(set2.images.count, 1);
}
