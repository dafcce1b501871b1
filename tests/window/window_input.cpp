// The window's native input as framework events and their way to the views, on the
// off-screen window system: the wheel threshold, double clicks, the extra buttons, the
// key commands and the key focus, the press/release/cancel protocol, capture, popups
// closed by a press outside, dropped files, and the hover that a move leaves behind.
// The mouse tracking of the window shared data (enter, exit and top orders, deferred
// changes, disabled views, focus, the cursor's hide balance), the views' pointer
// access and the drag tracker.
#include <algorithm>
#include <functional>

#include "InputTestSupport.h"
#include "RenderTestSupport.h"
#include "UI/Controls/CDragInfo.h"
#include "UI/Views/CKeyCodes.h"
#include "UI/Windows/CGlobalSettings.h"

using namespace rendertest;
using bvk::CPoint;
using bvk::CRect;
using bvk::platformButtonLeft;
using bvk::platformButtonRight;
using inputtest::inputLog;
using inputtest::inputTexts;
using inputtest::InputRecord;

namespace {

class InputRouting : public RenderTree {
 protected:
  void SetUp() override {
    RenderTree::SetUp();
    static bool registered = false;
    if (!registered) {
      registered = true;
      viewtest::ErrorText e(bvk::CApplication::registerFactoryTable(inputtest::inputTestTable()));
      ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
    }
    inputLog().clear();
    inputtest::CInputView::hook() = nullptr;
  }
  void TearDown() override {
    inputtest::CInputView::hook() = nullptr;
    RenderTree::TearDown();
  }

  // A window "ui.<name>" whose root view records its input, at (x, y) of the screen.
  CWindowRenderer* window(const std::string& name, int x, int y, int w, int h, std::vector<TreeNode> children,
                          Attrs rootAttrs = {}) {
    Attrs attrs = {{"is-root-view", "true"},
                   {"width", std::to_string(w)},
                   {"height", std::to_string(h)},
                   {"window-x", std::to_string(x)},
                   {"window-y", std::to_string(y)}};
    attrs.insert(attrs.end(), rootAttrs.begin(), rootAttrs.end());
    children.insert(children.begin(), rendererNode());
    CObject* view = nullptr;
    viewtest::ErrorText e(viewtest::build(ui, TreeNode{"test:input-view", name, attrs, std::move(children)}, &view));
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
    pump.runPending();
    inputLog().clear();
    return view ? dynamic_cast<CWindowRenderer*>(view->findObject(CString(".window"))) : nullptr;
  }
  static TreeNode box(const char* name, int x, int y, int w, int h, Attrs more = {}, std::vector<TreeNode> kids = {}) {
    return placed("test:input-view", name, x, y, w, h, std::move(more), std::move(kids));
  }

  void press(CWindowRenderer* w, double x, double y, int32_t button = platformButtonLeft, int32_t clicks = 1) {
    system.injectMouseDown(platform(w), button, x, y, clicks);
    pump.runPending();
  }
  void release(CWindowRenderer* w, double x, double y, int32_t button = platformButtonLeft) {
    system.injectMouseUp(platform(w), button, x, y);
    pump.runPending();
  }
  void move(CWindowRenderer* w, double x, double y) {
    system.injectMouseMove(platform(w), x, y);
    pump.runPending();
  }
  void key(CWindowRenderer* w, int32_t code, uint32_t modifiers) {
    system.setModifiers(modifiers);
    system.injectKey(platform(w), code, true);
    pump.runPending();
    system.setModifiers(0);
  }
  std::vector<const InputRecord*> records(const char* event) {
    std::vector<const InputRecord*> out;
    for (const InputRecord& r : inputLog())
      if (r.event == event) out.push_back(&r);
    return out;
  }
};

TEST_F(InputRouting, TheWheelStepsOnlyFromAHundredthOnAndAlwaysByOne) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100, {box("a", 0, 0, 200, 100)});
  ASSERT_NE(w, nullptr);
  move(w, 50, 40);
  inputLog().clear();
  for (double delta : {0.005, -0.005, 0.0}) {
    system.injectWheel(platform(w), delta);
    pump.runPending();
  }
  EXPECT_TRUE(records("mouse-wheel").empty());
  for (double delta : {-0.02, 3.5}) {
    system.injectWheel(platform(w), delta);
    pump.runPending();
  }
  const auto wheels = records("mouse-wheel");
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0]->view, "a");
  EXPECT_EQ(wheels[0]->intParam("delta"), -1);
  EXPECT_EQ(wheels[1]->intParam("delta"), 1);
  // The wheel goes where a move goes, in view-local pixels.
  EXPECT_EQ(wheels[0]->doubleParam("x"), 50.0);
  EXPECT_EQ(wheels[0]->doubleParam("y"), 40.0);
  // The host's wheel step takes the same way.
  inputLog().clear();
  EXPECT_TRUE(w->injectMouseWheel(true));
  ASSERT_EQ(records("mouse-wheel").size(), 1u);
  EXPECT_EQ(records("mouse-wheel")[0]->intParam("delta"), -1);
}

