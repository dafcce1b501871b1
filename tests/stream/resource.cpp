// Memory readers, the resource registry, compiled-in resources and the file fallback.
#include "Core/Streams/CMemoryReader.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace bvk {
extern const CResourceTableEntry streamTestResources[];
}

namespace {

class ResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CResourceReader::registerTable(streamTestResources); }
  static void TearDownTestSuite() { CResourceReader::releaseRegistry(); }
};

// The picture inside the image-set fixture.
Bytes fixturePicture() {
  Bytes px(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[(y * 32 + x) * 4];
      const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
      p[0] = d < 144 ? 200 : 30;
      p[1] = static_cast<uint8_t>(d < 144 ? 120 + y : 30);
      p[2] = static_cast<uint8_t>(d < 144 ? 40 : 35 + x / 8);
      p[3] = 255;
    }
  return px;
}

}  // namespace

TEST(MemoryReader, BoundsAndPositions) {
  const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  CMemoryReader r(block, 10);
  EXPECT_EQ(r.getDirectData(), nullptr);
  EXPECT_OK(r.setPosition(8));
  uint8_t buf[8] = {};
  EXPECT_EQ(message(r.read(buf, 3)), "Premature end of memory resource while reading (pos 8, count 3, size 10).");
  EXPECT_EQ(message(r.skip(3)), "Premature end of memory resource while skipping (pos 8, count 3, size 10).");
  // A count that would wrap is still past the end.
  EXPECT_EQ(message(r.read(buf, 0xFFFFFFFFu)),
            "Premature end of memory resource while reading (pos 8, count 4294967295, size 10).");
  int64_t pos = 0;
  EXPECT_OK(r.getPosition(pos));
  EXPECT_EQ(pos, 8);
  uint32_t n = 5;
  EXPECT_OK(r.readSome(buf, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(buf[1], 9);
  n = 5;
  EXPECT_OK(r.readSome(buf, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_OK(r.setPosition(8));
  EXPECT_OK(r.read(buf, 2));
  EXPECT_OK(r.getPosition(pos));
  EXPECT_EQ(pos, 10);
  EXPECT_OK(r.setPosition(10));
  EXPECT_EQ(message(r.setPosition(11)), "Positioning beyond memory resource end (newpos 11, size 10).");
  EXPECT_EQ(message(r.setPosition(-1)), "Positioning beyond memory resource end (newpos -1, size 10).");

  CMemoryReaderStatic s(block, 10);
  EXPECT_EQ(s.getDirectData(), block);
  EXPECT_OK(s.skip(9));
  EXPECT_EQ(s.getDirectData(), block + 9);
  EXPECT_OK(s.skip(1));
  EXPECT_EQ(s.getDirectData(), nullptr);
}

TEST_F(ResourceTest, RegistryNamesAreExact) {
  CResourceRecord rec;
  ASSERT_TRUE(CResourceReader::findResource("fixtures/hello.txt", rec));
  EXPECT_EQ(rec.size, 35u);
  EXPECT_EQ(rec.data, streamTestResources[0].blob + 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data), rec.size), "Hello from a compiled-in resource.\n");
  EXPECT_FALSE(CResourceReader::findResource("hello.txt", rec));
  EXPECT_FALSE(CResourceReader::findResource("Fixtures/hello.txt", rec));
  ASSERT_TRUE(CResourceReader::findResource("../../../Gfx/Imagesets/fixture.is", rec));
  EXPECT_EQ(rec.size, 617u);
  // The later of two rows with one name wins.
  ASSERT_TRUE(CResourceReader::findResource("twice", rec));
  EXPECT_EQ(rec.data, streamTestResources[4].blob + 4);
  EXPECT_EQ(rec.size, 42u);
}

TEST_F(ResourceTest, CompiledInBlobIsReadInPlace) {
  CResourceRecord rec;
  ASSERT_TRUE(CResourceReader::findResource("../../../Gfx/Imagesets/fixture.is", rec));
  CResourceReader r;
  ASSERT_OK(r.open("../../../Gfx/Imagesets/fixture.is"));
  EXPECT_EQ(r.getDirectData(), rec.data);
  uint32_t size = 0;
  EXPECT_OK(r.getSizeInt(size));
  EXPECT_EQ(size, 617u);
  uint32_t version = 0;
  EXPECT_OK(r.readUInt32(version));
  EXPECT_EQ(version, 1u);
  // The TOSK block is decoded straight from the program's memory.
  EXPECT_EQ(r.getDirectData(), rec.data + 4);
  CByteArray pixels;
  EXPECT_OK(r.readCompressedDataTOSK(pixels, 0));
  EXPECT_EQ(toBytes(pixels), fixturePicture());
  uint32_t pos = 0;
  EXPECT_OK(r.getPositionInt(pos));
  EXPECT_EQ(pos, 617u);
  EXPECT_EQ(r.getDirectData(), nullptr);

  // A compiled-in settings default holds a zlib block.
  ASSERT_OK(r.open("AppDataLocal_fixture-settings"));
  CByteArray text;
  EXPECT_OK(r.readCompressedData(text, streamId("adat")));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data), text.size), "scheme=dark\nfont=base\n");
}

TEST_F(ResourceTest, MissingNameFallsBackToFile) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("hello.txt");
  writeFile(path, Bytes{'f', 'i', 'l', 'e'});
  CResourceReader r;
  ASSERT_OK(r.open(path.c_str()));
  EXPECT_EQ(r.getDirectData(), nullptr);
  uint8_t buf[4];
  EXPECT_OK(r.read(buf, 4));
  EXPECT_EQ(std::string(buf, buf + 4), "file");
  const std::vector<std::string> eof = lines(r.read(buf, 1));
  ASSERT_EQ(eof.size(), 3u);
  EXPECT_EQ(eof[0], "Unable to read from file '" + path + "' (required 1 bytes, read 0 bytes).");
  EXPECT_NE(eof[2].find("Sources/Core/Streams/CResourceReader.cpp( "), std::string::npos);

  // Neither registered nor a file: the file reader's open error plus our location; the
  // closed file reader stays attached.
  const std::string missing = dir.file("no-such.is");
  const std::vector<std::string> l = lines(r.open(missing.c_str()));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Unable to open file '" + missing + "' for reading (error 2).");
  EXPECT_NE(l[1].find("Sources/Core/Streams/CFileReader.cpp( "), std::string::npos);
  EXPECT_NE(l[2].find("Sources/Core/Streams/CResourceReader.cpp( "), std::string::npos);
  EXPECT_EQ(message(r.read(buf, 1)), "Error reading from file '" + missing + "', required 1 bytes (error 9).");
}
