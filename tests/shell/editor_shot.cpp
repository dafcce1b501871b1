// tarno-shot on the product's bundle: the editor opened in a private Xvfb shows the
// product's editor description as its golden picture has it.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GoldenImage.h"
#include "png/PngFile.h"
#include "support/TestFolder.h"
#include "support/XvfbServer.h"

namespace {

using tarnotest::TempFolder;

// Runs tarno-shot with its own settings folder (the user's settings stay out of the
// picture); the exit status.
int runShot(const TempFolder& folder, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.file("config").c_str(), 1);
    const int log = open(folder.file("shot.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TARNO_SHOT_TOOL));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TARNO_SHOT_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(EditorShot, TheProductsEditorMatchesItsGoldenPicture) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  TempFolder folder("tarno-shot");
  ASSERT_TRUE(folder.ok());
  const std::string out = folder.file("editor.png");
  ASSERT_EQ(runShot(folder, {"--plugin", TARNO_PRODUCT_BUNDLE, "--wait", "0.6", out}), 0);
  tarnopng::Image image;
  std::string error;
  ASSERT_TRUE(tarnopng::read(out, image, error)) << error;
  EXPECT_EQ(image.width, 570);
  EXPECT_EQ(image.height, 284);
  EXPECT_TRUE(tarnotest::matchesGolden("editor-main", image.rgba.data(), image.width, image.height, image.width * 4,
                                       {TARNO_GOLDEN_DIR, TARNO_GOLDEN_OUT, 2, 0}));
}

TEST(EditorShot, ABundleWithoutEditorDescriptionFailsWithAMessage) {
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  TempFolder folder("tarno-shot");
  ASSERT_TRUE(folder.ok());
  EXPECT_NE(runShot(folder, {"--plugin", TARNO_TEST_GAIN_BUNDLE, folder.file("none.png")}), 0);
  EXPECT_NE(access(folder.file("none.png").c_str(), F_OK), 0);
  // No arguments: the usage, status 2.
  EXPECT_EQ(runShot(folder, {}), 2);
}

}  // namespace