TEST_F(InputRouting, EvenClickCountsAreDoubleClicksAndExtraButtonsAreXButtons) {
  CWindowRenderer* w = window("main", 100, 50, 200, 100, {box("a", 10, 10, 100, 50)});
  ASSERT_NE(w, nullptr);
  for (int32_t clicks = 1; clicks <= 4; ++clicks) {
    press(w, 130, 80, platformButtonLeft, clicks);
    release(w, 130, 80);
  }
  std::vector<int32_t> doubles;
  for (const InputRecord* r : records("mouse-press")) doubles.push_back(r->intParam("is-double-click"));
  EXPECT_EQ(doubles, (std::vector<int32_t>{0, 1, 0, 1}));
  ASSERT_FALSE(records("mouse-press").empty());
  // View-local: the window's origin and the view's offset come off the screen point.
  EXPECT_EQ(records("mouse-press")[0]->doubleParam("x"), 20.0);
  EXPECT_EQ(records("mouse-press")[0]->doubleParam("y"), 20.0);
  EXPECT_EQ(records("mouse-release").size(), 4u);

  // The two extra buttons (the seam's 3 and 4) are "xbutton" 2 and 1; the middle one
  // is a plain other button.
  inputLog().clear();
  for (int32_t button : {3, 4, 2}) {
    press(w, 130, 80, button);
    release(w, 130, 80, button);
  }
  const auto xpress = records("mouse-xbutton-press");
  ASSERT_EQ(xpress.size(), 2u);
  EXPECT_EQ(xpress[0]->intParam("xbutton"), 2);
  EXPECT_EQ(xpress[1]->intParam("xbutton"), 1);
  EXPECT_EQ(records("mouse-xbutton-release").size(), 2u);
  EXPECT_EQ(records("mouse-press-r").size(), 1u);
  EXPECT_EQ(records("mouse-release-r").size(), 1u);
}

TEST_F(InputRouting, AControlClickIsARightClickUpToItsRelease) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100, {box("a", 0, 0, 200, 100)});
  ASSERT_NE(w, nullptr);
  system.setModifiers(bvk::platformModControl);
  press(w, 30, 30);
  // The drag with Control held still says so; the release comes as the left button's.
  system.injectMouseMove(platform(w), 35, 30);
  system.setModifiers(0);
  release(w, 35, 30);
  EXPECT_EQ(inputTexts("mouse-press-r"), (std::vector<std::string>{"a:mouse-press-r"}));
  EXPECT_EQ(inputTexts("mouse-release-r"), (std::vector<std::string>{"a:mouse-release-r"}));
  EXPECT_TRUE(inputTexts("mouse-press").empty());
  EXPECT_EQ(sharedData->heldButton, '?');
}

TEST_F(InputRouting, KeyCommandsGoToTheFocusViewWithTheirCodes) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100, {box("a", 0, 0, 100, 100, {{"is-focusable", "true"}}),
                                                       box("b", 100, 0, 100, 100)});
  ASSERT_NE(w, nullptr);
  // No focus view yet: the window's own view hears the keys (where a list window steps
  // through its list and Escape closes a pop-up).
  key(w, 'x', 0);
  ASSERT_EQ(records("key-press").size(), 1u);
  EXPECT_EQ(records("key-press")[0]->view, "main");
  press(w, 20, 20);
  release(w, 20, 20);
  EXPECT_EQ(inputTexts("focus"), (std::vector<std::string>{"a:focus"}));
  EXPECT_EQ(bvk::getKeyFocusWindow(), static_cast<bvk::CKeyFocusWindow*>(w));
  EXPECT_EQ(system.getKeyFocusWindow(), platform(w));

  const uint32_t cmd = bvk::platformModCommand, shift = bvk::platformModShift;
  struct Case {
    int32_t code;
    uint32_t modifiers;
    int32_t expected;  // 0: nothing sent
  } cases[] = {
      {'z', cmd, 0xE018},          {'Z', cmd | shift, 0xE019}, {'q', cmd, 0},      {'1', cmd, 0},
      {0xE002, shift, 0xE017},     {0xE002, cmd, 0xE016},      {'a', cmd, 0xE014}, {'v', cmd, 0xE017},
      {0xE00B, cmd, 0xE00B},       {0xE006, 0, 0xE006},        {'k', 0, 'k'},      {0xE00F, 0, 0},
  };
  for (const Case& c : cases) {
    inputLog().clear();
    key(w, c.code, c.modifiers);
    const auto presses = records("key-press");
    if (c.expected == 0) {
      EXPECT_TRUE(presses.empty()) << c.code;
      continue;
    }
    ASSERT_EQ(presses.size(), 1u) << c.code;
    EXPECT_EQ(presses[0]->view, "a");
    EXPECT_EQ(presses[0]->intParam("keycode"), c.expected) << c.code;
  }

  // A press on a view that takes no focus blurs the focus view.
  inputLog().clear();
  press(w, 150, 20);
  release(w, 150, 20);
  EXPECT_EQ(inputTexts("blur"), (std::vector<std::string>{"a:blur"}));
  key(w, 'k', 0);
  ASSERT_EQ(records("key-press").size(), 1u);
  EXPECT_EQ(records("key-press")[0]->view, "main");
}

