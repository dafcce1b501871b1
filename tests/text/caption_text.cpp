// The one-line caption text engine: items of the text (glyphs, inline images, tags it
// does not know), measuring, the layout by alignment with its snapping and outline
// passes, the colours of the items and drawing. The owner is a plain view coloured
// "Label" whose colour 1 is "LabelShadow".
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CRenderTileGrid.h"
#include "UI/Views/CViewColorTable.h"

using bvk::CCaptionText;
using bvk::CColor;
using bvk::CImageLayer;
using bvk::CRect;
using bvk::CString;
using viewtest::linearColor;
using viewtest::LogCapture;
using viewtest::placed;
using viewtest::str;

namespace {

class CaptionText : public texttest::TextTest {
 protected:
  bvk::CView* owner = nullptr;
  CCaptionText caption;

  void SetUp() override {
    TextTest::SetUp();
    palette->set("Label", linearColor(200, 210, 220));
    palette->set("LabelShadow", linearColor(10, 10, 10));
    palette->set("Action", linearColor(250, 120, 0));
    main = rootView("main", 200, 60, {placed("ui:view", "owner", 0, 0, 200, 60, {{"color", "Label"}})});
    ASSERT_NE(main, nullptr);
    owner = find("ui.main.owner");
    owner->colorTable->setColorName(1, CString("Shadow"));
    caption.owner = owner;
    caption.font = font;
    caption.textColorIndex = 0;
  }
  void TearDown() override {
    caption.items.clear();
    windowData->pool.releasePending();
    TextTest::TearDown();
  }

  // The window at a scale (the owner reads it for the right gap).
  void windowScale(double scale) {
    main->area->setScale(scale, 1.0);
    viewtest::ErrorText e(main->updateLayout());
    EXPECT_FALSE(e.failed()) << e.text();
  }
  // Text, scale and box set, measured as an owner does, then laid out.
  void lay(const char* text, double scale, const CRect& box, int alignH = -1, int alignV = -1) {
    caption.text = CString(text);
    caption.scale = scale;
    caption.box = box;
    caption.alignH = alignH;
    caption.alignV = alignV;
    caption.measure(caption.textWidth, caption.textHeight, false);
    EXPECT_TRUE(caption.layout());
  }
  // The placed items as "x,y" in order.
  std::vector<std::string> positions() const {
    std::vector<std::string> out;
    for (const auto& item : caption.items) out.push_back(std::to_string(item.x) + "," + std::to_string(item.y));
    return out;
  }
  const CColor* colorOf(int i) const { return caption.items[i].image ? caption.items[i].image->color : nullptr; }
  const CColor* named(const char* name) { return palette->getColor(CString(name), 0.0); }
  std::pair<double, double> measured(const char* text, double scale, bool precise) {
    caption.text = CString(text);
    caption.scale = scale;
    double w = -1, h = -1;
    caption.measure(w, h, precise);
    return {w, h};
  }
};

const CRect captionBox(10, 20, 100, 30);

TEST_F(CaptionText, Items) {
  LogCapture log;
  const bvk::CFont& f = *font->fonts[bvk::CFontObject::styleRegular];
  struct Case {
    const char* text;
    int32_t from;
    CImageLayer* layer;
    const char* colorName;
    int32_t to;       // where nextItem leaves the position: a tag's "]"
    const char* log;  // "E": the caption's error line
  };
  const Case cases[] = {
      {"A", 0, glyph('A'), "", 0, ""},
      {"[IMG=is.button#Arrow:Action]x", 0, button(2), "Action", 27, ""},
      // Without a colour part the image takes the text colour.
      {"[IMG=is.button#Tall]", 0, button(3), "Text", 19, ""},
      // An empty colour part: a glyph-like item.
      {"[IMG=is.button#Arrow:]", 0, button(2), "", 21, ""},
      // An image name the set lacks gives the set's first image.
      {"a[IMG=is.button#Nope]", 1, button(0), "Text", 20, "Range not found <Nope>"},
      // An image set that does not exist, and an image without a layer.
      {"[IMG=is.none#Arrow]", 0, nullptr, "Text", 18, ""},
      {"[IMG=is.button#Bare]", 0, nullptr, "Text", 19, ""},
      // A colon after the tag's "]" is text, not the tag's colour part.
      {"[IMG=is.button#Arrow] Ratio: 4", 0, button(2), "Text", 20, ""},
      // Any other tag, or an image tag without "#" or "]": skipped to the next "]".
      {"[B]x", 0, nullptr, "", 2, "E"},
      {"[IMG=is.buttonArrow]x", 0, nullptr, "", 19, "E"},
      {"[IMG=is.button#Arrow", 0, nullptr, "", 19, "E"},
      {"ab[cd", 2, nullptr, "", 4, "E"},
  };
  for (const Case& c : cases) {
    log.clear();
    caption.text = CString(c.text);
    int32_t p = c.from;
    CString colorName("junk");
    EXPECT_EQ(caption.nextItem(f, p, colorName), c.layer) << c.text;
    EXPECT_EQ(str(colorName), c.colorName) << c.text;
    EXPECT_EQ(p, c.to) << c.text;
    std::vector<std::string> expected;
    if (std::string(c.log) == "E")
      expected.push_back(std::string("Errors in caption: ") + c.text);
    else if (*c.log)
      expected.push_back(c.log);
    EXPECT_EQ(log.lines, expected) << c.text;
  }
}

TEST_F(CaptionText, ErrorLinesAreCut) {
  LogCapture log;
  const bvk::CFont& f = *font->fonts[bvk::CFontObject::styleRegular];
  caption.text = CString((std::string("[B]") + std::string(2000, 'x')).c_str());
  int32_t p = 0;
  CString colorName;
  caption.nextItem(f, p, colorName);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].size(), 1023u);
}

