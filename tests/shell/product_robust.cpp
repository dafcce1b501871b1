// The product under what hosts and their audio do to it, in process: samples that are
// not numbers, infinite or absurdly large in the main input or the side-chain (in 32-
// and 64-bit buffers); parameter values that are not numbers, from the controller and
// from the automation; and the system heap on the audio thread from the activation on,
// whatever the block sizes, the automation and the programs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Processes/Rate/CModResampler.h"
#include "Platform/CMainLoop.h"
#include "ProductTestSupport.h"
#include "tools/host/CWrapperHost.h"

namespace {

using namespace producttest;
using bvk::host::CBusLayout;
using bvk::host::CParamEvent;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;
using bvk::host::CWrapperInstance;

ProductEnvironment* const env = environment();

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

// One instance, stereo in and out, with a stereo side-chain that keys the compressor
// when asked; blocks of doubles converted to the set-up's sample size both ways. The
// system-heap calls of the audio thread's work in each block (the process call only:
// the main loop's share runs after it, as a host's main thread would run it) add up in
// heapCalls. The main loop is the test's own: it runs after each block, never on a
// thread of its own in the middle of one, so that outputs repeat exactly.
struct Rig {
  Rig(CSampleFormat format, bool externalKey, int32_t maxBlock = 512, bool offline = false) : format(format) {
    EXPECT_TRUE(pump.attach());
    Err opened(bvk::host::openWrapperPlugin(p));
    EXPECT_FALSE(opened.failed()) << opened.all();
    if (!p) return;
    CBusLayout layout;
    layout.sidechain = bvk::host::speakers::stereo;
    bool accepted = false;
    Err bus(p->setBusLayout(layout, &accepted));
    EXPECT_FALSE(bus.failed()) << bus.all();
    // With the host's channel names the wrapper routes the side-chain bus as the key.
    p->setChannelNames({"L", "R"}, {"SC L", "SC R"});
    CProcessSetup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = maxBlock;
    setup.format = format;
    setup.offline = offline;
    Err s(p->setup(setup));
    EXPECT_FALSE(s.failed()) << s.all();
    if (externalKey) {
      uint32_t id = 0;
      double v = 0.0;
      EXPECT_TRUE(p->findParam("KeySrc", id) && p->parseParamText(id, "External", v));
      Err e(p->setParam(id, v));
    }
    Err a(p->activate());
    EXPECT_FALSE(a.failed()) << a.all();
    p->setMainLoopAfterProcess(false);
    f32.resize(6 * static_cast<size_t>(maxBlock));
    f64.resize(6 * static_cast<size_t>(maxBlock));
  }

  // One host block: in and key (doubles, both channels alike) in, channel 0 out.
  void block(const double* in, const double* key, double* out, int32_t frames, const CParamEvent* events = nullptr,
             int32_t eventCount = 0) {
    const bool is64 = format == CSampleFormat::float64;
    void* ptr[6];
    for (int c = 0; c < 6; ++c)
      ptr[c] = is64 ? static_cast<void*>(&f64[static_cast<size_t>(c * frames)])
                    : static_cast<void*>(&f32[static_cast<size_t>(c * frames)]);
    for (int32_t i = 0; i < frames; ++i)
      for (int c = 0; c < 4; ++c) {
        const double v = c < 2 ? in[i] : key[i];
        if (is64)
          f64[static_cast<size_t>(c * frames + i)] = v;
        else
          f32[static_cast<size_t>(c * frames + i)] = static_cast<float>(v);
      }
    const void* ins[2] = {ptr[0], ptr[1]};
    const void* keys[2] = {ptr[2], ptr[3]};
    void* outs[2] = {ptr[4], ptr[5]};
    CProcessBlock b;
    b.frames = frames;
    b.input = ins;
    b.sidechain = keys;
    b.output = outs;
    b.events = events;
    b.eventCount = eventCount;
    {
      tarnotest::AllocScope scope;
      Err err(p->process(b));
      heapCalls += scope.allocations();
      EXPECT_FALSE(err.failed()) << err.all();
    }
    p->runMainLoop();
    pump.runPending();
    for (int32_t i = 0; i < frames && out; ++i)
      out[i] = is64 ? f64[static_cast<size_t>(4 * frames + i)] : f32[static_cast<size_t>(4 * frames + i)];
  }

