// The product as a host hears it: one instance of the plug-in wrapper made from the
// compiled-in data, driven by the host library's in-process backend. Reported latency,
// the static curve, attack and release on level steps, the side-chain key, the routing
// and mid/side presets, dry mix, automation without clicks, and every factory preset on
// pink noise.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Streams/CMemoryReader.h"
#include "ProductTestSupport.h"
#include "param/ParamTestSupport.h"
#include "tools/host/CWrapperHost.h"

namespace {

using namespace producttest;
using bvk::host::CBusLayout;
using bvk::host::CProcessBlock;
using bvk::host::CProcessSetup;
using bvk::host::CSampleFormat;
using bvk::host::CWrapperInstance;
using Signal = std::vector<std::vector<double>>;  // channels x samples

ProductEnvironment* const env = environment();

constexpr double kPi = 3.14159265358979323846;

double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
double gainToDb(double g) { return 20.0 * std::log10(std::max(g, 1e-30)); }

// One instance, stereo in and out (a side-chain bus when asked), 64-bit samples.
struct Host {
  explicit Host(double rate = 48000.0, uint64_t sidechain = 0) {
    console().take();
    Err opened(bvk::host::openWrapperPlugin(p));
    EXPECT_FALSE(opened.failed()) << opened.all();
    if (!p) return;
    CBusLayout layout;
    layout.sidechain = sidechain;
    bool accepted = false;
    Err bus(p->setBusLayout(layout, &accepted));
    EXPECT_FALSE(bus.failed()) << bus.all();
    CProcessSetup setup;
    setup.sampleRate = rate;
    setup.maxBlockSize = 512;
    setup.format = CSampleFormat::float64;
    Err s(p->setup(setup));
    EXPECT_FALSE(s.failed()) << s.all();
    Err a(p->activate());
    EXPECT_FALSE(a.failed()) << a.all();
    this->rate = rate;
    // The linear-phase choice is kept in the settings for every instance: IIR unless a
    // test asks for it.
    set("lp-oversampling-enable", 0);
  }
  bvk::CAudioWrapper& w() { return p->wrapper(); }
  CAudioParam* param(const std::string& name) {
    return w().collector->getParam(CString(("plugin.modMain." + name).c_str()));
  }
  // An editor's write of one element.
  void set(const std::string& name, double value, uint32_t group = 0) {
    CAudioParam* q = param(name);
    bvk::CParamLock lock(q, nullptr);
    q->writeElement(group, 0, value, nullptr, &lock, bvk::CParamUpdateContext());
  }
  double get(const std::string& name, int32_t group = 0) {
    CAudioParam* q = param(name);
    bvk::CParamLock lock(q, nullptr);
    return q->values.readValue(group, 0, 0);
  }
  // A host write through the exported parameter, as a display text.
  void setText(const char* title, const char* text) {
    uint32_t id = 0;
    ASSERT_TRUE(p->findParam(title, id)) << title;
    double normalised = 0.0;
    ASSERT_TRUE(p->parseParamText(id, text, normalised)) << title << " " << text;
    Err err(p->setParam(id, normalised));
    EXPECT_FALSE(err.failed()) << err.all();
  }
  CAudioParamRegistry* registry(const char* name) {
    return dynamic_cast<CAudioParamRegistry*>(w().plugin->findObject(CString((std::string(".") + name).c_str())));
  }
  // Activates a preset of a list through its registry (group 0).
  void activateListPreset(const char* item, const char* registryName, const std::string& name) {
    CAudioPresetBank list;
    ASSERT_TRUE(loadList(item, list));
    for (int32_t i = 0; i < list.getCount(); ++i) {
      if (str(list.getPreset(i)->name) != name) continue;
      const paramtest::Bytes image =
          paramtest::written([&](bvk::COutputStream& s) { return list.getPreset(i)->save(s); });
      bvk::CMemoryReader reader(image.data(), static_cast<int64_t>(image.size()));
      Err err(registry(registryName)->activatePreset(reader, false, 0));
      EXPECT_FALSE(err.failed()) << err.all();
      return;
    }
    ADD_FAILURE() << "no preset " << name;
  }
  // Runs the signal through in host blocks of 512 (events per block from the caller).
  Signal run(const Signal& in, const Signal* key = nullptr,
             const std::function<void(int64_t first)>& beforeBlock = nullptr) {
    const size_t n = in.empty() ? 0 : in[0].size();
    Signal out(2, std::vector<double>(n, 0.0));
    std::vector<double> zero(512, 0.0);
    for (size_t at = 0; at < n; at += 512) {
      const int32_t frames = static_cast<int32_t>(std::min<size_t>(512, n - at));
      if (beforeBlock) beforeBlock(static_cast<int64_t>(at));
      const void* ins[2] = {in[0].data() + at, in[in.size() > 1 ? 1 : 0].data() + at};
      void* outs[2] = {out[0].data() + at, out[1].data() + at};
      const void* keys[2] = {zero.data(), zero.data()};
      if (key) {
        keys[0] = (*key)[0].data() + at;
        keys[1] = (*key)[key->size() > 1 ? 1 : 0].data() + at;
      }
      CProcessBlock block;
      block.frames = frames;
      block.input = ins;
      block.output = outs;
      block.sidechain = key ? keys : nullptr;
      block.position = static_cast<int64_t>(at);
      Err err(p->process(block));
      if (err.failed()) {
        ADD_FAILURE() << err.all();
        break;
      }
    }
    return out;
  }
  std::unique_ptr<CWrapperInstance> p;
  double rate = 48000.0;
};

Signal sine(double freq, double amplitude, double seconds, double rate, int channels = 2) {
  const size_t n = static_cast<size_t>(seconds * rate);
  Signal s(static_cast<size_t>(channels), std::vector<double>(n));
  for (size_t i = 0; i < n; ++i) {
    const double v = amplitude * std::sin(2.0 * kPi * freq * static_cast<double>(i) / rate);
    for (auto& c : s) c[i] = v;
  }
  return s;
}

// Pink noise (white noise through a -3 dB/octave filter), its peak at the given level.
Signal pinkNoise(double peak, double seconds, double rate) {
  const size_t n = static_cast<size_t>(seconds * rate);
  Signal s(2, std::vector<double>(n));
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  double peakSeen = 0.0;
  for (auto& c : s) {
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const double white = static_cast<double>(seed >> 11) / 9007199254740992.0 * 2.0 - 1.0;
      b0 = 0.99886 * b0 + white * 0.0555179;
      b1 = 0.99332 * b1 + white * 0.0750759;
      b2 = 0.96900 * b2 + white * 0.1538520;
      b3 = 0.86650 * b3 + white * 0.3104856;
      b4 = 0.55000 * b4 + white * 0.5329522;
      b5 = -0.7616 * b5 - white * 0.0168980;
      c[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
      b6 = white * 0.115926;
      peakSeen = std::max(peakSeen, std::fabs(c[i]));
    }
  }
  for (auto& c : s)
    for (double& v : c) v *= peak / peakSeen;
  return s;
}

double rms(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

double peakOf(const Signal& s) {
  double m = 0.0;
  for (const auto& c : s)
    for (double v : c) m = std::max(m, std::fabs(v));
  return m;
}

bool finite(const Signal& s) {
  for (const auto& c : s)
    for (double v : c)
      if (!std::isfinite(v)) return false;
  return true;
}

TEST(ProductSound, InstanceInitialisesFromTheDataWithoutError) {
  Host h;
  ASSERT_TRUE(h.p);
  EXPECT_TRUE(errorLines(console().take()).empty());
  EXPECT_EQ(h.p->name(), "Tarnovelite");
  ASSERT_EQ(h.p->paramCount(), 47);
  bvk::host::CParamInfo info;
  ASSERT_TRUE(h.p->paramInfo(0, info));
  EXPECT_EQ(info.title, "Bypass");
  EXPECT_EQ(h.w().internalChannelCount, 8);
  EXPECT_EQ(h.w().groupCount, 8);
  EXPECT_EQ(h.w().registry->getCurrentPresetName().length() > 0, true);
  EXPECT_EQ(h.get("modTarnovelite.mode"), 7.0);
  // A first block runs the graph.
  const Signal out = h.run(sine(1000.0, 0.25, 0.05, h.rate));
  EXPECT_TRUE(finite(out));
  EXPECT_GT(rms(out[0], 0, out[0].size()), 0.01);
  EXPECT_TRUE(errorLines(console().take()).empty());
}

// 0 with the IIR filters at every oversampling level, the uniform value with the
// linear-phase filters, at every rate.
TEST(ProductSound, ReportedLatencyIsZeroOrTheUniformValue) {
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    Host h(rate);
    ASSERT_TRUE(h.p);
    for (int lp = 0; lp < 2; ++lp) {
      h.set("lp-oversampling-enable", lp);
      for (int os = 0; os <= 4; ++os) {
        h.set("oversampling", os);
        h.run(sine(1000.0, 0.1, 0.03, rate));
        EXPECT_EQ(h.p->latencySamples(), lp ? 584u : 0u) << "rate " << rate << " lp " << lp << " os " << os;
      }
    }
  }
}

// The audio is where the reported latency says: an impulse through the linear-phase
// filters (dry mix 100 %, so the compressor keeps out of the way) peaks at the uniform
// latency at every level.
TEST(ProductSound, LinearPhaseAudioArrivesAtTheReportedLatency) {
  for (int os = 1; os <= 4; ++os) {
    Host h(48000.0);
    h.set("lp-oversampling-enable", 1);
    h.set("oversampling", os);
    for (uint32_t g = 0; g < 8; ++g) h.set("modTarnovelite.drymix", 1.0, g);
    h.run(Signal(2, std::vector<double>(4096, 0.0)));
    Signal in(2, std::vector<double>(4096, 0.0));
    in[0][100] = in[1][100] = 0.5;
    const Signal out = h.run(in);
    size_t at = 0;
    for (size_t i = 0; i < out[0].size(); ++i)
      if (std::fabs(out[0][i]) > std::fabs(out[0][at])) at = i;
    EXPECT_EQ(at, 100u + h.p->latencySamples()) << "os " << os;
    EXPECT_GT(std::fabs(out[0][at]), 0.25) << "os " << os;
  }
}

// Output level against input level for steady sines: monotonic; the gain at full scale
// falls, and the curve flattens, as the drive grows.
TEST(ProductSound, StaticCurveIsMonotonicAndCompressesMoreWithMoreDrive) {
  std::vector<double> fullScaleGain, span;
  for (const char* drive : {"6", "12", "30"}) {
    Host h;
    ASSERT_TRUE(h.p);
    h.setText("Drive", drive);
    std::vector<double> outDb;
    for (int level = -60; level <= 0; level += 10) {
      const double a = dbToGain(level);
      const Signal out = h.run(sine(997.0, a, 0.4, h.rate));
      const size_t n = out[0].size();
      outDb.push_back(gainToDb(rms(out[0], n - 4800, n) * std::sqrt(2.0)));
    }
    for (size_t i = 1; i < outDb.size(); ++i) EXPECT_GT(outDb[i], outDb[i - 1]) << "drive " << drive << " step " << i;
    fullScaleGain.push_back(outDb.back());
    span.push_back(outDb.back() - outDb.front());
  }
  std::printf("full-scale level at drive 6/12/30 dB: %.1f %.1f %.1f dB; output span over 60 dB: %.1f %.1f %.1f dB\n",
              fullScaleGain[0], fullScaleGain[1], fullScaleGain[2], span[0], span[1], span[2]);
  for (size_t i = 1; i < span.size(); ++i) {
    EXPECT_LT(fullScaleGain[i], fullScaleGain[i - 1]);
    EXPECT_LT(span[i], span[i - 1]);
  }
  EXPECT_LT(span.back(), 60.0 - 6.0);  // at least 6 dB of range compressed at 30 dB drive
}

// Gain (output over input level, 2 ms windows, in dB) around a level step: the time
// after the step from which on it stays past the halfway mark (in dB) between its
// steady value before the step and its value 1.4 s after, in s. (The first windows
// after a step down still hold the filters' decay of the loud signal.)
double halfwayTime(const Signal& in, const Signal& out, size_t stepAt, double rate) {
  const size_t win = static_cast<size_t>(0.002 * rate);
  auto gainAt = [&](size_t at) { return gainToDb(rms(out[0], at, at + win) / rms(in[0], at, at + win)); };
  const double before = gainAt(stepAt - 5 * win);
  std::vector<double> g;
  for (size_t at = stepAt; at + win <= stepAt + static_cast<size_t>(1.4 * rate); at += win) g.push_back(gainAt(at));
  const double half = 0.5 * (before + g.back());
  const bool rising = g.back() > before;
  size_t last = 0;
  for (size_t i = 0; i < g.size(); ++i)
    if (rising ? g[i] < half : g[i] > half) last = i + 1;
  return static_cast<double>(last * win) / rate;
}

// Attack (0.1 to 300 ms) and release (5 to 5000 ms): the gain moves on a level step
// within the time the setting promises, and slower for a longer setting.
TEST(ProductSound, AttackAndReleaseFollowTheirSettings) {
  const double rate = 48000.0;
  auto stepResponse = [&](const char* attack, const char* release, bool up) {
    Host h(rate);
    h.setText("Drive", "30");
    h.setText("Attack", attack);
    h.setText("Release", release);
    const double quiet = dbToGain(-40.0), loud = dbToGain(-3.0);
    Signal in = sine(2000.0, up ? quiet : loud, 3.0, rate);
    const size_t step = static_cast<size_t>(1.5 * rate);
    for (auto& c : in)
      for (size_t i = step; i < c.size(); ++i) c[i] *= (up ? loud : quiet) / (up ? quiet : loud);
    return halfwayTime(in, h.run(in), step, rate);
  };
  const double fastAttack = stepResponse("1", "250", true);
  const double slowAttack = stepResponse("100", "250", true);
  const double fastRelease = stepResponse("10", "50", false);
  const double slowRelease = stepResponse("10", "1000", false);
  EXPECT_LE(fastAttack, 0.01);
  EXPECT_GT(slowAttack, fastAttack);
  EXPECT_LE(slowAttack, 0.3);
  EXPECT_LE(fastRelease, 0.25);
  EXPECT_GT(slowRelease, 2.0 * fastRelease);
  EXPECT_GE(slowRelease, 0.1);
  EXPECT_LE(slowRelease, 1.4);
  std::printf("halfway: attack 1 ms %.3f s, 100 ms %.3f s; release 50 ms %.3f s, 1000 ms %.3f s\n", fastAttack,
              slowAttack, fastRelease, slowRelease);
}

// With the external key, the side-chain signal, not the main input, sets the gain; the
// key filter weights it.
TEST(ProductSound, SideChainKeyControlsTheGain) {
  const double rate = 48000.0;
  auto level = [&](double keyFreq, double keyLevel, const char* filter) {
    Host h(rate, bvk::host::speakers::stereo);
    // With the host's channel names the wrapper routes the side-chain bus as the key.
    h.p->setChannelNames({"L", "R"}, {"SC L", "SC R"});
    h.setText("Drive", "30");
    h.setText("KeySrc", "External");
    if (filter) h.activateListPreset("filter-presets", "param-registry-filter", filter);
    const Signal in = sine(1000.0, dbToGain(-30.0), 1.0, rate);
    const Signal key = sine(keyFreq, keyLevel, 1.0, rate);
    const Signal out = h.run(in, &key);
    const size_t n = out[0].size();
    return gainToDb(rms(out[0], n / 2, n) * std::sqrt(2.0));
  };
  const double silentKey = level(1000.0, 0.0, nullptr);
  const double loudKey = level(1000.0, 1.0, nullptr);
  EXPECT_GT(silentKey - loudKey, 6.0) << silentKey << " " << loudKey;
  // "BDrum" keys on lows only: a high key compresses less than a low one.
  const double lowKey = level(60.0, 1.0, "BVKc3:BDrum");
  const double highKey = level(5000.0, 1.0, "BVKc3:BDrum");
  EXPECT_GT(highKey - lowKey, 3.0) << highKey << " " << lowKey;
}

// Dry mix 100 % at 1X returns the input (but for the anti-denormal noise).
TEST(ProductSound, FullDryMixReturnsTheInput) {
  Host h;
  h.set("oversampling", 1);
  h.setText("DryMix", "100");
  const Signal in = pinkNoise(0.5, 0.5, h.rate);
  const Signal out = h.run(in);
  double worst = 0.0;
  for (int c = 0; c < 2; ++c)
    for (size_t i = 4800; i < in[0].size(); ++i) worst = std::max(worst, std::fabs(out[c][i] - in[c][i]));
  EXPECT_LT(worst, 1e-6);
}

// Routing and mid/side presets route as their names say (dry mix 100 %, 1X, so the
// processing itself is out of the way).
TEST(ProductSound, RoutingPresetsRouteAsNamed) {
  const double rate = 48000.0;
  Signal in(2);
  in[0] = sine(500.0, 0.3, 0.3, rate, 1)[0];
  in[1] = sine(1300.0, 0.2, 0.3, rate, 1)[0];
  auto routed = [&](const char* preset) {
    Host h(rate);
    h.set("oversampling", 1);
    for (uint32_t g = 0; g < 8; ++g) h.set("modTarnovelite.drymix", 1.0, g);
    h.activateListPreset("/routing-presets-sys", "param-registry-io", preset);
    return h.run(in);
  };
  auto near = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (size_t i = 4800; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
  };
  std::vector<double> mono(in[0].size());
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5 * (in[0][i] + in[1][i]);
  const Signal swap = routed("BKIO:Stereo Swap");
  EXPECT_LT(near(swap[0], in[1]), 1e-6);
  EXPECT_LT(near(swap[1], in[0]), 1e-6);
  const Signal toStereo = routed("BKIO:Mono To Stereo");
  EXPECT_LT(near(toStereo[0], in[0]), 1e-6);
  EXPECT_LT(near(toStereo[1], in[0]), 1e-6);
  const Signal forced = routed("BKIO:Force Mono");
  EXPECT_LT(near(forced[0], mono), 1e-6);
  EXPECT_LT(near(forced[1], mono), 1e-6);
  for (const char* ms : {"BKIO:Mid-Side Stereo", "BKIO:Mid-Side Linked", "BKIO:Dual Mono"}) {
    const Signal o = routed(ms);
    EXPECT_LT(near(o[0], in[0]), 1e-6) << ms;
    EXPECT_LT(near(o[1], in[1]), 1e-6) << ms;
  }
}

// Automation of drive and release over 10 s: no sample-to-sample step larger than a
// sine of the output's own peak can make.
TEST(ProductSound, AutomationOfDriveAndReleaseDoesNotClick) {
  const double rate = 44100.0;
  Host h(rate);
  uint32_t drive = 0, release = 0;
  ASSERT_TRUE(h.p->findParam("Drive", drive));
  ASSERT_TRUE(h.p->findParam("Release", release));
  const double freq = 150.0;
  const Signal in = sine(freq, dbToGain(-12.0), 10.0, rate);
  const size_t n = in[0].size();
  const Signal out = h.run(in, nullptr, [&](int64_t first) {
    const double t = static_cast<double>(first) / static_cast<double>(n);
    const double tri = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
    paramtest::Err a(h.p->setParam(drive, tri));
    paramtest::Err b(h.p->setParam(release, 1.0 - tri));
  });
  ASSERT_TRUE(finite(out));
  double worstRatio = 0.0;
  const size_t win = static_cast<size_t>(rate / freq) * 2;
  for (size_t at = win; at + win <= n; at += win) {
    double peak = 0.0, step = 0.0;
    for (size_t i = at; i < at + win; ++i) {
      peak = std::max(peak, std::fabs(out[0][i]));
      step = std::max(step, std::fabs(out[0][i] - out[0][i - 1]));
    }
    const double own = peak * 2.0 * kPi * freq / rate;
    if (own > 0.0) worstRatio = std::max(worstRatio, step / own);
  }
  EXPECT_LT(worstRatio, 1.5);
}

// Every factory preset on -6 dBFS pink noise: finite and below +6 dBFS. And it acts:
// on the same noise stepping between -6 and -30 dBFS every 200 ms (a compressor with
// automatic make-up leaves steady noise near its own level), its processing moves the
// signal by more than -30 dB against its own dry signal (dry mix 100 % in every group,
// which takes the same resampling filters) and narrows the loud/quiet contrast by at
// least 0.3 dB.
TEST(ProductSound, EveryFactoryPresetSoundsSafeAndActs) {
  const double rate = 48000.0;
  const Signal steady = pinkNoise(0.5, 1.0, rate);
  Signal stepped = pinkNoise(0.5, 2.0, rate);
  const size_t seg = static_cast<size_t>(0.2 * rate);
  for (auto& c : stepped)
    for (size_t k = 0; k < c.size(); ++k)
      if ((k / seg) % 2) c[k] *= dbToGain(-24.0);
  Host h(rate);
  ASSERT_TRUE(h.p);
  const int32_t presets = h.w().registry->romBank->getCount();
  ASSERT_EQ(presets, 19);
  for (int32_t i = 0; i < presets; ++i) {
    const std::string name = str(h.w().registry->romBank->getPreset(i)->name);
    SCOPED_TRACE(name);
    h.w().registry->activateROMPreset(i);
    const Signal out = h.run(steady);
    EXPECT_TRUE(finite(out));
    EXPECT_LT(peakOf(out), dbToGain(6.0));
    const Signal wet = h.run(stepped);
    for (uint32_t g = 0; g < 8; ++g) h.set("modTarnovelite.drymix", 1.0, g);
    const Signal dry = h.run(stepped);
    const size_t n = stepped[0].size();
    double diff = 0.0, ref = 0.0;
    for (int c = 0; c < 2; ++c)
      for (size_t k = n / 2; k < n; ++k) {
        diff += (wet[c][k] - dry[c][k]) * (wet[c][k] - dry[c][k]);
        ref += dry[c][k] * dry[c][k];
      }
    // Level difference of the loud and the quiet segments, from the second half of each.
    auto contrast = [&](const Signal& x) {
      double loud = 0.0, quiet = 0.0;
      for (size_t at = n / 2; at + 2 * seg <= n; at += 2 * seg) {
        loud += rms(x[0], at + seg / 2, at + seg);
        quiet += rms(x[0], at + seg + seg / 2, at + 2 * seg);
      }
      return gainToDb(loud / quiet);
    };
    const double processingDb = 10.0 * std::log10(diff / ref);
    const double narrowedDb = std::fabs(contrast(dry)) - std::fabs(contrast(wet));
    EXPECT_GT(processingDb, -30.0);
    EXPECT_GT(narrowedDb, 0.3);
    std::printf("%-30s peak %5.1f dBFS; processing %5.1f dB, contrast narrowed by %4.1f dB\n", name.c_str(),
                gainToDb(peakOf(out)), processingDb, narrowedDb);
  }
  EXPECT_TRUE(errorLines(console().take()).empty());
}

}  // namespace

