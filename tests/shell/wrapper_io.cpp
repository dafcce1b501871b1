// The plug-in wrapper's channel side and editor size: the default routing rewrite for
// the host's layout, the channel label import, the editor size at the UI scale and
// the oversampling mode handed to the graph.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "Core/System/CAppData.h"
#include "Platform/CSpinLock.h"
#include "WrapperTestSupport.h"

namespace shelltest {
namespace {

using V = std::vector<double>;
using T = std::vector<std::string>;

struct IoReady : Ready {
  void names(T inputs, T sides) {
    bvk::CStringArray in, sc;
    for (const auto& s : inputs) in.add(s.c_str());
    for (const auto& s : sides) sc.add(s.c_str());
    w.setHostChannelNames(in, sc);
  }
  TestInterfaceBase* undo() { return dynamic_cast<TestInterfaceBase*>(w.interfaceBase); }
};

const T defaultGroupNames = {"1", "2", "3", "4", "5", "6", "7", "8"};
const T rewrittenStereo = {"STEREO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};

TEST(WrapperRouting, RewritesTheDefaultRoutingForTheHostLayout) {
  struct Case {
    T inputs, sides;
    V in, out, grouping, sidechain, mute;
    T groupNames;
  };
  const Case cases[] = {
      {{"L", "R"}, {}, {1, 2, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3},
       {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}, rewrittenStereo},
      {{"L", "R"}, {"SL", "SR"}, {1, 2, 3, 4, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 2, 3, 3},
       {2, 3, 2, 3, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 0}, rewrittenStereo},
      {{"L", "R"}, {"S"}, {1, 2, 3, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 2, 2, 3, 3},
       {2, 2, 2, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, rewrittenStereo},
      {{"M"}, {}, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3},
       {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0},
       {"MONO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"}},
      {{"1", "2", "3", "4", "5", "6"}, {"a", "b", "c", "d"}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}, {6, 7, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 1, 1},
       {"MULTI", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"}},
  };
  for (const Case& c : cases) {
    IoReady r;
    TestWrapper& w = r.w;
    r.names(c.inputs, c.sides);
    const std::string label = c.inputs.size() > 0 ? c.inputs[0] + "+" + std::to_string(c.sides.size()) : "";
    EXPECT_EQ(w.numbers("io-params.in-routing"), c.in) << label;
    EXPECT_EQ(w.numbers("io-params.out-routing"), c.out) << label;
    EXPECT_EQ(w.numbers("io-params.grouping"), c.grouping) << label;
    EXPECT_EQ(w.numbers("io-params.sidechain"), c.sidechain) << label;
    EXPECT_EQ(w.numbers("io-params.sidechain-mute"), c.mute) << label;
    EXPECT_EQ(w.texts("io-params.group-names"), c.groupNames) << label;
    T labels = c.inputs;
    labels.insert(labels.end(), c.sides.begin(), c.sides.end());
    T written = w.texts("io-params.in-channel-names");
    written.resize(labels.size());
    EXPECT_EQ(written, labels) << label;
    // The written routing passes the test: the same layout again gives the same values,
    // and a later layout rewrites it.
    r.names(c.inputs, c.sides);
    EXPECT_EQ(w.numbers("io-params.in-routing"), c.in) << label;
    r.names({"L", "R"}, {});
    EXPECT_EQ(w.numbers("io-params.in-routing"), V({1, 2, 0, 0, 0, 0, 0, 0})) << label;
    EXPECT_EQ(w.numbers("io-params.grouping"), V({0, 0, 1, 1, 2, 2, 3, 3})) << label;
    EXPECT_EQ(w.numbers("io-params.sidechain-mute"), V({0, 0, 0, 0, 0, 0, 0, 0})) << label;
  }
}

// A side-chain bus the host does not feed takes no part in the default routing: every
// channel keys from its own input until the host activates the bus, and again after it
// deactivates it.
TEST(WrapperRouting, AnInactiveSideChainBusLeavesEveryChannelItsOwnKey) {
  IoReady r;
  TestWrapper& w = r.w;
  w.setHostSidechainActive(false);
  r.names({"L", "R"}, {"SL", "SR"});
  const V own = {0, 1, 2, 3, 4, 5, 6, 7}, none = {0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(w.numbers("io-params.in-routing"), V({1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.numbers("io-params.sidechain"), own);
  EXPECT_EQ(w.numbers("io-params.sidechain-mute"), none);
  T labels = w.texts("io-params.in-channel-names");
  labels.resize(2);
  EXPECT_EQ(labels, T({"L", "R"}));
  w.setHostSidechainActive(true);
  EXPECT_EQ(w.numbers("io-params.in-routing"), V({1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(w.numbers("io-params.sidechain"), V({2, 3, 2, 3, 0, 0, 0, 0}));
  EXPECT_EQ(w.numbers("io-params.sidechain-mute"), V({0, 0, 1, 1, 0, 0, 0, 0}));
  w.setHostSidechainActive(false);
  EXPECT_EQ(w.numbers("io-params.in-routing"), V({1, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(w.numbers("io-params.sidechain"), own);
  EXPECT_EQ(w.numbers("io-params.sidechain-mute"), none);
  // A routing the user changed stays as it is.
  w.writeNumbers("io-params.sidechain", {1, 0});
  w.setHostSidechainActive(true);
  EXPECT_EQ(w.numbers("io-params.in-routing"), V({1, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(WrapperRouting, LeavesARoutingTheUserChanged) {
  struct Case {
    const char* what;
    std::function<void(TestWrapper&)> change;
  };
  const Case cases[] = {
      {"group name", [](TestWrapper& w) { w.writeText("io-params.group-names", 0, "Drums"); }},
      {"mid/side pair", [](TestWrapper& w) { w.writeNumbers("io-params.ms-pairs", {0, 0, 1}); }},
      {"in-routing order", [](TestWrapper& w) { w.writeNumbers("io-params.in-routing", {2, 1}); }},
      {"out-routing", [](TestWrapper& w) { w.writeNumbers("io-params.out-routing", {1, 0}); }},
      {"grouping", [](TestWrapper& w) { w.writeNumbers("io-params.grouping", {0, 1}); }},
      {"side-chain source", [](TestWrapper& w) { w.writeNumbers("io-params.sidechain", {1, 1}); }},
  };
  for (const Case& c : cases) {
    IoReady r;
    c.change(r.w);
    const V in = r.w.numbers("io-params.in-routing");
    const T groups = r.w.texts("io-params.group-names");
    r.names({"L", "R"}, {"SL", "SR"});
    EXPECT_EQ(r.w.numbers("io-params.in-routing"), in) << c.what;
    EXPECT_EQ(r.w.texts("io-params.group-names"), groups) << c.what;
    // A preset activation runs the test again (nothing changes either).
    r.w.refreshRouting(bvk::CParamUpdateContext());
    EXPECT_EQ(r.w.numbers("io-params.in-routing"), in) << c.what;
  }
  // Restoring the default shape lets the next rewrite through.
  IoReady r;
  r.w.writeText("io-params.group-names", 0, "Drums");
  r.names({"L", "R"}, {});
  EXPECT_EQ(r.w.texts("io-params.group-names")[0], "Drums");
  r.w.writeText("io-params.group-names", 0, "G1");
  r.w.refreshRouting(bvk::CParamUpdateContext());
  EXPECT_EQ(r.w.texts("io-params.group-names"), rewrittenStereo);
}

TEST(WrapperRouting, NothingHappensBeforeTheHostForcedARunOrWithoutInputs) {
  IoReady r;
  r.w.writeNumbers("io-params.in-routing", {1, 2, 3});
  r.w.writeNumbers("io-params.out-routing", {1, 2, 3});
  r.w.refreshRouting(bvk::CParamUpdateContext());
  EXPECT_EQ(r.w.numbers("io-params.in-routing"), V({1, 2, 3, 0, 0, 0, 0, 0}));
  r.names({}, {"SL"});
  EXPECT_EQ(r.w.numbers("io-params.in-routing"), V({1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(r.w.texts("io-params.group-names"), defaultGroupNames);
}

TEST(WrapperRouting, ChannelLabelImportIsOneUndoStepOnlyWhenALabelDiffers) {
  IoReady r;
  r.names({"L", "R"}, {"SC"});
  ASSERT_NE(r.undo(), nullptr);
  // The titles end with "@" and the position.
  const size_t before = r.undo()->titles().size();
  r.w.importChannelLabels();
  EXPECT_EQ(r.undo()->titles().size(), before);
  r.w.writeText("io-params.in-channel-names", 1, "Right");
  r.w.importChannelLabels();
  auto titles = r.undo()->titles();
  ASSERT_EQ(titles.size(), before + 1);
  EXPECT_EQ(titles[titles.size() - 2], "Channel label import");
  T labels = r.w.texts("io-params.in-channel-names");
  labels.resize(3);
  EXPECT_EQ(labels, T({"L", "R", "SC"}));
  // Undo brings the user's label back.
  r.undo()->gotoStep(static_cast<int32_t>(before) - 2, false);
  EXPECT_EQ(r.w.texts("io-params.in-channel-names")[1], "Right");
}

// Whether the thread (a task of this process) sleeps, as one waiting for a mutex does.
bool threadSleeps(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// The import waits for the channel mutex (held by the host's names meanwhile) and for
// the undo history (held while it applies a step, which opens write sections) without
// a write section open: otherwise each pair is a deadlock waiting for its second
// thread.
TEST(WrapperRouting, ChannelLabelImportWaitsForNoLockInsideAWriteSection) {
  struct Case {
    const char* held;
    std::recursive_mutex& (*mutexOf)(IoReady&);
  };
  const Case cases[] = {
      {"the channel mutex", [](IoReady& r) -> std::recursive_mutex& { return r.w.channelMutex; }},
      {"the undo history", [](IoReady& r) -> std::recursive_mutex& { return r.undo()->mutex; }},
  };
  for (const Case& c : cases) {
    IoReady r;
    r.names({"L", "R"}, {});
    ASSERT_NE(r.undo(), nullptr);
    r.w.writeText("io-params.in-channel-names", 1, "Right");
    std::recursive_mutex& held = c.mutexOf(r);
    held.lock();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread importer([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      r.w.importChannelLabels();
      done = true;
    });
    // Asleep for 50 ms on end: waiting for the held mutex, not for a moment elsewhere.
    auto since = std::chrono::steady_clock::now();
    while (!done && (tid.load() == 0 || std::chrono::steady_clock::now() - since < std::chrono::milliseconds(50))) {
      if (tid.load() == 0 || !threadSleeps(tid.load())) since = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int32_t open = 0;
    {
      bvk::CSpinLockGuard guard(r.w.collector->spinLock);
      open = r.w.collector->writeSections;
    }
    const bool finished = done;
    held.unlock();
    importer.join();
    EXPECT_FALSE(finished) << "the import did not wait for " << c.held;
    EXPECT_EQ(open, 0) << "the import waited for " << c.held << " inside a write section";
    EXPECT_EQ(r.w.texts("io-params.in-channel-names")[1], "R") << c.held;
  }
}

TEST(WrapperRouting, DataProviderCountsFollowTheHost) {
  IoReady r;
  EXPECT_EQ(r.w.getInternalChannelCount(), 8u);
  EXPECT_EQ(r.w.getGroupCount(), 8u);
  EXPECT_TRUE(r.w.setChannelCounts(4, 2, 2));
  EXPECT_FALSE(r.w.setChannelCounts(4, 2, 2));
  EXPECT_EQ(r.w.getInputChannelCount(), 4u);
  EXPECT_EQ(r.w.getOutputChannelCount(), 2u);
  EXPECT_EQ(r.w.getSidechainChannelCount(), 2u);
  r.w.notices.clear();
  r.w.applyChannelConfig();
  r.w.applyChannelConfig();
  EXPECT_EQ(r.w.notices, std::vector<CAudioWrapper::CEditorNotice>{CAudioWrapper::CEditorNotice::ioChannelCounts});
  EXPECT_EQ(r.w.inputTap->layout.channelCount, 4u);
}

// ---- editor size ---------------------------------------------------------------------------

void setLocal(const char* name, const char* value) {
  bvk::setAppDataString(bvk::appDataLocal, CString(name), CString(value), nullptr);
}

TEST(WrapperEditorSize, ScalesTheStoredSizeAndKeepsTheMinimum) {
  struct Case {
    const char* scale;  // null: absent
    const char* minWidth;
    const char* minHeight;
    int32_t width, height;
  };
  const Case cases[] = {
      {"1.5", "0", "0", 855, 426}, {"1.5", "600", "300", 900, 450}, {nullptr, "0", "0", 570, 284},
      {"abc", "0", "0", 570, 284}, {"-2", "0", "0", 570, 284},     {"1.0", "600", "0", 570, 284},
  };
  for (const Case& c : cases) {
    Framework fw;
    fw.setProject("min-window-width", c.minWidth);
    fw.setProject("min-window-height", c.minHeight);
    if (c.scale) setLocal("ui-scale", c.scale);
    TestWrapper w;
    SHELL_ASSERT_OK(w.init());
    w.updateWindowSize();
    EXPECT_EQ(w.windowWidth, c.width) << (c.scale ? c.scale : "absent");
    EXPECT_EQ(w.windowHeight, c.height) << (c.scale ? c.scale : "absent");
    int32_t mw = -1, mh = -1;
    const bool hasMin = w.getMinWindowSize(mw, mh);
    EXPECT_EQ(hasMin, std::string(c.minWidth) != "0" && std::string(c.minHeight) != "0");
    if (!hasMin) {
      EXPECT_EQ(mw, -1);
    }
  }
}

TEST(WrapperEditorSize, HostResizeStoresUnscaledAndEditorWritesAskTheHost) {
  Framework fw;
  setLocal("ui-scale", "1.5");
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  w.postInit();
  w.setWindowSize(855, 426);
  EXPECT_EQ(w.numbers("main-window-size"), V({570, 284}));
  EXPECT_TRUE(w.resizes.empty());
  w.setWindowSize(900, 451);
  EXPECT_EQ(w.numbers("main-window-size"), V({600, 301}));
  // The stored size scaled back differs from the host's by rounding: the host is asked.
  EXPECT_EQ(w.resizes, (std::vector<std::pair<int32_t, int32_t>>{{900, 452}}));
  w.writeNumbers("main-window-size", {400, 200});
  EXPECT_EQ(w.resizes.back(), (std::pair<int32_t, int32_t>{600, 300}));
  EXPECT_EQ(w.windowWidth, 600);
}

TEST(WrapperEditorSize, WithoutResizingNothingChanges) {
  Framework fw;
  fw.setProject("use-window-resizing", "false");
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  w.postInit();
  w.setWindowSize(1000, 1000);
  EXPECT_EQ(w.numbers("main-window-size"), V({570, 284}));
  EXPECT_FALSE(w.onWindowSizeParamChanged());
  EXPECT_EQ(w.winSizeListener, nullptr);
}

// ---- oversampling mode ------------------------------------------------------------------------

TEST(WrapperOversampling, OfflineModeFollowsTheSettingsAndTheRate) {
  struct Case {
    const char* level;  // null: absent
    const char* force;
    double rate;
    double mode;
  };
  const Case cases[] = {
      {nullptr, "0", 44100, 2}, {"1", "0", 96000, 1},  {"1", "0", 192000, 0}, {"3", "0", 44100, 3},
      {"0x2", "0", 48000, 3},   {"zz", "0", 48000, 2}, {"0", "0", 192000, 0}, {"1", "true", 44100, -2},
      {"1", "1", 96000, -1},    {"1", "1", 192000, 0}, {"1", "maybe", 44100, 2},
  };
  for (const Case& c : cases) {
    Framework fw;
    if (c.level) bvk::setAppDataString(bvk::appDataGroup, CString("oversampling-level"), CString(c.level), nullptr);
    setLocal("force-auto-oversampling", c.force);
    TestWrapper w;
    SHELL_ASSERT_OK(w.init());
    w.postInit();
    w.setSampleRate(c.rate);
    w.setOffline(true);
    EXPECT_EQ(w.numbers("host-oversampling-mode"), V({c.mode})) << (c.level ? c.level : "absent") << " " << c.rate;
    // Back to real time: "auto-oversampling-rtmode" 1 gives 0.
    w.setOffline(false);
    EXPECT_EQ(w.numbers("host-oversampling-mode"), V({0.0}));
  }
  Framework fw;
  fw.setProject("auto-oversampling-rtmode", "3");
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  EXPECT_EQ(w.numbers("host-oversampling-mode"), V({2.0}));
}

// A host that sets up offline rendering at another rate (the offline flag unchanged):
// the level follows the new rate at once, so that the graph for it is built when
// processing starts, not in the first block.
TEST(WrapperOversampling, OfflineModeFollowsARateChangeAlone) {
  Framework fw;
  TestWrapper w;
  SHELL_ASSERT_OK(w.init());
  w.postInit();
  w.setSampleRate(44100.0);
  w.setOffline(true);
  EXPECT_EQ(w.numbers("host-oversampling-mode"), V({2.0}));
  w.setSampleRate(192000.0);
  EXPECT_EQ(w.numbers("host-oversampling-mode"), V({0.0}));
  w.setSampleRate(96000.0);
  EXPECT_EQ(w.numbers("host-oversampling-mode"), V({1.0}));
  // In real time the rate does not matter.
  w.setOffline(false);
  w.setSampleRate(44100.0);
  EXPECT_EQ(w.numbers("host-oversampling-mode"), V({0.0}));
}

}  // namespace
}  // namespace shelltest
