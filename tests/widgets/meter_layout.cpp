// The lamp and bar meter: range, bars, lamps, lamp images, zone colours, the display
// list of levels, peaks and thresholds, levels that change no lamp, the density display
// and disabled drawing.
#include <cmath>

#include "MetersTestSupport.h"
#include "UI/Views/CViewColorTable.h"

using namespace metertest;

namespace {

class MeterLayoutTest : public MeterTest {
 protected:
  int windows = 0;
  // A meter in a window of its own, drawn once.
  CLevelMeter* meterIn(Attrs more, int w = 30, int h = 200) {
    const std::string name = "w" + std::to_string(++windows);
    openWindow(name, w + 20, h + 20, {meterNode("meter", 10, 10, w, h, std::move(more))});
    CLevelMeter* m = find<CLevelMeter>("ui." + name + ".meter");
    if (m) frame();
    return m;
  }
  void level(double now, uint32_t channel, double levelDb, double peakDb = -300.0) {
    MeterRecord r;
    r.channel = channel;
    r.time = now;
    r.level = std::pow(10.0, levelDb / 20.0);
    r.peak = std::pow(10.0, peakDb / 20.0);
    sendRecords(now, "in", {r});
  }
  // The level whose lamp coordinate is x on a plain meter of 200 pixels, lamps of 10.
  static double levelAtLamp(double x) { return -60.0 + 60.0 * ((x + 0.5) * 10.0) / 199.0; }
  static int grey(const bvk::CArray<bvk::Pixel32>& p, int w, int x, int y) { return p[y * w + x].r; }
};

TEST_F(MeterLayoutTest, TheRangeGivesTheZeroPositionAndAnEmptyRangeDrawsNothing) {
  struct Case {
    const char* range;
    const char* inverted;
    double zeroPos;
    bool hasRange;
  } cases[] = {
      {"ui.range60", "false", 1.0, true},
      {"ui.range60", "true", 0.0, true},
      {"ui.range24", "false", 0.5, true},
      {"ui.empty-range", "false", -0.0001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " inverted " + c.inverted);
    CLevelMeter* m = meterIn({{"min-max", c.range}, {"is-inverted", c.inverted}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->zeroPos, c.zeroPos);
    EXPECT_EQ(m->hasRange != 0, c.hasRange);
    level(1.0, 0, -10.0);
    EXPECT_EQ(m->prepareDraw(), c.hasRange);
  }
  // Lamp 0 lies at the bottom of a plain vertical meter, at the left of a horizontal one.
  EXPECT_EQ(meterIn({})->isForward, 0);
  EXPECT_EQ(meterIn({{"is-inverted", "true"}})->isForward, 1);
  EXPECT_EQ(meterIn({{"is-vertical", "false"}}, 200, 30)->isForward, 1);
}

TEST_F(MeterLayoutTest, BarsShareTheWidthAndTheWiderOnesTakeOnePixelMore) {
  CLevelMeter* m = meterIn({});
  level(1.0, 2, -10.0);
  ASSERT_EQ(listenerOf(m)->getChannelCount(), 3);
  struct Case {
    double across;
    int w;
    std::vector<int> extras;
  } cases[] = {{100, 33, {0, 1, 0}}, {101, 33, {1, 0, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(m->layoutBars(c.across), c.w);
    std::vector<int> extras(m->barExtras.begin(), m->barExtras.end());
    EXPECT_EQ(extras, c.extras) << c.across;
  }
  // Half a lamp's margin: two bars across 60 are 45 wide and start at -22 and 23.
  CLevelMeter* half = meterIn({{"is-half-lamp-margin", "true"}}, 60, 200);
  level(2.0, 1, -10.0);
  EXPECT_EQ(half->layoutBars(60), 45);
  half->lampWidth = 45;
  const double left = half->area->totalRect().x;
  EXPECT_EQ(half->getBarOrigin(0, 0).x - left, -22);
  EXPECT_EQ(half->getBarOrigin(1, 0).x - left, 23);
  // One channel, or a minimal meter: one bar of the whole width.
  CLevelMeter* minimal = meterIn({{"is-minimal", "true"}}, 31, 200);
  level(3.0, 1, -10.0);
  EXPECT_EQ(minimal->layoutBars(31), 31);
  EXPECT_EQ(minimal->barExtras.count, 1);
}

TEST_F(MeterLayoutTest, LampCountsPartialLampsAndZeroBasedGrids) {
  struct Case {
    Attrs attrs;
    int length;
    int lamps;
    int partial;
  } cases[] = {
      {{}, 200, 20, 0},
      {{}, 204, 21, 4},
      {{}, 208, 21, 0},
      {{{"is-zerobase", "true"}, {"min-max", "ui.range24"}}, 105, 9, 0},
      {{{"is-zerobase", "true"}, {"is-flat", "true"}, {"min-max", "ui.range24"}}, 100, 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CLevelMeter* m = meterIn(c.attrs, 30, c.length);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lampCount, c.lamps);
    EXPECT_EQ(m->partialLamp, c.partial);
  }
  // A lamp size below one pixel is refused and changes nothing.
  CLevelMeter* m = meterIn({});
  ASSERT_EQ(nullptr, m->setAttrDouble(CString("lamp-size"), 0.2, true));
  Err e(m->updateLamps());
  EXPECT_NE(e.all().find("Invalid lamp height."), std::string::npos) << e.all();
  EXPECT_EQ(m->lampCount, 20);
}

TEST_F(MeterLayoutTest, AFailedLayoutLeavesBarsBeyondItsArraysUndrawn) {
  CLevelMeter* m = meterIn({});
  level(1.0, 0, -10.0);
  ASSERT_TRUE(m->prepareDraw());
  ASSERT_EQ(m->barExtras.count, 1);
  // More channels arrive while the lamp size is broken: the layout fails and keeps its
  // one bar; the display list draws that bar only.
  ASSERT_EQ(nullptr, m->setAttrDouble(CString("lamp-size"), 0.0, true));
  level(2.0, 4, -10.0);
  ASSERT_EQ(listenerOf(m)->getChannelCount(), 5);
  EXPECT_TRUE(m->prepareDraw());
  EXPECT_EQ(m->barExtras.count, 1);
  for (const auto& item : m->items) EXPECT_LT(item.rect.x, 30.0);
}

TEST_F(MeterLayoutTest, LampImagesAreShadedGreys) {
  CLevelMeter* m = meterIn({});
  bvk::CArray<bvk::Pixel32> p;
  ASSERT_TRUE(m->lampPixels(6, 10, p));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(grey(p, 6, x, 0), 100);
  const int shades[] = {255, 248, 240};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(grey(p, 6, 1, r + 1), shades[r]);
    EXPECT_EQ(grey(p, 6, 4, r + 1), shades[r]);
  }
  EXPECT_EQ(grey(p, 6, 0, 5), 160);
  EXPECT_EQ(grey(p, 6, 5, 5), 160);
  ASSERT_TRUE(m->lampPixels(1, 10, p));
  EXPECT_EQ(grey(p, 1, 0, 0), 100);
  EXPECT_EQ(grey(p, 1, 0, 5), 240);
  CLevelMeter* flat = meterIn({{"is-flat", "true"}, {"is-inverted", "true"}});
  ASSERT_TRUE(flat->lampPixels(6, 1, p));
  // A flat lamp: a strip of 240 with 160 at its ends (160 throughout when two thick).
  EXPECT_EQ(grey(p, 6, 0, 0), 160);
  for (int x = 1; x < 5; ++x) EXPECT_EQ(grey(p, 6, x, 0), 240);
  EXPECT_EQ(grey(p, 6, 5, 0), 160);
  ASSERT_TRUE(flat->lampPixels(6, 2, p));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(grey(p, 6, x, 1), 160);
}

TEST_F(MeterLayoutTest, ZoneColoursBlendAtTheThresholds) {
  palette->set("LevelMeterZone1", viewtest::linearColor(0, 0, 0));
  palette->set("LevelMeterZone2", viewtest::linearColor(255, 0, 0));
  palette->set("LevelMeterZone3", viewtest::linearColor(255, 255, 0));
  CLevelMeter* m = meterIn({{"zone-yellow", "-12"}, {"zone-red", "-3"}}, 30, 100);
  ASSERT_EQ(m->lampCount, 10);
  ASSERT_EQ(m->zoneColors.count, 10);
  EXPECT_NEAR(m->yellowPos, 0.8, 1e-12);
  EXPECT_NEAR(m->redPos, 0.95, 1e-12);
  EXPECT_EQ(m->zoneColors[0].r, 0.0);
  EXPECT_NEAR(m->zoneColors[7].r, 0.9452, 1e-4);
  EXPECT_EQ(m->zoneColors[7].g, 0.0);
  EXPECT_EQ(m->zoneColors[8].r, 1.0);
  EXPECT_NEAR(m->zoneColors[8].g, 0.3512, 1e-4);
  EXPECT_EQ(m->zoneColors[9].g, 1.0);
}

TEST_F(MeterLayoutTest, ALevelBetweenTwoLampCentresLightsTheUpperOneHalfway) {
  CLevelMeter* m = meterIn({});
  level(1.0, 0, levelAtLamp(7.5));
  ASSERT_TRUE(m->prepareDraw());
  // Runs: lamp -1 (outside), lamps 0..7 lit, lamp 8 at 0.5, lamps 9..19 dim.
  const CLevelMeter::CMeterItem* half = nullptr;
  const CLevelMeter::CMeterItem* lit = nullptr;
  const CLevelMeter::CMeterItem* dim = nullptr;
  for (const auto& item : m->items) {
    if (std::fabs(item.opacity - 0.55) < 1e-9 && item.rect.y > 0) half = &item;
    if (item.opacity == 1.0) lit = &item;
    if (std::fabs(item.opacity - 0.1) < 1e-9) dim = &item;
  }
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->rect.y, 200 - 10 * 9);
  EXPECT_EQ(half->rect.height, 10);
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->rect.height, 80);
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->rect.height, 110);
  // A channel without data: one dim item over the whole bar (and a lamp beyond it).
  ASSERT_EQ(listenerOf(m)->onVizTimeout(), nullptr);
  ASSERT_TRUE(m->prepareDraw());
  ASSERT_EQ(m->items.count, 1);
  EXPECT_NEAR(m->items[0].opacity, 0.1, 1e-12);
  EXPECT_EQ(m->items[0].rect.height, 220);
}

