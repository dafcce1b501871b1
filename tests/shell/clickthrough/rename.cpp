// A preset of the user's own renamed in the preset manager: the edit box covers the row it
// renames, whole, and after Return a single click on the still-selected row renames it
// again. A long name typed into a name box (the header's, the preset manager's) keeps the
// caret and its last letters in view, also after Home and End; a click elsewhere keeps
// it, Escape drops it; a bank's name too long for its row ends in three dots and leaves
// the rows beside it where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace renamecases {

using namespace clickthrough;

// The preset manager (window pixels): the presets list's first row, the add buttons.
constexpr int kPresetX = 300, kFirstRowY = 45, kButtonY = 240, kBankAddX = 51, kPresetAddX = 226,
              kBankDeleteX = 146, kBankX = 60;

// A box's place and size as bytes: what a wait brings to rest when the pixels inside the
// box change on their own (an edit box's caret blinks every half second).
std::vector<uint8_t> boxBytes(const Box& b) {
  std::vector<uint8_t> out;
  for (const int v : {b.x, b.y, b.width, b.height})
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>((v >> shift) & 255));
  return out;
}

TEST_F(ClickThrough, ThePresetManagersRenameBoxCoversItsRowAndAClickAfterReturnRenamesAgain) {
  park();
  const TopWindow m = openBy(551, 15);
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  // The presets list's first row, across the list (its scroll bar at the right).
  const Box row{m.x + 202, m.y + kFirstRowY - 6, 214, 12};
  const Box banks{m.x + 9, m.y + 38, 172, 182};
  const Pixels bankList = settled(banks, "the banks at rest", kNoCaret);
  const int bankRows = rowsShown(bankList, banks.width);
  clickIn(m, kBankAddX, kButtonY);
  changedFrom(banks, bankList, "the new bank's row and its name field");
  key("Return");
  settled(banks, "the new bank named", kNoCaret);
  const Screen empty = screen();
  clickIn(m, kPresetAddX, kButtonY);
  // The new preset's row, selected, under its open edit box: the box's ground at both
  // ends of the row, no selection bar beside it. The box's caret blinks every half second,
  // more often than a loaded machine may look three times: what must come to rest is where
  // the row shows otherwise than before and the colours of its two ends, which the caret
  // leaves alone.
  const Pixels emptyRow = empty.cut(row);
  auto pixel = [&](const Pixels& p, int x) { return p.data() + (static_cast<size_t>(row.height / 2) * row.width + x) * 4u; };
  Pixels editing;
  Box changed;
  steady("the new preset's row and its edit box", [&] {
    editing = look(row);
    if (editing.size() != emptyRow.size()) return Pixels();
    changed = changedBox(emptyRow, editing, row);
    Pixels rest = boxBytes(changed);
    for (const int x : {4, row.width - 4}) rest.insert(rest.end(), pixel(editing, x), pixel(editing, x) + 3);
    return rest;
  }, [&](const Pixels&) { return changed.width != 0; });
  ASSERT_EQ(editing.size(), emptyRow.size());
  const uint8_t* left = pixel(editing, 4);
  const uint8_t* right = pixel(editing, row.width - 4);
  const int apart = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
  EXPECT_LT(apart, 30) << "the edit box is narrower than its row";
  EXPECT_NE(changed.width, 0) << "no edit box on the new row";
  key("Return");
  const Pixels renamed = settled(row, "the new preset named", kNoCaret);
  // One click on the selected row: the edit box opens again after the click's delay (its
  // extent comes to rest, whatever its caret does).
  clickIn(m, kPresetX, kFirstRowY);
  Box again;
  steady("the edit box to open again", [&] {
    again = changedBox(renamed, look(row), row);
    return boxBytes(again);
  }, [&](const Pixels&) { return again.width >= row.width - 4; });
  EXPECT_GE(again.width, row.width - 4) << "a click on the selected row did not open the edit box: "
                                        << describe(again);
  if (HasFailure()) keepPicture("rename-box");
  key("Escape");
  settled(row, "the edit box to close", kNoCaret);
  // The user's bank (selected since it was added) goes again; Session Bank stays
  // selected for the next window. A click on a selected row would open its name field.
  clickIn(m, kBankDeleteX, kButtonY);
  steady("the user's bank to go", [&] { return look(banks); },
         [&](const Pixels& p) { return rowsShown(p, banks.width) == bankRows; });
  clickIn(m, kBankX, kFirstRowY);
  EXPECT_TRUE(closeAll());
}

// ---- long names ------------------------------------------------------------------------

// 40 letters: the project's preset-name-length, far wider than any name box.
const std::string kLongName = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";