TEST_F(InputRouting, AReleaseAwayFromThePressCancelsIt) {
  CWindowRenderer* w = window("main", 0, 0, 300, 100,
                              {box("a", 0, 0, 100, 100, {}, {box("child", 10, 10, 40, 40)}), box("b", 150, 0, 100, 100)});
  ASSERT_NE(w, nullptr);
  press(w, 80, 80);
  move(w, 180, 50);
  release(w, 180, 50);
  EXPECT_EQ(inputTexts("mouse-press"), (std::vector<std::string>{"a:mouse-press"}));
  EXPECT_EQ(inputTexts("mouse-cancel"), (std::vector<std::string>{"a:mouse-cancel"}));
  EXPECT_TRUE(inputTexts("mouse-release").empty());

  // Released over a child of the pressed view: the pressed view gets the release.
  inputLog().clear();
  press(w, 80, 80);
  release(w, 20, 20);
  EXPECT_EQ(inputTexts("mouse-release"), (std::vector<std::string>{"a:mouse-release"}));

  // A second button while one is held changes nothing; its release neither.
  inputLog().clear();
  press(w, 80, 80);
  press(w, 80, 80, platformButtonRight);
  release(w, 80, 80, platformButtonRight);
  release(w, 80, 80);
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"a:mouse-press", "a:mouse-release"}));
}

TEST_F(InputRouting, AnInterceptingViewCapturesTheMouseUntilTheRelease) {
  CWindowRenderer* w = window("main", 0, 0, 300, 100,
                              {box("knob", 0, 0, 100, 100, {{"is-intercepting", "true"}}), box("b", 150, 0, 100, 100)});
  ASSERT_NE(w, nullptr);
  press(w, 50, 50);
  EXPECT_EQ(str(sharedData->pressedViewPath), "ui.main.knob");
  move(w, 200, 60);
  move(w, 260, 60);
  release(w, 260, 60);
  std::vector<std::string> moves = inputTexts("mouse-move");
  EXPECT_EQ(moves, (std::vector<std::string>{"knob:mouse-move", "knob:mouse-move"}));
  // Coordinates stay the knob's own, also outside it.
  EXPECT_EQ(records("mouse-move")[1]->doubleParam("x"), 260.0);
  EXPECT_EQ(records("mouse-move")[0]->intParam("button"), 'L');
  EXPECT_EQ(inputTexts("mouse-release"), (std::vector<std::string>{"knob:mouse-release"}));
  EXPECT_TRUE(sharedData->pressedViewPath.isEmpty());
  // Once released, a move goes to the view under the pointer again.
  inputLog().clear();
  move(w, 200, 50);
  EXPECT_EQ(inputTexts("mouse-move"), (std::vector<std::string>{"b:mouse-move"}));
}

TEST_F(InputRouting, APressOutsideAnOpenPopupClosesItBeforeItIsDelivered) {
  CWindowRenderer* main = window("main", 0, 0, 300, 200, {box("opener", 0, 0, 100, 50), box("other", 0, 100, 100, 50)});
  CWindowRenderer* popup = window("pop", 400, 0, 100, 100, {box("item", 0, 0, 100, 50)},
                                  {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}});
  ASSERT_TRUE(main && popup);
  EXPECT_EQ(sharedData->getPopupWindow(), popup);
  press(main, 20, 120);
  const std::vector<std::string> seen = inputTexts();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "pop:close-window");
  EXPECT_EQ(seen[1], "other:mouse-press");
  release(main, 20, 120);

  // Drop-down: press on the opener, release on an item of the popup.
  inputLog().clear();
  press(main, 20, 20);
  release(popup, 420, 20);
  EXPECT_EQ(inputTexts("mouse-release"), (std::vector<std::string>{"item:mouse-release"}));
  // A press inside the popup leaves it open.
  inputLog().clear();
  press(popup, 420, 20);
  EXPECT_TRUE(inputTexts("close-window").empty());
  EXPECT_EQ(inputTexts("mouse-press"), (std::vector<std::string>{"item:mouse-press"}));
}

