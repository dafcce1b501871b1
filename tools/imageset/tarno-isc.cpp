// tarno-isc: compiles an image set from a text manifest and PNG files into the image
// set data that bvk::CImageSet reads (written by the framework's own writer).
//
//   tarno-isc MANIFEST OUTPUT [--depfile FILE]
//
// The manifest format is described in README.md beside this file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "png/PngFile.h"
#include "tools/StandardDescriptors.h"
#include "tools/TextManifest.h"

namespace {

using tarnotools::folderPrefix;

struct Failure {
  std::string text;
};

bool toInt(const std::string& s, long& out) {
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && end && *end == 0;
}

bool toDouble(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0;
}

int alignCode(const std::string& s) {
  if (s == "start") return 0;
  if (s == "center") return 1;
  if (s == "end") return 2;
  return -1;
}

// The layer's packed source pixels for its format: 1, 2 or 4 bytes per pixel (4: blue,
// green, red, alpha as the layer code takes them).
std::vector<uint8_t> packPixels(const tarnopng::Image& png, int bpp) {
  const size_t n = static_cast<size_t>(png.width) * png.height;
  std::vector<uint8_t> out(n * bpp);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = &png.rgba[4 * i];
    if (bpp == 1) {
      out[i] = png.hasAlpha ? p[3] : p[0];
    } else if (bpp == 2) {
      out[2 * i] = p[0];
      out[2 * i + 1] = p[3];
    } else {
      out[4 * i] = p[2];
      out[4 * i + 1] = p[1];
      out[4 * i + 2] = p[0];
      out[4 * i + 3] = p[3];
    }
  }
  return out;
}

class Compiler {
 public:
  explicit Compiler(const std::string& manifest) : m_manifest(manifest), m_folder(folderPrefix(manifest)) {}

  bool run(bvk::CImageSet& set, std::vector<std::string>& inputs, std::string& error) {
    return tarnotools::readManifestLines(
        m_manifest, error, [&](const std::vector<std::string>& w, const std::string&, int, std::string& message) {
          return command(set, w, inputs, message);
        });
  }

 private:
  bool command(bvk::CImageSet& set, const std::vector<std::string>& w, std::vector<std::string>& inputs,
               std::string& message) {
    if (w[0] == "scale") {
      if (w.size() != 2 || !toDouble(w[1], m_scale) || !(m_scale > 0.0)) return fail(message, "scale takes one positive number");
      return true;
    }
    if (w[0] == "image") {
      long index = 0;
      if (w.size() < 2 || w.size() > 3 || !toInt(w[1], index) || index < 0 ||
          index >= static_cast<long>(bvk::CImageSet::maxImageIndex))
        return fail(message, "image takes an index and an optional range name");
      if (set.getImage(static_cast<int32_t>(index))) return fail(message, "image " + w[1] + " is defined twice");
      m_image = new bvk::CImage();
      set.setImage(static_cast<uint32_t>(index), m_image);
      if (w.size() == 3) addRange(set, w[2], static_cast<uint32_t>(index), 0);
      return true;
    }
    if (w[0] == "range") {
      long first = 0, second = 0;
      if (w.size() < 3 || w.size() > 4 || !toInt(w[2], first) || first < 0 || (w.size() == 4 && !toInt(w[3], second)))
        return fail(message, "range takes a name, a first image and an optional second value");
      addRange(set, w[1], static_cast<uint32_t>(first), static_cast<uint32_t>(second));
      return true;
    }
    if (w[0] == "layer") return layer(w, inputs, message);
    return fail(message, "unknown command '" + w[0] + "'");
  }