// What a name box shows of its text and caret: per column the longest run of rows
// brighter than the box's ground (its median) by a margin. The caret is the column whose
// run is a line high (12 rows and more at 100 %), taller than any letter's.
struct NameBoxLook {
  int caret = -1;       // the caret's first column, -1 when none shows
  int firstGlyph = -1;  // the first and last columns of letters
  int lastGlyph = -1;
  int width = 0;
  bool caretAtEnd() const {
    return caret >= width - 12 && lastGlyph >= 0 && lastGlyph < caret && caret - lastGlyph <= 5;
  }
  bool caretAtStart() const {
    return caret >= 0 && caret <= 8 && firstGlyph > caret && firstGlyph - caret <= 5 && lastGlyph >= width - 12;
  }
  std::string describe() const {
    return "caret at " + std::to_string(caret) + ", letters from " + std::to_string(firstGlyph) + " to " +
           std::to_string(lastGlyph) + " of a box " + std::to_string(width) + " wide";
  }
};

NameBoxLook lookAt(const Screen& s, const Box& box) {
  std::vector<int> lums;
  const int ground = boxLuminance(s, box, lums);
  NameBoxLook look;
  look.width = box.width;
  std::vector<int> runs(static_cast<size_t>(box.width), 0);
  for (int x = 0; x < box.width; ++x) {
    int run = 0;
    for (int y = 0; y < box.height; ++y) {
      run = lums[static_cast<size_t>(y) * box.width + x] > ground + 60 ? run + 1 : 0;
      runs[static_cast<size_t>(x)] = std::max(runs[static_cast<size_t>(x)], run);
    }
  }
  for (int x = 0; x < box.width && look.caret < 0; ++x)
    if (runs[static_cast<size_t>(x)] >= 12) look.caret = x;
  for (int x = 0; x < box.width; ++x) {
    const int run = runs[static_cast<size_t>(x)];
    if (run == 0 || run >= 12 || (look.caret >= 0 && std::abs(x - look.caret) <= 2)) continue;
    if (look.firstGlyph < 0) look.firstGlyph = x;
    look.lastGlyph = x;
  }
  return look;
}

class LongNames : public ClickThrough {
 protected:
  void typeLetters(const std::string& letters) {
    for (char c : letters) {
      const char name[2] = {c, 0};
      editor->key(name);
      run(0.02);
    }
  }
  // Waits until the box shows the caret as asked; a failure names the step and what
  // the box showed last (and keeps a picture of the screen).
  void waitForCaret(const Box& box, bool atEnd, const std::string& step) {
    NameBoxLook look;
    const std::string waited = editor->waitFor("the caret at the " + std::string(atEnd ? "end" : "start") +
                                                   " of the name after " + step,
                                               [&] {
                                                 look = lookAt(screen(), box);
                                                 return atEnd ? look.caretAtEnd() : look.caretAtStart();
                                               });
    if (waited.empty()) return;
    ADD_FAILURE() << waited << ": " << look.describe();
    keepPicture("long-name " + step);
  }
  // Opens the edit box with a click, waited for by the box's pixels.
  void openEditBox(int x, int y, const Box& box) {
    const std::vector<uint8_t> before = screen().cut(box);
    editor->click(x, y);
    const std::string waited = editor->waitFor("an edit box over the name", [&] {
      return changedBox(before, screen().cut(box), box).width >= box.width / 2;
    });
    ASSERT_EQ(waited, "");
  }
  // The Home, End, Home steps on a long name being typed.
  void homeAndEnd(const Box& box) {
    waitForCaret(box, true, "typing");
    key("Home");
    waitForCaret(box, false, "Home");
    key("End");
    waitForCaret(box, true, "End");
  }
};

// The header's rename box: the caret and the name's end stay in view; a click elsewhere
// in the editor keeps the name, which renames the current program.
TEST_F(LongNames, TheHeadersNameBoxKeepsTheCaretInViewAndAClickElsewhereKeepsTheName) {
  // Between the arrows, as high as the header.
  const Box name{kEditorX + 122, kEditorY + 4, 140, 22};
  ASSERT_NO_FATAL_FAILURE(openEditBox(192, 15, name));
  typeLetters(kLongName);
  homeAndEnd(name);
  click(40, 12);
  EXPECT_EQ(editor->waitFor("the typed name as the program's", [&] { return programName() == kLongName; }), "")
      << "the program is \"" << programName() << "\"";
}