namespace {

// The master registry's capture of an instance: key -> value blob.
std::map<std::string, std::vector<uint8_t>> capture(Host& h, const char* registryName = "param-registry",
                                                    int32_t group = -1) {
  CAudioPreset preset;
  h.registry(registryName)->capturePreset(preset, group);
  std::map<std::string, std::vector<uint8_t>> out;
  for (auto* n = preset.values.first(); n; n = CAudioPreset::ValueMap::next(n))
    out[str(n->key)] = std::vector<uint8_t>(n->value.data, n->value.data + n->value.size);
  return out;
}

// A second instance that loads the state the first one saves (after a block, so that
// the first's edits have reached its audio side).
std::unique_ptr<Host> reloaded(Host& a) {
  a.run(sine(1000.0, 0.1, 0.02, a.rate));
  bvk::host::CPluginState state;
  Err saved(a.p->saveState(state));
  EXPECT_FALSE(saved.failed()) << saved.all();
  auto b = std::make_unique<Host>();
  Err loaded(b->p->loadState(state));
  EXPECT_FALSE(loaded.failed()) << loaded.all();
  b->run(sine(1000.0, 0.1, 0.02, b->rate));
  return b;
}

// Every factory preset survives the host's state: a second instance that loads the
// state holds the same values (and the same mode values, restored by the selector).
TEST(ProductSound, PresetsRoundTripThroughTheHostState) {
  Host a;
  ASSERT_TRUE(a.p);
  const int32_t presets = a.w().registry->romBank->getCount();
  for (int32_t i = 0; i < presets; ++i) {
    SCOPED_TRACE(str(a.w().registry->romBank->getPreset(i)->name));
    a.w().registry->activateROMPreset(i);
    std::unique_ptr<Host> b = reloaded(a);
    EXPECT_EQ(capture(*b), capture(a));
    EXPECT_EQ(capture(*b, "param-registry-mode", 0), capture(a, "param-registry-mode", 0));
  }
}

// Every list preset: a mode or style chosen by its selector, a filter or routing preset
// activated through its registry, survives the host state; a colour scheme (global, not
// in the state) survives in the settings, where the next instance finds it.
TEST(ProductSound, ListPresetsRoundTripThroughTheHostStateOrTheSettings) {
  struct ListCase {
    const char* item;
    const char* registry;
    const char* selector;  // written with the preset's index, or null: activated
  };
  for (const ListCase& c : std::vector<ListCase>{{"mode-presets", "param-registry-mode", "modTarnovelite.mode"},
                                                 {"style-presets", "param-registry-style", "modTarnovelite.style"},
                                                 {"filter-presets", "param-registry-filter", nullptr},
                                                 {"/routing-presets-sys", "param-registry-io", nullptr},
                                                 {"/uicolor-presets", "param-registry-uicolor", nullptr}}) {
    CAudioPresetBank list;
    ASSERT_TRUE(loadList(c.item, list));
    for (int32_t i = 0; i < list.getCount(); ++i) {
      const std::string name = str(list.getPreset(i)->name);
      SCOPED_TRACE(name);
      Host a;
      if (c.selector)
        a.set(c.selector, i);
      else
        a.activateListPreset(c.item, c.registry, name);
      std::unique_ptr<Host> b = reloaded(a);
      const auto want = capture(a, c.registry, 0);
      EXPECT_EQ(capture(*b, c.registry, 0), want);
      // Each of the preset's values is in force.
      for (auto* n = list.getPreset(i)->values.first(); n; n = CAudioPreset::ValueMap::next(n)) {
        const auto it = want.find(str(n->key));
        ASSERT_TRUE(it != want.end()) << str(n->key);
        EXPECT_EQ(it->second, std::vector<uint8_t>(n->value.data, n->value.data + n->value.size)) << str(n->key);
      }
    }
  }
}

// The Mid-Side Compressor works on mid and side: a centred signal stays centred.
TEST(ProductSound, MidSideCompressorKeepsACentredSignalCentred) {
  Host h;
  h.w().registry->activateROMPreset(13);
  const Signal in = pinkNoise(0.5, 0.5, h.rate);
  Signal centred(2, in[0]);
  const Signal out = h.run(centred);
  double worst = 0.0, level = 0.0;
  for (size_t i = 0; i < out[0].size(); ++i) {
    worst = std::max(worst, std::fabs(out[0][i] - out[1][i]));
    level = std::max(level, std::fabs(out[0][i]));
  }
  EXPECT_GT(level, 0.05);
  EXPECT_LT(worst, 1e-6);
  // And it does compress: the output differs from the input.
  double diff = 0.0;
  for (size_t i = 0; i < out[0].size(); ++i) diff = std::max(diff, std::fabs(out[0][i] - centred[0][i]));
  EXPECT_GT(diff, 0.01);
}

}  // namespace

