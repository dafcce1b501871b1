// Pop-up lists and the windows beside the editor as the screen around them meets them: a
// click anywhere outside an open list (the desktop, the window of another application)
// closes it, as a click on the editor does; a window dragged by its title bar follows the
// pointer past the screen's edges as far as it may hang off, and comes back whole beyond
// that; the windows the settings open drag as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace {

using namespace clickthrough;

// How a list opens: a click at editor pixels, first in a window of its own when parent
// says so (at that window's pixels), then a second click for a sub-list.
struct PopupListCase {
  const char* name;
  int parentX, parentY;  // the opener of the window that holds the list; 0: the editor
  int x, y;              // the list's opener
  int subX, subY;        // a row of the list that opens a sub-list; 0: none
};

const PopupListCase kPopupListCases[] = {
    {"preset list", 0, 0, 290, 15, 0, 0},
    {"preset list with its bank's presets", 0, 0, 290, 15, 300, 40},
    {"group list", 0, 0, 88, 41, 0, 0},
    {"routing presets list", 0, 0, 505, 41, 0, 0},
    {"mode list", 0, 0, 350, 95, 0, 0},
    {"key filter type", 0, 0, 462, 127, 0, 0},
    {"settings' interface size list", 525, 15, 150, 37, 0, 0},
    {"settings' colour scheme list", 525, 15, 156, 65, 0, 0},
    {"routing's presets list", 427, 41, 245, 217, 0, 0},
};

// Screen points away from the editor and every list it opens: a bare spot of the desktop,
// and the window of another application.
constexpr int kDesktopX = kScreenWidth - 40, kDesktopY = kScreenHeight - 40;
constexpr int kOtherX = 1150, kOtherY = 620, kOtherWidth = 300, kOtherHeight = 200;

TEST_F(ClickThrough, AClickOnTheDesktopOrAnotherApplicationClosesAnOpenList) {
  editor->openOtherWindow(kOtherX, kOtherY, kOtherWidth, kOtherHeight);
  run(0.2);
  // The status line once the pointer went from a control away from the editor: no hint,
  // as at rest.
  const Box status{kEditorX, kEditorY + 268, 560, 16};
  const Pixels rest = look(status);
  editor->moveTo(350, 95);
  changedFrom(status, rest, "the mode list's hint");
  editor->moveTo(kDesktopX - kEditorX, kDesktopY - kEditorY);
  steady("the status line at rest with the pointer away", [&] { return look(status); },
         [&](const Pixels& p) { return p == rest; });
  const Screen away = screen();
  const struct {
    const char* name;
    int x, y;  // screen pixels
  } outside[] = {{"the desktop", kDesktopX, kDesktopY},
                 {"another application", kOtherX + kOtherWidth / 2, kOtherY + kOtherHeight / 2}};
  for (const PopupListCase& c : kPopupListCases) {
    for (const auto& where : outside) {
      SCOPED_TRACE(std::string(c.name) + ", a click on " + where.name);
      park();
      ASSERT_TRUE(windows().empty()) << "a window is left open";
      TopWindow parent;
      if (c.parentX) {
        parent = openBy(c.parentX, c.parentY);
        ASSERT_NE(parent.id, 0u) << "the list's window did not open";
      }
      std::vector<TopWindow> before = windows();
      std::vector<TopWindow> lists;
      TopWindow list = c.parentX ? openIn(parent, c.x, c.y, before) : openBy(c.x, c.y, before);
      ASSERT_NE(list.id, 0u) << "the list did not open";
      lists.push_back(list);
      if (c.subX) {
        before = windows();
        const TopWindow sub = openBy(c.subX, c.subY, before);
        ASSERT_NE(sub.id, 0u) << "the sub-list did not open";
        lists.push_back(sub);
      }
      click(where.x - kEditorX, where.y - kEditorY);
      const bool closed = waitUntil("the lists to close", [&] {
        return std::none_of(lists.begin(), lists.end(), [&](const TopWindow& l) { return isOpen(l); });
      });
      if (!closed) keepPicture(std::string(c.name) + "-" + where.name + "-open");
      EXPECT_TRUE(closed) << "the list stays open";
      // The part of the status line that the window holding the list leaves in sight.
      Box shown = status;
      if (c.parentX && parent.y < status.y + status.height && parent.y + parent.height > status.y &&
          parent.x < status.x + status.width && parent.x + parent.width > status.x)
        shown.width = std::max(0, parent.x - status.x);
      ASSERT_GT(shown.width, 100) << "the window holding the list hides the status line";
      const Box hint = changedBox(away.cut(shown), steady("the status line at rest", [&] { return look(shown); },
                                                          [&](const Pixels& p) { return p == away.cut(shown); }),
                                  shown);
      EXPECT_EQ(hint.width, 0) << "the status line keeps a hint with the pointer away from the editor: "
                               << describe(hint);
      if (c.parentX) {
        EXPECT_TRUE(isOpen(parent)) << "the window that holds the list closed with it";
        // Escape with the pointer over the window, where the keys go.
        editor->moveTo(parent.x + 40 - kEditorX, parent.y + 8 - kEditorY);
        key("Escape");
      }
      park();
      ASSERT_TRUE(closeAll()) << "a window stays open";
    }
  }
}

