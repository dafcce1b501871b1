// The product's bundle as a host runs it: its editor opens in the host library's editor
// harness on a private Xvfb, shows the whole main window, closes, and opens again with
// the same picture, three times over, and nothing of it writes to the standard error
// (the bundle's own log has no sink of its own there: what it reports reaches the host
// only that way, as do the X library's and the sanitizers' reports).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ProductTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

namespace {

using bvk::CError;
using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;

std::string reopenErrorText(CError* err) {
  if (!err) return std::string();
  const std::string s = producttest::str(CError::toString(err));
  CError::destroy(err);
  return s;
}

#define REOPEN_ASSERT_OK(expr)                     \
  do {                                             \
    const std::string e_ = reopenErrorText(expr);  \
    ASSERT_TRUE(e_.empty()) << e_;                 \
  } while (0)

// Settings stores below a fresh folder for the whole program (the bundle's own copy of
// the framework sets itself up and reads them).
producttest::ProductEnvironment* const reopenEnv = producttest::environment();

// The process's standard error in a file while it lives; text() gives what was written.
class StderrCapture {
 public:
  StderrCapture() {
    char path[] = "/tmp/tarno-stderr-XXXXXX";
    m_fd = mkstemp(path);
    if (m_fd < 0) return;
    m_path = path;
    std::fflush(stderr);
    m_saved = dup(2);
    dup2(m_fd, 2);
  }
  ~StderrCapture() {
    restore();
    if (m_fd >= 0) close(m_fd);
    if (!m_path.empty()) unlink(m_path.c_str());
  }
  bool active() const { return m_saved >= 0; }
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
  }
  std::string text() const {
    std::ifstream f(m_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  int m_fd = -1;
  int m_saved = -1;
  std::string m_path;
};

// The number of different colours in a picture (a blank or half-drawn window has few).
size_t colourCount(const std::vector<uint8_t>& rgba) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    colours.insert(static_cast<uint32_t>(rgba[i]) << 16 | static_cast<uint32_t>(rgba[i + 1]) << 8 | rgba[i + 2]);
  return colours.size();
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  return d;
}

TEST(EditorReopen, TheBundlesEditorOpensClosesAndOpensAgainWithoutErrorOutput) {
  (void)reopenEnv;
  if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
  tarnotest::XvfbServer server;
  ASSERT_TRUE(server.start(1024, 768)) << "Xvfb did not start";
  ::setenv("DISPLAY", server.display().c_str(), 1);

  StderrCapture capture;
  ASSERT_TRUE(capture.active());
  std::vector<std::string> failures;
  {
    std::unique_ptr<CPluginInstance> plugin;
    REOPEN_ASSERT_OK(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, plugin));
    bvk::host::CProcessSetup setup;
    setup.sampleRate = 48000.0;
    setup.maxBlockSize = 256;
    REOPEN_ASSERT_OK(plugin->setup(setup));
    REOPEN_ASSERT_OK(plugin->activate());
    std::vector<uint8_t> first;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      std::unique_ptr<CEditorHost> editor;
      REOPEN_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
      EXPECT_EQ(editor->width(), 570);
      EXPECT_EQ(editor->height(), 284);
      editor->runFor(0.5);
      EXPECT_NE(editor->editorWindow(), 0u);
      EXPECT_GT(editor->timerCount(), 0);
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      ASSERT_TRUE(editor->capture(rgba, w, h));
      ASSERT_EQ(w, 570);
      ASSERT_EQ(h, 284);
      EXPECT_GT(colourCount(rgba), 50u);
      if (round == 0)
        first = rgba;
      else
        // (Colour tables computed at the first opening, taken from the palette's cache at
        // the next, may differ by one.)
        EXPECT_LE(largestDifference(rgba, first), 1) << "the reopened editor draws another picture";
      editor.reset();
    }
    plugin->deactivate();
    plugin.reset();
  }
  capture.restore();
  const std::string written = capture.text();
  EXPECT_TRUE(written.empty()) << "standard error:\n" << written;
}

}  // namespace
