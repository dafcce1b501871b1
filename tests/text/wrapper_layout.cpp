// The text wrapper's layout: the paragraph store (disabled prefix, length cut, the
// queue of changed paragraphs, the marked paragraph, fonts), the vertical pass as the
// diagnostic dump shows it (line-height modifier, paragraph spacing, centring), and
// the mark-up layout of one paragraph (styles, forced breaks, wrapping at blanks,
// justification, passwords, missing glyphs, inline images and the rule).
#include <gtest/gtest.h>

#include <memory>

#include "Core/System/CError.h"
#include "WrapperTestSupport.h"

using bvk::CString;
using bvk::CTextWrapper;
using texttest::dumpLines;
using texttest::RecordingOwner;
using texttest::WrapperFonts;
using viewtest::LogCapture;
using viewtest::str;
using Lines = std::vector<std::string>;

namespace {

class WrapperLayout : public texttest::TextTest {
 protected:
  RecordingOwner owner;
  WrapperFonts fonts;
  std::unique_ptr<CTextWrapper> w;

  void SetUp() override {
    TextTest::SetUp();
    w = std::make_unique<CTextWrapper>(&owner);
    fonts.install(*w);
  }
  void TearDown() override {
    w.reset();
    TextTest::TearDown();
  }

  // A left-aligned, wrapped wrapper of the width holding one paragraph.
  CTextWrapper::CParagraph& wrapped(double width, const char* text, uint32_t alignment = CTextWrapper::alignLeft) {
    w->setWidth(width);
    w->setTextWrapped(true);
    w->setAlignment(alignment);
    w->addParagraph(CString(text));
    w->updateLayout();
    return *w->paragraphs[0];
  }

  // The laid-out characters of a line: each glyph's character, "#" for an image.
  static std::string glyphText(const CTextWrapper::CLine& line, const CString& text) {
    std::string out;
    for (const CTextWrapper::CGlyph& g : line.glyphs)
      out += g.isCharacter ? static_cast<char>(text.charAt(static_cast<int32_t>(g.textIndex))) : '#';
    return out;
  }

