// Hover over every control of the main window a user can point at: knobs, buttons, the
// program's name, the value read-outs and the drop-downs. Each writes a hint of its own
// into the status line and lights where it is; a knob (and a read-out, which opens its
// knob's labels) shows its ring of value labels whole around the knob. The status line
// follows what lies under a resting pointer when that changes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace {

using namespace clickthrough;

struct HoverCase {
  const char* name;
  int x, y;           // editor pixels at the interface size 100 %
  int labelRadius;    // a knob's: how far from its centre its value labels stand; 0 for none
  int knobX, knobY;   // the centre of the ring of labels when it is not under the pointer
};

const HoverCase kHoverCases[] = {
    // Knobs.
    {"Drive", 127, 123, 34, 0, 0},
    {"Attack", 197, 123, 30, 0, 0},
    {"Release", 259, 123, 30, 0, 0},
    {"Dry Mix", 119, 218, 26, 0, 0},
    {"Output", 181, 218, 26, 0, 0},
    {"Key filter frequency", 425, 170, 18, 0, 0},
    {"Key filter gain", 462, 170, 18, 0, 0},
    {"Key filter bandwidth", 499, 170, 18, 0, 0},
    {"Key Gain", 434, 236, 22, 0, 0},
    // Buttons.
    {"bypass", 501, 15, 0, 0, 0},
    {"settings", 525, 15, 0, 0, 0},
    {"preset manager", 551, 15, 0, 0, 0},
    {"previous preset", 114, 15, 0, 0, 0},
    {"next preset", 270, 15, 0, 0, 0},
    {"presets", 290, 15, 0, 0, 0},
    {"A/B", 320, 15, 0, 0, 0},
    {"Solo", 195, 41, 0, 0, 0},
    {"Reset", 282, 41, 0, 0, 0},
    {"I/O", 427, 41, 0, 0, 0},
    {"EXT", 426, 84, 0, 0, 0},
    // The program's name.
    {"program name", 192, 15, 0, 0, 0},
    // The value read-outs: each opens its knob's labels.
    {"Drive value", 127, 168, 34, 127, 123},
    {"Attack value", 197, 168, 30, 197, 123},
    {"Release value", 259, 168, 30, 259, 123},
    {"Dry Mix value", 119, 256, 26, 119, 218},
    {"Output value", 181, 256, 26, 181, 218},
    {"Key filter frequency value", 425, 201, 18, 425, 170},
    {"Key filter gain value", 462, 201, 18, 462, 170},
    {"Key filter bandwidth value", 499, 201, 18, 499, 170},
    {"Key Gain value", 490, 246, 22, 434, 236},
    // The drop-downs.
    {"GROUP", 88, 42, 0, 0, 0},
    {"routing presets", 505, 41, 0, 0, 0},
    {"MODE", 350, 95, 0, 0, 0},
    {"STYLE", 350, 131, 0, 0, 0},
    {"OVERSAMPLING", 350, 168, 0, 0, 0},
    {"key filter presets", 462, 106, 0, 0, 0},
    {"key filter type", 462, 126, 0, 0, 0},
};

TEST_F(ClickThrough, HoverOverEveryControlShowsAHintOfItsOwnAndLightsTheControl) {
  const Box status{kEditorX, kEditorY + 268, 560, 16};
  const Box body{kEditorX, kEditorY, 570, 266};
  park();
  const Screen idle = screen();
  std::vector<std::vector<uint8_t>> hints;
  for (const HoverCase& c : kHoverCases) {
    SCOPED_TRACE(c.name);
    park();
    const Screen before = screen();
    editor->moveTo(c.x, c.y);
    // Its hint in the status line, drawn with all the pointer lit.
    Screen over;
    steady("the hint of " + std::string(c.name), [&] { return (over = screen()).cut(body); },
           [&](const Pixels&) { return changedBox(idle.cut(status), over.cut(status), status).width != 0; });
    // The status line shows a hint, one of its own. A hint that never came has cost the
    // whole limit of a wait: the rows after it are left, which would each cost as much.
    const std::vector<uint8_t> hint = over.cut(status);
    if (changedBox(idle.cut(status), hint, status).width == 0) {
      keepPicture("hover");
      FAIL() << "the status line did not change with the pointer on " << c.name
             << "; the rows after it are not tried";
    }
    for (size_t i = 0; i < hints.size(); ++i)
      EXPECT_TRUE(hint != hints[i]) << "the same status line as " << kHoverCases[i].name;
    hints.push_back(hint);
    // The control lights where it is: a knob's glow around its centre, any other control
    // under the pointer.
    const Box changed = changedBox(before.cut(body), over.cut(body), body);
    const int cx = kEditorX + c.x, cy = kEditorY + c.y;
    if (c.labelRadius > 0 && c.knobX == 0) {
      EXPECT_TRUE(changed.width > 0 && cx >= changed.x && cx < changed.x + changed.width && cy >= changed.y &&
                  cy < changed.y + changed.height)
          << "nothing lit around the knob; changed: " << describe(changed);
    } else {
      const Box around{cx - 12, cy - 6, 25, 13};
      EXPECT_NE(changedBox(before.cut(around), over.cut(around), around).width, 0) << "nothing lit under the pointer";
    }
    if (c.labelRadius > 0) {
      // The ring of labels stands around the knob on both sides and above it.
      const int ky = kEditorY + (c.knobX ? c.knobY : c.y);
      EXPECT_GE(changed.width, 2 * c.labelRadius - 4) << describe(changed);
      EXPECT_LE(changed.y, ky - c.labelRadius + 4) << describe(changed);
    }
  }
  if (HasFailure()) keepPicture("hover");
}

