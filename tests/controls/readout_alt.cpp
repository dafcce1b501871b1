// The editable read-out: binding and text filters, the commit of a typed value as one
// undo step, editing keys, word undo, the hit rule and the overflow of the layout, tab
// groups and the on-screen keyboard's keys, and golden pictures of a selection, a
// caret and an overflowing text.
#include "GoldenImage.h"
#include "UI/Controls/Pickers/CColorFill.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowSharedData.h"
#include "ValueControlsSupport.h"

using namespace valuetest;
using bvk::CReadOutAlt;

namespace {

// "test:edit-listener": records the "editbox-text-changed" events of the object named
// by "source" as "text/is-cancelled".
class EditListener : public CObject {
 public:
  std::vector<std::string> events;
  [[nodiscard]] CError* initChilds() override {
    if (CError* err = CObject::initChilds()) return err;
    if (CObject* source = findObject(CString(getAttrString("source"))))
      listenObject(source->getFullName(), CString("editbox-text-changed"), CString("edited"));
    return nullptr;
  }
  [[nodiscard]] CError* onEdited(CAttrMap& params) {
    bvk::CAttrValue* text = params.findValue("text");
    bvk::CAttrValue* cancelled = params.findValue("is-cancelled");
    events.push_back((text ? str(text->toText()) : std::string("?")) + "/" +
                     (cancelled ? std::to_string(cancelled->toInt()) : std::string("?")));
    return nullptr;
  }
  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    BVK_REG_EVENT_PARAMS(info, "edited", EditListener, onEdited);
  }
};

void registerEditListener() {
  static bool done = false;
  if (done) return;
  done = true;
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:edit-listener", bvk::createObjectOf<EditListener>, EditListener::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
}

class ReadOutAlt : public ValueControlsTest {
 protected:
  void SetUp() override {
    ValueControlsTest::SetUp();
    registerEditListener();
    palette->set("ReadoutText", viewtest::linearColor(230, 232, 236));
  }
  // A read-out of w x h at (x, y).
  static TreeNode readout(const char* name, int x, int y, int w, int h, Attrs more = {}) {
    Attrs a = {{"ui-param-tag", "readout-param"}, {"value-list-manual-tag", "tab-list"},
               {"is-focusable", "true"},          {"text-color", "ReadoutText"},
               {"font-name", "shared::font.sans"}};
    a.insert(a.end(), more.begin(), more.end());
    return placed("ui:readout-alt", name, x, y, w, h, a);
  }
  CReadOutAlt* openOne(Attrs more, int w = 120) {
    openWindow("main", 300, 100,
               {readout("r", 10, 10, w, 20, more),
                TreeNode{"test:edit-listener", "listener", {{"source", "ui.main.r"}}, {}}});
    frame();
    listener = find<EditListener>("ui.main.listener");
    return find<CReadOutAlt>("ui.main.r");
  }
  EditListener* listener = nullptr;

  void focus(CReadOutAlt* r, bool tab) {
    Err e(sharedData->setFocusView(r, tab));
    EXPECT_FALSE(e.failed()) << e.all();
    pump.runPending();
  }
  static void key(CReadOutAlt* r, int32_t code, bool ctrl = false, bool shift = false) {
    Err e(run(r, "key-press", {{"keycode", std::to_string(code)}, {"is-ctrl", ctrl ? "1" : "0"}, {"is-shift", shift ? "1" : "0"}}));
    EXPECT_FALSE(e.failed()) << e.all();
  }
  void type(CReadOutAlt* r, const std::string& text) {
    for (char c : text) key(r, static_cast<unsigned char>(c));
  }
  void finish(CReadOutAlt* r, int32_t code) {
    key(r, code);
    pump.runPending();
    poll();
    pump.runPending();
  }
};

