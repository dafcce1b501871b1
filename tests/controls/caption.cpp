// Captions: the compact size and how the scale re-measures it, the title and its
// event, alignment words, colours and the outline, the right-side gap and inset, the
// font attribute's failures, and what is drawn.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"

using bvk::CCaption;
using bvk::CError;
using bvk::CString;
using controlstest::captionNode;
using viewtest::ErrorText;
using viewtest::linearColor;
using viewtest::str;
using viewtest::TreeNode;

namespace {

class Captions : public controlstest::ControlsTest {
 protected:
  CCaption* cap(const char* name = "cap") { return find<CCaption>(std::string("ui.main.") + name); }
  // Sets an attribute as the description would (handler run at once).
  [[nodiscard]] CError* set(bvk::CObject* o, const char* name, const char* value) {
    return o->setAttrString(CString(name), CString(value), true);
  }
  double attr(bvk::CObject* o, const char* name) { return o->getAttrDouble(name); }
};

TEST_F(Captions, CompactSizeFollowsTheScale) {
  // "WW" measures 25 + 25 by 7.2 at scale 1 and 50 + 51 by 14.4 at scale 2.
  make(200, 60, {captionNode("cap", 10, 10, "WW")});
  CCaption* c = cap();
  renderer->frame();
  EXPECT_EQ(attr(c, "compact-width"), 50);
  EXPECT_EQ(attr(c, "compact-height"), 8);
  EXPECT_EQ(c->area->totalRect().width, 50);
  main->area->setScale(2.0, 1.0);
  // The new scale reaches the caption with its area update, which queues the area to
  // be measured again.
  renderer->frame();
  EXPECT_EQ(c->caption.scale, 2.0);
  EXPECT_EQ(c->caption.textWidth, 101);
  EXPECT_NEAR(c->caption.textHeight, 14.4, 1e-12);
  EXPECT_EQ(attr(c, "compact-width"), 50.5);
  EXPECT_EQ(attr(c, "compact-height"), 7.5);
  renderer->frame();
  EXPECT_EQ(c->area->totalRect().width, 101);
  EXPECT_EQ(c->area->totalRect().height, 15);
}

TEST_F(Captions, AFixedSizeIsItsCompactSize) {
  make(200, 60, {captionNode("cap", 10, 10, "WW", {}, "40", "12")});
  CCaption* c = cap();
  EXPECT_EQ(str(c->getAttrString("compact-width")), "40");
  EXPECT_EQ(str(c->getAttrString("compact-height")), "12");
  renderer->frame();
  EXPECT_EQ(c->area->totalRect().width, 40);
}

TEST_F(Captions, TitleChanges) {
  make(200, 60, {captionNode("cap", 10, 10, "Ab"), TreeNode{"test:event-sink", "sink", {}, {}}});
  CCaption* c = cap();
  auto* sink = find<viewtest::CTestEventSink>("ui.main.sink");
  ASSERT_NE(sink, nullptr);
  sink->listenObject(c->getFullName(), CString("title-changed"), CString("poke"));
  ASSERT_EQ(nullptr, set(c, "title", "WW"));
  EXPECT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(attr(c, "compact-width"), 50);
  // The same title again: no event, no measuring.
  c->caption.textWidth = -1;
  ASSERT_EQ(nullptr, set(c, "title", "WW"));
  EXPECT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(c->caption.textWidth, -1);
  ASSERT_EQ(nullptr, set(c, "title", ""));
  EXPECT_EQ(sink->calls.size(), 2u);
  EXPECT_EQ(attr(c, "compact-width"), 0);
}

TEST_F(Captions, AlignmentWords) {
  make(200, 60, {captionNode("cap", 10, 10, "Ab")});
  CCaption* c = cap();
  EXPECT_EQ(c->caption.alignH, -1);
  EXPECT_EQ(c->caption.alignV, -1);
  struct Case {
    const char* word;
    int h, v;
  };
  const Case cases[] = {{"center", 0, 0},  {"right", 1, -1}, {"bottom", -1, 1}, {"Center", -1, -1},
                        {"RIGHT", -1, -1}, {"middle", -1, -1}, {"left", -1, -1}, {"top", -1, -1}};
  for (const Case& k : cases) {
    ASSERT_EQ(nullptr, set(c, "text-alignment", k.word));
    ASSERT_EQ(nullptr, set(c, "text-alignment-v", k.word));
    EXPECT_EQ(c->caption.alignH, k.h) << k.word;
    EXPECT_EQ(c->caption.alignV, k.v) << k.word;
  }
}

TEST_F(Captions, ColoursAndOutline) {
  palette->set("PanelText", linearColor(220, 220, 220));
  palette->set("PanelGlow", linearColor(250, 200, 90));
  palette->set("PanelShadow", linearColor(0, 0, 0));
  make(200, 60, {captionNode("plain", 10, 10, "Ab", {{"text-color", "Text"}}),
                 captionNode("outlined", 10, 30, "Ab", {{"text-color", "Text"}, {"shadow-color", "Shadow"}})});
  CCaption* plain = cap("plain");
  CCaption* outlined = cap("outlined");
  EXPECT_EQ(plain->caption.textColorIndex, 0);
  EXPECT_EQ(plain->caption.outlineColorIndex, -1);
  EXPECT_EQ(outlined->caption.outlineColorIndex, 1);
  EXPECT_EQ(str(*outlined->colorTable->names[1]), "Shadow");
  renderer->frame();
  ASSERT_EQ(plain->caption.items.count, 2);
  EXPECT_EQ(plain->caption.items[0].image->color, palette->getColor(CString("PanelText"), 0));
  // Five outline passes at scale 1, then the text.
  ASSERT_EQ(outlined->caption.items.count, 12);
  EXPECT_EQ(outlined->caption.items[9].image->color, palette->getColor(CString("PanelShadow"), 0));
  EXPECT_EQ(outlined->caption.items[10].image->color, palette->getColor(CString("PanelText"), 0));
  // A new text colour is used from the next layout on.
  ASSERT_EQ(nullptr, set(plain, "text-color", "Glow"));
  renderer->frame();
  EXPECT_EQ(plain->caption.items[0].image->color, palette->getColor(CString("PanelGlow"), 0));
}

TEST_F(Captions, RightSideGapAndInnerBorder) {
  // Gap 2 and an inner border of 4 at scale 1.5: 3 + 6 pixels free at the right.
  make(200, 60, {captionNode("cap", 10, 10, "Ab",
                             {{"text-alignment", "right"}, {"right-side-gap", "2"}, {"inner-border", "R4"}}, "60",
                             "12")});
  CCaption* c = cap();
  EXPECT_EQ(c->caption.rightGap, 2);
  scale(1.5);
  EXPECT_EQ(c->caption.rightInset, 6);
  EXPECT_EQ(c->caption.box.x, 15);
  EXPECT_EQ(c->caption.box.width, 90);
  ASSERT_EQ(c->caption.items.count, 2);
  // "Ab" is 8 + 8 wide at 1.5.
  EXPECT_EQ(c->caption.items[1].x + 8, 15 + 90 - 9);
}

TEST_F(Captions, FontName) {
  make(200, 60, {captionNode("cap", 10, 10, "WW")});
  CCaption* c = cap();
  EXPECT_EQ(c->caption.font, font);
  {
    ErrorText e(set(c, "font-name", ""));
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.line(0), "Attribute 'font-name' is empty");
    EXPECT_NE(e.line(1).find("Sources/UI/Controls/Readouts/CCaption.cpp( "), std::string::npos);
  }
  {
    // An image set is not a font; neither is a path that names nothing.
    ErrorText e(set(c, "font-name", "shared::is.button"));
    ASSERT_TRUE(e.failed());
    EXPECT_EQ(e.line(0), "Font 'shared::is.button' not found.");
    ErrorText f(set(c, "font-name", "shared::font.none"));
    EXPECT_EQ(f.line(0), "Font 'shared::font.none' not found.");
  }
  EXPECT_EQ(c->caption.font, font);
  // Another font measures at once: "z" is missing from the small font.
  ASSERT_EQ(nullptr, set(c, "title", "WzW"));
  EXPECT_EQ(attr(c, "compact-width"), 25 + 5 + 25);
  ASSERT_EQ(nullptr, set(c, "font-name", "shared::font.small"));
  EXPECT_EQ(c->caption.font, small);
  EXPECT_EQ(attr(c, "compact-width"), 5 + 6);
}

TEST_F(Captions, WithoutAFontNothingIsDrawn) {
  make(200, 60, {TreeNode{"ui:caption", "cap", {{"placement", "full"}, {"title", "Ab"}}, {}}});
  CCaption* c = cap();
  EXPECT_EQ(c->caption.font, nullptr);
  double w = -1, h = -1;
  c->measureText(w, h, true);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  renderer->frame();
  EXPECT_FALSE(c->drawable);
}

TEST_F(Captions, DrawsItsGlyphs) {
  palette->set("PanelText", linearColor(255, 255, 255));
  make(60, 30, {captionNode("cap", 10, 10, "Ai", {{"text-color", "Text"}})});
  renderer->frame();
  // The baseline 10 + 5.6 becomes row 16: "A" covers x 11 to 14, "i" x 16, rows 11 to 15.
  std::string rows;
  for (int y = 10; y <= 16; ++y) {
    for (int x = 10; x <= 17; ++x) rows += renderer->pixel(x, y).r ? '#' : '.';
    rows += '\n';
  }
  EXPECT_EQ(rows,
            "........\n"
            ".####.#.\n"
            ".####.#.\n"
            ".####.#.\n"
            ".####.#.\n"
            ".####.#.\n"
            "........\n");
}

}  // namespace