  // The signal in blocks of 512 (keyed with key), channel 0 of the output.
  std::vector<double> run(const std::vector<double>& in, const std::vector<double>& key) {
    std::vector<double> out(in.size());
    for (size_t at = 0; at < in.size(); at += 512) {
      const int32_t frames = static_cast<int32_t>(std::min<size_t>(512, in.size() - at));
      block(in.data() + at, key.data() + at, out.data() + at, frames);
    }
    return out;
  }

  bvk::CMainLoopPump pump;  // first made, last gone
  std::unique_ptr<CWrapperInstance> p;
  CSampleFormat format;
  std::vector<float> f32;
  std::vector<double> f64;
  uint64_t heapCalls = 0;
};

std::vector<double> sine(double seconds, double amplitude = 0.25) {
  std::vector<double> s(static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * std::sin(2.0 * kPi * 997.0 * static_cast<double>(i) / kRate);
  return s;
}

// Level of the difference of two outputs over [from, to) relative to the first one, dB.
double differenceDb(const std::vector<double>& fresh, const std::vector<double>& hit, size_t from, size_t to) {
  double d = 0.0, r = 0.0;
  for (size_t i = from; i < to; ++i) {
    d += (hit[i] - fresh[i]) * (hit[i] - fresh[i]);
    r += fresh[i] * fresh[i];
  }
  return 10.0 * std::log10(d / r + 1e-300);
}

// The time from `at` after which the difference stays below -60 dB (10 ms windows).
double settledAfter(const std::vector<double>& fresh, const std::vector<double>& hit, size_t at) {
  const size_t win = static_cast<size_t>(0.01 * kRate);
  size_t last = at;
  for (size_t w = at; w + win <= fresh.size(); w += win)
    if (differenceDb(fresh, hit, w, w + win) > -60.0) last = w + win;
  return static_cast<double>(last - at) / kRate;
}

bool allFinite(const std::vector<double>& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

const char* formatName(CSampleFormat f) { return f == CSampleFormat::float64 ? "64-bit" : "32-bit"; }

// The largest difference of two outputs.
double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// What a bad sample passes as: silence for one that is not a finite number, the level
// bound (+40 dBFS) of its sign for a finite one beyond it.
double passesAs(double spike) { return std::isfinite(spike) ? std::copysign(100.0, spike) : 0.0; }

// One sample that is not a number, infinite or far beyond full scale, in the main input
// or in the side-chain (which keys the compressor), of a -12 dBFS sine: the output stays
// finite throughout, 2 s later it is the output of a fresh instance for the same sine
// within -60 dB, and all along it is the output for the sine with that sample made
// silent (not a finite number) or +40 dBFS (a finite one beyond that).
TEST(ProductRobust, NonFiniteAndHugeSamplesLeaveNoTrace) {
  const size_t pre = static_cast<size_t>(0.3 * kRate);
  const std::vector<double> clean = sine(2.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
    for (bool side : {false, true}) {
      Rig fresh(format, side);
      ASSERT_TRUE(fresh.p);
      const std::vector<double> want = fresh.run(clean, clean);
      // The outputs for the sine with a silent, a +40 dBFS and a -40 dBFS sample.
      std::vector<std::vector<double>> substitutes;
      for (double v : {0.0, 100.0, -100.0}) {
        Rig r(format, side);
        std::vector<double> in = clean, key = clean;
        (side ? key : in)[pre] = v;
        substitutes.push_back(r.run(in, key));
      }
      std::vector<double> spikes = {nan, HUGE_VAL, -HUGE_VAL, 1e30, -1e30, FLT_MAX, -FLT_MAX};
      if (format == CSampleFormat::float64) spikes.push_back(DBL_MAX);
      for (double spike : spikes) {
        SCOPED_TRACE(std::string(formatName(format)) + (side ? " side-chain " : " main input ") +
                     std::to_string(spike));
        Rig hit(format, side);
        std::vector<double> in = clean, key = clean;
        (side ? key : in)[pre] = spike;
        const std::vector<double> got = hit.run(in, key);
        EXPECT_TRUE(allFinite(got));
        EXPECT_EQ(hit.heapCalls, 0u);
        const size_t twoSeconds = pre + static_cast<size_t>(2.0 * kRate);
        EXPECT_LT(differenceDb(want, got, twoSeconds, got.size()), -60.0);
        const double like = passesAs(spike);
        const std::vector<double>& same = substitutes[like == 0.0 ? 0 : (like > 0.0 ? 1 : 2)];
        // Instances differ only in their anti-denormal noise: a float output's last bit.
        EXPECT_LE(largestDifference(same, got), format == CSampleFormat::float64 ? 1e-9 : 1e-6);
        std::printf("%s %s %-13g settled after %.2f s\n", formatName(format), side ? "side" : "main", spike,
                    settledAfter(want, got, pre));
      }
    }
  }
}

// A +40 dBFS sample: the output stays finite and is back within -60 dB of a fresh
// instance within 2 s. The gain computer returns from the deep gain dip of such a peak
// through the proportionally slower entries of its release cascade, so this takes
// several release times (printed), not the release time itself.
TEST(ProductRobust, AFortyDecibelSpikeReleasesLikeTheCompressorDoes) {
  const size_t pre = static_cast<size_t>(0.3 * kRate);
  const std::vector<double> clean = sine(2.5);
  for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
    for (bool side : {false, true}) {
      SCOPED_TRACE(std::string(formatName(format)) + (side ? " side-chain" : " main input"));
      Rig fresh(format, side), hit(format, side);
      std::vector<double> in = clean, key = clean;
      (side ? key : in)[pre] = 100.0;
      const std::vector<double> want = fresh.run(clean, clean), got = hit.run(in, key);
      EXPECT_TRUE(allFinite(got));
      EXPECT_EQ(hit.heapCalls, 0u);
      const double release = hit.p->wrapper().collector->getParam(CString("plugin.modMain.modTarnovelite.release"))
                                 ->values.readValue(0, 0, 0);
      EXPECT_LT(differenceDb(want, got, pre + static_cast<size_t>(2.0 * kRate), got.size()), -60.0);
      const double settled = settledAfter(want, got, pre);
      std::printf("+40 dBFS, %s: settled after %.2f s (release time %.2f s)\n",
                  side ? "side-chain" : "main input", settled, release);
    }
  }
}

// Every factory program: a sample that is not a number passes as a silent one and one
// of 1e30 as a +40 dBFS one, and the output stays finite (the time the program's own
// release takes for such a peak is printed: the programs with inverse detection or long
// releases take seconds, by design). The program is chosen while processing runs, and
// the audio thread takes nothing from the system heap, also in the first instance that
// builds the program's parts (from the pooled allocator's spares).
TEST(ProductRobust, EveryFactoryProgramSurvivesBadSamples) {
  const size_t pre = static_cast<size_t>(0.3 * kRate);
  const std::vector<double> clean = sine(3.3);
  Rig probe(CSampleFormat::float64, false);
  ASSERT_TRUE(probe.p);
  const int32_t programs = probe.p->wrapper().registry->romBank->getCount();
  for (int32_t k = 0; k < programs; ++k) {
    SCOPED_TRACE(str(probe.p->wrapper().registry->romBank->getPreset(k)->name));
    std::vector<uint64_t> heapCalls;
    // The output for the sine with one sample replaced by v, on a new instance.
    const auto runWith = [&](double v) {
      Rig r(CSampleFormat::float64, false);
      r.p->wrapper().registry->activateROMPreset(k);
      std::vector<double> in = clean;
      in[pre] = v;
      std::vector<double> out = r.run(in, clean);
      heapCalls.push_back(r.heapCalls);
      return out;
    };
    const std::vector<double> want = runWith(clean[pre]), silent = runWith(0.0);
    const std::vector<double> notANumber = runWith(std::numeric_limits<double>::quiet_NaN());
    const std::vector<double> huge = runWith(1e30), loud = runWith(100.0);
    EXPECT_TRUE(allFinite(notANumber));
    EXPECT_TRUE(allFinite(huge));
    EXPECT_LE(largestDifference(notANumber, silent), 1e-9);
    // Two instances differ a little (each seeds its own anti-denormal noise), and the
    // +40 dBFS transient can lift that to about 1e-9 in some programs; a
    // 1e30 handled any other way would differ by many orders more than -120 dB.
    EXPECT_LE(largestDifference(huge, loud), 1e-6);
    for (size_t i = 0; i < heapCalls.size(); ++i) EXPECT_EQ(heapCalls[i], 0u) << i;
    std::printf("program %2d: 1e30 (+40 dBFS) settled after %.2f s\n", k, settledAfter(want, huge, pre));
  }
}

// A start runs a block of silence through the graph, so that the host's first block finds
// its code and memory in the caches, and then leaves the state a start leaves without it:
// the song time of the priming samples alone (a few, not a block), and after loud
// material and a restart the output of a fresh instance (to within the anti-denormal
// noise of each instance).
TEST(ProductRobust, AStartLeavesNoTraceOfItsWarmUpBlock) {
  Rig fresh(CSampleFormat::float64, false);
  ASSERT_TRUE(fresh.p);
  EXPECT_LT(fresh.p->wrapper().env->songTime, 16.0 / kRate);
  const std::vector<double> s = sine(0.3), silence(s.size(), 0.0);
  const std::vector<double> expected = fresh.run(s, silence);

  Rig used(CSampleFormat::float64, false);
  ASSERT_TRUE(used.p);
  const std::vector<double> loud = sine(0.5, 0.9);
  used.run(loud, std::vector<double>(loud.size(), 0.0));
  used.p->deactivate();
  Err restarted(used.p->activate());
  ASSERT_FALSE(restarted.failed()) << restarted.all();
  const std::vector<double> got = used.run(s, silence);
  ASSERT_TRUE(allFinite(got));
  EXPECT_LT(largestDifference(expected, got), 1e-6);
}

// Parameter values that are not numbers change nothing: neither through the host
// parameter (the controller's path) nor as automation in a block; finite ones clamp.
TEST(ProductRobust, ParameterValuesThatAreNotNumbersAreIgnored) {
  Rig r(CSampleFormat::float64, false);
  ASSERT_TRUE(r.p);
  bvk::CAudioWrapper& w = r.p->wrapper();
  const int32_t count = w.extParams->getCount();
  std::vector<double> before(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const bvk::CAudioExtParam* param = w.extParams->getParam(i);
    ASSERT_NE(param, nullptr);
    before[static_cast<size_t>(i)] = param->getNormalized();
  }
  const std::vector<double> quiet(256, 0.0);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL}) {
    for (int32_t i = 0; i < count; ++i) w.extParams->getParam(i)->setNormalized(bad);
    std::vector<CParamEvent> events;
    for (int32_t i = 0; i < count; ++i) events.push_back({static_cast<uint32_t>(i), 7, bad});
    r.block(quiet.data(), quiet.data(), nullptr, 256, events.data(), static_cast<int32_t>(events.size()));
  }
  EXPECT_EQ(r.heapCalls, 0u);
  for (int32_t i = 0; i < count; ++i)
    EXPECT_EQ(w.extParams->getParam(i)->getNormalized(), before[static_cast<size_t>(i)]) << i;
  const std::vector<std::string> log = console().take();
  bool reported = false;
  for (const std::string& line : log) reported |= line.find("not numbers and were ignored") != std::string::npos;
  EXPECT_TRUE(reported) << joined(log);
  // Finite values outside 0..1 clamp.
  bvk::CAudioExtParam* drive = w.extParams->getParam(1);
  drive->setNormalized(7.0);
  EXPECT_EQ(drive->getNormalized(), 1.0);
  drive->setNormalized(-3.0);
  EXPECT_EQ(drive->getNormalized(), 0.0);
}

