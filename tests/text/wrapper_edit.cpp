// The text wrapper's editing model: typing within the maximum length and the accepted
// characters, deleting across paragraphs, the clipboard exchange of line breaks, undo
// and redo, caret moves by word and line, selection rectangles, clicks and hovering on
// list items, and what a password gives away.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "WrapperTestSupport.h"

using bvk::CRect;
using bvk::CString;
using bvk::CTextPosition;
using bvk::CTextWrapper;
using texttest::paragraphTexts;
using texttest::RecordingOwner;
using texttest::ScopedClipboard;
using texttest::WrapperFonts;

namespace {

// Every printable character advances 6 pixels inside a line, the blank 3; lines are
// 15 pixels apart with their content 0.25 below their tops.
class WrapperEdit : public ::testing::Test {
 protected:
  RecordingOwner owner;
  WrapperFonts fonts;
  ScopedClipboard clipboard;
  std::unique_ptr<CTextWrapper> w;

  void SetUp() override {
    w = std::make_unique<CTextWrapper>(&owner);
    fonts.install(*w);
    w->setWidth(200.0);
    w->setAlignment(CTextWrapper::alignLeft);
  }

  void setText(std::initializer_list<const char*> texts) {
    w->clear();
    for (const char* t : texts) w->addParagraph(CString(t));
    w->updateLayout();
  }
  void caretAt(int32_t paragraph, int32_t index) {
    w->setPosition(paragraph, index, w->caret, false, true, false);
    w->collapseSelection(false);
  }
  void select(int32_t pa, int32_t ia, int32_t pb, int32_t ib) {
    w->setPosition(pa, ia, w->selectionStart, false, false, false);
    w->setPosition(pb, ib, w->selectionEnd, false, false, false);
    w->caret = w->selectionEnd;
    w->updateSelectionRects();
  }
  bool key(int32_t code, bool word = false, bool extend = false) {
    bool handled = false;
    w->handleKey(code, word, extend, handled);
    return handled;
  }
  void type(const char* text) {
    for (const char* c = text; *c; ++c) key(static_cast<unsigned char>(*c));
  }
  int32_t caretParagraph() { return w->paragraphOf(w->caret); }
  double middleOf(int32_t paragraph) { return w->paragraphs[paragraph]->y + 5.0; }
};

TEST_F(WrapperEdit, MaximumLengthLimitsTypingAndPasting) {
  w->maxParagraphLength = 5;
  setText({"abcd"});
  caretAt(0, 4);
  type("xy");
  EXPECT_EQ(paragraphTexts(*w), "abcdx");

  setText({"abcd"});
  caretAt(0, 4);
  clipboard.setText("123");
  key(CTextWrapper::keyPaste);
  EXPECT_EQ(paragraphTexts(*w), "abcd1");
  EXPECT_GE(owner.wholeRedraws, 1);
}

TEST_F(WrapperEdit, DeletingAcrossParagraphs) {
  // The break between two paragraphs counts as one character.
  setText({"ab", "cd"});
  caretAt(1, 0);
  key(CTextWrapper::keyBackspace);
  EXPECT_EQ(paragraphTexts(*w), "abcd");
  EXPECT_EQ(w->caret.index, 2u);
  key(CTextWrapper::keyDelete);
  EXPECT_EQ(paragraphTexts(*w), "abd");

  // From the middle of the first to the middle of the third paragraph.
  setText({"abc", "def", "ghi"});
  select(0, 1, 2, 1);
  key(CTextWrapper::keyDelete);
  EXPECT_EQ(paragraphTexts(*w), "ahi");
  EXPECT_EQ(caretParagraph(), 0);
  EXPECT_EQ(w->caret.index, 1u);
  EXPECT_FALSE(w->hasSelection());

  // Backspace with the word modifier takes the word before the caret.
  setText({"one two"});
  caretAt(0, 7);
  key(CTextWrapper::keyBackspace, true);
  EXPECT_EQ(paragraphTexts(*w), "one ");
}

TEST_F(WrapperEdit, SelectionRectangles) {
  setText({"abc", "def", "ghi"});
  select(0, 1, 2, 1);
  EXPECT_EQ(w->selectionRects[0], CRect(6.0, 0.25, 194.0, 15.0));
  EXPECT_EQ(w->selectionRects[1], CRect(0.0, 15.25, 200.0, 15.0));
  EXPECT_EQ(w->selectionRects[2], CRect(0.0, 30.25, 7.0, 15.0));
  // Backwards on one line.
  select(1, 3, 1, 1);
  EXPECT_EQ(w->selectionRects[0], CRect(6.0, 15.25, 13.0, 15.0));
  EXPECT_TRUE(w->selectionRects[1].isEmpty() && w->selectionRects[2].isEmpty());

  // Positions that differ only within the tolerance are the same: no selection.
  CTextPosition a = w->selectionStart;
  CTextPosition b = a;
  b.x += b.x * 1e-16;
  EXPECT_TRUE(CTextWrapper::isSamePosition(a, b));
  b.index += 1;
  EXPECT_FALSE(CTextWrapper::isSamePosition(a, b));
  w->selectionEnd = w->selectionStart;
  w->selectionEnd.x += w->selectionEnd.x * 1e-16;
  w->updateSelectionRects();
  EXPECT_TRUE(w->selectionRects[0].isEmpty());
}

TEST_F(WrapperEdit, CopyExchangesLineBreaksAndPastesBackTheSame) {
  setText({"a\nb", "cd"});
  ASSERT_EQ(w->paragraphs[0]->lines.count, 2);
  caretAt(0, 0);
  key(CTextWrapper::keySelectAll);
  key(CTextWrapper::keyCopy);
  EXPECT_EQ(clipboard.text(), "a[BR]b\r\ncd");

  setText({""});
  caretAt(0, 0);
  key(CTextWrapper::keyPaste);
  EXPECT_EQ(paragraphTexts(*w), "a\nb|cd");

  // Cut takes the selection away after copying it.
  select(1, 0, 1, 1);
  key(CTextWrapper::keyCut);
  EXPECT_EQ(clipboard.text(), "c");
  EXPECT_EQ(paragraphTexts(*w), "a\nb|d");
}

TEST_F(WrapperEdit, PastedLinesBecomeParagraphs) {
  struct Case {
    const char* clip;
    const char* paragraphs;
  };
  const Case cases[] = {
      // An empty line is dropped; a line holding a carriage return is not.
      {"one\n\ntwo", "one|two"},
      {"one\r\n\r\ntwo", "one||two"},
      {"x[BR]y", "x\ny"},
  };
  for (const Case& c : cases) {
    setText({""});
    caretAt(0, 0);
    clipboard.setText(c.clip);
    key(CTextWrapper::keyPaste);
    EXPECT_EQ(paragraphTexts(*w), c.paragraphs) << c.clip;
  }
}

TEST_F(WrapperEdit, AcceptedCharactersFilterTypingAndPasting) {
  w->setAcceptedChars(CString("0123456789"));
  setText({""});
  caretAt(0, 0);
  type("a1b2");
  EXPECT_EQ(paragraphTexts(*w), "12");
  clipboard.setText("3c4");
  key(CTextWrapper::keyPaste);
  EXPECT_EQ(paragraphTexts(*w), "1234");
  EXPECT_FALSE(w->isCharAccepted(0));
  EXPECT_FALSE(w->isCharAccepted(CTextWrapper::keyFirst));
  w->setAcceptedChars(CString());
  EXPECT_TRUE(w->isCharAccepted('a'));
}

TEST_F(WrapperEdit, UndoGoesBackBeforeTheBlankAndRedoReturns) {
  setText({""});
  w->beginEdit(true, false);
  type("ab cd");
  key(CTextWrapper::keyUndo);
  EXPECT_EQ(paragraphTexts(*w), "ab");
  EXPECT_EQ(w->caret.index, 2u);
  // No snapshot was taken before the first letters.
  key(CTextWrapper::keyUndo);
  EXPECT_EQ(paragraphTexts(*w), "ab");
  // Redo returns to the state undone from, and no further.
  key(CTextWrapper::keyRedo);
  EXPECT_EQ(paragraphTexts(*w), "ab cd");
  key(CTextWrapper::keyRedo);
  EXPECT_EQ(paragraphTexts(*w), "ab cd");

  // Through two snapshots and back.
  setText({""});
  w->resizeUndoStates(0);
  w->undoIndex = -1;
  w->beginEdit(true, false);
  type("a b c");
  const int undo = CTextWrapper::keyUndo, redo = CTextWrapper::keyRedo;
  const std::pair<int, const char*> steps[] = {{undo, "a b"}, {undo, "a"}, {undo, "a"}, {redo, "a b"},
                                               {redo, "a b c"}, {redo, "a b c"}, {undo, "a b"}};
  for (const auto& s : steps) {
    key(s.first);
    EXPECT_EQ(paragraphTexts(*w), s.second);
  }
  // A change after undoing drops what could be redone.
  type(" x");
  EXPECT_EQ(paragraphTexts(*w), "a b x");
  key(undo);
  EXPECT_EQ(paragraphTexts(*w), "a b");
  key(redo);
  EXPECT_EQ(paragraphTexts(*w), "a b x");
  key(redo);
  EXPECT_EQ(paragraphTexts(*w), "a b x");
}

TEST_F(WrapperEdit, CaretMovesByWordAndLine) {
  setText({"hello world"});
  caretAt(0, 0);
  key(CTextWrapper::keyRight, true);
  EXPECT_EQ(w->caret.index, 5u);
  caretAt(0, 11);
  key(CTextWrapper::keyLeft, true);
  EXPECT_EQ(w->caret.index, 6u);
  key(CTextWrapper::keyLeft);
  EXPECT_EQ(w->caret.index, 5u);
  // Shift extends the selection.
  key(CTextWrapper::keyHome, false, true);
  EXPECT_EQ(w->caret.index, 0u);
  EXPECT_TRUE(w->hasSelection());

  // Up on the first line goes to its start, Down on the last to its end; between
  // lines the desired x is kept.
  setText({"abc", "def"});
  caretAt(0, 2);
  key(CTextWrapper::keyUp);
  EXPECT_EQ(caretParagraph(), 0);
  EXPECT_EQ(w->caret.index, 0u);
  caretAt(1, 1);
  key(CTextWrapper::keyDown);
  EXPECT_EQ(caretParagraph(), 1);
  EXPECT_EQ(w->caret.index, 3u);
  caretAt(1, 2);
  key(CTextWrapper::keyPageUp);
  EXPECT_EQ(caretParagraph(), 0);
  EXPECT_EQ(w->caret.index, 2u);
  EXPECT_EQ(w->caret.desiredX, 12.0);
  key(CTextWrapper::keyEnd, true);
  EXPECT_EQ(caretParagraph(), 1);
  EXPECT_EQ(w->caret.index, 3u);
}

// A centred line wider than its box (100 pixels, borders of 2) while the caret shows:
// typing at the end shows the last characters with the caret after them, Home and End
// bring either end into view, the arrows and a click move the caret without losing it,
// and a line that fits again, or that no caret shows any more, keeps its alignment.
TEST_F(WrapperEdit, ALineWiderThanTheBoxScrollsToKeepTheCaretInView) {
  w->setWidth(100.0);
  w->leftBorder = w->rightBorder = 2.0;
  w->setAlignment(CTextWrapper::alignCentre);
  setText({""});
  w->beginEdit(false, false);
  caretAt(0, 0);
  const char* const letters = "abcdefghijklmnopqrstuvwxyzabcd";  // 30 letters, 180 pixels
  struct Step {
    const char* what;
    std::function<void()> act;
    uint32_t index;
    double x;  // the caret's x in the box
  };
  const Step steps[] = {
      {"typing past the box", [&] { type(letters); }, 30, 96.0},
      {"Home", [&] { key(CTextWrapper::keyHome); }, 0, 2.0},
      {"End", [&] { key(CTextWrapper::keyEnd); }, 30, 96.0},
      {"three Left", [&] { for (int i = 0; i < 3; ++i) key(CTextWrapper::keyLeft); }, 27, 78.0},
      {"Home, then Right past the box",
       [&] {
         key(CTextWrapper::keyHome);
         for (int i = 0; i < 20; ++i) key(CTextWrapper::keyRight);
       },
       20, 96.0},
      {"a click at 50", [&] { w->mousePress(false, 50.0, middleOf(0)); }, 12, 48.0},
      {"End, then Backspace until the text fits",
       [&] {
         key(CTextWrapper::keyEnd);
         for (int i = 0; i < 20; ++i) key(CTextWrapper::keyBackspace);
       },
       10, 80.0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    const CTextWrapper::CLine& line = *w->paragraphs[0]->lines[0];
    EXPECT_EQ(w->caret.index, s.index);
    EXPECT_DOUBLE_EQ(w->caret.x, s.x);
    // The caret stands where its character does, inside the box.
    EXPECT_DOUBLE_EQ(line.x + 6.0 * s.index, w->caret.x);
    EXPECT_GE(w->caret.x, 2.0);
    EXPECT_LE(w->caret.x + 2.0, 98.0);  // the caret is 2 pixels wide
  }
  // The text that fits is centred again: 60 pixels from 20 on.
  EXPECT_DOUBLE_EQ(w->paragraphs[0]->lines[0]->x, 20.0);

  // Without the caret a long line keeps its alignment: centred, past both sides.
  setText({letters});
  w->beginEdit(true, false);
  EXPECT_DOUBLE_EQ(w->caret.x, 96.0) << "select all shows the end";
  w->hideCaret();
  EXPECT_DOUBLE_EQ(w->paragraphs[0]->lines[0]->x, -40.0);
}

TEST_F(WrapperEdit, KeysThatSplitInsertAndFinish) {
  struct Case {
    int32_t code;
    bool word;
    const char* paragraphs;
  };
  const Case cases[] = {
      {CTextWrapper::keyReturn, false, "ab|cd"},
      {CTextWrapper::keyReturn, true, "ab\ncd"},
      {CTextWrapper::keyTab, true, "ab    cd"},
      {57370, false, "abcd"},  // a command the model does not know
  };
  for (const Case& c : cases) {
    setText({"abcd"});
    caretAt(0, 2);
    EXPECT_FALSE(key(c.code, c.word));
    EXPECT_EQ(paragraphTexts(*w), c.paragraphs) << c.code;
  }
  // Escape finishes the edit as cancelled.
  EXPECT_TRUE(key(CTextWrapper::keyEscape));
  EXPECT_TRUE(w->isCancelled);

  // Read-only text takes no keys.
  w->isReadOnly = true;
  type("x");
  key(CTextWrapper::keyBackspace);
  EXPECT_EQ(paragraphTexts(*w), "abcd");
}

TEST_F(WrapperEdit, CaretBlinkAndHiding) {
  setText({"abc"});
  w->beginEdit(true, false);
  EXPECT_TRUE(w->isCaretVisible);
  EXPECT_FALSE(w->isCancelled);
  EXPECT_EQ(w->caret.index, 3u);  // select all puts the caret at the end of the first line
  EXPECT_TRUE(w->hasSelection());
  w->blinkCaret();
  EXPECT_TRUE(w->isCaretVisible);  // the tick after focusing keeps it
  w->blinkCaret();
  EXPECT_FALSE(w->isCaretVisible);
  owner.rects.clear();
  w->blinkCaret();
  ASSERT_EQ(owner.rects.size(), 1u);
  EXPECT_EQ(owner.rects[0], CRect(18.0, 0.25, 2.0, 15.0));

  w->hideCaret();
  EXPECT_FALSE(w->isCaretVisible);
  EXPECT_EQ(w->caret.lineY, -1.0);
  EXPECT_FALSE(w->hasSelection());
}

TEST_F(WrapperEdit, ClicksSkipSeparatorsAndDisabledItems) {
  setText({"ab", CTextWrapper::separatorText, "[N/A]off", "cd"});
  w->isParagraphSelectable = true;
  caretAt(0, 1);
  for (int32_t p : {1, 2}) {
    w->mousePress(false, 3.0, middleOf(p));
    w->mouseRelease(3.0, middleOf(p));
    EXPECT_EQ(caretParagraph(), 0) << p;
    EXPECT_EQ(w->caret.index, 1u);
    EXPECT_EQ(w->selectedParagraph, -1);
  }
  EXPECT_TRUE(w->isParagraphDisabledAt(3.0, middleOf(2)));
  EXPECT_FALSE(w->isParagraphDisabledAt(3.0, middleOf(3)));
  EXPECT_TRUE(w->isParagraphDisabledAt(3.0, -5.0));

  w->mousePress(false, 7.0, middleOf(3));
  w->mouseRelease(7.0, middleOf(3));
  EXPECT_EQ(caretParagraph(), 3);
  EXPECT_EQ(w->caret.index, 1u);
  EXPECT_EQ(w->selectedParagraph, 3);

  // A double click selects everything.
  w->mousePress(true, 7.0, middleOf(0));
  EXPECT_TRUE(w->hasSelection());
}

TEST_F(WrapperEdit, SelectingAndHoveringParagraphs) {
  setText({"a", "b", "[N/A]c"});
  EXPECT_FALSE(w->selectParagraph(1));  // not selectable
  w->isParagraphSelectable = true;
  owner.rects.clear();
  EXPECT_TRUE(w->selectParagraph(1));
  ASSERT_EQ(owner.rects.size(), 1u);
  EXPECT_EQ(owner.rects[0], CRect(-4.0, 15.0, 208.0, 16.0));
  EXPECT_FALSE(w->selectParagraph(1));
  // A disabled target keeps the selection; with a disabled one selected it goes.
  EXPECT_FALSE(w->selectParagraph(2));
  EXPECT_EQ(w->selectedParagraph, 1);
  w->selectedParagraph = 2;
  EXPECT_TRUE(w->selectParagraph(2));
  EXPECT_EQ(w->selectedParagraph, -1);

  w->isParagraphHoverable = true;
  struct Case {
    double x, y;
    int32_t hovered;
  };
  const Case cases[] = {{5.0, 5.0, 0}, {5.0, 20.0, 1}, {5.0, 35.0, -1}, {201.0, 5.0, -1}, {-1.0, 20.0, -1}};
  for (const Case& c : cases) {
    w->mouseMove(false, c.x, c.y);
    EXPECT_EQ(w->hoveredParagraph, c.hovered) << c.x << "," << c.y;
  }
}

TEST_F(WrapperEdit, PasswordGivesNothingAway) {
  w->isPassword = 1;
  setText({"secret"});
  caretAt(0, 0);
  clipboard.setText("keep");
  key(CTextWrapper::keySelectAll);
  ASSERT_TRUE(w->hasSelection());
  EXPECT_TRUE(w->selectedText().isEmpty());
  key(CTextWrapper::keyCopy);
  EXPECT_EQ(clipboard.text(), "keep");
  key(CTextWrapper::keyCut);
  EXPECT_EQ(clipboard.text(), "keep");
  EXPECT_EQ(paragraphTexts(*w), "secret");
}

}  // namespace