// A window that closes (a press outside a pop-up closes it) takes the key focus from its
// own view first, as a click elsewhere does, so that an edit there ends and keeps its
// text; a view of another window keeps the focus.
TEST_F(InputRouting, AClosingWindowTakesTheKeyFocusFromItsOwnViewOnly) {
  CWindowRenderer* main = window("main", 0, 0, 300, 200,
                                 {box("opener", 0, 0, 100, 50), box("field", 0, 100, 100, 50, {{"is-focusable", "true"}})});
  const auto popupWith = [&](const char* name) {
    return window(name, 400, 0, 100, 100, {box("item", 0, 0, 100, 50, {{"is-focusable", "true"}})},
                  {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}});
  };
  CWindowRenderer* popup = popupWith("pop");
  ASSERT_TRUE(main && popup);
  press(popup, 420, 20);
  release(popup, 420, 20);
  ASSERT_EQ(str(sharedData->focusViewPath), "ui.pop.item");
  inputLog().clear();
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("perform-close-window")));
  EXPECT_EQ(inputTexts("blur"), (std::vector<std::string>{"item:blur"}));
  EXPECT_TRUE(sharedData->focusViewPath.isEmpty());
  pump.runPending();

  CWindowRenderer* other = popupWith("pop2");
  ASSERT_NE(other, nullptr);
  CView* field = dynamic_cast<CView*>(main->rootView->findObject(CString(".field")));
  ASSERT_NE(field, nullptr);
  viewtest::ErrorText focused(sharedData->setFocusView(field, false));
  ASSERT_FALSE(focused.failed()) << viewtest::allLines(focused);
  ASSERT_EQ(str(sharedData->focusViewPath), "ui.main.field");
  inputLog().clear();
  ASSERT_EQ(nullptr, other->runEventNoParams(CString("perform-close-window")));
  EXPECT_TRUE(inputTexts("blur").empty());
  EXPECT_EQ(str(sharedData->focusViewPath), "ui.main.field");
}