namespace {

// Drum-like hits: noise bursts of 5 ms every 250 ms over a quiet bed.
Signal hits(double seconds, double rate) {
  Signal s = pinkNoise(0.05, seconds, rate);
  const Signal burst = pinkNoise(0.9, seconds, rate);
  const size_t period = static_cast<size_t>(0.25 * rate), length = static_cast<size_t>(0.005 * rate);
  for (int c = 0; c < 2; ++c)
    for (size_t i = 0; i < s[c].size(); ++i)
      if (i % period < length) s[c][i] = burst[c][i];
  return s;
}

// A style shapes the hits: every style but Neutral switches the style chain on, and the
// output differs from Neutral's.
TEST(ProductSound, StylesShapeTheHits) {
  const double rate = 48000.0;
  const Signal in = hits(1.0, rate);
  auto render = [&](double style) {
    Host h(rate);
    h.setText("Drive", "24");
    for (uint32_t g = 0; g < 8; ++g) h.set("modTarnovelite.style", style, g);
    Signal out = h.run(in);
    EXPECT_EQ(h.get("modTarnovelite.style-params.trf-band-count"), style == 0.0 ? 0.0 : 1.0) << style;
    return out;
  };
  const Signal neutral = render(0.0);
  for (double style = 1.0; style <= 8.0; style += 1.0) {
    const Signal styled = render(style);
    double diff = 0.0, ref = 0.0;
    for (size_t k = 0; k < in[0].size(); ++k) {
      diff += (styled[0][k] - neutral[0][k]) * (styled[0][k] - neutral[0][k]);
      ref += neutral[0][k] * neutral[0][k];
    }
    EXPECT_GT(10.0 * std::log10(diff / ref), -40.0) << "style " << style;
    std::printf("style %g: %.1f dB from Neutral\n", style, 10.0 * std::log10(diff / ref));
  }
}

}  // namespace

