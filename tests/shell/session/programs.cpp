// The session's programs as the host lists them: a factory program chosen in the editor's
// preset menu takes the place of the current program, and the host hears that its
// program list changed (notifyProgramListChange) and reads the new name; the session's
// other instances tell their hosts nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionEditors.h"

namespace sessionprograms {

using namespace sessioneditors;
using bvk::host::CProgramListChange;

// The program parameter's id (the program list's id too) and the number of programs.
uint32_t programParameter(const CPluginInstance& p, int32_t& count) {
  for (int32_t i = 0; i < p.paramCount(); ++i) {
    bvk::host::CParamInfo info;
    if (p.paramInfo(i, info) && info.programChange) {
      count = info.stepCount + 1;
      return info.id;
    }
  }
  ADD_FAILURE() << "no program parameter";
  return 0;
}

// The name the host shows for the current program.
std::string currentProgramName(const CPluginInstance& p) {
  int32_t count = 0;
  const uint32_t id = programParameter(p, count);
  std::string text;
  EXPECT_TRUE(p.paramText(id, p.paramValue(id), text));
  return text;
}

class SessionPrograms : public SessionEditorsTest {};

TEST_F(SessionPrograms, AFactoryProgramChosenInTheEditorRenamesTheCurrentProgramAndTellsTheHost) {
  ASSERT_NO_FATAL_FAILURE(openEditor(0));
  ASSERT_TRUE(drawn(0));
  ASSERT_EQ(currentProgramName(*plugins[0]), "Default");
  for (auto& p : plugins) p->takeProgramListChanges();
  CEditorHost& e = *editors[0];
  int ox = 0, oy = 0;
  e.origin(ox, oy);
  // The menu (the header's ▾), its second row "Factory ROM", and that bank's "Drum Punch"
  // (its 17th row of 17 units each).
  const CEditorHost::CTopWindow menu = clickOpening(e, ox + 290, oy + 15);
  ASSERT_NE(menu.id, 0u) << "the preset menu did not open";
  const CEditorHost::CTopWindow bank = clickOpening(e, menu.x + 40, menu.y + 26);
  ASSERT_NE(bank.id, 0u) << "the factory bank's list did not open";
  e.click(bank.x + 40 - ox, bank.y + 9 + 17 * 16 - oy);
  std::vector<CProgramListChange> told;
  const std::string waited = e.waitFor("the host to be told that its program list changed", [&] {
    for (const CProgramListChange& c : plugins[0]->takeProgramListChanges()) told.push_back(c);
    return !told.empty();
  });
  EXPECT_EQ(waited, "");
  int32_t count = 0;
  const uint32_t list = programParameter(*plugins[0], count);
  for (const CProgramListChange& c : told) {
    EXPECT_EQ(static_cast<uint32_t>(c.listId), list) << "another program list";
    EXPECT_TRUE(c.program == -1 || c.program == 0) << "program " << c.program;
  }
  EXPECT_EQ(currentProgramName(*plugins[0]), "Drum Punch");
  if (HasFailure()) keepPicture("factory-program");
  // The current program stays the first; the list keeps its length.
  EXPECT_EQ(count, 19);
  e.runFor(0.3);
  for (int i = 1; i < kInstances; ++i)
    EXPECT_TRUE(plugins[i]->takeProgramListChanges().empty()) << "instance " << i << " told its host";
}

}  // namespace sessionprograms
