// The click-through's fixture: the bundle's editor in the host library's editor harness
// on a private Xvfb, driven only through X input and judged by what the screen shows and
// by what the plug-in tells the host. The program's cases are editor_clickthrough.cpp
// and the files of this folder, one per area of the editor.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/ProductEditorSupport.h"
#include "shell/ProductTestSupport.h"
#include "support/Environment.h"
#include "support/FailurePictures.h"
#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/process/CProcessGroupEnd.h"
#include "tools/host/CPluginInstance.h"

namespace clickthrough {

using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;
using TopWindow = CEditorHost::CTopWindow;
using tarnotest::windowsText;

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
  // The pixels of a box (clipped to the screen), a row at a time.
  std::vector<uint8_t> cut(const Box& b) const {
    std::vector<uint8_t> out;
    const int x0 = std::max(0, b.x), x1 = std::min(width, b.x + b.width);
    const int y0 = std::max(0, b.y), y1 = std::min(height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return out;
    out.reserve(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * 4u);
    for (int y = y0; y < y1; ++y) out.insert(out.end(), at(x0, y), at(x1, y));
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
    display.emplace("DISPLAY", server.display());
    ASSERT_NO_FATAL_FAILURE(beforeEditor());
    if (IsSkipped()) return;
    capture = std::make_unique<tarnotest::StderrCapture>();
    ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugin));
    EDITOR_ASSERT_OK(plugin->openEditor(server.display().c_str(), editor));
    editor->moveWindow(kEditorX, kEditorY);
    // The first frame, however late a busy machine draws it; then the link to the audio
    // side comes up and the editor rests.
    bool captured = false;
    size_t colours = 0;
    const std::string waited = editor->waitFor("the editor's first frame", [&] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      captured = editor->capture(rgba, w, h);
      colours = captured ? tarnotest::colourCount(rgba) : 0;
      return editor->editorWindow() != 0 && captured && colours > 50u;
    });
    if (!waited.empty()) {
      int x = 0, y = 0;
      editor->origin(x, y);
      keepPicture("first-frame");
      FAIL() << waited << ": the editor's window " << editor->editorWindow() << ", the host's window at (" << x << ", "
             << y << ") " << (captured ? "captured" : "not captured") << ", " << colours << " colours, "
             << windows().size() << " other windows"
             << (editor->windowManagerRuns() ? ", a window manager runs" : ", no window manager runs");
    }
    steady("the editor at rest", [&] { return controlsAtRest(); }, nullptr, 0.5);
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
  // A double click there: its two presses reach the server together, however late the
  // editor handles them.
  void doubleClickIn(const TopWindow& w, int x, int y) {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    editor->doubleClick(w.x + x - ox, w.y + y - oy);
  }
  void key(const char* name) {
    editor->key(name);
    run(0.15);
  }
  // The pointer on the header's logo, where no control and no hint is; waited for until
  // the editor's controls are at rest (what the pointer left unlit).
  void park() {
    editor->moveTo(40, 12);
    steady("the editor's controls at rest with the pointer on its logo", [&] { return controlsAtRest(); });
  }

  // ---- waiting for what the editor shows -------------------------------------------------
  // Runs the editor until done answers true, as long as one wait may take
  // (tools/wait_limit/CWaitLimit.h); false, with a failure saying what was waited for and how
  // long, when it never does.
  bool waitUntil(const std::string& what, const std::function<bool()>& done) {
    const std::string waited = editor->waitFor(what, done);
    if (!waited.empty()) ADD_FAILURE() << waited;
    return waited.empty();
  }
  using Pixels = std::vector<uint8_t>;
  // A picture once it is what accept takes and drawn whole: the same in looks that span a
  // quarter of a second (or the seconds given) and three rounds of the editor's loop at
  // least (the editor draws on its loop, which runs between the looks). A text field's
  // caret blinks every half second: a picture the same for kNoCaret seconds shows none.
  // The last look; a failure when it never is.
  static constexpr double kNoCaret = 1.2;
  Pixels steady(const std::string& what, const std::function<Pixels()>& picture,
                const std::function<bool(const Pixels&)>& accept = nullptr, double seconds = 0.25) {
    Pixels last;
    int looks = 0;
    auto since = std::chrono::steady_clock::now();
    waitUntil(what, [&] {
      Pixels now = picture();
      if (now.empty() || now != last) {
        last.swap(now);
        looks = 1;
        since = std::chrono::steady_clock::now();
        return false;
      }
      return ++looks >= 3 && std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(seconds) &&
             (!accept || accept(last));
    });
    return last;
  }
  // The pixels of a box of the screen (clipped to it), as Screen::cut has them.
  Pixels look(const Box& b) {
    const int x0 = std::max(0, b.x), y0 = std::max(0, b.y);
    const int x1 = std::min(kScreenWidth, b.x + b.width), y1 = std::min(kScreenHeight, b.y + b.height);
    Pixels rgba;
    if (x1 > x0 && y1 > y0) editor->captureArea(x0, y0, x1 - x0, y1 - y0, rgba);
    return rgba;
  }
  // A box once it shows other pixels than before, drawn whole.
  Pixels changedFrom(const Box& b, const Pixels& before, const std::string& what, double seconds = 0.25) {
    return steady(what, [&] { return look(b); }, [&](const Pixels& p) { return p != before; }, seconds);
  }
  // A box once it is drawn whole and at rest.
  Pixels settled(const Box& b, const std::string& what, double seconds = 0.25) {
    return steady(what, [&] { return look(b); }, nullptr, seconds);
  }
  // The editor's controls (its meters, which follow the audio, and the output-minus-input
  // column left out), at the editor's place and interface size.
  Pixels controlsAtRest() {
    int ox = 0, oy = 0;
    editor->origin(ox, oy);
    const double k = editor->width() / 570.0;
    Pixels all;
    for (const Box& b : {Box{0, 0, 570, 30}, Box{88, 30, 124, 254}, Box{212, 30, 88, 146}, Box{212, 238, 88, 46},
                         Box{300, 30, 220, 254}}) {
      const int x = static_cast<int>(std::floor(b.x * k)), y = static_cast<int>(std::floor(b.y * k));
      const Pixels p = look(Box{ox + x, oy + y, static_cast<int>(std::ceil((b.x + b.width) * k)) - x,
                                static_cast<int>(std::ceil((b.y + b.height) * k)) - y});
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }
  // Rows of a list that show something (a name, a name field): bands of 14 pixels from
  // the list's top, each with pixels of more than the list's ground (its bottom row).
  static int rowsShown(const Pixels& list, int width) {
    constexpr int kRow = 14;
    const int height = width > 0 ? static_cast<int>(list.size() / 4u) / width : 0;
    if (height < 4) return 0;
    const uint8_t* ground = list.data() + (static_cast<size_t>(height - 2) * width + width / 2) * 4u;
    int rows = 0;
    for (int top = 0; top + kRow <= height; top += kRow) {
      int ink = 0;
      for (int y = top + 2; y < top + kRow - 2; ++y)
        for (int x = 4; x < width - 16; ++x) {
          const uint8_t* p = list.data() + (static_cast<size_t>(y) * width + x) * 4u;
          ink += std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) + std::abs(p[2] - ground[2]) > 60;
        }
      rows += ink > 6;
    }
    return rows;
  }
  // A window gone from the screen, waited for.
  bool waitClosed(const TopWindow& w, const std::string& what) {
    return waitUntil(what + " to close", [&] { return !isOpen(w); });
  }
  // A parameter's value once it is what accept takes.
  bool waitParam(const char* name, const std::string& what, const std::function<bool(double)>& accept) {
    return waitUntil(what, [&] { return accept(paramValue(name)); });
  }

  Screen screen() {
    Screen s;
    editor->captureScreen(s.rgba, s.width, s.height);
    return s;
  }
  // The screen as a PNG file beside the test for a failure's reader: where it went, or
  // why it is not there.
  std::string screenPicture(const std::string& name) {
    return tarnotest::screenPicture(editor.get(), tarnotest::picturePath("clickthrough", name)).message();
  }
  // The same, named in the test's failure.
  void keepPicture(const std::string& name) { ADD_FAILURE() << screenPicture(name); }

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
    if (!waitUntil(what, [&] { return (w = newWindow(before)).id != 0; })) return w;
    // Drawn whole where it stays: many colours, the same in looks a while apart.
    steady(what + ", drawn", [&] {
      w = newWindow(before);
      return w.id ? look(Box{w.x, w.y, w.width, w.height}) : Pixels();
    }, [](const Pixels& p) { return tarnotest::colourCount(p) > 8u; });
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
    const size_t asked = editor->resizeRequests().size();
    clickIn(list, list.width / 2, list.height * (2 * row + 1) / 14);
    ASSERT_TRUE(waitUntil("the plug-in to ask for the size of row " + std::to_string(row),
                          [&] { return editor->resizeRequests().size() > asked; }));
    ASSERT_TRUE(closeAll());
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
  // Escape until every window is gone (a few times at most), each Escape given to windows
  // at rest and closing something (a window, or a name field's edit) that is drawn before
  // the next; false, with a failure naming the Escape, when one closes nothing or a window
  // stays. The failure lists the windows then open and keeps the screen as a picture.
  bool closeAll() {
    auto failed = [&](const std::string& what, const std::string& picture) {
      ADD_FAILURE() << what << "; open now: " << windowsText(windows()) << "; " << screenPicture(picture);
      return false;
    };
    for (int i = 1; i <= 4 && !windows().empty(); ++i) {
      const std::string escape = "Escape " + std::to_string(i) + " of closeAll()";
      const bool failedBefore = ::testing::Test::HasFailure();
      const Pixels before = steady("the windows at rest before " + escape, [&] { return windowsPicture(); });
      if (!failedBefore && ::testing::Test::HasFailure())
        return failed("the windows were not at rest before " + escape, "close-all-unsettled");
      key("Escape");
      const Pixels after = steady("a window closed or a name field's edit ended by " + escape,
                                  [&] { return windowsPicture(); }, [&](const Pixels& p) { return p != before; });
      if (after == before) return failed(escape + " closed nothing", "close-all-nothing-closed");
    }
    if (windows().empty()) return true;
    return failed("windows still open after 4 Escapes", "close-all-left-open");
  }
  // The windows open now: their number, places and pixels.
  Pixels windowsPicture() {
    const std::vector<TopWindow> open = windows();
    Pixels all{static_cast<uint8_t>(open.size())};
    for (const TopWindow& w : open) {
      for (const int v : {w.x, w.y, w.width, w.height}) all.push_back(static_cast<uint8_t>(v & 255));
      const Pixels p = look(Box{w.x, w.y, w.width, w.height});
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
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
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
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
    // Its standard descriptors are /dev/null, and it holds no other descriptor of the
    // test's process: the one opened here goes at exec (dup2's copies stay).
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0) << "/dev/null: " << std::strerror(errno);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid != 0) ::close(null);
    ASSERT_GE(m_pid, 0);
    if (m_pid > 0) ::setpgid(m_pid, m_pid);
    if (m_pid == 0) {
      // A process group of its own, ended as a whole; it goes with the test's process,
      // however that ends.
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      for (int fd = 0; fd <= 2; ++fd) {
        if (fd == null)
          ::fcntl(fd, F_SETFD, 0);
        else if (::dup2(null, fd) != fd)
          ::_exit(126);
      }
      ::close_range(3, ~0u, 0);
      ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(CEditorHost::windowManagerRunsOn(display.c_str(), -1.0))
        << "openbox did not announce itself on the root window and frame a window within the limit of a wait";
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
  // Ended as the X server is, within a bound: openbox may miss a SIGTERM that comes while
  // it starts, and would be waited for forever.
  ~WindowManager() { stop(); }
  // How the manager's end went (empty when none ran).
  std::string stop() {
    if (m_pid <= 0) return std::string();
    const std::string how = bvk::host::endProcessGroup(m_pid, tarnotest::XvfbServer::kEndSeconds).what;
    m_pid = 0;
    return how;
  }
  pid_t pid() const { return m_pid; }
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

// Where a case runs: on a bare X server or under a window manager.
enum class Desk { bare, openbox };

// The cases run on both desks. Under the manager, which frames the host's window and
// places it, they start once it stays put where it was put.
class OnDesk : public ClickThrough, public ::testing::WithParamInterface<Desk> {
 protected:
  void beforeEditor() override {
    if (GetParam() == Desk::bare) return;
    ASSERT_NO_FATAL_FAILURE(m_manager.start(server.display()));
  }
  void SetUp() override {
    ClickThrough::SetUp();
    if (IsSkipped() || HasFatalFailure() || GetParam() == Desk::bare) return;
    WindowManager::place(*editor);
    park();
  }

  WindowManager m_manager;
};

}  // namespace clickthrough
