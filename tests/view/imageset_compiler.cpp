// The image-set compiler as a program, with text beyond ASCII: its output goes into a
// folder so named, a path there that cannot be written is named whole in its message,
// and ranges so named are found under the names that a loaded description gives them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// Words of a dependency file as the build reads them: split at a blank that is not
// escaped; an escaped blank or '#' and a doubled '$' are the character itself, and any
// other backslash is the path's own.
std::vector<std::string> depWords(const std::string& text) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    size_t run = 0;  // backslashes from i on
    while (i + run < text.size() && text[i + run] == '\\') ++run;
    if (run > 0 && i + run < text.size() && text[i + run] == ' ' && run % 2 == 1) {
      words.back().append(run / 2, '\\');
      words.back() += ' ';
      i += run;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
      words.back() += text[++i];
    } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
      words.back() += text[++i];
    } else if (c == ' ' || c == '\n') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// The dependency file names the output and every file it was made from as the build
// reads it, whatever the paths hold: blanks, '#', '$'.
TEST(ImageSetCompilerProgram, TheDependencyFileNamesPathsAsTheBuildReadsThem) {
  tarnotest::TempFolder folder("tarno-isc");
  ASSERT_TRUE(folder.ok());
  const std::string sources = folder.file("the source #1 $x"), outs = folder.file("out put  s");
  std::error_code error;
  std::filesystem::copy(std::string(TARNO_VIEW_FIXTURES) + "/imageset", sources, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(::mkdir(outs.c_str(), 0755), 0) << outs;
  const std::string out = outs + "/fixture.is", dep = out + ".d";
  const tarnotest::ToolRun run = tarnotest::runTool(TARNO_ISC, {sources + "/fixture.txt", out, "--depfile", dep},
                                                    folder.file("stderr.txt"));
  ASSERT_EQ(run.status, 0) << run.errors;
  std::ifstream d(dep);
  std::stringstream text;
  text << d.rdbuf();
  const std::vector<std::string> words = depWords(text.str());
  ASSERT_GE(words.size(), 3u) << text.str();
  EXPECT_EQ(words[0], out + ":") << text.str();
  EXPECT_EQ(words[1], sources + "/fixture.txt") << text.str();
  for (size_t i = 1; i < words.size(); ++i) EXPECT_TRUE(iscExists(words[i])) << words[i] << " in " << text.str();
}

}  // namespace