// The status line names the product and its version at rest: at the start, and again
// once the pointer rests where no control is, or has left the editor, after hints.
TEST_F(ClickThrough, TheStatusLineNamesTheProductAgainOnceThePointerRests) {
  const Box status{kEditorX, kEditorY + 268, 560, 16};
  park();
  const std::vector<uint8_t> atStart = screen().cut(status);
  EXPECT_GT(tarnotest::colourCount(atStart), 2u) << "the status line is blank at the start";
  auto atRest = [&](const std::string& what) {
    return steady(what, [&] { return look(status); }, [&](const Pixels& p) { return p == atStart; });
  };
  for (const HoverCase& c : {kHoverCases[0], kHoverCases[10], kHoverCases[20]}) {
    SCOPED_TRACE(c.name);
    editor->moveTo(c.x, c.y);
    // A hint that never came has cost the whole limit of a wait: the rest is left.
    if (changedBox(atStart, changedFrom(status, atStart, "a hint"), status).width == 0) {
      keepPicture("status-at-rest");
      FAIL() << "no hint with the pointer on " << c.name << "; the rest is not tried";
    }
    park();
    EXPECT_EQ(changedBox(atStart, atRest("the product's name at rest"), status).width, 0)
        << "the status line does not name the product at rest";
    editor->moveTo(c.x, c.y);
    changedFrom(status, atStart, "a hint");
    editor->moveTo(-60, 300);
    EXPECT_EQ(changedBox(atStart, atRest("the product's name with the pointer off the editor"), status).width, 0)
        << "the status line does not name the product once the pointer left the editor";
  }
  if (HasFailure()) keepPicture("status-at-rest");
}

// The meters, and the controls of the windows the editor opens (which have no status
// line of their own), write a hint of their own into the editor's status line.
TEST_F(ClickThrough, TheMetersAndTheControlsOfEveryWindowShowTheirHints) {
  // The status line's left part, which the windows opened here leave uncovered.
  const Box status{kEditorX, kEditorY + 268, 200, 16};
  park();
  const std::vector<uint8_t> atRest = screen().cut(status);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> hints;
  // A hint of its own, or (for a meter's label) the meter's. A hint that never came has
  // cost the whole limit of a wait: a fatal failure, the rest left.
  auto hintAt = [&](const std::string& name, int x, int y, const char* sameAs = nullptr) {
    SCOPED_TRACE(name);
    editor->moveTo(x, y);
    const std::vector<uint8_t> hint = changedFrom(status, atRest, "the hint of " + name);
    if (changedBox(atRest, hint, status).width == 0) {
      keepPicture("window-hints");
      FAIL() << "no hint in the status line with the pointer on " << name << "; the rest is not tried";
    }
    for (const auto& h : hints) {
      if (sameAs && h.first == sameAs)
        EXPECT_TRUE(hint == h.second) << "not the hint of " << h.first;
      else
        EXPECT_TRUE(hint != h.second) << "the same hint as " << h.first;
    }
    if (!sameAs) hints.emplace_back(name, hint);
  };
  ASSERT_NO_FATAL_FAILURE(hintAt("gain change meter", 534, 150));
  ASSERT_NO_FATAL_FAILURE(hintAt("key meter", 559, 150));
  ASSERT_NO_FATAL_FAILURE(hintAt("key meter, low", 559, 240, "key meter"));
  ASSERT_NO_FATAL_FAILURE(hintAt("key meter's label", 559, 259, "key meter"));
  ASSERT_NO_FATAL_FAILURE(hintAt("gain change meter's label", 534, 259, "gain change meter"));
  ASSERT_NO_FATAL_FAILURE(hintAt("gain change scale", 547, 150));
  ASSERT_NO_FATAL_FAILURE(hintAt("the meters' channels", 20, 150));
  // Settings: its interface size and an oversampling filter's button.
  const TopWindow settings = openBy(525, 15);
  ASSERT_NE(settings.id, 0u) << "Settings did not open";
  ASSERT_NO_FATAL_FAILURE(hintAt("Settings: interface size", settings.x + 150 - kEditorX, settings.y + 37 - kEditorY));
  ASSERT_NO_FATAL_FAILURE(hintAt("Settings: Lin-Phase", settings.x + 216 - kEditorX, settings.y + 121 - kEditorY));
  ASSERT_TRUE(closeAll());
  // Routing: its routing presets manager's button and its Show all channels box.
  park();
  const TopWindow routing = openBy(427, 41);
  ASSERT_NE(routing.id, 0u) << "Routing did not open";
  ASSERT_NO_FATAL_FAILURE(hintAt("Routing: presets manager", routing.x + 341 - kEditorX, routing.y + 217 - kEditorY));
  ASSERT_NO_FATAL_FAILURE(hintAt("Routing: Show all channels", routing.x + 13 - kEditorX, routing.y + 216 - kEditorY));
  // Off the window's controls, the status line rests again.
  park();
  const Pixels rested =
      steady("the status line at rest", [&] { return look(status); }, [&](const Pixels& p) { return p == atRest; });
  EXPECT_EQ(changedBox(atRest, rested, status).width, 0) << "the status line does not rest";
  if (HasFailure()) keepPicture("window-hints");
  ASSERT_TRUE(closeAll());
}

}  // namespace