TEST_F(CaptionText, Measure) {
  struct Case {
    const char* text;
    double scale;
    bool precise;
    double width, height;
  };
  const Case cases[] = {
      // Advances inside the line are floored, the last one rounded.
      {"AAA", 1.0, false, 5 + 5 + 6, 7.2},
      {"AAA", 1.0, true, 5 + 5 + 5.6, 7.2},
      {"AAA", 1.5, false, 8 + 8 + 8, 10.8},
      {"AAA", 1.5, true, 8 + 8 + 8.4, 10.8},
      {"iii", 1.0, false, 2 + 2 + 3, 7.2},
      {"iii", 1.0, true, 2 + 2 + 2.5, 7.2},
      {"WW", 2.0, false, 50 + 51, 14.4},
      {"WW", 2.0, true, 50 + 50.6, 14.4},
      // Images count with their full width rounded and raise the height to theirs.
      {"A[IMG=is.button#Arrow]", 1.5, false, 8 + 12, 12},
      {"[IMG=is.button#Tall]", 1.5, false, 6, 18},
      // A glyph-like image advances by its layer's advance.
      {"[IMG=is.button#Arrow:]A", 1.0, false, 4 + 6, 7.2},
      // Only the glyph at the text's last position is rounded; a tag may end it.
      {"A[B]", 1.0, false, 5, 7.2},
      // A character the font lacks shows glyph 164; a character above 255 too.
      {"A\xA0", 1.0, false, 5 + 7, 7.2},
      {"", 1.0, false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto size = measured(c.text, c.scale, c.precise);
    EXPECT_NEAR(size.first, c.width, 1e-9) << c.text << " at " << c.scale << (c.precise ? " precise" : "");
    EXPECT_NEAR(size.second, c.height, 1e-9) << c.text << " at " << c.scale;
  }
  caption.text.assignWide(L"A\u20AC");
  double w = 0, h = 0;
  caption.scale = 1.0;
  caption.measure(w, h, false);
  EXPECT_EQ(w, 5 + 7);
  // In a font without glyph 164 a missing character takes no room.
  caption.font = small;
  EXPECT_EQ(measured("AzA", 1.0, false).first, 5 + 6);
  caption.font = nullptr;
  EXPECT_EQ(measured("AAA", 1.0, false), std::make_pair(0.0, 0.0));
}

TEST_F(CaptionText, Alignment) {
  // "Ab" measures 11 x 7.2; the line's baseline lies 5.6 below its top.
  struct Case {
    int alignH, alignV;
    std::vector<std::string> at;
  };
  const Case cases[] = {
      {-1, -1, {"10,26", "15,26"}},
      {7, 3, {"10,26", "15,26"}},
      // Centred: (100 - 11) / 2 = 44.5 from the left, 11.4 from the top.
      {0, 0, {"55,37", "60,37"}},
      // Right: ends at the box's right edge; bottom: the line ends at its bottom.
      {1, 1, {"99,48", "104,48"}},
  };
  for (const Case& c : cases) {
    lay("Ab", 1.0, captionBox, c.alignH, c.alignV);
    EXPECT_EQ(positions(), c.at) << c.alignH << " " << c.alignV;
  }
  // A centred text wider than its box starts at the box's left edge; a vertically
  // centred text taller than its box starts above its top.
  lay("WWWWW", 1.0, CRect(10, 20, 50, 4), 0, 0);
  EXPECT_EQ(caption.items[0].x, 10);
  EXPECT_EQ(caption.items[0].y, 24);  // 20 + (4 - 7.2) / 2 + 5.6 = 24.0
}

TEST_F(CaptionText, RightGapAndInset) {
  // Gap 2 at scale 1.5 and an inset of 4: the text ends 7 pixels before the edge.
  windowScale(1.5);
  caption.rightGap = 2.0;
  caption.rightInset = 4.0;
  lay("Ab", 1.5, captionBox, 1, -1);
  ASSERT_EQ(caption.items.count, 2);
  EXPECT_EQ(caption.textWidth, 16);
  EXPECT_EQ(caption.items[0].x, 87);
  EXPECT_EQ(caption.items[1].x + 8, 110 - 7);
}

TEST_F(CaptionText, ImagesAndTheirColours) {
  // "Arrow" (8 wide with its extra columns, 8 high) raises the line to 8: the text's
  // baseline lies 0.4 lower, the image is centred on the box.
  lay("[IMG=is.button#Arrow:Action]b[IMG=is.button#Arrow]", 1.0, captionBox);
  EXPECT_EQ(caption.textWidth, 8 + 5 + 8);
  EXPECT_EQ(caption.textHeight, 8);
  EXPECT_EQ(positions(), (std::vector<std::string>{"10,31", "18,26", "23,31"}));
  EXPECT_EQ(colorOf(0), named("Action"));
  EXPECT_EQ(colorOf(1), named("Label"));
  EXPECT_EQ(colorOf(2), named("Label"));
  // The vertical alignment moves the text but not the images.
  lay("[IMG=is.button#Arrow:Action]b", 1.0, captionBox, -1, 1);
  EXPECT_EQ(positions(), (std::vector<std::string>{"10,31", "18,48"}));
  // A caption draws the separator image of the lists as an image like any other.
  lay("[IMG=is.button#HR:Action]", 1.0, captionBox);
  ASSERT_EQ(caption.items.count, 1);
  EXPECT_EQ(caption.items[0].image->layer, button(1));  // made in row format: drawn as it is
  EXPECT_EQ(colorOf(0), named("Action"));
  EXPECT_EQ(positions(), std::vector<std::string>{"10,34"});
  // An empty colour part: on the glyph row, advanced by the layer's advance, in the
  // text colour.
  lay("[IMG=is.button#Arrow:]b", 1.0, captionBox);
  EXPECT_EQ(positions(), (std::vector<std::string>{"10,26", "14,26"}));
  EXPECT_EQ(colorOf(0), named("Label"));
}

TEST_F(CaptionText, MalformedTagsDisappear) {
  LogCapture log;
  lay("[B]x", 1.0, captionBox);
  EXPECT_EQ(positions(), std::vector<std::string>{"10,26"});
  // Once for the measure, once for the layout.
  EXPECT_EQ(log.lines, std::vector<std::string>(2, "Errors in caption: [B]x"));
  lay("ab[cd", 1.0, captionBox);
  EXPECT_EQ(caption.items.count, 2);
  lay("[IMG=is.button#Arrow] Ratio: 4", 1.0, captionBox);
  EXPECT_EQ(caption.items.count, 10);
}

TEST_F(CaptionText, OutlinePasses) {
  owner->colorTable->setColorName(1, CString("Shadow"));
  caption.outlineColorIndex = 1;
  struct Case {
    double scale;
    std::vector<std::string> firsts;  // the first item of every pass
  };
  const Case cases[] = {
      // Four 1-pixel copies, one diagonal copy at 0.75, the text.
      {1.0, {"9,26", "10,25", "11,26", "10,27", "11,26", "10,26"}},
      // Diagonal copies at 0.5625 and 1.125.
      {1.5, {"9,28", "10,27", "11,28", "10,29", "11,29", "11,30", "10,28"}},
      // Diagonal copies at 0.75 and 1.5 (baseline 31.2 + d).
      {2.0, {"9,31", "10,30", "11,31", "10,32", "11,32", "12,33", "10,31"}},
  };
  for (const Case& c : cases) {
    windowScale(c.scale);
    lay("Ab", c.scale, captionBox);
    const int passes = static_cast<int>(c.firsts.size());
    ASSERT_EQ(caption.items.count, 2 * passes) << c.scale;
    const std::vector<std::string> at = positions();
    std::vector<std::string> firsts;
    for (int p = 0; p < passes; ++p) firsts.push_back(at[2 * p]);
    EXPECT_EQ(firsts, c.firsts) << c.scale;
    for (int i = 0; i < 2 * passes; ++i)
      EXPECT_EQ(colorOf(i), named(i < 2 * passes - 2 ? "LabelShadow" : "Label")) << c.scale << " " << i;
  }
}

TEST_F(CaptionText, LayoutWithoutFontOrText) {
  lay("Ab", 1.0, captionBox);
  ASSERT_EQ(caption.items.count, 2);
  caption.text = CString();
  EXPECT_TRUE(caption.layout());
  EXPECT_EQ(caption.items.count, 0);
  caption.text = CString("Ab");
  caption.font = nullptr;
  EXPECT_FALSE(caption.layout());
  EXPECT_EQ(caption.items.count, 0);
}

TEST_F(CaptionText, DrawsItsItemsIntoTheTile) {
  lay("AW", 1.0, captionBox);
  // A tile at (8, 18) of 40 x 20 whose clip leaves out its first two columns.
  bvk::CDrawContext context;
  bvk::CLinearBitmap bitmap;
  ASSERT_EQ(bitmap.setSize(40, 20, true), nullptr);
  context.target = &bitmap;
  context.origin = bvk::CIntPoint{8, 18};
  context.clip = bvk::CIntRect{4, 0, 36, 20};
  caption.draw(context);
  auto lit = [&](int x, int y) { return bitmap.pixelAt(x - 8, y - 18)->r != 0; };
  // "A" is a 4 x 5 box one pixel right of the pen at (10, 26), standing on the baseline.
  EXPECT_FALSE(lit(11, 21));  // left of the clip
  EXPECT_TRUE(lit(12, 21));
  EXPECT_TRUE(lit(14, 25));
  EXPECT_FALSE(lit(14, 26));
  EXPECT_FALSE(lit(12, 20));
  // "W" is 24 wide from the pen at 15.
  EXPECT_TRUE(lit(15, 21));
  EXPECT_TRUE(lit(38, 25));
  EXPECT_FALSE(lit(39, 23));
  EXPECT_EQ(bitmap.pixelAt(14 - 8, 22 - 18)->r, 200);
}

}  // namespace
