// The plug-in battery: what a host does to a plug-in, over and over, through the host
// library's CPluginInstance, so that it runs on any plug-in it is given: the bundle
// named by the environment variable TARNO_BATTERY_PLUGIN, else the in-process wrapper
// over the fixture description "Wrapper.xml" (ctest runs it both ways; see
// targets.cmake).
// Instantiation; silence, noise, full-scale square, DC and denormal input in 32 and 64
// bits at every block size; sample-rate and bus changes while inactive; automation at
// 10,000 changes per second; state save and load; bypass toggled every block. Output
// must stay finite throughout. Where the allocation counter and the lock counter see
// the plug-in's code (the in-process wrapper: the framework is linked statically),
// processing once warmed up must not touch the system heap nor wait on a lock.
//
// Length: TARNO_BATTERY_SECONDS (default 1) seconds of automation; the other counts
// scale with it, and 10 gives the full battery (50 instantiations, 1,000 state round
// trips). Each round of a loop that scales is progress to the process's watchdog
// (CWaitLimit::RoundMarks), so a battery of any length runs under its usual limit:
//   TARNO_BATTERY_SECONDS=10 build-dev/tests/test_shell_battery
//   TARNO_BATTERY_SECONDS=10 TARNO_BATTERY_PLUGIN=path/to/Name.vst3 build-dev/tests/test_shell_battery
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "AllocCounter.h"
#include "WrapperTestSupport.h"
#include "tools/host/CVst3Host.h"
#include "tools/wait_limit/CWaitLimit.h"
#include "tools/host/CWrapperHost.h"

// Blocking lock calls of the calling thread (the linker routes the statically linked
// code's pthread_mutex_lock here; see targets.cmake): every call, and the calls that
// found the lock taken and had to wait.
namespace {
thread_local uint64_t tLocks = 0;
thread_local uint64_t tLockWaits = 0;
}  // namespace
extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  ++tLocks;
  if (pthread_mutex_trylock(mutex) == 0) return 0;
  ++tLockWaits;
  return __real_pthread_mutex_lock(mutex);
}
}

namespace shelltest {
namespace {

using bvk::host::CBusLayout;
using bvk::host::CParamEvent;
using bvk::host::CParamInfo;
using bvk::host::CPluginInstance;
using bvk::host::CPluginState;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;
using bvk::host::CWaitLimit;
namespace speakers = bvk::host::speakers;

// ---- which plug-in, and for how long ------------------------------------------------------------

std::string bundlePath() {
  const char* env = std::getenv("TARNO_BATTERY_PLUGIN");
  return env ? env : "";
}

double batterySeconds() {
  const char* env = std::getenv("TARNO_BATTERY_SECONDS");
  const double s = env ? std::atof(env) : 1.0;
  return s > 0.0 ? std::min(s, 3600.0) : 1.0;
}
// A count of the full battery (10 s), scaled, never below least.
int scaled(int full, int least) {
  return std::max(least, static_cast<int>(std::lround(full * batterySeconds() / 10.0)));
}

// One plug-in instance, and the framework around it when it runs in process.
struct Subject {
  std::unique_ptr<Framework> fw;
  std::unique_ptr<CPluginInstance> plugin;
  bool counted = false;  // its code is seen by the allocation and lock counters
  bvk::host::CWrapperInstance* wrapper = nullptr;  // the in-process instance

  // What a host's main thread does between blocks.
  void mainLoop() {
    if (!wrapper) return;
    wrapper->runMainLoop();
    probeLog().clear();  // the fixture's module records every call
  }

