// The view colour table: resolution of colour and slot names through the palette,
// banks, raw colours, the refresh and its diagnostics, and the refresh of every table
// during the preparation of a paint.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using bvk::CColor;
using bvk::CError;
using bvk::CView;
using bvk::CString;
using bvk::CViewColorTable;
using viewtest::CTestPalette;
using viewtest::LogCapture;
using viewtest::linearColor;
using viewtest::str;

namespace {

struct Table {
  CTestPalette palette;
  CViewColorTable table{CString("ui.main.knob")};
  Table() {
    table.rootTable = &table;
    table.setPalette(&palette);
  }
  CColor* named(const char* name) { return palette.getColor(CString(name), 0.0); }
};

TEST(ViewColorTable, FreshTable) {
  Table t;
  EXPECT_EQ(t.table.names.count, 1);
  EXPECT_EQ(t.table.slotNames.count, 1);
  EXPECT_EQ(t.table.bankNames.count, 1);
  EXPECT_EQ(t.table.currentBank, 0);
  EXPECT_TRUE(t.table.dirty);
  EXPECT_EQ(str(t.table.disabledName), "Disabled");
  EXPECT_EQ(str(t.table.disabledTextName), "DisabledText");
  t.palette.set("Knob", linearColor(10, 20, 30));
  t.table.setMainName(CString("Knob"));
  EXPECT_EQ(t.table.getSlotColor(0), t.named("Knob"));
  EXPECT_EQ(t.table.getColor(0), t.named("Knob"));
  EXPECT_FALSE(t.table.dirty);
}

TEST(ViewColorTable, BanksAndNames) {
  Table t;
  t.table.setMainName(CString("Knob"));
  t.table.setSlotName(1, CString("Text"));
  t.table.setSlotName(2, CString("/Frame"));
  t.table.setColorName(1, CString("Glow"));
  EXPECT_EQ(t.table.selectBank(CString("Active")), 1);
  EXPECT_TRUE(t.table.dirty);
  EXPECT_EQ(t.table.selectBank(CString("")), 0);
  EXPECT_EQ(t.table.bankNames.count, 2);
  t.table.update();
  ASSERT_EQ(t.table.resolvedSlots.count, 6);
  ASSERT_EQ(t.table.resolved.count, 4);
  // Slot 1 in bank 1 is entry 4: the main name, the entry, "_" and the bank.
  EXPECT_EQ(t.table.resolvedSlots[4], t.table.getSlotColorIn(1, 1));
  EXPECT_EQ(t.palette.getColor(CString("KnobText_Active"), 0), t.table.resolvedSlots[4]);
  const std::vector<std::string> asked(t.palette.asked.begin(), t.palette.asked.begin() + 8);
  EXPECT_EQ(asked, (std::vector<std::string>{"Knob", "KnobGlow", "Knob", "KnobText", "Frame", "Knob_Active",
                                             "KnobGlow_Active", "Knob_Active"}));
  EXPECT_EQ(t.palette.asked[8], "KnobText_Active");
  EXPECT_EQ(t.palette.asked[9], "Frame_Active");  // absolute names take the bank too
}

TEST(ViewColorTable, IndexesOutsideTheTable) {
  Table t;
  t.table.setSlotName(1, CString("Text"));
  LogCapture log;
  EXPECT_EQ(t.table.getSlotColor(3), t.palette.getDefaultColor());
  EXPECT_EQ(t.table.getColor(5), t.palette.getDefaultColor());
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].find("WRONG SLOT INDEX 3 (state 0) // "), 0u);
  EXPECT_EQ(log.lines[1], "WRONG COLOR INDEX 5");
}