  bool layer(const std::vector<std::string>& w, std::vector<std::string>& inputs, std::string& message) {
    if (!m_image) return fail(message, "layer before any image");
    long kind = 0;
    if (w.size() < 4 || !toInt(w[1], kind)) return fail(message, "layer takes a kind, a format and a file");
    const int bpp = w[2] == "coverage" ? 1 : w[2] == "value" ? 2 : w[2] == "rgba" ? 4 : 0;
    if (!bpp) return fail(message, "unknown layer format '" + w[2] + "'");
    long x = 0, y = 0, extraW = 0, extraH = 0, mean = -1;
    int alignment = 0;
    double advance = 0.0;
    bool encoded = false;
    for (size_t i = 4; i < w.size(); ++i) {
      const std::string& o = w[i];
      const size_t eq = o.find('=');
      const std::string key = o.substr(0, eq), value = eq == std::string::npos ? std::string() : o.substr(eq + 1);
      bool ok = true;
      if (key == "encoded" && eq == std::string::npos) {
        encoded = true;
      } else if (key == "x") {
        ok = toInt(value, x);
      } else if (key == "y") {
        ok = toInt(value, y);
      } else if (key == "extra-width") {
        ok = toInt(value, extraW);
      } else if (key == "extra-height") {
        ok = toInt(value, extraH);
      } else if (key == "mean") {
        ok = toInt(value, mean) && mean >= 0 && mean <= 255;
      } else if (key == "advance") {
        ok = toDouble(value, advance);
      } else if (key == "align") {
        const size_t comma = value.find(',');
        const int h = alignCode(value.substr(0, comma));
        const int v = comma == std::string::npos ? 0 : alignCode(value.substr(comma + 1));
        ok = h >= 0 && v >= 0;
        alignment = h | (v << 2);
      } else {
        return fail(message, "unknown layer option '" + o + "'");
      }
      if (!ok) return fail(message, "bad value in '" + o + "'");
    }
    const std::string file = m_folder + w[3];
    tarnopng::Image png;
    std::string error;
    if (!tarnopng::read(file, png, error)) return fail(message, error);
    if (png.width > 32767 || png.height > 32767) return fail(message, file + ": too large for a layer");
    inputs.push_back(file);
    const std::vector<uint8_t> pixels = packPixels(png, bpp);
    bvk::CImageLayer* l = bvk::memNew<bvk::CImageLayer>();
    l->setup(static_cast<int32_t>(kind), png.width, png.height, static_cast<int32_t>(x), static_cast<int32_t>(y),
             static_cast<int32_t>(extraW), static_cast<int32_t>(extraH), alignment, bpp, static_cast<int32_t>(mean),
             pixels.data(), bpp * 8, m_scale, advance);
    if (encoded) {
      l->setPixels(pixels.data(), bpp * 8);
    } else if (!l->pixelData.assign(pixels.data(), static_cast<int32_t>(pixels.size()))) {
      bvk::memDelete(l);
      return fail(message, "out of memory");
    }
    m_image->layers.append(l);
    return true;
  }

  // The manifest is UTF-8, as descriptions are: the name is decoded into the text that a
  // view's "image-set-range" holds once its description is loaded, which findRange is given.
  static void addRange(bvk::CImageSet& set, const std::string& name, uint32_t first, uint32_t second) {
    bvk::CImageSetRange range;
    range.first = first;
    range.second = second;
    set.names.insert(bvk::CString::fromUtf8(name.c_str()), range);
  }

  static bool fail(std::string& message, const std::string& text) {
    message = text;
    return false;
  }

  std::string m_manifest;
  std::string m_folder;
  double m_scale = 1.0;
  bvk::CImage* m_image = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  std::string manifest, output, depfile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--depfile" && i + 1 < argc) {
      depfile = argv[++i];
    } else if (manifest.empty()) {
      manifest = a;
    } else if (output.empty()) {
      output = a;
    } else {
      manifest.clear();
      break;
    }
  }
  if (manifest.empty() || output.empty()) {
    std::fprintf(stderr, "usage: tarno-isc MANIFEST OUTPUT [--depfile FILE]\n");
    return 2;
  }
  int status = 0;
  {
    bvk::CImageSet set;
    std::vector<std::string> inputs;
    std::string error;
    // The output path is the command line's UTF-8, decoded into the framework's text (the
    // file layer encodes it again).
    const bvk::CString target = bvk::CString::fromUtf8(output.c_str());
    Compiler compiler(manifest);
    if (!compiler.run(set, inputs, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    } else if (bvk::CError* err = set.saveToFile(target)) {
      std::fprintf(stderr, "%s: %s", output.c_str(), bvk::utf8String(bvk::CError::toString(err)).c_str());
      bvk::CError::destroy(err);
      status = 1;
    } else if (!depfile.empty()) {
      if (!tarnotools::writeDepFile(depfile, output, manifest, inputs)) {
        std::fprintf(stderr, "%s: cannot be written\n", depfile.c_str());
        status = 1;
      }
    }
  }
  return status;
}
