// Golden picture of level meters with their scale rulers in an off-screen window: a
// vertical meter of two channels with peak lamps, a horizontal meter, a zero-based
// meter with mirrored zones and a density meter, in the tests' palette colours.
#include <cmath>

#include "GoldenImage.h"
#include "MetersTestSupport.h"
#include "UI/Controls/Pickers/CColorFill.h"

using namespace metertest;
using viewtest::linearColor;

namespace {

class MeterGolden : public MeterTest {
 protected:
  // A box with a ruler on one side and the meter filling the rest.
  static TreeNode box(const char* name, int x, int y, int w, int h, const char* side, const char* range,
                      Attrs meterAttrs) {
    Attrs ruler = {{"placement", side},         {"ruled-view", "^meter"},       {"min-max", range},
                   {"hairline-lengths", "2 3 4 6"}, {"ruler-size", "10"},        {"label-size", "12"},
                   {"label-format", "%.0f"},    {"ruler-stepping", "3/6/12"},   {"is-show-hairlines", "true"},
                   {"color", "RulerHair"}};
    const bool vertical = std::string(side) == "left" || std::string(side) == "right";
    Attrs meter = {{"placement", "full"},
                   {"min-max", range},
                   {"combo-mode", "max"},
                   {"combo-mode-peak", "max"},
                   {"lamp-size", "6"},
                   {"is-vertical", vertical ? "true" : "false"},
                   {"group-selector", "ui.group-selector"},
                   {"color", "LevelMeter"},
                   {"ruler-scale", "^ruler"},
                   {"is-update-ruler-scale", "true"},
                   {"zone-yellow", "-12"},
                   {"zone-red", "-3"}};
    meter.insert(meter.end(), meterAttrs.begin(), meterAttrs.end());
    TreeNode listener{"ui:level-meter-listener", "listener",
                      {{"viz-name", name}, {"group-selector", "ui.group-selector"}}, {}};
    return placed("ui:view", name, x, y, w, h, {},
                  {TreeNode{"ui:ruler", "ruler", ruler, {}}, TreeNode{"ui:level-meter", "meter", meter, {listener}}});
  }
  static MeterRecord db(uint32_t channel, double levelDb, double peakDb, double time = 1.0) {
    MeterRecord r;
    r.channel = channel;
    r.time = time;
    r.level = std::pow(10.0, levelDb / 20.0);
    r.peak = std::pow(10.0, peakDb / 20.0);
    return r;
  }
};

TEST_F(MeterGolden, VerticalHorizontalZeroBasedAndDensityMetersWithTheirRulers) {
  const std::pair<const char*, bvk::CColor> colors[] = {
      {"LevelMeterZone1", linearColor(60, 200, 90)}, {"LevelMeterZone2", linearColor(240, 210, 60)},
      {"LevelMeterZone3", linearColor(240, 60, 50)}, {"LevelMeterPeak", linearColor(230, 230, 230)},
      {"LevelMeterPeakRed", linearColor(255, 40, 40)}, {"LevelMeterThreshold", linearColor(80, 160, 255)},
      {"RulerHair", linearColor(170, 175, 185)}};
  for (const auto& c : colors) palette->set(c.first, c.second);
  ASSERT_NE(openWindow("main", 300, 230,
                       {TreeNode{"ui:color-fill", "panel", {{"placement", "full"}}, {}},
                        box("vertical", 10, 10, 44, 210, "left", "ui.range60", {{"is-peak-shown", "true"}}),
                        box("horizontal", 70, 10, 220, 30, "top", "ui.range60", {}),
                        box("zerobased", 70, 60, 220, 30, "top", "ui.range24",
                            {{"is-zerobase", "true"}, {"is-mirrored-zones", "true"},
                             {"zone-yellow", "12"}, {"zone-red", "6"}}),
                        box("density", 70, 110, 220, 40, "top", "ui.range60", {{"is-density-mode", "true"}})}),
            nullptr);
  find<bvk::CColorFill>("ui.main.panel")->color = linearColor(40, 44, 52);
  sendRecords(1.0, "vertical", {db(0, -20, -12), db(1, -8, -2)});
  sendRecords(1.0, "horizontal", {db(0, -30, -24)});
  sendRecords(1.0, "zerobased", {db(0, 9, 9), db(1, -15, -15)});
  sendRecords(1.0, "density", {db(0, -24, -18)});
  frame();  // the layouts of the channel counts
  // The density meter: a level wandering between -30 and -18 dB.
  for (int i = 0; i < 60; ++i) {
    const double t = 2.0 + 0.05 * i;
    sendRecords(t, "density", {db(0, -24 + 6 * std::sin(i * 0.7), -18, t)});
  }
  window->rootView->invalidate();
  frame();
  CLevelMeter* vertical = find<CLevelMeter>("ui.main.vertical.meter");
  ASSERT_NE(vertical, nullptr);
  EXPECT_EQ(listenerOf(vertical)->getChannelCount(), 2);
  bvk::CPlatformWindowOffscreen* p = platform();
  ASSERT_NE(p, nullptr);
  tarnotest::GoldenOptions options;
  options.goldenDir = TARNO_METER_GOLDEN_DIR;
  options.outputDir = TARNO_METER_GOLDEN_OUT;
  EXPECT_TRUE(tarnotest::matchesGolden("level-meters", p->getPixels(), p->getPixelWidth(), p->getPixelHeight(),
                                       p->getStride(), options));
}

}  // namespace
