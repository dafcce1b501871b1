// The session program's export: a bypassed instance on a mono track through the calls
// Ardour 7.3 was traced making around a session export, on its process thread. The value
// of Bypass the user set just before the export comes as a point at the start of a block;
// the export's blocks are marked offline after a real-time set-up (the plug-in goes by the
// set-up), its preroll stands, then it plays; the locate after it stops and starts the
// instance. A busy machine moves the point against the other calls (before the first
// real-time block, inside the preroll, after a set-up on the process thread), and a DAW
// may set the instance up offline there. Whatever the order, every block after the point
// carries the track's input on both outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/ProductTestSupport.h"
#include "shell/session/AudioThreadCalls.h"
#include "shell/session/SessionBuses.h"
#include "tools/host/CVst3Host.h"

namespace sessionbuses {

namespace {

producttest::ProductEnvironment* const exportEnv = producttest::environment();

using Mode = bvk::host::CProcessBlock::Mode;

// One step of the DAW's process thread.
struct ExportStep {
  enum Kind { configure, bypass, play, stop, start, setup } kind;
  int blocks = 0;             // play: how many
  Mode mode = Mode::asSetUp;  // play: the blocks' process mode
  bool playing = true;        // play: the transport rolls (the preroll stands)
  bool offline = false;       // setup: an offline set-up
};

ExportStep configureStep() { return {ExportStep::configure}; }
ExportStep bypassStep() { return {ExportStep::bypass}; }
ExportStep playStep(int blocks, Mode mode, bool playing = true) { return {ExportStep::play, blocks, mode, playing}; }
ExportStep stopStep() { return {ExportStep::stop}; }
ExportStep startStep() { return {ExportStep::start}; }
ExportStep setupStep(bool offline) { return {ExportStep::setup, 0, Mode::asSetUp, true, offline}; }

// Ardour's export of two seconds at 1024 samples as traced: two seconds of standing
// preroll, then the range, both marked offline.
constexpr int kPreroll = 94;
constexpr int kRange = 94;

struct ExportCase {
  const char* name;
  std::vector<ExportStep> steps;
};

// What the blocks after the Bypass point carried: the largest difference of either output
// from the track's input, the quietest output's peak, and the audio thread's lock and heap
// calls in its process calls (-1 where not counted).
struct ExportRun {
  double largestDifference = 0.0;
  double quietestPeak = 1.0;
  int blocksChecked = 0;
  int64_t locks = 0, heapCalls = 0;
};

std::string runExport(CPluginInstance& p, uint32_t bypassId, const std::vector<ExportStep>& steps, ExportRun& run) {
  std::string failure;
  std::thread audio([&] {
    DawBuffers buffers(monoTrack, 2);
    int64_t position = 0;
    bool pointPending = false, bypassed = false;
    for (const ExportStep& step : steps) {
      if (!failure.empty()) break;
      switch (step.kind) {
        case ExportStep::configure:
          failure = dawConfigure(p, monoTrack);
          break;
        case ExportStep::bypass:
          pointPending = true;
          break;
        case ExportStep::stop:
          failure = dawStop(p);
          break;
        case ExportStep::start:
          failure = dawStart(p);
          break;
        case ExportStep::setup: {
          bvk::host::CProcessSetup setup;
          setup.sampleRate = kRate;
          setup.maxBlockSize = kBlock;
          setup.offline = step.offline;
          failure = errText(p.dawSetup(setup));
          break;
        }
        case ExportStep::play:
          for (int b = 0; b < step.blocks && failure.empty(); ++b) {
            fillTone(buffers.main(0), 440.0, 0.5, position);
            std::fill(buffers.main(1).begin(), buffers.main(1).end(), 0.0f);
            bvk::host::CDawBlock block = buffers.block(position);
            block.block.mode = step.mode;
            block.block.playing = step.playing;
            const bvk::host::CParamEvent point{bypassId, 0, 1.0};
            if (pointPending) {
              block.block.events = &point;
              block.block.eventCount = 1;
              pointPending = false;
              bypassed = true;
            }
            const std::vector<float> input = buffers.main(0);
            bvk::CError* err = nullptr;
            {
              sessioncalls::CountedCalls calls;
              err = p.dawProcess(block);
              run.locks = calls.locks() < 0 ? -1 : run.locks + calls.locks();
              run.heapCalls = calls.heapCalls() < 0 ? -1 : run.heapCalls + calls.heapCalls();
            }
            failure = errText(err);
            if (step.playing) position += kBlock;
            if (!bypassed) continue;
            ++run.blocksChecked;
            for (size_t c = 0; c < 2; ++c) {
              const std::vector<float>& out = buffers.out(c);
              run.quietestPeak = std::min(run.quietestPeak, peakOf(out));
              for (size_t n = 0; n < out.size(); ++n)
                run.largestDifference =
                    std::max(run.largestDifference, std::fabs(static_cast<double>(out[n]) - input[n]));
            }
          }
          break;
      }
    }
  });
  audio.join();
  return failure;
}

// The preroll and the range of an export, then the locate's stop and start and a few
// real-time blocks.
std::vector<ExportStep> exportAndLocate() {
  return {playStep(kPreroll, Mode::offline, false), playStep(kRange, Mode::offline), stopStep(), startStep(),
          playStep(4, Mode::asSetUp, false)};
}

std::vector<ExportStep> join(std::vector<ExportStep> a, const std::vector<ExportStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Bypass set to 1 just before an export passes the track's input to both outputs in every
// block after the value came, however the DAW's calls fall around it (the process calls
// take no lock and no heap call).
TEST(SessionExport, ABypassSetJustBeforeAnExportPassesTheMusicWhereverItsValueComes) {
  (void)exportEnv;
  const std::vector<ExportCase> cases = {
      // As traced: the point in the first block after the reconfiguration on the process
      // thread, a few real-time blocks, then the export.
      {"as traced", join({configureStep(), bypassStep(), playStep(3, Mode::asSetUp, false)}, exportAndLocate())},
      // The export's first block brings the point.
      {"point in the first offline block", join({configureStep(), bypassStep()}, exportAndLocate())},
      // The point inside the preroll.
      {"point inside the preroll",
       join({configureStep(), playStep(3, Mode::asSetUp, false), playStep(10, Mode::offline, false), bypassStep()},
            exportAndLocate())},
      // The instance set up again on the process thread (stopped, set up, started) after the
      // point, before the export.
      {"real-time set-up after the point",
       join({configureStep(), bypassStep(), playStep(2, Mode::asSetUp, false), stopStep(), setupStep(false),
             startStep()},
            exportAndLocate())},
      // The same before the point.
      {"real-time set-up before the point",
       join({configureStep(), playStep(2, Mode::asSetUp, false), stopStep(), setupStep(false), startStep(),
             bypassStep()},
            exportAndLocate())},
      // An offline set-up on the process thread for the export, after the point and before it.
      {"offline set-up after the point",
       join({configureStep(), bypassStep(), playStep(2, Mode::asSetUp, false), stopStep(), setupStep(true),
             startStep()},
            exportAndLocate())},
      {"offline set-up before the point",
       join({configureStep(), playStep(2, Mode::asSetUp, false), stopStep(), setupStep(true), startStep(),
             bypassStep()},
            exportAndLocate())},
      // The point while the instance stood: it comes with the first block after the start.
      {"point across the locate's stop and start",
       {configureStep(), playStep(3, Mode::asSetUp, false), stopStep(), bypassStep(), startStep(),
        playStep(kPreroll, Mode::offline, false), playStep(kRange, Mode::offline)}},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CPluginInstance> plugin;
    ASSERT_EQ("", errText(bvk::host::openVst3Plugin(TARNO_PRODUCT_BUNDLE, nullptr, plugin)));
    ASSERT_EQ("", dawPrepare(*plugin));
    uint32_t bypassId = 0;
    ASSERT_TRUE(plugin->findParam("Bypass", bypassId));
    ExportRun run;
    ASSERT_EQ("", runExport(*plugin, bypassId, c.steps, run));
    EXPECT_GE(run.blocksChecked, kRange);
    EXPECT_GT(run.quietestPeak, 0.45) << "an output lost the music";
    EXPECT_LT(run.largestDifference, 1e-6) << "an output differs from the bypassed input";
    if (run.locks >= 0) {
      EXPECT_EQ(0, run.locks);
    }
    if (run.heapCalls >= 0) {
      EXPECT_EQ(0, run.heapCalls);
    }
  }
}

}  // namespace sessionbuses
