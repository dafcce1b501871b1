// The click-through's fixture: the bundle's editor in the host library's editor harness
// on a private Xvfb, driven only through X input and judged by what the screen shows and
// by what the plug-in tells the host. The program's cases are editor_clickthrough.cpp
// and the files of this folder, one per area of the editor.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "png/PngFile.h"
#include "shell/ProductEditorSupport.h"
#include "shell/ProductTestSupport.h"
#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host/CEditorHost.h"
#include "tools/host/CPluginInstance.h"

namespace clickthrough {

using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;
using TopWindow = CEditorHost::CTopWindow;

inline producttest::ProductEnvironment* const clickEnv = producttest::environment();

constexpr int kScreenWidth = 1600, kScreenHeight = 900;
constexpr int kEditorX = 200, kEditorY = 150;

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// A picture of the screen, RGBA rows.
struct Screen {
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4u; }
  // The pixels of a box (clipped to the screen).
  std::vector<uint8_t> cut(const Box& b) const {
    std::vector<uint8_t> out;
    for (int y = std::max(0, b.y); y < std::min(height, b.y + b.height); ++y)
      for (int x = std::max(0, b.x); x < std::min(width, b.x + b.width); ++x) out.insert(out.end(), at(x, y), at(x, y) + 4);
    return out;
  }
};

// The bounding box of the pixels that differ between two pictures of one box (empty
// when none does).
inline Box changedBox(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Box& within) {
  int x0 = within.width, y0 = within.height, x1 = -1, y1 = -1;
  for (int y = 0; y < within.height; ++y)
    for (int x = 0; x < within.width; ++x) {
      const size_t i = (static_cast<size_t>(y) * within.width + x) * 4u;
      if (i + 2 >= a.size() || i + 2 >= b.size()) continue;
      if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return Box{};
  return Box{within.x + x0, within.y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The luminance of each pixel of a box (rows top to bottom), and the box's ground: their
// median.
inline int boxLuminance(const Screen& s, const Box& box, std::vector<int>& lums) {
  auto luminance = [](const uint8_t* p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; };
  lums.clear();
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) lums.push_back(luminance(s.at(x, y)));
  std::vector<int> sorted(lums);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  return sorted[sorted.size() / 2];
}

inline std::string describe(const Box& b) {
  return std::to_string(b.width) + " x " + std::to_string(b.height) + " at (" + std::to_string(b.x) + ", " +
         std::to_string(b.y) + ")";
}

// The bundle's editor in the harness on a private X server, the editor's window at
// (kEditorX, kEditorY). Everything the bundle writes to the standard error fails the
// test.
class ClickThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)clickEnv;
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(kScreenWidth, kScreenHeight)) << server.failure();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(beforeEditor());
    if (IsSkipped()) return;
    capture = std::make_unique<tarnotest::StderrCapture>();
    ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    editor->moveWindow(kEditorX, kEditorY);
    // The first frame, however late a busy machine draws it; then the link to the audio
    // side comes up.
    ASSERT_EQ(editor->waitFor("the editor's first frame", [&] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      return editor->editorWindow() != 0 && editor->capture(rgba, w, h) && tarnotest::colourCount(rgba) > 50u;
    }), "");
    editor->runFor(0.6);
    park();
  }
  void TearDown() override {
    editor.reset();
    if (plugin) plugin->deactivate();
    plugin.reset();
    if (!capture) return;
    capture->restore();
    const std::string written = capture->text();
    EXPECT_TRUE(written.empty()) << "standard error:\n" << written;
  }

  // What a fixture sets up on the display before the editor opens (a window manager).
  virtual void beforeEditor() {}

  // ---- input at editor pixels, or at pixels of a window on the screen ----------------
  void run(double seconds) { editor->runFor(seconds); }
  void click(int x, int y) {
    editor->click(x, y);
    run(0.15);
  }
  // At a point of a window on the screen (a window manager may have moved the editor's
  // window from where it was put).
  void clickIn(const TopWindow& w, int x, int y) {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    click(w.x + x - ox, w.y + y - oy);
  }
  void key(const char* name) {
    editor->key(name);
    run(0.15);
  }
  // The pointer on the header's logo, where no control and no hint is.
  void park() {
    editor->moveTo(40, 12);
    run(0.3);
  }

  Screen screen() {
    Screen s;
    editor->captureScreen(s.rgba, s.width, s.height);
    return s;
  }
  // Writes the screen to a PNG file beside the test for a failure's reader.
  void keepPicture(const std::string& name) {
    Screen s = screen();
    tarnopng::Image image;
    image.rgba = s.rgba, image.width = s.width, image.height = s.height;
    std::string error;
    std::string path = "clickthrough-" + name + ".png";
    std::replace(path.begin(), path.end(), ' ', '-');
    if (tarnopng::write(path, image, error)) ADD_FAILURE() << "the screen is in " << path;
  }

  // A click on an opener (editor pixels): the window that opened then, not among the
  // given ones, waited for and given a moment to draw (id 0, and a failure saying how
  // long it was waited for, when none did).
  TopWindow openBy(int x, int y, const std::vector<TopWindow>& before = {}) {
    click(x, y);
    return opened("a window opened by a click at (" + std::to_string(x) + ", " + std::to_string(y) + ")", before);
  }
  // The same for an opener in a window on the screen (window pixels).
  TopWindow openIn(const TopWindow& w, int x, int y, const std::vector<TopWindow>& before) {
    clickIn(w, x, y);
    return opened("a window opened by a click at (" + std::to_string(x) + ", " + std::to_string(y) + ") of window " +
                      std::to_string(w.id),
                  before);
  }
  TopWindow opened(const std::string& what, const std::vector<TopWindow>& before) {
    TopWindow w;
    const std::string waited = editor->waitFor(what, [&] { return (w = newWindow(before)).id != 0; });
    if (!waited.empty()) ADD_FAILURE() << waited;
    run(0.6);
    return newWindow(before);
  }
  // The interface size through Settings' "Interface size" list (rows 80 % to 175 %), in an
  // editor shown at the size given; the pointer parked afterwards.
  void chooseScale(int row, double shown = 1.0) {
    auto at = [&](double v) { return static_cast<int>(std::lround(v * shown)); };
    const TopWindow settings = openBy(at(525), at(15));
    ASSERT_NE(settings.id, 0u) << "Settings did not open";
    const TopWindow list = openIn(settings, at(150), at(37), {settings});
    ASSERT_NE(list.id, 0u) << "the interface size list did not open";
    clickIn(list, list.width / 2, list.height * (2 * row + 1) / 14);
    run(0.6);
    ASSERT_TRUE(closeAll());
    run(0.5);
    park();
  }

  std::vector<TopWindow> windows() { return editor->topWindows(); }
  // The window that is open now and was not among the given ones (id 0 when none is).
  TopWindow newWindow(const std::vector<TopWindow>& before) {
    for (const TopWindow& w : windows()) {
      const bool known = std::any_of(before.begin(), before.end(), [&](const TopWindow& b) { return b.id == w.id; });
      if (!known) return w;
    }
    return TopWindow{};
  }
  // Escape until every window is gone (a few times at most); false when one stays.
  bool closeAll() {
    for (int i = 0; i < 4 && !windows().empty(); ++i) key("Escape");
    return windows().empty();
  }
  bool isOpen(const TopWindow& w) {
    const std::vector<TopWindow> now = windows();
    return std::any_of(now.begin(), now.end(), [&](const TopWindow& o) { return o.id == w.id; });
  }

  // The current program's name, as the host's program list has it.
  std::string programName() {
    uint32_t program = 0;
    std::string text;
    EXPECT_TRUE(plugin->findParam("Program", program));
    EXPECT_TRUE(plugin->paramText(program, plugin->paramValue(program), text));
    return text;
  }

  double paramValue(const char* name) {
    uint32_t id = 0;
    EXPECT_TRUE(plugin->findParam(name, id)) << name;
    return plugin->paramValue(id);
  }

  tarnotest::XvfbServer server;
  std::unique_ptr<tarnotest::StderrCapture> capture;
  std::unique_ptr<CPluginInstance> plugin;
  std::unique_ptr<CEditorHost> editor;
};

