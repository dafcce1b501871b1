// Window-drag frames: a drag moves the window by the pointer's movement and the release
// brings it back onto the screen; a frame of a window that cannot be dragged only runs
// its commands; the status line changes sides; the error window copies its message.
#include "RenderTestSupport.h"

#include "Core/System/CSystem.h"
#include "Platform/CClipboard.h"
#include "UI/Controls/CWinDrag.h"

using namespace rendertest;

namespace {

class DragFrames : public RenderTree {
 protected:
  CWindowRenderer* frameWindow(const char* tag, const char* name, Attrs attrs) {
    attrs.insert(attrs.begin(), {{"is-root-view", "true"}, {"width", "200"}, {"height", "100"}});
    CObject* view = nullptr;
    viewtest::ErrorText e(viewtest::build(ui, TreeNode{tag, name, attrs, {rendererNode()}}, &view));
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
    pump.runPending();
    return view ? dynamic_cast<CWindowRenderer*>(view->findObject(CString(".window"))) : nullptr;
  }
  void pointerAt(double x, double y) {
    sharedData->hidInfo.x = x;
    sharedData->hidInfo.y = y;
  }
  static void event(CObject* o, const char* name) {
    CAttrMap p;
    viewtest::ErrorText e(o->runEvent(CString(name), p));
    EXPECT_FALSE(e.failed()) << viewtest::allLines(e);
  }
};

TEST_F(DragFrames, ADragMovesTheWindowByThePointersMovementThenOntoTheScreen) {
  CWindowRenderer* w = frameWindow("ui:window-drag", "d", {{"is-window-draggable", "true"}, {"window-x", "100"}, {"window-y", "5"}});
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(nullptr, w->runEventNoParams(CString("update-window-origin")));
  ASSERT_EQ(w->getAttrDouble("actual-y"), 5.0);
  bvk::CWinDrag* frame = find<bvk::CWinDrag>("ui.d");
  ASSERT_NE(frame, nullptr);
  pointerAt(150, 40);
  event(frame, "mouse-press");
  EXPECT_TRUE(frame->dragging);
  pointerAt(180, 28);
  event(frame, "mouse-move");
  EXPECT_EQ(platform(w)->getFrame().x, 130.0);
  EXPECT_EQ(platform(w)->getFrame().y, -7.0);
  event(frame, "mouse-release");
  EXPECT_FALSE(frame->dragging);
  EXPECT_EQ(platform(w)->getFrame().x, 130.0);
  EXPECT_EQ(platform(w)->getFrame().y, 0.0);
}

TEST_F(DragFrames, AFrameOfAWindowThatCannotBeDraggedNeverMovesIt) {
  CWindowRenderer* w = frameWindow("ui:window-drag", "d", {{"window-x", "100"}, {"window-y", "50"}});
  ASSERT_NE(w, nullptr);
  bvk::CWinDrag* frame = find<bvk::CWinDrag>("ui.d");
  pointerAt(150, 60);
  event(frame, "mouse-press");
  EXPECT_FALSE(frame->dragging);
  pointerAt(250, 160);
  event(frame, "mouse-move");
  event(frame, "mouse-release");
  EXPECT_EQ(platform(w)->getFrame().x, 100.0);
  EXPECT_EQ(platform(w)->getFrame().y, 50.0);
}

TEST_F(DragFrames, TheStatusLineChangesSidesOnEveryEnter) {
  CWindowRenderer* w = openWindow("main", 300, 200, {placed("ui:status-line-controller", "status", 0, 0, 300, 20, {{"placement", "top"}})});
  ASSERT_NE(w, nullptr);
  CView* status = find("ui.main.status");
  ASSERT_NE(status, nullptr);
  for (const char* expected : {"bottom", "top", "bottom"}) {
    event(status, "mouse-enter");
    EXPECT_EQ(str(status->getAttrString("placement")), expected);
  }
  ASSERT_EQ(nullptr, status->setAttrString(CString("placement"), CString("left"), true));
  event(status, "mouse-enter");
  EXPECT_EQ(str(status->getAttrString("placement")), "bottom");
}

TEST_F(DragFrames, TheErrorWindowCopiesItsMessage) {
  bvk::CClipboardMemory clipboard;
  bvk::CClipboard* previous = bvk::CClipboard::setCurrent(&clipboard);
  CWindowRenderer* w = frameWindow("ui:win-error-message", "err", {{"title-message", "Unable to load the bank."}});
  ASSERT_NE(w, nullptr);
  event(find("ui.err"), "copy-to-clipboard");
  CString text;
  bvk::CSystem::getClipboardText(text);
  EXPECT_EQ(str(text), "Unable to load the bank.");
  ASSERT_EQ(nullptr, find("ui.err")->setAttrString(CString("title-message"), CString(), true));
  event(find("ui.err"), "copy-to-clipboard");
  bvk::CSystem::getClipboardText(text);
  EXPECT_EQ(str(text), "");
  bvk::CClipboard::setCurrent(previous);
}

}  // namespace
