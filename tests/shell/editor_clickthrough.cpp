// The product's editor as a user clicks through it: the bundle in the host library's
// editor harness on a private Xvfb, driven only through X input (pointer moves, clicks,
// the wheel and keys) and judged only by what the screen shows and by what the plug-in
// tells the host.
//
// - Every window and list a button opens is still open a second later, shows pixels of
//   its own, and closes as a user closes it: its close button, Escape, or a click
//   outside; a window opened from another one leaves that one open.
// - Hovering any control writes a hint of its own into the status line and lights the
//   control (clickthrough/hover.cpp).
// - The lit letter of A/B always names the settings in use, with edits in between.
// - The preset manager's list reaches its last preset by the wheel and by the keys, and
//   Return loads it.
// - Windows opened beside an editor at each edge of the screen lie inside the screen.
//
// The editor's window is placed away from the screen's origin: a window that sits at
// (0, 0) hides faults of placement that every real host shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "clickthrough/ClickThroughSupport.h"

namespace {

using namespace clickthrough;

// ---- windows and lists ----------------------------------------------------------------

enum class Close { button, escape, outside };

// How a window or list is opened (a click at editor pixels, or at pixels of the window
// of another case), and how a user closes it. The close button of every window sits in
// its title bar's right end.
struct WindowCase {
  const char* name;
  const char* parent;  // the case whose window holds the opener; null: the editor
  int x, y;
  Close close;
  bool list = false;   // a pop-up list: every row shows its text
};

const WindowCase kWindowCases[] = {
    {"preset list", nullptr, 290, 15, Close::escape, true},
    {"group list", nullptr, 88, 41, Close::outside, true},
    {"group copy list", nullptr, 236, 41, Close::escape, true},
    {"routing presets list", nullptr, 505, 41, Close::outside, true},
    {"mode list", nullptr, 350, 95, Close::escape, true},
    {"style list", nullptr, 350, 131, Close::outside, true},
    {"oversampling list", nullptr, 350, 168, Close::escape, true},
    {"key filter presets", nullptr, 462, 105, Close::escape, true},
    {"key filter type", nullptr, 462, 127, Close::outside, true},
    {"routing", nullptr, 427, 41, Close::button},
    {"routing's presets list", "routing", 245, 217, Close::escape, true},
    {"routing presets", "routing", 341, 217, Close::button},
    {"preset manager", nullptr, 551, 15, Close::button},
    {"settings", nullptr, 525, 15, Close::escape},
    {"interface size list", "settings", 150, 37, Close::escape, true},
    {"colour scheme list", "settings", 156, 65, Close::escape, true},
    {"colours", "settings", 167, 93, Close::button},
    {"global settings", "settings", 70, 155, Close::button},
    {"change history", "settings", 212, 155, Close::button},
};

const WindowCase* findCase(const char* name) {
  for (const WindowCase& c : kWindowCases)
    if (std::string(c.name) == name) return &c;
  return nullptr;
}

TEST_F(ClickThrough, EveryWindowAndListStaysOpenShowsItselfAndClosesAsAUserClosesIt) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(c.name);
    park();
    ASSERT_TRUE(windows().empty()) << "a window is left open before " << c.name;
    // The parent's window first, as its own case opens it.
    TopWindow parent;
    if (c.parent) {
      const WindowCase* p = findCase(c.parent);
      ASSERT_NE(p, nullptr);
      parent = openBy(p->x, p->y);
      ASSERT_NE(parent.id, 0u) << c.parent << " did not open";
    }
    const std::vector<TopWindow> before = windows();
    const Screen shown = screen();
    const TopWindow w = c.parent ? openIn(parent, c.x, c.y, before) : openBy(c.x, c.y, before);
    if (w.id == 0) {
      keepPicture(c.name);
      ADD_FAILURE() << c.name << " did not open";
      closeAll();
      continue;
    }
    // Still open a second later (what does not happen is looked at after a while).
    run(1.0);
    if (!isOpen(w)) {
      keepPicture(c.name);
      ADD_FAILURE() << c.name << " is not open a second after it opened";
      closeAll();
      continue;
    }
    if (c.parent) {
      EXPECT_TRUE(isOpen(parent)) << c.parent << " closed when " << c.name << " opened";
    }
    // Its own pixels: many colours, and not what the screen showed there before.
    const Screen now = screen();
    const Box box{w.x, w.y, w.width, w.height};
    const std::vector<uint8_t> pixels = now.cut(box);
    EXPECT_GT(tarnotest::colourCount(pixels), 8u) << c.name << " is blank: " << describe(box);
    EXPECT_GT(changedBox(shown.cut(box), pixels, box).width, w.width / 2) << c.name << " shows nothing of its own";
    if (c.list) {
      // No blank band of a row's height inside the list: an empty row shows as one.
      int run = 0, longest = 0;
      for (int y = w.y + 3; y < w.y + w.height - 3; ++y) {
        bool blank = true;
        for (int x = w.x + 4; blank && x < w.x + w.width - 4; ++x) blank = std::equal(now.at(x, y), now.at(x, y) + 3, now.at(w.x + 4, y));
        run = blank ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      EXPECT_LE(longest, 14) << c.name << " has a blank row";
    }
    EXPECT_GE(w.x, 0);
    EXPECT_GE(w.y, 0);
    EXPECT_LE(w.x + w.width, kScreenWidth);
    EXPECT_LE(w.y + w.height, kScreenHeight);
    // Closed as a user closes it.
    switch (c.close) {
      case Close::button:
        clickIn(w, w.width - 15, 10);
        break;
      case Close::escape:
        key("Escape");
        break;
      case Close::outside:
        click(190, 64);  // the title of the dynamics panel
        break;
    }
    if (!waitClosed(w, c.name)) {
      keepPicture(std::string(c.name) + "-not-closed");
      ADD_FAILURE() << c.name << " is still open after it was closed";
    }
    if (c.parent) {
      // Its parent stays (looked at a while after).
      run(0.4);
      EXPECT_TRUE(isOpen(parent)) << c.parent << " closed with " << c.name;
      // Escape with the pointer over the window, where the keys go.
      editor->moveTo(parent.x + 40 - kEditorX, parent.y + 8 - kEditorY);
      key("Escape");
      EXPECT_TRUE(waitClosed(parent, c.parent)) << c.parent << " did not close on Escape";
    }
    ASSERT_TRUE(closeAll()) << "a window stays open after " << c.name;
  }
}