  Subject() {
    const std::string bundle = bundlePath();
    if (bundle.empty()) {
      fw = std::make_unique<Framework>();
      ProbeLog& log = probeLog();
      for (auto* v : {&log.lengths, &log.modes}) v->reserve(4096);
      log.gains.reserve(4096);
    }
    reopen();
  }
  ~Subject() { plugin.reset(); }
  void reopen() {
    plugin.reset();
    wrapper = nullptr;
    const std::string bundle = bundlePath();
    if (bundle.empty()) {
      std::unique_ptr<bvk::host::CWrapperInstance> made;
      paramtest::Err err(bvk::host::openWrapperPlugin(made));
      EXPECT_FALSE(err.failed()) << err.all();
      // The main loop's share runs apart from the audio thread's work.
      if (made) made->setMainLoopAfterProcess(false);
      wrapper = made.get();
      plugin = std::move(made);
      counted = true;
    } else {
      paramtest::Err err(bvk::host::openVst3Plugin(bundle.c_str(), nullptr, plugin));
      EXPECT_FALSE(err.failed()) << bundle << ": " << err.all();
    }
  }
};

// ---- signals and buffers ---------------------------------------------------------------------------

enum class Signal { silence, noise, square, dc, denormal };
const char* signalName(Signal s) {
  switch (s) {
    case Signal::silence: return "silence";
    case Signal::noise: return "noise";
    case Signal::square: return "square";
    case Signal::dc: return "dc";
    case Signal::denormal: return "denormal";
  }
  return "?";
}

template <class S>
S sampleOf(Signal s, uint64_t& rng, int64_t i) {
  switch (s) {
    case Signal::silence: return S(0);
    case Signal::noise: {
      rng ^= rng << 13;
      rng ^= rng >> 7;
      rng ^= rng << 17;
      return static_cast<S>(static_cast<double>(rng >> 11) * 0x1.0p-52 - 1.0);
    }
    case Signal::square: return (i / 109) % 2 ? S(1) : S(-1);
    case Signal::dc: return S(1);
    case Signal::denormal: {
      const S d = std::numeric_limits<S>::denorm_min() * static_cast<S>(1 + i % 1000);
      return i % 2 ? d : -d;
    }
  }
  return S(0);
}

// Planar buffers of the bus layout in the set-up's format.
class Io {
 public:
  void configure(const CBusLayout& layout, CSampleFormat format, int32_t maxFrames) {
    m_format = format;
    m_ins = bvk::host::channelCount(layout.input);
    m_outs = bvk::host::channelCount(layout.output);
    m_sides = bvk::host::channelCount(layout.sidechain);
    const size_t bytes = format == CSampleFormat::float64 ? sizeof(double) : sizeof(float);
    const size_t n = static_cast<size_t>(m_ins + m_outs + m_sides);
    m_store.assign(n, std::vector<uint8_t>(bytes * static_cast<size_t>(std::max(maxFrames, 1))));
    m_in.clear();
    m_out.clear();
    m_side.clear();
    for (int32_t c = 0; c < m_ins; ++c) m_in.push_back(m_store[static_cast<size_t>(c)].data());
    for (int32_t c = 0; c < m_outs; ++c) m_out.push_back(m_store[static_cast<size_t>(m_ins + c)].data());
    for (int32_t c = 0; c < m_sides; ++c) m_side.push_back(m_store[static_cast<size_t>(m_ins + m_outs + c)].data());
  }
  // Fills the inputs (main and side-chain) with frames samples of the signal from
  // position at on, and the outputs with NaN, so that output the plug-in did not
  // write is caught as well.
  void fill(Signal s, int64_t at, int32_t frames, uint64_t& rng) {
    auto fillAll = [&](auto zero) {
      using S = decltype(zero);
      for (size_t c = 0; c < m_store.size(); ++c) {
        S* p = reinterpret_cast<S*>(m_store[c].data());
        const bool isOut = c >= static_cast<size_t>(m_ins) && c < static_cast<size_t>(m_ins + m_outs);
        for (int32_t i = 0; i < frames; ++i)
          p[i] = isOut ? std::numeric_limits<S>::quiet_NaN() : sampleOf<S>(s, rng, at + i);
      }
    };
    if (m_format == CSampleFormat::float64)
      fillAll(0.0);
    else
      fillAll(0.0f);
  }
  // The first output sample that is not finite, or -1.
  int64_t firstBad(int32_t frames) const {
    for (int32_t c = 0; c < m_outs; ++c)
      for (int32_t i = 0; i < frames; ++i) {
        const double v = m_format == CSampleFormat::float64 ? static_cast<const double*>(m_out[static_cast<size_t>(c)])[i]
                                                            : static_cast<const float*>(m_out[static_cast<size_t>(c)])[i];
        if (!std::isfinite(v)) return static_cast<int64_t>(c) * frames + i;
      }
    return -1;
  }
  CProcessBlock block(int32_t frames) const {
    CProcessBlock b;
    b.frames = frames;
    b.input = m_in.data();
    b.output = m_out.data();
    b.sidechain = m_sides ? m_side.data() : nullptr;
    return b;
  }

