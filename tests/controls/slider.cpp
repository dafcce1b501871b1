// The simple slider in an off-screen window: the handle's place at both ends of the
// range, the hit test at 0.4 handle widths, presses on the pit, the double-click reset,
// the drag with the pointer put back on the handle where it was grabbed, the wheel
// anywhere on the slider, and the shadow left out.
#include "ValueControlsSupport.h"

using namespace valuetest;

namespace {

class Slider : public ValueControlsTest {
 protected:
  CSimpleSlider* slider = nullptr;

  // A horizontal slider of 200 x 24 at (20, 40) on "mix" (0.25): handle 12 x 20, travel
  // 188, the handle's centre line at y = 52.
  void SetUp() override {
    ValueControlsTest::SetUp();
    ASSERT_NE(openWindow("main", 260, 120,
                         {placed("ui:simple-slider", "slider", 20, 40, 200, 24,
                                 {{"image-set", "ui.slider"}, {"image-set-range", "Slider"}, {"is-intercepting", "true"}},
                                 bindingChildren("mix", {}, {{"is-vertical", "false"}}))}),
              nullptr);
    slider = find<CSimpleSlider>("ui.main.slider");
    ASSERT_NE(slider, nullptr);
    frame();
  }
  // The handle centre in window points after a frame.
  int centreX() {
    frame();
    return slider->handleCenter.x;
  }
};

TEST_F(Slider, TheHandleSitsAtTheLeftEndForZeroAndAtTheRightEndForOne) {
  EXPECT_EQ(slider->handleWidth, 12.0);
  EXPECT_EQ(slider->handleHeight, 20.0);
  EXPECT_EQ(slider->travel, 188.0);
  EXPECT_EQ(slider->handleCenter.y, 52);
  EXPECT_EQ(centreX(), 20 + 6 + 47);  // 0.25
  for (double v : {0.0, 1.0}) {
    write("mix", {v});
    poll();
    EXPECT_DOUBLE_EQ(slider->value, v);
    EXPECT_EQ(centreX(), v == 0.0 ? 26 : 214);
  }
  // The pit's caps sit at the ends, the middle piece between them.
  EXPECT_EQ(slider->pitPositions[0].x, 23);
  EXPECT_EQ(slider->pitPositions[2].x, 217);
  EXPECT_EQ(slider->drawLayers[slider->pitLayers[1]].rect.x, 26);
  EXPECT_EQ(slider->drawLayers[slider->pitLayers[1]].rect.width, 188);
}

TEST_F(Slider, APointCountsAsOnTheHandleUpToFourTenthsOfItsSize) {
  // The handle's centre, view-relative: (53, 12); 0.4 x 12 = 4.8 and 0.4 x 20 = 8.
  struct Hit {
    double x, y;
    bool over;
  } hits[] = {{53, 12, true},  {57.8, 12, true}, {48.2, 12, true},  {58.8, 12, false},
              {53, 20, true},  {53, 21, false},  {47.2, 4, false},  {57.8, 4, true}};
  for (const Hit& h : hits) EXPECT_EQ(slider->isOverHandle(h.x, h.y), h.over) << h.x << ", " << h.y;
}

TEST_F(Slider, APressOnThePitChangesNothingEvenTwice) {
  move(150, 52);
  press(150, 52);
  move(160, 52);
  release(160, 52);
  press(150, 52, bvk::platformButtonLeft, 2);
  release(150, 52);
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  EXPECT_FALSE(controllerOf(slider)->isDragging());
  EXPECT_TRUE(history().empty());
}

TEST_F(Slider, ADoubleClickOnTheHandleResetsWithoutADrag) {
  write("mix", {0.6});
  poll();
  const double x = centreX();
  move(x, 52);
  press(x, 52, bvk::platformButtonLeft, 2);
  EXPECT_FALSE(controllerOf(slider)->isDragging());
  release(x, 52);
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  EXPECT_EQ(history(), (std::vector<std::string>{"audio.modMain.mix reset"}));
}

TEST_F(Slider, AfterADragThePointerIsBackOnTheHandleWhereItWasGrabbed) {
  const int x = centreX() + 3;  // grabbed 3 points right of the centre, 2 below
  system.clearLogs();
  move(x, 54);
  press(x, 54);
  EXPECT_TRUE(controllerOf(slider)->isDragging());
  // Two points right: 2 x "drag-precision" (0.05) each.
  move(x + 1, 54);
  move(x + 2, 54);
  EXPECT_NEAR(stored("mix"), 0.45, 1e-9);
  frame();  // the handle is drawn where the value puts it
  release(x + 2, 54);
  EXPECT_FALSE(controllerOf(slider)->isDragging());
  // The new centre: 20 + round(6 + 0.45 x 188) = 111; the grab point is (114, 54).
  ASSERT_FALSE(system.getWarpLog().empty());
  EXPECT_DOUBLE_EQ(system.getWarpLog().back().x, originX + 114);
  EXPECT_DOUBLE_EQ(system.getWarpLog().back().y, originY + 54);
  EXPECT_TRUE(slider->hover);
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(history(), (std::vector<std::string>{"audio.modMain.mix change"}));
}

TEST_F(Slider, TheWheelStepsAnywhereOnTheSlider) {
  move(200, 45);  // far from the handle
  system.injectWheel(platform(), 1.0);
  pump.runPending();
  EXPECT_NEAR(stored("mix"), 0.45, 1e-9);  // one step of "mouse-wheel-precision" (0.2)
  ASSERT_EQ(nullptr, run(slider, "mouse-wheel", {{"delta", "-0.5"}, {"is-shift", "1"}}));
  EXPECT_NEAR(stored("mix"), 0.45 - 0.5 * 0.2 * 2.0 / 3.0, 1e-9);  // fine: the shift-key precision
}

TEST_F(Slider, AHiddenShadowIsNeitherPreparedNorDrawn) {
  EXPECT_GT(slider->items[CSimpleSlider::itemShadow].count, 0);
  slider->items[CSimpleSlider::itemShadow].count = 0;
  ASSERT_EQ(nullptr, slider->setAttrString(CString("ui-style-shadow-hidden"), CString("true"), true));
  EXPECT_TRUE(slider->shadowHidden);
  frame();
  EXPECT_EQ(slider->items[CSimpleSlider::itemShadow].count, 0);
}

}  // namespace
