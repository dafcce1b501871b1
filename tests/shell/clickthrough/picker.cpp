// The colour editor (Settings, "Edit colours...") and pressed buttons, as a user drives
// them with the mouse, judged by the screen:
//
// - A drag in the saturation/value square and one along the hue bar move the tone:
//   "Tone #" shows another text and the colour's swatch in the list takes the hue and
//   the corner that were dragged to.
// - The Brightness slider changes the colour, and its handle stays where it was put
//   when Contrast and Opacity are used afterwards; Opacity changes the colour too.
// - A colour that is an on/off switch shows its check box, and a click switches it.
// - A pressed button's caption moves down and right while the button is held.
//
// The colour cases put the colour scheme back ("Gray", the one the editor starts with)
// before they end, so that later cases of the program see the editor's own colours.
#include <algorithm>
#include <string>
#include <vector>

#include "shell/clickthrough/ClickThroughSupport.h"

namespace pickercases {

using namespace clickthrough;

// Window pixels of the colours window (470 x 330): the list's rows, 14 pixels apart
// from the group title "Panels", with a swatch of the colour at their left; the square
// and the bar, 256 pixels high from y 21; the tone's read-out and the sliders of the
// bottom rows.
constexpr int kFirstRowY = 31, kRowHeight = 14;
constexpr int kSquareX = 182, kSquareY = 21, kSquareSize = 256;
constexpr int kBarX = 455;
const Box kToneText{238, 283, 56, 14};
const Box kBrightnessBar{236, 306, 84, 16};
const Box kContrastBar{382, 306, 84, 16};
const Box kOpacityBar{382, 282, 84, 16};

int rowY(int row) { return kFirstRowY + row * kRowHeight; }
Box swatchOf(int row) { return Box{10, rowY(row) - 3, 8, 7}; }

Box inWindow(const TopWindow& w, const Box& b) { return Box{w.x + b.x, w.y + b.y, b.width, b.height}; }

int luminance(const uint8_t* p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

// The mean colour of a box.
struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb meanColour(const Screen& s, const Box& box) {
  Rgb m;
  int n = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) {
      const uint8_t* p = s.at(x, y);
      m.r += p[0], m.g += p[1], m.b += p[2];
      ++n;
    }
  if (n > 0) m.r /= n, m.g /= n, m.b /= n;
  return m;
}
std::string describe(const Rgb& c) {
  return "(" + std::to_string(static_cast<int>(c.r)) + ", " + std::to_string(static_cast<int>(c.g)) + ", " +
         std::to_string(static_cast<int>(c.b)) + ")";
}

// Where a slider's handle stands: the middle of the columns of the bar that are nearly
// as light as its lightest one (the handle is the lightest thing on the bar).
double handleX(const Screen& s, const Box& bar) {
  std::vector<int> sums;
  for (int x = bar.x; x < bar.x + bar.width; ++x) {
    int sum = 0;
    for (int y = bar.y; y < bar.y + bar.height; ++y) sum += luminance(s.at(x, y));
    sums.push_back(sum);
  }
  const int top = *std::max_element(sums.begin(), sums.end());
  double total = 0;
  int n = 0;
  for (size_t i = 0; i < sums.size(); ++i)
    if (sums[i] * 10 >= top * 9) total += static_cast<double>(i), ++n;
  return bar.x + (n > 0 ? total / n : 0.0);
}

// The weighted centre of light glyphs on a darker face: the pixels lighter than the box's
// median by more than a margin, each weighted by how much lighter it is.
struct InkCentre {
  double x = 0, y = 0, weight = 0;
};
InkCentre inkCentre(const Screen& s, const Box& box) {
  std::vector<int> lums;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) lums.push_back(luminance(s.at(x, y)));
  std::vector<int> sorted(lums);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const int median = sorted[sorted.size() / 2];
  InkCentre c;
  size_t i = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x, ++i) {
      const int d = lums[i] - median - 40;
      if (d <= 0) continue;
      c.x += d * x, c.y += d * y, c.weight += d;
    }
  if (c.weight > 0) c.x /= c.weight, c.y /= c.weight;
  return c;
}

