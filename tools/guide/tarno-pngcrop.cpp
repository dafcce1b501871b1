// tarno-pngcrop: writes a rectangle of a PNG picture as a PNG file: the user guide's
// pictures are screen shots cut to the window they show (docs/guide/take-pictures.sh).
//
//   tarno-pngcrop IN.png X Y WIDTH HEIGHT OUT.png
//
// The rectangle must lie inside the picture. Exit status 0 on success, 1 when a file
// cannot be read or written, 2 for bad arguments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "png/PngFile.h"
#include "tools/StandardDescriptors.h"

namespace {

bool number(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < 0 || v > 1 << 16) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  int x = 0, y = 0, w = 0, h = 0;
  if (argc != 7 || !number(argv[2], x) || !number(argv[3], y) || !number(argv[4], w) || !number(argv[5], h) ||
      w == 0 || h == 0) {
    std::fprintf(stderr, "usage: tarno-pngcrop IN.png X Y WIDTH HEIGHT OUT.png\n");
    return 2;
  }
  tarnopng::Image in;
  std::string error;
  if (!tarnopng::read(argv[1], in, error)) {
    std::fprintf(stderr, "tarno-pngcrop: %s\n", error.c_str());
    return 1;
  }
  if (x + w > in.width || y + h > in.height) {
    std::fprintf(stderr, "tarno-pngcrop: %d x %d at (%d, %d) does not lie inside the %d x %d picture\n", w, h, x, y,
                 in.width, in.height);
    return 2;
  }
  tarnopng::Image out;
  out.width = w;
  out.height = h;
  out.hasAlpha = false;
  out.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int row = 0; row < h; ++row) {
    const uint8_t* from = in.rgba.data() + (static_cast<size_t>(y + row) * static_cast<size_t>(in.width) + x) * 4;
    std::copy(from, from + static_cast<size_t>(w) * 4, out.rgba.data() + static_cast<size_t>(row) * w * 4);
  }
  if (!tarnopng::write(argv[6], out, error)) {
    std::fprintf(stderr, "tarno-pngcrop: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
