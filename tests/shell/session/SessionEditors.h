// The session program's editors: three instances of the product's bundle in one process,
// each fed silence by one host audio thread (a stopped transport: a DAW keeps calling
// process), with their editors in the host library's editor harness on a private Xvfb,
// every editor on one host run loop as a DAW's user-interface thread runs them, placed
// side by side on the screen and driven by X input only.
#pragma once
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProductEditorSupport.h"
#include "shell/ProductTestSupport.h"
#include "support/Environment.h"
#include "support/FailurePictures.h"
#include "support/ScreenTestSupport.h"
#include "support/XvfbServer.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

namespace sessioneditors {

using bvk::host::CEditorHost;
using bvk::host::CPluginInstance;
using tarnotest::windowsText;
using tarnotest::writePicture;

constexpr int kInstances = 3;
constexpr int kScreenWidth = 1280, kScreenHeight = 800;
// Where the editors lie on the screen: apart, none at the screen's origin.
constexpr int kEditorX[kInstances] = {20, 640, 40};
constexpr int kEditorY[kInstances] = {30, 30, 380};
// The Output knob's centre in an editor at 100 % (the second cell of the dynamics
// section's second row).
constexpr int kKnobX = 181, kKnobY = 212;
// The output-minus-input meter and its read-out (the dynamics section's "OUT - IN"
// column) in an editor at 100 %.
struct ScreenBox {
  int x, y, width, height;
};
constexpr ScreenBox kTrimMeter{212, 176, 88, 62};
// The meters in an editor at 100 %: In and Out of the level section, gain change and key
// level of the gain section (their framed boxes).
constexpr ScreenBox kMeters[] = {{6, 74, 24, 178}, {54, 74, 24, 178}, {526, 74, 14, 178}, {556, 74, 10, 178}};

// The process's CPU time in seconds (every thread).
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The host's audio thread: blocks of 256 samples of silence through every instance in
// turn, paced like real time at 48 kHz.
class SilenceThread {
 public:
  explicit SilenceThread(const std::vector<std::unique_ptr<CPluginInstance>>& plugins) : m_plugins(plugins) {
    m_thread = std::thread([this] { run(); });
  }
  ~SilenceThread() {
    m_stop = true;
    m_thread.join();
  }
  bool failed() const { return m_failed.load(); }

 private:
  void run() {
    constexpr int frames = 256;
    std::vector<float> in(frames, 0.0f), l(frames), r(frames);
    auto next = std::chrono::steady_clock::now();
    int64_t position = 0;
    while (!m_stop) {
      for (const auto& p : m_plugins) {
        const void* input[2] = {in.data(), in.data()};
        void* output[2] = {l.data(), r.data()};
        bvk::host::CProcessBlock block;
        block.frames = frames;
        block.input = input;
        block.output = output;
        block.position = position;
        block.playing = false;
        if (bvk::CError* err = p->process(block)) {
          bvk::CError::destroy(err);
          m_failed = true;
        }
      }
      position += frames;
      next += std::chrono::microseconds(5333);
      std::this_thread::sleep_until(next);
    }
  }

