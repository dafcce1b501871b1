// The level-meter listener and the meter base: channels and bands from records,
// combinations, summary values, per-channel texts, routing lists, thresholds, ageing,
// freezing, and records whose indexes lie outside every array.
#include <cmath>

#include "MetersTestSupport.h"

using namespace metertest;

namespace {

class MeterListenerTest : public MeterTest {
 protected:
  static MeterRecord rec(uint32_t channel, uint32_t band, double level, double peak, double time = 1.0) {
    MeterRecord r;
    r.channel = channel;
    r.band = band;
    r.level = level;
    r.peak = peak;
    r.time = time;
    return r;
  }
  // A meter in a window of its own ("ui.<window>.meter").
  int windows = 0;
  CLevelMeter* meter(Attrs more = {}, std::vector<TreeNode> extra = {}) {
    const std::string name = "w" + std::to_string(++windows);
    openWindow(name, 50, 220, {meterNode("meter", 10, 10, 30, 200, std::move(more), std::move(extra))});
    return find<CLevelMeter>("ui." + name + ".meter");
  }
  // Builds an outline in a window of its own; the error of the build.
  std::string buildFailing(TreeNode node) {
    const std::string name = "w" + std::to_string(++windows);
    Attrs attrs = {{"is-root-view", "true"}, {"width", "60"}, {"height", "220"}};
    CObject* made = nullptr;
    Err e(viewtest::build(ui, TreeNode{"ui:view", name, attrs, {rendererNode(), std::move(node)}}, &made));
    return e.failed() ? e.all() : std::string();
  }
  CLevelMeter* built(TreeNode node) {
    const std::string name = "w" + std::to_string(++windows);
    openWindow(name, 50, 220, {std::move(node)});
    return find<CLevelMeter>("ui." + name + "." + "meter");
  }
  // A value list under "ui" with the items.
  CObject* list(const char* name, std::vector<std::string> items) {
    std::vector<TreeNode> kids;
    for (auto& i : items) kids.push_back(TreeNode{"ui:textview-p", "", {{"content", i}}, {}});
    CObject* made = nullptr;
    Err e(viewtest::build(ui, TreeNode{"ui:value-list-manual", name, {}, std::move(kids)}, &made));
    EXPECT_FALSE(e.failed()) << e.all();
    return made;
  }
};

TEST_F(MeterListenerTest, AFirstRecordForChannel3MakesFourChannelsAndOnlyItHasData) {
  CLevelMeter* m = meter();
  ASSERT_NE(m, nullptr);
  CLevelMeterListener* l = listenerOf(m);
  ASSERT_NE(l, nullptr);
  sendRecords(1.0, "in", {rec(3, 0, 0.5, 0.5)});
  ASSERT_EQ(l->getChannelCount(), 4);
  for (int c = 0; c < 3; ++c) {
    double v = 0.0;
    EXPECT_FALSE(l->getChannelDb(c, false, &v));
    EXPECT_EQ(v, -300.0);
  }
  double v = 0.0;
  EXPECT_TRUE(l->getChannelDb(3, true, &v));
  EXPECT_NEAR(v, -6.0206, 1e-3);
}

TEST_F(MeterListenerTest, ChannelListItemsPlaceRecordsByTheirLabels) {
  list("chans", {"2", "1"});
  CLevelMeter* m = meter({{"use-channel-routing", "true"}, {"audio-channels-list", "ui.chans"}});
  ASSERT_NE(m, nullptr);
  CLevelMeterListener* l = listenerOf(m);
  ASSERT_EQ(l->getChannelCount(), 2);
  sendRecords(1.0, "in", {rec(0, 0, 0.25, 0.25), rec(7, 0, 1.0, 1.0)});
  EXPECT_FALSE(l->channelHas(0));
  EXPECT_TRUE(l->channelHas(1));
  // A routing path that leads nowhere fails the meter.
  EXPECT_NE(buildFailing(meterNode("meter", 0, 0, 30, 200,
                                    {{"use-channel-routing", "true"}, {"audio-channels-list", "ui.nothing"}})),
            "");
}

TEST_F(MeterListenerTest, BandsCombineByTheModesAndAnAcceptedBandBecomesBand0) {
  struct Case {
    const char* mode;
    const char* peakMode;
    double peakDb;
    double level;
  } cases[] = {
      {"max", "max", 20 * std::log10(0.5), 0.5},
      {"rms", "min", 20 * std::log10(0.25), std::sqrt(0.15625)},
      {"sum", "max", 20 * std::log10(0.5), 0.75},
      {"avg", "max", 20 * std::log10(0.5), 0.375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CLevelMeter* m = meter({{"accept-single-band", "-1"}, {"combo-mode", c.mode}, {"combo-mode-peak", c.peakMode}});
    ASSERT_NE(m, nullptr);
    CLevelMeterListener* l = listenerOf(m);
    sendRecords(1.0, "in", {rec(0, 0, 0.5, 0.5), rec(0, 1, 0.25, 0.25)});
    double v = 0.0;
    EXPECT_TRUE(l->getChannelDb(0, true, &v));
    EXPECT_NEAR(v, c.peakDb, 1e-9);
    EXPECT_TRUE(l->getChannelDb(0, false, &v));
    EXPECT_NEAR(v, 20 * std::log10(c.level), 1e-9);
  }
  // Band 2 accepted: stored as band 0; other bands dropped.
  CLevelMeter* m = meter({{"accept-single-band", "2"}});
  CLevelMeterListener* l = listenerOf(m);
  sendRecords(1.0, "in", {rec(0, 1, 0.9, 0.9), rec(0, 2, 0.5, 0.5), rec(0, 3, 0.9, 0.9)});
  EXPECT_EQ(l->getBandCount(), 1);
  double peak = 0.0, level = 0.0;
  EXPECT_TRUE(l->getBandLevels(0, &peak, &level));
  EXPECT_EQ(peak, 0.5);
}

TEST_F(MeterListenerTest, SummaryValuesAndTheirTexts) {
  CLevelMeter* m = meter({{"out-value-list", "ui.out"}});
  list("out", {});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(str(m->formatLevel(-0.04)), "0.0");
  EXPECT_EQ(str(m->formatLevel(-222.2)), "-inf");
  EXPECT_EQ(str(m->formatLevel(-222.0)), "-222.0");
  // No data at all: both "-inf".
  sendRecords(1.0, "in", {rec(1, 0, 0.0, 0.0)});
  EXPECT_EQ(listenerOf(m)->onVizTimeout(), nullptr);
  EXPECT_EQ(str(m->getAttrString("sum-peak")), "-inf");
  EXPECT_EQ(str(m->getAttrString("sum-value")), "-inf");
  // "max" of levels still averages them: 0.375.
  sendRecords(2.0, "in", {rec(0, 0, 0.5, 0.5), rec(1, 0, 0.25, 0.25)});
  EXPECT_NEAR(m->sumLevel, 20 * std::log10(0.375), 1e-9);
  EXPECT_NEAR(m->sumPeak, 20 * std::log10(0.5), 1e-9);
  EXPECT_EQ(str(m->getAttrString("sum-value")), "-8.5");
  EXPECT_EQ(str(m->getAttrString("sum-peak")), "-6.0");
  auto* out = find<bvk::CValueList>("ui.out");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->itemTexts.count, 2);
  EXPECT_EQ(str(*out->itemTexts[0]), "-6.0");
  EXPECT_EQ(str(*out->itemTexts[1]), "-12.0");
}

TEST_F(MeterListenerTest, SurroundWeightsInRmsLeaveTheLfeOut) {
  list("names", {"L", "R", "C", "LFE", "Ls", "Rs"});
  CLevelMeter* m = meter({{"combo-mode", "rms"},
                          {"is-surround-combo", "true"},
                          {"use-channel-routing", "true"},
                          {"audio-channels-names", "ui.names"}});
  ASSERT_NE(m, nullptr);
  const double weights[] = {1, 1, 1, 0, 1.41, 1.41};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(m->surroundWeight(c), weights[c]) << c;
  std::vector<MeterRecord> records;
  for (uint32_t c = 0; c < 6; ++c) records.push_back(rec(c, 0, 0.5, 0.5));
  sendRecords(1.0, "in", records);
  const double expected = std::sqrt((3 * 0.25 + 2 * 1.41 * 0.25) / 5);
  EXPECT_NEAR(m->sumLevel, 20 * std::log10(expected), 1e-9);
}

TEST_F(MeterListenerTest, AMeterWithoutListenersOrWithABadComboModeFails) {
  struct Case {
    Attrs attrs;
    bool withListener;
    const char* key;
  } cases[] = {
      {{}, false, "At least one listener object is required."},
      {{{"combo-mode", "mean"}}, true, "Invalid combo mode."},
      {{{"combo-mode-peak", ""}}, true, "Invalid peak combo mode."},
  };
  for (const Case& c : cases) {
    TreeNode node = meterNode("meter", 0, 0, 30, 200, c.attrs);
    if (!c.withListener) node.children.clear();
    const std::string error = buildFailing(node);
    EXPECT_NE(error.find(c.key), std::string::npos) << error;
  }
  // A listener without a source name.
  TreeNode node = meterNode("meter", 0, 0, 30, 200);
  node.children[0].attrs[0].second = "";
  const std::string error = buildFailing(node);
  EXPECT_NE(error.find("Visual object name is not defined."), std::string::npos) << error;
}

TEST_F(MeterListenerTest, IndexesOutsideTheArraysAreNeverUsed) {
  CLevelMeter* m = meter({{"accept-single-band", "-1"}});
  CLevelMeterListener* l = listenerOf(m);
  // The "all channels" mark, a huge channel and a huge band: dropped, nothing grows.
  sendRecords(1.0, "in", {rec(0xFFFFFFFF, 0, 0.5, 0.5), rec(70000, 0, 0.5, 0.5), rec(0, 0xFFFFFFF0u, 0.5, 0.5)});
  EXPECT_EQ(l->getChannelCount(), 0);
  EXPECT_EQ(l->getBandCount(), 0);
  // Reads beyond the arrays give silence.
  double v = 1.0, p = 1.0;
  EXPECT_FALSE(l->getChannelDb(5, false, &v));
  EXPECT_EQ(v, -300.0);
  EXPECT_FALSE(l->getChannelLevels(-1, &p, &v));
  EXPECT_FALSE(l->getBandLevels(9, &p, &v));
  // A fixed band count drops records beyond it.
  l->setBandCount(2, true);
  sendRecords(2.0, "in", {rec(0, 2, 0.5, 0.5)});
  EXPECT_EQ(l->getBandCount(), 2);
  EXPECT_FALSE(l->bandHas(2));
}

TEST_F(MeterListenerTest, ValuesAgeOutAndAFrozenListenerIgnoresRecords) {
  TreeNode node = meterNode("meter", 0, 0, 30, 200);
  node.children[0].attrs.push_back({"inactive-timeout", "0.5"});
  node.children[0].attrs.push_back({"interval-timer-tag", "meter-expiry-timer"});
  CLevelMeter* m = built(node);
  ASSERT_NE(m, nullptr);
  CLevelMeterListener* l = listenerOf(m);
  ASSERT_NE(l->updateTimer, nullptr);
  sendRecords(1.0, "in", {rec(0, 0, 0.5, 0.5)});
  pump.advance(0.45);
  EXPECT_TRUE(l->channelHas(0));
  pump.advance(0.6);
  EXPECT_FALSE(l->channelHas(0));
  // Frozen: records are ignored; a group change ends the freeze.
  CAttrMap params;
  params.findOrAdd("state")->setBool(false);
  ASSERT_EQ(nullptr, m->runEvent(CString("freeze"), params));
  sendRecords(2.0, "in", {rec(0, 0, 0.5, 0.5)});
  EXPECT_FALSE(l->channelHas(0));
  ASSERT_EQ(nullptr, m->runEventNoParams(CString("group-change")));
  EXPECT_EQ(l->isFrozen, 0);
  sendRecords(3.0, "in", {rec(0, 0, 0.5, 0.5)});
  EXPECT_TRUE(l->channelHas(0));
}

TEST_F(MeterListenerTest, ThresholdsFollowTheGroupsOfTheChannels) {
  TreeNode node = meterNode("meter", 0, 0, 30, 200, {{"threshold-bridge", "ui.threshold-bridge"}});
  node.children.push_back(TreeNode{"ui:ui-param",
                                   "ui-param-threshold",
                                   {{"bridge", "ui.threshold-bridge"}, {"group-selector", "ui.group-selector"}},
                                   {}});
  node.children.push_back(TreeNode{"ui:ui-param",
                                   "ui-param-threshold-enabled",
                                   {{"bridge", "ui.threshold-enable-bridge"}, {"group-selector", "ui.group-selector"}},
                                   {}});
  node.children[0].children.push_back(TreeNode{"ui:value-list-manual",
                                               "group-per-channel-values",
                                               {},
                                               {TreeNode{"ui:textview-p", "", {{"content", "0"}}, {}},
                                                TreeNode{"ui:textview-p", "", {{"content", "1"}}, {}},
                                                TreeNode{"ui:textview-p", "", {{"content", "x"}}, {}},
                                                TreeNode{"ui:textview-p", "", {{"content", "0"}}, {}}}});
  CLevelMeter* m = built(node);
  ASSERT_NE(m, nullptr);
  CLevelMeterListener* l = listenerOf(m);
  ASSERT_EQ(l->onGroupPerChannelListUpdate(), nullptr);
  ASSERT_EQ(l->channelGroups.count, 3);
  ASSERT_EQ(m->thresholds.count, 3);
  EXPECT_EQ(*m->thresholds.get(0), -12.0);
  EXPECT_EQ(*m->thresholds.get(1), -30.0);
  EXPECT_EQ(*m->thresholds.get(2), -12.0);
  write("threshold-enable", {0});
  poll();
  EXPECT_TRUE(m->thresholds.empty());
}

}  // namespace
