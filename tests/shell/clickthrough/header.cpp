// The header's program name: a single click opens an edit box over it; the typed name
// with Return renames the current program (the host's program list, the preset manager
// and the saved project show it), Escape leaves it as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "ClickThroughSupport.h"

namespace {

using namespace clickthrough;

// Types a text of letters and blanks, as a user does.
void typeText(CEditorHost& editor, const std::string& text) {
  for (char c : text) {
    if (c == ' ') {
      editor.key("space");
    } else if (std::isupper(static_cast<unsigned char>(c))) {
      const char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), 0};
      editor.key(name, CEditorHost::modShift);
    } else {
      const char name[2] = {c, 0};
      editor.key(name);
    }
    editor.runFor(0.05);
  }
}

TEST_F(ClickThrough, TheProgramsNameRenamesTheCurrentProgramWhenEdited) {
  uint32_t program = 0;
  ASSERT_TRUE(plugin->findParam("Program", program));
  auto programName = [&](CPluginInstance& p) {
    std::string text;
    EXPECT_TRUE(p.paramText(program, p.paramValue(program), text));
    return text;
  };
  const std::string before = programName(*plugin);
  ASSERT_FALSE(before.empty());
  // The name between the arrows, and the preset manager's list of the host's programs.
  const Box name{kEditorX + 130, kEditorY + 5, 124, 20};
  auto managerList = [&]() {
    park();
    const TopWindow w = openBy(551, 15);
    EXPECT_NE(w.id, 0u) << "the preset manager did not open";
    const Box list{w.x + 202, w.y + 38, 220, 182};
    const std::vector<uint8_t> pixels = screen().cut(list);
    key("Escape");
    EXPECT_TRUE(waitClosed(w, "the preset manager"));
    return pixels;
  };
  const std::vector<uint8_t> listBefore = managerList();
  park();
  const std::vector<uint8_t> shown = screen().cut(name);

  // Escape cancels: the name and the program stay. The name lit under the pointer is
  // waited for until it differs from the name at rest (the edit box then differs from it).
  editor->moveTo(192, 15);
  const std::vector<uint8_t> hovered = changedFrom(name, shown, "the name hovered");
  click(192, 15);
  EXPECT_NE(changedBox(hovered, changedFrom(name, hovered, "an edit box over the name"), name).width, 0)
      << "no edit box opened";
  EXPECT_TRUE(windows().empty()) << "the edit box is a window of its own";
  typeText(*editor, "Xyz");
  key("Escape");
  park();
  const Pixels afterEscape = steady("the name after Escape", [&] { return look(name); },
                                    [&](const Pixels& p) { return p == shown; }, kNoCaret);
  EXPECT_EQ(programName(*plugin), before);
  EXPECT_EQ(changedBox(shown, afterEscape, name).width, 0) << "the name changed after Escape";

  // Return renames the current program.
  click(192, 15);
  changedFrom(name, settled(name, "the name at rest"), "an edit box over the name");
  typeText(*editor, "My Mix");
  key("Return");
  waitUntil("the program renamed", [&] { return programName(*plugin) == "My Mix"; });
  EXPECT_EQ(programName(*plugin), "My Mix") << "the host's program list";
  park();
  EXPECT_NE(changedBox(shown, settled(name, "the new name at rest", kNoCaret), name).width, 0)
      << "the header still shows the old name";
  const std::vector<uint8_t> listAfter = managerList();
  EXPECT_TRUE(listAfter != listBefore) << "the preset manager's list shows the old name";

  // The project keeps the name: its state, loaded into a fresh instance.
  bvk::host::CPluginState state;
  EDITOR_ASSERT_OK(plugin->saveState(state));
  std::unique_ptr<CPluginInstance> reopened;
  ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, reopened));
  EDITOR_ASSERT_OK(reopened->loadState(state));
  EXPECT_EQ(programName(*reopened), "My Mix") << "the saved project lost the name";
  reopened->deactivate();
}

}  // namespace