namespace {

// ---- what the defaults promise ------------------------------------------------------------
// The targets of the product's sound at its defaults, at Drive 48, for the side-chain
// preset and for the factory bank, measured the way bench/sound_curves measures them
// (with shorter signals): static curves by the output level of a 1 kHz sine, attack and
// release by the gain on the tone's own component, the dynamic-range reduction (DRR) on
// pink noise as the gain on -60 dBFS noise minus the gain on the signal.

constexpr double kRate = 48000.0;

size_t samples(double seconds) { return static_cast<size_t>(seconds * kRate + 0.5); }

// Pink noise at an RMS level in dBFS.
Signal pinkAt(double rmsDb, double seconds) {
  Signal s = pinkNoise(1.0, seconds, kRate);
  double sum = 0.0;
  for (double v : s[0]) sum += v * v;
  const double scale = dbToGain(rmsDb) / std::sqrt(sum / static_cast<double>(s[0].size()));
  for (auto& c : s)
    for (double& v : c) v *= scale;
  return s;
}

// A sine through segments {seconds, peak dBFS}, at freq, its phase running on.
Signal steps(const std::vector<std::pair<double, double>>& segments, double freq = 1000.0) {
  Signal s(2);
  size_t i = 0;
  for (const auto& [seconds, db] : segments)
    for (size_t k = 0; k < samples(seconds); ++k, ++i) {
      const double v = dbToGain(db) * std::sin(2.0 * kPi * freq * static_cast<double>(i) / kRate);
      s[0].push_back(v);
      s[1].push_back(v);
    }
  return s;
}

// Amplitude of the component of x at freq over [from, to).
double toneOf(const std::vector<double>& x, size_t from, size_t to, double freq = 1000.0) {
  double a = 0.0, b = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * kPi * freq * static_cast<double>(i) / kRate;
    a += x[i] * std::sin(w);
    b += x[i] * std::cos(w);
  }
  return 2.0 * std::hypot(a, b) / static_cast<double>(to - from);
}

