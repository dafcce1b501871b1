// A pressed button of the main window: its caption or glyph moves down and right while
// the button is held, at 100 % and at 175 %, and only the background darkens otherwise.
// The press ends away from the button, so that nothing is switched or opened.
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
  auto luminance = [](const uint8_t* p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; };
  std::vector<int> lums;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) lums.push_back(luminance(s.at(x, y)));
  std::vector<int> sorted(lums);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int face = sorted[sorted.size() / 2];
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
  // Each button of the table hovered, then held: the caption's pixels held against the
  // same pixels hovered.
  void pressEach(double scale) {
    auto at = [&](double v) { return static_cast<int>(std::lround(v * scale)); };
    for (const PressedCase& c : kPressedCases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(std::lround(scale * 100)) + " %");
      const int cx = at(c.x), cy = at(c.y);
      const Box face{kEditorX + cx - at(c.halfWidth), kEditorY + cy - at(8), 2 * at(c.halfWidth), 2 * at(8)};
      editor->moveTo(cx, cy);
      run(0.5);
      const Screen hovered = screen();
      editor->press(1);
      run(0.5);
      const Screen held = screen();
      editor->moveTo(at(40), at(200));
      run(0.2);
      editor->release(1);
      run(0.4);
      park();
      const Ink up = captionInk(hovered, face), down = captionInk(held, face);
      ASSERT_GT(up.weight, 0) << "no caption on the button";
      ASSERT_GT(down.weight, 0) << "no caption on the pressed button";
      // The pushed state spreads the caption 0.9 units right and down; its pixels stay
      // whole (the same ink within what moving by a part of a pixel changes).
      const double expected = 0.9 * scale;
      EXPECT_NEAR(down.x - up.x, expected, 0.6) << "the caption did not move right as far";
      EXPECT_NEAR(down.y - up.y, expected, 0.6) << "the caption did not move down as far";
      EXPECT_NEAR(down.weight / up.weight, 1.0, 0.25) << "the caption's pixels changed as it moved";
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
}

}  // namespace pressedcases