// A click's pending action (a list's click on its selected item, which opens the item's
// edit box after a delay) ends at the next press anywhere in the editor's windows, at a
// key and at a change of the key focus, before they are delivered; a move and the wheel
// leave it.
TEST_F(InputRouting, APressAKeyOrAFocusChangeAnywhereEndsAClicksPendingAction) {
  CWindowRenderer* main = window("main", 0, 0, 300, 100,
                                 {box("list", 0, 0, 100, 100, {{"is-focusable", "true"}}),
                                  box("b", 100, 0, 100, 100, {{"is-focusable", "true"}}), box("c", 200, 0, 100, 100)});
  CWindowRenderer* other = window("other", 400, 0, 100, 100, {box("d", 0, 0, 100, 100)});
  ASSERT_TRUE(main && other);
  CView* list = dynamic_cast<CView*>(main->rootView->findObject(CString(".list")));
  CView* b = dynamic_cast<CView*>(main->rootView->findObject(CString(".b")));
  ASSERT_TRUE(list && b);
  const auto focusOn = [&](CView* v) {
    viewtest::ErrorText e(sharedData->setFocusView(v, false));
    ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
  };
  const auto focusRequest = [&](const char* path) {
    bvk::CAttrMap params;
    params.findOrAdd("key-focus-view")->setText(CString(path));
    viewtest::ErrorText e(main->runEvent(CString("change-key-focus"), params));
    ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
  };
  const struct {
    const char* what;
    std::function<void()> act;
    const char* delivered;  // the action's own event, after the end; empty: the action ends nothing
  } cases[] = {
      {"a press on another view", [&] { press(main, 150, 50); }, "b:mouse-press"},
      {"a press on another view in another window", [&] { press(other, 450, 50); }, "d:mouse-press"},
      {"a press on a view that takes no focus", [&] { press(main, 250, 50); }, "c:mouse-press"},
      {"a right press", [&] { press(main, 250, 50, platformButtonRight); }, "c:mouse-press-r"},
      {"a double click's press", [&] { press(main, 250, 50, platformButtonLeft, 2); }, "c:mouse-press"},
      {"a press on the same view (its release may arm it again)", [&] { press(main, 50, 50); }, "list:mouse-press"},
      {"a key to the view that holds the keys", [&] { key(main, 'k', 0); }, "list:key-press"},
      {"a key that reaches another window", [&] { key(other, bvk::CKeyCodes::keyDown, 0); }, "list:key-press"},
      {"the key focus moving to another view", [&] { focusRequest("ui.main.b"); }, "list:blur"},
      {"the key focus leaving the view for none", [&] { focusRequest(""); }, "list:blur"},
      {"a move", [&] { move(main, 260, 60); }, ""},
      {"the wheel", [&] { system.injectWheel(platform(main), 1.0); pump.runPending(); }, ""},
      {"the key focus asked for where it is", [&] { focusRequest("ui.main.list"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    focusOn(list);
    move(main, 50, 50);
    viewtest::ErrorText armed(sharedData->setPendingClickView(list));
    ASSERT_FALSE(armed.failed()) << viewtest::allLines(armed);
    inputLog().clear();
    c.act();
    const std::vector<std::string> seen = inputTexts();
    const auto cancel = std::find(seen.begin(), seen.end(), "list:cancel-pending-click");
    if (*c.delivered == 0) {
      EXPECT_TRUE(cancel == seen.end()) << "the view heard of an end";
      EXPECT_EQ(str(sharedData->pendingClickViewPath), "ui.main.list");
    } else {
      // The view hears of the end once, before the action's own event.
      const auto delivered = std::find(seen.begin(), seen.end(), c.delivered);
      EXPECT_TRUE(cancel != seen.end()) << "the view did not hear of the end";
      EXPECT_TRUE(delivered != seen.end()) << c.delivered << " was not delivered";
      EXPECT_EQ(std::count(seen.begin(), seen.end(), "list:cancel-pending-click"), cancel != seen.end() ? 1 : 0);
      if (cancel != seen.end() && delivered != seen.end()) {
        EXPECT_LT(cancel - seen.begin(), delivered - seen.begin());
      }
      EXPECT_TRUE(sharedData->pendingClickViewPath.isEmpty());
    }
    for (const int32_t button : {platformButtonLeft, platformButtonRight}) {
      release(main, 50, 50, button);
      release(other, 450, 50, button);
    }
    sharedData->clearPendingClickView(list);
  }

  // One at a time: a view that arms one ends another's; its own, armed again, stays.
  focusOn(list);
  viewtest::ErrorText first(sharedData->setPendingClickView(list));
  ASSERT_FALSE(first.failed());
  inputLog().clear();
  viewtest::ErrorText again(sharedData->setPendingClickView(list));
  ASSERT_FALSE(again.failed());
  EXPECT_TRUE(inputTexts("cancel-pending-click").empty());
  viewtest::ErrorText second(sharedData->setPendingClickView(b));
  ASSERT_FALSE(second.failed());
  EXPECT_EQ(inputTexts("cancel-pending-click"), (std::vector<std::string>{"list:cancel-pending-click"}));
  EXPECT_EQ(str(sharedData->pendingClickViewPath), "ui.main.b");
  // Cleared by another view, it stays; by its own, it goes without a word.
  inputLog().clear();
  sharedData->clearPendingClickView(list);
  EXPECT_EQ(str(sharedData->pendingClickViewPath), "ui.main.b");
  sharedData->clearPendingClickView(b);
  press(main, 250, 50);
  EXPECT_TRUE(inputTexts("cancel-pending-click").empty());
  release(main, 250, 50);
}

TEST_F(InputRouting, DroppedFilesGoToTheNearestViewThatTakesThem) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100,
                              {box("target", 0, 0, 200, 100, {{"is-drop-files-enabled", "true"}},
                                   {box("inner", 10, 10, 50, 50)})},
                              {});
  ASSERT_NE(w, nullptr);
  // The window itself takes drops only when its renderer says so; the off-screen
  // system refuses the drag otherwise.
  EXPECT_FALSE(system.injectDrop(platform(w), {"/tmp/a.cpf"}, 20, 20));
  bvk::CAttrMap params;
  params.findOrAdd("0")->setText(CString("/tmp/a.cpf"));
  params.findOrAdd("1")->setText(CString("/tmp/b.cbf"));
  params.findOrAdd("2")->setText(CString("/tmp/c.cpf"));
  params.findOrAdd("count")->setInt(3);
  params.findOrAdd("x")->setDouble(20.0);
  params.findOrAdd("y")->setDouble(20.0);
  viewtest::ErrorText e(w->runEvent(CString("drop-files"), params));
  ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
  const auto drops = records("drop-files");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0]->view, "target");
  EXPECT_EQ(drops[0]->intParam("count"), 3);
  EXPECT_EQ(str(drops[0]->params.findValue("2")->toText()), "/tmp/c.cpf");
}

TEST_F(InputRouting, TheWindowsDropEventCarriesEveryPathInOrder) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100, {box("target", 0, 0, 200, 100, {{"is-drop-files-enabled", "true"}})},
                              {});
  ASSERT_NE(w, nullptr);
  bvk::CPlatformWindowEvent drop;
  drop.type = bvk::CPlatformWindowEvent::drop;
  drop.paths = {"/a b/one.cpf", "/two.cbf", "/three"};
  drop.x = 30.0;
  drop.y = 40.0;
  system.inject(platform(w), drop);
  pump.runPending();
  const auto drops = records("drop-files");
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0]->intParam("count"), 3);
  EXPECT_EQ(str(drops[0]->params.findValue("0")->toText()), "/a b/one.cpf");
  EXPECT_EQ(str(drops[0]->params.findValue("2")->toText()), "/three");
  EXPECT_EQ(drops[0]->doubleParam("x"), 30.0);
}

