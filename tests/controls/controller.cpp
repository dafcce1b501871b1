// The parameter drag controller, driven through a knob in an off-screen window: the
// drag arithmetic at backing scales 1 and 2, fine and inverted drags, discrete steps,
// the stop at the range ends, wheel steps, the scale drag's read-out, the update timer,
// a drag that begins after a change made elsewhere, multi-group edits, and the undo
// steps of gestures (also of one cut short by the controller's release).
#include "ValueControlsSupport.h"

using namespace valuetest;

namespace {

class Controller : public ValueControlsTest {
 protected:
  CKnob* knob = nullptr;
  CUIParamController* controller = nullptr;
  CUIParam* p = nullptr;

  // A window with one knob of 60 x 60 at (20, top) on the bridge; its centre is at (50,
  // top + 30). The window reaches 100 points below the knob.
  void openKnob(const std::string& bridge, Attrs controllerAttrs = {}, Attrs knobAttrs = {}, int top = 20) {
    ASSERT_NE(openWindow("main", 200, top + 160,
                         {knobNode("knob", 20, top, 60, 60, bridge, knobAttrs, {}, controllerAttrs)}),
              nullptr);
    knob = find<CKnob>("ui.main.knob");
    ASSERT_NE(knob, nullptr);
    controller = controllerOf(knob);
    p = uiParamOf(knob);
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->checkActivity());
  }
};

TEST_F(Controller, TenPointsOfDragMoveByHalfTheRangeAtEveryBackingScale) {
  struct Case {
    double backing;
    uint32_t modifiers;
    double dy;  // points, negative is up
    double expected;
  } cases[] = {
      {1.0, 0, -10, 0.75},
      {2.0, 0, -10, 0.75},
      {1.0, bvk::platformModShift, -10, 0.25 + 0.5 * 2.0 / 3.0},  // fine: the shift-key precision
      {2.0, 0, 4, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backing);
    useBackingScale(c.backing);
    openKnob("mix");
    EXPECT_NEAR(norm(p), 0.25, 1e-12);
    drag(50, 50, 0, c.dy, 5, c.modifiers);
    EXPECT_NEAR(stored("mix"), c.expected, 1e-9);
    EXPECT_NEAR(norm(p), c.expected, 1e-9);
    EXPECT_NEAR(knob->currentValue, c.expected, 1e-9);
    // Back to the start for the next case.
    write("mix", {0.25});
    poll();
    CObject::destroyTree(find("ui.main"));
    pump.runPending();
  }
}

// A value changed elsewhere (another view of the instance, the host) that this editor's
// link has not taken in yet when a drag begins: the drag moves on from it, it does not
// go back to the value the editor showed before.
TEST_F(Controller, ADragStartsFromAValueChangedElsewhereBeforeTheEditorsNextPoll) {
  openKnob("mix");
  EXPECT_NEAR(norm(p), 0.25, 1e-12);
  write("mix", {0.5});
  drag(50, 50, 0, -4, 4);
  EXPECT_NEAR(stored("mix"), 0.7, 1e-9);
  EXPECT_NEAR(norm(p), 0.7, 1e-9);
}

TEST_F(Controller, AnInvertedUpdateLowersAndAHorizontalControllerRisesToTheRight) {
  openKnob("mix", {{"is-vertical", "false"}});
  move(50, 50);
  press(50, 50);
  move(54, 50);
  EXPECT_NEAR(norm(p), 0.45, 1e-9);
  // The same movement read inverted: the value goes the other way.
  controller->updateDrag(false, true, true);
  EXPECT_NEAR(norm(p), 0.05, 1e-9);
  release(54, 50);
}

TEST_F(Controller, DiscreteParametersSnapToWholeStepsHalfAwayFromZero) {
  openKnob("steps");  // 0..4, normalised 0.25 per step; the default is 2
  struct Step {
    double dy;
    double expected;  // steps
  } steps[] = {{-2.4, 2}, {-2.5, 3}, {-7.4, 3}, {-7.5, 4}, {2.5, 2}, {2.6, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.dy);
    write("steps", {2});
    poll();
    drag(50, 50, 0, s.dy, 1);
    EXPECT_DOUBLE_EQ(stored("steps"), s.expected);
  }
}

