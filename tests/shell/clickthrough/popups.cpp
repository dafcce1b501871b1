// Pop-up lists and the windows beside the editor as the screen around them meets them: a
// click anywhere outside an open list (the desktop, the window of another application)
// closes it, as a click on the editor does; a window dragged by its title bar follows the
// pointer past the screen's edges as far as it may hang off, and comes back whole beyond
// that.
#include <gtest/gtest.h>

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
        click(c.parentX, c.parentY);
        run(0.5);
        parent = newWindow({});
        ASSERT_NE(parent.id, 0u) << "the list's window did not open";
      }
      std::vector<TopWindow> before = windows();
      if (c.parentX)
        clickIn(parent, c.x, c.y);
      else
        click(c.x, c.y);
      run(0.6);
      std::vector<TopWindow> lists;
      TopWindow list = newWindow(before);
      ASSERT_NE(list.id, 0u) << "the list did not open";
      lists.push_back(list);
      if (c.subX) {
        before = windows();
        click(c.subX, c.subY);
        run(0.6);
        const TopWindow sub = newWindow(before);
        ASSERT_NE(sub.id, 0u) << "the sub-list did not open";
        lists.push_back(sub);
      }
      click(where.x - kEditorX, where.y - kEditorY);
      run(0.5);
      bool closed = true;
      for (const TopWindow& l : lists) closed = closed && !isOpen(l);
      if (!closed) keepPicture(std::string(c.name) + "-" + where.name + "-open");
      EXPECT_TRUE(closed) << "the list stays open";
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

}  // namespace
