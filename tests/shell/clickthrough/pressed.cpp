// A pressed button: its caption or glyph moves down and right while the button is held,
// in the main window at 100 % and at 175 % and in the windows the editor opens (Settings,
// the global settings, the preset manager, the on-screen keyboard), and only the
// background darkens otherwise. The press ends away from the button, so that nothing is
// switched or opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace pressedcases {

using namespace clickthrough;

struct PressedCase {
  const char* name;
  int x, y;           // the button's centre in editor pixels at 100 %
  int halfWidth;      // half the width of the box its caption stands in, at 100 %
};

const PressedCase kPressedCases[] = {
    {"Solo", 195, 41, 13},   {"Reset", 282, 41, 17},    {"I/O", 427, 41, 13},
    {"EXT", 426, 84, 15},    {"settings (gear)", 525, 15, 9}, {"preset manager", 551, 15, 9},
    {"A/B copy", 360, 15, 15}, {"A/B", 320, 15, 13},    {"previous preset", 114, 15, 5},
    {"next preset", 270, 15, 5},
};

// The caption's own pixels: those brighter than the button's face (the median of the
// box) by a margin, weighted by how much; their centre and their weight.
struct Ink {
  double x = 0, y = 0, weight = 0;
};
Ink captionInk(const Screen& s, const Box& box) {
  std::vector<int> lums;
  const int face = boxLuminance(s, box, lums);
  Ink ink;
  size_t i = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x, ++i) {
      const int d = lums[i] - face - 40;
      if (d <= 0) continue;
      ink.x += d * x, ink.y += d * y, ink.weight += d;
    }
  if (ink.weight > 0) ink.x /= ink.weight, ink.y /= ink.weight;
  return ink;
}

class PressedButtons : public ClickThrough {
 protected:
  // A button at rest, hovered, then held (editor pixels; the box its caption stands in),
  // the press ending away from it: the caption's pixels held against the same pixels
  // hovered. Each picture is drawn and at rest, and waited for until it is drawn otherwise
  // than the one before: a busy machine may light the button late, and the face unlit
  // stays still long enough to pass for the hovered one. A face the pointer does not
  // light (lit false) is hovered as it is at rest.
  void pressOne(int x, int y, const Box& face, int awayX, int awayY, double scale, bool lit = true) {
    editor->moveTo(awayX, awayY);
    const Pixels resting = settled(face, "the button at rest", 0.5);
    editor->moveTo(x, y);
    Screen hovered, held;
    steady(lit ? "the button lit under the pointer" : "the button hovered, as at rest",
           [&] { return (hovered = screen()).cut(face); },
           [&](const Pixels& p) { return lit ? p != resting : p == resting; }, 0.5);
    editor->press(1);
    steady("the button held", [&] { return (held = screen()).cut(face); },
           [&](const Pixels& p) { return p != hovered.cut(face); }, 0.5);
    editor->moveTo(awayX, awayY);
    run(0.2);
    editor->release(1);
    // What the release away from the button must not do (switch, open, close) is looked
    // at a while after.
    run(0.4);
    const Ink up = captionInk(hovered, face), down = captionInk(held, face);
    const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    // Both pictures for a failure's reader.
    auto keepBoth = [&] {
      for (const auto& p : {std::make_pair("hovered", &hovered), std::make_pair("held", &held)}) {
        ADD_FAILURE() << "the picture of the " << p.first << " button "
                      << tarnotest::writePicture(tarnotest::picturePath("clickthrough-pressed", p.first),
                                                 p.second->cut(face), face.width, face.height)
                             .message();
      }
    };
    ASSERT_GT(up.weight, 0) << "no caption on the button";
    ASSERT_GT(down.weight, 0) << "no caption on the pressed button";
    // The pushed state spreads the caption 0.9 units right and down; its pixels stay
    // whole (the same ink within what moving by a part of a pixel changes).
    const double expected = 0.9 * scale;
    EXPECT_NEAR(down.x - up.x, expected, 0.6) << "the caption did not move right as far";
    EXPECT_NEAR(down.y - up.y, expected, 0.6) << "the caption did not move down as far";
    EXPECT_NEAR(down.weight / up.weight, 1.0, 0.25) << "the caption's pixels changed as it moved";
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > failures) keepBoth();
  }

  // Each button of the main window's table.
  void pressEach(double scale) {
    auto at = [&](double v) { return static_cast<int>(std::lround(v * scale)); };
    for (const PressedCase& c : kPressedCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(std::lround(scale * 100)) + " %");
      const int cx = at(c.x), cy = at(c.y);
      const Box face{kEditorX + cx - at(c.halfWidth), kEditorY + cy - at(8), 2 * at(c.halfWidth), 2 * at(8)};
      ASSERT_NO_FATAL_FAILURE(pressOne(cx, cy, face, at(40), at(200), scale));
      park();
      EXPECT_TRUE(windows().empty()) << "a press that ended away from the button opened a window";
      ASSERT_TRUE(closeAll());
    }
  }
};

