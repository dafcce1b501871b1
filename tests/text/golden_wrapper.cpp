// Golden image of the wrapper's layout: a justified, wrapped paragraph in the compiled
// DejaVu test fonts with bold, superscript, a colour switch and an inline image, drawn
// glyph by glyph where the layout places them (line x, advances, the extra width of
// justified blanks, line y, image offset and glyph shift).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "Core/Streams/CMemoryReader.h"
#include "GoldenImage.h"
#include "UI/Bitmaps/CLayerRequestPool.h"
#include "UI/Bitmaps/CLinearBitmap.h"
#include "WrapperTestSupport.h"

namespace bvk {
extern const CResourceTableEntry textTestFonts[];
}

using bvk::CColor;
using bvk::CString;
using bvk::CTextWrapper;
using viewtest::linearColor;

namespace {

std::unique_ptr<bvk::CFont> goldenWrapperFont(const char* name) {
  static const bool registered = (bvk::CResourceReader::registerTable(bvk::textTestFonts), true);
  (void)registered;
  auto font = std::make_unique<bvk::CFont>();
  if (bvk::CError* err = font->loadResource(CString(name))) {
    ADD_FAILURE() << name << ": " << bvk::CError::toString(err).c_str();
    bvk::CError::destroy(err);
    return nullptr;
  }
  return font;
}

// A disc of diameter d as a coverage layer.
bvk::CImage* goldenWrapperDisc(int d) {
  std::vector<uint8_t> px(static_cast<size_t>(d) * d);
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      const double dx = x + 0.5 - d / 2.0, dy = y + 0.5 - d / 2.0;
      const double c = d / 2.0 - std::sqrt(dx * dx + dy * dy) + 0.5;
      px[static_cast<size_t>(y) * d + x] = static_cast<uint8_t>(std::lround(255 * (c < 0 ? 0 : c > 1 ? 1 : c)));
    }
  auto* image = new bvk::CImage();
  bvk::CImageLayer* layer = bvk::memNew<bvk::CImageLayer>();
  layer->setup(0, d, d, 0, 0, 0, 0, 0, 1, 128, px.data(), 8, 1.0, 0.0);
  layer->setPixels(px.data(), 8);
  image->layers.append(layer);
  return image;
}

class WrapperGolden : public texttest::TextTest {};

TEST_F(WrapperGolden, JustifiedParagraphWithStylesAndImage) {
  auto regular = goldenWrapperFont("sans.fnt");
  auto bold = goldenWrapperFont("sans-bold.fnt");
  auto sup = goldenWrapperFont("sans-sup.fnt");
  ASSERT_TRUE(regular && bold && sup);
  buttons->setImage(5, goldenWrapperDisc(9));
  buttons->names.insert(CString("Dot"), bvk::CImageSetRange{5, 0});

  texttest::RecordingOwner owner;
  CTextWrapper w(&owner);
  w.fonts[0] = bold.get();
  w.fonts[1] = bold.get();
  w.fonts[2] = regular.get();
  w.fonts[3] = regular.get();
  w.fonts[4] = sup.get();
  const int margin = 6, width = 190;
  w.leftBorder = 2.0;
  w.rightBorder = 2.0;
  w.setWidth(width);
  w.setTextWrapped(true);
  w.setAlignment(CTextWrapper::alignJustify);
  w.setLineHeightModifier(2.0);
  w.setParagraphSpacing(6.0);
  w.addParagraph(CString("The [B]threshold[/B] sets where gain reduction begins; a ratio of 4[SUP]th[/SUP] order "
                         "follows [IMG=is.button#Dot:Action] the key with a [C1]soft knee[/C1] of 6 dB."));
  w.addParagraph(CString("Release [B]250 ms[/B][BR]Attack 3 ms"));
  w.updateLayout();
  ASSERT_GT(w.paragraphs[0]->lines.count, 2);
  EXPECT_GT(w.paragraphs[0]->lines[0]->justifyExtra, 0.0);

  const int h = static_cast<int>(std::ceil(w.textHeight)) + 2 * margin;
  const int wd = width + 2 * margin;
  bvk::CLinearBitmap bitmap;
  bvk::CError::destroy(bitmap.setSize(wd, h, true));
  const bvk::CIntRect all{0, 0, wd, h};
  bitmap.fillRect(all, linearColor(24, 26, 32), 255, 1.0);
  const CColor text = linearColor(222, 224, 230);
  const CColor color1 = linearColor(120, 200, 255);
  std::map<std::string, CColor> named = {{"Action", linearColor(240, 140, 40)}};

  for (const CTextWrapper::CParagraph* p : w.paragraphs) {
    for (const CTextWrapper::CLine* line : p->lines) {
      double x = line->x;
      for (const CTextWrapper::CGlyph& g : line->glyphs) {
        bvk::CImageLayer* layer = g.image && g.image->layers.count > 0 ? g.image->layers[0] : nullptr;
        if (layer) {
          const CColor* c = &text;
          if (!g.useTextColor)
            c = &named[viewtest::str(*p->colorNames[g.colorIndex])];
          else if (g.colorMode == 1)
            c = &color1;
          bvk::CLayerBlit blit;
          bvk::CLayerRequestPool::prepareNow(blit, *layer, *c, false, 1.0, 1.0);
          const double y = line->y + line->imageOffset + g.offsetY;
          bitmap.drawLayer(blit, margin + static_cast<int>(std::lround(x)), margin + static_cast<int>(std::lround(y)),
                           all);
        }
        x += g.advance + (g.isSpace ? line->justifyExtra : 0.0);
      }
    }
  }

  tarnotest::GoldenOptions options;
  options.goldenDir = TARNO_GOLDEN_DIR;
  options.outputDir = TARNO_GOLDEN_OUT;
  EXPECT_TRUE(tarnotest::matchesGolden("wrapper-justified", bitmap.pixels, wd, h, bitmap.stride, options));
}

}  // namespace
