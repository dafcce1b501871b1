// The status line moves out of the pointer's way: each time the pointer enters it, it
// jumps between the editor's bottom edge and its top (below the group bar), at once, and
// the editor stays whole with it at either edge: the header, the group bar and the panels
// are drawn as with the line at the bottom, the panels below the line when it is at the
// top, their bottoms (the IN and OUT labels, the read-outs) inside the window, and the
// line whole at its edge. So it stays when the interface size changes with the line at the
// top (150 % and back to 100 %), in a host that resizes its window and in one that refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace clickthrough_statusline {

using namespace clickthrough;

enum class Host { resizes, refuses };

// The editor's window, RGBA rows.
struct Picture {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  const uint8_t* row(int y) const { return rgba.data() + static_cast<size_t>(y) * width * 4u; }
};

// The pixels of `count` rows that differ between two pictures of one width (from row
// `from` of a and row `to` of b).
int rowsDiffer(const Picture& a, int from, const Picture& b, int to, int count) {
  int differ = 0;
  for (int y = 0; y < count; ++y) {
    const uint8_t* p = a.row(from + y);
    const uint8_t* q = b.row(to + y);
    for (int x = 0; x < a.width; ++x, p += 4, q += 4)
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++differ;
  }
  return differ;
}

class StatusLine : public ClickThrough, public ::testing::WithParamInterface<Host> {
 protected:
  void SetUp() override {
    ClickThrough::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (GetParam() == Host::refuses) editor->refuseResize(true);
  }

  Picture window() {
    Picture p;
    editor->capture(p.rgba, p.width, p.height);
    return p;
  }

  // Whether the editor's window shows `atBottom` (the editor at the same size with the
  // status line at the bottom) with the line at the top edge or at the bottom: the header
  // and the group bar as there, then the line whole, then the panels whole; or all as
  // there. `why` names what differs.
  static bool whole(const Picture& now, const Picture& atBottom, double scale, bool top, std::string& why) {
    if (now.width != atBottom.width || now.height != atBottom.height) {
      why = "the window is " + std::to_string(now.width) + " x " + std::to_string(now.height) + ", not " +
            std::to_string(atBottom.width) + " x " + std::to_string(atBottom.height);
      return false;
    }
    // The header and the group bar, 54 units; the status line, 16.
    const int bars = static_cast<int>(std::lround(54 * scale)), line = static_cast<int>(std::lround(16 * scale));
    const int panels = now.height - bars - line;
    struct Part {
      const char* name;
      int nowY, refY, rows;
    } parts[] = {{"the header and the group bar", 0, 0, bars},
                 {"the status line", top ? bars : bars + panels, bars + panels, line},
                 {"the panels", top ? bars + line : bars, bars, panels},
                 {"the panels' bottom rows (IN and OUT, the read-outs)", top ? now.height - line : bars + panels - line,
                  bars + panels - line, line}};
    why.clear();
    for (const Part& p : parts) {
      const int differ = rowsDiffer(now, p.nowY, atBottom, p.refY, p.rows);
      // A few pixels of slack: a caret or a meter's last light.
      if (differ > 40) why += std::string(why.empty() ? "" : "; ") + p.name + ": " + std::to_string(differ) + " pixels differ";
    }
    return why.empty();
  }

  // Waits until the editor shows `atBottom` with the status line at that edge.
  void expectWhole(const std::string& when, const Picture& atBottom, double scale, bool top) {
    std::string why;
    const std::string waited = editor->waitFor(
        "the editor whole with the status line at the " + std::string(top ? "top" : "bottom") + " " + when,
        [&] { return whole(window(), atBottom, scale, top, why); });
    if (waited.empty()) return;
    ADD_FAILURE() << waited << ": " << why;
    keepPicture("status-line " + when);
  }
};

TEST_P(StatusLine, JumpsWhenThePointerEntersItAndLeavesTheEditorWholeAtEitherEdgeAndEverySize) {
  const bool resizes = GetParam() == Host::resizes;
  // The editor at rest at 100 % and at 150 %, the status line at the bottom; a host that
  // refuses the size shows the editor as at 100 % whatever the size chosen.
  park();
  const Picture at100 = window();
  ASSERT_EQ(at100.width, 570);
  Picture at150 = at100;
  if (resizes) {
    ASSERT_NO_FATAL_FAILURE(chooseScale(5));
    at150 = window();
    ASSERT_EQ(at150.width, 855) << "the editor is not at 150 %";
    ASSERT_NO_FATAL_FAILURE(chooseScale(2, 1.5));
    ASSERT_EQ(editor->width(), 570);
  }
  const double big = resizes ? 1.5 : 1.0;

  // The pointer comes to rest on the line at the bottom: the line goes to the top.
  editor->moveTo(300, 270);
  expectWhole("once the pointer rested on it at the bottom", at100, 1.0, true);

  // 150 % chosen in Settings with the line at the top, and back to 100 %.
  ASSERT_NO_FATAL_FAILURE(chooseScale(5));
  EXPECT_EQ(editor->width(), resizes ? 855 : 570);
  expectWhole("at 150 %", at150, big, true);
  ASSERT_NO_FATAL_FAILURE(chooseScale(2, big));
  EXPECT_EQ(editor->width(), 570);
  expectWhole("back at 100 %", at100, 1.0, true);

  // Straight onto the line where it is now (from where nothing else was entered): back to
  // the bottom, up again, and back to the bottom for the other cases.
  editor->moveTo(300, 62);
  expectWhole("once the pointer came onto it at the top", at100, 1.0, false);
  editor->moveTo(300, 270);
  expectWhole("once the pointer came onto it at the bottom again", at100, 1.0, true);
  editor->moveTo(300, 62);
  expectWhole("once the pointer came onto it at the top again", at100, 1.0, false);
  park();
}

INSTANTIATE_TEST_SUITE_P(Resizes, StatusLine, ::testing::Values(Host::resizes));
INSTANTIATE_TEST_SUITE_P(Refuses, StatusLine, ::testing::Values(Host::refuses));

}  // namespace clickthrough_statusline
