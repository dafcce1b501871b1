// Window placement: stored positions (restored into the monitor's visible frame, kept
// per parent window), the "cursor" alignment, the flip of a popup above its opener,
// and a stand-alone main window centred on the main screen.
#include "RenderTestSupport.h"

#include "Core/System/CAppData.h"
#include "param/RuntimeSupport.h"

using namespace rendertest;
using bvk::CPlatformRect;

namespace {

class Placement : public RenderTree {
 protected:
  paramtest::StoreFolder stores;

  void SetUp() override {
    RenderTree::SetUp();
    bvk::CPlatformScreen screen;
    screen.frame = CPlatformRect{0, 0, 1440, 900};
    screen.workArea = CPlatformRect{0, 25, 1440, 875};
    system.setScreens({screen});
  }
  static void store(const char* key, const char* value) {
    bvk::setAppDataString(bvk::appDataLocal, CString(key), CString(value), nullptr);
  }
  static std::string stored(const char* key) {
    CString v;
    bvk::getAppDataString(v, bvk::appDataLocal, CString(key), CString("none"));
    return str(v);
  }
  CWindowRenderer* storedWindow(const std::string& name) {
    return openWindow(name, 400, 300, {},
                      {{"window-x", "200"}, {"window-y", "100"}, {"window-position-id", "pm"},
                       {"is-window-position-storing-enabled", "true"}, {"is-window-position-stored", "true"}});
  }
  static std::pair<double, double> position(CWindowRenderer* w) { return {w->positionX, w->positionY}; }
};

TEST_F(Placement, AStoredPositionIsClampedIntoTheVisibleFrame) {
  struct Case {
    const char* value;
    double x, y;
  } const cases[] = {
      {"120 80", 120, 80},      // inside
      {"1300 80", 1040, 80},    // 1300 + 400 passes the right edge of 1440
      {"-50 0", 200, 100},      // on no monitor: not restored
      {"x 80", 0, 80},          // a part that is no number reads 0
  };
  for (const Case& c : cases) {
    store("winpos-pm", c.value);
    CWindowRenderer* w = storedWindow("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(position(w), std::make_pair(c.x, c.y)) << c.value;
    EXPECT_EQ(platform(w)->getFrame().x, c.x) << c.value;
    CObject::destroyTree(w->rootView);
    pump.runPending();
  }
}

TEST_F(Placement, AStoredValueOfOneOrThreePartsChangesNothing) {
  for (const char* value : {"700", "700 80 5"}) {
    store("winpos-pm", value);
    CWindowRenderer* w = storedWindow("w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(position(w), std::make_pair(200.0, 100.0)) << value;
    CObject::destroyTree(w->rootView);
    pump.runPending();
  }
}

TEST_F(Placement, ThePositionIsStoredWhenTheWindowGoesOnceThePointerMovedOverIt) {
  CWindowRenderer* w = storedWindow("w");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(nullptr, w->setAttrDouble(CString("x"), 333.4, false));
  ASSERT_EQ(nullptr, w->setAttrDouble(CString("y"), 222.0, true));
  // No pointer move over it: nothing is written.
  w->mouseMoved = 0;
  w->storeWindowPosition();
  EXPECT_EQ(stored("winpos-pm"), "none");
  w->mouseMoved = 1;
  CObject::destroyTree(w->rootView);
  pump.runPending();
  EXPECT_EQ(stored("winpos-pm"), "333 222");
}

TEST_F(Placement, WithoutAPositionIdTheWindowIsNotRealised) {
  CObject* view = nullptr;
  viewtest::ErrorText e(viewtest::build(
      ui, TreeNode{"ui:view", "w",
                   {{"is-root-view", "true"}, {"width", "40"}, {"height", "30"},
                    {"is-window-position-storing-enabled", "true"}, {"is-window-position-stored", "true"}},
                   {rendererNode()}},
      &view));
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Window position ID is empty.");
}

TEST_F(Placement, CursorAlignmentPutsTheWindowBesideThePointer) {
  sharedData->hidInfo.x = 300;
  sharedData->hidInfo.y = 200;
  CWindowRenderer* w = openWindow("c", 100, 50, {}, {{"window-alignment", "cursor"}, {"window-x", "900"}});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(position(w), std::make_pair(305.0, 203.0));
  // An unknown alignment is refused.
  ASSERT_EQ(nullptr, w->rootView->setAttrString(CString("window-alignment"), CString("middle"), true));
  viewtest::ErrorText e(w->alignWindow());
  ASSERT_TRUE(e.failed());
  EXPECT_EQ(e.line(0), "Invalid window alignment 'middle'");
}

TEST_F(Placement, ABottomPopupNearTheBottomOfTheScreenFlipsAboveItsOpener) {
  // The opener window at y 700: its opener view at the top of it (no lower-half rule).
  CWindowRenderer* main = openWindow("main", 300, 100, {placed("ui:view", "opener", 10, 5, 50, 20)},
                                     {{"window-y", "700"}, {"window-x", "100"}});
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(platform(main)->getFrame().y, 700.0);
  // The popup's base: the opener's bottom-left on the screen (725), 200 high: its
  // bottom (925) passes 900 - 50, so it goes above the opener's top (705 - 200).
  CWindowRenderer* popup = openWindow("pop", 80, 200, {},
                                      {{"is-popup-window", "true"}, {"opener", "ui.main.opener"},
                                       {"window-alignment", "bottom"}, {"window-x", "110"}, {"window-y", "725"}});
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(position(popup), std::make_pair(110.0, 505.0));
  // Higher up there is room below: it stays.
  CWindowRenderer* low = openWindow("low", 80, 200, {},
                                    {{"is-popup-window", "true"}, {"opener", "ui.main.opener"},
                                     {"window-alignment", "bottom"}, {"window-x", "110"}, {"window-y", "400"}});
  ASSERT_NE(low, nullptr);
  // The opener lies in the upper half of its window: no flip at 400 + 200 < 850.
  EXPECT_EQ(position(low), std::make_pair(110.0, 400.0));
}

TEST_F(Placement, AStandAloneMainWindowIsCentredOnTheMainScreen) {
  CWindowRenderer* w = openWindow("m", 400, 300, {}, {{"window-alignment", "bottom"}}, {{"is-main-window", "true"}});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->positionX, 520.0);
  EXPECT_NEAR(w->positionY, 312.5, 0.5);
}

}  // namespace
