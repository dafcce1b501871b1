// PNG files as 8-bit RGBA pixels, for the build tools and the tests (libpng's
// simplified interface).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarnopng {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel: red, green, blue, alpha
  bool hasAlpha = false;      // the file had an alpha channel or transparency
};

// Reads any PNG, converted to 8-bit RGBA (opaque where the file has no alpha).
bool read(const std::string& path, Image& out, std::string& error);
// Writes 8-bit RGBA (hasAlpha false: RGB, the fourth bytes dropped). An image without
// pixels, or whose pixels are not 4 bytes for each of width x height, is refused with an
// error and no file.
bool write(const std::string& path, const Image& image, std::string& error);

}  // namespace tarnopng
