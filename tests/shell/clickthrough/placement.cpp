// Where the windows open: Routing centred over the editor, Global settings over Settings
// so that only its own title bar shows. Where the windows with a title bar stand among
// the windows of other programs, and where their title bars' drags put them, on a bare X
// server and under a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"
#include "x11/OtherApplication.h"

namespace placementcases {

using namespace clickthrough;

TEST_F(ClickThrough, RoutingOpensCentredOverTheEditorAndGlobalSettingsCoversSettings) {
  // Routing (I/O), the editor at 100 %: 570 x 284 at (kEditorX, kEditorY).
  const TopWindow routing = openBy(427, 41);
  ASSERT_NE(routing.id, 0u) << "Routing did not open";
  EXPECT_LE(std::abs(routing.x + routing.width / 2 - (kEditorX + 570 / 2)), 1)
      << "Routing at x " << routing.x << ", " << routing.width << " wide";
  EXPECT_LE(std::abs(routing.y + routing.height / 2 - (kEditorY + 284 / 2)), 1)
      << "Routing at y " << routing.y << ", " << routing.height << " high";
  if (HasFailure()) keepPicture("routing-placed");
  ASSERT_TRUE(closeAll());

  // Settings, then its Global settings button: the new window lies over Settings whole.
  park();
  const TopWindow settings = openBy(525, 15);
  ASSERT_NE(settings.id, 0u) << "Settings did not open";
  const TopWindow global = openIn(settings, 70, 155, {settings});
  ASSERT_NE(global.id, 0u) << "Global settings did not open";
  EXPECT_EQ(global.x, settings.x);
  EXPECT_EQ(global.y, settings.y) << "Settings' title bar shows above Global settings'";
  EXPECT_GE(global.width, settings.width);
  EXPECT_GE(global.height, settings.height);
  if (HasFailure()) keepPicture("global-settings-placed");
  ASSERT_TRUE(closeAll());
}

}  // namespace placementcases

// The windows with a title bar among the windows of other programs, on a bare X server and
// under a window manager (openbox, skipped when it is not installed): each stays above
// the host's window by being transient for it, and for nothing more; another
// application's window, clicked, comes above a window that stays open, and a click back
// on that window's title bar gives it the keys again. Each follows the drags of its title
// bar exactly, also after a window manager moved it.
namespace placementdesks {

using namespace clickthrough;

// A window with a title bar and how it opens: a click at editor pixels, first in a window
// of its own when parentX says so (then at that window's pixels).
struct TitledCase {
  const char* name;
  int parentX, parentY;  // the opener of the window that holds its opener; 0: the editor
  int x, y;              // its opener
};

const TitledCase kTitled[] = {
    {"settings", 0, 0, 525, 15},
    {"routing", 0, 0, 427, 41},
    {"preset manager", 0, 0, 551, 15},
    {"colours", 525, 15, 167, 93},
    {"routing presets", 427, 41, 341, 217},
    {"global settings", 525, 15, 70, 155},
    {"change history", 525, 15, 212, 155},
};

class Desktop : public OnDesk {
 protected:

  // Editor pixels of a point on the screen (the window manager may have moved the
  // editor's window from where it was put).
  void toEditor(int& x, int& y) {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    x -= ox;
    y -= oy;
  }
  void moveOnScreen(int x, int y) {
    toEditor(x, y);
    editor->moveTo(x, y);
  }

