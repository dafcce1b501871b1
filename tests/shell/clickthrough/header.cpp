// The header's program name: a single click opens an edit box over it; the typed name
// with Return renames the current program (the host's program list, the preset manager
// and the saved project show it), Escape leaves it as it was.
#include <gtest/gtest.h>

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
    click(551, 15);
    run(0.6);
    const TopWindow w = newWindow({});
    EXPECT_NE(w.id, 0u) << "the preset manager did not open";
    const Box list{w.x + 202, w.y + 38, 220, 182};
    const std::vector<uint8_t> pixels = screen().cut(list);
    key("Escape");
    run(0.3);
    EXPECT_FALSE(isOpen(w));
    return pixels;
  };
  const std::vector<uint8_t> listBefore = managerList();
  park();
  const std::vector<uint8_t> shown = screen().cut(name);

  // Escape cancels: the name and the program stay.
  editor->moveTo(192, 15);
  run(0.3);
  const std::vector<uint8_t> hovered = screen().cut(name);
  click(192, 15);
  run(0.3);
  EXPECT_NE(changedBox(hovered, screen().cut(name), name).width, 0) << "no edit box opened";
  EXPECT_TRUE(windows().empty()) << "the edit box is a window of its own";
  typeText(*editor, "Xyz");
  key("Escape");
  run(0.4);
  EXPECT_EQ(programName(*plugin), before);
  park();
  EXPECT_EQ(changedBox(shown, screen().cut(name), name).width, 0) << "the name changed after Escape";

  // Return renames the current program.
  click(192, 15);
  run(0.3);
  typeText(*editor, "My Mix");
  key("Return");
  run(0.6);
  EXPECT_EQ(programName(*plugin), "My Mix") << "the host's program list";
  park();
  EXPECT_NE(changedBox(shown, screen().cut(name), name).width, 0) << "the header still shows the old name";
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