 private:
  CSampleFormat m_format = CSampleFormat::float32;
  int32_t m_ins = 0, m_outs = 0, m_sides = 0;
  std::vector<std::vector<uint8_t>> m_store;
  std::vector<const void*> m_in, m_side;
  std::vector<void*> m_out;
};

// What the counters saw on the processing thread.
struct AudioThreadCounts {
  uint64_t allocations = 0;
  uint64_t locks = 0;
  uint64_t lockWaits = 0;
};

// Drives one instance: set-up, activation and blocks, checking every block's output.
class Driver {
 public:
  explicit Driver(Subject& s) : m_s(s) {}

  // Set-up and activation (deactivating first); the I/O follows the bus layout.
  void start(double rate, CSampleFormat format, int32_t maxBlock, bool offline = false) {
    CPluginInstance& p = *m_s.plugin;
    p.deactivate();
    CProcessSetup setup;
    setup.sampleRate = rate;
    setup.maxBlockSize = maxBlock;
    setup.format = format;
    setup.offline = offline;
    SHELL_ASSERT_OK(p.setup(setup));
    SHELL_ASSERT_OK(p.activate());
    m_io.configure(p.busLayout(), format, maxBlock);
    m_position = 0;
  }
  // One block of the signal with the events; false (and a test failure) when the
  // plug-in refused it or its output was not finite. Allocations and locks of blocks
  // after the first few are counted.
  bool block(Signal s, int32_t frames, const std::vector<CParamEvent>& events = {}) {
    m_io.fill(s, m_position, frames, m_rng);
    CProcessBlock b = m_io.block(frames);
    b.events = events.data();
    b.eventCount = static_cast<int32_t>(events.size());
    b.position = m_position;
    const bool measured = ++m_blocks > warmUpBlocks;
    const tarnotest::AllocScope allocs;
    const uint64_t locks = tLocks, waits = tLockWaits;
    paramtest::Err err(m_s.plugin->process(b));
    if (measured) {
      counts.allocations += allocs.allocations();
      counts.locks += tLocks - locks;
      counts.lockWaits += tLockWaits - waits;
    }
    m_s.mainLoop();
    m_position += frames;
    EXPECT_FALSE(err.failed()) << err.all();
    const int64_t bad = m_io.firstBad(frames);
    EXPECT_EQ(bad, -1) << signalName(s) << ": block of " << frames << " at " << m_position - frames;
    return !err.failed() && bad == -1;
  }
  // Restarts the warm-up: the blocks after a change of set-up may prepare themselves.
  void rewarm() { m_blocks = 0; }

  // Warmed up, processing touched neither the heap nor a blocking lock (when the
  // counters see the plug-in's code).
  void expectRealTimeSafe(const char* what) const {
    if (!m_s.counted) return;
    EXPECT_EQ(counts.allocations, 0u) << what << ": allocations on the audio thread";
    EXPECT_EQ(counts.lockWaits, 0u) << what << ": lock waits on the audio thread";
  }

  AudioThreadCounts counts;
  static constexpr int warmUpBlocks = 4;

