// A button that opens a window looks active exactly while its window is open, whichever
// window it opens: the header's gear (Settings), menu (the preset manager) and I/O
// (Routing) as much as Settings' "Edit colours...", "Global settings..." and "Version
// change history..." and Routing's "Manage...". Each lights once its window is open (the
// window dragged aside by its title bar so that the button shows, the pointer away from
// the button) and looks as it did before the click once its window has closed: by Escape,
// by the window's own close button, by a click outside it (on the editor), and by the
// host closing the editor (the view removed and attached again, as a host that keeps its
// view does when it closes the editor's window and opens it again).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace clickthrough_openers {

using namespace clickthrough;

struct OpenerCase {
  const char* name;
  const char* in;  // the window that holds the opener: null for the editor, "settings", "routing"
  int x, y;        // the opener's centre, at the holder's pixels
  int halfWidth;   // half the width of the box the look is read in
};

const OpenerCase kOpeners[] = {
    {"the gear (Settings)", nullptr, 525, 15, 10},
    {"the menu (the preset manager)", nullptr, 551, 15, 10},
    {"I/O (Routing)", nullptr, 427, 41, 14},
    {"Edit colours...", "settings", 167, 93, 44},
    {"Global settings...", "settings", 70, 155, 50},
    {"Version change history...", "settings", 212, 155, 60},
    {"Manage...", "routing", 341, 217, 30},
};

enum class Close { escape, closeButton, clickOutside, hostClosesEditor };

class Openers : public ClickThrough, public ::testing::WithParamInterface<Close> {
 protected:
  // The window that holds the opener, opened as a user opens it (none for the editor's).
  TopWindow openHolder(const OpenerCase& c) {
    park();
    if (!c.in) return TopWindow{};
    return std::string(c.in) == "settings" ? openBy(525, 15) : openBy(427, 41);
  }
  // The opener's box on the screen.
  static Box boxOf(const OpenerCase& c, const TopWindow& holder) {
    const int x = c.in ? holder.x + c.x : kEditorX + c.x, y = c.in ? holder.y + c.y : kEditorY + c.y;
    return Box{x - c.halfWidth, y - 8, 2 * c.halfWidth, 16};
  }
  // The window as it is on the screen now (where it was dragged to).
  TopWindow now(const TopWindow& w) {
    for (const TopWindow& o : windows())
      if (o.id == w.id) return o;
    return TopWindow{};
  }
  // Waits until the opener's look has stayed the same for a quarter of a second (a
  // state's cross-fade is over) and is what `ok` wants; returns it.
  std::vector<uint8_t> settledLook(const std::string& what, const Box& box,
                                   const std::function<bool(const std::vector<uint8_t>&)>& ok) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint8_t> last;
    Clock::time_point since = Clock::now();
    const std::string waited = editor->waitFor(what, [&] {
      const std::vector<uint8_t> look = screen().cut(box);
      if (look != last) {
        last = look;
        since = Clock::now();
        return false;
      }
      return Clock::now() - since >= std::chrono::milliseconds(250) && ok(look);
    });
    if (!waited.empty()) {
      ADD_FAILURE() << waited;
      keepPicture(what);
    }
    return last;
  }

  void closeWindow(const TopWindow& w) {
    switch (GetParam()) {
      case Close::escape:
        key("Escape");
        break;
      case Close::closeButton:
        clickIn(w, w.width - 15, 10);
        break;
      case Close::clickOutside:
        click(190, 64);  // the title of the dynamics panel
        break;
      case Close::hostClosesEditor:
        EDITOR_ASSERT_OK(editor->detach());
        run(0.2);
        EDITOR_ASSERT_OK(editor->attach());
        break;
    }
  }
};

TEST_P(Openers, AnOpenerLooksActiveExactlyWhileItsWindowIsOpen) {
  for (const OpenerCase& c : kOpeners) {
    SCOPED_TRACE(c.name);
    TopWindow holder = openHolder(c);
    if (c.in) {
      ASSERT_NE(holder.id, 0u) << "the window that holds the opener did not open";
    }
    Box box = boxOf(c, holder);
    // Its looks at rest and under the pointer.
    park();
    const auto any = [](const std::vector<uint8_t>&) { return true; };
    const std::vector<uint8_t> rest = settledLook(std::string(c.name) + " at rest", box, any);
    editor->moveTo(box.x + box.width / 2 - kEditorX, box.y + box.height / 2 - kEditorY);
    const std::vector<uint8_t> hovered = settledLook(std::string(c.name) + " lit by the pointer", box,
                                                     [&](const std::vector<uint8_t>& look) { return look != rest; });
    park();

    // Open, and the window dragged aside so that the opener shows.
    TopWindow w = c.in ? openIn(holder, c.x, c.y, windows()) : openBy(c.x, c.y, windows());
    ASSERT_NE(w.id, 0u) << "its window did not open";
    const int toX = kScreenWidth - w.width - 10, toY = kScreenHeight - w.height - 10;
    editor->drag(w.x + 60 - kEditorX, w.y + 8 - kEditorY, toX + 60 - kEditorX, toY + 8 - kEditorY);
    ASSERT_EQ(editor->waitFor("its window dragged aside", [&] { return now(w).x == toX && now(w).y == toY; }), "");
    w = now(w);
    park();
    settledLook(std::string(c.name) + " active while its window is open", box,
                [&](const std::vector<uint8_t>& look) { return look != rest && look != hovered; });

    closeWindow(w);
    ASSERT_EQ(editor->waitFor("its window closed", [&] { return !isOpen(w); }), "");
    // The host closes the editor's windows with it: the holder opened again.
    if (c.in && !isOpen(holder)) {
      holder = openHolder(c);
      ASSERT_NE(holder.id, 0u) << "the window that holds the opener did not open again";
      box = boxOf(c, holder);
    }
    park();
    settledLook(std::string(c.name) + " as before once its window closed", box,
                [&](const std::vector<uint8_t>& look) { return look == rest; });
    ASSERT_TRUE(closeAll());
  }
}

INSTANTIATE_TEST_SUITE_P(Escape, Openers, ::testing::Values(Close::escape));
INSTANTIATE_TEST_SUITE_P(CloseButton, Openers, ::testing::Values(Close::closeButton));
INSTANTIATE_TEST_SUITE_P(ClickOutside, Openers, ::testing::Values(Close::clickOutside));
INSTANTIATE_TEST_SUITE_P(HostClosesEditor, Openers, ::testing::Values(Close::hostClosesEditor));

}  // namespace clickthrough_openers
