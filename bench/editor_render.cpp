// A full redraw of the product's editor (Gfx/UserInterface.xml, 570 x 284 design units)
// over the plug-in's wrapper in the off-screen window system, in milliseconds per
// frame, beside the window rendering benchmark (window_render):
//   Editor/<scale>/<extra threads>  the root view invalidated, the render timer's tick
//                                   and the paint of the whole main window
// The goal is 4 ms per frame at scale 1 on two cores: run it under `taskset -c 0,1`,
// in one run with window_render's cases for the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "App/ProductSetup.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/ProcessGlobals.h"
#include "Core/System/CError.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "tools/host/CWrapperHost.h"

namespace {

using bvk::CError;
using bvk::CObject;
using bvk::CString;

bool ok(CError* err) {
  if (!err) return true;
  std::fprintf(stderr, "%s\n", CString::copyNarrow(CError::toString(err)).c_str());
  CError::destroy(err);
  return false;
}

// The product set up once, over a settings folder of its own (the user's settings stay
// out of the measurement).
void setUpProductOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  static char folder[] = "/tmp/tarno-bench-XXXXXX";
  if (mkdtemp(folder)) {
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("HOME", folder, 1);
  }
  bvk::loadTimeSetup(bvk::productSetup());
}

// The product's plug-in and its editor's main window at a user-interface scale, on an
// off-screen screen.
struct ProductEditor {
  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previous = nullptr;
  std::unique_ptr<bvk::host::CWrapperInstance> plugin;
  CObject* audioRoot = nullptr;
  CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;

  explicit ProductEditor(double scale) {
    setUpProductOnce();
    pump.attach();
    system.followClock(&pump);
    bvk::CPlatformScreen screen;
    screen.frame = screen.workArea = bvk::CPlatformRect{0, 0, 1920, 1080};
    screen.backingScale = 1.0;
    system.setScreens({screen});
    previous = bvk::CPlatformWindowSystem::setCurrent(&system);
    if (!ok(bvk::host::openWrapperPlugin(plugin))) return;
    audioRoot = plugin->wrapper().root;
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    if (!ok(root->setAttrPointer(CString("BaseConnectorRootPtr"), &audioRoot, true)) ||
        !ok(root->setAttrDouble(CString("VisualScale"), scale, true)) ||
        !ok(root->loadXMLData(CString("UserInterface.xml"), true)))
      return;
    pump.runPending();
    window = dynamic_cast<bvk::CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
    if (window) frame();
  }
  ~ProductEditor() {
    if (root) CObject::destroyTree(root);
    pump.runPending();
    plugin.reset();
    pump.runPending();
    bvk::CPlatformWindowSystem::setCurrent(previous);
    pump.detach();
  }
  void frame() {
    window->rootView->invalidate();
    ok(window->onRenderTimer());
    pump.runPending();
  }
};

void BM_EditorFrame(benchmark::State& state) {
  ProductEditor e(static_cast<double>(state.range(0)));
  if (!e.window) {
    state.SkipWithError("the editor did not open");
    return;
  }
  e.window->forcedRenderThreads = static_cast<int32_t>(state.range(1));
  for (auto _ : state) e.frame();
  state.counters["sectors"] = e.window->lastFrameSectors;
  state.counters["threads"] = e.window->lastFrameThreads;
}
BENCHMARK(BM_EditorFrame)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
