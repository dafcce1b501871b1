// The window shared data with real windows: registration, modal blocking, the close
// queue of a window tree, the main window going (the process is the host's), the
// popup, the modal event stepping, the opener hand-off, the status line's hint and the
// cursor balance.
#include "RenderTestSupport.h"

using namespace rendertest;

namespace {

class SharedWindows : public RenderTree {
 protected:
  std::vector<std::string> windowList() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < sharedData->windowList.count; ++i) out.push_back(str(*sharedData->windowList[i]));
    return out;
  }
  int blocked(const char* view) { return find(view)->getAttrInt("is-blocked"); }
};

TEST_F(SharedWindows, WindowsRegisterOnInitAndGoWhenTheyLeaveTheTree) {
  CWindowRenderer* main = openWindow("main", 200, 100, {}, {}, {{"is-main-window", "true"}});
  CWindowRenderer* tool = openWindow("tool", 100, 80, {});
  ASSERT_NE(main, nullptr);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(windowList(), (std::vector<std::string>{"ui.main.window", "ui.tool.window"}));
  EXPECT_EQ(sharedData->getMainWindow(), main);
  EXPECT_EQ(find("ui.main")->getAttrString("window"), CString("ui.main.window"));
  EXPECT_EQ(system.getWindowCount(), 2);
  CObject::destroyTree(find("ui.tool"));
  EXPECT_EQ(windowList(), (std::vector<std::string>{"ui.main.window"}));
  EXPECT_EQ(system.getWindowCount(), 1);
}

TEST_F(SharedWindows, RegisteringTwiceListsTwiceAndRemovingTakesOneEntry) {
  CWindowRenderer* w = openWindow("w", 100, 80, {});
  ASSERT_EQ(nullptr, sharedData->addWindow(w));
  EXPECT_EQ(windowList(), (std::vector<std::string>{"ui.w.window", "ui.w.window"}));
  ASSERT_EQ(nullptr, sharedData->removeWindow(w));
  EXPECT_EQ(windowList(), (std::vector<std::string>{"ui.w.window"}));
}

TEST_F(SharedWindows, TheNewestModalWindowAndItsPopupsStayUnblocked) {
  openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  EXPECT_EQ(blocked("ui.main"), 0);
  openWindow("older", 200, 100, {}, {{"is-modal-window", "true"}});
  EXPECT_EQ(blocked("ui.main"), 1);
  EXPECT_EQ(blocked("ui.older"), 0);
  CWindowRenderer* newer = openWindow("newer", 200, 100, {}, {{"is-modal-window", "true"}});
  // A popup opened inside the newer modal window.
  openWindow("popup", 80, 60, {}, {{"is-popup-window", "true"}}, {}, find("ui.newer"));
  EXPECT_EQ(blocked("ui.main"), 1);
  EXPECT_EQ(blocked("ui.older"), 1);
  EXPECT_EQ(blocked("ui.newer"), 0);
  EXPECT_EQ(blocked("ui.newer.popup"), 0);
  // The newer one goes: the older modal window is the top one again.
  CObject::destroyTree(newer->rootView);
  EXPECT_EQ(blocked("ui.main"), 1);
  EXPECT_EQ(blocked("ui.older"), 0);
  CObject::destroyTree(find("ui.older"));
  EXPECT_EQ(blocked("ui.main"), 0);
}

TEST_F(SharedWindows, ClosingAWindowQueuesItsModalWindowsFirstNewestFirst) {
  CWindowRenderer* main = openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  CView* mainView = main->rootView;
  openWindow("a", 80, 60, {}, {}, {}, mainView);
  openWindow("m", 80, 60, {}, {{"is-modal-window", "true"}}, {}, mainView);
  openWindow("b", 80, 60, {}, {}, {}, mainView);
  openWindow("other", 80, 60, {});
  ASSERT_EQ(nullptr, main->runEventNoParams(CString("close-window")));
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0], (std::vector<std::string>{"ui.main.window", "ui.main.m", "ui.main.b", "ui.main.a", "ui.main"}));
}

TEST_F(SharedWindows, AClosedStandAloneMainWindowOnlyLeavesTheMainWindowEmpty) {
  closer->confirm = true;
  CWindowRenderer* main = openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  ASSERT_EQ(main->platformWindow->getKind(), bvk::CPlatformWindowKind::main);
  ASSERT_EQ(nullptr, main->runEventNoParams(CString("close-window")));
  // Hidden and torn down at once; the root view goes through its bridge.
  EXPECT_EQ(main->platformWindow.get(), nullptr);
  EXPECT_EQ(system.getWindowCount(), 0);
  pump.runPending();
  EXPECT_EQ(find("ui.main"), nullptr);
  EXPECT_TRUE(sharedData->mainWindowPath.isEmpty());
  EXPECT_TRUE(sharedData->windowList.empty());
  EXPECT_FALSE(sharedData->runModalEvents(false, 0));
}