TEST_F(InputRouting, AMoveMakesTheViewUnderThePointerTheMouseViewAndLeavingClearsIt) {
  CWindowRenderer* w = window("main", 0, 0, 200, 100, {box("a", 0, 0, 100, 100), box("b", 100, 0, 100, 100)});
  ASSERT_NE(w, nullptr);
  move(w, 20, 20);
  EXPECT_EQ(inputTexts("mouse-enter"), (std::vector<std::string>{"a:mouse-enter", "main:mouse-enter"}));
  EXPECT_TRUE(w->mouseInside);
  inputLog().clear();
  move(w, 150, 20);
  EXPECT_EQ(inputTexts("mouse-exit"), (std::vector<std::string>{"a:mouse-exit"}));
  EXPECT_EQ(inputTexts("mouse-enter"), (std::vector<std::string>{"b:mouse-enter"}));
  inputLog().clear();
  system.injectMouseExit(platform(w));
  pump.runPending();
  EXPECT_EQ(inputTexts("mouse-exit"), (std::vector<std::string>{"b:mouse-exit", "main:mouse-exit"}));
  EXPECT_FALSE(w->mouseInside);
}

// ---- mouse tracking ----------------------------------------------------------------------

class MouseTracking : public InputRouting {
 protected:
  CWindowRenderer* w = nullptr;
  CView *outer = nullptr, *inner = nullptr, *other = nullptr;
  void SetUp() override {
    InputRouting::SetUp();
    w = window("main", 0, 0, 300, 200,
               {box("outer", 0, 0, 150, 150, {}, {box("inner", 10, 10, 50, 50)}), box("other", 200, 0, 50, 50)});
    ASSERT_NE(w, nullptr);
    outer = find("ui.main.outer");
    inner = find("ui.main.outer.inner");
    other = find("ui.main.other");
    ASSERT_TRUE(outer && inner && other);
  }
  void setMouse(CView* v) {
    viewtest::ErrorText e(sharedData->setMouseView(v));
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
  }
};

TEST_F(MouseTracking, EnterExitAndTopEventsFollowTheChainInTheirOrder) {
  setMouse(outer);
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"outer:mouse-enter", "main:mouse-enter", "main:mouse-top-exit",
                                                    "outer:mouse-enter-top"}));
  // Into the child: only the child enters; every ancestor gets "mouse-top-exit".
  inputLog().clear();
  setMouse(inner);
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"inner:mouse-enter", "outer:mouse-top-exit", "main:mouse-top-exit",
                                                    "outer:mouse-exit-top", "inner:mouse-enter-top"}));
  // Back to the parent.
  inputLog().clear();
  setMouse(outer);
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"inner:mouse-exit", "main:mouse-top-exit", "inner:mouse-exit-top",
                                                    "outer:mouse-enter-top"}));
  // Out of every view: the whole chain exits, innermost first.
  inputLog().clear();
  setMouse(nullptr);
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"outer:mouse-exit", "main:mouse-exit", "outer:mouse-exit-top"}));
  EXPECT_EQ(sharedData->mouseViewChain.count, 0);
  // Nothing more when nothing changes.
  inputLog().clear();
  setMouse(nullptr);
  setMouse(other);
  setMouse(other);
  EXPECT_EQ(inputTexts("mouse-enter-top"), (std::vector<std::string>{"other:mouse-enter-top"}));
}

TEST_F(MouseTracking, ADisabledViewIsInTheChainButNeverEnters) {
  viewtest::ErrorText e(inner->setDisabled(true));
  ASSERT_FALSE(e.failed());
  setMouse(inner);
  EXPECT_EQ(inputTexts("mouse-enter"), (std::vector<std::string>{"outer:mouse-enter", "main:mouse-enter"}));
  ASSERT_EQ(sharedData->mouseViewChain.count, 3);
  EXPECT_EQ(str(*sharedData->mouseViewChain[0]), "ui.main.outer.inner");
}

TEST_F(MouseTracking, AChangeAskedForByAHandlerRunsAfterTheCurrentOne) {
  bool once = true;
  inputtest::CInputView::hook() = [&](inputtest::CInputView* v, const std::string& event) {
    if (once && event == "mouse-enter" && v == inner) {
      once = false;
      viewtest::ErrorText e(sharedData->setMouseView(other));
      EXPECT_FALSE(e.failed());
    }
  };
  setMouse(inner);
  const std::vector<std::string> seen = inputTexts();
  ASSERT_FALSE(seen.empty());
  // The first change sends all of its events before the second starts.
  const auto firstOther = std::find(seen.begin(), seen.end(), "other:mouse-enter");
  const auto lastOfFirst = std::find(seen.begin(), seen.end(), "inner:mouse-enter-top");
  ASSERT_NE(firstOther, seen.end());
  ASSERT_NE(lastOfFirst, seen.end());
  EXPECT_LT(lastOfFirst - seen.begin(), firstOther - seen.begin());
  EXPECT_EQ(str(*sharedData->mouseViewChain[0]), "ui.main.other");
}

