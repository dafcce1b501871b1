// The PNG files of the build tools and the tests (tools/png/PngFile.h): an image written
// reads back as it was, with its alpha or without; an image whose pixels are not as many
// as its size says (a picture never taken, a size set apart from its pixels) is refused
// with an error naming the file, and no file is made.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "png/PngFile.h"
#include "support/TestFolder.h"

namespace {

// A fresh folder of the test's own, removed with what was written in it: the files the
// test named, and nothing else, are in it at the end.
class PngFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.ok()); }
  void TearDown() override {
    for (const std::string& f : written) unlink(f.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "cannot remove " << dir << ": " << std::strerror(errno);
  }
  std::string path(const std::string& name) {
    written.push_back(dir + "/" + name);
    return written.back();
  }
  static bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }

  const tarnotest::TempFolder folder{"pngfile"};
  const std::string dir = folder.path();
  std::vector<std::string> written;
};

tarnopng::Image pattern(int width, int height, bool alpha) {
  tarnopng::Image image;
  image.width = width, image.height = height, image.hasAlpha = alpha;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c : {x * 40, y * 60, (x + y) * 25, alpha ? 255 - x * 30 : 255})
        image.rgba.push_back(static_cast<uint8_t>(c));
  return image;
}

TEST_F(PngFile, AnImageWrittenReadsBackAsItWas) {
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
    const tarnopng::Image image = pattern(5, 3, alpha);
    const std::string file = path(alpha ? "rgba.png" : "rgb.png");
    std::string error;
    ASSERT_TRUE(tarnopng::write(file, image, error)) << error;
    tarnopng::Image back;
    ASSERT_TRUE(tarnopng::read(file, back, error)) << error;
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.hasAlpha, alpha);
    EXPECT_EQ(back.rgba, image.rgba);
  }
}

TEST_F(PngFile, AnImageWhosePixelsDoNotMatchItsSizeIsRefusedWithAnErrorAndNoFile) {
  const struct {
    const char* name;
    int width, height;
    size_t pixels;  // bytes of pixels
    bool alpha;
  } cases[] = {
      {"a size without pixels", 855, 426, 0, false},
      {"a size without pixels, with alpha", 855, 426, 0, true},
      {"fewer pixels than the size", 4, 3, 4 * 2 * 4, false},
      {"more pixels than the size", 4, 3, 4 * 4 * 4, false},
      {"a row's bytes short", 4, 3, 4 * 3 * 4 - 1, true},
      {"no size, no pixels", 0, 0, 0, false},
      {"a negative width", -4, 3, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tarnopng::Image image;
    image.width = c.width, image.height = c.height, image.hasAlpha = c.alpha;
    image.rgba.assign(c.pixels, 128);
    const std::string file = path(std::string(c.name) + ".png");
    std::string error;
    EXPECT_FALSE(tarnopng::write(file, image, error));
    EXPECT_EQ(error.rfind(file + ": not written: ", 0), 0u) << error;
    EXPECT_FALSE(exists(file));
  }
}

}  // namespace
