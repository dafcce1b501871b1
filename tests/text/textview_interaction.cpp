// Text views in use: the key focus with Escape and Enter, Tab through a tab group, a
// password that never reaches the clipboard, the on-screen keyboard's keys, the
// temporary edit box, list results and sub-list popups, and the automatic height.
#include <gtest/gtest.h>

#include "Core/System/CSystem.h"
#include "Platform/CClipboard.h"
#include "TextViewTestSupport.h"
#include "UI/Layout/CViewArea.h"

using bvk::CObject;
using bvk::CString;
using bvk::CTextView;
using textviewtest::Attrs;
using textviewtest::CTvList;
using textviewtest::CTvProbe;
using textviewtest::CTvTarget;
using textviewtest::textViewNode;
using viewtest::str;
using viewtest::TreeNode;

namespace {

// The edit box's run-time template: a view with a text view "readout".
class CTvBoxTemplate : public bvk::CRunTimeTemplate {
 public:
  CTvBoxTemplate() { tag = CString("ui:view"); }
  [[nodiscard]] bvk::CError* buildPass(CObject* target, bool secondPass) override {
    if (!secondPass) return nullptr;
    CObject* c = nullptr;
    if (bvk::CError* e = target->addChild(c, CString("ui:textview"), CString("readout"), false)) return e;
    if (bvk::CError* e = c->init()) return e;
    if (bvk::CError* e = c->postInit()) return e;
    return c->initChilds();
  }
};

class TextViewUse : public textviewtest::TextViewTest {
 protected:
  viewtest::CTestEventSink* sink = nullptr;
  bvk::CClipboardMemory clipboard;
  bvk::CClipboard* previousClipboard = nullptr;

  void SetUp() override {
    textviewtest::TextViewTest::SetUp();
    previousClipboard = bvk::CClipboard::setCurrent(&clipboard);
  }
  void TearDown() override {
    bvk::CClipboard::setCurrent(previousClipboard);
    textviewtest::TextViewTest::TearDown();
  }
  // An event sink "ui.main.sink" listening to the events of the view.
  void listen(CTextView* v, std::initializer_list<const char*> events) {
    if (!sink) {
      CObject* o = nullptr;
      buildOk(main, TreeNode{"test:event-sink", "sink", {}, {}}, &o);
      sink = dynamic_cast<viewtest::CTestEventSink*>(o);
    }
    for (const char* e : events) sink->listenObject(v->getFullName(), CString(e), CString("poke"));
  }
  void focus(CTextView* v) { eventOk(tvWindow, "change-key-focus", {{"key-focus-view", str(v->getFullName())}, {"is-tab", "0"}}); }
  void key(CTextView* v, int32_t code, bool shift = false, bool ctrl = false) {
    eventOk(v, "key-press", {{"keycode", std::to_string(code)}, {"is-shift", shift ? "1" : "0"}, {"is-ctrl", ctrl ? "1" : "0"}});
  }
  void type(CTextView* v, const char* text) {
    for (const char* c = text; *c; ++c) key(v, static_cast<unsigned char>(*c));
  }
  // The sink's call i without the event's name and sender.
  std::string call(size_t i) {
    if (i >= sink->calls.size()) return "<none>";
    std::string s = sink->calls[i];
    for (const char* key : {"event-name=", "sender="}) {
      const size_t at = s.find(key);
      if (at != std::string::npos) s.erase(at, s.find(';', at) + 1 - at);
    }
    return s;
  }
  std::string clipboardText() {
    CString text;
    bvk::CSystem::getClipboardText(text);
    return str(text);
  }
  Attrs editable(const char* title, Attrs more = {}) {
    Attrs a = {{"title", title}, {"is-focusable", "1"}};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
};

TEST_F(TextViewUse, EscapeRestoresTheTextAndReportsTheCancel) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 20, editable("abc"))});
  CTextView* tv = view("tv");
  listen(tv, {"editbox-text-changed", "text-changed"});
  renderer->frame();
  focus(tv);
  EXPECT_EQ(tv->hasFocus, 1);
  EXPECT_EQ(str(tv->focusText), "abc");
  key(tv, 0xE008);  // End
  type(tv, "xy");
  EXPECT_EQ(texts(tv), "abcxy");
  key(tv, CTextView::keyEscape);
  EXPECT_EQ(tv->hasFocus, 0);
  EXPECT_EQ(texts(tv), "abc");
  ASSERT_EQ(sink->calls.size(), 1u);
  EXPECT_EQ(call(0), "is-cancelled=1;paragraph-index=0;text=abc;");
}