  // Opens the case's window as a user does (id 0, and a failure, when it did not open);
  // the window it opened from, when it opens from one, in parent.
  TopWindow openTitled(const TitledCase& c, TopWindow* parent = nullptr) {
    TopWindow from;
    if (c.parentX) {
      from = openBy(c.parentX, c.parentY);
      if (parent) *parent = from;
      if (from.id == 0) return from;
    }
    return c.parentX ? openIn(from, c.x, c.y, {from}) : openBy(c.x, c.y);
  }
  // A click on a window's title bar, which gives it the keyboard (waited for).
  bool clickTitleBar(const TopWindow& w, const std::string& what) {
    moveOnScreen(w.x + 20, w.y + 8);
    editor->press(1);
    editor->release(1);
    return waitUntil(what + " taking the keys", [&] { return editor->keyboardIn(w.id); });
  }
  // The window on the screen now with that id (id 0 when it is not open).
  TopWindow current(unsigned long id) {
    for (const TopWindow& w : windows())
      if (w.id == id) return w;
    return TopWindow{};
  }
};

TEST_P(Desktop, ATitledWindowStaysAboveTheHostAloneAndLetsAnotherApplicationAboveIt) {
  const bool underManager = GetParam() == Desk::openbox;
  for (const TitledCase& c : kTitled) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open";
    TopWindow parent;
    const TopWindow w = openTitled(c, &parent);
    ASSERT_NE(w.id, 0u) << c.name << " did not open";
    // Above the host's window as its dialog (the window it opened from too), and above
    // nothing else.
    for (const TopWindow& o : windows()) {
      EXPECT_EQ(o.transientFor, editor->parentWindow());
      EXPECT_EQ(std::count(o.states.begin(), o.states.end(), "_NET_WM_STATE_ABOVE"), 0)
          << "a window floats above every other program's windows";
    }
    if (!c.parentX) {
      ASSERT_TRUE(closeAll()) << "a window stays open";
      continue;
    }
    // Another application's window over the lower right part of the window the case's
    // window opened from, clicked there: the case's window closes as at any click
    // outside, the one it opened from stays, below the other application's.
    const std::vector<TopWindow> ours = windows();
    ASSERT_EQ(ours.size(), 2u);
    ASSERT_TRUE(isOpen(parent)) << "the window " << c.name << " opened from closed";
    const int ox = parent.x + parent.width / 2, oy = parent.y + parent.height / 2;
    const unsigned long other = editor->openOtherWindow(ox, oy, 400, 300);
    ASSERT_EQ(editor->waitFor("another application's window on the screen",
                              [&] { return editor->isShown(other); }),
              "");
    // Clicked where it shows whatever lies above: beside every window of ours.
    auto beside = [&](int x, int y) {
      return std::none_of(ours.begin(), ours.end(), [&](const TopWindow& o) {
        return x >= o.x && x < o.x + o.width && y >= o.y && y < o.y + o.height;
      });
    };
    int cx = ox + 380, cy = oy + 280;
    while (!beside(cx, cy) && cy > oy + 40) cy -= 20;
    moveOnScreen(cx, cy);
    editor->press(1);
    editor->release(1);
    EXPECT_EQ(editor->waitFor("the click on another application's window", [&] {
      return !isOpen(w) && (underManager ? editor->activeWindow() == other : editor->isAbove(other, parent.id));
    }), "");
    ASSERT_TRUE(isOpen(parent)) << "the window " << c.name << " opened from closed";
    if (!editor->isAbove(other, parent.id) || std::getenv("KB_PICS")) keepPicture(std::string("above ") + c.name);
    EXPECT_TRUE(editor->isAbove(other, parent.id)) << "another application's window stays below our window";
    // A click on its title bar gives it the keys back: Escape closes it, and it alone
    // was open then.
    ASSERT_TRUE(clickTitleBar(parent, "the window " + std::string(c.name) + " opened from"));
    ASSERT_EQ(windows().size(), 1u);
    ASSERT_TRUE(isOpen(parent)) << "the window " << c.name << " opened from closed";
    key("Escape");
    EXPECT_TRUE(waitClosed(parent, "Escape: the window " + std::string(c.name) + " opened from"));
    editor->closeOtherWindow(other);
    park();
    ASSERT_TRUE(closeAll()) << "a window stays open";
  }
}

// Another application taking the keyboard (a window manager gives the keys to a window
// that opens, or the user gives them to it, or it takes them itself) closes no window
// with a title bar, neither the one that had the keys nor the one it opened from: a
// window closes at a click outside it, as a pop-up list does. A click on the other
// application a while after the keys went there then closes the window that had them,
// and it alone: the one it opened from, the open pop-up again, heard nothing of the keys.
TEST_P(Desktop, ATitledWindowStaysOpenWhileAnotherApplicationHasTheKeyboard) {
  const bool underManager = GetParam() == Desk::openbox;
  for (const TitledCase& c : kTitled) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open";
    TopWindow parent;
    const TopWindow w = openTitled(c, &parent);
    ASSERT_NE(w.id, 0u) << c.name << " did not open";
    // The keys given to it as to the other application below (a click would have the
    // editor ask for them too, which a busy machine may do only after the other took them).
    giveKeyboardTo(editor->display(), w.id, underManager);
    ASSERT_EQ(editor->waitFor(std::string(c.name) + " taking the keys", [&] { return editor->keyboardIn(w.id); }), "");
    // Away from every window of ours, at the screen's lower left corner.
    const unsigned long other = editor->openOtherWindow(10, kScreenHeight - 130, 300, 120);
    ASSERT_EQ(editor->waitFor("another application's window on the screen", [&] { return editor->isShown(other); }),
              "");
    giveKeyboardTo(editor->display(), other, underManager);
    ASSERT_EQ(editor->waitFor("another application taking the keys", [&] { return editor->keyboardIn(other); }), "");
    // Longer than the closing of a deactivated window takes (a tenth of a second, and
    // its close).
    run(1.5);
    if (!isOpen(w) || std::getenv("KB_PICS")) keepPicture(std::string("keys elsewhere ") + c.name);
    ASSERT_TRUE(isOpen(w)) << c.name << " closed while another application had the keyboard";
    if (c.parentX) {
      ASSERT_TRUE(isOpen(parent)) << "the window " << c.name << " opened from closed";
    }
    moveOnScreen(150, kScreenHeight - 60);
    editor->press(1);
    editor->release(1);
    ASSERT_TRUE(waitClosed(w, std::string("a click on another application: ") + c.name));
    if (c.parentX) {
      run(1.5);
      ASSERT_TRUE(isOpen(parent)) << "the window " << c.name << " opened from closed";
      ASSERT_TRUE(clickTitleBar(parent, "the window " + std::string(c.name) + " opened from"));
      key("Escape");
      EXPECT_TRUE(waitClosed(parent, "Escape: the window " + std::string(c.name) + " opened from"));
    }
    editor->closeOtherWindow(other);
    park();
    ASSERT_TRUE(closeAll()) << "a window stays open";
  }
}