// Levels that light the lamps as the last ones did (silence, a steady tone, a change the
// blit cannot show, a peak far below the range) draw nothing; a lamp or the peak lamp
// that moves draws.
TEST_F(MeterLayoutTest, LevelsThatLightTheSameLampsAsBeforeDrawNothing) {
  CLevelMeter* m = meterIn({{"is-peak-shown", "true"}});
  double now = 1.0;
  // A frame may leave the meter to be drawn again (its layout settles in the first).
  auto settle = [&] {
    for (int i = 0; i < 4 && m->dirtyWhole; ++i) frame();
  };
  auto redraws = [&](double levelDb, double peakDb) {
    settle();
    level(now += 0.1, 0, levelDb, peakDb);
    const bool dirty = m->dirtyWhole;
    frame();
    return dirty;
  };
  EXPECT_TRUE(redraws(levelAtLamp(7.5), -20.0));
  EXPECT_FALSE(redraws(levelAtLamp(7.5), -20.0));
  EXPECT_FALSE(redraws(levelAtLamp(7.5) + 1e-9, -20.0));
  EXPECT_TRUE(redraws(levelAtLamp(9.5), -20.0));
  EXPECT_TRUE(redraws(levelAtLamp(9.5), -10.0));
  EXPECT_TRUE(redraws(-300.0, -200.0));
  EXPECT_FALSE(redraws(-300.0, -250.0));
  EXPECT_FALSE(redraws(-300.0, -250.0));
}