class ColourEditor : public ClickThrough {
 protected:
  // Settings, then its "Edit colours..." button.
  void openColours() {
    park();
    editorAtStart = editorPixels();
    settings = openBy(525, 15);
    ASSERT_NE(settings.id, 0u) << "Settings did not open";
    colours = openIn(settings, 167, 93, windows());
    ASSERT_NE(colours.id, 0u) << "the colours window did not open";
    ASSERT_EQ(colours.width, 470);
    ASSERT_EQ(colours.height, 330);
  }
  // A row of the list picked, its colour shown (the window at rest).
  void pickRow(int row) {
    clickIn(colours, 90, rowY(row));
    settled(Box{colours.x, colours.y, colours.width, colours.height}, "the colours window at rest");
  }
  // A drag between two points of the colours window; the screen once what accept takes
  // shows there, at rest.
  Screen dragIn(int x0, int y0, int x1, int y1, const std::string& what, const std::function<bool(const Screen&)>& accept) {
    editor->drag(colours.x + x0 - kEditorX, colours.y + y0 - kEditorY, colours.x + x1 - kEditorX,
                 colours.y + y1 - kEditorY, 12);
    Screen after;
    steady(what, [&] { return (after = screen()).cut(Box{colours.x, colours.y, colours.width, colours.height}); },
           [&](const Pixels&) { return accept(after); });
    return after;
  }
  // A slider's handle dragged sideways by dx pixels; the screen once accept takes it.
  Screen slide(const Box& bar, int dx, const std::string& what, const std::function<bool(const Screen&)>& accept) {
    const int x = static_cast<int>(handleX(screen(), inWindow(colours, bar)) + 0.5) - colours.x;
    const int y = bar.y + bar.height / 2;
    return dragIn(x, y, x + dx, y, what, accept);
  }
  // The colour scheme the editor starts with, chosen again in Settings: the edits of a
  // case go. The colours window closes first (it lies over Settings).
  void restoreScheme() {
    clickIn(colours, colours.width - 15, 10);
    ASSERT_TRUE(waitClosed(colours, "the colours window"));
    const TopWindow list = openIn(settings, 156, 65, windows());
    ASSERT_NE(list.id, 0u) << "the colour scheme list did not open";
    clickIn(list, list.width / 2, 10);  // its first row, "Gray"
    ASSERT_TRUE(waitClosed(list, "the colour scheme list"));
    ASSERT_TRUE(closeAll());
    park();
    waitUntil("the editor's own colours", [&] { return editorPixels() == editorAtStart; });
    EXPECT_TRUE(editorPixels() == editorAtStart) << "the editor's colours did not come back with the scheme";
  }
  // The editor's panels and knobs (the header's undo button lights with an edit).
  std::vector<uint8_t> editorPixels() {
    Screen s;
    EXPECT_TRUE(editor->capture(s.rgba, s.width, s.height));
    return s.cut(Box{0, 30, s.width, 236});
  }

  TopWindow settings, colours;
  std::vector<uint8_t> editorAtStart;
};

// ---- the square and the bar -----------------------------------------------------------------

