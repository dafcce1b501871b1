// Text views: where the paragraphs come from (dynamic lists with separators, disabled
// and marked items, value lists, description children, the title), the "no items"
// state, keeping the selection in range, tab groups and the attributes' failures.
#include <gtest/gtest.h>

#include "TextViewTestSupport.h"
#include "UI/Layout/CViewArea.h"

using bvk::CString;
using bvk::CTextView;
using textviewtest::Attrs;
using textviewtest::CTvList;
using textviewtest::CTvValues;
using textviewtest::textViewNode;
using viewtest::str;
using viewtest::TreeNode;

namespace {

class TextViewSources : public textviewtest::TextViewTest {
 protected:
  CTvList* list = nullptr;
  // A dynamic list "ui.main.list" with the top list's items, and a list view on it.
  void makeList(std::vector<std::string> items, Attrs more = {}) {
    Attrs attrs = {{"text-source", "^.list"}, {"dynamic-list-parent-id", "-1"}, {"is-paragraph-selectable", "1"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    make(200, 100, {TreeNode{"test:tv-list", "list", {}, {}}, textViewNode("tv", 0, 0, 100, 80, attrs)});
    list = find<CTvList>("ui.main.list");
    ASSERT_NE(list, nullptr);
    list->lists[0] = std::move(items);
    ASSERT_EQ(nullptr, list->notifyListUpdated());
  }
};

TEST_F(TextViewSources, DynamicListItemsAreCutAtTheSeparatorAndKeepTheirFullText) {
  makeList({"A", "B|x", "C"}, {{"separator-char", "|"}, {"disabled-paragraph-opacity", "0.4"}});
  list->disabled[0] = {2};
  list->current = 1;
  // The list changed: its event brings the view in step.
  ASSERT_EQ(nullptr, list->notifyListUpdated());
  CTextView* tv = view("tv");
  EXPECT_EQ(texts(tv), "A|B|C");
  ASSERT_EQ(tv->sourceItems.count, 3);
  EXPECT_EQ(str(*tv->sourceItems[1]), "B|x");
  // The disabled item shows without its mark but disabled, the current one is marked.
  EXPECT_EQ(str(tv->wrapper->paragraphs[2]->sourceText), "[N/A]C");
  EXPECT_TRUE(tv->wrapper->paragraphs[2]->isDisabled);
  EXPECT_FALSE(tv->wrapper->paragraphs[1]->isDisabled);
  EXPECT_EQ(tv->wrapper->markedParagraph, 1);
  EXPECT_EQ(tv->disabledParagraphOpacity, 0.4);
  EXPECT_EQ(tv->getAttrInt("is-disabled"), 0);
}

TEST_F(TextViewSources, AViewThatIsItsOwnListServesAsTheTextSource) {
  make(200, 100, {TreeNode{"test:tv-own-list", "own", {}, {}},
                  textViewNode("tv", 0, 0, 100, 80,
                               {{"text-source", "^.own"}, {"dynamic-list-parent-id", "-1"}, {"is-paragraph-selectable", "1"}})});
  auto* own = find<textviewtest::CTvOwnList>("ui.main.own");
  ASSERT_NE(own, nullptr);
  own->items = {"Off", "Snare"};
  ASSERT_EQ(nullptr, own->changed());
  CTextView* tv = view("tv");
  EXPECT_EQ(texts(tv), "Off|Snare");
  EXPECT_EQ(tv->textSource.resolve(), static_cast<bvk::CDynList*>(own));
  own->items = {"Off", "Snare", "HiHat"};
  ASSERT_EQ(nullptr, own->changed());
  EXPECT_EQ(texts(tv), "Off|Snare|HiHat");
}

TEST_F(TextViewSources, NoItemsShowTheNoItemsTitleAlone) {
  // With and without "allow-no-paragraphs" the view ends with the one title paragraph
  // (without it the wrapper keeps an empty paragraph, which must not stall the update).
  for (const char* allow : {"1", "0"}) {
    SCOPED_TRACE(allow);
    makeList({}, {{"allow-no-paragraphs", allow}, {"no-items-title", "Nothing"}});
    CTextView* tv = view("tv");
    EXPECT_EQ(texts(tv), "Nothing");
    EXPECT_EQ(tv->showsNoItems, 1);
    EXPECT_EQ(tv->getAttrInt("is-disabled"), 1);
    list->lists[0] = {"one", "two"};
    ASSERT_EQ(nullptr, list->notifyListUpdated());
    EXPECT_EQ(texts(tv), "one|two");
    EXPECT_EQ(tv->showsNoItems, 0);
    EXPECT_EQ(tv->getAttrInt("is-disabled"), 0);
    bvk::CObject::destroyTree(main);
    main = nullptr;
  }
}

TEST_F(TextViewSources, ValueListShowsOneItemOrAll) {
  const struct {
    const char* single;
    const char* shown;
  } cases[] = {{nullptr, "a"}, {"-1", "a|b|c"}, {"1", "b"}, {"7", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.single ? c.single : "absent");
    Attrs attrs = {{"text-source", "^.values"}, {"separator-char", ";"}};
    if (c.single) attrs.emplace_back("text-source-single-value", c.single);
    make(200, 100, {TreeNode{"test:tv-values", "values", {}, {}}, textViewNode("tv", 0, 0, 100, 80, attrs)});
    auto* values = find<CTvValues>("ui.main.values");
    bvk::CStringArray items;
    for (const char* s : {"a;1", "b;2", "c;3"}) items.add(s);
    ASSERT_EQ(nullptr, values->setValues(items));
    CTextView* tv = view("tv");
    EXPECT_EQ(texts(tv), c.shown);
    // An index beyond the items shows one empty paragraph, not the "no items" state.
    EXPECT_EQ(tv->showsNoItems, 0);
    bvk::CObject::destroyTree(main);
    main = nullptr;
  }
}

TEST_F(TextViewSources, DescriptionChildrenBecomeParagraphs) {
  make(200, 100,
       {textViewNode("tv", 0, 0, 100, 80, {},
                     {TreeNode{"ui:textview-p", "p", {{"content", "first"}}, {}},
                      TreeNode{"content", "c1", {{"value", "one"}}, {}}, TreeNode{"ui:textview-br", "br", {}, {}},
                      TreeNode{"content", "c2", {{"value", "two"}}, {}}})});
  EXPECT_EQ(texts(view("tv")), "first|one[BR]two");
}

TEST_F(TextViewSources, TitleReplacesTheTextOnlyWhenItChanges) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 80, {{"title", "Hello"}}), TreeNode{"test:event-sink", "sink", {}, {}}});
  CTextView* tv = view("tv");
  auto* sink = find<viewtest::CTestEventSink>("ui.main.sink");
  sink->listenObject(tv->getFullName(), CString("title-changed"), CString("poke"));
  EXPECT_EQ(texts(tv), "Hello");
  setOk(tv, "title", "Hello");
  EXPECT_EQ(sink->calls.size(), 0u);
  setOk(tv, "title", "World[BR]two");
  EXPECT_EQ(texts(tv), "World[BR]two");
  EXPECT_EQ(sink->calls.size(), 1u);
  // While focused the title is left alone, unless "do-update-when-focused".
  tv->hasFocus = 1;
  setOk(tv, "title", "Ignored");
  EXPECT_EQ(texts(tv), "World[BR]two");
  tv->doUpdateWhenFocused = 1;
  setOk(tv, "title", "Taken");
  EXPECT_EQ(texts(tv), "Taken");
  tv->hasFocus = 0;
}