TEST_F(TextViewUse, EnterWithAcceptEnterEndsTheEditingAndKeepsTheText) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 20, editable("abc", {{"is-accept-enter", "1"}}))});
  CTextView* tv = view("tv");
  listen(tv, {"editbox-text-changed", "text-changed"});
  renderer->frame();
  focus(tv);
  key(tv, 0xE008);
  type(tv, "d");
  key(tv, CTextView::keyEnter);
  EXPECT_EQ(tv->hasFocus, 0);
  EXPECT_EQ(texts(tv), "abcd");
  ASSERT_EQ(sink->calls.size(), 2u);
  EXPECT_NE(sink->calls[0].find("event-name=text-changed;"), std::string::npos);
  EXPECT_EQ(call(1), "is-cancelled=0;paragraph-index=0;text=abcd;");
  EXPECT_EQ(tvWindow->focusRequests.back().first, "");
}

TEST_F(TextViewUse, TabMovesThroughTheGroupSkippingHiddenAndDisabledViews) {
  Attrs group = {{"tab-group", "g"}, {"value-list-manual-tag", "test:tv-values"}, {"is-focusable", "1"}};
  auto member = [&](const char* name, int y, Attrs more = {}) {
    Attrs a = group;
    a.insert(a.end(), more.begin(), more.end());
    a.emplace_back("title", name);
    return textViewNode(name, 0, y, 50, 10, a);
  };
  make(200, 100, {member("a", 0), member("b", 12, {{"is-hidden", "1"}}), member("c", 24), member("d", 36, {{"is-disabled", "1"}}),
                  member("e", 48)});
  renderer->frame();
  CTextView* a = view("a");
  focus(a);
  key(a, CTextView::keyTab);
  EXPECT_EQ(tvWindow->focused, "ui.main.c");
  EXPECT_EQ(tvWindow->focusRequests.back().second, 1);
  key(view("c"), CTextView::keyTab);
  EXPECT_EQ(tvWindow->focused, "ui.main.e");
  key(view("e"), CTextView::keyTab);
  EXPECT_EQ(tvWindow->focused, "ui.main.a");
  key(a, CTextView::keyTab, true);
  EXPECT_EQ(tvWindow->focused, "ui.main.e");
  // Tab came with "is-tab": the whole text is selected.
  EXPECT_TRUE(view("e")->wrapper->hasSelection());
}

TEST_F(TextViewUse, APasswordIsNeitherCopiedNorCut) {
  make(200, 100, {textViewNode("pw", 0, 0, 100, 20, editable("secret", {{"is-password", "1"}})),
                  textViewNode("plain", 0, 30, 100, 20, editable("open"))});
  renderer->frame();
  CTextView* pw = view("pw");
  bvk::CSystem::setClipboardText(CString("keep"));
  focus(pw);
  key(pw, 0xE014);  // select all
  key(pw, 0xE016);  // copy
  EXPECT_EQ(clipboardText(), "keep");
  key(pw, 0xE015);  // cut
  EXPECT_EQ(clipboardText(), "keep");
  EXPECT_EQ(texts(pw), "secret");
  eventOk(pw, "copy");
  EXPECT_EQ(clipboardText(), "keep");
  // The same steps on a plain view do reach the clipboard.
  eventOk(view("plain"), "copy");
  EXPECT_EQ(clipboardText(), "open");
  EXPECT_FALSE(view("plain")->wrapper->hasSelection());
}

