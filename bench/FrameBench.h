// What the frame benchmarks (window_render, editor_render, meters_render) share: error
// printing, the one-time registration of the product's classes, an off-screen window
// system with one screen, a window loaded from an embedded description, the full
// redraw of a window and the timing loop over its frames.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "Core/Objects/CObject.h"
#include "Platform/CMainLoop.h"
#include "Platform/CPlatformWindowOffscreen.h"
#include "UI/Windows/CWindowRenderer.h"

namespace bvk {
struct CResourceTableEntry;
}

namespace framebench {

// Prints an error to stderr and frees it; true when there is none.
bool check(bvk::CError* err);

// The product's factory tables, then a benchmark's own table and its embedded
// resources; the first call of a program registers, later calls do nothing.
void registerOnce(const bvk::CObjectFactoryEntry* table, const bvk::CResourceTableEntry* resources);

// An off-screen window system with one 1920 x 1080 screen of a backing scale, current
// while this lives, with the main loop pumped by this thread. With followClock the
// window system's clock is the pump's (a benchmark that advances time itself).
struct OffscreenScreen {
  bvk::CMainLoopPump pump;
  bvk::CPlatformWindowSystemOffscreen system;
  bvk::CPlatformWindowSystem* previous = nullptr;

  OffscreenScreen(double backingScale, bool followClock);
  ~OffscreenScreen();
  OffscreenScreen(const OffscreenScreen&) = delete;
  OffscreenScreen& operator=(const OffscreenScreen&) = delete;
};

// A window of an embedded description ("ui.main.window") on a screen of the backing
// scale: a shared object, a root of visual scale 1 loading the description, its
// pending work run. window stays null when the description does not load or has no
// window renderer there.
struct DescribedWindow {
  OffscreenScreen screen;
  bvk::CObject* shared = nullptr;
  bvk::CObject* root = nullptr;
  bvk::CWindowRenderer* window = nullptr;

  DescribedWindow(const char* description, double scale, bool followClock);
  ~DescribedWindow();
  DescribedWindow(const DescribedWindow&) = delete;
  DescribedWindow& operator=(const DescribedWindow&) = delete;
  // An object of the tree by its full name (null without one).
  bvk::CObject* find(const std::string& name) const;
};

// Everything again: the root view invalidated, the render timer's tick and the paint.
void redrawAll(bvk::CWindowRenderer* window, bvk::CMainLoopPump& pump);

// With the environment variable TARNO_BENCH_FRAMES naming a directory, writes the
// framebuffers of the off-screen windows there as raw pixels (four bytes each, top row
// first), one file per window named after the case's two arguments: for comparing the pixels of two
// builds.
void dumpFrames(benchmark::State& state, const bvk::CPlatformWindowSystemOffscreen& system);

// CPU time of the whole process (every thread), in seconds.
double processCpuSeconds();

// The timing loop of a frame benchmark: the window's extra render threads from the
// second argument, one frame() per iteration, then the last frame's sector count as the
// counter "sectors", the process's CPU time per frame (every thread; one clock read at
// each end of the loop) as "cpu_ms" (and the framebuffers written out, see dumpFrames).
// Without a window the case is skipped with the message; returns whether it ran.
template <class Frame>
bool timeFrames(benchmark::State& state, bvk::CWindowRenderer* window, const char* notOpened, Frame&& frame) {
  if (!window) {
    state.SkipWithError(notOpened);
    return false;
  }
  window->forcedRenderThreads = static_cast<int32_t>(state.range(1));
  const double cpu0 = processCpuSeconds();
  for (auto _ : state) frame();
  const double cpu = processCpuSeconds() - cpu0;
  state.counters["cpu_ms"] = state.iterations() > 0 ? 1e3 * cpu / static_cast<double>(state.iterations()) : 0.0;
  state.counters["sectors"] = window->lastFrameSectors;
  if (auto* system = dynamic_cast<bvk::CPlatformWindowSystemOffscreen*>(&bvk::CPlatformWindowSystem::current()))
    dumpFrames(state, *system);
  return true;
}

}  // namespace framebench