  const std::vector<std::unique_ptr<CPluginInstance>>& m_plugins;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_failed{false};
};

class SessionEditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tarnotest::XvfbServer::isAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server.start(kScreenWidth, kScreenHeight)) << server.failure();
    display.emplace("DISPLAY", server.display());
    plugins.resize(kInstances);
    editors.resize(kInstances);
    outputs.resize(kInstances);
    for (int i = 0; i < kInstances; ++i) {
      ASSERT_NO_FATAL_FAILURE(producteditor::openActiveBundle(TARNO_PRODUCT_BUNDLE, plugins[i]));
      ASSERT_TRUE(plugins[i]->findParam("Output", outputs[i]));
    }
    audio.reset(new SilenceThread(plugins));
  }
  void TearDown() override {
    for (auto& e : editors) e.reset();
    audio.reset();
    for (auto& p : plugins) p.reset();
  }

  // An open editor: the run loop of the session's editors (a fresh one when none is open).
  CEditorHost* anyEditor() const {
    for (const auto& e : editors)
      if (e) return e.get();
    return nullptr;
  }
  // Opens instance i's editor on the session's run loop at its place on the screen.
  void openEditor(int i) {
    ASSERT_FALSE(editors[i]) << "editor " << i << " is open";
    const std::string e =
        producteditor::errorText(plugins[i]->openEditor(server.display().c_str(), editors[i], anyEditor()));
    ASSERT_TRUE(e.empty()) << "editor " << i << ": " << e;
    editors[i]->moveWindow(kEditorX[i], kEditorY[i]);
  }
  void closeEditor(int i) { editors[i].reset(); }
  // The session's run loop for that long (a plain wait while no editor is open).
  void run(double seconds) {
    if (CEditorHost* e = anyEditor())
      e->runFor(seconds);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
  // A box of an editor at 100 % at the view's scale k (the window's width against the 570
  // pixels of 100 %), with the pixels its edges touch, inside the window.
  struct PixelBox {
    int x0, y0, x1, y1;
  };
  static PixelBox scaled(const ScreenBox& b, double k, int w, int h) {
    return PixelBox{std::max(0, static_cast<int>(std::floor(b.x * k))),
                    std::max(0, static_cast<int>(std::floor(b.y * k))),
                    std::min(w, static_cast<int>(std::ceil((b.x + b.width) * k))),
                    std::min(h, static_cast<int>(std::ceil((b.y + b.height) * k)))};
  }
  // Editor e shows a drawn editor (its window inside the host's, many colours) of which
  // what look keeps of the window's pixels stays the same for ten looks in a row. A
  // failure says what the last look saw: no editor window, no capture, a window too
  // narrow or of too few colours, or how many looks in a row were the same.
  template <typename Look>
  static ::testing::AssertionResult restsFor(CEditorHost* e, const std::string& name, const Look& look) {
    if (!e) return ::testing::AssertionFailure() << name << " is not open";
    std::vector<uint8_t> last;
    int same = 0, looks = 0, longest = 0;
    std::string seen;
    const std::string waited = e->waitFor(name + " at rest", [&] {
      std::vector<uint8_t> rgba;
      int w = 0, h = 0;
      ++looks;
      if (e->editorWindow() == 0) {
        seen = "the host's window holds no editor window";
      } else if (!e->capture(rgba, w, h)) {
        seen = "the host's window could not be captured";
      } else if (w <= 110) {
        seen = "the host's window is " + std::to_string(w) + " pixels wide";
      } else if (tarnotest::colourCount(rgba) <= 50u) {
        seen = "the host's window shows " + std::to_string(tarnotest::colourCount(rgba)) + " colours";
      } else {
        std::vector<uint8_t> now = look(rgba, w, h);
        same = now == last ? same + 1 : 0;
        longest = std::max(longest, same);
        last.swap(now);
        seen.clear();
        return same >= 10;
      }
      return false;
    });
    if (!waited.empty()) {
      ::testing::AssertionResult failure = ::testing::AssertionFailure();
      failure << name << " shows no editor at rest: " << waited << " (" << looks << " looks";
      if (!seen.empty()) return failure << "; at the last, " << seen << ")";
      return failure << "; at most " << longest + 1 << " alike in a row, of the 11 it takes)";
    }
    return ::testing::AssertionSuccess();
  }
  // Editor i shows a drawn editor at rest: its window inside the host's, many colours,
  // and its controls between the meters (x 110 to 420 of the editor at 100 %, at the
  // view's scale at other sizes) the same for
  // ten looks in a row (a freshly opened editor's controls light up once its link to the
  // audio side is up). The meters may still move, the output-minus-input meter and its
  // read-out among the controls too: a meter whose data stop for its timeout (as while
  // these looks, slow under a sanitizer, keep the run loop from running) shows nothing
  // until the next data come.
  ::testing::AssertionResult drawn(int i) { return drawn(editors[i].get(), "editor " + std::to_string(i)); }
  static ::testing::AssertionResult drawn(CEditorHost* e, const std::string& name) {
    // The controls' columns, the output-minus-input column left out.
    auto controls = [](const std::vector<uint8_t>& rgba, int w, int h) {
      const double k = w / 570.0;
      const int left = static_cast<int>(std::floor(110 * k)), right = std::min(w, static_cast<int>(std::ceil(420 * k)));
      const PixelBox trim = scaled(kTrimMeter, k, w, h);
      std::vector<uint8_t> out;
      for (int y = 0; y < h; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        if (y >= trim.y0 && y < trim.y1) {
          out.insert(out.end(), rgba.begin() + (row + left) * 4u, rgba.begin() + (row + trim.x0) * 4u);
          out.insert(out.end(), rgba.begin() + (row + trim.x1) * 4u, rgba.begin() + (row + right) * 4u);
        } else {
          out.insert(out.end(), rgba.begin() + (row + left) * 4u, rgba.begin() + (row + right) * 4u);
        }
      }
      return out;
    };
    return restsFor(e, name, controls);
  }
  // Editor e shows a drawn editor at rest as a whole: every pixel of its window the same
  // for ten looks in a row but those of the meters' boxes and of the output-minus-input
  // meter with its read-out, which the audio side's data move. Unlike drawn(), it waits
  // for the header, the side sections and the status line too: a control the pointer has
  // just left fades out of its hover over a fifth of a second, through looks darker than
  // either end. Pictures to be compared pixel for pixel are taken so.
  static ::testing::AssertionResult atRest(CEditorHost* e, const std::string& name) {
    auto allButMeters = [](const std::vector<uint8_t>& rgba, int w, int h) {
      const double k = w / 570.0;
      std::vector<uint8_t> out(rgba);
      auto blank = [&](const ScreenBox& box) {
        const PixelBox b = scaled(box, k, w, h);
        for (int y = b.y0; y < b.y1; ++y)
          std::fill(out.begin() + (static_cast<size_t>(y) * w + b.x0) * 4u,
                    out.begin() + (static_cast<size_t>(y) * w + b.x1) * 4u, uint8_t{0});
      };
      for (const ScreenBox& m : kMeters) blank(m);
      blank(kTrimMeter);
      return out;
    };
    return restsFor(e, name, allButMeters);
  }
  // A drag on editor i's Output knob (up, or down from high values): instance i's Output
  // moves that way, every other instance's stays. Drags start at alternate points of the
  // knob: two presses at one point in quick succession are a double click (a reset).
  void dragOutputIn(int i) {
    SCOPED_TRACE("a drag in editor " + std::to_string(i));
    std::vector<double> before(kInstances);
    for (int k = 0; k < kInstances; ++k) before[k] = plugins[k]->paramValue(outputs[k]);
    const bool up = before[i] < 0.6;
    const int x = kKnobX + (dragCount++ % 2 == 0 ? -8 : 8);
    editors[i]->drag(x, kKnobY, x, up ? kKnobY - 12 : kKnobY + 12, 6);
    const std::string waited = editors[i]->waitFor("Output of instance " + std::to_string(i) + " to move", [&] {
      const double now = plugins[i]->paramValue(outputs[i]);
      return up ? now > before[i] + 0.02 : now < before[i] - 0.02;
    });
    const bool moved = waited.empty();
    EXPECT_TRUE(moved) << waited << ": it stays at " << plugins[i]->paramValue(outputs[i]);
    if (!moved) keepPicture("drag-" + std::to_string(i));
    editors[i]->moveTo(5, 5);
    run(0.1);
    for (int k = 0; k < kInstances; ++k) {
      if (k != i) {
        EXPECT_EQ(plugins[k]->paramValue(outputs[k]), before[k]) << "Output of instance " << k << " moved";
      }
      plugins[k]->takeEdits();
    }
  }

  // The window opened since `before` (id 0 when none is).
  CEditorHost::CTopWindow newWindow(CEditorHost& e, const std::vector<CEditorHost::CTopWindow>& before) {
    for (const CEditorHost::CTopWindow& w : e.topWindows()) {
      const bool known = std::any_of(before.begin(), before.end(), [&](const CEditorHost::CTopWindow& b) {
        return b.id == w.id;
      });
      if (!known) return w;
    }
    return CEditorHost::CTopWindow();
  }
  // The window of that id among those the plug-in has open (id 0 when it is not).
  static CEditorHost::CTopWindow windowById(CEditorHost& e, unsigned long id) {
    for (const CEditorHost::CTopWindow& w : e.topWindows())
      if (w.id == id) return w;
    return CEditorHost::CTopWindow();
  }
  // A click at a point of a window the plug-in opened, and the window that opens on it,
  // waited for (id 0, and a failure saying how long it was waited for and what was open,
  // when none does).
  CEditorHost::CTopWindow clickOpening(CEditorHost& e, int rootX, int rootY) {
    const std::vector<CEditorHost::CTopWindow> before = e.topWindows();
    int ox = 0, oy = 0;
    e.origin(ox, oy);
    e.click(rootX - ox, rootY - oy);
    CEditorHost::CTopWindow opened;
    const std::string waited = e.waitFor("a window opened by a click at (" + std::to_string(rootX) + ", " +
                                             std::to_string(rootY) + ") of the screen",
                                         [&] { return (opened = newWindow(e, before)).id != 0; });
    if (!waited.empty()) {
      ADD_FAILURE() << waited << "; open before the click: " << windowsText(before)
                    << "; open now: " << windowsText(e.topWindows());
      keepPicture("no-window-opened");
    }
    e.runFor(0.2);
    return opened;
  }

  // The screen as a picture beside the test program: where it went, or why it is not
  // there.
  std::string screenPicture(const std::string& name) {
    return tarnotest::screenPicture(anyEditor(), tarnotest::picturePath("session", name)).message();
  }
  // The same, named in the test's failure.
  void keepPicture(const std::string& name) { ADD_FAILURE() << screenPicture(name); }

  tarnotest::XvfbServer server;
  std::optional<tarnotest::Variable> display;  // the server's, for the test's life
  std::vector<std::unique_ptr<CPluginInstance>> plugins;
  std::vector<std::unique_ptr<CEditorHost>> editors;
  std::vector<uint32_t> outputs;
  std::unique_ptr<SilenceThread> audio;
  int dragCount = 0;
};

}  // namespace sessioneditors