TEST_F(Controller, TheStopAtTheRangeEndsActsOnTheWayBackAtOnce) {
  openKnob("mix", {}, {}, 120);  // centre at (50, 150), all moves inside the window
  move(50, 150);
  press(50, 150);
  // Up point by point: 0.25 reaches 1 after 15 points; the 16th (1.05) sets the stop.
  for (int y = 149; y >= 50; --y) move(50, y);
  EXPECT_DOUBLE_EQ(stored("mix"), 1.0);
  move(50, 51);  // back to the 15th point: 1.0
  EXPECT_DOUBLE_EQ(stored("mix"), 1.0);
  move(50, 52);
  EXPECT_NEAR(stored("mix"), 0.95, 1e-9);
  release(50, 52);
  // Without the stop (a read-out's "advance-shift"), the value returns only after the
  // whole way back.
  write("mix", {0.25});
  poll();
  move(50, 150);
  ASSERT_EQ(nullptr, run(controller, "start-shift", {{"element", "0"}, {"element-count", "1"}}));
  move(50, 100);
  ASSERT_EQ(nullptr, run(controller, "advance-shift", {}));
  move(50, 101);
  ASSERT_EQ(nullptr, run(controller, "advance-shift", {}));
  EXPECT_DOUBLE_EQ(stored("mix"), 1.0);
  move(50, 136);
  ASSERT_EQ(nullptr, run(controller, "advance-shift", {}));
  EXPECT_NEAR(stored("mix"), 0.95, 1e-9);
  ASSERT_EQ(nullptr, run(controller, "finish-shift", {}));
}

TEST_F(Controller, WheelStepsOfAStepParameterGoUpOnlyAboveAHundredth) {
  openKnob("steps");
  struct Wheel {
    const char* delta;
    double expected;
  } wheels[] = {{"0.02", 3}, {"0.01", 1}, {"0", 1}, {"-1", 1}, {"1", 3}};
  for (const Wheel& w : wheels) {
    SCOPED_TRACE(w.delta);
    write("steps", {2});
    poll();
    ASSERT_EQ(nullptr, run(knob, "mouse-wheel", {{"delta", w.delta}, {"x", "30"}, {"y", "30"}}));
    EXPECT_DOUBLE_EQ(stored("steps"), w.expected);
  }
  // A continuous parameter: delta x "mouse-wheel-precision" (0.2 at setting 0), clamped.
  CObject::destroyTree(find("ui.main"));
  pump.runPending();
  openKnob("mix");
  ASSERT_EQ(nullptr, run(knob, "mouse-wheel", {{"delta", "1"}}));
  EXPECT_NEAR(stored("mix"), 0.45, 1e-9);
  ASSERT_EQ(nullptr, run(knob, "mouse-wheel", {{"delta", "4"}}));
  EXPECT_DOUBLE_EQ(stored("mix"), 1.0);
  // Wheel steps of one element join into one undo step.
  EXPECT_EQ(history().size(), 2u);
}

TEST_F(Controller, AScaleDragShowsItsFactorAsAPercentage) {
  // "bands" holds 0.5, 0.6, 0.7, 0.8: the scale centre is their middle, 0.65.
  openKnob("bands", {{"scale-readout", "ui.main.readout.title"}},
           {{"element", "0"}});
  CObject* holder = nullptr;
  Err made(viewtest::build(find("ui.main"), placed("ui:view", "readout", 100, 20, 40, 20, {{"is-hidden", "true"}},
                                                   {TreeNode{"core:object", "title", {}, {}}}),
                           &holder));
  ASSERT_FALSE(made.failed()) << made.all();
  CObject* title = root->findObject(CString("ui.main.readout.title"));
  ASSERT_NE(title, nullptr);
  move(50, 50);
  ASSERT_EQ(nullptr, run(controller, "start-scale", {}));
  EXPECT_EQ(str(title->getAttrString("title")), "100%");
  EXPECT_FALSE(holder->getAttrBool("is-hidden"));
  move(50, 52.6);  // down: d = 0.05 x 2.6 = 0.13, factor 0.87
  ASSERT_EQ(nullptr, run(controller, "advance-scale", {}));
  EXPECT_EQ(str(title->getAttrString("title")), "87%");
  const double values[] = {0.5, 0.6, 0.7, 0.8};
  for (int e = 0; e < 4; ++e) EXPECT_NEAR(stored("bands", 0, e), (values[e] - 0.65) * 0.87 + 0.65, 1e-9) << e;
  ASSERT_EQ(nullptr, run(controller, "finish-scale", {}));
  EXPECT_TRUE(holder->getAttrBool("is-hidden"));
  EXPECT_EQ(history(), (std::vector<std::string>{"audio.modMain.bands change"}));
  // Without a running drag an advance does nothing.
  ASSERT_EQ(nullptr, run(controller, "advance-scale", {}));
  EXPECT_NEAR(stored("bands", 0, 3), (0.8 - 0.65) * 0.87 + 0.65, 1e-9);
}

