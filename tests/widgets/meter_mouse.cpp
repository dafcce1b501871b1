// Mouse gestures on a level meter with thresholds go to its target knob; after a drag
// the pointer stands on the threshold line. Without thresholds nothing moves.
#include <cmath>

#include "MetersTestSupport.h"

using namespace metertest;

namespace {

class MeterMouseTest : public MeterTest {
 protected:
  // A knob in the frame "thr" (the meter's target "^thr") on the threshold bridge, and a
  // vertical meter of 30 x 200 at (10, 10) showing the threshold of its one channel.
  CLevelMeter* open() {
    Attrs knobAttrs = {{"image-set", "ui.knob-strip"}, {"image-set-range", "Knob"}, {"center-x", "0.5"},
                       {"center-y", "0.5"},            {"inner-radius", "0.25"},    {"outer-radius", "0.5"}};
    std::vector<TreeNode> binding = {
        TreeNode{"ui:ui-param",
                 "ui-param",
                 {{"bridge", "ui.threshold-bridge"}, {"group-selector", "ui.group-selector"}},
                 {}},
        TreeNode{"ui:ui-param-controller",
                 "ui-param-controller",
                 {{"ui-param", "^ui-param"},
                  {"interface-client", "ui.interface-client"},
                  {"is-vertical", "true"},
                  {"sensitivity", "1"},
                  {"active-audio-groups", "ui.groups"},
                  {"timer-tag", "controller-timer"}},
                 {}}};
    TreeNode knob = placed("ui:knob", "knob-base", 0, 0, 40, 40, knobAttrs, std::move(binding));
    TreeNode knobFrame = placed("ui:view", "thr", 60, 10, 40, 40, {}, {std::move(knob)});
    TreeNode meter = meterNode("meter", 10, 10, 30, 200,
                               {{"threshold-bridge", "ui.threshold-bridge"}, {"target-knob", "^thr"}});
    meter.children[0].children.push_back(TreeNode{"ui:value-list-manual",
                                                  "group-per-channel-values",
                                                  {},
                                                  {TreeNode{"ui:textview-p", "", {{"content", "0"}}, {}}}});
    meter.children.push_back(TreeNode{"ui:ui-param",
                                      "ui-param-threshold",
                                      {{"bridge", "ui.threshold-bridge"}, {"group-selector", "ui.group-selector"}},
                                      {}});
    meter.children.push_back(TreeNode{"ui:ui-param",
                                      "ui-param-threshold-enabled",
                                      {{"bridge", "ui.threshold-enable-bridge"}, {"group-selector", "ui.group-selector"}},
                                      {}});
    openWindow("main", 120, 220, {std::move(knobFrame), std::move(meter)});
    poll();
    pump.runPending();
    CLevelMeter* m = find<CLevelMeter>("ui.main.meter");
    if (m) frame();
    return m;
  }
  double knobValue() { return find<bvk::CKnob>("ui.main.thr.knob-base")->currentValue; }
  // A press on the meter, a drag up by 20 points, a release.
  void dragOnMeter() {
    move(25, 150);
    press(25, 150);
    for (int i = 1; i <= 4; ++i) move(25, 150 - 5 * i);
    release(25, 130);
    poll();
    pump.runPending();
  }
};

TEST_F(MeterMouseTest, ADragOnTheMeterMovesTheKnobAndLeavesThePointerOnTheThreshold) {
  CLevelMeter* m = open();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->thresholds.count, 1);
  EXPECT_EQ(*m->thresholds.get(0), -12.0);
  ASSERT_NE(m->getTargetKnob(), nullptr);
  const double before = knobValue();
  dragOnMeter();
  const double after = knobValue();
  EXPECT_GT(after, before + 0.01);
  const double threshold = *m->thresholds.get(m->currentThresholdIndex);
  EXPECT_GT(threshold, -12.0);
  // The pointer: on the threshold line of the meter's scale (0 at the top, 199 at the
  // bottom of the 200 pixels), at its own horizontal place.
  const double q = 199.0 * (1.0 - (threshold + 60.0) / 60.0);
  const bvk::CPlatformPointerState pointer = system.getPointerState();
  EXPECT_NEAR(pointer.y, originY + 10 + q, 0.5);
  EXPECT_NEAR(pointer.x, originX + 25, 0.5);
}

TEST_F(MeterMouseTest, WithoutThresholdsTheGesturesGoNowhere) {
  write("threshold-enable", {0});
  CLevelMeter* m = open();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->thresholds.empty());
  EXPECT_EQ(m->getTargetKnob(), nullptr);
  const double before = knobValue();
  dragOnMeter();
  EXPECT_EQ(knobValue(), before);
}

TEST_F(MeterMouseTest, AClickWithoutAMoveLeavesThePointerWhereItIs) {
  CLevelMeter* m = open();
  ASSERT_NE(m, nullptr);
  move(25, 150);
  press(25, 150);
  release(25, 150);
  EXPECT_EQ(m->dragMovedLeft, 0);
  // The knob gives the pointer back where the press was; the meter leaves it there.
  EXPECT_NEAR(system.getPointerState().y, originY + 150, 0.5);
}

}  // namespace
