// The render tool and the product's settings: a settings item the plug-in cannot read
// is kept aside by the plug-in, and the tool says so on its standard error, one line
// for each notice, also for one that an earlier process left for the next editor; a
// notice it printed is marked shown and not printed again.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/System/CAppData.h"
#include "Core/System/CSystem.h"
#include "support/Environment.h"
#include "support/FileFaults.h"
#include "support/TestFolder.h"

namespace rendernotices {

struct ToolRun {
  int status = -1;
  std::string err;
};

std::string readAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the render tool on the product's bundle with the settings of the folder config.
ToolRun render(const std::string& folder, const std::string& config, std::vector<std::string> args) {
  ToolRun run;
  const std::string errPath = folder + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    args.insert(args.begin(), {TARNO_RENDER_TOOL, "--plugin", TARNO_PRODUCT_BUNDLE, "--quiet"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(TARNO_RENDER_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.err = readAll(errPath);
  return run;
}

// The lines of a text that begin with the start.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, start.size(), start) == 0) out.push_back(line);
  return out;
}

class RenderNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.ok());
    folder = tmp.path();
    config = folder + "/config";
    settings = config + "/Brenvik/Audio Plug-Ins/Tarnovelite/";
    input = folder + "/in.wav";
    output = folder + "/out.wav";
    const ToolRun demo = render(folder, config, {"--demo", "--demo-seconds", "0.2", input, output});
    ASSERT_EQ(demo.status, 0) << demo.err;
  }
  // An item of the product's local settings as a store writes it (what it holds does not
  // matter: each damage makes it unreadable as a block).
  void storeItem(const char* name, uint32_t tag) {
    const tarnotest::Variable configHome("XDG_CONFIG_HOME", config);
    bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray bytes;
    bytes.assign("item bytes", 10);
    EXPECT_TRUE(store.saveItem(bvk::CString(name), bytes, nullptr, tag));
  }
  void storeDefaultPreset() { storeItem("default-preset", bvk::CAppData::tagPresets); }
  std::string told(const std::string& kept, const std::string& reason) const {
    return "tarno-render: The stored settings \"default-preset\" could not be read (" + reason +
           "). They were kept beside them as \"" + kept.substr(settings.size()) + "\" in \"" + settings +
           "\", and new settings were started in their place.";
  }

  tarnotest::TempFolder tmp{"tarno-render-notices"};
  std::string folder, config, settings, input, output;
};

// Each damage of the default preset: the render runs at the defaults, and says so.
TEST_F(RenderNotices, TheToolSaysThatADamagedSettingsItemWasKeptAside) {
  const struct {
    tarnotest::Damage damage;
    const char* reason;
  } cases[] = {
      {tarnotest::Damage::truncated, "its data is damaged or incomplete"},
      {tarnotest::Damage::bitFlipped, "its data is damaged or incomplete"},
      {tarnotest::Damage::empty, "its data is damaged or incomplete"},
      {tarnotest::Damage::huge, "its data is damaged or incomplete"},
      {tarnotest::Damage::directory, "it is a folder"},
      {tarnotest::Damage::fifo, "it is not a file"},
      // A link that leads only to itself leads nowhere.
      {tarnotest::Damage::symlinkLoop, "it is not a file"},
      // An unreadable file binds no process that runs as root: the tool is one.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tarnotest::damageName(c.damage));
    ASSERT_TRUE(tarnotest::removeTree(settings));
    ASSERT_NO_FATAL_FAILURE(storeDefaultPreset());
    ASSERT_TRUE(tarnotest::damageFile(settings + "default-preset", c.damage));
    const ToolRun run = render(folder, config, {input, output});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> aside = tarnotest::keptAside(settings, "default-preset");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(linesStartingWith(run.err, "tarno-render: The stored settings"),
              std::vector<std::string>{told(aside[0], c.reason)})
        << run.err;
    // Printed, so shown: the next process does not tell it again.
    EXPECT_EQ(tarnotest::entryKind(tarnotest::shownNotice(aside[0])), 'f');
    EXPECT_EQ(tarnotest::entryKind(tarnotest::keptNotice(aside[0])), '-');
    const ToolRun again = render(folder, config, {input, output});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
  }
  // Two items damaged at once (the default preset and the controller table): one line
  // for each.
  ASSERT_TRUE(tarnotest::removeTree(settings));
  ASSERT_NO_FATAL_FAILURE(storeDefaultPreset());
  ASSERT_NO_FATAL_FAILURE(storeItem("ccmap", bvk::CAppData::tagData));
  ASSERT_TRUE(tarnotest::damageFile(settings + "default-preset", tarnotest::Damage::empty));
  ASSERT_TRUE(tarnotest::damageFile(settings + "ccmap", tarnotest::Damage::bitFlipped));
  const ToolRun run = render(folder, config, {input, output});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesStartingWith(run.err, "tarno-render: The stored settings");
  ASSERT_EQ(lines.size(), 2u) << run.err;
  for (const char* item : {"default-preset", "ccmap"}) {
    const std::vector<std::string> aside = tarnotest::keptAside(settings, item);
    ASSERT_EQ(aside.size(), 1u) << item;
    const std::string start = std::string("tarno-render: The stored settings \"") + item + "\"";
    EXPECT_TRUE(lines[0].compare(0, start.size(), start) == 0 || lines[1].compare(0, start.size(), start) == 0)
        << run.err;
  }
}

// A notice that a process without an editor left on disk is printed by the next run.
TEST_F(RenderNotices, TheToolPrintsANoticeAnEarlierProcessLeft) {
  ASSERT_NO_FATAL_FAILURE(storeDefaultPreset());
  ASSERT_TRUE(tarnotest::damageFile(settings + "default-preset", tarnotest::Damage::truncated));
  {
    const tarnotest::Variable configHome("XDG_CONFIG_HOME", config);
    bvk::CAppDataLocal store("Brenvik", "Audio Plug-Ins", "Tarnovelite");
    bvk::CByteArray bytes;
    store.loadItem(bvk::CString("default-preset"), bytes, bvk::CAppData::tagPresets, false);
    EXPECT_EQ(bytes.size, 0);
    EXPECT_EQ(store.pendingNotices(), 1);
  }
  const std::vector<std::string> aside = tarnotest::keptAside(settings, "default-preset");
  ASSERT_EQ(aside.size(), 1u);
  ASSERT_EQ(tarnotest::entryKind(tarnotest::keptNotice(aside[0])), 'f');
  const ToolRun run = render(folder, config, {input, output});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(linesStartingWith(run.err, "tarno-render: "),
            std::vector<std::string>{told(aside[0], "its data is damaged or incomplete")})
      << run.err;
  EXPECT_EQ(tarnotest::entryKind(tarnotest::shownNotice(aside[0])), 'f');
  EXPECT_EQ(render(folder, config, {input, output}).err, "");
}

}  // namespace rendernotices