// A window manager (openbox) on the fixture's display while it lives, for the cases that
// run under one; skipped when openbox is not installed (tools/setup.sh installs it).
class WindowManager {
 public:
  // Call from beforeEditor (DISPLAY names the fixture's display then).
  void start(const std::string& display) {
    if (!onPath("openbox")) GTEST_SKIP() << "openbox is not installed (tools/setup.sh installs it)";
    m_pid = ::fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(CEditorHost::windowManagerRunsOn(display.c_str(), -1.0))
        << "openbox did not announce itself on the root window within the test's wait limit";
  }
  // The manager frames the host's window and places it: put it where it belongs and wait
  // until it stays put.
  static void place(CEditorHost& editor) {
    editor.moveWindow(kEditorX, kEditorY);
    int lastX = -1, lastY = -1, still = 0;
    const std::string waited = editor.waitFor("the window manager to place the host's window", [&]() {
      int x = 0, y = 0;
      editor.origin(x, y);
      still = x == lastX && y == lastY && x != 0 ? still + 1 : 0;
      lastX = x, lastY = y;
      return still >= 10;
    });
    if (!waited.empty()) ADD_FAILURE() << waited;
  }
  ~WindowManager() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  static bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string file = dirs.substr(start, end - start) + "/" + program;
      if (::access(file.c_str(), X_OK) == 0) return true;
      start = end + 1;
    }
    return false;
  }

 private:
  pid_t m_pid = 0;
};

}  // namespace clickthrough
