// Golden-image comparison.
#include "GoldenImage.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "png/PngFile.h"

namespace tarnotest {

namespace {

void makeFolder(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty()) mkdir(partial.c_str(), 0755);
    }
    if (i < path.size()) partial += path[i];
  }
}

tarnopng::Image toImage(const uint8_t* pixels, int width, int height, int stride) {
  tarnopng::Image image;
  image.width = width;
  image.height = height;
  image.hasAlpha = false;
  image.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
      std::memcpy(p, row + 4 * x, 3);
      p[3] = 255;
    }
  }
  return image;
}

}  // namespace

::testing::AssertionResult matchesGolden(const std::string& name, const uint8_t* pixels, int width, int height,
                                         int stride, const GoldenOptions& options) {
  const tarnopng::Image actual = toImage(pixels, width, height, stride);
  const std::string goldenPath = options.goldenDir + "/" + name + ".png";
  std::string error;
  const char* update = std::getenv("TARNO_UPDATE_GOLDEN");
  if (update && std::strcmp(update, "1") == 0) {
    makeFolder(options.goldenDir);
    if (!tarnopng::write(goldenPath, actual, error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess() << "golden image " << goldenPath << " written";
  }

  const std::string actualPath = options.outputDir + "/" + name + "-actual.png";
  const std::string diffPath = options.outputDir + "/" + name + "-diff.png";
  auto keepActual = [&]() {
    makeFolder(options.outputDir);
    std::string ignored;
    tarnopng::write(actualPath, actual, ignored);
  };
  tarnopng::Image golden;
  if (!tarnopng::read(goldenPath, golden, error)) {
    keepActual();
    return ::testing::AssertionFailure() << "no golden image (" << error << "); actual picture in " << actualPath
                                         << "; run with TARNO_UPDATE_GOLDEN=1 to make it the golden image";
  }
  if (golden.width != width || golden.height != height) {
    keepActual();
    return ::testing::AssertionFailure() << "size " << width << " x " << height << ", golden " << golden.width
                                         << " x " << golden.height << "; actual picture in " << actualPath;
  }
  tarnopng::Image diff = actual;
  int differing = 0, largest = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = (static_cast<size_t>(y) * width + x) * 4;
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(actual.rgba[i + c]) - int(golden.rgba[i + c]));
        if (d > worst) worst = d;
      }
      if (worst > largest) largest = worst;
      uint8_t* p = &diff.rgba[i];
      if (worst > options.tolerance) {
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
        p[0] = 255;
        p[1] = 0;
        p[2] = 0;
      } else {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(p[c] / 4);
      }
    }
  }
  if (differing <= options.maxDiffering)
    return ::testing::AssertionSuccess() << differing << " pixels differ, largest difference " << largest;
  keepActual();
  std::string ignored;
  tarnopng::write(diffPath, diff, ignored);
  return ::testing::AssertionFailure() << differing << " pixels differ beyond " << options.tolerance
                                       << " (allowed " << options.maxDiffering << "), largest difference " << largest
                                       << ", first at (" << firstX << ", " << firstY << "); pictures in "
                                       << actualPath << " and " << diffPath;
}

}  // namespace tarnotest
