// The font compiler: the test fonts it compiled at build time, read back through the
// framework's font reader and held against FreeType's own figures for the same faces;
// glyphs drawn through the layer blit cover the pixels their outlines cover; the
// compiler's messages for damaged sources, after which it writes nothing.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "Graphics/CColor.h"
#include "Graphics/CImageLayer.h"
#include "Graphics/CImageSet.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "support/TestStrings.h"
#include "support/ToolRun.h"

namespace bvk {
extern const CResourceTableEntry textTestFonts[];
}

using bvk::CError;
using bvk::CFont;
using bvk::CImageLayer;
using bvk::CString;

namespace {

// The test fonts as tests/support/fonts describes them.
struct FontcTestFont {
  const char* resource;
  const char* face;
  double size;
  double scale;
};
const FontcTestFont fontcTestFonts[] = {
    {"sans.fnt", "DejaVuSans.ttf", 11, 1},         {"sans-bold.fnt", "DejaVuSans-Bold.ttf", 11, 1},
    {"sans-sup.fnt", "DejaVuSans.ttf", 8, 1},      {"sans-x2.fnt", "DejaVuSans.ttf", 11, 2},
    {"sans-bold-x2.fnt", "DejaVuSans-Bold.ttf", 11, 2}, {"sans-sup-x2.fnt", "DejaVuSans.ttf", 8, 2},
};

bool fontcIsControl(int c) { return c < 32 || (c >= 127 && c < 160); }

// A face opened through FreeType at the pixel size a test font was rendered at.
class FontcFace {
 public:
  explicit FontcFace(const FontcTestFont& f) {
    const std::string path = std::string(TARNO_FONT_FACE_DIR) + "/" + f.face;
    if (FT_Init_FreeType(&m_library)) m_library = nullptr;
    if (m_library && FT_New_Face(m_library, path.c_str(), 0, &m_face)) m_face = nullptr;
    ok = m_face && !FT_Set_Char_Size(m_face, 0, std::lround(f.size * f.scale * 64.0), 72, 72);
  }
  ~FontcFace() {
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
  }
  FontcFace(const FontcFace&) = delete;
  FontcFace& operator=(const FontcFace&) = delete;

  bool has(int c) const { return FT_Get_Char_Index(m_face, static_cast<FT_ULong>(c)) != 0; }
  // The unhinted advance in pixels at the rendered size.
  double linearAdvance(int c) {
    FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING);
    return m_face->glyph->linearHoriAdvance / 65536.0;
  }
  // The unhinted outline's box in pixels, y upwards from the baseline.
  FT_BBox box(int c) {
    FT_Load_Char(m_face, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING);
    FT_BBox b;
    FT_Outline_Get_CBox(&m_face->glyph->outline, &b);
    return b;
  }
  // A design-unit figure of the face in pixels at a size.
  double units(FT_Short v, double size) const { return v * size / m_face->units_per_EM; }
  FT_Face face() const { return m_face; }

  bool ok = false;

