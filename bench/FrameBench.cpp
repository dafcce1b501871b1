// The frame benchmarks' shared set-up.
#include "FrameBench.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "App/FactoryTables.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "UI/Views/CView.h"

namespace framebench {

using bvk::CError;
using bvk::CObject;
using bvk::CString;

bool check(CError* err) {
  if (!err) return true;
  std::fprintf(stderr, "%s\n", bvk::utf8String(CError::toString(err)).c_str());
  CError::destroy(err);
  return false;
}

void registerOnce(const bvk::CObjectFactoryEntry* table, const bvk::CResourceTableEntry* resources) {
  static bool done = false;
  if (done) return;
  done = true;
  for (int t = 0; bvk::factoryTables[t]; ++t) check(bvk::CApplication::registerFactoryTable(bvk::factoryTables[t]));
  check(bvk::CApplication::registerFactoryTable(table));
  bvk::CResourceReader::registerTable(resources);
}

OffscreenScreen::OffscreenScreen(double backingScale, bool followClock) {
  pump.attach();
  bvk::CPlatformScreen screen;
  screen.frame = screen.workArea = bvk::CPlatformRect{0, 0, 1920, 1080};
  screen.backingScale = backingScale;
  system.setScreens({screen});
  if (followClock) system.followClock(&pump);
  previous = bvk::CPlatformWindowSystem::setCurrent(&system);
}

OffscreenScreen::~OffscreenScreen() {
  bvk::CPlatformWindowSystem::setCurrent(previous);
  pump.detach();
}

DescribedWindow::DescribedWindow(const char* description, double scale, bool followClock)
    : screen(scale, followClock) {
  shared = new CObject();
  shared->initAsRoot(nullptr);
  CObject::sharedObject = shared;
  root = new CObject();
  root->initAsRoot(new bvk::CObjectRootContext());
  check(root->setAttrDouble(CString("VisualScale"), 1.0, true));
  if (!check(root->loadXMLData(CString(description), true))) return;
  screen.pump.runPending();
  window = dynamic_cast<bvk::CWindowRenderer*>(find("ui.main.window"));
}

DescribedWindow::~DescribedWindow() {
  CObject::destroyTree(root);
  screen.pump.runPending();
  CObject::destroyTree(shared);
  CObject::sharedObject = nullptr;
}

CObject* DescribedWindow::find(const std::string& name) const { return root->findObject(CString(name.c_str())); }

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void redrawAll(bvk::CWindowRenderer* window, bvk::CMainLoopPump& pump) {
  window->rootView->invalidate();
  check(window->onRenderTimer());
  pump.runPending();
}

void dumpFrames(benchmark::State& state, const bvk::CPlatformWindowSystemOffscreen& system) {
  const char* dir = std::getenv("TARNO_BENCH_FRAMES");
  if (!dir || !*dir) return;
  const std::string name = std::to_string(state.range(0)) + "-" + std::to_string(state.range(1));
  int n = 0;
  for (const bvk::CPlatformWindowOffscreen* w : system.getStackingOrder()) {
    const std::string path = std::string(dir) + "/" + name + "-" + std::to_string(n++) + ".rgba";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(w->getPixels(), 1, static_cast<size_t>(w->getStride()) * w->getPixelHeight(), f);
      std::fclose(f);
    }
  }
}

}  // namespace framebench