TEST_F(TextViewUse, PasteReplacesTheWholeText) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 20, editable("old"))});
  CTextView* tv = view("tv");
  listen(tv, {"text-changed"});
  renderer->frame();
  bvk::CSystem::setClipboardText(CString("new"));
  eventOk(tv, "paste");
  EXPECT_EQ(texts(tv), "new");
  EXPECT_EQ(sink->calls.size(), 1u);
}

TEST_F(TextViewUse, OnScreenKeyboardKeysBecomeKeyPresses) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 20, {}, {}, "test:tv-probe"), TreeNode{"core:object", "caps", {}, {}}});
  auto* tv = view<CTvProbe>("tv");
  tv->recordKeys = true;
  CObject* caps = find<CObject>("ui.main.caps");
  const struct {
    const char* key;
    bool capsOn;
    int32_t code;
  } cases[] = {{"q", false, 'q'},     {"Q", false, 'q'},     {"Q", true, 'Q'},        {"\xC3\xA4", false, 228},
               {"7", true, '7'},      {"OK", false, 0xE006}, {"Cancel", false, 0xE001}, {"Bkspace", false, 0xE004},
               {"Tab", false, 0xE005}};
  for (const auto& c : cases) {
    setOk(caps, "is-active", c.capsOn ? "1" : "0");
    tv->keys.clear();
    eventOk(tv, "virtual-keyboard-press", {{"key", c.key}, {"caps-button", "^.caps"}});
    ASSERT_EQ(tv->keys.size(), 1u) << c.key;
    EXPECT_EQ(tv->keys[0], c.code) << c.key;
  }
  // "CAPS" toggles the button and types nothing; an empty key does nothing.
  setOk(caps, "is-active", "0");
  tv->keys.clear();
  eventOk(tv, "virtual-keyboard-press", {{"key", "CAPS"}, {"caps-button", "^.caps"}});
  EXPECT_TRUE(caps->getAttrBool("is-active"));
  eventOk(tv, "virtual-keyboard-press", {{"key", ""}, {"caps-button", "^.caps"}});
  EXPECT_TRUE(tv->keys.empty());
}