TEST_F(SharedWindows, CloseAppClosesAStandAloneMainWindowButNotAnEmbeddedOne) {
  CWindowRenderer* main = openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  CWindowRenderer* tool = openWindow("tool", 100, 80, {});
  ASSERT_EQ(nullptr, tool->runEventNoParams(CString("close-app")));
  ASSERT_EQ(closer->queues.size(), 1u);
  EXPECT_EQ(closer->queues[0][0], "ui.main.window");
  main->embedded = 1;
  ASSERT_EQ(nullptr, tool->runEventNoParams(CString("close-app")));
  EXPECT_EQ(closer->queues.size(), 1u);
}

TEST_F(SharedWindows, AnEmbeddedMainWindowLivesInTheHostsWindow) {
  const uint64_t host = system.addHostParent(bvk::CPlatformRect{100, 100, 640, 480});
  ASSERT_EQ(nullptr, root->setAttrPointer(CString("ParentWindow"), reinterpret_cast<void*>(uintptr_t(host)), true));
  CWindowRenderer* main = openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  ASSERT_NE(main->platformWindow.get(), nullptr);
  EXPECT_EQ(main->embedded, 1);
  EXPECT_EQ(main->platformWindow->getKind(), bvk::CPlatformWindowKind::embedded);
  EXPECT_EQ(main->getWindowIntRect().x, 0);
  // A popup of an embedded editor floats free.
  CWindowRenderer* popup = openWindow("p", 50, 40, {}, {{"is-popup-window", "true"}}, {}, main->rootView);
  EXPECT_EQ(popup->platformWindow->getKind(), bvk::CPlatformWindowKind::popup);
  EXPECT_EQ(platform(popup)->getParentWindow(), nullptr);
  // The host destroys its window: the window asks to close.
  system.removeHostParent(host);
  pump.runPending();
  ASSERT_FALSE(closer->queues.empty());
  EXPECT_EQ(closer->queues.back()[0], "ui.main.window");
}

TEST_F(SharedWindows, PopupsOfAStandAloneWindowAreItsChildWindows) {
  CWindowRenderer* main = openWindow("main", 300, 200, {}, {}, {{"is-main-window", "true"}});
  CWindowRenderer* popup = openWindow("p", 50, 40, {}, {{"is-popup-window", "true"}, {"opener", "ui.main"}}, {},
                                      main->rootView);
  EXPECT_EQ(platform(popup)->getParentWindow(), platform(main));
  EXPECT_EQ(sharedData->getPopupWindow(), popup);
  EXPECT_EQ(sharedData->getPopupView(), popup->rootView);
  EXPECT_EQ(str(sharedData->popupOpenerPath), "ui.main");
  EXPECT_EQ(popup->findTopWindow(), main);
  // Deactivated, then reactivated from a window inside the popup.
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("deactivate-window")));
  EXPECT_EQ(popup->getAttrInt("popup-deactivated"), 1);
  ASSERT_EQ(nullptr, popup->runEventNoParams(CString("activate-window")));
  EXPECT_EQ(popup->getAttrInt("popup-deactivated"), 0);
  // "popup-close" from the main window closes it.
  closer->confirm = true;
  viewtest::ErrorText closed(main->runEventNoParams(CString("popup-close")));
  ASSERT_FALSE(closed.failed()) << viewtest::allLines(closed);
  EXPECT_EQ(sharedData->getPopupWindow(), nullptr);
  EXPECT_TRUE(sharedData->popupOpenerPath.isEmpty());
}

TEST_F(SharedWindows, ModalEventSteppingHandsEventsOverOneByOne) {
  CWindowRenderer* w = openWindow("w", 100, 80, {});
  for (int i = 0; i < 3; ++i) system.injectMouseExit(w->platformWindow.get());
  w->mouseInside = 1;
  EXPECT_TRUE(sharedData->runModalEvents(false, 2));
  EXPECT_EQ(system.getQueuedEventCount(), 1);
  EXPECT_EQ(w->mouseInside, 0);
  EXPECT_TRUE(sharedData->runModalEvents(true, 5));
  EXPECT_EQ(system.getQueuedEventCount(), 0);
  // Waiting finds nothing: false.
  EXPECT_FALSE(sharedData->runModalEvents(true, 1));
  // Inside a dispatched event: true at once, nothing dispatched.
  system.injectMouseExit(w->platformWindow.get());
  sharedData->eventDispatch = 1;
  EXPECT_TRUE(sharedData->runModalEvents(false, 5));
  EXPECT_EQ(system.getQueuedEventCount(), 1);
  sharedData->eventDispatch = 0;
}

