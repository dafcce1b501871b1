// A full redraw of the product's editor (Gfx/UserInterface.xml, 570 x 284 design units)
// over the plug-in's wrapper in the off-screen window system, in milliseconds per
// frame, beside the window rendering benchmark (window_render):
//   Editor/<scale>/<extra threads>  the root view invalidated, the render timer's tick
//                                   and the paint of the whole main window
// The goal is 4 ms per frame at scale 1 on two cores: run it under `taskset -c 0,1`,
// in one run with window_render's cases for the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "App/ProductSetup.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/ProcessGlobals.h"
#include "FrameBench.h"
#include "tests/support/FolderTree.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CObject;
using bvk::CString;
using framebench::check;

// The settings folder of the product's set-up: made by the first case, removed when the
// benchmarks end (empty: none was made).
std::string& settingsFolder() {
  static std::string folder;
  return folder;
}

// The product set up once, over a settings folder of its own (the user's settings stay
// out of the measurement).
void setUpProductOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  settingsFolder() = tarnotest::makeFolder("tarno-bench");
  if (!settingsFolder().empty()) {
    setenv("XDG_CONFIG_HOME", settingsFolder().c_str(), 1);
    setenv("HOME", settingsFolder().c_str(), 1);
  }
  bvk::loadTimeSetup(bvk::productSetup());
}

// The product's plug-in and its editor's main window at a user-interface scale, on an
// off-screen screen of backing scale 1.
struct ProductEditor {
  framebench::OffscreenScreen screen{1.0, true};
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  CObject* audioRoot = nullptr;
  CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;

  explicit ProductEditor(double scale) {
    if (!check(bvk::host::openWrapperPlugin(plugin))) return;
    audioRoot = plugin->wrapper().root;
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    if (!check(root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true)) ||
        !check(root->setAttrDouble(CString("VisualScale"), scale, true)) ||
        !check(root->loadXMLData(CString("UserInterface.xml"), true)))
      return;
    screen.pump.runPending();
    window = dynamic_cast<bvk::CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
    if (window) frame();
  }
  ~ProductEditor() {
    if (root) CObject::destroyTree(root);
    screen.pump.runPending();
    plugin.reset();
    screen.pump.runPending();
  }
  void frame() { framebench::redrawAll(window, screen.pump); }
};

void BM_EditorFrame(benchmark::State& state) {
  setUpProductOnce();
  ProductEditor e(static_cast<double>(state.range(0)));
  if (framebench::timeFrames(state, e.window, "the editor did not open", [&] { e.frame(); }))
    state.counters["threads"] = e.window->lastFrameThreads;
}
BENCHMARK(BM_EditorFrame)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return settingsFolder().empty() || tarnotest::removeTree(settingsFolder()) ? 0 : 1;
}