// ---- the system heap on the audio thread ------------------------------------------------------

// A signal for blocks of any size, and the audio thread's system-heap calls per block.
struct CountingRig : Rig {
  explicit CountingRig(int32_t maxBlock, CSampleFormat format = CSampleFormat::float32, bool offline = false)
      : Rig(format, false, maxBlock, offline), signal(sine(0.2)) {}
  uint64_t block(int32_t frames, const std::vector<CParamEvent>& events = {}) {
    const double* s = signal.data() + (position % 4096);
    position += static_cast<size_t>(frames);
    const uint64_t before = heapCalls;
    Rig::block(s, s, nullptr, frames, events.data(), static_cast<int32_t>(events.size()));
    return heapCalls - before;
  }
  std::vector<double> signal;
  size_t position = 0;
  uint64_t rng = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    return rng >> 33;
  }
};

// The oversampling setting as the editor or a program writes it (4: 8X).
void setOversamplingOf(CWrapperInstance& p, double setting) {
  CAudioParam* os = p.wrapper().collector->getParam(CString("plugin.modMain.oversampling"));
  bvk::CParamLock lock(os, nullptr);
  os->writeElement(0, 0, setting, nullptr, &lock, bvk::CParamUpdateContext());
}
void setOversampling(Rig& r, double setting) { setOversamplingOf(*r.p, setting); }