TEST_F(PressedButtons, ACaptionMovesDownAndRightWhileItsButtonIsHeldAt100And175Percent) {
  ASSERT_NO_FATAL_FAILURE(pressEach(1.0));
  if (HasFailure()) keepPicture("pressed-100");
  ASSERT_NO_FATAL_FAILURE(chooseScale(6));
  ASSERT_EQ(editor->width(), 998) << "the editor is not at 175 %";
  ASSERT_NO_FATAL_FAILURE(pressEach(1.75));
  if (HasFailure()) keepPicture("pressed-175");
  // Back to 100 % for the suite's other cases.
  ASSERT_NO_FATAL_FAILURE(chooseScale(2, 1.75));
  EXPECT_EQ(editor->width(), 570);
}

}  // namespace pressedcases

namespace pressedcases {

// Buttons of the windows the editor opens: window pixels of the button's centre and half
// the width of the box its caption stands in; whether the pointer lights it (Settings'
// close button, on the window's title band, keeps its face under the pointer).
struct WindowButtonCase {
  const char* window;
  const char* name;
  int x, y, halfWidth;
  bool lit = true;
};

const WindowButtonCase kWindowButtons[] = {
    {"settings", "close", 285, 10, 6, false},
    {"settings", "Save", 222, 65, 16},
    {"settings", "Edit colours...", 166, 93, 44},
    {"settings", "Global settings...", 71, 155, 50},
    {"settings", "User guide", 75, 183, 40},
    {"global settings", "frame rate 30", 159, 32, 10},
    {"preset manager", "Add", 51, 236, 30},
    {"preset manager", "Load...", 51, 260, 30},
    {"preset manager", "Activate", 405, 236, 22},
    {"preset manager", "Default", 377, 260, 40},
    {"keyboard", "Q", 21, 58, 7},
    {"keyboard", "Bksp", 294, 34, 16},
    {"keyboard", "Caps", 35, 106, 16},
};

TEST_F(PressedButtons, ACaptionMovesDownAndRightWhileItsButtonIsHeldInTheWindowsTheEditorOpens) {
  // The on-screen keyboard, which a read-out opens while the global setting is on.
  auto openWindow = [&](const std::string& name) {
    park();
    if (name == "preset manager") return openBy(551, 15);
    if (name == "keyboard") return openBy(181, 256);
    const TopWindow settings = openBy(525, 15);
    if (name == "settings" || settings.id == 0) return settings;
    return openIn(settings, 70, 155, {settings});
  };
  auto keyboardSetting = [&]() {
    const TopWindow global = openWindow("global settings");
    ASSERT_NE(global.id, 0u) << "the global settings did not open";
    const Box box{global.x + 150, global.y + 163, 16, 16};
    const Pixels was = look(box);
    clickIn(global, 158, 171);
    changedFrom(box, was, "the keyboard's setting to switch");
    ASSERT_TRUE(closeAll());
    park();
  };
  ASSERT_NO_FATAL_FAILURE(keyboardSetting());
  // Each window opened once for its buttons, which the table lists together.
  TopWindow w;
  std::vector<TopWindow> open;
  for (size_t i = 0; i < sizeof kWindowButtons / sizeof kWindowButtons[0]; ++i) {
    const WindowButtonCase& c = kWindowButtons[i];
    SCOPED_TRACE(std::string(c.window) + ": " + c.name);
    if (i == 0 || std::string(c.window) != kWindowButtons[i - 1].window) {
      ASSERT_TRUE(closeAll());
      w = openWindow(c.window);
      ASSERT_NE(w.id, 0u) << "the window did not open";
      open = windows();
    }
    const Box face{w.x + c.x - c.halfWidth, w.y + c.y - 8, 2 * c.halfWidth, 16};
    const int failures = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    ASSERT_NO_FATAL_FAILURE(pressOne(w.x + c.x - kEditorX, w.y + c.y - kEditorY, face, w.x + 20 - kEditorX,
                                     w.y + 8 - kEditorY, 1.0, c.lit));
    EXPECT_EQ(newWindow(open).id, 0u) << "a press that ended away from the button opened a window";
    EXPECT_EQ(windows().size(), open.size()) << "a press that ended away from the button closed a window";
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures)
      keepPicture(std::string("pressed-") + c.window + "-" + c.name);
  }
  ASSERT_TRUE(closeAll());
  // The keyboard's setting off again for the suite's other cases.
  ASSERT_NO_FATAL_FAILURE(keyboardSetting());
}

}  // namespace pressedcases