TEST(ViewColorTable, RawColours) {
  Table t;
  t.table.setMainName(CString("RAW"));
  t.table.setSlotName(1, CString("RAW"));
  t.table.setSlotName(2, CString("Text"));
  t.table.setRawColor(0, linearColor(255, 0, 0));
  t.table.setRawColor(1, linearColor(0, 255, 0));
  t.table.selectBank(CString("Hover"));  // raw colours ignore the bank
  EXPECT_EQ(t.table.getColor(0)->entryOrWhite(255).r, 255);
  EXPECT_EQ(t.table.getSlotColor(0)->entryOrWhite(255).r, 255);
  EXPECT_EQ(t.table.getSlotColor(1)->entryOrWhite(255).g, 255);
  EXPECT_NE(std::find(t.palette.asked.begin(), t.palette.asked.end(), "RAWText_Hover"), t.palette.asked.end());
  // A raw name without its raw colour gives the default colour.
  t.table.setColorName(3, CString("RAW"));
  EXPECT_EQ(t.table.getColor(3), t.palette.getDefaultColor());
}

TEST(ViewColorTable, RefreshNeedsRootTableAndPalette) {
  CTestPalette palette;
  CViewColorTable root(CString("ui.main"));
  CViewColorTable table(CString("ui.main.child"));
  {
    LogCapture log;
    table.update();
    EXPECT_EQ(log.lines, std::vector<std::string>{"RootColors IS NULL // ui.main.child"});
  }
  table.rootTable = &root;
  {
    LogCapture log;
    EXPECT_EQ(table.getColor(0), nullptr);  // no colours, no palette, no default
    EXPECT_EQ(log.lines.at(0), "PALETTE IS NULL // ui.main.child");
  }
  root.setPalette(&palette);
  table.update();
  EXPECT_FALSE(table.dirty);
  EXPECT_EQ(table.palette, &palette);
  // A new palette of the root table is taken although nothing else changed.
  CTestPalette other;
  root.setPalette(&other);
  table.update();
  EXPECT_EQ(table.palette, &other);
  EXPECT_EQ(table.getColor(0), other.getDefaultColor());
  EXPECT_EQ(table.disabledColor, other.getDefaultColor());
}

class ColourPreparation : public viewtest::ViewTest {};

// Tables are refreshed on the main thread while the paint is prepared; draws read the
// colours of the bank their context carries and never refresh.
TEST_F(ColourPreparation, PreparationRefreshesDrawsOnlyRead) {
  palette->set("Knob", linearColor(200, 0, 0));
  palette->set("Knob_Active", linearColor(0, 200, 0));
  CView* main = rootView("main", 60, 40,
                         {{"test:recorder", "r",
                           {{"placement", "full"}, {"color", "Knob"}},
                           {{"ui:view-state", "active", {{"color-state", "Active"}}, {}}}}});
  auto* r = find<viewtest::CTestRecorder>("ui.main.r");
  ASSERT_TRUE(main && r);
  viewtest::OffscreenRenderer renderer(main, window, windowData);
  renderer.frame();
  EXPECT_EQ(r->prepares, 1);
  EXPECT_FALSE(r->colorTable->dirty);
  EXPECT_TRUE(viewtest::samePixel(renderer.pixel(10, 10), 200, 0, 0));

  CError::destroy(r->setState(CString("active"), true));
  renderer.frame();
  EXPECT_EQ(r->draws.back().bank, 1);
  EXPECT_TRUE(viewtest::samePixel(renderer.pixel(10, 10), 0, 200, 0));

  // A change after the preparation waits for the next one.
  palette->set("Other_Active", linearColor(0, 0, 200));
  r->colorTable->setMainName(CString("Other"));
  bvk::CDrawContext& tile = *main->tileGrid->tiles[0];
  tile.clip = bvk::CIntRect{0, 0, 10, 10};
  tile.target = &main->tileGrid->tiles[0]->bitmap;
  r->render(tile);
  EXPECT_TRUE(r->colorTable->dirty);
  EXPECT_TRUE(viewtest::samePixel(renderer.pixel(5, 5), 0, 200, 0));
  r->invalidate();
  renderer.frame();
  EXPECT_FALSE(r->colorTable->dirty);
  EXPECT_TRUE(viewtest::samePixel(renderer.pixel(5, 5), 0, 0, 200));
}

}  // namespace