// From the activation on, for the first second and for block sizes from 1 to the
// largest in any order, the audio thread takes nothing from the system heap: the graph
// is built for the bus layout at the set-up, and the block pool holds enough of the
// largest blocks a sub-block can take at the graph's oversampling factor. So also when
// the setting is 8X before the activation, when the set-up is for offline rendering,
// and when the setting goes to 8X while processing runs, from the default or from 1X,
// where the graph has no resampler yet (the resampler's longer chain is built on the
// audio thread; its larger blocks are made when the setting is written).
TEST(ProductRobust, TheAudioThreadTakesNoHeapForAnyBlockSize) {
  enum Case { standard, eightTimesFirst, offline, eightTimesWhileRunning, oneThenEightWhileRunning };
  for (Case c : {standard, eightTimesFirst, offline, eightTimesWhileRunning, oneThenEightWhileRunning}) {
    SCOPED_TRACE(c);
    CountingRig r(4096, CSampleFormat::float32, c == offline);
    ASSERT_TRUE(r.p);
    if (c == eightTimesFirst || c == oneThenEightWhileRunning) {
      // The setting comes before the activation, as a saved session's would.
      r.p->deactivate();
      setOversampling(r, c == eightTimesFirst ? 4.0 : 1.0);
      Err a(r.p->activate());
    }
    uint64_t firstSecond = 0;
    for (int k = 0; k < 100; ++k) firstSecond += r.block(480);
    EXPECT_EQ(firstSecond, 0u);
    if (c == eightTimesWhileRunning || c == oneThenEightWhileRunning) setOversampling(r, 4.0);
    uint64_t sizes = 0;
    for (int32_t n : {1, 2, 511, 512, 513, 4096, 3, 1024, 777}) sizes += r.block(n);
    for (int k = 0; k < 300; ++k) sizes += r.block(1 + static_cast<int32_t>(r.next() % 4096));
    EXPECT_EQ(sizes, 0u);
    if (c != standard && c != offline) {
      auto* main = dynamic_cast<bvk::CAudioProcess*>(r.p->wrapper().mainNode);
      ASSERT_NE(main, nullptr);
      auto* up = dynamic_cast<bvk::CModResampler*>(main->findChildNode(CString("modUpsampler")));
      ASSERT_NE(up, nullptr);
      EXPECT_EQ(up->childRecords.count, 6);  // three pairs: 8X
    }
  }
}

