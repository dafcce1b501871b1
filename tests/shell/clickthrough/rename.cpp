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
  click(551, 15);
  run(0.8);
  const TopWindow m = newWindow({});
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  // The presets list's first row, across the list (its scroll bar at the right).
  const Box row{m.x + 202, m.y + kFirstRowY - 6, 214, 12};
  clickIn(m, kBankAddX, kButtonY);
  run(0.6);
  key("Return");
  const Screen empty = screen();
  clickIn(m, kPresetAddX, kButtonY);
  run(0.8);
  // The new preset's row, selected, under its open edit box: the box's ground at both
  // ends of the row, no selection bar beside it.
  const Screen editing = screen();
  const uint8_t* left = editing.at(row.x + 4, row.y + row.height / 2);
  const uint8_t* right = editing.at(row.x + row.width - 4, row.y + row.height / 2);
  const int apart = std::abs(left[0] - right[0]) + std::abs(left[1] - right[1]) + std::abs(left[2] - right[2]);
  EXPECT_LT(apart, 30) << "the edit box is narrower than its row";
  EXPECT_NE(changedBox(empty.cut(row), editing.cut(row), row).width, 0) << "no edit box on the new row";
  key("Return");
  run(0.4);
  const Screen renamed = screen();
  // One click on the selected row: the edit box opens again after the click's delay.
  clickIn(m, kPresetX, kFirstRowY);
  run(1.2);
  const Box again = changedBox(renamed.cut(row), screen().cut(row), row);
  EXPECT_GE(again.width, row.width - 4) << "a click on the selected row did not open the edit box: "
                                        << describe(again);
  if (HasFailure()) keepPicture("rename-box");
  key("Escape");
  run(0.3);
  // The user's bank goes again; Session Bank stays selected for the next window.
  clickIn(m, kBankX, kFirstRowY + 2 * 14);
  clickIn(m, kBankDeleteX, kButtonY);
  clickIn(m, kBankX, kFirstRowY);
  EXPECT_TRUE(closeAll());
}

}  // namespace renamecases