TEST_F(MouseTracking, FocusGoesOnlyToFocusableViewsAndBlursTheOldOne) {
  viewtest::ErrorText e(outer->setAttrString(CString("is-focusable"), CString("true"), true));
  outer->isFocusable = true;
  viewtest::ErrorText e1(sharedData->setFocusView(outer, true));
  ASSERT_FALSE(e1.failed()) << viewtest::allLines(e1);
  ASSERT_EQ(inputTexts(), (std::vector<std::string>{"outer:focus"}));
  EXPECT_EQ(inputLog()[0].intParam("is-tab"), 1);
  EXPECT_EQ(str(sharedData->focusViewPath), "ui.main.outer");
  EXPECT_EQ(str(sharedData->keyFocusWindowName), "ui.main.window");
  // A view that takes no focus: the old one blurs, the focus path empties.
  inputLog().clear();
  viewtest::ErrorText e2(sharedData->setFocusView(inner, false));
  ASSERT_FALSE(e2.failed());
  EXPECT_EQ(inputTexts(), (std::vector<std::string>{"outer:blur"}));
  EXPECT_TRUE(sharedData->focusViewPath.isEmpty());
}

TEST_F(MouseTracking, TheCursorHideBalanceIsKeptAndAMismatchLogged) {
  viewtest::LogCapture log;
  system.clearLogs();
  outer->showCursor(false);
  outer->showCursor(false);
  outer->showCursor(true);
  EXPECT_TRUE(system.isCursorHidden());
  outer->showCursor(true);
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(system.getCursorLog(), (std::vector<bool>{true, false}));
  // One show too many: logged, and the following hide only balances it.
  outer->showCursor(true);
  bool mismatch = false;
  for (const std::string& line : log.lines)
    mismatch = mismatch || line.rfind("ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data", 0) == 0;
  EXPECT_TRUE(mismatch);
  outer->showCursor(false);
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(sharedData->hidInfo.cursorHideCount, 0);
  // A forced show after hides brings it back at once.
  outer->showCursor(false);
  sharedData->showCursorForced();
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(sharedData->hidInfo.cursorHideCount, 0);
}

TEST_F(MouseTracking, TheInnerBorderAndThePopupBoundTheHitTest) {
  sharedData->hidInfo.x = 20;
  sharedData->hidInfo.y = 20;
  EXPECT_EQ(sharedData->findViewAtMouse(w, false, false), inner);
  sharedData->hidInfo.x = 0;  // on the left edge: outside (the comparison is strict)
  EXPECT_EQ(sharedData->findViewAtMouse(w, false, false), nullptr);
  sharedData->hidInfo.x = 0.5;
  EXPECT_EQ(sharedData->findViewAtMouse(w, false, false), outer);
  EXPECT_EQ(sharedData->findViewAtMouse(nullptr, false, false), nullptr);
}

// ---- pointer access and drag tracking ----------------------------------------------------------

TEST_F(MouseTracking, MousePositionInTheViewWithItsSlack) {
  CPoint p;
  // A view without an open window: (-1, -1).
  CObject* loose = nullptr;
  viewtest::ErrorText e(viewtest::build(ui, TreeNode{"test:input-view", "loose", {{"is-root-view", "true"}}, {}}, &loose));
  ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
  EXPECT_FALSE(dynamic_cast<CView*>(loose)->getMousePos(p, false, true));
  EXPECT_EQ(p.x, -1.0);
  EXPECT_EQ(p.y, -1.0);

  const CRect box = inner->area->totalRect();
  sharedData->hidInfo.y = box.y + 5.0;
  sharedData->hidInfo.x = box.x - 0.005;
  EXPECT_TRUE(inner->getMousePos(p, false, true));
  EXPECT_NEAR(p.x, -0.005, 1e-9);
  sharedData->hidInfo.x = box.x - 0.02;
  EXPECT_FALSE(inner->getMousePos(p, false, true));
  // Without the test: window pixels, and whether the pointer lies in the window.
  sharedData->hidInfo.x = 30.0;
  EXPECT_TRUE(inner->getMousePos(p, false, false));
  EXPECT_EQ(p.x, 30.0);
  sharedData->hidInfo.x = 500.0;
  EXPECT_FALSE(inner->getMousePos(p, false, false));
}