TEST_F(MeterLayoutTest, PeakLampsAndThresholdLinesTakeTheirSlots) {
  palette->set("LevelMeterPeak", viewtest::linearColor(10, 200, 10));
  palette->set("LevelMeterPeakRed", viewtest::linearColor(250, 10, 10));
  CLevelMeter* m = meterIn({{"is-peak-shown", "true"}, {"zone-red", "-6"}});
  auto peakColour = [&](double peakDb) -> const bvk::CColor* {
    level(1.0, 0, -30.0, peakDb);
    EXPECT_TRUE(m->prepareDraw());
    for (const auto& item : m->items)
      if (!item.hasOwnLayer) return item.colour;
    return nullptr;
  };
  EXPECT_EQ(peakColour(-20.0), m->colorTable->getSlotColor(0));
  EXPECT_EQ(peakColour(-3.0), m->colorTable->getSlotColor(1));
}

TEST_F(MeterLayoutTest, ADisabledMeterDrawsAtAQuarterOfItsOpacity) {
  CLevelMeter* m = meterIn({});
  level(1.0, 0, levelAtLamp(7.5));
  ASSERT_EQ(nullptr, m->setAttrString(CString("is-disabled"), CString("true"), true));
  ASSERT_TRUE(m->prepareDraw());
  double highest = 0.0;
  for (const auto& item : m->items) highest = std::max(highest, item.opacity);
  EXPECT_EQ(highest, 0.25);
}

TEST_F(MeterLayoutTest, DensitySettlesWhereTheLevelStays) {
  CLevelMeter* m = meterIn({{"is-density-mode", "true"}});
  ASSERT_EQ(m->isDensityMode, 1);
  // The first record sets the channel count; the layout that follows starts afresh.
  level(0.5, 0, -300.0);
  m->prepareDraw();
  double t = 1.0;
  for (int i = 0; i < 200; ++i, t += 0.05) level(t, 0, levelAtLamp(7.0));
  ASSERT_GE(m->densities.count, 1);
  const auto& d = *m->densities[0];
  ASSERT_EQ(d.count, 20);
  EXPECT_NEAR(d[7], 0.45 / (1.0 - std::pow(10.0, -0.05)), 1e-3);
  EXPECT_NEAR(d[6], 0.0, 1e-9);
  EXPECT_NEAR(d[8], 0.0, 1e-9);
  // Drawn: the settled lamp at full opacity, the others at a tenth.
  ASSERT_TRUE(m->prepareDraw());
  int full = 0;
  for (const auto& item : m->items) full += item.opacity == 1.0 ? 1 : 0;
  EXPECT_EQ(full, 1);
  // The first two updates of a channel add nothing; a silent channel only decays.
  CLevelMeter* fresh = meterIn({{"is-density-mode", "true"}});
  level(50.0, 0, levelAtLamp(3.0));
  level(50.05, 0, levelAtLamp(3.0));
  EXPECT_EQ((*fresh->densities[0])[3], 0.0);
  level(50.1, 0, levelAtLamp(3.0));
  EXPECT_NEAR((*fresh->densities[0])[3], 0.45, 1e-9);
}

}  // namespace