TEST_F(ReadOutAlt, ValueTextsAndFilters) {
  struct Case {
    Attrs attrs;
    std::string title;  // set afterwards when not empty
    std::string shown;
    bool disabled;
  };
  const std::string privateUse = "\xee\x80\x80";  // U+E000
  const Case cases[] = {
      {{{"bridge", "ui.gain-bridge"}, {"group-selector", "ui.group-selector"}}, "", "-6.0", false},
      {{{"accept-chars", "0123456789.-"}}, "-3.0 dB", "-3.0", false},
      {{{"max-paragraph-length", "4"}}, "12.345", "12.3", false},
      {{}, "a" + privateUse + "b", "ab", false},
      {{{"bridge", "ui.ghost-bridge"}, {"default-value", "n/a"}}, "", "n/a", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "w" + std::to_string(n++);
    openWindow(name, 300, 100, {readout("r", 10, 10, 120, 20, c.attrs)});
    CReadOutAlt* r = find<CReadOutAlt>("ui." + name + ".r");
    ASSERT_NE(r, nullptr) << name;
    if (!c.title.empty()) {
      bvk::CString t;
      t.assignUtf8(c.title.c_str());
      Err e(r->setAttrString(CString("title"), t, true));
    }
    EXPECT_EQ(str(r->editText), c.shown) << name;
    EXPECT_EQ(r->isDisabledInTree(), c.disabled) << name;
  }
}

TEST_F(ReadOutAlt, TypedValueIsOneUndoStepAndOneEvent) {
  CReadOutAlt* r = openOne({{"bridge", "ui.gain-bridge"}, {"group-selector", "ui.group-selector"}});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(str(r->editText), "-6.0");
  // Tab selects everything; the first key replaces it.
  focus(r, true);
  EXPECT_EQ(std::make_pair(r->selectionAnchor, r->selectionEnd), std::make_pair(0, 4));
  type(r, "-12");
  EXPECT_EQ(str(r->editText), "-12");
  finish(r, CReadOutAlt::keyReturn);
  EXPECT_FALSE(r->isFocused);
  EXPECT_DOUBLE_EQ(stored("gain"), -12.0);
  EXPECT_EQ(history().size(), 1u);
  // The parameter answers at once: the event carries its own text of the value.
  EXPECT_EQ(listener->events, std::vector<std::string>{"-12.0/0"});
  EXPECT_EQ(str(r->editText), "-12.0");

  // Escape after edits restores the text and sends nothing.
  focus(r, true);
  type(r, "3");
  finish(r, CReadOutAlt::keyEscape);
  EXPECT_EQ(str(r->editText), "-12.0");
  EXPECT_DOUBLE_EQ(stored("gain"), -12.0);
  EXPECT_EQ(listener->events.size(), 1u);
  // Return without a change sends nothing either; nor does typing the shown value.
  focus(r, false);
  finish(r, CReadOutAlt::keyReturn);
  focus(r, true);
  type(r, "-12.0");
  finish(r, CReadOutAlt::keyReturn);
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(listener->events.size(), 1u);
}

TEST_F(ReadOutAlt, PlainBoxReportsEditsWithoutAParameter) {
  CReadOutAlt* r = openOne({{"title", "abc"}});
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->isDisabledInTree());
  focus(r, true);
  type(r, "xy");
  finish(r, CReadOutAlt::keyReturn);
  EXPECT_EQ(str(r->getAttrString("title")), "xy");
  EXPECT_EQ(listener->events, std::vector<std::string>{"xy/0"});
}

TEST_F(ReadOutAlt, WordUndoAndRedo) {
  CReadOutAlt* r = openOne({{"word-break-chars", " "}});
  ASSERT_NE(r, nullptr);
  focus(r, false);
  Err p(run(r, "mouse-press", {{"x", "0"}}));
  Err q(run(r, "mouse-release", {}));
  EXPECT_EQ(r->caret, 0);
  type(r, "12 34");
  key(r, CReadOutAlt::keyUndo);
  EXPECT_EQ(str(r->editText), "12 ");
  key(r, CReadOutAlt::keyUndo);
  EXPECT_EQ(str(r->editText), "");
  key(r, CReadOutAlt::keyRedo);
  EXPECT_EQ(str(r->editText), "12 ");
}

TEST_F(ReadOutAlt, EditingKeys) {
  CReadOutAlt* r = openOne({{"word-break-chars", " "}, {"title", "abc def"}});
  ASSERT_NE(r, nullptr);
  focus(r, false);
  key(r, CReadOutAlt::keyEnd);
  EXPECT_EQ(r->caret, 7);
  // Ctrl-Backspace deletes the word before the caret and keeps the blank.
  key(r, CReadOutAlt::keyBackspace, true);
  EXPECT_EQ(str(r->editText), "abc ");
  EXPECT_EQ(r->caret, 4);
  // Shift-Right selects, Left collapses to the selection's start.
  key(r, CReadOutAlt::keyHome);
  key(r, CReadOutAlt::keyRight);
  key(r, CReadOutAlt::keyRight);
  for (int i = 0; i < 3; ++i) key(r, CReadOutAlt::keyRight, false, true);
  EXPECT_EQ(std::make_pair(r->selectionAnchor, r->selectionEnd), std::make_pair(2, 4));  // clipped at the end
  key(r, CReadOutAlt::keyLeft);
  EXPECT_EQ(r->caret, 2);
  EXPECT_FALSE(r->hasSelection());
  // Codes from 57344 up never enter the text; a missing code does nothing.
  for (int32_t code : {57344, 57346, 57360, 57400}) key(r, code);
  Err none(run(r, "key-press", {}));
  EXPECT_EQ(str(r->editText), "abc ");
  // Delete and Backspace at the ends change nothing.
  key(r, CReadOutAlt::keyHome);
  key(r, CReadOutAlt::keyBackspace);
  key(r, CReadOutAlt::keyEnd);
  key(r, CReadOutAlt::keyDelete);
  EXPECT_EQ(str(r->editText), "abc ");
}