// The settings window dragged by its title bar with X input, its grip kept away from the
// close button: the window follows the pointer while the button is held, and once it is
// let go it may hang off the screen by up to two thirds of its width to the left or the
// right and two thirds of its height below; a window dragged further, or above the
// screen's top, comes back whole. A window opened afterwards at an edge still opens whole.
TEST_F(ClickThrough, AWindowDraggedPastTheScreensEdgesHangsOffAsFarAsItMay) {
  const int kWidth = 300, kHeight = 250;  // the settings window
  const struct {
    const char* name;
    int gripX, gripY;  // where the title bar is held, window pixels
    int toX, toY;      // where the window is dragged: its top-left corner on the screen
    int staysX, staysY;  // where it is once the button is let go
  } drags[] = {
      {"half off the right edge", 30, 8, kScreenWidth - kWidth / 2, 300, kScreenWidth - kWidth / 2, 300},
      {"almost off the right edge", 30, 8, kScreenWidth - 40, 300, kScreenWidth - kWidth, 300},
      {"half off the left edge", 250, 8, -kWidth / 2, 300, -kWidth / 2, 300},
      {"almost off the left edge", 250, 8, -240, 300, 0, 300},
      {"half below the bottom", 100, 8, 600, kScreenHeight - kHeight / 2, 600, kScreenHeight - kHeight / 2},
      {"above the top", 100, 12, 600, -6, 600, 0},
  };
  for (const auto& d : drags) {
    SCOPED_TRACE(d.name);
    park();
    TopWindow w = openBy(525, 15);
    ASSERT_NE(w.id, 0u) << "the settings window did not open";
    ASSERT_EQ(w.width, kWidth);
    ASSERT_EQ(w.height, kHeight);
    // Press on the title bar, move there in steps, look, let go.
    editor->moveTo(w.x + d.gripX - kEditorX, w.y + d.gripY - kEditorY);
    run(0.1);
    editor->press(1);
    run(0.1);
    const int x0 = w.x + d.gripX, y0 = w.y + d.gripY, x1 = d.toX + d.gripX, y1 = d.toY + d.gripY;
    for (int i = 1; i <= 10; ++i) {
      editor->moveTo(x0 + (x1 - x0) * i / 10 - kEditorX, y0 + (y1 - y0) * i / 10 - kEditorY);
      run(0.05);
    }
    TopWindow held;
    waitUntil("the window to follow the pointer", [&] {
      held = newWindow({});
      return held.x == d.toX && held.y == d.toY;
    });
    EXPECT_EQ(held.x, d.toX) << "the window does not follow the pointer";
    EXPECT_EQ(held.y, d.toY) << "the window does not follow the pointer";
    editor->release(1);
    TopWindow left;
    if (d.staysX != d.toX || d.staysY != d.toY) {
      waitUntil("the window to come back on the screen", [&] {
        left = newWindow({});
        return left.x == d.staysX && left.y == d.staysY;
      });
    } else {
      // It stays where it was let go (looked at a while after).
      run(0.5);
    }
    left = newWindow({});
    ASSERT_EQ(left.id, w.id) << "the window closed";
    EXPECT_EQ(left.x, d.staysX) << describe(Box{left.x, left.y, left.width, left.height});
    EXPECT_EQ(left.y, d.staysY) << describe(Box{left.x, left.y, left.width, left.height});
    // Closed with Escape, the pointer over what shows of it.
    editor->moveTo(std::max(left.x, 0) + 10 - kEditorX, std::max(left.y, 0) + 40 - kEditorY);
    key("Escape");
    ASSERT_TRUE(waitClosed(w, "the settings window")) << "the window did not close";
  }
  // The windows the settings open drag by their title bars too.
  const struct {
    const char* name;
    int x, y;  // the opener in the settings window
  } opened[] = {{"global settings", 70, 155}, {"change history", 212, 155}};
  for (const auto& o : opened) {
    SCOPED_TRACE(o.name);
    park();
    const TopWindow settings = openBy(525, 15);
    ASSERT_NE(settings.id, 0u);
    const TopWindow w = openIn(settings, o.x, o.y, {settings});
    ASSERT_NE(w.id, 0u) << o.name << " did not open";
    editor->drag(w.x + 60 - kEditorX, w.y + 8 - kEditorY, w.x + 160 - kEditorX, w.y + 58 - kEditorY, 10);
    TopWindow moved;
    waitUntil("the window dragged by 100 and 50 pixels", [&] {
      moved = newWindow({settings});
      return moved.x == w.x + 100 && moved.y == w.y + 50;
    });
    EXPECT_EQ(moved.x, w.x + 100);
    EXPECT_EQ(moved.y, w.y + 50);
    editor->moveTo(moved.x + 10 - kEditorX, moved.y + 40 - kEditorY);
    key("Escape");
    editor->moveTo(settings.x + 10 - kEditorX, settings.y + 40 - kEditorY);
    key("Escape");
    park();
    ASSERT_TRUE(closeAll());
  }
  // Opened beside an editor at the right edge, the window still lies whole on the screen.
  editor->moveWindow(kScreenWidth - 575, 300);
  ASSERT_TRUE(waitUntil("the host's window at the right edge", [&] {
    int x = 0, y = 0;
    editor->origin(x, y);
    return x == kScreenWidth - 575 && y == 300;
  }));
  park();
  const TopWindow w = openBy(525, 15);
  ASSERT_NE(w.id, 0u);
  EXPECT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= kScreenWidth && w.y + w.height <= kScreenHeight)
      << describe(Box{w.x, w.y, w.width, w.height});
  key("Escape");
}

}  // namespace