TEST_F(Controller, WithAnUpdateRateValuesGoOutOncePerTickAndTheLastOneAtTheRelease) {
  openKnob("mix", {{"update-fps", "30"}});
  ASSERT_NE(controller->updateTimer, nullptr);
  CObject* counter = nullptr;
  Err made(viewtest::build(ui, TreeNode{"test:change-counter", "counter", {{"bridge", "ui.mix-bridge"}}, {}}, &counter));
  ASSERT_FALSE(made.failed()) << made.all();
  auto* changes = dynamic_cast<ChangeCounter*>(counter);
  // The bridge tells of each value twice: applied at once, then as the audio side has it.
  auto writes = [&] { return changes->count / 2; };
  move(50, 50);
  press(50, 50);
  for (double y : {49.0, 48.0, 47.0}) move(50, y);
  EXPECT_EQ(writes(), 0);  // held back for the tick
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  pump.advance(1.0 / 30.0);
  EXPECT_EQ(writes(), 1);
  EXPECT_NEAR(stored("mix"), 0.40, 1e-9);
  move(50, 46);
  move(50, 45);
  release(50, 45);  // the last value is written before the gesture closes
  EXPECT_EQ(writes(), 2);
  EXPECT_NEAR(stored("mix"), 0.50, 1e-9);
  EXPECT_EQ(history().size(), 1u);
  // The rate set to 0 removes the timer.
  ASSERT_EQ(nullptr, controller->setAttrInt(CString("update-fps"), 0, true));
  EXPECT_EQ(controller->updateTimer, nullptr);
  EXPECT_EQ(controller->findObject(CString(".update-timer")), nullptr);
}

TEST_F(Controller, MultiGroupEditingMovesEveryListedGroupByTheSameChange) {
  openKnob("gain");  // -6 dB in group 0, -12 dB in group 1, range 36 dB
  controller->setMultiGroupEditing(true);
  drag(50, 50, 0, -2, 2);  // +0.1 normalised: +3.6 dB
  EXPECT_NEAR(stored("gain", 0), -2.4, 1e-9);
  EXPECT_NEAR(stored("gain", 1), -8.4, 1e-9);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].rfind("audio.modMain.gain change", 0), 0u) << history()[0];
  // Off: the other group stays.
  controller->setMultiGroupEditing(false);
  drag(50, 50, 0, -2, 2);
  EXPECT_NEAR(stored("gain", 0), 1.2, 1e-9);
  EXPECT_NEAR(stored("gain", 1), -8.4, 1e-9);
}

TEST_F(Controller, OneUndoStepPerMovedGestureAndNoneForAClick) {
  openKnob("mix");
  move(50, 50);
  press(50, 50);
  release(50, 50);
  EXPECT_TRUE(history().empty());
  drag(50, 50, 0, -3, 3);
  drag(50, 50, 0, 2, 2);
  EXPECT_EQ(history(), (std::vector<std::string>{"audio.modMain.mix change", "audio.modMain.mix change"}));
  EXPECT_NEAR(stored("mix"), 0.3, 1e-9);
  // A double click resets, as an undo step of its own.
  move(50, 50);
  press(50, 50, bvk::platformButtonLeft, 2);
  release(50, 50);
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  EXPECT_EQ(history().size(), 3u);
  EXPECT_EQ(history().back(), "audio.modMain.mix reset");
}

TEST_F(Controller, AControllerReleasedDuringAGestureEndsItsStepAndTheHostsGesture) {
  openKnob("mix");
  provider.edits.clear();
  move(50, 50);
  press(50, 50);
  move(50, 46);
  ASSERT_EQ(provider.edits.size(), 1u);
  EXPECT_EQ(provider.edits[0], "begin plugin.modMain.mix 0 0");
  // The window goes while the button is still held.
  CObject::destroyTree(find("ui.main"));
  pump.runPending();
  EXPECT_EQ(provider.edits, (std::vector<std::string>{"begin plugin.modMain.mix 0 0", "end plugin.modMain.mix 0 0"}));
  EXPECT_EQ(history(), (std::vector<std::string>{"audio.modMain.mix change"}));
  EXPECT_NEAR(stored("mix"), 0.45, 1e-9);
}

TEST_F(Controller, WithoutAParameterEveryOperationDoesNothing) {
  openKnob("mix", {{"ui-param", ""}});
  move(50, 50);
  press(50, 50);
  move(50, 40);
  release(50, 40);
  controller->applyWheel(1.0, 0, 1, false);
  controller->resetElements(-1, -1);
  controller->scaleValues(2.0, -1, -1);
  EXPECT_EQ(controller->getElementCount(), 0);
  EXPECT_DOUBLE_EQ(stored("mix"), 0.25);
  EXPECT_TRUE(history().empty());
}

}  // namespace