// Gain (dB) of the 1 kHz tone over [from, to).
double toneGain(const Signal& in, const Signal& out, size_t from, size_t to, double freq = 1000.0) {
  return gainToDb(toneOf(out[0], from, to, freq) / toneOf(in[0], from, to, freq));
}

// Gain (dB) on pink noise at an RMS level, over the last half of its seconds, through a
// host made by make.
double pinkGain(const std::function<std::unique_ptr<Host>()>& make, double rmsDb, const Signal* key = nullptr,
                double seconds = 3.0) {
  std::unique_ptr<Host> h = make();
  const Signal in = pinkAt(rmsDb, seconds);
  const Signal out = h->run(in, key);
  const size_t n = in[0].size();
  return gainToDb(rms(out[0], n / 2, n) / rms(in[0], n / 2, n));
}

// The output level (dBFS peak: RMS times the square root of 2) of a 1 kHz sine stepping
// up through levels, each for the seconds given, from the last 0.25 s of each step.
std::vector<double> staticCurve(Host& h, const std::vector<double>& levels, double seconds = 1.0) {
  std::vector<std::pair<double, double>> segments;
  for (double l : levels) segments.emplace_back(seconds, l);
  const Signal in = steps(segments);
  const Signal out = h.run(in);
  std::vector<double> curve;
  for (size_t k = 0; k < levels.size(); ++k) {
    const size_t end = samples(seconds) * (k + 1);
    curve.push_back(gainToDb(rms(out[0], end - samples(0.25), end) * std::sqrt(2.0)));
  }
  return curve;
}