 private:
  Subject& m_s;
  Io m_io;
  int64_t m_position = 0;
  uint64_t m_rng = 0x9E3779B97F4A7C15ull;
  int m_blocks = 0;
};

// The parameters a host automates: automatable, writable, not the bypass or a program
// change.
std::vector<CParamInfo> automatable(const CPluginInstance& p) {
  std::vector<CParamInfo> out;
  for (int32_t i = 0; i < p.paramCount(); ++i) {
    CParamInfo info;
    if (p.paramInfo(i, info) && info.automatable && !info.readOnly && !info.bypass && !info.programChange)
      out.push_back(info);
  }
  return out;
}

double randomValue(const CParamInfo& info, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (info.stepCount <= 0) return u(rng);
  return static_cast<double>(std::uniform_int_distribution<int32_t>(0, info.stepCount)(rng)) / info.stepCount;
}

// ---- the cases -----------------------------------------------------------------------------------

TEST(Battery, ScansAndInstantiatesRepeatedly) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  const std::string name = s.plugin->name(), id = s.plugin->classId();
  const int times = scaled(50, 5);
  CWaitLimit::RoundMarks marks("the instantiations");
  for (int n = 0; n < times; ++n) {
    marks.round();
    const std::string bundle = bundlePath();
    if (!bundle.empty()) {
      std::vector<bvk::host::CVst3ClassInfo> classes;
      paramtest::Err err(bvk::host::listVst3Classes(bundle.c_str(), classes));
      ASSERT_FALSE(err.failed()) << err.all();
      ASSERT_FALSE(classes.empty());
    }
    s.reopen();
    ASSERT_TRUE(s.plugin) << "instance " << n;
    EXPECT_EQ(s.plugin->name(), name);
    EXPECT_EQ(s.plugin->classId(), id);
    Driver d(s);
    d.start(48000.0, n % 2 ? CSampleFormat::float64 : CSampleFormat::float32, 512);
    ASSERT_TRUE(d.block(Signal::noise, 512)) << "instance " << n;
  }
}

TEST(Battery, EverySignalBlockSizeAndFormatGivesFiniteOutput) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  std::mt19937 rng(17);
  std::vector<int32_t> randomSizes;
  for (int i = 0; i < 40; ++i)
    randomSizes.push_back(i % 13 == 5 ? 0 : std::uniform_int_distribution<int32_t>(1, bvk::host::maxHostBlock)(rng));
  const std::vector<std::vector<int32_t>> patterns = {{1}, {7}, {64}, {512}, {4096}, {8192}, randomSizes};
  for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
    Driver d(s);
    d.start(48000.0, format, bvk::host::maxHostBlock);
    for (Signal sig : {Signal::silence, Signal::noise, Signal::square, Signal::dc, Signal::denormal})
      for (const auto& sizes : patterns) {
        // The audio block pools may still grow on the first blocks of a new size.
        d.rewarm();
        // At least two blocks and about a third of a second of each.
        int64_t done = 0;
        for (size_t k = 0; done < 16384 || k < 2; ++k) {
          const int32_t n = sizes[k % sizes.size()];
          ASSERT_TRUE(d.block(sig, n)) << (format == CSampleFormat::float64 ? "64" : "32") << " bit";
          done += n ? n : 1;
        }
      }
    d.expectRealTimeSafe(format == CSampleFormat::float64 ? "64-bit blocks" : "32-bit blocks");
  }
}

TEST(Battery, SampleRateChangesWhileInactive) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  Driver d(s);
  for (double rate : {48000.0, 44100.0, 96000.0, 22050.0, 192000.0, 8000.0, 384000.0, 88200.0, 48000.0}) {
    d.start(rate, rate < 50000.0 ? CSampleFormat::float32 : CSampleFormat::float64, 1024);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(d.block(i % 2 ? Signal::noise : Signal::square, 1024)) << rate << " Hz";
    EXPECT_EQ(s.plugin->processSetup().sampleRate, rate);
  }
  s.plugin->deactivate();
}