TEST_F(ReadOutAlt, CaretWithoutAPlaceTypesAtTheEnd) {
  CReadOutAlt* r = openOne({{"title", "ab"}});
  ASSERT_NE(r, nullptr);
  focus(r, false);
  ASSERT_EQ(r->caret, -1);
  type(r, "c");
  EXPECT_EQ(str(r->editText), "abc");
  EXPECT_EQ(r->caret, 3);
}

TEST_F(ReadOutAlt, HitRuleAndLayout) {
  CReadOutAlt* r = openOne({{"title", "WiW"}});
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->caretStops.count, 4);
  const double w0 = r->caretStops[1] - r->caretStops[0];
  ASSERT_GT(w0, 2.0);
  const double at60 = r->textX + r->caretStops[0] + 0.6 * w0;
  EXPECT_EQ(r->findCaretIndex(true, at60), 0);
  EXPECT_EQ(r->findCaretIndex(true, at60 + 0.01), 1);
  EXPECT_EQ(r->findCaretIndex(true, r->textX - 5), 0);
  EXPECT_EQ(r->findCaretIndex(true, r->textX + r->textWidth + 5), 3);
  EXPECT_EQ(r->caretStops[3], r->textWidth);
  // An empty text: one stop at 0.
  Err e(r->setAttrString(CString("title"), CString(), true));
  EXPECT_EQ(r->caretStops.count, 1);
  EXPECT_EQ(r->textWidth, 0.0);
}

TEST_F(ReadOutAlt, OverflowShowsTheEndBehindThreeDots) {
  CReadOutAlt* r = openOne({{"title", "a rather long text that overflows"}, {"inner-border", "L4"}}, 60);
  ASSERT_NE(r, nullptr);
  EXPECT_GT(r->textWidth, 56.0);
  EXPECT_EQ(r->clipLeft, 4.0);
  // Right-aligned: the text ends 2 pixels inside the right edge.
  EXPECT_DOUBLE_EQ(r->textX + r->textWidth, 58.0);
  // Without the focus: the visible glyphs, then three dots left of the first of them.
  ASSERT_TRUE(r->prepareDraw());
  const int32_t n = r->glyphList.count;
  ASSERT_GE(n, 4);
  const int32_t first = r->glyphList[0].x;
  const int32_t d = r->glyphList[n - 3].x - r->glyphList[n - 2].x;
  EXPECT_GT(d, 0);
  EXPECT_EQ(r->glyphList[n - 2].x - r->glyphList[n - 1].x, d);
  EXPECT_EQ(first - r->glyphList[n - 3].x, d);
  EXPECT_GE(first, 10 + 4 + 3 * d);  // the window place of the read-out, the clip edge, the dots
  // With the focus nothing is cut and no dots are drawn.
  focus(r, false);
  ASSERT_TRUE(r->prepareDraw());
  EXPECT_EQ(r->glyphList.count, r->textLength());
}

TEST_F(ReadOutAlt, TabGroups) {
  EXPECT_EQ(str(CReadOutAlt::tabGroupListName(CString("a.b"))), "tab-group-value-list-a--b");
  EXPECT_EQ(str(CReadOutAlt::tabGroupListName(CString("a#b"))), "tab-group-value-list-a--b");
  EXPECT_EQ(str(CReadOutAlt::tabGroupListName(CString("a--b"))), "tab-group-value-list-a--b");
  openWindow("main", 400, 100,
             {readout("a", 10, 10, 100, 20, {{"tab-group", "a.b"}}), readout("b", 120, 10, 100, 20, {{"tab-group", "a#b"}}),
              readout("c", 230, 10, 100, 20, {{"tab-group", "a--b"}})});
  frame();
  auto* a = find<CReadOutAlt>("ui.main.a");
  auto* b = find<CReadOutAlt>("ui.main.b");
  auto* c = find<CReadOutAlt>("ui.main.c");
  ASSERT_TRUE(a && b && c);
  auto* list = dynamic_cast<bvk::CValueList*>(root->findObject(CString("ui.main.tab-group-value-list-a--b")));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->titles.count, 3);
  auto focused = [&] { return str(sharedData->focusViewPath); };
  focus(c, false);
  key(c, CReadOutAlt::keyTab);
  pump.runPending();
  EXPECT_EQ(focused(), "ui.main.a");
  EXPECT_EQ(std::make_pair(a->selectionAnchor, a->selectionEnd), std::make_pair(0, 0));  // empty text, all selected
  key(a, CReadOutAlt::keyTab, false, true);
  pump.runPending();
  EXPECT_EQ(focused(), "ui.main.c");
  // A hidden member is skipped.
  Err hide(b->setAttrString(CString("is-hidden"), CString("true"), true));
  frame();
  focus(a, false);
  key(a, CReadOutAlt::keyTab);
  pump.runPending();
  EXPECT_EQ(focused(), "ui.main.c");
  // A member that goes leaves the list.
  CObject::destroyTree(b);
  pump.runPending();
  EXPECT_EQ(list->titles.count, 2);
  EXPECT_EQ(str(*list->titles[0]), "ui.main.a");
  EXPECT_EQ(str(*list->titles[1]), "ui.main.c");
}