// The block pool follows the layout and the oversampling that the host's thread sets up.
// An instance set up at 8X in stereo, then set up again for 8 channels (7.1) at 1X, holds
// no block of the 8X sub-blocks' size any more (what the 8X set-up made ahead went with
// it); switched to 8X while processing runs, then back, and played in blocks of any size,
// and, set up at 1X once more, given the factory program that oversamples 4X while it
// plays, its audio thread takes nothing from the system heap.
TEST(ProductRobust, EightChannelsAndEightTimesWhileRunningTakeNoHeap) {
  bvk::CMainLoopPump pump;
  ASSERT_TRUE(pump.attach());
  std::unique_ptr<CWrapperInstance> p;
  Err opened(bvk::host::openWrapperPlugin(p));
  ASSERT_FALSE(opened.failed()) << opened.all();
  p->setMainLoopAfterProcess(false);
  const uint64_t surround71 = 0x63F;
  auto setUp = [&](uint64_t arrangement, double oversampling) {
    p->deactivate();
    CBusLayout layout;
    layout.input = layout.output = arrangement;
    bool accepted = false;
    Err bus(p->setBusLayout(layout, &accepted));
    EXPECT_TRUE(accepted && !bus.failed()) << bus.all();
    CProcessSetup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = 4096;
    Err s(p->setup(setup));
    EXPECT_FALSE(s.failed()) << s.all();
    setOversamplingOf(*p, oversampling);
    Err a(p->activate());
    EXPECT_FALSE(a.failed()) << a.all();
  };
  const int32_t channels = 8;
  std::vector<std::vector<float>> buffers(channels, std::vector<float>(4096));
  std::vector<const void*> ins(channels);
  std::vector<void*> outs(channels);
  uint64_t rng = 0x2545F4914F6CDD1Dull;
  auto block = [&](int32_t frames) {
    for (int32_t c = 0; c < channels; ++c) {
      for (int32_t i = 0; i < frames; ++i) {
        rng = rng * 6364136223846793005ull + 1442695040888963407ull;
        buffers[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(rng >> 40) / 16777216.0f - 0.5f;
      }
      ins[static_cast<size_t>(c)] = buffers[static_cast<size_t>(c)].data();
      outs[static_cast<size_t>(c)] = buffers[static_cast<size_t>(c)].data();
    }
    CProcessBlock b;
    b.frames = frames;
    b.input = ins.data();
    b.output = outs.data();
    uint64_t calls = 0;
    {
      tarnotest::AllocScope scope;
      Err err(p->process(b));
      calls = scope.allocations();
      EXPECT_FALSE(err.failed()) << err.all();
    }
    p->runMainLoop();
    pump.runPending();
    return calls;
  };

  setUp(bvk::host::speakers::stereo, 4.0);
  for (int k = 0; k < 20; ++k) block(512);
  // The largest block of an 8X sub-block: 512 samples of 8 bytes, eight times over.
  const uint32_t eightTimes = bvk::CAudioBlockPool::classOf(512 * 8 * 8);
  bvk::CAudioBlockPool* pool = p->wrapper().context.pool0;
  ASSERT_NE(pool, nullptr);
  EXPECT_GT(pool->countFree(eightTimes), 0u);

  setUp(surround71, 1.0);
  EXPECT_EQ(pool->countFree(eightTimes), 0u);
  uint64_t heap = 0;
  for (int k = 0; k < 100; ++k) heap += block(480);
  EXPECT_EQ(heap, 0u);
  setOversamplingOf(*p, 4.0);
  for (int32_t n : {1, 512, 513, 4096, 3, 1024, 777}) heap += block(n);
  for (int k = 0; k < 200; ++k) {
    rng = rng * 6364136223846793005ull + 1442695040888963407ull;
    heap += block(1 + static_cast<int32_t>((rng >> 33) % 4096));
  }
  EXPECT_EQ(heap, 0u);
  auto* main = dynamic_cast<bvk::CAudioProcess*>(p->wrapper().mainNode);
  ASSERT_NE(main, nullptr);
  auto* up = dynamic_cast<bvk::CModResampler*>(main->findChildNode(CString("modUpsampler")));
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->childRecords.count, 6);  // three pairs: 8X
  setOversamplingOf(*p, 1.0);
  for (int k = 0; k < 100; ++k) heap += block(256);
  EXPECT_EQ(heap, 0u);

  // Set up at 1X again, then the host picks the factory program that oversamples 4X
  // while processing runs.
  setUp(surround71, 1.0);
  for (int k = 0; k < 20; ++k) heap += block(512);
  bvk::CAudioParamRegistry* registry = p->wrapper().registry;
  int32_t mastering = -1;
  for (int32_t k = 0; k < registry->romBank->getCount(); ++k)
    if (str(registry->romBank->getPreset(k)->name) == "97d2:Mastering Compressor") mastering = k;
  ASSERT_GE(mastering, 0);
  registry->selectPreset(mastering, nullptr);
  for (int k = 0; k < 100; ++k) heap += block(512);
  EXPECT_EQ(heap, 0u);
  EXPECT_EQ(up->childRecords.count, 4);  // two pairs: 4X
}