 private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

std::unique_ptr<CFont> fontcLoad(const std::string& name) {
  static const bool registered = (bvk::CResourceReader::registerTable(bvk::textTestFonts), true);
  (void)registered;
  auto font = std::make_unique<CFont>();
  // A resource's name, or a file's path, either as UTF-8.
  if (CError* err = font->loadResource(CString::fromUtf8(name.c_str()))) {
    ADD_FAILURE() << name << ": " << tarnotest::str(CError::toString(err));
    CError::destroy(err);
    return nullptr;
  }
  return font;
}

CImageLayer* fontcGlyph(const CFont& font, int c) {
  const bvk::CImage* image = font.getImage(c);
  return image && image->layers.count == 1 ? image->layers[0] : nullptr;
}

int fontcCoverageSum(const CImageLayer& l) {
  int sum = 0;
  for (uint32_t i = 0; i < l.getPixelDataSize(); ++i) sum += l.getPixelData()[i];
  return sum;
}

TEST(FontCompiler, TestFontsReadBackWithTheFacesFigures) {
  for (const FontcTestFont& f : fontcTestFonts) {
    SCOPED_TRACE(f.resource);
    std::unique_ptr<CFont> font = fontcLoad(f.resource);
    FontcFace ft(f);
    ASSERT_TRUE(font && ft.ok);
    ASSERT_EQ(font->images.count, 256);

    // Metrics at scale 1: the face's ascender and descender at the size (the compiler
    // takes FreeType's rounded figures), the size as the reference height.
    EXPECT_NEAR(font->ascent, ft.units(ft.face()->ascender, f.size), 1.0);
    EXPECT_NEAR(font->descent, -ft.units(ft.face()->descender, f.size), 1.0);
    EXPECT_EQ(font->refHeight, f.size);
    EXPECT_GE(font->spareMetric, 0.0);

    for (int c = 0; c < 256; ++c) {
      SCOPED_TRACE(c);
      const CImageLayer* l = fontcGlyph(*font, c);
      if (fontcIsControl(c)) {
        ASSERT_TRUE(l);
        EXPECT_EQ(l->width * l->height, 0);
        EXPECT_EQ(l->advance, 0.0);
        continue;
      }
      if (!ft.has(c)) {
        EXPECT_FALSE(font->getImage(c));
        continue;
      }
      ASSERT_TRUE(l);
      EXPECT_EQ(l->kind, 0);
      EXPECT_EQ(l->bytesPerPixel, 1);
      EXPECT_EQ(l->isEncoded, 0);
      EXPECT_EQ(l->scale, f.scale);
      EXPECT_EQ(l->getPixelDataSize(), static_cast<uint32_t>(l->width * l->height));
      // Light hinting rounds the advance to whole pixels, close to the exact one.
      EXPECT_NEAR(l->advance, ft.linearAdvance(c), 1.0);
      EXPECT_EQ(l->advance, std::round(l->advance));
    }
    // The fallback glyph is there and has pixels.
    const CImageLayer* fallback = fontcGlyph(*font, 164);
    ASSERT_TRUE(fallback);
    EXPECT_GT(fontcCoverageSum(*fallback), 0);
  }
}

TEST(FontCompiler, BoldAndScaleTwo) {
  std::unique_ptr<CFont> regular = fontcLoad("sans.fnt"), bold = fontcLoad("sans-bold.fnt"),
                         twice = fontcLoad("sans-x2.fnt");
  ASSERT_TRUE(regular && bold && twice);
  // The bold face puts clearly more ink into the same letter.
  EXPECT_GT(fontcCoverageSum(*fontcGlyph(*bold, 'H')), fontcCoverageSum(*fontcGlyph(*regular, 'H')) * 5 / 4);
  // The scale 2 font has glyphs of twice the pixels and the same metrics at scale 1.
  for (int c : {'H', 'g', 'm', 'W'}) {
    const CImageLayer& one = *fontcGlyph(*regular, c);
    const CImageLayer& two = *fontcGlyph(*twice, c);
    EXPECT_NEAR(two.height, 2 * one.height, 2) << char(c);
    EXPECT_NEAR(two.advance * two.invScale, one.advance * one.invScale, 1.0) << char(c);
  }
  EXPECT_NEAR(twice->ascent, regular->ascent, 1.0);
  EXPECT_NEAR(twice->descent, regular->descent, 1.0);
}

// Glyphs drawn at their font's scale with the pen on the baseline: the lit pixels span
// the outline's box, and an "o" stays open in its middle.
TEST(FontCompiler, DrawnGlyphsCoverTheirOutlines) {
  bvk::CColor white;
  white.setLinear(255, 255, 255);
  for (const FontcTestFont& f : {fontcTestFonts[0], fontcTestFonts[3]}) {
    std::unique_ptr<CFont> font = fontcLoad(f.resource);
    FontcFace ft(f);
    ASSERT_TRUE(font && ft.ok);
    for (int c : {int('H'), int('I'), int('g'), int('j'), int('o'), int('.'), int('T'), 164}) {
      SCOPED_TRACE(std::string(f.resource) + " character " + std::to_string(c));
      const int penX = 20, baseline = 40;
      bvk::CLinearBitmap bitmap;
      ASSERT_EQ(bitmap.setSize(80, 80, true), nullptr);
      CImageLayer* layer = fontcGlyph(*font, c);
      ASSERT_TRUE(layer);
      bvk::CLayerBlit blit;
      bvk::CLinearBitmap::prepareLayerBlit(blit, *layer->getScaled(f.scale), white, true, 1.0);
      bitmap.drawLayer(blit, penX, baseline, bvk::CIntRect{0, 0, 80, 80});

      int left = 80, right = -1, top = 80, bottom = -1;
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
          if (bitmap.pixelAt(x, y)->r >= 128) {
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
          }
      const FT_BBox b = ft.box(c);
      ASSERT_GT(right, left);
      EXPECT_NEAR(left, penX + b.xMin / 64.0, 1.5);
      EXPECT_NEAR(right, penX + b.xMax / 64.0, 1.5);
      EXPECT_NEAR(top, baseline - b.yMax / 64.0, 1.5);
      EXPECT_NEAR(bottom, baseline - b.yMin / 64.0, 1.5);
      if (c == 'o') {
        const int midX = (left + right) / 2, midY = (top + bottom) / 2;
        EXPECT_LT(bitmap.pixelAt(midX, midY)->r, 64);
        EXPECT_GT(bitmap.pixelAt(left, midY)->r, 128);
      }
    }
  }
}

// ---- the compiler as a program --------------------------------------------------------

using FontcRun = tarnotest::ToolRun;

FontcRun fontcRun(const std::vector<std::string>& args) {
  // One file per test process: ctest runs the tests side by side.
  return tarnotest::runTool(TARNO_FONTC, args,
                            std::string(TARNO_FONTC_OUT) + "/stderr-" + std::to_string(::getpid()) + ".txt");
}

std::string fontcWrite(const std::string& name, const std::string& text) {
  const std::string path = std::string(TARNO_FONTC_OUT) + "/" + name;
  std::ofstream(path) << text;
  return path;
}

bool fontcExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class FontCompilerProgram : public ::testing::Test {
 protected:
  void SetUp() override { ::mkdir(TARNO_FONTC_OUT, 0755); }
};

TEST_F(FontCompilerProgram, WritesTheFontAndItsDependencies) {
  const std::string src = fontcWrite("ok.txt", "# a comment\nface DejaVuSans.ttf  \nsize 9.5\nscale 1.5\nhinting none\n"
                                               "ascent 9\nref-height 7\nglyph * k\nglyph 35 m\n");
  const std::string out = std::string(TARNO_FONTC_OUT) + "/ok.fnt", dep = out + ".d";
  std::remove(out.c_str());
  const FontcRun run = fontcRun({src, out, "--face-dir", "/nonexistent", "--face-dir", TARNO_FONT_FACE_DIR,
                                 "--depfile", dep});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  std::unique_ptr<CFont> font = fontcLoad(out);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->images.count, 256);
  EXPECT_EQ(font->ascent, 9.0);
  EXPECT_EQ(font->refHeight, 7.0);
  EXPECT_GT(font->descent, 0.0);
  const CImageLayer* m = fontcGlyph(*font, 'm');
  ASSERT_TRUE(m);
  EXPECT_EQ(m->scale, 1.5);
  // Without hinting the advance keeps its fraction.
  EXPECT_NE(m->advance, std::round(m->advance));
  // A character drawn with another one's glyph: '*' as 'k', '#' (35) as 'm'; the glyph
  // lent stays as it was.
  const std::pair<int, int> lent[] = {{'*', 'k'}, {'#', 'm'}};
  for (const auto& l : lent) {
    const CImageLayer* c = fontcGlyph(*font, l.first);
    const CImageLayer* from = fontcGlyph(*font, l.second);
    ASSERT_TRUE(c && from);
    EXPECT_TRUE(c->width == from->width && c->height == from->height && c->x == from->x && c->y == from->y &&
                c->advance == from->advance && c->getPixelDataSize() == from->getPixelDataSize() &&
                std::equal(c->getPixelData(), c->getPixelData() + c->getPixelDataSize(), from->getPixelData()))
        << char(l.first) << " is not drawn as " << char(l.second);
  }
  EXPECT_NE(fontcGlyph(*font, 'k')->getPixelDataSize(), fontcGlyph(*font, 'm')->getPixelDataSize());
  std::ifstream d(dep);
  std::stringstream deps;
  deps << d.rdbuf();
  EXPECT_NE(deps.str().find(out + ":"), std::string::npos) << deps.str();
  EXPECT_NE(deps.str().find(std::string(TARNO_FONT_FACE_DIR) + "/DejaVuSans.ttf"), std::string::npos) << deps.str();
}