TEST_F(ColourEditor, DragsInTheSquareAndAlongTheBarChangeTheToneAndTheColour) {
  ASSERT_NO_FATAL_FAILURE(openColours());
  const struct Row {
    const char* name;
    int row;
  } rows[] = {{"Panel", 2}, {"Knob", 10}};
  // Each drag and the pure colour it leaves: past the bar's top (hue 1, red) and past
  // the square's top right corner (full saturation and value), then two thirds down the
  // bar (hue 1/3, green) with the square's corner kept.
  const struct Drag {
    const char* what;
    int x0, y0, x1, y1;
    int red, green, blue;  // 1 for the channel that must be full, 0 for an empty one
  } drags[] = {
      {"bar to the top", kBarX, kSquareY + 200, kBarX, kSquareY - 20, -1, -1, -1},
      {"square to the top right", kSquareX + 60, kSquareY + 200, kSquareX + kSquareSize + 30, kSquareY - 20, 1, 0, 0},
      {"bar to a third", kBarX, kSquareY + 20, kBarX, kSquareY + kSquareSize * 2 / 3, 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    pickRow(r.row);
    const Box tone = inWindow(colours, kToneText), swatch = inWindow(colours, swatchOf(r.row));
    for (const Drag& d : drags) {
      SCOPED_TRACE(d.what);
      const Screen before = screen();
      const Screen after = dragIn(d.x0, d.y0, d.x1, d.y1, "the tone and the colour to change", [&](const Screen& s) {
        return changedBox(before.cut(tone), s.cut(tone), tone).width != 0 &&
               changedBox(before.cut(swatch), s.cut(swatch), swatch).width != 0;
      });
      EXPECT_NE(changedBox(before.cut(tone), after.cut(tone), tone).width, 0) << "\"Tone #\" did not change";
      EXPECT_NE(changedBox(before.cut(swatch), after.cut(swatch), swatch).width, 0) << "the colour did not change";
      if (d.red < 0) continue;
      const Rgb c = meanColour(after, swatch);
      const double channels[3] = {c.r, c.g, c.b};
      const int wanted[3] = {d.red, d.green, d.blue};
      for (int k = 0; k < 3; ++k) {
        if (wanted[k] == 1) {
          EXPECT_GT(channels[k], 200) << "the colour is " << describe(c);
        } else {
          EXPECT_LT(channels[k], 60) << "the colour is " << describe(c);
        }
      }
    }
    if (HasFailure()) keepPicture(std::string("colour-drags-") + r.name);
  }
  ASSERT_NO_FATAL_FAILURE(restoreScheme());
}

// ---- brightness and contrast ----------------------------------------------------------------

TEST_F(ColourEditor, BrightnessChangesTheColourAndKeepsItsHandleWhenContrastAndOpacityAreUsed) {
  ASSERT_NO_FATAL_FAILURE(openColours());
  const int knobRow = 10;
  pickRow(knobRow);
  const Box swatch = inWindow(colours, swatchOf(knobRow));
  const Box brightness = inWindow(colours, kBrightnessBar);
  const Screen start = screen();
  const double startX = handleX(start, brightness);

  const Screen brighter = slide(kBrightnessBar, 30, "the brightness handle to move",
                                [&](const Screen& s) { return handleX(s, brightness) > startX + 10; });
  const double putX = handleX(brighter, brightness);
  EXPECT_GT(putX, startX + 10) << "the handle did not follow the drag";
  const Rgb before = meanColour(start, swatch), after = meanColour(brighter, swatch);
  EXPECT_GT(after.r + after.g + after.b, before.r + before.g + before.b + 15)
      << "the colour did not get brighter: " << describe(before) << " then " << describe(after);

  const Box contrast = inWindow(colours, kContrastBar);
  const double contrastX = handleX(brighter, contrast);
  const Screen contrasted = slide(kContrastBar, -25, "the contrast handle to move",
                                  [&](const Screen& s) { return handleX(s, contrast) < contrastX - 10; });
  EXPECT_LT(handleX(contrasted, contrast), contrastX - 10) << "the contrast handle did not follow the drag";
  EXPECT_NEAR(handleX(contrasted, brightness), putX, 1.5) << "the brightness handle moved when Contrast was used";

  // Opacity, last: the swatch shows more of what lies below it.
  const Screen fainter = slide(kOpacityBar, -40, "the colour to grow fainter", [&](const Screen& s) {
    return changedBox(contrasted.cut(swatch), s.cut(swatch), swatch).width != 0;
  });
  EXPECT_NE(changedBox(contrasted.cut(swatch), fainter.cut(swatch), swatch).width, 0)
      << "Opacity did not change the colour";
  EXPECT_NEAR(handleX(fainter, brightness), putX, 1.5) << "the brightness handle moved when Opacity was used";
  if (HasFailure()) keepPicture("colour-brightness");
  ASSERT_NO_FATAL_FAILURE(restoreScheme());
}

// ---- the on/off switch ----------------------------------------------------------------------

TEST_F(ColourEditor, TheSwitchOfAnOnOffColourShowsAndSwitchesIt) {
  ASSERT_NO_FATAL_FAILURE(openColours());
  // "Flat Panels", near the end of the list: the switch takes the brightness slider's
  // place.
  const Box list = inWindow(colours, Box{4, 24, 170, 300});
  const Pixels top = look(list);
  editor->wheel(colours.x + 90 - kEditorX, colours.y + 150 - kEditorY, -40);
  changedFrom(list, top, "the list to scroll");
  const int flatPanelsY = 285;
  const Box box = inWindow(colours, Box{181, 305, 16, 16});
  clickIn(colours, 90, flatPanelsY);
  steady("the switch of Flat Panels", [&] { return look(box); },
         [](const Pixels& p) { return tarnotest::colourCount(p) > 4u; });
  const Box swatch = inWindow(colours, Box{10, flatPanelsY - 3, 8, 7});
  const Screen on = screen();
  const std::vector<uint8_t> editorOn = editorPixels();
  EXPECT_GT(tarnotest::colourCount(on.cut(box)), 4u) << "no switch is shown";
  for (const bool turnOn : {false, true}) {
    SCOPED_TRACE(turnOn ? "on again" : "off");
    const Screen before = screen();
    clickIn(colours, 189, 313);
    Screen after;
    steady("the switch and the colour to change", [&] { return (after = screen()).cut(box); }, [&](const Pixels&) {
      return changedBox(before.cut(box), after.cut(box), box).width != 0 &&
             changedBox(before.cut(swatch), after.cut(swatch), swatch).width != 0;
    });
    waitUntil("the editor's panels to follow the switch", [&] { return (editorPixels() == editorOn) == turnOn; });
    EXPECT_NE(changedBox(before.cut(box), after.cut(box), box).width, 0) << "the switch did not change";
    EXPECT_NE(changedBox(before.cut(swatch), after.cut(swatch), swatch).width, 0) << "the colour did not change";
    EXPECT_EQ(editorPixels() == editorOn, turnOn) << "the editor's panels do not follow the switch";
  }
  if (HasFailure()) keepPicture("colour-switch");
  ASSERT_NO_FATAL_FAILURE(restoreScheme());
}

// ---- pressed buttons ------------------------------------------------------------------------

TEST_F(ClickThrough, APressedButtonsCaptionMovesWhileTheButtonIsHeld) {
  // Settings' "Lin-Phase" (a button of the oversampling filter's row, not the chosen
  // one): its caption while the pointer only hovers, then while the button is held. The
  // press ends away from the button, so nothing is chosen.
  const TopWindow settings = openBy(525, 15);
  ASSERT_NE(settings.id, 0u) << "Settings did not open";
  // Each picture waited for until it differs from the one before: the face unlit stays
  // still long enough on a busy machine to pass for the hovered one.
  const Box face{settings.x + 186, settings.y + 112, 60, 18};
  const Pixels unlit = settled(face, "the button at rest");
  editor->moveTo(settings.x + 216 - kEditorX, settings.y + 121 - kEditorY);
  Screen s;
  const Pixels hovered = steady("the button hovered", [&] { return (s = screen()).cut(face); },
                                [&](const Pixels& p) { return p != unlit; });
  const InkCentre resting = inkCentre(s, face);
  editor->press(1);
  steady("the button held", [&] { return (s = screen()).cut(face); },
         [&](const Pixels& p) { return p != hovered; });
  const InkCentre held = inkCentre(s, face);
  park();
  editor->release(1);
  ASSERT_GT(resting.weight, 0) << "no caption on the button";
  ASSERT_GT(held.weight, 0) << "no caption on the pressed button";
  // The caption moves 0.9 units right and down: a pixel at this interface size.
  EXPECT_GT(held.x - resting.x, 0.5) << "the caption did not move right";
  EXPECT_LT(held.x - resting.x, 1.5);
  EXPECT_GT(held.y - resting.y, 0.5) << "the caption did not move down";
  EXPECT_LT(held.y - resting.y, 1.5);
  ASSERT_TRUE(closeAll());
}

}  // namespace pickercases
