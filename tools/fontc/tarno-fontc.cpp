// tarno-fontc: renders a font face through FreeType into the bitmap font data that
// bvk::CFont reads (written by the framework's own writer). Glyph k is character k for
// k = 0..255: one 1-byte coverage layer placed at the glyph's bearing, with its
// advance; the font carries the face's metrics.
//
//   tarno-fontc SOURCE OUTPUT [--face-dir DIR]... [--depfile FILE]
//
// The source format is described in README.md beside this file.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "Platform/CMemPool.h"
#include "tools/StandardDescriptors.h"
#include "tools/TextManifest.h"

namespace {

using tarnotools::folderPrefix;

// The character whose glyph the text code shows for characters a font lacks.
constexpr int fallbackCharacter = 164;
constexpr int characterCount = 256;

bool toDouble(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0 && std::isfinite(out);
}

bool fileExists(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return static_cast<bool>(f);
}

// C0 controls, DEL and C1 controls: they get an empty glyph that takes no room.
bool isControl(int c) { return c < 32 || (c >= 127 && c < 160); }

// What a source says, with the line of each setting for the messages.
struct FontSource {
  std::string face;  // as written
  int faceLine = 0;
  double size = 0.0;
  double scale = 1.0;
  std::string style = "regular";
  std::string hinting = "light";
  std::map<std::string, double> metrics;  // "ascent", "descent", "spare", "ref-height"
  std::map<int, int> glyphs;               // character -> the character whose glyph it takes
  std::map<int, int> glyphLines;           // character -> its "glyph" line
};

// A character of a "glyph" line: one printable ASCII character, or a character code
// (ISO 8859-1) of two or three decimal digits; -1 when it is neither, or names a control
// character.
int characterOf(const std::string& word) {
  int c = -1;
  if (word.size() == 1 && static_cast<unsigned char>(word[0]) < 128) {
    c = static_cast<unsigned char>(word[0]);
  } else if (word.size() <= 3 && word.find_first_not_of("0123456789") == std::string::npos) {
    c = std::stoi(word);
  }
  return c >= 0 && c < 256 && !isControl(c) ? c : -1;
}

class Compiler {
 public:
  Compiler(const std::string& source, const std::vector<std::string>& faceDirs)
      : m_source(source), m_folder(folderPrefix(source)), m_faceDirs(faceDirs) {}

  ~Compiler() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
  }

  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  bool run(bvk::CFont& font, std::vector<std::string>& inputs, std::string& error) {
    if (!parse(error)) return false;
    std::string message;
    if (!openFace(inputs, message) || !render(font, message)) {
      error = m_source + ":" + std::to_string(m_src.faceLine) + ": " + message;
      return false;
    }
    return true;
  }

 private:
  bool parse(std::string& error) {
    if (!tarnotools::readManifestLines(m_source, error,
                                       [this](const std::vector<std::string>& w, const std::string& line, int number,
                                              std::string& message) { return command(w, line, number, message); }))
      return false;
    if (m_src.face.empty()) {
      error = m_source + ": no face given";
      return false;
    }
    if (m_src.size <= 0.0) {
      error = m_source + ": no size given";
      return false;
    }
    return true;
  }

  bool command(const std::vector<std::string>& w, const std::string& line, int number, std::string& message) {
    const std::string& key = w[0];
    if (!m_seen.insert({key, number}).second && isCommand(key))
      return fail(message, "'" + key + "' is given twice (first on line " + std::to_string(m_seen[key]) + ")");
    if (key == "face") {
      // The rest of the line: face file names may hold blanks.
      const size_t start = line.find_first_not_of(" \t", line.find(key) + key.size());
      const size_t end = line.find_last_not_of(" \t\r");
      if (start == std::string::npos) return fail(message, "face takes a file name");
      m_src.face = line.substr(start, end - start + 1);
      m_src.faceLine = number;
      return true;
    }
    if (key == "size") {
      if (w.size() != 2 || !toDouble(w[1], m_src.size) || !(m_src.size > 0.0) || m_src.size > 512.0)
        return fail(message, "size takes one number of pixels above 0 and at most 512");
      return true;
    }
    if (key == "scale") {
      if (w.size() != 2 || !toDouble(w[1], m_src.scale) || !(m_src.scale > 0.0) || m_src.scale > 8.0)
        return fail(message, "scale takes one number above 0 and at most 8");
      return true;
    }
    if (key == "style") {
      if (w.size() != 2) return fail(message, "style takes one style name");
      if (w[1] != "regular" && w[1] != "bold" && w[1] != "italic" && w[1] != "bold-italic" && w[1] != "superscript")
        return fail(message, "unknown style '" + w[1] + "'");
      m_src.style = w[1];
      return true;
    }
    if (key == "hinting") {
      if (w.size() != 2) return fail(message, "hinting takes one mode");
      if (w[1] != "none" && w[1] != "light" && w[1] != "full") return fail(message, "unknown hinting '" + w[1] + "'");
      m_src.hinting = w[1];
      return true;
    }
    if (key == "glyph") {
      const int c = w.size() == 3 ? characterOf(w[1]) : -1;
      const int source = w.size() == 3 ? characterOf(w[2]) : -1;
      if (c < 0 || source < 0)
        return fail(message, "glyph takes a character and the character whose glyph it is drawn with (each a "
                             "printable ASCII character or a code from 32 to 255 that is no control character)");
      if (!m_src.glyphLines.insert({c, number}).second)
        return fail(message, "the glyph of character " + std::to_string(c) + " is given twice (first on line " +
                                 std::to_string(m_src.glyphLines[c]) + ")");
      m_src.glyphs[c] = source;
      return true;
    }
    if (key == "ascent" || key == "descent" || key == "spare" || key == "ref-height") {
      double v = 0.0;
      if (w.size() != 2 || !toDouble(w[1], v)) return fail(message, key + " takes one number");
      m_src.metrics[key] = v;
      return true;
    }
    return fail(message, "unknown command '" + key + "'");
  }