TEST_F(MouseTracking, MovingTheCursorTellsTheDragsFirstAndWarps) {
  system.clearLogs();
  inner->moveMouseCursorTo(CPoint{5.0, 6.0});
  ASSERT_EQ(system.getWarpLog().size(), 1u);
  EXPECT_EQ(system.getWarpLog()[0].x, inner->area->totalRect().x + 5.0);
  EXPECT_EQ(system.getWarpLog()[0].y, inner->area->totalRect().y + 6.0);
  EXPECT_EQ(sharedData->hidInfo.x, system.getWarpLog()[0].x);
  EXPECT_EQ(sharedData->hidInfo.lastX, system.getWarpLog()[0].x);
}

class DragTracking : public MouseTracking {
 protected:
  void SetUp() override {
    MouseTracking::SetUp();
    CObject* made = nullptr;
    viewtest::ErrorText e(viewtest::build(ui, TreeNode{"ui:global-settings", "global-settings",
                                                       {{"shift-key-precision", "1"}}, {}}, &made));
    ASSERT_FALSE(e.failed()) << viewtest::allLines(e);
    settings = dynamic_cast<bvk::CGlobalSettings*>(made);
    ASSERT_NE(settings, nullptr);
  }
  void moveBy(double dx) { sharedData->hidInfo.x += dx; }
  bvk::CGlobalSettings* settings = nullptr;
};

TEST_F(DragTracking, RangeLimitsHoldTheValueWhileTheRawSumLiesBeyond) {
  bvk::CDragInfo drag;
  sharedData->hidInfo.x = 50;
  sharedData->hidInfo.y = 50;
  ASSERT_EQ(drag.start(inner, nullptr, false, false, false), nullptr);
  drag.setLimits(-3.0, 10.0);
  std::vector<double> deltas, values, sums;
  for (double raw : {5.0, 8.0, -6.0, 5.0}) {
    moveBy(raw);
    drag.update(false, false);
    deltas.push_back(drag.item()->deltaX);
    values.push_back(drag.item()->valueX);
    sums.push_back(drag.item()->rawSumX);
  }
  EXPECT_EQ(deltas, (std::vector<double>{5, 5, -6, 6}));
  EXPECT_EQ(values, (std::vector<double>{5, 10, 4, 10}));
  EXPECT_EQ(sums, (std::vector<double>{5, 13, 7, 12}));
  drag.stop();
  EXPECT_EQ(sharedData->hidInfo.updateHandlers.count, 0);
}

TEST_F(DragTracking, ClampAtTheFirstValueLeavesTheDeltas) {
  bvk::CDragInfo drag;
  ASSERT_EQ(drag.start(inner, nullptr, false, false, false), nullptr);
  drag.item()->valueX = 1.2;
  drag.setLimitAtFirstItem();
  EXPECT_TRUE(drag.limitMaxX);
  EXPECT_EQ(drag.maxX, 1.2);
  moveBy(0.3);
  drag.update(false, false);
  EXPECT_NEAR(drag.item()->valueX, 1.2, 1e-12);
  EXPECT_NEAR(drag.item()->deltaX, 0.3, 1e-12);
  moveBy(-0.5);
  drag.update(false, false);
  EXPECT_NEAR(drag.item()->valueX, 0.7, 1e-12);
  EXPECT_NEAR(drag.item()->deltaX, -0.5, 1e-12);
}

TEST_F(DragTracking, StartTwiceRegistersOnceAndAWarpIsNoMovement) {
  bvk::CDragInfo drag;
  ASSERT_EQ(drag.start(inner, nullptr, false, false, false), nullptr);
  ASSERT_EQ(drag.start(inner, nullptr, false, false, false), nullptr);
  EXPECT_EQ(sharedData->hidInfo.updateHandlers.count, 1);
  // The program moves the pointer: the next update sees no movement.
  inner->moveMouseCursorTo(CPoint{40.0, 10.0});
  drag.update(false, false);
  EXPECT_EQ(drag.item()->deltaX, 0.0);
  EXPECT_EQ(drag.item()->deltaY, 0.0);
}

TEST_F(DragTracking, TheCursorHidesDuringTheDragAndComesBackOnce) {
  system.clearLogs();
  bvk::CDragInfo drag;
  ASSERT_EQ(drag.start(inner, nullptr, true, true, true), nullptr);
  sharedData->hidInfo.y += 4;
  drag.update(false, false);
  EXPECT_TRUE(system.isCursorHidden());
  drag.stop();
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(system.getCursorLog(), (std::vector<bool>{true, false}));
  ASSERT_EQ(system.getWarpLog().size(), 1u);  // back to where the drag started
  // Tablet mode: never hidden, never moved.
  system.clearLogs();
  settings->tabletMode = true;
  ASSERT_EQ(drag.start(inner, nullptr, true, true, true), nullptr);
  sharedData->hidInfo.y += 4;
  drag.update(false, false);
  drag.stop();
  EXPECT_TRUE(system.getCursorLog().empty());
  EXPECT_TRUE(system.getWarpLog().empty());
}

}  // namespace