TEST_F(TextViewUse, EditBoxOpensOverTheParagraphAndTakesItsResult) {
  CObject* def = nullptr;
  make(200, 200,
       {textViewNode("tv", 0, 0, 150, 150,
                     {{"is-read-only", "1"},
                      {"inner-border", "L3"},
                      {"paragraph-spacing", "10"},
                      {"editbox-popup-tag", "tv-box"},
                      {"editbox-placement", "overlay"},
                      {"editbox-text-alignment", "inherit"},
                      {"editbox-empty-value", "Unnamed"},
                      {"is-paragraph-selectable", "1"}},
                     {TreeNode{"ui:textview-p", "p0", {{"content", "zero"}}, {}},
                      TreeNode{"ui:textview-p", "p1", {{"content", "one"}}, {}},
                      TreeNode{"ui:textview-p", "p2", {{"content", "two"}}, {}}})});
  buildOk(main, TreeNode{"template", "tv-box", {}, {}}, &def);
  def->runTimeTemplate = new CTvBoxTemplate();
  def->initState = 4;
  main->addTemplate(def);
  CTextView* tv = view("tv");
  listen(tv, {"editbox-shown", "paragraph-text-changed"});
  main->area->setScale(2.0, 1.0);
  renderer->frame();
  renderer->frame();
  // Paragraph 2 starts at 50 pixels (two lines of 15 and one spacing of 20).
  ASSERT_EQ(tv->wrapper->paragraphs[2]->y, 50.0);
  ASSERT_EQ(nullptr, tv->beginEdit(2, true));
  EXPECT_EQ(tv->editRequested, 1);
  renderer->frame();
  EXPECT_EQ(tv->editRequested, 0);
  CObject* box = find<CObject>("ui.main.tv.temp-editbox");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(str(tv->editBoxPath), "ui.main.tv.temp-editbox");
  EXPECT_EQ(str(box->getAttrString("outer-border")), "L6.0000 T25.0000");
  EXPECT_EQ(str(box->getAttrString("title")), "two");
  EXPECT_EQ(box->getAttrInt("paragraph-index"), 2);
  EXPECT_EQ(str(box->getAttrString("text-alignment")), "left");
  EXPECT_EQ(str(box->getAttrString("virtual-keyboard-tag")), "ui:virtual-keyboard");
  EXPECT_EQ(str(box->getAttrString("temp-editbox-owner")), "ui.main.tv");
  EXPECT_EQ(str(box->getAttrString("width")), "compact");
  ASSERT_FALSE(tvWindow->focusRequests.empty());
  EXPECT_EQ(tvWindow->focusRequests.back(), std::make_pair(std::string("ui.main.tv.temp-editbox.readout"), 1));
  EXPECT_EQ(sink->calls.size(), 1u);  // "editbox-shown"

  // The box reports: an empty text stores the empty value; the unchanged text and a
  // cancel change nothing.
  eventOk(tv, "editbox-text-changed", {{"text", ""}, {"paragraph-index", "2"}, {"is-cancelled", "0"}});
  EXPECT_EQ(texts(tv), "zero|one|Unnamed");
  EXPECT_EQ(call(sink->calls.size() - 1), "paragraph-index=2;");
  EXPECT_TRUE(tv->editBoxPath.isEmpty());
  const size_t calls = sink->calls.size();
  eventOk(tv, "editbox-text-changed", {{"text", "one"}, {"paragraph-index", "1"}, {"is-cancelled", "0"}});
  eventOk(tv, "editbox-text-changed", {{"text", "other"}, {"paragraph-index", "1"}, {"is-cancelled", "1"}});
  EXPECT_EQ(texts(tv), "zero|one|Unnamed");
  EXPECT_EQ(sink->calls.size(), calls);
}

TEST_F(TextViewUse, EditBoxAsksFirstWhenARenameEventIsSet) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 40,
                               {{"title", "name"}, {"is-read-only", "1"}, {"is-editbox-on-dblclick", "1"},
                                {"editbox-can-rename-event", "poke"}, {"editbox-can-rename-target", "^.asker"}}),
                  TreeNode{"test:event-sink", "asker", {}, {}}});
  renderer->frame();
  CTextView* tv = view("tv");
  eventOk(tv, "mouse-press", {{"x", "5"}, {"y", "4"}, {"is-double-click", "1"}});
  EXPECT_EQ(find<viewtest::CTestEventSink>("ui.main.asker")->calls.size(), 1u);
  EXPECT_EQ(tv->editRequested, 0);
  ASSERT_EQ(nullptr, tv->beginEdit(-1, false));
  EXPECT_EQ(tv->editRequested, 1);
}