TEST_F(TextViewSources, UpdateSelectionKeepsTheSelectionInRange) {
  makeList({"a", "b", "c"});
  CTextView* tv = view("tv");
  bvk::CObject* o = nullptr;
  buildOk(main, TreeNode{"test:event-sink", "sink", {}, {}}, &o);
  auto* sink = dynamic_cast<viewtest::CTestEventSink*>(o);
  sink->listenObject(tv->getFullName(), CString("selected-paragraph-changed"), CString("poke"));
  tv->wrapper->selectedParagraph = 5;
  ASSERT_EQ(nullptr, tv->updateSelection(true));
  EXPECT_EQ(tv->wrapper->selectedParagraph, 2);
  EXPECT_EQ(sink->calls.size(), 1u);
  // In range: nothing changes and nothing is sent.
  ASSERT_EQ(nullptr, tv->updateSelection(true));
  EXPECT_EQ(sink->calls.size(), 1u);
  tv->wrapper->selectedParagraph = -1;
  ASSERT_EQ(nullptr, tv->updateSelection(false));
  EXPECT_EQ(tv->wrapper->selectedParagraph, 0);
  EXPECT_EQ(sink->calls.size(), 1u);
  list->lists[0] = {};
  ASSERT_EQ(nullptr, list->notifyListUpdated());
  tv->wrapper->selectedParagraph = 1;
  // Only the "no items" paragraph is left (one paragraph): the selection goes to it.
  ASSERT_EQ(nullptr, tv->updateSelection(false));
  EXPECT_EQ(tv->wrapper->selectedParagraph, 0);
}