// A bold or italic style asked of an upright regular face is made up from its outlines.
TEST_F(FontCompilerProgram, SyntheticStylesOfARegularFace) {
  std::unique_ptr<CFont> fonts[3];
  const char* const styles[3] = {"regular", "bold", "italic"};
  for (int i = 0; i < 3; ++i) {
    const std::string name = std::string("style-") + styles[i];
    const std::string src = fontcWrite(name + ".txt", std::string("face DejaVuSans.ttf\nsize 12\nstyle ") + styles[i]);
    const std::string out = std::string(TARNO_FONTC_OUT) + "/" + name + ".fnt";
    const FontcRun run = fontcRun({src, out, "--face-dir", TARNO_FONT_FACE_DIR});
    ASSERT_EQ(run.status, 0) << run.errors;
    fonts[i] = fontcLoad(out);
    ASSERT_TRUE(fonts[i]);
  }
  const CImageLayer& regular = *fontcGlyph(*fonts[0], 'l');
  const CImageLayer& bold = *fontcGlyph(*fonts[1], 'l');
  const CImageLayer& italic = *fontcGlyph(*fonts[2], 'l');
  EXPECT_GT(fontcCoverageSum(bold), fontcCoverageSum(regular) * 5 / 4);
  EXPECT_GE(bold.advance, regular.advance);
  // The slanted stem spans more columns at the same height and advance.
  EXPECT_GE(italic.width, regular.width + 2);
  EXPECT_EQ(italic.height, regular.height);
  EXPECT_EQ(italic.advance, regular.advance);
}