class TextViewLists : public TextViewUse {
 protected:
  CTvList* list = nullptr;
  CTvTarget* target = nullptr;
  CTvProbe* probe = nullptr;
  // Lines of the test font are 8 pixels high at scale 1: item i lies at y 8 i + 4.
  static std::string itemY(int i) { return std::to_string(8 * i + 4); }
  void makeList(Attrs more = {}) {
    Attrs attrs = {{"text-source", "^.list"},
                   {"dynamic-list-parent-id", "-1"},
                   {"separator-char", "|"},
                   {"is-read-only", "1"},
                   {"is-paragraph-selectable", "1"},
                   {"is-paragraph-hoverable", "1"},
                   {"result-target", "^.target"},
                   {"result-target-redirect-attr", "opener"},
                   {"selected-paragraph", "-1"}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    make(200, 100, {TreeNode{"test:tv-list", "list", {}, {}}, TreeNode{"test:tv-target", "target", {{"opener", "^.target"}}, {}},
                    textViewNode("tv", 0, 0, 100, 80, attrs, {}, "test:tv-probe")});
    list = find<CTvList>("ui.main.list");
    target = find<CTvTarget>("ui.main.target");
    probe = view<CTvProbe>("tv");
    list->lists[0] = {"Alpha|a", "Beta", "Gamma"};
    list->lists[7] = {"Sub one", "Sub two"};
    list->subLists[{0, 1}] = 7;
    list->disabled[0] = {2};
    ASSERT_EQ(nullptr, list->notifyListUpdated());
    renderer->frame();
  }
  void click(int item) {
    eventOk(probe, "mouse-move", {{"x", "5"}, {"y", itemY(item)}});
    eventOk(probe, "mouse-press", {{"x", "5"}, {"y", itemY(item)}, {"is-double-click", "0"}});
    eventOk(probe, "mouse-release", {{"x", "5"}, {"y", itemY(item)}});
  }
};

TEST_F(TextViewLists, ALeafItemReportsItsFullTextAndExtraValues) {
  makeList();
  click(0);
  EXPECT_EQ(probe->wrapper->selectedParagraph, 0);
  ASSERT_EQ(target->results.size(), 1u);
  EXPECT_EQ(target->results[0], "extra=x0;index=0;list-id=0;source-popup=ui.main;text=Alpha|a;");
  // The popup the view may have open was closed first; none opened.
  ASSERT_EQ(probe->popups.size(), 1u);
  EXPECT_EQ(probe->popups[0], "");
  // The same item again sends nothing; a disabled item is not selected.
  click(0);
  EXPECT_EQ(target->results.size(), 1u);
  click(2);
  EXPECT_EQ(probe->wrapper->selectedParagraph, 0);
  EXPECT_EQ(target->results.size(), 1u);
}

TEST_F(TextViewLists, AnItemWithASubListOpensItsPopupInsteadOfAResult) {
  makeList();
  click(1);
  EXPECT_TRUE(target->results.empty());
  ASSERT_EQ(probe->popups.size(), 2u);
  EXPECT_EQ(probe->popups[1],
            "is-local-popup=1;is-popup-window=0;is-same-width=0;original-opener={original-opener};"
            "popup-dynamic-list-parent-id=0;popup-dynamic-list-parent-item=1;popup-inner-border=LR6;"
            "popup-result-target-redirect-attr=original-opener;popup-tag=ui:window-app-popup-list;"
            "popup-text-alignment=left;shift-x=-5;shift-y=8.0000;window-alignment=right;");
  // The popup's own list view shows the sub-list.
  buildOk(main, textViewNode("sub", 110, 0, 80, 40, {{"text-source", "^.list"}, {"dynamic-list-parent-id", "0"},
                                                    {"dynamic-list-parent-item", "1"}}), nullptr);
  EXPECT_EQ(view("sub")->listId, 7);
  EXPECT_EQ(texts(view("sub")), "Sub one|Sub two");
}

TEST_F(TextViewLists, ClickingTheSelectedItemCancelsWhenAsked) {
  makeList({{"is-selected-paragraph-click-cancels", "1"}, {"do-send-same-result", "0"}});
  click(0);
  EXPECT_EQ(probe->closes, 0);
  click(0);
  EXPECT_EQ(probe->closes, 1);
  // Not for an item with a sub-list.
  click(1);
  click(1);
  EXPECT_EQ(probe->closes, 1);
}

TEST_F(TextViewLists, HoverFollowsThePointerAndResetsTheAutoClick) {
  makeList();
  eventOk(probe, "mouse-move", {{"x", "5"}, {"y", itemY(1)}});
  EXPECT_EQ(probe->wrapper->hoveredParagraph, 1);
  EXPECT_EQ(tvWindow->resets, 1);
  eventOk(probe, "mouse-move", {{"x", "6"}, {"y", itemY(1)}});
  EXPECT_EQ(tvWindow->resets, 1);
  // A disabled item is never hovered.
  eventOk(probe, "mouse-move", {{"x", "5"}, {"y", itemY(2)}});
  EXPECT_EQ(probe->wrapper->hoveredParagraph, -1);
  eventOk(probe, "mouse-exit");
  EXPECT_EQ(probe->wrapper->hoveredParagraph, -1);
}

TEST_F(TextViewUse, TheRemoveGlyphRemovesTheItemFromItsValueList) {
  make(200, 100, {TreeNode{"test:tv-values", "values", {}, {}},
                  textViewNode("tv", 0, 0, 100, 40,
                               {{"text-source", "^.values"},
                                {"text-source-single-value", "-1"},
                                {"is-read-only", "1"},
                                {"is-paragraph-hoverable", "1"},
                                {"is-paragraph-selectable", "1"},
                                {"is-paragraph-removable", "1"},
                                {"remove-paragraph-image-set", "shared::is.button"},
                                {"remove-paragraph-glyph", "First"}})});
  auto* values = find<bvk::CValueList>("ui.main.values");
  bvk::CStringArray items;
  for (const char* s : {"a", "b", "c"}) items.add(s);
  ASSERT_EQ(nullptr, values->setValues(items));
  CTextView* tv = view("tv");
  tv->wrapper->selectParagraph(2);
  renderer->frame();
  // The glyph (3 x 3) of the hovered item "b" stands 4 pixels left of the view's right
  // edge: x 93 to 96.
  eventOk(tv, "mouse-move", {{"x", "94"}, {"y", "12"}});
  EXPECT_EQ(tv->isRemoveGlyphHovered, 1);
  EXPECT_EQ(tv->removeGlyphRect[0], 93);
  eventOk(tv, "mouse-press", {{"x", "94"}, {"y", "12"}, {"is-double-click", "1"}});
  EXPECT_EQ(tv->isRemoveGlyphPressed, 1);
  eventOk(tv, "mouse-release", {{"x", "94"}, {"y", "12"}});
  EXPECT_EQ(str(values->titles.join(",")), "a,c");
  EXPECT_EQ(texts(tv), "a|c");
  // The selection moved with its item.
  EXPECT_EQ(tv->wrapper->selectedParagraph, 1);
  // Away from the glyph nothing is hovered.
  eventOk(tv, "mouse-move", {{"x", "20"}, {"y", "4"}});
  EXPECT_EQ(tv->isRemoveGlyphHovered, 0);
}

TEST_F(TextViewUse, ScrollRatioAndOffsetStayInRangeAsTheTextChanges) {
  make(200, 100, {TreeNode{"test:tv-values", "values", {}, {}},
                  textViewNode("tv", 0, 0, 100, 40,
                               {{"text-source", "^.values"}, {"text-source-single-value", "-1"}, {"is-scrollable", "1"}})});
  auto* values = find<bvk::CValueList>("ui.main.values");
  auto fill = [&](int n) {
    bvk::CStringArray items;
    for (int i = 0; i < n; ++i) items.add(std::to_string(i).c_str());
    ASSERT_EQ(nullptr, values->setValues(items));
    renderer->frame();
  };
  CTextView* tv = view("tv");
  renderer->frame();
  // Ten lines of 8 pixels in 40 visible pixels: half is shown.
  fill(10);
  EXPECT_NEAR(tv->getAttrDouble("ratio-y"), 0.5, 1e-12);
  setOk(tv, "offset-y", "0.5");
  // Six lines: the end of the text moves up, the offset follows to 1 - ratio.
  fill(6);
  const double ratio = tv->getAttrDouble("ratio-y");
  EXPECT_NEAR(ratio, 40.0 / 48.0, 1e-12);
  EXPECT_NEAR(tv->getAttrDouble("offset-y"), 1.0 - ratio, 1e-12);
  // A text shorter than the view: ratio 1, offset 0.
  fill(3);
  EXPECT_EQ(tv->getAttrDouble("ratio-y"), 1.0);
  EXPECT_EQ(tv->getAttrDouble("offset-y"), 0.0);
}

TEST_F(TextViewUse, AutomaticHeightFollowsTheTextUpToItsMaximum) {
  // Two lines of 8 pixels and the spacing between them: 16 + spacing.
  make(200, 200, {textViewNode("tv", 0, 0, 100, 20, {{"max-text-height", "100"}},
                               {TreeNode{"ui:textview-p", "p0", {{"content", "a"}}, {}},
                                TreeNode{"ui:textview-p", "p1", {{"content", "b"}}, {}}})});
  CTextView* tv = view("tv");
  const struct {
    const char* spacing;
    double height;
  } cases[] = {{"79", 95.3}, {"91", 107.3}, {"92", 100.0}, {"200", 100.0}};
  for (const auto& c : cases) {
    setOk(tv, "paragraph-spacing", c.spacing);
    renderer->frame();
    renderer->frame();
    EXPECT_NEAR(tv->getAttrDouble("height"), c.height, 1e-9) << c.spacing;
  }
}

TEST_F(TextViewUse, MaxItemCountSetsTheMaximumHeight) {
  make(200, 200, {textViewNode("tv", 0, 0, 100, 20, {{"max-item-count", "3"}, {"paragraph-spacing", "4"}})});
  // (4 x (ascent + descent) + 3 x spacing) / scale, with the test font at scale 1.
  EXPECT_NEAR(view("tv")->maxTextHeight, 4 * (5.6 * 0.9998 + 1.6) + 12, 1e-9);
}

TEST_F(TextViewUse, AWheelTurnEndsTheEditing) {
  make(200, 100, {textViewNode("tv", 0, 0, 100, 20, editable("abc"))});
  CTextView* tv = view("tv");
  renderer->frame();
  focus(tv);
  ASSERT_EQ(tv->hasFocus, 1);
  eventOk(tv, "mouse-wheel", {{"x", "5"}, {"y", "4"}, {"delta", "1"}});
  EXPECT_EQ(tv->hasFocus, 0);
}

}  // namespace