TEST(Battery, BusArrangementChangesWhileInactive) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  CPluginInstance& p = *s.plugin;
  std::vector<CBusLayout> layouts = {
      {speakers::stereo, speakers::stereo, 0}, {speakers::mono, speakers::mono, 0},
      {speakers::surround51, speakers::surround51, 0}, {speakers::mono, speakers::stereo, 0},
      {speakers::stereo, speakers::mono, 0}};
  if (p.hasSidechainInput()) {
    layouts.push_back({speakers::stereo, speakers::stereo, speakers::stereo});
    layouts.push_back({speakers::mono, speakers::mono, speakers::mono});
  }
  layouts.push_back(layouts.front());
  Driver d(s);
  int acceptedCount = 0;
  for (CBusLayout asked : layouts) {
    p.deactivate();
    CBusLayout layout = asked;
    bool accepted = false;
    SHELL_ASSERT_OK(p.setBusLayout(layout, &accepted));
    acceptedCount += accepted ? 1 : 0;
    // What the instance reports is what it offered.
    EXPECT_EQ(p.busLayout().input, layout.input);
    EXPECT_EQ(p.busLayout().output, layout.output);
    EXPECT_EQ(p.busLayout().sidechain, layout.sidechain);
    EXPECT_GE(bvk::host::channelCount(layout.output), 1);
    d.start(48000.0, CSampleFormat::float32, 512);
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(d.block(Signal::noise, 512)) << bvk::host::arrangementName(layout.input) << " to "
                                               << bvk::host::arrangementName(layout.output);
  }
  // Stereo in and out at least (asked first and last).
  EXPECT_GE(acceptedCount, 2);
  p.deactivate();
}

// 10,000 changes per second of random automatable parameters at random offsets, and
// now and then a change from the editing side between blocks.
TEST(Battery, RandomAutomationAtTenThousandChangesPerSecond) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  const std::vector<CParamInfo> params = automatable(*s.plugin);
  if (params.empty()) GTEST_SKIP() << s.plugin->name() << " has no automatable parameter";
  constexpr double rate = 48000.0, changesPerSecond = 10000.0;
  constexpr int32_t blockSize = 512;
  Driver d(s);
  d.start(rate, CSampleFormat::float32, blockSize);
  std::mt19937 rng(3);
  std::vector<CParamEvent> events;
  events.reserve(blockSize);
  const int64_t total = static_cast<int64_t>(batterySeconds() * rate);
  double owed = 0.0;
  int64_t changes = 0;
  CWaitLimit::RoundMarks marks("the automated blocks");
  for (int64_t done = 0; done < total; done += blockSize) {
    marks.round();
    owed += changesPerSecond * blockSize / rate;
    events.clear();
    for (; owed >= 1.0; owed -= 1.0) {
      const CParamInfo& info = params[std::uniform_int_distribution<size_t>(0, params.size() - 1)(rng)];
      events.push_back({info.id, std::uniform_int_distribution<int32_t>(0, blockSize - 1)(rng), randomValue(info, rng)});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const CParamEvent& a, const CParamEvent& b) { return a.offset < b.offset; });
    changes += static_cast<int64_t>(events.size());
    if (std::uniform_int_distribution<int>(0, 15)(rng) == 0) {
      const CParamInfo& info = params[std::uniform_int_distribution<size_t>(0, params.size() - 1)(rng)];
      SHELL_ASSERT_OK(s.plugin->setParam(info.id, randomValue(info, rng)));
    }
    ASSERT_TRUE(d.block((done / blockSize) % 3 ? Signal::noise : Signal::square, blockSize, events));
  }
  EXPECT_GE(changes, static_cast<int64_t>(batterySeconds() * changesPerSecond) - 200);
  // The values that came last are where the editing side ends up.
  for (const CParamInfo& info : params) {
    const double v = s.plugin->paramValue(info.id);
    EXPECT_TRUE(v >= 0.0 && v <= 1.0) << info.title;
  }
  d.expectRealTimeSafe("automation");
}