TEST_F(SharedWindows, APerformedCloseDuringModalSteppingWaitsForTheEventToEnd) {
  CWindowRenderer* w = openWindow("w", 100, 80, {});
  sharedData->eventDispatch = 1;
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("perform-close-window")));
  EXPECT_EQ(w->closePending, 1);
  EXPECT_FALSE(platform(w)->isVisible());
  sharedData->eventDispatch = 0;
  EXPECT_FALSE(sharedData->runModalEvents(false, 0));  // the only window is closing
  pump.runPending();
  EXPECT_EQ(find("ui.w"), nullptr);
}

TEST_F(SharedWindows, OpeningGoesToTheOpenerAndUniqueNamesFindWindows) {
  openWindow("w", 100, 80, {}, {{"unique-name", "preset-manager"}});
  CAttrMap params;
  ASSERT_EQ(nullptr, sharedData->openWindow(CString("ui.w"), CString("tpl"), CString("popup-1"), params,
                                            CString("ui.old"), true));
  EXPECT_EQ(opener->requests, (std::vector<std::string>{"ui.w|tpl|popup-1|ui.old|1"}));
  EXPECT_EQ(sharedData->findWindowByUniqueName(CString("preset-manager")), find<CWindowRenderer>("ui.w.window"));
  EXPECT_EQ(sharedData->findWindowByUniqueName(CString("nothing")), nullptr);
}

// A window without a status line of its own (a settings window over the editor) shows
// its hints in the main window's; the main window's status keeps no hint of a view or a
// window that went.
TEST_F(SharedWindows, AWindowWithoutAStatusLineShowsItsHintsInTheMainWindowsAndNoneOfAViewThatWent) {
  using viewtest::placed;
  openWindow("main", 300, 200,
             {placed("ui:view", "button", 10, 10, 60, 20, {{"hint", "Opens the other window"}}),
              placed("ui:view", "status", 0, 180, 300, 20, {{"title", ""}})},
             {{"window-status-path", "status"}}, {{"is-main-window", "true"}});
  CView* button = dynamic_cast<CView*>(find("ui.main.button"));
  ASSERT_NE(button, nullptr);
  auto status = [&] { return str(find("ui.main.status")->getAttrString("title")); };
  ASSERT_EQ(nullptr, sharedData->changeHintView(button, nullptr));
  EXPECT_EQ(status(), "Opens the other window");
  // A window of its own, without a status line, over which the pointer moves on.
  openWindow("other", 200, 100, {placed("ui:view", "field", 10, 10, 60, 20, {{"hint", "A field of the other"}})},
             {{"is-popup-window", "true"}});
  ASSERT_EQ(nullptr, sharedData->changeHintView(dynamic_cast<CView*>(find("ui.other.field")), nullptr));
  EXPECT_EQ(status(), "A field of the other") << "the main window's status does not show the other's hint";
  EXPECT_EQ(str(find("ui.other")->getAttrString("title")), "") << "the hint went into the other window's title";
  // The pointer back on the button, then on the field again.
  ASSERT_EQ(nullptr, sharedData->changeHintView(button, nullptr));
  EXPECT_EQ(status(), "Opens the other window");
  ASSERT_EQ(nullptr, sharedData->changeHintView(dynamic_cast<CView*>(find("ui.other.field")), nullptr));
  EXPECT_EQ(status(), "A field of the other");
  // That window goes and the pointer is nowhere: empty.
  CObject::destroyTree(find("ui.other"));
  ASSERT_EQ(nullptr, sharedData->changeHintView(nullptr, nullptr));
  EXPECT_EQ(status(), "") << "the main window's status keeps the hint of a window that went";
  // The button's hint again, then the button goes: the status forgets its hint.
  ASSERT_EQ(nullptr, sharedData->changeHintView(button, nullptr));
  EXPECT_EQ(status(), "Opens the other window");
  CObject::destroyTree(button);
  ASSERT_EQ(nullptr, sharedData->changeHintView(nullptr, nullptr));
  EXPECT_EQ(status(), "");
}

TEST_F(SharedWindows, TheCursorIsHiddenWhileHidesOutnumberShows) {
  sharedData->showCursor(false);
  sharedData->showCursor(false);
  EXPECT_EQ(system.getCursorLog(), (std::vector<bool>{true}));
  sharedData->showCursor(true);
  sharedData->showCursor(true);
  EXPECT_EQ(system.getCursorLog(), (std::vector<bool>{true, false}));
  {
    viewtest::LogCapture log;
    sharedData->showCursor(true);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data");
  }
  // -1: a hide brings the count to 0, which shows nothing new.
  sharedData->showCursor(false);
  EXPECT_EQ(system.getCursorLog().size(), 2u);
  sharedData->showCursor(false);
  {
    viewtest::LogCapture log;
    sharedData->showCursorForced();
    EXPECT_EQ(log.lines.size(), 1u);
  }
  EXPECT_FALSE(system.isCursorHidden());
  EXPECT_EQ(sharedData->hidInfo.cursorHideCount, 0);
}

}  // namespace
