// The image-set compiler as a program, with text beyond ASCII: its output goes into a
// folder so named, a path there that cannot be written is named whole in its message,
// and ranges so named are found under the names that a loaded description gives them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Graphics/CImageSet.h"
#include "support/TestFolder.h"
#include "support/TestStrings.h"
#include "support/ToolRun.h"

namespace {

using bvk::CString;
using tarnotest::str;

// "ünï→": characters below 256 and one above.
const std::string kIscFolder = "\xC3\xBCn\xC3\xAF\xE2\x86\x92";
// The ranges of the fixture manifest: "Fläche" and "Pfeil→".
const std::string kIscFlaeche = "Fl\xC3\xA4" "che", kIscArrow = "Pfeil\xE2\x86\x92";

// Compiles a manifest of the fixtures into output; its messages pass through the folder.
tarnotest::ToolRun iscRun(const tarnotest::TempFolder& folder, const std::string& manifest,
                          const std::string& output) {
  return tarnotest::runTool(TARNO_ISC, {std::string(TARNO_VIEW_FIXTURES) + "/imageset/" + manifest, output},
                            folder.file("stderr.txt"));
}

bool iscExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A folder named beyond ASCII is written into; a path there that cannot be written is
// named whole, in UTF-8.
TEST(ImageSetCompilerProgram, OutputPathsBeyondAscii) {
  tarnotest::TempFolder folder("tarno-isc");
  ASSERT_TRUE(folder.ok());
  const std::string named = folder.file(kIscFolder);
  ASSERT_EQ(::mkdir(named.c_str(), 0755), 0) << named;
  const std::string out = named + "/fixture.is";
  const tarnotest::ToolRun run = iscRun(folder, "fixture.txt", out);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(iscExists(out));

  const std::string unwritable = named + "/missing/fixture.is";
  const tarnotest::ToolRun failed = iscRun(folder, "fixture.txt", unwritable);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("'" + unwritable + "."), std::string::npos) << failed.errors;
  EXPECT_FALSE(iscExists(unwritable));
}

// The manifest is UTF-8, as descriptions are: a view's "image-set-range" holds the text
// that the description's UTF-8 decodes to, and that is the name findRange is given.
TEST(ImageSetCompilerProgram, RangeNamesBeyondAsciiAreTheDescriptionsNames) {
  tarnotest::TempFolder folder("tarno-isc");
  ASSERT_TRUE(folder.ok());
  const std::string out = folder.file("names.is");
  const tarnotest::ToolRun run = iscRun(folder, "names.txt", out);
  ASSERT_EQ(run.status, 0) << run.errors;
  bvk::CImageSet set;
  bvk::CError* err = set.loadResource(CString::fromUtf8(out.c_str()));
  ASSERT_EQ(err, nullptr) << str(bvk::CError::toString(err));
  std::vector<std::string> names;
  for (auto* n = set.names.first(); n; n = set.names.next(n)) names.push_back(str(n->key));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kIscFlaeche, kIscArrow}));
  EXPECT_EQ(set.findRange(CString::fromUtf8(kIscFlaeche.c_str())), 1);
  EXPECT_EQ(set.findRange(CString::fromUtf8(kIscArrow.c_str())), 2);
}

}  // namespace