namespace resting {

using namespace clickthrough;

// What lies under a pointer that rests changes: a window closes under it (Escape on the
// preset manager), the host hides the editor and shows it again with the pointer moved
// meanwhile, the interface size changes under it. The status line then shows the hint
// of what lies under the pointer now (or the product's name where nothing is): what it
// shows once the pointer has moved away and back.
TEST_F(ClickThrough, TheStatusLineShowsWhatLiesUnderARestingPointerNow) {
  double scale = 1.0;
  auto sameAsAfterAMove = [&](const std::string& what, int x, int y) {
    SCOPED_TRACE(what);
    auto at = [&](double v) { return static_cast<int>(std::lround(v * scale)); };
    const Box status{kEditorX, kEditorY + at(268), at(450), at(16)};
    const std::vector<uint8_t> resting = settled(status, "the status line at rest");
    editor->moveTo(at(40), at(12));
    settled(status, "the status line with the pointer on the logo");
    editor->moveTo(x, y);
    const Box stale = changedBox(resting, settled(status, "the status line with the pointer back"), status);
    EXPECT_EQ(stale.width, 0) << "the status line showed another hint than the one of what is under the pointer: "
                              << describe(stale);
    if (stale.width != 0) keepPicture("resting-" + what);
  };
  // The preset manager's bank list over the Drive knob, closed with Escape.
  ASSERT_NE(openBy(551, 15).id, 0u) << "the preset manager did not open";
  editor->moveTo(127, 123);
  key("Escape");
  ASSERT_TRUE(waitUntil("the preset manager to close", [&] { return windows().empty(); }));
  sameAsAfterAMove("window closed", 127, 123);

  // Hidden by the host with the pointer on the Drive knob, shown again with the pointer
  // on the logo.
  editor->showWindow(false);
  run(0.5);
  editor->moveTo(40, 12);
  run(0.3);
  editor->showWindow(true);
  sameAsAfterAMove("shown again", 40, 12);

  // 150 % chosen in Settings' list, the pointer resting where the list's row was.
  const TopWindow settings = openBy(525, 15);
  ASSERT_NE(settings.id, 0u) << "Settings did not open";
  const TopWindow list = openIn(settings, 150, 37, {settings});
  ASSERT_NE(list.id, 0u) << "the interface size list did not open";
  const int rowX = list.x + list.width / 2 - kEditorX, rowY = list.y + list.height * 11 / 14 - kEditorY;
  click(rowX, rowY);
  waitUntil("the editor at 150 %", [&] { return editor->width() == 855; });
  ASSERT_EQ(editor->width(), 855) << "the editor is not at 150 %";
  scale = 1.5;
  sameAsAfterAMove("size changed", rowX, rowY);
  // Back to 100 % for the suite's other cases.
  ASSERT_TRUE(closeAll());
  ASSERT_NO_FATAL_FAILURE(chooseScale(2, 1.5));
  EXPECT_EQ(editor->width(), 570);
}

}  // namespace resting