  static bool isCommand(const std::string& key) {
    static const char* const keys[] = {"face",    "size",    "scale", "style",     "hinting",
                                       "ascent",  "descent", "spare", "ref-height"};
    for (const char* k : keys)
      if (key == k) return true;
    return false;
  }

  // Finds the face file (absolute, else beside the source, else in the face folders)
  // and opens it at the source's pixel size.
  bool openFace(std::vector<std::string>& inputs, std::string& message) {
    std::string path;
    if (m_src.face[0] == '/') {
      if (fileExists(m_src.face)) path = m_src.face;
    } else {
      std::vector<std::string> folders{m_folder};
      for (const std::string& d : m_faceDirs) folders.push_back(d.empty() || d.back() == '/' ? d : d + "/");
      for (const std::string& d : folders) {
        if (fileExists(d + m_src.face)) {
          path = d + m_src.face;
          break;
        }
      }
    }
    if (path.empty()) return fail(message, "face file '" + m_src.face + "' not found");
    inputs.push_back(path);
    if (FT_Error e = FT_Init_FreeType(&m_library)) {
      m_library = nullptr;
      return fail(message, "FreeType cannot start (error " + std::to_string(e) + ")");
    }
    if (FT_Error e = FT_New_Face(m_library, path.c_str(), 0, &m_face)) {
      m_face = nullptr;
      return fail(message, path + ": not a face FreeType can read (error " + std::to_string(e) + ")");
    }
    if (!FT_IS_SCALABLE(m_face)) return fail(message, path + ": not a scalable face");
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(std::lround(m_src.size * m_src.scale * 64.0));
    if (FT_Error e = FT_Set_Char_Size(m_face, 0, charSize, 72, 72))
      return fail(message, path + ": size " + std::to_string(m_src.size * m_src.scale) +
                               " px cannot be set (error " + std::to_string(e) + ")");
    if (FT_Get_Char_Index(m_face, fallbackCharacter) == 0)
      return fail(message, path + ": the face has no glyph for character 164, the fallback glyph");
    return true;
  }