namespace {

// The ink of a text in a box: each column's rows brighter than the box's ground (its
// median) by a margin.
struct Columns {
  std::vector<int> top, bottom;  // per column; top > bottom where a column has no ink
};
Columns inkColumns(const Screen& s, const Box& box) {
  std::vector<int> lums;
  const int ground = boxLuminance(s, box, lums);
  Columns c;
  c.top.assign(box.width, box.height);
  c.bottom.assign(box.width, -1);
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      if (lums[static_cast<size_t>(y) * box.width + x] > ground + 60) {
        c.top[x] = std::min(c.top[x], y);
        c.bottom[x] = std::max(c.bottom[x], y);
      }
  return c;
}

}  // namespace

// A program's name takes one length whichever box it is typed in (the header's edit box
// and the preset manager's list take as many characters), and a name too long for the
// header shows there by its start and three dots, inside the name's frame.
TEST_F(ClickThrough, AProgramsNameTakesOneLengthInEitherBoxAndALongNameShowsItsStartAndDots) {
  const std::string typed = "Preset Name With Forty Five Letters In It Too";
  const std::string original = programName();
  const Box name{kEditorX + 124, kEditorY + 6, 136, 18};
  const Pixels shown = look(name);
  click(192, 15);
  changedFrom(name, shown, "an edit box over the name");
  typeText(*editor, typed);
  key("Return");
  waitUntil("the program renamed", [&] { return programName() != original; });
  const std::string inHeader = programName();
  EXPECT_GT(inHeader.size(), 30u) << "the header's box took \"" << inHeader << "\"";
  EXPECT_EQ(inHeader, typed.substr(0, inHeader.size()));

  // The header: ink from the frame's left on, ending in three dots on the baseline.
  park();
  settled(name, "the new name at rest", kNoCaret);
  const Columns ink = inkColumns(screen(), name);
  int first = -1, last = -1, lowest = -1;
  for (int x = 0; x < name.width; ++x)
    if (ink.bottom[x] >= 0) {
      if (first < 0) first = x;
      last = x;
      lowest = std::max(lowest, ink.bottom[x]);
    }
  ASSERT_GE(first, 0) << "no name in the header";
  EXPECT_LT(first, 16) << "the name does not start at the frame's left";
  // The last three groups of inked columns: dots as wide as each other, low on the line.
  std::vector<std::pair<int, int>> groups;  // first and last column
  for (int x = last; x >= 0 && groups.size() < 3;) {
    if (ink.bottom[x] < 0) {
      --x;
      continue;
    }
    int start = x;
    while (start > 0 && ink.bottom[start - 1] >= 0) --start;
    groups.emplace_back(start, x);
    x = start - 1;
  }
  ASSERT_EQ(groups.size(), 3u);
  for (const auto& g : groups) {
    int top = name.height;
    for (int x = g.first; x <= g.second; ++x) top = std::min(top, ink.top[x]);
    EXPECT_GE(top, lowest - 3) << "the name does not end in dots on its baseline";
    EXPECT_EQ(g.second - g.first, groups[0].second - groups[0].first) << "the name does not end in three dots";
  }
  if (HasFailure()) keepPicture("long-name");

  // The preset manager's list renames the same program: a click on its selected row.
  const TopWindow m = openBy(551, 15);
  ASSERT_NE(m.id, 0u) << "the preset manager did not open";
  const Box row{m.x + 202, m.y + 39, 214, 12};
  const Pixels selected = settled(row, "the selected row at rest", kNoCaret);
  clickIn(m, 300, 45);
  changedFrom(row, selected, "the row's name field");
  const std::string another = "Another Long Name Typed In The Preset Manager";
  typeText(*editor, another);
  key("Return");
  waitUntil("the program renamed again", [&] { return programName() != inHeader; });
  const std::string inManager = programName();
  EXPECT_NE(inManager, inHeader) << "the preset manager's list did not rename the program";
  EXPECT_EQ(inManager.size(), inHeader.size()) << "the two boxes take names of different lengths";
  EXPECT_EQ(inManager, another.substr(0, inManager.size()));
  EXPECT_TRUE(closeAll());
}