// Automation of every host parameter, several points per block, and program changes:
// nothing from the system heap either. A program that switches a part of the graph on
// for the first time (a channel group, the tube, the style or the mid/side stage) builds
// it on the audio thread from the pooled allocator's spares, which the main loop's
// passes between the blocks replace.
TEST(ProductRobust, AutomationAndProgramChangesTakeNoHeap) {
  CountingRig r(512);
  ASSERT_TRUE(r.p);
  const int32_t params = r.p->paramCount();
  for (int k = 0; k < 20; ++k) r.block(256);
  uint64_t automation = 0;
  for (int k = 0; k < 300; ++k) {
    std::vector<CParamEvent> events;
    for (int32_t id = 0; id < params; ++id)
      for (int point = 0; point < 3; ++point)
        events.push_back({static_cast<uint32_t>(id), static_cast<int32_t>(r.next() % 256),
                          static_cast<double>(r.next() % 1001) / 1000.0});
    std::sort(events.begin(), events.end(),
              [](const CParamEvent& a, const CParamEvent& b) { return a.offset < b.offset; });
    automation += r.block(256, events);
  }
  EXPECT_EQ(automation, 0u);

  bvk::CAudioParamRegistry* registry = r.p->wrapper().registry;
  const int32_t programs = registry->getPresetCount();
  uint64_t firstTime = 0;
  for (int32_t k = 0; k < programs; ++k) {
    registry->selectPreset(k, nullptr);
    for (int j = 0; j < 8; ++j) firstTime += r.block(256);
  }
  uint64_t again = 0;
  for (int round = 0; round < 2; ++round)
    for (int32_t k = programs; k-- > 0;) {
      registry->selectPreset(k, nullptr);
      for (int j = 0; j < 8; ++j) again += r.block(256);
    }
  EXPECT_EQ(firstTime, 0u);
  EXPECT_EQ(again, 0u);
  std::printf("allocations on the audio thread: automation %llu, programs the first time %llu, again %llu\n",
              static_cast<unsigned long long>(automation), static_cast<unsigned long long>(firstTime),
              static_cast<unsigned long long>(again));
}

}  // namespace
