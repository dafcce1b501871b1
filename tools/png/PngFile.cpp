// PNG files through libpng's simplified interface.
#include "PngFile.h"

#include <png.h>

#include <cstring>

namespace tarnopng {

bool read(const std::string& path, Image& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = path + ": " + image.message;
    return false;
  }
  out.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool write(const std::string& path, const Image& source, std::string& error) {
  // An image whose pixels are not as many as its size says (none taken, a size set
  // apart from them) is refused before libpng reads a byte of it.
  if (source.width <= 0 || source.height <= 0 ||
      source.rgba.size() != static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 4u) {
    error = path + ": not written: an image of " + std::to_string(source.width) + " x " +
            std::to_string(source.height) + " pixels holds " + std::to_string(source.rgba.size()) +
            " bytes, not 4 a pixel";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(source.width);
  image.height = static_cast<png_uint_32>(source.height);
  std::vector<uint8_t> rgb;
  const void* pixels = source.rgba.data();
  if (source.hasAlpha) {
    image.format = PNG_FORMAT_RGBA;
  } else {
    image.format = PNG_FORMAT_RGB;
    rgb.resize(static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 3);
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) std::memcpy(&rgb[3 * i], &source.rgba[4 * i], 3);
    pixels = rgb.data();
  }
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr)) {
    error = path + ": " + image.message;
    return false;
  }
  return true;
}

}  // namespace tarnopng
