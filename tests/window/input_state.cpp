// Global settings, the pointer and keyboard state, the key-focus window and the scale
// record of a window.
#include <cmath>
#include <limits>

#include "WindowTestSupport.h"

#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CHIDInfo.h"
#include "UI/Windows/CWindowScale.h"

using namespace wintest;
using bvk::CGlobalSettings;
using bvk::CHIDInfo;
using bvk::CWindowScale;

namespace {

class InputState : public WindowTree {
 protected:
  CGlobalSettings* settings() {
    return dynamic_cast<CGlobalSettings*>(root->findObject(CString("ui.global-settings")));
  }
  void set(CObject* o, const char* attr, const char* value) {
    ErrorText e(o->setAttrString(CString(attr), CString(value), true));
    EXPECT_FALSE(e.failed()) << e.text();
  }
};

TEST_F(InputState, PrecisionsFollowTheirExponentialsAndFlagsTheirValues) {
  CGlobalSettings* s = settings();
  ASSERT_NE(s, nullptr);
  // From the fixture: 0.5 each (the drag precision through its reference).
  EXPECT_NEAR(s->dragPrecision, 0.00707107, 1e-8);
  EXPECT_NEAR(s->mouseWheelPrecision, 0.0316228, 1e-7);
  EXPECT_NEAR(s->shiftKeyPrecision, 0.258199, 1e-6);

  struct Case {
    const char* value;
    double drag, wheel, shift;
  } cases[] = {
      {"0", 0.05, 0.2, 2.0 / 3.0},
      {"1", 0.001, 0.005, 0.1},
      {"not a number", 0.05, 0.2, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    set(s, "drag-precision", c.value);
    set(s, "mouse-wheel-precision", c.value);
    set(s, "shift-key-precision", c.value);
    EXPECT_NEAR(s->dragPrecision, c.drag, 1e-12) << c.value;
    EXPECT_NEAR(s->mouseWheelPrecision, c.wheel, 1e-12) << c.value;
    EXPECT_NEAR(s->shiftKeyPrecision, c.shift, 1e-12) << c.value;
  }

  // The defaults of the flags, then each flag follows its attribute.
  EXPECT_TRUE(s->isCurveDragAddsPoints && s->showKnobLabels && s->showVirtualKeyboard);
  EXPECT_FALSE(s->isEqAutoClick || s->isMouseWheelOnLists || s->radialKnobMode || s->showPresetSelector ||
               s->tabletMode);
  EXPECT_EQ(s->framesPerSecond, 0);
  for (const char* flag : {"is-curve-drag-adds-points", "is-eq-auto-click", "is-mouse-wheel-on-lists",
                           "radial-knob-mode", "show-knob-labels", "show-preset-selector", "show-virtual-keyboard",
                           "tablet-mode"})
    set(s, flag, "true");
  set(s, "frames-per-second", "30");
  EXPECT_TRUE(s->isCurveDragAddsPoints && s->isEqAutoClick && s->isMouseWheelOnLists && s->radialKnobMode &&
              s->showKnobLabels && s->showPresetSelector && s->showVirtualKeyboard && s->tabletMode);
  EXPECT_EQ(s->framesPerSecond, 30);
  set(s, "tablet-mode", "maybe");
  set(s, "frames-per-second", "many");
  EXPECT_FALSE(s->tabletMode);
  EXPECT_EQ(s->framesPerSecond, 0);
}

TEST_F(InputState, AChangedStoredPreferenceReachesTheSettings) {
  CGlobalSettings* s = settings();
  CObject* stored = root->findObject(CString("ui.global-data.drag-precision"));
  ASSERT_NE(stored, nullptr);
  set(stored, "drag-precision", "1");
  EXPECT_NEAR(s->dragPrecision, 0.001, 1e-12);
}

TEST_F(InputState, EventsUpdateThePointerStateAndDropsOnlyItsPosition) {
  CHIDInfo& info = sharedData->hidInfo;
  CAttrMap press;
  press.findOrAdd("x")->setDouble(120.5);
  press.findOrAdd("y")->setDouble(80.0);
  press.findOrAdd("is-button-l")->setInt(1);
  press.findOrAdd("is-alt")->setInt(1);
  press.findOrAdd("is-shift")->setInt(1);
  info.updateFromEvent(press, false);
  EXPECT_EQ(info.x, 120.5);
  EXPECT_EQ(info.lastY, 80.0);
  EXPECT_TRUE(info.leftButton && info.alt && info.shift);
  EXPECT_FALSE(info.rightButton || info.ctrl);

  CAttrMap drop;
  drop.findOrAdd("x")->setDouble(10.0);
  drop.findOrAdd("y")->setText(CString("not a number"));
  drop.findOrAdd("is-button-l")->setInt(0);
  info.updateFromEvent(drop, true);
  EXPECT_EQ(info.x, 10.0);
  EXPECT_EQ(info.y, 0.0);
  EXPECT_EQ(info.lastX, 10.0);
  EXPECT_TRUE(info.leftButton && info.alt && info.shift);  // kept

  CAttrMap key;
  key.findOrAdd("is-ctrl")->setInt(1);
  info.updateModifiersFromEvent(key);
  EXPECT_TRUE(info.ctrl);
  EXPECT_FALSE(info.alt || info.shift);
  EXPECT_TRUE(info.leftButton);
}

TEST_F(InputState, TheSystemStateGivesCommandAsCtrlAndNeverControl) {
  CHIDInfo& info = sharedData->hidInfo;
  bvk::CPlatformPointerState state;
  state.x = 300.0;
  state.y = 200.0;
  state.buttons = bvk::platformButtonsRight;
  state.modifiers = bvk::platformModControl | bvk::platformModAlt;
  system.setPointerState(state);
  info.updateFromSystem(false, false);
  EXPECT_EQ(info.x, 0.0);  // position not asked for
  EXPECT_FALSE(info.ctrl);
  EXPECT_TRUE(info.alt && info.rightButton);
  EXPECT_FALSE(info.leftButton || info.shift);

  state.modifiers = bvk::platformModCommand | bvk::platformModShift;
  state.buttons = bvk::platformButtonsLeft;
  system.setPointerState(state);
  info.updateFromSystem(true, false);
  EXPECT_EQ(info.x, 300.0);
  EXPECT_EQ(info.lastX, 0.0);
  EXPECT_TRUE(info.ctrl && info.shift && info.leftButton);
  EXPECT_FALSE(info.alt || info.rightButton);
  info.updateFromSystem(true, true);
  EXPECT_EQ(info.lastX, 300.0);
  EXPECT_EQ(info.lastY, 200.0);
}

struct CountingHandler : bvk::CHIDInfoUpdateHandler {
  CHIDInfo* info = nullptr;
  int calls = 0;
  bool leave = false;
  void handleHIDInfoUpdate() override {
    ++calls;
    if (leave) info->removeUpdateHandler(this);
  }
};

TEST_F(InputState, UpdateHandlersAreListedOnceAndMayLeaveWhileTold) {
  CHIDInfo& info = sharedData->hidInfo;
  CountingHandler a, b;
  a.info = b.info = &info;
  EXPECT_TRUE(info.addUpdateHandler(&a));
  EXPECT_TRUE(info.addUpdateHandler(&a));
  EXPECT_TRUE(info.addUpdateHandler(&b));
  EXPECT_EQ(info.updateHandlers.count, 2);
  a.leave = true;
  info.notifyUpdateHandlers();
  info.notifyUpdateHandlers();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 2);
  info.removeUpdateHandler(&b);
  info.notifyUpdateHandlers();
  EXPECT_EQ(b.calls, 2);
}

struct FocusWindow : bvk::CKeyFocusWindow {
  int taken = 0;
  bvk::CKeyFocusWindow* seen = nullptr;
  void takeNativeKeyFocus() override {
    ++taken;
    seen = bvk::getKeyFocusWindow();  // the mutex is recursive
  }
};

TEST_F(InputState, TheKeyFocusWindowTakesTheNativeFocusOnceAndClearsOnlyForItsHolder) {
  FocusWindow a, b;
  bvk::setKeyFocusWindow(&a);
  bvk::setKeyFocusWindow(&a);
  EXPECT_EQ(a.taken, 1);
  EXPECT_EQ(a.seen, &a);
  bvk::setKeyFocusWindow(&b);
  EXPECT_EQ(b.taken, 1);
  EXPECT_EQ(bvk::getKeyFocusWindow(), &b);
  bvk::clearKeyFocusWindow(&a);
  EXPECT_EQ(bvk::getKeyFocusWindow(), &b);
  {
    bvk::CKeyFocusLock lock;
    bvk::clearKeyFocusWindow(&b);
    EXPECT_EQ(bvk::getKeyFocusWindow(), nullptr);
  }
  bvk::setKeyFocusWindow(&a);
  EXPECT_EQ(a.taken, 2);
  bvk::setKeyFocusWindow(nullptr);
  EXPECT_EQ(bvk::getKeyFocusWindow(), nullptr);
}

TEST(WindowScale, VisualScaleBackingRatioAndTheRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(CWindowScale::visualScale(0.0, 1.25), 1.25);
  EXPECT_EQ(CWindowScale::visualScale(-0.0, 1.25), 1.25);
  EXPECT_EQ(CWindowScale::visualScale(nan, 1.25), 1.25);
  EXPECT_EQ(CWindowScale::visualScale(1.5, 1.25), 1.5);
  EXPECT_EQ(CWindowScale::visualScale(1e-300, 1.25), 1e-300);

  EXPECT_EQ(CWindowScale::backingRatio(false, true, 0.01), 1.0);
  EXPECT_EQ(CWindowScale::backingRatio(false, true, 0.0), 1.0);
  EXPECT_EQ(CWindowScale::backingRatio(false, true, 0.011), 0.011);
  EXPECT_EQ(CWindowScale::backingRatio(false, true, 2.0), 2.0);
  EXPECT_EQ(CWindowScale::backingRatio(true, true, 2.0), 1.0);
  EXPECT_EQ(CWindowScale::backingRatio(false, false, 2.0), 1.0);

  CWindowScale s;
  EXPECT_TRUE(s.update(1.5, 1.0, false, true));
  EXPECT_EQ(s.pixelRatio, 1.0);
  EXPECT_EQ(s.totalScale, 1.5);
  EXPECT_DOUBLE_EQ(s.invTotalScale, 1.0 / 1.5);
  EXPECT_FALSE(s.update(1.5, 1.0, false, false));  // nothing changed
  EXPECT_TRUE(s.update(1.5, 1.0, false, true));    // initial always writes
  EXPECT_TRUE(s.update(1.5, 1.0, true, false));    // retina: ratio 2 whatever the display
  EXPECT_EQ(s.pixelRatio, 2.0);
  EXPECT_EQ(s.invPixelRatio, 0.5);
  EXPECT_EQ(s.totalScale, 3.0);
  EXPECT_FALSE(s.update(1.5, 2.0, false, false));  // same ratio and total from the display
  EXPECT_TRUE(s.update(0.75, 2.0, false, false));  // another visual scale
  EXPECT_EQ(s.totalScale, 1.5);
}

}  // namespace
