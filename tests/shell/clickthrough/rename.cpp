// A preset of the user's own renamed in the preset manager: the edit box covers the row it
// renames, whole, and after Return a single click on the still-selected row renames it
// again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace renamecases {

using namespace clickthrough;

// The preset manager (window pixels): the presets list's first row, the add buttons.
constexpr int kPresetX = 300, kFirstRowY = 45, kButtonY = 240, kBankAddX = 51, kPresetAddX = 226,
              kBankDeleteX = 146, kBankX = 60;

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
  // ends of the row, no selection bar beside it.
  Screen editing;
  steady("the new preset's row and its edit box", [&] { return (editing = screen()).cut(row); },
         [&](const Pixels& p) { return p != empty.cut(row); });
  const uint8_t* left = editing.at(row.x + 4, row.y + row.height / 2);
  const uint8_t* right = editing.at(row.x + row.width - 4, row.y + row.height / 2);
  const int apart = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
  EXPECT_LT(apart, 30) << "the edit box is narrower than its row";
  EXPECT_NE(changedBox(empty.cut(row), editing.cut(row), row).width, 0) << "no edit box on the new row";
  key("Return");
  const Pixels renamed = settled(row, "the new preset named", kNoCaret);
  // One click on the selected row: the edit box opens again after the click's delay.
  clickIn(m, kPresetX, kFirstRowY);
  Box again;
  steady("the edit box to open again", [&] { return look(row); }, [&](const Pixels& p) {
    again = changedBox(renamed, p, row);
    return again.width >= row.width - 4;
  });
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

}  // namespace renamecases