struct StepTimes {
  double attack = 0.0, release = 0.0;  // s, to 63 % of the gain change in dB
  double releaseIn5ms = 0.0;           // share of the release's change within 5 ms
  bool releaseMonotonic = true;        // never turns back by more than 0.2 dB
};

// Attack and release on a 1 kHz sine stepping -30 -> -6 -> -30 dBFS: the tone's gain in
// 1 ms windows every 0.25 ms, the first centred 0.75 ms after the step.
StepTimes stepTimes(Host& h) {
  const Signal in = steps({{1.0, -30.0}, {1.0, -6.0}, {1.5, -30.0}});
  const Signal out = h.run(in);
  const size_t half = samples(0.0005), hop = samples(0.00025), lead = samples(0.00075);
  auto trace = [&](size_t from, size_t to) {
    std::vector<double> g;
    for (size_t t = from + lead; t + half <= to; t += hop) g.push_back(toneGain(in, out, t - half, t + half));
    return g;
  };
  auto mean = [](const std::vector<double>& v, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i) s += v[i];
    return s / static_cast<double>(v.size() - from);
  };
  const size_t up = samples(1.0), down = samples(2.0), end = samples(3.5);
  const double g0 = toneGain(in, out, up - samples(0.2), up);
  const std::vector<double> a = trace(up, down), r = trace(down, end);
  const size_t tail = samples(0.2) / hop;
  const double g1 = mean(a, a.size() - tail), g2 = mean(r, r.size() - tail);
  auto t63 = [&](const std::vector<double>& g, double from, double to) {
    for (size_t i = 0; i < g.size(); ++i)
      if ((g[i] - from) / (to - from) >= 0.63) return static_cast<double>(i * hop + lead) / kRate;
    return 1e9;
  };
  StepTimes t;
  t.attack = t63(a, g0, g1);
  t.release = t63(r, g1, g2);
  t.releaseIn5ms = (r[(samples(0.005) - lead) / hop] - g1) / (g2 - g1);
  double best = r[0];
  for (double v : r) {
    best = std::max(best, v);
    if (best - v > 0.2) t.releaseMonotonic = false;
  }
  return t;
}

