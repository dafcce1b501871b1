// Golden images of text views drawn with the text tests' box fonts: a list with a
// hovered and a selected item, a disabled item, an item with a sub-list arrow, the
// remove glyph of the hovered item and a separator line; and a focused edit field with
// a selection and the 2-pixel caret. The colour names are absolute ("/" first), so
// that they do not combine with the view's own colour.
#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "TextViewTestSupport.h"

using bvk::CString;
using bvk::CTextView;
using textviewtest::CTvList;
using textviewtest::textViewNode;
using viewtest::linearColor;
using viewtest::TreeNode;

namespace {

class TextViewGolden : public textviewtest::TextViewTest {
 protected:
  void SetUp() override {
    textviewtest::TextViewTest::SetUp();
    // The sub-list arrow is the image "DynListArrow" of "is.button" (here the arrow box).
    buttons->names.insert(CString("DynListArrow"), bvk::CImageSetRange{2, 0});
    palette->set("ListText", linearColor(200, 200, 200));
    palette->set("ListHover", linearColor(40, 60, 120));
    palette->set("ListSelect", linearColor(30, 110, 40));
    palette->set("ListSelText", linearColor(255, 240, 80));
    palette->set("Action", linearColor(220, 80, 60));
    palette->set("FieldText", linearColor(120, 200, 255));
  }
  ::testing::AssertionResult matches(const char* name) {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = renderer->pixels(w, h);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    return tarnotest::matchesGolden(name, pixels.data(), w, h, w * 4, options);
  }
};

TEST_F(TextViewGolden, ListWithHoverSelectionDisabledItemArrowRemoveGlyphAndSeparator) {
  make(120, 60,
       {TreeNode{"test:tv-list", "list", {}, {}},
        textViewNode("tv", 4, 4, 110, 52,
                     {{"text-source", "^.list"},
                      {"dynamic-list-parent-id", "-1"},
                      {"is-read-only", "1"},
                      {"is-paragraph-selectable", "1"},
                      {"is-paragraph-hoverable", "1"},
                      {"disabled-paragraph-opacity", "0.4"},
                      {"text-color", "/ListText"},
                      {"paragraph-hover-color", "/ListHover"},
                      {"paragraph-select-color", "/ListSelect"},
                      {"paragraph-select-text-color", "/ListSelText"},
                      {"is-paragraph-removable", "1"},
                      {"remove-paragraph-image-set", "shared::is.button"},
                      {"remove-paragraph-glyph", "First"}},
                     {}, "test:tv-probe")});
  auto* list = find<CTvList>("ui.main.list");
  list->lists[0] = {"Alpha", "Beta", "Gamma", "[IMG=is.button#HR:Action]", "Delta"};
  list->subLists[{0, 1}] = 3;
  list->lists[3] = {"x"};
  list->disabled[0] = {2};
  ASSERT_EQ(nullptr, list->notifyListUpdated());
  renderer->frame();
  auto* tv = view("tv");
  // Select "Alpha", hover "Delta".
  const std::string deltaY = std::to_string(tv->wrapper->paragraphs[4]->y + 2);
  eventOk(tv, "mouse-move", {{"x", "5"}, {"y", "4"}});
  eventOk(tv, "mouse-release", {{"x", "5"}, {"y", "4"}});
  eventOk(tv, "mouse-move", {{"x", "5"}, {"y", deltaY}});
  renderer->frame();
  EXPECT_EQ(tv->wrapper->selectedParagraph, 0);
  EXPECT_EQ(tv->wrapper->hoveredParagraph, 4);
  EXPECT_GT(tv->removeGlyphRect[2], 0);
  EXPECT_EQ(tv->drawLines.count, 5);
  EXPECT_EQ(tv->drawLines[1]->hasSubList, 1);
  EXPECT_TRUE(matches("textview-list"));
}

TEST_F(TextViewGolden, FocusedEditFieldWithSelectionAndCaret) {
  make(80, 20, {textViewNode("field", 4, 4, 72, 12, {{"title", "Hello world"}, {"is-focusable", "1"}, {"text-color", "/FieldText"}})});
  renderer->frame();
  CTextView* field = view("field");
  eventOk(tvWindow, "change-key-focus", {{"key-focus-view", "ui.main.field"}, {"is-tab", "0"}});
  // Home, then three characters selected with Shift Right: "Hel", the caret after it.
  eventOk(field, "key-press", {{"keycode", "57351"}, {"is-shift", "0"}, {"is-ctrl", "0"}});
  for (int i = 0; i < 3; ++i) eventOk(field, "key-press", {{"keycode", "57356"}, {"is-shift", "1"}, {"is-ctrl", "0"}});
  renderer->frame();
  EXPECT_EQ(field->layersInUse, 1);
  EXPECT_EQ(field->drawLayers[field->caretLayer].unclipped.width, 2);
  EXPECT_TRUE(matches("textview-edit-field"));
}

}  // namespace
