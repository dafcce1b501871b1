// Frame cost of level meters: 16 vertical meters of 8 bars each (lamps of 4 pixels, peak
// lamps, three zones; bench/meters_render.xml) in an 800 x 600 window, in milliseconds
// per frame, beside window_render:
//   Meters/<scale>/<extra threads>  per frame: a new meter record for every bar (the
//                                   listeners' processing and the meters' summary
//                                   values), then the window's redraw of the meters
//                                   (display lists, preparation and drawing of every
//                                   sector, the sectors copied into the off-screen
//                                   window's framebuffer)
// At 60 frames per second the meters may take 4 ms of each frame: run it under
// `taskset -c 0,1` and compare the time with 4 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "Audio/Meters/CAudioVizData.h"
#include "Core/Objects/CObject.h"
#include "FrameBench.h"
#include "Graphics/CColor.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Views/CViewServices.h"

namespace bvk {
extern const CResourceTableEntry benchMetersResources[];
}

namespace {

using bvk::CObject;
using bvk::CString;
using framebench::check;

constexpr int kMeters = 16;
constexpr int kBars = 8;

// "bench:palette": the zone colours by name, grey for everything else.
class CMeterBenchPalette : public CObject, public bvk::CViewPalette {
 public:
  bvk::CColor grey, zone1, zone2, zone3, peak;
  CMeterBenchPalette() {
    grey.setLinear(60, 64, 72);
    zone1.setLinear(60, 200, 90);
    zone2.setLinear(240, 210, 60);
    zone3.setLinear(240, 60, 50);
    peak.setLinear(230, 230, 230);
  }
  bvk::CColor* getColor(const CString& name, double) override {
    if (name.equals("LevelMeterZone1")) return &zone1;
    if (name.equals("LevelMeterZone2")) return &zone2;
    if (name.equals("LevelMeterZone3")) return &zone3;
    if (name.equals("LevelMeterPeak") || name.equals("LevelMeterPeakRed")) return &peak;
    return &grey;
  }
  bvk::CColor* getDefaultColor() override { return &grey; }
};

void registerOnce() {
  static const bvk::CObjectFactoryEntry table[] = {
      {"bench:palette", bvk::createObjectOf<CMeterBenchPalette>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  framebench::registerOnce(table, bvk::benchMetersResources);
}

// The meters' window on a screen of the backing scale, its clock following the pump
// (each frame advances it by 1/60 s).
struct MeterWindow {
  framebench::DescribedWindow view;
  bvk::CWindowRenderer* window = nullptr;
  bvk::CLevelMeter* meters[kMeters] = {};
  CString names[kMeters];
  bvk::CAudioVizDataMeter record;
  int frames = 0;

  explicit MeterWindow(double scale) : view("Meters.xml", scale, true) {
    window = view.window;
    if (!window) return;
    for (int i = 0; i < kMeters; ++i) {
      meters[i] = dynamic_cast<bvk::CLevelMeter*>(view.find("ui.main.meter" + std::to_string(i)));
      names[i] = CString(("m" + std::to_string(i)).c_str());
      if (!meters[i]) window = nullptr;
    }
    if (window) frame();
  }
  // New levels for every bar (between -40 and 0 dB, moving from frame to frame), then
  // the render tick and the paint.
  void frame() {
    ++frames;
    view.screen.pump.advance(1.0 / 60);
    record.time = frames / 60.0;
    for (int m = 0; m < kMeters; ++m) {
      bvk::CLevelMeterListener* listener = meters[m]->listeners[0];
      for (int b = 0; b < kBars; ++b) {
        const double db = -20.0 + 20.0 * std::sin(0.05 * frames + 0.7 * b + 0.3 * m);
        record.channelKind = static_cast<uint32_t>(b);
        record.level = std::pow(10.0, db / 20.0);
        record.peak = record.level * 1.4;
        check(listener->onVizData(names[m], &record));
      }
    }
    check(window->onRenderTimer());
    view.screen.pump.runPending();
  }
};

void BM_MeterFrame(benchmark::State& state) {
  registerOnce();
  MeterWindow w(static_cast<double>(state.range(0)));
  if (framebench::timeFrames(state, w.window, "the window did not open", [&] { w.frame(); }))
    state.counters["bars"] = kMeters * kBars;
}
BENCHMARK(BM_MeterFrame)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