  bool render(bvk::CFont& font, std::string& message) {
    const bool wantBold = m_src.style == "bold" || m_src.style == "bold-italic";
    const bool wantItalic = m_src.style == "italic" || m_src.style == "bold-italic";
    // A face that lacks the style's weight or slant gets it made up from its outlines.
    const bool embolden = wantBold && !(m_face->style_flags & FT_STYLE_FLAG_BOLD);
    const bool slant = wantItalic && !(m_face->style_flags & FT_STYLE_FLAG_ITALIC);
    FT_Int32 flags = FT_LOAD_NO_BITMAP;
    if (m_src.hinting == "none")
      flags |= FT_LOAD_NO_HINTING;
    else if (m_src.hinting == "light")
      flags |= FT_LOAD_TARGET_LIGHT;
    else
      flags |= FT_LOAD_TARGET_NORMAL;
    const FT_Render_Mode mode = m_src.hinting == "light" ? FT_RENDER_MODE_LIGHT : FT_RENDER_MODE_NORMAL;

    for (int c = 0; c < characterCount; ++c) {
      if (isControl(c)) {
        addGlyph(font, c, 0, 0, 0, 0, nullptr, 0.0);
        continue;
      }
      // A character may take another one's glyph (the source's "glyph" lines).
      const auto drawn = m_src.glyphs.find(c);
      const int from = drawn == m_src.glyphs.end() ? c : drawn->second;
      const FT_UInt index = FT_Get_Char_Index(m_face, static_cast<FT_ULong>(from));
      if (index == 0) continue;  // left out: the text code shows the fallback glyph
      FT_GlyphSlot slot = m_face->glyph;
      FT_Error e = FT_Load_Glyph(m_face, index, flags);
      if (!e && slot->format != FT_GLYPH_FORMAT_OUTLINE) e = FT_Err_Invalid_Outline;
      if (!e) {
        if (slant) FT_GlyphSlot_Oblique(slot);
        if (embolden) FT_GlyphSlot_Embolden(slot);
        e = FT_Render_Glyph(slot, mode);
      }
      if (e) return fail(message, "character " + std::to_string(c) + " cannot be rendered (error " + std::to_string(e) + ")");
      const FT_Bitmap& bm = slot->bitmap;
      if (bm.rows > 0 && bm.width > 0 && (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays != 256 || bm.pitch < 0))
        return fail(message, "character " + std::to_string(c) + " was not rendered as 8-bit coverage");
      if (bm.width > 4096 || bm.rows > 4096 || std::abs(slot->bitmap_left) > 4096 || std::abs(slot->bitmap_top) > 4096)
        return fail(message, "character " + std::to_string(c) + " is too large for a glyph layer");
      const int width = static_cast<int>(bm.width), height = static_cast<int>(bm.rows);
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = bm.buffer[y * bm.pitch + x];
      if (!addGlyph(font, c, width, height, slot->bitmap_left, -slot->bitmap_top, pixels.data(),
                    static_cast<double>(slot->advance.x) / 64.0))
        return fail(message, "out of memory");
    }

    // Metrics in pixels at scale 1; the text code multiplies them by the scale in use.
    const FT_Size_Metrics& m = m_face->size->metrics;
    const double ascent = static_cast<double>(m.ascender) / 64.0 / m_src.scale;
    const double descent = -static_cast<double>(m.descender) / 64.0 / m_src.scale;
    const double lineGap = static_cast<double>(m.height) / 64.0 / m_src.scale - ascent - descent;
    font.ascent = metric("ascent", ascent);
    font.descent = metric("descent", descent);
    font.spareMetric = metric("spare", lineGap > 0.0 ? lineGap : 0.0);
    font.refHeight = metric("ref-height", m_src.size);
    return true;
  }

  // One glyph: an image of one raw 1-byte coverage layer made for the source's scale.
  bool addGlyph(bvk::CFont& font, int c, int width, int height, int x, int y, const uint8_t* pixels, double advance) {
    bvk::CImageLayer* layer = bvk::memNew<bvk::CImageLayer>();
    layer->setup(0, width, height, x, y, 0, 0, 0, 1, -1, pixels, 8, m_src.scale, advance);
    if (!layer->pixelData.assign(pixels, width * height)) {
      bvk::memDelete(layer);
      return false;
    }
    bvk::CImage* image = new bvk::CImage();
    image->layers.append(layer);
    font.setImage(static_cast<uint32_t>(c), image);
    return true;
  }

  double metric(const char* key, double fallback) const {
    const auto it = m_src.metrics.find(key);
    return it == m_src.metrics.end() ? fallback : it->second;
  }

  static bool fail(std::string& message, const std::string& text) {
    message = text;
    return false;
  }

  std::string m_source;
  std::string m_folder;
  std::vector<std::string> m_faceDirs;
  FontSource m_src;
  std::map<std::string, int> m_seen;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  std::string source, output, depfile;
  std::vector<std::string> faceDirs;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--depfile" && i + 1 < argc) {
      depfile = argv[++i];
    } else if (a == "--face-dir" && i + 1 < argc) {
      faceDirs.push_back(argv[++i]);
    } else if (source.empty()) {
      source = a;
    } else if (output.empty()) {
      output = a;
    } else {
      usage = true;
    }
  }
  if (usage || source.empty() || output.empty()) {
    std::fprintf(stderr, "usage: tarno-fontc SOURCE OUTPUT [--face-dir DIR]... [--depfile FILE]\n");
    return 2;
  }
  int status = 0;
  {
    bvk::CFont font;
    std::vector<std::string> inputs;
    std::string error;
    // The output path is the command line's UTF-8, decoded into the framework's text (the
    // file layer encodes it again).
    const bvk::CString target = bvk::CString::fromUtf8(output.c_str());
    Compiler compiler(source, faceDirs);
    if (!compiler.run(font, inputs, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      status = 1;
    } else if (bvk::CError* err = font.saveToFile(target)) {
      std::fprintf(stderr, "%s: %s", output.c_str(), bvk::utf8String(bvk::CError::toString(err)).c_str());
      bvk::CError::destroy(err);
      status = 1;
    } else if (!depfile.empty()) {
      if (!tarnotools::writeDepFile(depfile, output, source, inputs)) {
        std::fprintf(stderr, "%s: cannot be written\n", depfile.c_str());
        status = 1;
      }
    }
  }
  return status;
}
