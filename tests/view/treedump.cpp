// The view tree dump.
#include <gtest/gtest.h>

#include "ViewTestSupport.h"

using bvk::CError;
using bvk::CStringArray;
using bvk::CView;
using viewtest::LogCapture;

namespace {

class TreeDump : public viewtest::ViewTest {};

TEST_F(TreeDump, SubtreeAsIndentedLines) {
  CView* main = rootView("main", 40, 30,
                         {{"ui:view", "kid", {{"placement", "full"}}, {}},
                          {"core:object", "timer", {{"interval", "5"}}, {}}});
  ASSERT_NE(main, nullptr);
  CStringArray extra;
  extra.add("extra one");
  LogCapture log;
  CError* err = main->dumpTreeXml(nullptr, 0, &extra);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
  const std::vector<std::string>& l = log.lines;
  ASSERT_GE(l.size(), 20u);
  EXPECT_EQ(l[0], "<main> // ui.main");
  EXPECT_EQ(l[1], "    extra one");  // extra lines before the placement lines
  EXPECT_EQ(l[2].rfind("    * COMPACT-SIZE: ", 0), 0u);
  EXPECT_EQ(l[6].rfind("    * PLACEMENT: ", 0), 0u);
  // The attributes in the order of the attribute map (the object model keeps the
  // full name there too).
  EXPECT_EQ(l[7], "    full-name=\"ui.main\"");
  EXPECT_EQ(l[8], "    height=\"30\"");
  EXPECT_EQ(l[9], "    is-root-view=\"true\"");
  EXPECT_EQ(l[10], "    width=\"40\"");
  EXPECT_EQ(l[11], "    window=\"ui.window\"");
  EXPECT_EQ(l[12], "    <kid>    ");
  EXPECT_EQ(l[13].rfind("        * COMPACT-SIZE: ", 0), 0u);
  EXPECT_EQ(l[14], "        * CLIP-AREA: 0.0 0.0 40.0 30.0");
  EXPECT_EQ(l[18], "        full-name=\"ui.main.kid\"");
  EXPECT_EQ(l[19], "        placement=\"full\"");
  EXPECT_EQ(l[20], "    </kid>    ");
  // A child that is no view: its attributes, no placement lines.
  EXPECT_EQ(l[21], "    <timer>    ");
  EXPECT_EQ(l[22], "        full-name=\"ui.main.timer\"");
  EXPECT_EQ(l[23], "        interval=\"5\"");
  EXPECT_EQ(l[24], "    </timer>    ");
  EXPECT_EQ(l[25], "</main>");
  EXPECT_EQ(l.size(), 26u);
}

}  // namespace
