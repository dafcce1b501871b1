// The caption mark-up: the paragraph scanner of the full language (style and colour
// switches, line breaks, inline images and rules, texts that are not tags) and the
// glyph lookup with its fallback glyph.
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "UI/Text/CTextMarkup.h"

using bvk::CMarkupScanner;
using bvk::CString;
using bvk::CStringArray;
using viewtest::LogCapture;
using viewtest::str;

namespace {

class Markup : public texttest::TextTest {
 protected:
  // The items of a text, blank-separated: a character as itself followed by its font
  // slot and colour code ("a30"), "<br>", "<hr>", and "<img N kK>" with the image
  // index in the button set and the colour index K; the colour names after "|".
  std::string scan(const char* text) {
    const CString t(text);
    CStringArray colors;
    CMarkupScanner scanner(t, &colors);
    CMarkupScanner::CItem item;
    std::string out;
    while (scanner.next(item)) {
      if (!out.empty()) out += ' ';
      switch (item.kind) {
        case CMarkupScanner::itemChar:
          out += static_cast<char>(item.code);
          out += std::to_string(item.fontSlot) + std::to_string(item.colorCode);
          break;
        case CMarkupScanner::itemBreak:
          out += "<br>";
          break;
        case CMarkupScanner::itemRule:
          out += "<hr>";
          break;
        case CMarkupScanner::itemImage: {
          int index = -1;
          for (int i = 0; i < buttons->images.count; ++i)
            if (buttons->images[i] == item.image) index = i;
          out += "<img " + std::to_string(index) + " k" + std::to_string(item.colorIndex) + ">";
          break;
        }
      }
    }
    if (colors.count > 0) {
      out += " |";
      for (int i = 0; i < colors.count; ++i) out += " " + str(*colors[i]);
    }
    return out;
  }
};

TEST_F(Markup, SwitchesGiveFontSlotsAndColourCodes) {
  struct Case {
    const char* text;
    const char* items;
  };
  const Case cases[] = {
      {"a[B]b[I]c[/B]d[/I]e", "a30 b00 c10 d20 e30"},
      // Superscript takes slot 4 whatever bold and italic say.
      {"[B][I][SUP]s[/SUP]t", "s40 t10"},
      // Colour 2 wins over colour 1; after its end colour 1 is back.
      {"[C1]a[C2]b[/C2]c[/C1]d", "a31 b32 c31 d30"},
      {"[C2]a[C1]b[/C2]c", "a32 b32 c31"},
      // Switches do not nest: one "off" ends any number of "on".
      {"[B][B]a[/B]b", "a00 b30"},
      {"a[BR]b", "a30 <br> b30"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.items) << c.text;
}

TEST_F(Markup, TextsThatAreNoTagsAreCharacters) {
  struct Case {
    const char* text;
    const char* items;
  };
  const Case cases[] = {
      // Tags match exactly and case-sensitively.
      {"[b]x", "[30 b30 ]30 x30"},
      {"[ B]", "[30  30 B30 ]30"},
      // A "[" without a "]" after it.
      {"a[B", "a30 [30 B30"},
      // The "[" of a failed tag is a character; the next "[" may start a tag.
      {"[[B]x", "[30 x00"},
      // An image tag whose set does not exist.
      {"[IMG=is.none#Arrow]", "[30 I30 M30 G30 =30 i30 s30 .30 n30 o30 n30 e30 #30 A30 r30 r30 o30 w30 ]30"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan(c.text), c.items) << c.text;
}

TEST_F(Markup, ImagesRulesAndTheirColourNames) {
  LogCapture log;
  EXPECT_EQ(scan("[IMG=is.button#Arrow:Action]x"), "<img 2 k0> x30 | Action");
  // Without a colour the image has no colour index; colour names add up in order.
  EXPECT_EQ(scan("[IMG=is.button#Arrow][C1][IMG=is.button#Tall:Knob][IMG=is.button#First:Glow]"),
            "<img 2 k-1> <img 3 k0> <img 0 k1> | Knob Glow");
  // Empty parts are skipped: the colour may follow a doubled ":".
  EXPECT_EQ(scan("[IMG=is.button#Arrow::Action]"), "<img 2 k0> | Action");
  // "HR" of "is.button" is a horizontal rule, whatever its colour.
  EXPECT_EQ(scan("a[IMG=is.button#HR:Action]b"), "a30 <hr> b30");
  EXPECT_TRUE(log.lines.empty());
  // An image name the set lacks gives its first image (and a log line).
  EXPECT_EQ(scan("[IMG=is.button#Nope]"), "<img 0 k-1>");
  EXPECT_EQ(log.lines, std::vector<std::string>{"Range not found <Nope>"});
  // Without a list of colour names the image still has no index.
  const CString t("[IMG=is.button#Arrow:Action]");
  CMarkupScanner scanner(t, nullptr);
  CMarkupScanner::CItem item;
  ASSERT_TRUE(scanner.next(item));
  EXPECT_EQ(item.kind, CMarkupScanner::itemImage);
  EXPECT_EQ(item.colorIndex, -1);
  EXPECT_FALSE(scanner.next(item));
}

TEST_F(Markup, ItemsKnowWhereTheyStart) {
  const CString t("a[B]b[IMG=is.button#Arrow]c");
  CMarkupScanner scanner(t, nullptr);
  CMarkupScanner::CItem item;
  std::vector<int> positions;
  while (scanner.next(item)) positions.push_back(item.position);
  EXPECT_EQ(positions, (std::vector<int>{0, 4, 5, 26}));
}

TEST_F(Markup, GlyphLookupFallsBackToGlyph164) {
  const bvk::CFont& f = *font->fonts[bvk::CFontObject::styleRegular];
  const bvk::CFont& s = *small->fonts[bvk::CFontObject::styleRegular];
  ASSERT_EQ(f.images.count, 165);
  EXPECT_EQ(bvk::findGlyphLayer(f, 'A'), glyph('A'));
  // An empty slot, an image without a layer and a code beyond the font.
  EXPECT_EQ(bvk::findGlyphLayer(f, 150), glyph(164));
  EXPECT_EQ(bvk::findGlyphLayer(f, 127), glyph(164));
  EXPECT_EQ(bvk::findGlyphLayer(f, 0x20AC), glyph(164));
  // A font of fewer than 165 glyphs has no fallback.
  EXPECT_NE(bvk::findGlyphLayer(s, 'A'), nullptr);
  EXPECT_EQ(bvk::findGlyphLayer(s, 'z'), nullptr);
}

}  // namespace