std::unique_ptr<Host> makeHost() { return std::make_unique<Host>(kRate); }

TEST(ProductSound, DefaultsCompressAsPromised) {
  // Dynamic-range reduction on pink noise.
  const double quiet = pinkGain(makeHost, -60.0);
  const double drr12 = quiet - pinkGain(makeHost, -12.0);
  const double drr6 = quiet - pinkGain(makeHost, -6.0);
  EXPECT_GE(drr6, 10.0);
  EXPECT_LE(drr6, 15.0);
  EXPECT_GE(drr12, 7.0);
  EXPECT_LE(drr12, 12.0);
  // A full-scale sine comes down by 2 to 5 dB; the curve rises at every step.
  Host h(kRate);
  const std::vector<double> curve = staticCurve(h, {-60, -48, -36, -24, -12, -6, 0});
  for (size_t k = 1; k < curve.size(); ++k) EXPECT_GT(curve[k], curve[k - 1]) << k;
  EXPECT_LE(curve.back(), -2.0);
  EXPECT_GE(curve.back(), -5.0);
  // Attack and release of the default mode (which runs the tube stage).
  Host s(kRate);
  const StepTimes t = stepTimes(s);
  EXPECT_GE(t.attack, 0.002);
  EXPECT_LE(t.attack, 0.010);
  EXPECT_GE(t.release, 0.100);
  EXPECT_LE(t.release, 0.300);
  EXPECT_LT(t.releaseIn5ms, 0.10);
  std::printf("defaults: DRR %.1f dB at -12, %.1f dB at -6 dBFS pink; 0 dBFS sine %+.1f dB; attack %.1f ms, "
              "release %.0f ms (%.0f %% in 5 ms)\n",
              drr12, drr6, curve.back(), t.attack * 1e3, t.release * 1e3, t.releaseIn5ms * 100.0);
}

// Every mode releases within 100 to 300 ms at the default 250 ms. Those without the tube
// stage release without turning back; in those with it, whose curve changes the gain at
// once when the level falls, less than a tenth of the release comes within 5 ms.
TEST(ProductSound, ModesReleaseSmoothly) {
  for (double mode = 0.0; mode <= 12.0; mode += 1.0) {
    Host h(kRate);
    for (uint32_t g = 0; g < 8; ++g) h.set("modTarnovelite.mode", mode, g);
    const bool tube = h.get("modTarnovelite.mode-params.ta-bypass") < 0.5;
    const StepTimes t = stepTimes(h);
    if (tube)
      EXPECT_LT(t.releaseIn5ms, 0.10) << "mode " << mode;
    else
      EXPECT_TRUE(t.releaseMonotonic) << "mode " << mode;
    EXPECT_GE(t.release, 0.100) << "mode " << mode;
    EXPECT_LE(t.release, 0.300) << "mode " << mode;
  }
}