// A click on the selected item asks for its edit box after a delay; a key that moves the
// selection meanwhile drops that request, so no edit box opens over another item.
TEST_F(TextViewLists, AKeyThatMovesTheSelectionDropsAPendingClickEdit) {
  makeList({{"is-editbox-on-click", "1"}, {"paragraph-click-edit-delay", "5"}, {"interval-timer-tag", "ui:interval-timer"}});
  click(0);
  click(0);
  ASSERT_NE(probe->editDelayTimer, nullptr);
  bool handled = false;
  ASSERT_EQ(nullptr, probe->stepSelection(bvk::CKeyCodes::keyDown, handled));
  EXPECT_TRUE(handled);
  EXPECT_EQ(probe->wrapper->selectedParagraph, 1);
  EXPECT_EQ(probe->editDelayTimer, nullptr);
}

// The windows end a pending click edit ("cancel-pending-click", at a press elsewhere, a key
// or a change of the key focus): its timer goes; a later click on the selected item asks
// for the edit box again.
TEST_F(TextViewLists, TheWindowsEndAPendingClickEditAndTheNextClickOnTheItemAsksAgain) {
  makeList({{"is-editbox-on-click", "1"}, {"paragraph-click-edit-delay", "5"}, {"interval-timer-tag", "ui:interval-timer"}});
  click(0);
  click(0);
  ASSERT_NE(probe->editDelayTimer, nullptr);
  eventOk(probe, "cancel-pending-click");
  EXPECT_EQ(probe->editDelayTimer, nullptr);
  EXPECT_EQ(probe->findObject(CString(".editbox-timer")), nullptr);
  click(0);
  EXPECT_NE(probe->editDelayTimer, nullptr);
}