  bvk::CImage* glyphOf(const bvk::CFont* font, char c) const { return font->images[static_cast<unsigned char>(c)]; }
};

TEST_F(WrapperLayout, EmptyTextHasOneEmptyParagraphUnlessNoneAreAllowed) {
  EXPECT_EQ(dumpLines(*w), (Lines{"FontAscent 10.00", "FontDescent 4.50", "FontHeight 12.00",
                                  "LineHeightModifier 0.00 (original 0.00, winscale 1.00)", "TextSize 0.00 x 15.00",
                                  "AvailableHeight 0.00", "AlignOffsetY 0.00", "Paragraph[0].StartY 0.00",
                                  "Paragraph[0].Line[0].StartY 0.25", "Paragraph[0].Line[0].Height 15.00"}));
  EXPECT_EQ(w->paragraphCount(), 1);

  CTextWrapper none(&owner);
  fonts.install(none);
  none.allowNoParagraphs = 1;
  EXPECT_EQ(dumpLines(none), (Lines{"FontAscent 10.00", "FontDescent 4.50", "FontHeight 12.00",
                                    "LineHeightModifier 0.00 (original 0.00, winscale 1.00)", "TextSize 0.00 x 14.50",
                                    "AvailableHeight 0.00", "AlignOffsetY 0.00"}));
  EXPECT_EQ(none.paragraphCount(), 0);

  // Without a regular font there is nothing to dump.
  CTextWrapper bare(&owner);
  EXPECT_TRUE(dumpLines(bare).empty());
}

TEST_F(WrapperLayout, DisabledPrefixAndLengthCut) {
  struct Case {
    const char* text;
    const char* display;
    bool disabled;
  };
  const Case cases[] = {
      {"[N/A]Item", "Item", true},
      {"[N/A]", "", true},
      {"[N/A", "[N/A", false},
      {"[n/a]Item", "[n/a]Item", false},
      {" [N/A]Item", " [N/A]Item", false},
  };
  for (const Case& c : cases) {
    const int32_t i = w->addParagraph(CString(c.text));
    EXPECT_EQ(str(w->paragraphs[i]->text), c.display) << c.text;
    EXPECT_EQ(w->paragraphs[i]->isDisabled != 0, c.disabled) << c.text;
    EXPECT_EQ(str(w->paragraphs[i]->sourceText), c.text);
  }

  w->maxParagraphLength = 3;
  const int32_t cut = w->addParagraph(CString("abcdef"));
  EXPECT_EQ(str(w->paragraphs[cut]->text), "abc");
  EXPECT_EQ(str(w->paragraphs[cut]->sourceText), "abcdef");
  w->updateLayout();

  // Only a different display text changes a paragraph; the disabled one's display
  // text lacks the prefix, so setting its full text again counts as a change.
  EXPECT_FALSE(w->updateParagraphText(cut, CString("abc")));
  EXPECT_EQ(w->changedParagraphs.count, 0);
  EXPECT_TRUE(w->updateParagraphText(0, CString("[N/A]Item")));
  EXPECT_EQ(w->changedParagraphs.count, 1);
  EXPECT_FALSE(w->updateParagraphText(99, CString("x")));
}

TEST_F(WrapperLayout, MarkedParagraphIsQueuedAndLaidOutWithItsPrefix) {
  w->addParagraph(CString("ab"));
  w->addParagraph(CString("cd"));
  w->addParagraph(CString("ef"));
  w->updateLayout();
  w->setMarkedParagraph(-1);
  EXPECT_EQ(w->changedParagraphs.count, 0);
  EXPECT_EQ(owner.areaUpdates, 0);

  w->activeParagraphPrefix = CString("> ");
  w->setMarkedParagraph(2);
  ASSERT_EQ(w->changedParagraphs.count, 2);
  EXPECT_EQ(w->changedParagraphs[0], -1);
  EXPECT_EQ(w->changedParagraphs[1], 2);
  EXPECT_EQ(owner.areaUpdates, 1);
  w->updateLayout();
  const CTextWrapper::CLine& line = *w->paragraphs[2]->lines[0];
  ASSERT_EQ(line.glyphs.count, 4);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(line.glyphs[k].textIndex, static_cast<uint32_t>(k));
  EXPECT_EQ(line.glyphs[0].image, glyphOf(fonts.regular, '>'));
}

TEST_F(WrapperLayout, FontsComeFromTheFontObject) {
  CTextWrapper fresh(&owner);
  bvk::CError* err = fresh.setFontObject(nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(str(bvk::CError::toString(err)).find("Font object is empty."), std::string::npos);
  bvk::CError::destroy(err);
  EXPECT_EQ(fresh.layoutDirty, 0);

  // Missing styles take the regular font.
  EXPECT_EQ(fresh.setFontObject(font), nullptr);
  for (bvk::CFont* f : fresh.fonts) EXPECT_EQ(f, font->fonts[bvk::CFontObject::styleRegular]);
  EXPECT_EQ(fresh.layoutDirty, 1);
  fresh.updateLayout();
  EXPECT_EQ(fresh.setFontObject(font), nullptr);
  EXPECT_EQ(fresh.layoutDirty, 0);
}

TEST_F(WrapperLayout, LineHeightModifierSpacingAndCentring) {
  w->addParagraph(CString("a"));
  w->setLineHeightModifier(3.0);
  EXPECT_EQ(dumpLines(*w), (Lines{"FontAscent 10.00", "FontDescent 4.50", "FontHeight 12.00",
                                  "LineHeightModifier 4.00 (original 3.00, winscale 1.00)", "TextSize 6.00 x 19.00",
                                  "AvailableHeight 0.00", "AlignOffsetY 0.00", "Paragraph[0].StartY 0.00",
                                  "Paragraph[0].Line[0].StartY 0.25", "Paragraph[0].Line[0].Height 19.00",
                                  "Paragraph[0].Line[0].Char[0].ShiftY 12.00"}));
  // The modifier moves the lines at once; the glyphs take it when laid out again.
  w->setLineHeightModifier(-3.0);
  EXPECT_EQ(w->layoutDirty, 0);
  w->setLayoutDirty();
  const Lines negative = dumpLines(*w);
  EXPECT_EQ(negative[3], "LineHeightModifier -4.00 (original -3.00, winscale 1.00)");
  EXPECT_EQ(negative[9], "Paragraph[0].Line[0].Height 11.00");
  EXPECT_EQ(negative[10], "Paragraph[0].Line[0].Char[0].ShiftY 8.00");

  // Spacing 10 at scale 2: the second paragraph starts at the first one's bottom and
  // its first line 20 pixels lower.
  w->setLineHeightModifier(0.0);
  w->addParagraph(CString("b"));
  w->setParagraphSpacing(10.0);
  owner.scale = 2.0;
  EXPECT_EQ(dumpLines(*w), (Lines{"FontAscent 20.00", "FontDescent 9.00", "FontHeight 24.00",
                                  "LineHeightModifier 0.00 (original 0.00, winscale 2.00)", "TextSize 13.00 x 78.00",
                                  "AvailableHeight 0.00", "AlignOffsetY 0.00", "Paragraph[0].StartY 0.00",
                                  "Paragraph[0].Line[0].StartY 0.00", "Paragraph[0].Line[0].Height 29.00",
                                  "Paragraph[0].Line[0].Char[0].ShiftY 20.00", "Paragraph[1].StartY 29.00",
                                  "Paragraph[1].Line[0].StartY 49.00", "Paragraph[1].Line[0].Height 29.00",
                                  "Paragraph[1].Line[0].Char[0].ShiftY 20.00"}));

  // Centred: 50 pixels of text in 30 move up by 10; the index keeps the uncentred tops.
  owner.scale = 1.0;
  w->setParagraphSpacing(20.0);
  w->setTopAligned(0);
  w->setAvailableHeight(30.0);
  const Lines centred = dumpLines(*w);
  EXPECT_EQ(centred[4], "TextSize 6.00 x 50.00");
  EXPECT_EQ(centred[5], "AvailableHeight 30.00");
  EXPECT_EQ(centred[6], "AlignOffsetY -10.00");
  EXPECT_EQ(centred[7], "Paragraph[0].StartY -10.00");
  EXPECT_EQ(centred[8], "Paragraph[0].Line[0].StartY -9.75");
  EXPECT_EQ(centred[11], "Paragraph[1].StartY 5.00");
  EXPECT_EQ(centred[12], "Paragraph[1].Line[0].StartY 25.25");
  std::vector<double> keys;
  for (auto& node : w->lineIndex) keys.push_back(node.key);
  EXPECT_EQ(keys, (std::vector<double>{0.0, 35.0}));
}

TEST_F(WrapperLayout, ScaleChangeAloneRewrapsEveryParagraph) {
  w->addParagraph(CString("a"));
  w->addParagraph(CString("b"));
  w->updateLayout();
  EXPECT_EQ(w->textWidth, 6.0);
  const CTextWrapper::CLine* before = w->paragraphs[1]->lines[0];
  w->updateLayout();
  EXPECT_EQ(w->paragraphs[1]->lines[0], before);  // nothing stale: nothing done
  owner.scale = 2.0;
  w->updateLayout();
  EXPECT_EQ(w->textWidth, 13.0);
  EXPECT_EQ(w->paragraphs[1]->lines[0]->width, 13.0);
}

TEST_F(WrapperLayout, StylesAndForcedBreaks) {
  w->setWidth(300.0);
  w->setAlignment(CTextWrapper::alignLeft);
  const int32_t mid = w->addParagraph(CString("ab[B]cd"));
  const int32_t lower = w->addParagraph(CString("a[b]c"));
  const int32_t br = w->addParagraph(CString("ab[BR]"));
  const int32_t sup = w->addParagraph(CString("[SUP]x[/SUP]y"));
  const int32_t controls = w->addParagraph(CString("a\tb\rc"));
  w->updateLayout();

  const CTextWrapper::CLine& m = *w->paragraphs[mid]->lines[0];
  ASSERT_EQ(m.glyphs.count, 4);
  EXPECT_EQ(m.glyphs[1].image, glyphOf(fonts.regular, 'b'));
  EXPECT_EQ(m.glyphs[2].image, glyphOf(fonts.bold, 'c'));
  EXPECT_EQ(m.glyphs[3].image, glyphOf(fonts.bold, 'd'));
  EXPECT_EQ(glyphText(*w->paragraphs[lower]->lines[0], w->paragraphs[lower]->text), "a[b]c");

  // "[BR]" at the end leaves a final empty line of the plain line height.
  ASSERT_EQ(w->paragraphs[br]->lines.count, 2);
  const CTextWrapper::CLine& last = *w->paragraphs[br]->lines[1];
  EXPECT_EQ(last.glyphs.count, 0);
  EXPECT_EQ(last.contentHeight, 14.5);
  EXPECT_EQ(last.startIndex, 6u);
  EXPECT_EQ(w->paragraphs[br]->lines[0]->width, 12.0);

  // Superscript: its own font, half the font height higher.
  const CTextWrapper::CLine& s = *w->paragraphs[sup]->lines[0];
  ASSERT_EQ(s.glyphs.count, 2);
  EXPECT_EQ(s.glyphs[0].image, glyphOf(fonts.superscript, 'x'));
  EXPECT_EQ(s.glyphs[0].offsetY, 4.0);
  EXPECT_EQ(s.glyphs[1].offsetY, 10.0);

  // A tab and a carriage return place nothing and take no room.
  const CTextWrapper::CLine& c = *w->paragraphs[controls]->lines[0];
  EXPECT_EQ(glyphText(c, w->paragraphs[controls]->text), "abc");
  EXPECT_EQ(c.width, 18.0);
}

TEST_F(WrapperLayout, WrappingAtBlanks) {
  // A word wider than the wrap width stays whole; the blank after it breaks, one pixel
  // wider than the word.
  CTextWrapper::CParagraph& p = wrapped(40.0, "WWW ab");
  ASSERT_EQ(p.lines.count, 2);
  EXPECT_EQ(glyphText(*p.lines[0], p.text), "WWW");
  EXPECT_EQ(p.lines[0]->width, 61.0);
  EXPECT_EQ(glyphText(*p.lines[1], p.text), "ab");
  EXPECT_EQ(p.lines[1]->startIndex, 4u);
  EXPECT_EQ(p.lines[1]->width, 12.0);
  EXPECT_EQ(w->textWidth, 61.0);

  // A blank at the start of a line is no break point.
  w->clear();
  CTextWrapper::CParagraph& q = wrapped(20.0, " WW");
  ASSERT_EQ(q.lines.count, 1);
  EXPECT_EQ(glyphText(*q.lines[0], q.text), " WW");
}

TEST_F(WrapperLayout, LongWordsBreakAfterASlashWhenAsked) {
  // Glyphs of 6 pixels: six fit a line of 40. By default a word stays whole.
  EXPECT_EQ(wrapped(40.0, "abc/defgh/ij").lines.count, 1);
  // Asked to: after the last '/' that fits, else before the glyph that does not fit; a
  // blank still comes first.
  w->isLongWordBroken = 1;
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {{"abc/defgh/ij", {"abc/", "defgh/", "ij"}},
               {"abcdefghij", {"abcdef", "ghij"}},
               {"x abcdefgh/ij", {"x", "abcdef", "gh/ij"}},
               {"/abcdefgh", {"/abcde", "fgh"}},
               {"[B]ab/cd[/B]efgh", {"ab/", "cdefgh"}}};
  for (const auto& c : cases) {
    w->clear();
    CTextWrapper::CParagraph& p = wrapped(40.0, c.text);
    Lines got;
    for (const CTextWrapper::CLine* line : p.lines) {
      got.push_back(glyphText(*line, p.text));
      EXPECT_LE(line->width, 40.0) << c.text;
    }
    EXPECT_EQ(got, c.lines) << c.text;
  }
  // The style of the text after a break at a '/' is the style there.
  w->clear();
  CTextWrapper::CParagraph& styled = wrapped(40.0, "[B]ab/cd[/B]efgh");
  ASSERT_EQ(styled.lines.count, 2);
  EXPECT_EQ(styled.lines[1]->glyphs[0].image, glyphOf(fonts.bold, 'c'));
  EXPECT_EQ(styled.lines[1]->glyphs[2].image, glyphOf(fonts.regular, 'e'));
  // A glyph wider than the line alone stays on it.
  w->clear();
  EXPECT_EQ(wrapped(10.0, "WW").lines.count, 2);
}

TEST_F(WrapperLayout, JustifiedLinesSpreadTheirBlanks) {
  CTextWrapper::CParagraph& p = wrapped(46.0, "a b c d eeeeeeeeee[BR]f g", CTextWrapper::alignJustify);
  ASSERT_EQ(p.lines.count, 3);
  // Three blanks kept, 46 - 34 = 12 pixels to spare; the break blank adds one pixel to
  // the right edge of "d" (33).
  EXPECT_EQ(glyphText(*p.lines[0], p.text), "a b c d");
  EXPECT_EQ(p.lines[0]->width, 34.0);
  EXPECT_EQ(p.lines[0]->justifyExtra, 4.0);
  // Lines ended by "[BR]" and the last line are not spread.
  EXPECT_EQ(p.lines[1]->width, 60.0);
  EXPECT_EQ(p.lines[1]->justifyExtra, 0.0);
  EXPECT_EQ(glyphText(*p.lines[2], p.text), "f g");
  EXPECT_EQ(p.lines[2]->width, 15.0);
  EXPECT_EQ(p.lines[2]->justifyExtra, 0.0);
}

TEST_F(WrapperLayout, BreakRestoresStylesAndColourNames) {
  // The wrap breaks at the blank after "aaaa" while "[B]" and the image after it were
  // already scanned: "x" is laid out again regular, the colour name is not doubled.
  CTextWrapper::CParagraph& p = wrapped(46.0, "aaaa x[IMG=is.button#First:Action][B]yyyyyy");
  ASSERT_EQ(p.lines.count, 2);
  EXPECT_EQ(p.lines[0]->width, 25.0);
  const CTextWrapper::CLine& second = *p.lines[1];
  ASSERT_GE(second.glyphs.count, 3);
  EXPECT_EQ(second.glyphs[0].image, glyphOf(fonts.regular, 'x'));
  EXPECT_EQ(second.glyphs[1].colorIndex, 0);
  EXPECT_EQ(second.glyphs[2].image, glyphOf(fonts.bold, 'y'));
  ASSERT_EQ(p.colorNames.count, 1);
  EXPECT_EQ(str(*p.colorNames[0]), "Action");
}

TEST_F(WrapperLayout, PasswordsMissingGlyphsAndNoRoom) {
  w->setWidth(300.0);
  w->isPassword = 1;
  w->addParagraph(CString("[B]ab"));
  w->updateLayout();
  const CTextWrapper::CLine& stars = *w->paragraphs[0]->lines[0];
  ASSERT_EQ(stars.glyphs.count, 5);
  for (const CTextWrapper::CGlyph& g : stars.glyphs) EXPECT_EQ(g.image, glyphOf(fonts.regular, '*'));

  // A character past the font's images takes image 164; an image without a layer
  // places nothing; a font of fewer than 165 images has no stand-in.
  w->isPassword = 0;
  w->clear();
  CString missing("a");
  missing.appendCode(200);
  missing.appendCode(127);
  w->addParagraph(missing);
  w->updateLayout();
  const CTextWrapper::CLine& l = *w->paragraphs[0]->lines[0];
  ASSERT_EQ(l.glyphs.count, 2);
  EXPECT_EQ(l.glyphs[1].image, fonts.regular->images[164]);
  EXPECT_EQ(l.width, 13.0);
  bvk::CFont* few = texttest::smallFont();
  w->fonts[bvk::CFontObject::styleRegular] = few;
  w->setLayoutDirty();
  w->setParagraphText(0, CString("az"));
  w->updateLayout();
  EXPECT_EQ(w->paragraphs[0]->lines[0]->glyphs.count, 1);
  w->fonts[bvk::CFontObject::styleRegular] = fonts.regular;
  bvk::memDelete(few);

  // A wrap width below one pixel leaves no lines; without wrapping the forced breaks
  // still make lines.
  w->clear();
  w->setWidth(0.5);
  w->setTextWrapped(true);
  w->addParagraph(CString("a\nb"));
  w->updateLayout();
  EXPECT_EQ(w->paragraphs[0]->lines.count, 0);
  w->setTextWrapped(false);
  w->updateLayout();
  EXPECT_EQ(w->paragraphs[0]->lines.count, 2);
}

TEST_F(WrapperLayout, InlineImagesAndTheRule) {
  buttons->setImage(5, texttest::boxImage(4, 30, 0, 0, 0.0));
  buttons->names.insert(CString("Huge"), bvk::CImageSetRange{5, 0});
  w->setWidth(300.0);
  w->setAlignment(CTextWrapper::alignLeft);
  const int32_t two = w->addParagraph(CString("a[IMG=is.button#Arrow:Action]b[IMG=is.button#Arrow:Action]"));
  const int32_t none = w->addParagraph(CString("[IMG=is.none#Arrow]"));
  const int32_t tall = w->addParagraph(CString("a[IMG=is.button#Huge]"));
  const int32_t rule = w->addParagraph(CString(CTextWrapper::separatorText));
  w->updateLayout();

  const CTextWrapper::CParagraph& p = *w->paragraphs[two];
  const CTextWrapper::CLine& l = *p.lines[0];
  ASSERT_EQ(l.glyphs.count, 4);
  const CTextWrapper::CGlyph& image = l.glyphs[1];
  EXPECT_EQ(image.image, buttons->images[2]);
  EXPECT_EQ(image.isCharacter, 0);
  EXPECT_EQ(image.advance, 8.0);  // width plus its extra columns
  EXPECT_EQ(image.useTextColor, 0);
  EXPECT_EQ(image.colorIndex, 0);
  EXPECT_EQ(image.textIndex, 1u);
  EXPECT_EQ(image.offsetY, 3.25);  // centred on the line: 7.25 - 8 / 2
  EXPECT_EQ(l.glyphs[3].colorIndex, 1);
  ASSERT_EQ(p.colorNames.count, 2);
  EXPECT_EQ(str(*p.colorNames[1]), "Action");

  // A set that does not exist: the tag is text.
  EXPECT_EQ(w->paragraphs[none]->lines[0]->glyphs.count, w->paragraphs[none]->text.length());

  // An image taller than the line pushes the content down.
  const CTextWrapper::CLine& t = *w->paragraphs[tall]->lines[0];
  EXPECT_EQ(t.contentHeight, 30.0);
  EXPECT_EQ(t.imageOffset, 11.0);  // 12 / 2 + 30 / 2 - 10
  EXPECT_EQ(t.glyphs[1].offsetY, -7.75);

  // The separator: one line as tall as the rule, not aligned, its glyph without advance.
  const CTextWrapper::CParagraph& r = *w->paragraphs[rule];
  ASSERT_EQ(r.lines.count, 1);
  EXPECT_EQ(r.lines[0]->contentHeight, 2.0);
  EXPECT_EQ(r.lines[0]->totalHeight, 2.0);
  EXPECT_EQ(r.lines[0]->x, 0.0);
  ASSERT_EQ(r.lines[0]->glyphs.count, 1);
  EXPECT_EQ(r.lines[0]->glyphs[0].isRule, 1);
  EXPECT_EQ(r.lines[0]->glyphs[0].advance, 0.0);
  EXPECT_EQ(r.lines[0]->glyphs[0].offsetY, 0.0);
}

TEST_F(WrapperLayout, AlignmentPlacesLines) {
  struct Case {
    uint32_t alignment;
    double x;
  };
  // Width 100, borders 5 and 7, a line of 12 at scale 1.
  const Case cases[] = {{CTextWrapper::alignCentre, 44.0},
                        {CTextWrapper::alignLeft, 5.0},
                        {CTextWrapper::alignRight, 79.0},
                        {CTextWrapper::alignJustify, 5.0},
                        {7, 0.0}};
  w->leftBorder = 5.0;
  w->rightBorder = 7.0;
  w->setWidth(100.0);
  w->addParagraph(CString("ab"));
  for (const Case& c : cases) {
    w->setAlignment(c.alignment);
    w->updateLayout();
    EXPECT_EQ(w->paragraphs[0]->lines[0]->x, c.x) << c.alignment;
  }
}

TEST_F(WrapperLayout, TruncatingParagraphsEndsWhenEmptyOnesComeBack) {
  // Without "allow-no-paragraphs" every layout of an empty store adds a paragraph;
  // removing down to no paragraphs still ends.
  w->addParagraph(CString("a"));
  w->addParagraph(CString("b"));
  w->truncateParagraphs(0);
  EXPECT_EQ(w->paragraphCount(), 0);
  w->updateLayout();
  EXPECT_EQ(w->paragraphCount(), 1);
  w->addParagraph(CString("c"));
  w->truncateParagraphs(1);
  EXPECT_EQ(texttest::paragraphTexts(*w), "");
}

}  // namespace