// A -26 dBFS sine comes out within 0.5 dB of its 1 kHz gain from 30 Hz to 16 kHz.
TEST(ProductSound, DefaultsKeepTheToneOfAQuietSine) {
  const std::vector<double> freqs = {30, 40, 63, 80, 100, 125, 250, 500, 1000, 4000, 16000};
  std::vector<double> gains;
  for (double f : freqs) {
    Host h(kRate);
    const Signal in = steps({{1.0, -26.0}}, f);
    const Signal out = h.run(in);
    gains.push_back(toneGain(in, out, samples(0.5), samples(1.0), f));
  }
  const double at1k = gains[8];
  for (size_t k = 0; k < freqs.size(); ++k) EXPECT_NEAR(gains[k], at1k, 0.5) << freqs[k] << " Hz";
}

// Drive 48: 3 to 5:1 over -12..0 dBFS and at least 2:1 over -24..-12 dBFS.
TEST(ProductSound, FullDriveCompressesHard) {
  Host h(kRate);
  h.setText("Drive", "48");
  const std::vector<double> c = staticCurve(h, {-36, -24, -12, 0});
  const double low = 12.0 / (c[2] - c[1]), high = 12.0 / (c[3] - c[2]);
  EXPECT_GE(low, 2.0);
  EXPECT_GE(high, 3.0);
  EXPECT_LE(high, 5.0);
  std::printf("drive 48: %.2f:1 over -24..-12, %.2f:1 over -12..0 dBFS\n", low, high);
}

// "Club Is Pumping" keys from the side-chain. Without a side-chain bus (as a host leaves
// it) it keys from the main input and brings -6 dBFS pink noise down by more than 3 dB;
// with the same noise on the side-chain it does as much from there, and with a silent
// side-chain it does not compress.
TEST(ProductSound, SideChainPresetCompressesWithAndWithoutASideChain) {
  const int32_t club = 10;
  auto make = [&](bool sidechain) {
    return [=]() {
      auto h = std::make_unique<Host>(kRate, sidechain ? bvk::host::speakers::stereo : 0);
      // The host names its buses, the side-chain included, whether it feeds it or not.
      h->p->setChannelNames({"L", "R"}, {"SC L", "SC R"});
      h->w().registry->activateROMPreset(club);
      EXPECT_EQ(str(h->w().registry->romBank->getPreset(club)->name), "97d2:Club Is Pumping");
      EXPECT_EQ(h->get("modTarnovelite.keysrc"), 1.0);
      return h;
    };
  };
  const double alone = pinkGain(make(false), -6.0);
  EXPECT_LT(alone, -3.0);
  const Signal key = pinkAt(-6.0, 3.0);
  const double keyed = pinkGain(make(true), -6.0, &key);
  EXPECT_LT(keyed, -3.0);
  const Signal silence(2, std::vector<double>(samples(3.0), 0.0));
  const double silent = pinkGain(make(true), -6.0, &silence);
  EXPECT_GT(silent, keyed + 6.0);
  std::printf("Club Is Pumping on -6 dBFS pink: %+.1f dB alone, %+.1f dB keyed by itself, %+.1f dB by silence\n",
              alone, keyed, silent);
}

// The factory bank: every static curve rises at every step, no 12 dB window compresses
// by more than 6:1, and the DRR on -12 dBFS pink noise spans gentle (5 dB or less) to
// heavy (12 dB or more), at least ten presets at 6 dB or more.
TEST(ProductSound, FactoryBankSpansGentleToHeavy) {
  const std::vector<double> levels = {-60, -48, -36, -30, -24, -18, -12, -6, 0};
  double gentlest = 1e9, heaviest = -1e9;
  int atLeast6 = 0;
  Host probe(kRate);
  const int32_t presets = probe.w().registry->romBank->getCount();
  for (int32_t i = 0; i < presets; ++i) {
    const std::string name = str(probe.w().registry->romBank->getPreset(i)->name);
    SCOPED_TRACE(name);
    auto make = [&]() {
      auto h = std::make_unique<Host>(kRate);
      h->w().registry->activateROMPreset(i);
      return h;
    };
    std::unique_ptr<Host> h = make();
    const std::vector<double> c = staticCurve(*h, levels, 0.5);
    for (size_t k = 1; k < c.size(); ++k) EXPECT_GT(c[k], c[k - 1]) << levels[k];
    for (size_t k = 0; k < c.size(); ++k)
      for (size_t j = k + 1; j < c.size(); ++j)
        if (levels[j] - levels[k] == 12.0) {
          EXPECT_LE(12.0 / (c[j] - c[k]), 6.0) << levels[k];
        }
    const double drr = pinkGain(make, -60.0, nullptr, 2.0) - pinkGain(make, -12.0, nullptr, 2.0);
    gentlest = std::min(gentlest, drr);
    heaviest = std::max(heaviest, drr);
    atLeast6 += drr >= 6.0 ? 1 : 0;
    std::printf("%-26s DRR %.1f dB on -12 dBFS pink\n", name.c_str(), drr);
  }
  EXPECT_LE(gentlest, 5.0);
  EXPECT_GE(heaviest, 12.0);
  EXPECT_GE(atLeast6, 10);
}

}  // namespace