namespace {

using namespace clickthrough;

// Every window the editor opens, dragged by its title bar as the settings window is (the
// grip kept away from the close button): it follows the pointer while the button is held,
// stays where it was let go, comes back whole when dragged almost off the left edge, and
// hangs off the screen's right edge by half its width as the settings window may.
TEST_F(ClickThrough, EveryWindowDragsByItsTitleBarAndHangsOffTheScreenAsTheSettingsDo) {
  const struct {
    const char* name;
    int parentX, parentY;  // the opener of the window that holds its opener (editor pixels); 0: the editor
    int x, y;              // its opener: editor pixels, or pixels of that window
  } cases[] = {
      {"settings", 0, 0, 525, 15},
      {"routing", 0, 0, 427, 41},
      {"preset manager", 0, 0, 551, 15},
      {"colours", 525, 15, 167, 93},
      {"routing presets", 427, 41, 341, 217},
      {"global settings", 525, 15, 70, 155},
      {"change history", 525, 15, 212, 155},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open";
    TopWindow parent;
    if (c.parentX) {
      parent = openBy(c.parentX, c.parentY);
      ASSERT_NE(parent.id, 0u) << "the window holding its opener did not open";
    }
    const std::vector<TopWindow> before = windows();
    TopWindow w = c.parentX ? openIn(parent, c.x, c.y, before) : openBy(c.x, c.y, before);
    ASSERT_NE(w.id, 0u) << c.name << " did not open";
    // Presses the title bar at gripX (window pixels), moves in steps until the window's
    // corner would be at (toX, toY), and lets go: where the window was while held (waited
    // for there), and where it stays (waited for at (staysX, toY) when that is elsewhere,
    // else looked at a while after).
    auto drag = [&](int gripX, int toX, int toY, int staysX, TopWindow& held, TopWindow& left) {
      const int x0 = w.x + gripX, y0 = w.y + 8, x1 = toX + gripX, y1 = toY + 8;
      editor->moveTo(x0 - kEditorX, y0 - kEditorY);
      run(0.1);
      editor->press(1);
      run(0.1);
      for (int i = 1; i <= 10; ++i) {
        editor->moveTo(x0 + (x1 - x0) * i / 10 - kEditorX, y0 + (y1 - y0) * i / 10 - kEditorY);
        run(0.05);
      }
      waitUntil("the window to follow the pointer", [&] {
        held = newWindow(before);
        return held.x == toX && held.y == toY;
      });
      editor->release(1);
      if (staysX != toX)
        waitUntil("the window to come back on the screen", [&] { return newWindow(before).x == staysX; });
      else
        run(0.5);
      left = newWindow(before);
    };
    const struct {
      const char* name;
      int gripX, toX, toY, staysX;
    } drags[] = {
        {"down and right", 60, w.x + 100, w.y + 50, w.x + 100},
        {"almost off the left edge", w.width - 50, 60 - w.width, 300, 0},
        {"half off the right edge", 60, kScreenWidth - w.width / 2, 320, kScreenWidth - w.width / 2},
    };
    for (const auto& d : drags) {
      SCOPED_TRACE(d.name);
      const int failed = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
      TopWindow held, left;
      drag(d.gripX, d.toX, d.toY, d.staysX, held, left);
      ASSERT_EQ(left.id, w.id) << "the window closed";
      EXPECT_EQ(held.x, d.toX) << "the window does not follow the pointer";
      EXPECT_EQ(held.y, d.toY) << "the window does not follow the pointer";
      EXPECT_EQ(left.x, d.staysX) << describe(Box{left.x, left.y, left.width, left.height});
      EXPECT_EQ(left.y, d.toY) << describe(Box{left.x, left.y, left.width, left.height});
      if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failed)
        keepPicture(std::string("drag-") + c.name + "-" + d.name);
      w = left;
    }
    if (c.parentX) {
      EXPECT_TRUE(isOpen(parent)) << "the window holding its opener closed";
    }
    // Closed with Escape, the pointer over what shows of it, then its parent likewise.
    editor->moveTo(w.x + 40 - kEditorX, w.y + 40 - kEditorY);
    key("Escape");
    EXPECT_TRUE(waitClosed(w, c.name)) << c.name << " did not close";
    if (c.parentX && isOpen(parent)) {
      editor->moveTo(parent.x + 40 - kEditorX, parent.y + 8 - kEditorY);
      key("Escape");
    }
    park();
    ASSERT_TRUE(closeAll()) << "a window stays open";
  }
}

}  // namespace