// The parameters' values as the plug-in writes them (a host may hold a value between
// two steps of a list parameter that the plug-in takes as the nearer step).
std::vector<std::string> valueTexts(const CPluginInstance& p, const std::vector<CParamInfo>& params) {
  std::vector<std::string> out;
  for (const CParamInfo& info : params) {
    std::string text;
    const double v = p.paramValue(info.id);
    out.push_back(info.title + " = " + (p.paramText(info.id, v, text) ? text : std::to_string(v)));
  }
  return out;
}

// Each round: random values, a block, save; more random values, a block, load: the
// values saved are back, saving again gives the same bytes, and the next block is fine.
TEST(Battery, StateSaveAndLoadRoundTrips) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  CPluginInstance& p = *s.plugin;
  const std::vector<CParamInfo> params = automatable(p);
  Driver d(s);
  d.start(48000.0, CSampleFormat::float64, 256);
  std::mt19937 rng(11);
  auto randomise = [&] {
    for (const CParamInfo& info : params)
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) SHELL_EXPECT_OK(p.setParam(info.id, randomValue(info, rng)));
  };
  const int rounds = scaled(1000, 100);
  CPluginState saved, again;
  CWaitLimit::RoundMarks marks("the state round trips");
  for (int round = 0; round < rounds; ++round) {
    marks.round();
    randomise();
    ASSERT_TRUE(d.block(Signal::noise, 256));
    SHELL_ASSERT_OK(p.saveState(saved));
    ASSERT_FALSE(saved.component.empty());
    const std::vector<std::string> values = valueTexts(p, params);
    randomise();
    ASSERT_TRUE(d.block(Signal::noise, 256));
    SHELL_ASSERT_OK(p.loadState(saved));
    ASSERT_EQ(valueTexts(p, params), values) << "round " << round;
    SHELL_ASSERT_OK(p.saveState(again));
    ASSERT_EQ(again.component, saved.component) << "round " << round;
    ASSERT_EQ(again.controller, saved.controller) << "round " << round;
    ASSERT_TRUE(d.block(Signal::square, 256));
  }
  // Loading while inactive, and a damaged state, leave the instance working.
  p.deactivate();
  SHELL_ASSERT_OK(p.loadState(saved));
  CPluginState cut = saved;
  cut.component.resize(cut.component.size() / 2);
  EXPECT_TRUE(paramtest::Err(p.loadState(cut)).failed());
  d.start(48000.0, CSampleFormat::float64, 256);
  ASSERT_TRUE(d.block(Signal::noise, 256));
}

// The bypass parameter switched at the start of every block, and inside blocks.
TEST(Battery, BypassOnAndOffEveryBlock) {
  Subject s;
  ASSERT_TRUE(s.plugin);
  CPluginInstance& p = *s.plugin;
  bool found = false;
  uint32_t bypass = 0;
  for (int32_t i = 0; i < p.paramCount() && !found; ++i) {
    CParamInfo info;
    if (p.paramInfo(i, info) && info.bypass) found = true, bypass = info.id;
  }
  if (!found) GTEST_SKIP() << p.name() << " has no bypass parameter";
  for (CSampleFormat format : {CSampleFormat::float32, CSampleFormat::float64}) {
    Driver d(s);
    d.start(48000.0, format, 512);
    const int blocks = scaled(2000, 200);
    CWaitLimit::RoundMarks marks("the bypassed blocks");
    for (int b = 0; b < blocks; ++b) {
      marks.round();
      std::vector<CParamEvent> events = {{bypass, 0, b % 2 ? 1.0 : 0.0}};
      if (b % 5 == 0) events.push_back({bypass, 300, b % 2 ? 0.0 : 1.0});
      ASSERT_TRUE(d.block(b % 3 ? Signal::noise : Signal::square, 512, events)) << "block " << b;
    }
    d.expectRealTimeSafe("bypass");
  }
}

}  // namespace
}  // namespace shelltest