// Each drag starts where the window is: moved first with Alt held (under a window manager
// the manager's own move, which the editor does not see; on a bare server the editor's
// drag), then twice by its title bar, the second drag at once after the first.
TEST_P(Desktop, ATitledWindowFollowsADragOfItsTitleBarExactly) {
  for (const TitledCase& c : kTitled) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open";
    const TopWindow w = openTitled(c);
    ASSERT_NE(w.id, 0u) << c.name << " did not open";
    // Where the window is (its corner, as far as the corner of its first place), within a
    // pixel of (dx, dy) from there.
    auto movedBy = [&](int dx, int dy) {
      const TopWindow now = current(w.id);
      return now.id != 0 && std::abs(now.x - w.x - dx) <= 1 && std::abs(now.y - w.y - dy) <= 1;
    };
    auto where = [&] {
      const TopWindow now = current(w.id);
      return " moved by (" + std::to_string(now.x - w.x) + ", " + std::to_string(now.y - w.y) + ")";
    };
    // Pressed at (x, y) on the screen, moved in steps by (dx, dy) as a hand moves, held
    // until the window followed, let go.
    auto dragFollowed = [&](const char* how, int x, int y, int dx, int dy, int toX, int toY) {
      moveOnScreen(x, y);
      run(0.1);
      editor->press(1);
      run(0.1);
      for (int i = 1; i <= 10; ++i) {
        moveOnScreen(x + dx * i / 10, y + dy * i / 10);
        run(0.05);
      }
      EXPECT_EQ(editor->waitFor(std::string(c.name) + " " + how, [&] { return movedBy(toX, toY); }), "") << where();
      editor->release(1);
    };
    // The title bar held away from the close button, at (gripX, gripY) of the window.
    const int gripX = 60, gripY = 8;
    editor->holdModifiers(CEditorHost::modAlt, true);
    dragFollowed("moved with Alt held", w.x + gripX, w.y + gripY, -50, 30, -50, 30);
    editor->holdModifiers(CEditorHost::modAlt, false);
    const int x0 = w.x - 50 + gripX, y0 = w.y + 30 + gripY;
    dragFollowed("following the pointer", x0, y0, 100, 60, 50, 90);
    // At once a second drag from where the first let go: 100 px to the right in 5-px
    // steps, let go at once.
    int ex = x0 + 100, ey = y0 + 60;
    toEditor(ex, ey);
    editor->drag(ex, ey, ex + 100, ey, 20);
    EXPECT_EQ(editor->waitFor(std::string(c.name) + " after a second drag", [&] { return movedBy(150, 90); }), "")
        << where();
    // It stays there (nothing moves it after the release).
    run(0.3);
    if (!movedBy(150, 90) || std::getenv("KB_PICS")) keepPicture(std::string("dragged ") + c.name);
    EXPECT_TRUE(movedBy(150, 90)) << c.name << " let go" << where();
    moveOnScreen(w.x + 150 + 20, w.y + 90 + 40);
    key("Escape");
    park();
    ASSERT_TRUE(closeAll()) << "a window stays open";
  }
}

INSTANTIATE_TEST_SUITE_P(NoWindowManager, Desktop, ::testing::Values(Desk::bare));
INSTANTIATE_TEST_SUITE_P(Openbox, Desktop, ::testing::Values(Desk::openbox));

}  // namespace placementdesks