TEST_F(FontCompilerProgram, RefusesDamagedSourcesAndWritesNothing) {
  struct Case {
    const char* name;
    const char* text;  // null: no source file
    const char* where;  // the line, or nothing for the whole file
    const char* message;
  };
  const Case cases[] = {
      {"missing-face.txt", "size 11\nface Missing.ttf\n", ":2: ", "face file 'Missing.ttf' not found"},
      {"unknown.txt", "# a font\nface DejaVuSans.ttf\nweight 700\n", ":3: ", "unknown command 'weight'"},
      {"twice.txt", "size 11\nsize 12\n", ":2: ", "'size' is given twice (first on line 1)"},
      {"size.txt", "face DejaVuSans.ttf\nsize 0\n", ":2: ", "size takes one number of pixels above 0"},
      {"scale.txt", "scale two\n", ":1: ", "scale takes one number above 0 and at most 8"},
      {"style.txt", "style heavy\n", ":1: ", "unknown style 'heavy'"},
      {"hinting.txt", "hinting strong\n", ":1: ", "unknown hinting 'strong'"},
      {"metric.txt", "ascent\n", ":1: ", "ascent takes one number"},
      {"glyph.txt", "glyph *\n", ":1: ", "glyph takes a character and the character whose glyph it is drawn with"},
      {"glyph-control.txt", "glyph 10 k\n", ":1: ", "glyph takes a character"},
      {"glyph-twice.txt", "glyph * k\nglyph 42 x\n", ":2: ", "the glyph of character 42 is given twice (first on line 1)"},
      {"no-face.txt", "size 11\n", ": ", "no face given"},
      {"no-size.txt", "face DejaVuSans.ttf\n", ": ", "no size given"},
      {"not-a-face.txt", "face not-a-face.txt\nsize 11\n", ":1: ", "not a face FreeType can read"},
      {"absent.txt", nullptr, ": ", "cannot be read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string src = std::string(TARNO_FONTC_OUT) + "/" + k.name;
    std::remove(src.c_str());
    if (k.text) fontcWrite(k.name, k.text);
    const std::string out = src + ".fnt";
    std::remove(out.c_str());
    const FontcRun run = fontcRun({src, out, "--face-dir", TARNO_FONT_FACE_DIR});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors.find(src + k.where), 0u) << run.errors;
    EXPECT_NE(run.errors.find(k.message), std::string::npos) << run.errors;
    EXPECT_FALSE(fontcExists(out));
  }
  // Without an output the program only says how to call it.
  const FontcRun usage = fontcRun({fontcWrite("usage.txt", "")});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.errors.find("usage: tarno-fontc SOURCE OUTPUT"), 0u) << usage.errors;
}

// The output's path is the command line's UTF-8: a folder named beyond ASCII (with a
// character above U+00FF) is written into, and a path there that cannot be written is
// named whole in the message.
TEST_F(FontCompilerProgram, OutputPathsBeyondAscii) {
  const std::string folder = std::string(TARNO_FONTC_OUT) + "/\xC3\xBCn\xC3\xAF\xE2\x86\x92";  // "ünï→"
  ASSERT_TRUE(::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) << folder;
  const std::string src = fontcWrite("beyond-ascii.txt", "face DejaVuSans.ttf\nsize 9\n");
  const std::string out = folder + "/sans.fnt";
  std::remove(out.c_str());
  const FontcRun run = fontcRun({src, out, "--face-dir", TARNO_FONT_FACE_DIR});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::unique_ptr<CFont> font = fontcLoad(out);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->images.count, 256);

  const std::string unwritable = folder + "/missing/sans.fnt";
  const FontcRun failed = fontcRun({src, unwritable, "--face-dir", TARNO_FONT_FACE_DIR});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("'" + unwritable + "."), std::string::npos) << failed.errors;
  EXPECT_FALSE(fontcExists(unwritable));
}

}  // namespace