// ---- A/B ----------------------------------------------------------------------------

TEST_F(ClickThrough, TheLitLetterOfABNamesTheSettingsInUse) {
  // The letters of the A/B button; the lit one has the selection colour, bluer than the
  // other's grey.
  const Box letterA{kEditorX + 306, kEditorY + 9, 10, 12}, letterB{kEditorX + 324, kEditorY + 9, 10, 12};
  auto blueness = [](const std::vector<uint8_t>& px) {
    int best = -1000;
    for (size_t i = 0; i + 3 < px.size(); i += 4) best = std::max(best, px[i + 2] - px[i]);
    return best;
  };
  auto litIsA = [&]() {
    park();
    const Screen s = screen();
    return blueness(s.cut(letterA)) > blueness(s.cut(letterB));
  };
  ASSERT_TRUE(litIsA()) << "the editor starts in A";
  bool inA = true;
  double drive[2] = {paramValue("Drive"), paramValue("Drive")};  // A, B
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    click(320, 15);
    inA = !inA;
    waitUntil(std::string("the settings of ") + (inA ? "A" : "B"),
              [&] { return std::abs(paramValue("Drive") - drive[inA ? 0 : 1]) <= 1e-9; });
    EXPECT_NEAR(paramValue("Drive"), drive[inA ? 0 : 1], 1e-9) << "the settings are not those of " << (inA ? "A" : "B");
    EXPECT_EQ(litIsA(), inA) << "the lit letter does not name the settings in use";
    // An edit in between: the wheel on Drive.
    const double before = paramValue("Drive");
    editor->wheel(125, 120, 1);
    waitUntil("the wheel to turn Drive", [&] { return paramValue("Drive") != before; });
    drive[inA ? 0 : 1] = paramValue("Drive");
    EXPECT_EQ(litIsA(), inA) << "the edit changed the lit letter";
  }
}

// ---- the preset manager's list ------------------------------------------------------

TEST_F(ClickThrough, ThePresetManagersListReachesItsLastPresetByWheelAndByKeys) {
  const double lastProgram = 1.0;  // the program list's last entry, normalised
  for (const bool byKeys : {false, true}) {
    SCOPED_TRACE(byKeys ? "keys" : "wheel");
    // A program other than the last in use first: the next one after Default, then the
    // one before the last.
    const double program = paramValue("Program");
    click(byKeys ? 113 : 269, 15);
    ASSERT_TRUE(waitUntil("another program", [&] { return paramValue("Program") != program; }));
    ASSERT_LT(paramValue("Program"), lastProgram);
    const TopWindow w = openBy(551, 15);
    ASSERT_NE(w.id, 0u) << "the preset manager did not open";
    // The preset list: the window's right column, above its buttons.
    const Box list{w.x + 202, w.y + 38, 220, 182};
    const Screen top = screen();
    if (byKeys) {
      clickIn(w, 310, 45);  // its first row
      key("End");
    } else {
      editor->wheel(w.x + 310 - kEditorX, w.y + 120 - kEditorY, -12);
      clickIn(w, 310, 38 + 182 - 8);  // its last visible row
    }
    EXPECT_NE(changedBox(top.cut(list), changedFrom(list, top.cut(list), "the list to move"), list).height, 0)
        << "the list did not move";
    key("Return");
    waitUntil("the last preset to load", [&] { return paramValue("Program") == lastProgram; });
    EXPECT_DOUBLE_EQ(paramValue("Program"), lastProgram) << "the last preset was not loaded";
    key("Escape");
    EXPECT_TRUE(waitClosed(w, "the preset manager"));
  }
}

// ---- screen edges -------------------------------------------------------------------

TEST_F(ClickThrough, WindowsOpenedBesideTheEditorAtEachScreenEdgeLieOnTheScreen) {
  const struct {
    const char* edge;
    int x, y;
  } placements[] = {{"right", kScreenWidth - 575, 300}, {"left", 5, 300}, {"top", 500, 5},
                    {"bottom", 500, kScreenHeight - 288}};
  const char* const opened[] = {"routing", "settings", "preset manager", "routing presets list"};
  for (const auto& p : placements) {
    SCOPED_TRACE(p.edge);
    editor->moveWindow(p.x, p.y);
    ASSERT_TRUE(waitUntil("the host's window at the edge", [&] {
      int x = 0, y = 0;
      editor->origin(x, y);
      return x == p.x && y == p.y;
    }));
    for (const char* name : opened) {
      SCOPED_TRACE(name);
      const WindowCase* c = findCase(name);
      ASSERT_NE(c, nullptr);
      park();
      const TopWindow w = openBy(c->x, c->y);
      ASSERT_NE(w.id, 0u) << name << " did not open";
      EXPECT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= kScreenWidth && w.y + w.height <= kScreenHeight)
          << name << " lies at " << describe(Box{w.x, w.y, w.width, w.height});
      key("Escape");
      EXPECT_TRUE(waitClosed(w, name));
    }
  }
}

}  // namespace