TEST_F(ReadOutAlt, OnScreenKeyboardKeys) {
  struct Case {
    const char* label;
    bool caps;
    int32_t code;
  };
  const Case cases[] = {{"a", false, 97}, {"A", false, 97}, {"A", true, 65}, {"1", false, 49}, {"1", true, 49},
                        {"OK", false, 57350}, {"Cancel", false, 57345}, {"Bkspace", false, 57348},
                        {"Tab", false, 57349}, {"ok", false, 111}};
  for (const Case& c : cases) EXPECT_EQ(CReadOutAlt::virtualKeyCode(CString(c.label), c.caps), c.code) << c.label;

  CReadOutAlt* r = openOne({{"title", "x"}});
  ASSERT_NE(r, nullptr);
  CObject* caps = nullptr;
  Err made(viewtest::build(find<CObject>("ui.main"), TreeNode{"core:object", "caps", {}, {}}, &caps));
  ASSERT_NE(caps, nullptr);
  focus(r, false);
  Err k1(run(r, "virtual-keyboard-press", {{"key", "CAPS"}, {"caps-button", "ui.main.caps"}}));
  EXPECT_TRUE(caps->getAttrBool("is-active"));
  EXPECT_EQ(str(r->editText), "x");
  Err k2(run(r, "virtual-keyboard-press", {{"key", "Q"}, {"caps-button", "ui.main.caps"}}));
  Err k3(run(r, "virtual-keyboard-press", {{"key", "Q"}}));
  EXPECT_EQ(str(r->editText), "xQq");
}

// ---- golden pictures --------------------------------------------------------------------

class ReadOutGolden : public ReadOutAlt {
 protected:
  void shoot(const char* name) {
    frame();
    bvk::CPlatformWindowOffscreen* p = platform();
    ASSERT_NE(p, nullptr);
    tarnotest::GoldenOptions options;
    options.goldenDir = TARNO_GOLDEN_DIR;
    options.outputDir = TARNO_GOLDEN_OUT;
    EXPECT_TRUE(tarnotest::matchesGolden(name, p->getPixels(), p->getPixelWidth(), p->getPixelHeight(), p->getStride(),
                                         options));
  }
};

TEST_F(ReadOutGolden, SelectionCaretAndOverflow) {
  openWindow("main", 200, 80,
             {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
              readout("r", 10, 8, 120, 18, {{"title", "-12.5 dB"}, {"text-alignment-v", "center"}}),
              readout("long", 10, 44, 70, 18,
                      {{"title", "a rather long text"}, {"text-alignment-v", "center"}, {"inner-border", "L4"}})});
  find<bvk::CColorFill>("ui.main.panel")->color = viewtest::linearColor(40, 44, 52);
  CReadOutAlt* r = find<CReadOutAlt>("ui.main.r");
  ASSERT_NE(r, nullptr);
  // A selection of "12.5": Tab, Home, Right, then Shift-Right four times.
  focus(r, true);
  key(r, CReadOutAlt::keyHome);
  key(r, CReadOutAlt::keyRight);
  for (int i = 0; i < 4; ++i) key(r, CReadOutAlt::keyRight, false, true);
  window->rootView->invalidate();
  shoot("readout-selection");
  // The caret after "-12".
  key(r, CReadOutAlt::keyLeft);
  key(r, CReadOutAlt::keyRight);
  key(r, CReadOutAlt::keyRight);
  EXPECT_EQ(r->caret, 3);
  window->rootView->invalidate();
  shoot("readout-caret");
}

}  // namespace