TEST_F(TextViewSources, TabGroupsShareOneListInCreationOrder) {
  Attrs group = {{"tab-group", "a.b#c"}, {"value-list-manual-tag", "test:tv-values"}};
  make(200, 100, {textViewNode("one", 0, 0, 50, 10, group), textViewNode("two", 0, 20, 50, 10, group)});
  auto* list = find<bvk::CValueList>("ui.main.tab-group-value-list-a--b--c");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(str(view("one")->tabGroup), ".tab-group-value-list-a--b--c");
  EXPECT_EQ(str(list->titles.join(",")), "ui.main.one,ui.main.two");
  bvk::CObject::destroyTree(view("one"));
  EXPECT_EQ(str(list->titles.join(",")), "ui.main.two");
}

TEST_F(TextViewSources, InitReadsItsFlagsAndAttributesFailAsTold) {
  make(200, 100,
       {textViewNode("tv", 0, 0, 100, 80,
                     {{"is-editbox-on-dblclick", "1"}, {"is-editbox-on-singleclick", "1"}, {"is-editbox-on-click", "1"}})});
  CTextView* tv = view("tv");
  EXPECT_EQ(tv->isEditboxOnDblClick, 1);
  EXPECT_EQ(tv->isEditboxOnSingleClick, 0);
  EXPECT_EQ(tv->isEditboxOnClick, 0);
  // Alignment words: anything but left, right and justify centres.
  const struct {
    const char* word;
    uint32_t alignment;
  } words[] = {{"left", 1}, {"right", 2}, {"justify", 3}, {"center", 0}, {"middle", 0}};
  for (const auto& w : words) {
    setOk(tv, "text-alignment", w.word);
    EXPECT_EQ(tv->wrapper->alignment, w.alignment) << w.word;
  }
  bvk::CAttrValue emptyName;
  emptyName.setText(CString(""));
  viewtest::ErrorText empty(tv->attrFontName(emptyName));
  EXPECT_NE(empty.text().find("Attribute 'font-name' is empty"), std::string::npos) << empty.text();
  viewtest::ErrorText missing(tv->setAttrString(CString("font-name"), CString("shared::font.none"), true));
  EXPECT_NE(missing.text().find("Font 'shared::font.none' not found."), std::string::npos) << missing.text();
  // The path is taken even though it failed: the same path again does nothing.
  viewtest::ErrorText again(tv->setAttrString(CString("font-name"), CString("shared::font.none"), true));
  EXPECT_FALSE(again.failed());
}

}  // namespace
