// Popups of views: the position and width a toggle asks for, closing and re-opening
// by toggling, the records of opened popups, forwarded results, the close of a popup
// when the window it belongs to moves, and the error-message popup.
#include "RenderTestSupport.h"

#include "UI/Windows/CWindowOpener.h"

using namespace rendertest;
using bvk::CAttrValue;
using bvk::CPlatformRect;

namespace {

class Popups : public RenderTree {
 protected:
  double param(const char* name) {
    CAttrValue* v = opener->lastParams.findValue(name);
    return v ? v->toDouble() : -1.0;
  }
  std::string text(const char* name) {
    CAttrValue* v = opener->lastParams.findValue(name);
    return v ? str(v->toText()) : "<none>";
  }
  static CAttrMap toggle(std::vector<std::pair<const char*, const char*>> entries) {
    CAttrMap p;
    for (const auto& e : entries) p.findOrAdd(e.first)->setText(CString(e.second));
    return p;
  }
};

TEST_F(Popups, AToggleOpensBelowTheViewInScreenPoints) {
  bvk::CPlatformScreen screen;
  screen.frame = screen.workArea = CPlatformRect{0, 0, 1920, 1080};
  screen.backingScale = 2.0;
  system.setScreens({screen});
  ASSERT_EQ(nullptr, root->setAttrDouble(CString("VisualScale"), 1.0, true));
  // Total scale 2 (backing 2): the view at y 20, 10 high in design units is at 40,
  // 20 pixels; 150 wide is 300 pixels.
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:view", "button", 10, 20, 150, 10)}, {{"window-y", "100"}});
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->rootView->area->scaleRecord()->total, 2.0);
  CView* button = find("ui.main.button");
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->area->totalRect().y, 40.0);
  CAttrMap p = toggle({{"popup-tag", "test:menu"}, {"shift-y", "5"}, {"extra", "kept"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-toggle"), p));
  ASSERT_EQ(opener->requests.size(), 1u);
  EXPECT_EQ(opener->requests[0], "ui.main.button|test:menu|popup-1||0");
  // y = 40 + 20 + 5 x 2 = 70 pixels: 35 points below the window's top (100).
  EXPECT_EQ(param("window-y"), 35.0 + 100.0);
  EXPECT_EQ(param("window-x"), 10.0 + 0.0);
  EXPECT_EQ(text("popup-width"), "compact");
  EXPECT_EQ(text("opener"), "ui.main.button");
  EXPECT_EQ(text("window-tag"), "test:menu");
  EXPECT_EQ(text("extra"), "kept");
  EXPECT_EQ(text("shift-y"), "<none>");
  // The same width as the view, plus 10 design units: (10 x 2 + 300) / 2.
  CAttrMap same = toggle({{"popup-tag", "test:other"}, {"is-same-width", "true"}, {"width-modif", "10"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-toggle"), same));
  EXPECT_EQ(param("popup-width"), 160.0);
  EXPECT_EQ(opener->requests.back(), "ui.main.button|test:other|popup-2||0");
}

TEST_F(Popups, TogglingTwiceClosesAndAlwaysCreateReopensWithTheNextNumber) {
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:view", "button", 0, 0, 50, 20)});
  ASSERT_NE(w, nullptr);
  CView* button = find("ui.main.button");
  // The popup "opened" by the test opener: a window recorded as the button's local popup.
  CWindowRenderer* popup = openWindow("pop", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.button"}});
  ASSERT_NE(popup, nullptr);
  CAttrMap created = toggle({{"is-local-popup", "1"}, {"window", "ui.pop.window"}, {"window-tag", "test:menu"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-created"), created));
  EXPECT_TRUE(button->localPopupOpen);
  closer->confirm = true;
  // The second toggle closes it and opens nothing.
  CAttrMap p = toggle({{"popup-tag", "test:menu"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-toggle"), p));
  EXPECT_TRUE(opener->requests.empty());
  EXPECT_FALSE(button->localPopupOpen);
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0][0], "ui.pop.window");
  pump.runPending();
  EXPECT_EQ(find("ui.pop"), nullptr);
  // Always-create: the open popup closes and a new one is asked for, numbered on.
  CWindowRenderer* again = openWindow("pop2", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.button"}});
  ASSERT_NE(again, nullptr);
  CAttrMap created2 = toggle({{"is-local-popup", "1"}, {"window", "ui.pop2.window"}, {"window-tag", "test:menu"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-created"), created2));
  CAttrMap always = toggle({{"popup-tag", "test:menu"}, {"is-popup-toggle-always-create", "1"}});
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-toggle"), always));
  ASSERT_EQ(opener->requests.size(), 1u);
  EXPECT_EQ(opener->requests[0], "ui.main.button|test:menu|popup-1|ui.pop2.window|0");
  ASSERT_EQ(nullptr, button->runEvent(CString("popup-toggle"), always));
  EXPECT_EQ(opener->requests.back(), "ui.main.button|test:menu|popup-2|ui.pop2.window|0");
}

TEST_F(Popups, AGlobalPopupIsRecordedByTheTopWindowUnderItsTag) {
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:view", "a", 0, 0, 50, 20), placed("ui:view", "b", 60, 0, 50, 20)});
  ASSERT_NE(w, nullptr);
  CWindowRenderer* popup = openWindow("pop", 50, 40, {}, {{"window-tag", "test:menu"}}, {}, find("ui.main.a"));
  ASSERT_NE(popup, nullptr);
  CAttrMap created = toggle({{"is-local-popup", "0"}, {"window", "ui.main.a.pop.window"}, {"window-tag", "test:menu"}});
  ASSERT_EQ(nullptr, find("ui.main.a")->runEvent(CString("popup-created"), created));
  const CString* entry = w->rootView->popupWindowsByTag.get(CString("test:menu"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(str(*entry), "ui.main.a.pop.window");
  // Another view toggling the tag closes it.
  CAttrMap p = toggle({{"popup-tag", "test:menu"}});
  ASSERT_EQ(nullptr, find("ui.main.b")->runEvent(CString("popup-toggle"), p));
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0][0], "ui.main.a.pop.window");
  EXPECT_TRUE(opener->requests.empty());
  // The window going away takes its entry with it.
  CObject::destroyTree(popup->rootView);
  EXPECT_EQ(w->rootView->popupWindowsByTag.get(CString("test:menu")), nullptr);
}

TEST_F(Popups, AResultIsForwardedToItsTargetAndALoopIsLogged) {
  CWindowRenderer* w = openWindow("main", 300, 200,
                                  {placed("ui:view", "item", 0, 0, 50, 20, {{"popup-result-target", "ui.main.owner"}}),
                                   placed("ui:view", "owner", 60, 0, 50, 20, {{"popup-result-target", "ui.main.owner"}})});
  ASSERT_NE(w, nullptr);
  viewtest::LogCapture log;
  CAttrMap p = toggle({{"index", "3"}});
  // item -> owner (source: item) -> owner again (source: owner): dropped there.
  ASSERT_EQ(nullptr, find("ui.main.item")->runEvent(CString("popup-result"), p));
  int logged = 0;
  for (const std::string& line : log.lines)
    if (line == "Infinite loop caused by popup-result-target // ui.main.owner") ++logged;
  EXPECT_EQ(logged, 1);
}

// A result closes the open popup, except for a view inside that popup (a switch of a
// popup window that cycles its items keeps its own window open).
TEST_F(Popups, AResultClosesTheOpenPopupUnlessItComesFromInsideIt) {
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:view", "button", 0, 0, 50, 20)});
  ASSERT_NE(w, nullptr);
  CWindowRenderer* popup = openWindow("pop", 80, 40, {placed("ui:view", "switch", 0, 0, 50, 20)},
                                      {{"is-popup-window", "true"}, {"opener", "ui.main.button"}});
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(sharedData->getPopupWindow(), popup);
  closer->confirm = true;
  CAttrMap p = toggle({{"index", "1"}});
  ASSERT_EQ(nullptr, find("ui.pop.switch")->runEvent(CString("popup-result"), p));
  EXPECT_TRUE(closer->queues.empty());
  ASSERT_EQ(nullptr, find("ui.main.button")->runEvent(CString("popup-result"), p));
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0][0], "ui.pop.window");
}

TEST_F(Popups, APopupClosesWhenTheWindowItBelongsToMoves) {
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:view", "button", 0, 0, 50, 20)}, {{"window-x", "50"}});
  ASSERT_NE(w, nullptr);
  CWindowRenderer* popup = openWindow("pop", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main.button"}});
  ASSERT_NE(popup, nullptr);
  ASSERT_NE(popup->popupPositionTimer, nullptr);
  EXPECT_EQ(popup->popupAnchorX, 50.0);
  closer->confirm = true;
  // A tick while the main window stays: nothing.
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("popup-position-timer")));
  EXPECT_TRUE(closer->queues.empty());
  platform(w)->setFrame(bvk::CPlatformIntRect{80, 0, 300, 200});
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("popup-position-timer")));
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0][0], "ui.pop.window");
  // The popup's opener hears of it.
  EXPECT_EQ(sharedData->getPopupWindow(), nullptr);
}

TEST_F(Popups, AnErrorIsShownInTheErrorPopupOfTheView) {
  CWindowRenderer* w = openWindow("main", 300, 200,
                                  {placed("ui:view", "v", 0, 0, 50, 20, {{"win-error-message-tag", "test:error"}})});
  ASSERT_NE(w, nullptr);
  CView* v = find("ui.main.v");
  EXPECT_FALSE(v->showError(nullptr, CString("Title"), true));
  EXPECT_TRUE(opener->requests.empty());
  EXPECT_TRUE(v->showError(BVK_ERR(nullptr, "@bvkstr_Test_x_Y Something failed."), CString(" Loading "), false));
  ASSERT_EQ(opener->requests.size(), 1u);
  EXPECT_EQ(text("title"), "Loading");
  EXPECT_EQ(text("title-message"), "Something failed.");
  EXPECT_EQ(param("is-copy-to-clipboard-hidden"), 1.0);
  EXPECT_EQ(text("owner-window"), "ui.main");
  EXPECT_EQ(text("window-tag"), "test:error");
}

// A pop-up that opens while a chain of pop-up windows is open (Settings, and a window
// opened from it) closes the windows of that chain that do not hold its opener: the
// outermost of them, whose close takes the windows inside it along. One opened from
// inside the newest window of the chain closes nothing.
TEST_F(Popups, APopupOpenedBesideTheOpenChainClosesWhatOfItDoesNotHoldItsOpener) {
  const struct {
    const char* opener;  // below ui.mainN
    const char* closed;  // the window the close queue is for, below ui.mainN; null: none
  } cases[] = {
      {"menu", "gear.settings.window"},
      {"gear.settings.list", "gear.settings.edit.colours.window"},
      {"gear.settings.edit.colours.swatch", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string main = "ui.main" + std::to_string(n);
    SCOPED_TRACE(c.opener);
    CWindowRenderer* w = openWindow("main" + std::to_string(n++), 300, 200,
                                    {placed("ui:view", "gear", 0, 0, 20, 20), placed("ui:view", "menu", 30, 0, 20, 20)});
    ASSERT_NE(w, nullptr);
    CWindowRenderer* settings = openWindow(
        "settings", 100, 80, {placed("ui:view", "edit", 0, 0, 40, 20), placed("ui:view", "list", 0, 30, 40, 20)},
        {{"is-popup-window", "true"}, {"opener", main + ".gear"}}, {}, find(main + ".gear"));
    ASSERT_NE(settings, nullptr);
    CWindowRenderer* colours =
        openWindow("colours", 100, 80, {placed("ui:view", "swatch", 0, 0, 40, 20)},
                   {{"is-popup-window", "true"}, {"opener", main + ".gear.settings.edit"}}, {},
                   find(main + ".gear.settings.edit"));
    ASSERT_NE(colours, nullptr);
    ASSERT_EQ(sharedData->getPopupWindow(), colours);
    // The new pop-up as the window opener makes it: created under its opener, then the
    // opener's window hears "popup-changed".
    const std::string openerPath = main + "." + c.opener;
    CWindowRenderer* next = openWindow("next", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", openerPath}}, {},
                                       find(openerPath));
    ASSERT_NE(next, nullptr);
    CAttrMap changed = toggle({{"opener", openerPath.c_str()}, {"popup", (openerPath + ".next").c_str()}});
    ASSERT_EQ(nullptr, find(openerPath)->getWindow()->runEvent(CString("popup-changed"), changed));
    EXPECT_EQ(sharedData->getPopupWindow(), next);
    if (c.closed) {
      ASSERT_EQ(closer->queues.size(), 1u);
      EXPECT_EQ(closer->queues[0][0], main + "." + c.closed);
    } else {
      EXPECT_TRUE(closer->queues.empty());
    }
    closer->queues.clear();
    CObject::destroyTree(w->rootView);
    pump.runPending();
  }
}

}  // namespace