// The preset manager's name boxes: a program renamed in its list keeps the caret in view
// and takes the name when a click on the desktop closes the window; Escape drops a name. A bank
// named as long shows its start and three dots, and the rows beside it stay.
TEST_F(LongNames, ThePresetManagersNameBoxesKeepTheCaretInViewAClickOutsideKeepsTheName) {
  const std::string before = programName();
  TopWindow m = openBy(551, 15);
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  // The presets list's first row: the current program, selected; a click on it opens
  // the edit box. Escape drops what was typed: the row shows the name as before.
  const Box presetRow{m.x + 203, m.y + 38, 216, 14};
  int ox = 0, oy = 0;
  editor->origin(ox, oy);
  const int rowX = m.x + kPresetX - ox, rowY = m.y + kFirstRowY - oy;
  const std::vector<uint8_t> rowBefore = screen().cut(presetRow);
  ASSERT_NO_FATAL_FAILURE(openEditBox(rowX, rowY, presetRow));
  typeLetters("xyz");
  key("Escape");
  EXPECT_EQ(editor->waitFor("the row as it was after Escape",
                            [&] { return changedBox(rowBefore, screen().cut(presetRow), presetRow).width == 0; }),
            "");
  EXPECT_EQ(programName(), before) << "Escape kept the typed name";
  ASSERT_NO_FATAL_FAILURE(openEditBox(rowX, rowY, presetRow));
  typeLetters(kLongName);
  homeAndEnd(presetRow);
  // A click on a bare spot of the desktop closes the window.
  click(kScreenWidth - 40 - kEditorX, kScreenHeight - 40 - kEditorY);
  EXPECT_EQ(editor->waitFor("the preset manager to close", [&] { return !isOpen(m); }), "");
  EXPECT_EQ(editor->waitFor("the typed name as the program's", [&] { return programName() == kLongName; }), "")
      << "the program is \"" << programName() << "\" (\"" << before << "\" before)";

  // A bank of the user's own, added with its usual name, then renamed long.
  m = openBy(551, 15);
  ASSERT_NE(m.id, 0u) << "the preset manager did not open again";
  const Box bankRow{m.x + 9, m.y + 66, 170, 14};
  const Box otherRows{m.x + 9, m.y + 38, 170, 28};
  const std::vector<uint8_t> emptyRow = screen().cut(bankRow);
  clickIn(m, kBankAddX, kButtonY);
  ASSERT_EQ(editor->waitFor("the new bank's edit box", [&] {
    return changedBox(emptyRow, screen().cut(bankRow), bankRow).width >= bankRow.width / 2;
  }), "");
  key("Return");
  editor->moveTo(m.x + 220 - ox, m.y + 10 - oy);
  // Session Bank and Factory ROM beside the bank of a short name.
  const std::vector<uint8_t> rowsBefore = screen().cut(otherRows);
  ASSERT_NO_FATAL_FAILURE(openEditBox(m.x + kBankX - ox, m.y + kFirstRowY + 2 * 14 - oy, bankRow));
  typeLetters(kLongName);
  homeAndEnd(bankRow);
  key("Return");
  editor->moveTo(m.x + 220 - ox, m.y + 10 - oy);
  NameBoxLook look;
  const std::string waited = editor->waitFor("the long bank name shown in its row", [&] {
    look = lookAt(screen(), bankRow);
    return look.caret < 0 && look.lastGlyph >= bankRow.width / 2;
  });
  EXPECT_EQ(waited, "") << look.describe();
  const Screen shown = screen();
  EXPECT_EQ(changedBox(rowsBefore, shown.cut(otherRows), otherRows).width, 0)
      << "the rows beside the long name moved";
  // Its last letters give way to three dots low on the line, inside the row: the last
  // three groups of inked columns are each at most 2 columns wide and 3 rows high.
  std::vector<int> lums;
  const int ground = boxLuminance(shown, bankRow, lums);
  struct Group {
    int first, last, top, bottom;
  };
  std::vector<Group> groups;
  for (int x = bankRow.width - 1; x >= 0 && groups.size() < 4; --x) {
    int top = bankRow.height, bottom = -1;
    for (int y = 0; y < bankRow.height; ++y)
      if (std::abs(lums[static_cast<size_t>(y) * bankRow.width + x] - ground) > 60) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    if (bottom < 0) continue;
    if (!groups.empty() && groups.back().first == x + 1) {
      Group& g = groups.back();
      g.first = x, g.top = std::min(g.top, top), g.bottom = std::max(g.bottom, bottom);
    } else {
      groups.push_back(Group{x, x, top, bottom});
    }
  }
  ASSERT_EQ(groups.size(), 4u) << "no name in the bank's row";
  EXPECT_LE(groups[0].last, bankRow.width - 2) << "the name runs to the row's edge";
  for (int g = 0; g < 3; ++g) {
    EXPECT_LE(groups[g].last - groups[g].first, 1) << "the name does not end in three dots";
    EXPECT_LE(groups[g].bottom - groups[g].top, 2) << "the name does not end in three dots";
    EXPECT_GE(groups[g].top, bankRow.height / 2) << "the dots do not stand low on the line";
  }
  if (HasFailure()) keepPicture("long-bank-name");

  // The bank goes again; Session Bank stays selected for the next window.
  clickIn(m, kBankX, kFirstRowY + 2 * 14);
  clickIn(m, kBankDeleteX, kButtonY);
  clickIn(m, kBankX, kFirstRowY);
  EXPECT_TRUE(closeAll());
}

}  // namespace renamecases
