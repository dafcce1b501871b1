// How the plug-in compresses, side by side with peer compressors in one run.
//
// A plain program rather than Google Benchmark cases: it measures sound, not speed.
// Every row renders the same signals at 48 kHz in blocks of 512 samples, 32-bit float,
// each signal through a fresh instance after 0.25 s of silence, and prints:
//
// - the static curve: a 1 kHz sine stepping from -60 to 0 dBFS peak in 3 dB steps, 2 s
//   each, the output level taken from the last 0.5 s of each step; the gain at -60 and
//   at 0 dBFS, the ratio (input change over output change) over -24..-12 and -12..0
//   dBFS, the largest ratio of any 12 dB window, and whether the curve rises at every
//   step;
// - attack and release: the gain on the tone (its own component, so that what a stage
//   adds below or above it does not count) of a 1 kHz sine stepping -30 -> -6 -> -30
//   dBFS (1.5 s, 1.5 s, 3 s), in 1 ms windows every 0.25 ms; the time until the gain in
//   dB has moved 63 % of the way from its steady value before the step to its steady
//   value after it, whether the release rises without turning back (by more than 0.2
//   dB), and the share of the release's rise that falls within its first 5 ms;
// - the dynamic-range reduction (DRR) on pink noise (the same in both channels) at an
//   RMS level of -26, -12 and -6 dBFS: the gain on a -60 dBFS 1 kHz sine (the static
//   curve's first step) minus the gain on the noise (5 s each, measured over the last
//   3 s), which is fair to a processor that lifts quiet material;
// - the crest factor (peak over RMS) of a synthetic drum loop (kick, snare and hi-hats
//   at 120 BPM, 8 s, peaking at -1 dBFS) in and out, over its last 6 s;
// - the tone: the gain of a -26 dBFS sine (kToneDb) at every third octave from 30 Hz to 16 kHz
//   (1.5 s each) against its gain at 1 kHz.
//
// Ours: the product's bundle (default ~/.vst3/Tarnovelite.vst3) driven as a host drives
// it, with its side-chain bus left inactive: its defaults, Drive at 48 dB, every factory
// program, and with --modes every mode at the default settings. Peers: LV2 compressors
// through lilv at a threshold of -20 dB, a ratio of 4, 10 ms attack and 250 ms release
// (the rest at their defaults). A missing bundle, peer or setting skips its row with a
// line saying why.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "bench/plot/CPlotCanvas.h"
#include "bench/plugin_host/CMeasuredPlugin.h"
#include "bench/plugin_host/CStoredValue.h"
#include "bench/plugin_host/CVst3Measured.h"
#include "bench/plugin_host/ErrorText.h"
#include "tools/host/CParamText.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#ifndef TARNOBENCH_NO_LILV
#include "bench/plugin_host/CLv2Peer.h"
#endif

namespace {

using namespace bvk::host;
using tarnobench::CMeasuredPlugin;
using tarnobench::errorText;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<std::vector<float>>;  // two channels

double toDb(double g) { return 20.0 * std::log10(std::max(g, 1e-30)); }
double fromDb(double db) { return std::pow(10.0, db / 20.0); }
size_t frames(double seconds) { return static_cast<size_t>(seconds * kRate + 0.5); }

// ---- signals -----------------------------------------------------------------------------------

// A sine through segments of {seconds, peak level in dBFS, frequency}, the phase
// running on.
struct CTone {
  double seconds;
  double db;
  double freq = 1000.0;
};

Signal sineSteps(const std::vector<CTone>& segments) {
  Signal s(2);
  double phase = 0.0;
  for (const CTone& t : segments) {
    const double a = fromDb(t.db);
    for (size_t i = 0; i < frames(t.seconds); ++i) {
      const auto v = static_cast<float>(a * std::sin(phase));
      s[0].push_back(v);
      s[1].push_back(v);
      phase += 2.0 * kPi * t.freq / kRate;
      if (phase > 2.0 * kPi) phase -= 2.0 * kPi;
    }
  }
  return s;
}

// Pink noise (white noise through a -3 dB/octave filter), the same in both channels (as
// a mono source panned to the centre), scaled to an RMS level in dBFS.
Signal pinkNoise(double rmsDb, double seconds) {
  Signal s(2, std::vector<float>(frames(seconds)));
  for (size_t c = 0; c < 2; ++c) {
    std::mt19937 rng(777u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(s[c].size());
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, sum = 0.0;
    for (double& v : x) {
      const double w = u(rng);
      b0 = 0.99886 * b0 + w * 0.0555179;
      b1 = 0.99332 * b1 + w * 0.0750759;
      b2 = 0.96900 * b2 + w * 0.1538520;
      b3 = 0.86650 * b3 + w * 0.3104856;
      b4 = 0.55000 * b4 + w * 0.5329522;
      b5 = -0.7616 * b5 - w * 0.0168980;
      v = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
      b6 = w * 0.115926;
      sum += v * v;
    }
    const double scale = fromDb(rmsDb) / std::sqrt(sum / static_cast<double>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) s[c][i] = static_cast<float>(x[i] * scale);
  }
  return s;
}

// Kick on beats 1 and 3, snare on 2 and 4, hi-hats on every eighth, at 120 BPM; the
// same in both channels, peaking at -1 dBFS.
Signal drumLoop(double seconds) {
  const size_t n = frames(seconds);
  std::vector<double> x(n, 0.0);
  std::mt19937 rng(4242u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const size_t eighth = frames(0.25);
  for (size_t start = 0, k = 0; start < n; start += eighth, ++k) {
    const int beat = static_cast<int>((k / 2) % 4);
    const bool onBeat = k % 2 == 0;
    double phase = 0.0, last = 0.0;
    for (size_t i = 0; i < frames(0.4) && start + i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0.0;
      if (onBeat && (beat == 0 || beat == 2)) {
        phase += 2.0 * kPi * (50.0 + 110.0 * std::exp(-t / 0.03)) / kRate;
        v += std::sin(phase) * std::exp(-t / 0.16);
      }
      if (onBeat && (beat == 1 || beat == 3))
        v += 0.45 * u(rng) * std::exp(-t / 0.07) + 0.3 * std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.05);
      const double w = u(rng);
      v += 0.12 * (w - last) * std::exp(-t / 0.02);
      last = w;
      x[start + i] += v;
    }
  }
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  Signal s(2, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) s[0][i] = s[1][i] = static_cast<float>(x[i] * fromDb(-1.0) / peak);
  return s;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// ---- subjects: ours and the peers ---------------------------------------------------------------
struct COptions;

struct CSubject {
  std::string name;
  bool peer = false;
  bool program = false;  // one of the plug-in's own programs
  bool mode = false;     // one of our modes at the default settings
  // A fresh instance set up and active, or null with why filled in.
  std::function<std::unique_ptr<CMeasuredPlugin>(std::string& why)> make;
  // The settings as the last instance read them back.
  std::shared_ptr<std::string> applied = std::make_shared<std::string>();
};

// Renders a signal through a fresh instance (after 0.25 s of silence); the output has
// the processor's channels (a mono one gets channel 0).
bool render(const CSubject& subject, const Signal& in, Signal& out, std::string& why) {
  std::unique_ptr<CMeasuredPlugin> p = subject.make(why);
  if (!p) return false;
  const size_t channels = static_cast<size_t>(std::min<int32_t>(p->channels(), 2));
  const size_t preroll = frames(0.25);
  const size_t n = in[0].size();
  out.assign(channels, std::vector<float>(n));
  std::vector<std::vector<float>> inBuf(channels, std::vector<float>(kBlock)), outBuf(channels, std::vector<float>(kBlock));
  std::vector<const float*> ip(channels);
  std::vector<float*> op(channels);
  for (size_t c = 0; c < channels; ++c) {
    ip[c] = inBuf[c].data();
    op[c] = outBuf[c].data();
  }
  for (size_t at = 0; at < preroll + n; at += kBlock) {
    const auto len = static_cast<int32_t>(std::min<size_t>(kBlock, preroll + n - at));
    for (size_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < len; ++i) {
        const size_t k = at + static_cast<size_t>(i);
        inBuf[c][static_cast<size_t>(i)] = k < preroll ? 0.0f : in[c][k - preroll];
      }
    if (!p->process(ip.data(), op.data(), len, why)) return false;
    for (size_t c = 0; c < channels; ++c)
      for (int32_t i = 0; i < len; ++i) {
        const size_t k = at + static_cast<size_t>(i);
        if (k >= preroll) out[c][k - preroll] = outBuf[c][static_cast<size_t>(i)];
      }
  }
  for (const auto& c : out)
    for (float v : c)
      if (!std::isfinite(v)) {
        why = "the output is not finite";
        return false;
      }
  return true;
}

// Our settings, in order: "Title=Text" through the plug-in's own text (checked against
// what it reads back), "program=Name", or "%key=number" (a stored value of the plug-in's
// state, for what it does not show a host, such as the mode).
bool applyOurSettings(CPluginInstance& p, const std::vector<std::string>& settings, std::string& why,
                      std::string& applied) {
  for (const std::string& s : settings) {
    if (s[0] == '%') {
      if (!tarnobench::setStoredValue(p, s.substr(1), why)) return false;
      applied += (applied.empty() ? "" : ", ") + s.substr(1);
      continue;
    }
    const size_t eq = s.find('=');
    const std::string title = s.substr(0, eq), text = s.substr(eq + 1);
    uint32_t id = 0;
    double v = 0.0;
    bvk::CError* err = nullptr;
    if (title == "program")
      err = programValue(p, text, id, v);
    else if (!p.findParam(title.c_str(), id))
      err = BVK_ERR(nullptr, "@bvkstr_soundCurves_apply_Name No parameter \"%1\".", bvk::CString::fromUtf8(title.c_str()));
    else
      err = valueFromText(p, id, text, v);
    if (!err) err = p.setParam(id, v);
    if (err) {
      why = errorText(err);
      return false;
    }
    std::string shown;
    p.paramText(id, p.paramValue(id), shown);
    applied += (applied.empty() ? "" : ", ") + (title == "program" ? std::string("Program") : title) + "=" + shown;
  }
  return true;
}

CSubject ourSubject(const std::string& bundle, const std::string& className, const std::string& name,
                    const std::vector<std::string>& settings) {
  CSubject s;
  s.name = name;
  std::shared_ptr<std::string> out = s.applied;
  s.make = [=](std::string& why) -> std::unique_ptr<CMeasuredPlugin> {
    std::unique_ptr<CPluginInstance> p;
    if (bvk::CError* err = openVst3Plugin(bundle.c_str(), className.c_str(), p)) {
      why = errorText(err);
      return nullptr;
    }
    CBusLayout layout;  // stereo in and out, the side-chain bus left inactive
    bool accepted = false;
    CProcessSetup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = kBlock;
    std::string applied;
    if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
      why = errorText(err);
    } else if (channelCount(layout.input) != 2 || channelCount(layout.output) != 2) {
      why = "the plug-in offers " + arrangementName(layout.input) + " in and " + arrangementName(layout.output) + " out";
    } else if (bvk::CError* err = p->setup(setup)) {
      why = errorText(err);
    } else if (applyOurSettings(*p, settings, why, applied)) {
      *out = applied;
      if (bvk::CError* err = p->activate()) {
        why = errorText(err);
        return nullptr;
      }
      return std::make_unique<tarnobench::CVst3Measured>(std::move(p), 2);
    }
    return nullptr;
  };
  return s;
}

// Our modes in the order of the plug-in's mode list (Crisp modes bypass the tube stage,
// Valve modes run it).
const char* const kModeNames[] = {"Clean",        "Crisp Soft F", "Crisp Soft S", "Crisp Med F", "Crisp Med S",
                                  "Crisp Hard F", "Crisp Hard S", "Valve Soft F", "Valve Soft S", "Valve Med F",
                                  "Valve Med S",  "Valve Hard F", "Valve Hard S"};
constexpr int kModes = static_cast<int>(sizeof(kModeNames) / sizeof(kModeNames[0]));

// ---- the peers ------------------------------------------------------------------------------------
struct CPeer {
  const char* label;
  const char* uri;
  const char* package;
  std::vector<std::pair<const char*, const char*>> settings;  // port symbol, value
};

const std::vector<CPeer>& peers() {
  static const std::vector<CPeer> table = {
      // Threshold as a linear level (0.1 = -20 dB), times in ms.
      {"LSP Compressor Stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "lsp-plugins-lv2",
       {{"al", "0.1"}, {"cr", "4"}, {"at", "10"}, {"rt", "250"}}},
      {"ZamComp", "urn:zamaudio:ZamComp", "zam-plugins", {{"thr", "-20"}, {"rat", "4"}, {"att", "10"}, {"rel", "250"}}},
  };
  return table;
}

// ---- measurements -----------------------------------------------------------------------------------
constexpr int kLevels = 21;  // -60 .. 0 dBFS in 3 dB steps
double levelOf(int k) { return -60.0 + 3.0 * k; }
// Third octaves from 30 Hz to 16 kHz.
constexpr double kToneFreqs[] = {30,   40,   50,   63,   80,   100,  125,  160,   200,   250,
                                 315,  400,  500,  630,  800,  1000, 1250, 1600,  2000,  2500,
                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000};
constexpr int kTones = static_cast<int>(sizeof(kToneFreqs) / sizeof(kToneFreqs[0]));
// The level of the tone sweep, dBFS peak.
constexpr double kToneDb = -26.0;

struct CResult {
  std::string skip;
  double curve[kLevels] = {};  // output level, dBFS peak
  double atk = NAN, rel = NAN, rel5 = NAN;
  bool relMonotonic = true;
  double drr[3] = {NAN, NAN, NAN};  // -26, -12, -6 dBFS
  double quietGain = NAN;           // gain on a -60 dBFS sine (1 kHz)
  double crestIn = NAN, crestOut = NAN;
  double tone[kTones] = {};  // gain at each frequency minus the gain at 1 kHz, dB

  // The largest deviation from 1 kHz (signed) and its frequency.
  double toneWorst(double& freq) const {
    double worst = 0.0;
    freq = 1000.0;
    for (int k = 0; k < kTones; ++k)
      if (std::fabs(tone[k]) > std::fabs(worst)) worst = tone[k], freq = kToneFreqs[k];
    return worst;
  }

  double ratio(int from, int to) const {
    const double d = curve[to] - curve[from];
    return d > 1e-9 ? (levelOf(to) - levelOf(from)) / d : INFINITY;
  }
  double maxWindowRatio() const {
    double m = 0.0;
    for (int k = 0; k + 4 < kLevels; ++k) m = std::max(m, ratio(k, k + 4));
    return m;
  }
  bool monotonic() const {
    for (int k = 1; k < kLevels; ++k)
      if (curve[k] <= curve[k - 1]) return false;
    return true;
  }
};

// The amplitude of the component of x at freq over the window [from, to).
double toneAmplitude(const std::vector<float>& x, size_t from, size_t to, double freq = 1000.0) {
  double a = 0.0, b = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double w = 2.0 * kPi * freq * static_cast<double>(i) / kRate;
    a += x[i] * std::sin(w);
    b += x[i] * std::cos(w);
  }
  return 2.0 * std::hypot(a, b) / static_cast<double>(to - from);
}

// Gain in dB on the 1 kHz tone, over 1 ms windows (one period) centred every 0.25 ms
// from from to to (channel 0). Taking the tone alone keeps out what a stage adds below
// or above it (a tube stage's bias settling, its harmonics).
std::vector<double> gainTrace(const Signal& in, const Signal& out, size_t from, size_t to) {
  const size_t half = frames(0.0005), hop = frames(0.00025);
  std::vector<double> g;
  for (size_t t = from; t + half <= to; t += hop)
    g.push_back(toDb(toneAmplitude(out[0], t - half, t + half) / std::max(toneAmplitude(in[0], t - half, t + half), 1e-30)));
  return g;
}

double meanOf(const std::vector<double>& v, size_t from, size_t to) {
  double s = 0.0;
  for (size_t i = from; i < to; ++i) s += v[i];
  return to > from ? s / static_cast<double>(to - from) : NAN;
}

// Traces after a step start with the window centred 0.75 ms after it, so that a few
// samples of delay (oversampling filters) do not reach back across the step.
constexpr double kTraceStart = 0.00075;

// The time (s) from the step until the trace has moved 63 % from before to after; NAN
// when it moves less than 0.5 dB.
double time63(const std::vector<double>& g, double before, double after) {
  if (std::fabs(after - before) < 0.5) return NAN;
  for (size_t i = 0; i < g.size(); ++i)
    if ((g[i] - before) / (after - before) >= 0.63) return static_cast<double>(i) * 0.00025 + kTraceStart;
  return INFINITY;
}

void measure(const CSubject& subject, CResult& r) {
  std::string why;
  // Static curve.
  std::vector<CTone> steps;
  for (int k = 0; k < kLevels; ++k) steps.push_back({2.0, levelOf(k)});
  const Signal curveIn = sineSteps(steps);
  Signal out;
  if (!render(subject, curveIn, out, why)) {
    r.skip = why;
    return;
  }
  for (int k = 0; k < kLevels; ++k) {
    const size_t end = frames(2.0) * static_cast<size_t>(k + 1);
    r.curve[k] = toDb(rms(out[0], end - frames(0.5), end) * std::sqrt(2.0));
  }

  // Attack and release.
  const Signal stepIn = sineSteps({{1.5, -30.0}, {1.5, -6.0}, {3.0, -30.0}});
  if (!render(subject, stepIn, out, why)) {
    r.skip = why;
    return;
  }
  const size_t up = frames(1.5), down = frames(3.0), end = frames(6.0);
  const std::vector<double> before = gainTrace(stepIn, out, up - frames(0.2), up - frames(0.01));
  const size_t start = frames(kTraceStart);
  const std::vector<double> attack = gainTrace(stepIn, out, up + start, down);
  const std::vector<double> release = gainTrace(stepIn, out, down + start, end);
  const double g0 = meanOf(before, 0, before.size());
  const size_t tail = frames(0.2) / frames(0.00025);
  const double g1 = meanOf(attack, attack.size() - tail, attack.size());
  const double g2 = meanOf(release, release.size() - tail, release.size());
  r.atk = time63(attack, g0, g1);
  r.rel = time63(release, g1, g2);
  if (std::fabs(g2 - g1) >= 0.5) {
    r.rel5 = (release[17] - g1) / (g2 - g1);  // the window centred 5 ms after the step
    double best = release[0];
    for (size_t i = 0; i < release.size(); ++i) {
      best = g2 > g1 ? std::max(best, release[i]) : std::min(best, release[i]);
      if (std::fabs(release[i] - best) > 0.2) r.relMonotonic = false;
    }
  }

  // Tone: the gain at each frequency against the gain at 1 kHz.
  std::vector<CTone> sweep;
  for (double f : kToneFreqs) sweep.push_back({1.5, kToneDb, f});
  const Signal sweepIn = sineSteps(sweep);
  if (!render(subject, sweepIn, out, why)) {
    r.skip = why;
    return;
  }
  double at1k = 0.0;
  for (int k = 0; k < kTones; ++k) {
    const size_t end = frames(1.5) * static_cast<size_t>(k + 1), from = end - frames(0.5);
    const double f = kToneFreqs[k];
    r.tone[k] = toDb(toneAmplitude(out[0], from, end, f) / toneAmplitude(sweepIn[0], from, end, f));
    if (f == 1000.0) at1k = r.tone[k];
  }
  for (double& t : r.tone) t -= at1k;

  // DRR: the gain on a -60 dBFS sine (the static curve's first step) minus the gain on
  // pink noise at each level.
  const double levels[3] = {-26.0, -12.0, -6.0};
  double gains[3] = {};
  for (int k = 0; k < 3; ++k) {
    const Signal in = pinkNoise(levels[k], 5.0);
    if (!render(subject, in, out, why)) {
      r.skip = why;
      return;
    }
    double si = 0.0, so = 0.0;
    for (size_t c = 0; c < out.size(); ++c) {
      const double a = rms(in[c], frames(2.0), in[c].size()), b = rms(out[c], frames(2.0), out[c].size());
      si += a * a;
      so += b * b;
    }
    gains[k] = 10.0 * std::log10(so / si);
  }
  r.quietGain = r.curve[0] - levelOf(0);
  for (int k = 0; k < 3; ++k) r.drr[k] = r.quietGain - gains[k];

  // Drum loop crest factor.
  const Signal drums = drumLoop(8.0);
  if (!render(subject, drums, out, why)) {
    r.skip = why;
    return;
  }
  auto crest = [&](const std::vector<float>& x) {
    double peak = 0.0;
    for (size_t i = frames(2.0); i < x.size(); ++i) peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
    return toDb(peak / rms(x, frames(2.0), x.size()));
  };
  r.crestIn = crest(drums[0]);
  r.crestOut = crest(out[0]);
}

std::string fmt(const char* format, double v) {
  if (std::isnan(v)) return "-";
  if (std::isinf(v)) return "inf";
  char s[32];
  std::snprintf(s, sizeof(s), format, v);
  return s;
}

// ---- the picture ----------------------------------------------------------------------------------------
using tarnobench::CPlotCanvas;
using tarnobench::CRgb;
using Anchor = CPlotCanvas::Anchor;

// An input/output chart of static curves inside a rectangle of the canvas.
struct CCurveAxes {
  double left, top, width, height;
  double outLo, outHi;
  double x(double in) const { return left + (in - levelOf(0)) / (levelOf(kLevels - 1) - levelOf(0)) * width; }
  double y(double out) const { return top + height - (out - outLo) / (outHi - outLo) * height; }

  // Grid every step dB, numbers every labelStep dB, the unity line dashed.
  void draw(CPlotCanvas& c, double step, double labelStep, double fontSize) const {
    const CRgb grid{228, 228, 228}, axis{90, 90, 90}, ink{40, 40, 40};
    for (double d = levelOf(0); d <= 0.0 + 1e-9; d += step) c.line(x(d), top, x(d), top + height, grid, 1.0);
    for (double d = outLo; d <= outHi + 1e-9; d += step) c.line(left, y(d), left + width, y(d), grid, 1.0);
    if (outLo < 0.0 && outHi > 0.0) c.line(left, y(0.0), left + width, y(0.0), CRgb{190, 190, 190}, 1.0);
    const double uLo = std::max(levelOf(0), outLo), uHi = std::min(0.0, outHi);
    if (uHi > uLo) c.line(x(uLo), y(uLo), x(uHi), y(uHi), CRgb{150, 150, 150}, 1.2, 5.0);
    c.line(left, top + height, left + width, top + height, axis, 1.0);
    c.line(left, top, left, top + height, axis, 1.0);
    // Numbers at the multiples of labelStep, so that 0 always has one.
    auto first = [labelStep](double from) { return std::ceil(from / labelStep - 1e-9) * labelStep; };
    for (double d = first(levelOf(0)); d <= 0.0 + 1e-9; d += labelStep) {
      c.line(x(d), top + height, x(d), top + height + 4, axis, 1.0);
      c.text(x(d), top + height + 6 + fontSize, fmt("%.0f", d), fontSize, ink, Anchor::centre);
    }
    for (double d = first(outLo); d <= outHi + 1e-9; d += labelStep) {
      c.line(left - 4, y(d), left, y(d), axis, 1.0);
      c.text(left - 7, y(d) + 0.35 * fontSize, fmt("%+.0f", d).replace(0, d == 0.0 ? 1 : 0, ""), fontSize, ink,
             Anchor::right);
    }
  }
  void curve(CPlotCanvas& c, const CResult& r, CRgb colour, double width) const {
    std::vector<double> xy;
    for (int k = 0; k < kLevels; ++k) {
      xy.push_back(x(levelOf(k)));
      xy.push_back(y(std::clamp(r.curve[k], outLo, outHi)));
    }
    c.polyline(xy, colour, width);
  }
};

// Room for curves: whole 6 dB steps around the values, at least -60 .. 0.
void curveRange(const std::vector<const CResult*>& rows, double& lo, double& hi) {
  lo = -60.0, hi = 0.0;
  for (const CResult* r : rows)
    for (double v : r->curve) lo = std::min(lo, v), hi = std::max(hi, v);
  lo = std::floor(lo / 6.0) * 6.0;
  hi = std::ceil(hi / 6.0) * 6.0;
}

// The static curves for people: the main chart with the defaults, Drive 48 and the other
// rows of ours and the peers, each in a colour and marker of its own (the peers drawn
// wide underneath, so that a curve lying on another still shows), with a legend; below
// it a grid of small charts, one per factory program (and mode), each against the
// defaults in grey. Written as PNG and as SVG beside it; says what it wrote.
void drawPicture(const std::string& pngPath, const std::vector<CSubject>& subjects, const std::vector<CResult>& results,
                 std::string& said) {
  std::vector<size_t> main, small;
  const CResult* defaults = nullptr;
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (!results[i].skip.empty()) continue;
    (subjects[i].program || subjects[i].mode ? small : main).push_back(i);
    if (!subjects[i].peer && !subjects[i].program && !subjects[i].mode && subjects[i].name == "Defaults")
      defaults = &results[i];
  }
  const int cols = 5, cellW = 236, cellH = 218;
  const int smallRows = static_cast<int>((small.size() + cols - 1) / cols);
  const int width = 1240, mainH = 780, gridTop = mainH + 50;
  const int height = small.empty() ? mainH : gridTop + smallRows * cellH + 20;
  CPlotCanvas c(width, height);
  const CRgb ink{30, 30, 30}, soft{95, 95, 95};

  std::vector<const CResult*> mainRows;
  for (size_t i : main) mainRows.push_back(&results[i]);
  double lo = 0.0, hi = 0.0;
  curveRange(mainRows, lo, hi);
  const CCurveAxes axes{90, 96, 820, 600, lo, hi};
  c.text(axes.left, 36, "Static curves: output level against input level, 1 kHz sine, 48 kHz", 22, ink, Anchor::left,
         false, true);
  c.text(axes.left, 62,
         "Tarnovelite at its defaults and at Drive 48 dB, beside LSP Compressor and ZamComp at a threshold of -20 dB, "
         "ratio 4:1",
         14, soft);
  axes.draw(c, 6.0, 6.0, 13);
  c.text(axes.left + 0.5 * axes.width, axes.top + axes.height + 48, "Input level (dBFS peak)", 15, ink, Anchor::centre);
  c.text(axes.left - 52, axes.top + 0.5 * axes.height, "Output level (dBFS peak)", 15, ink, Anchor::centre, true);
  c.text(axes.x(-9.0), axes.y(std::clamp(-9.0, lo, hi)) - 8, "unity", 12, CRgb{130, 130, 130}, Anchor::right);

  // Colours and markers: ours black, blue, green, purple; the peers red and orange.
  static const CRgb ours[] = {{0, 0, 0}, {31, 100, 200}, {0, 150, 110}, {150, 40, 170}, {120, 80, 30}};
  static const CRgb peerColours[] = {{214, 39, 40}, {255, 150, 20}, {230, 100, 170}};
  struct CLegendEntry {
    std::string name, note;
    CRgb colour;
    double width;
    int shape;
  };
  std::vector<CLegendEntry> legend, peerLegend;
  size_t ourCount = 0, peerCount = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i : main) {
      const bool peer = subjects[i].peer;
      if (peer != (pass == 0)) continue;
      const CRgb colour = peer ? peerColours[std::min<size_t>(peerCount, 2)] : ours[std::min<size_t>(ourCount, 4)];
      const int shape = static_cast<int>(peer ? 2 + peerCount : ourCount) % 4;
      // Peers wide underneath, each a little narrower than the one before.
      const double lineWidth = peer ? 7.0 - 4.0 * static_cast<double>(peerCount) : 2.2;
      (peer ? peerCount : ourCount)++;
      axes.curve(c, results[i], colour, lineWidth);
      for (int k = 0; k < kLevels; k += 2)
        c.marker(axes.x(levelOf(k)), axes.y(std::clamp(results[i].curve[k], lo, hi)), shape, peer ? 9.0 : 7.0, colour);
      std::string note = peer ? "threshold -20 dB, 4:1" : subjects[i].applied->empty() ? "" : *subjects[i].applied;
      (peer ? peerLegend : legend).push_back({subjects[i].name, note, colour, lineWidth, shape});
    }
  // The legend beside the chart, ours first.
  legend.insert(legend.end(), peerLegend.begin(), peerLegend.end());
  double ly = axes.top + 10;
  const double lx = axes.left + axes.width + 30;
  c.text(lx, ly, "Curves", 15, ink, Anchor::left, false, true);
  ly += 26;
  for (const CLegendEntry& e : legend) {
    c.line(lx, ly - 5, lx + 36, ly - 5, e.colour, std::min(e.width, 5.0));
    c.marker(lx + 18, ly - 5, e.shape, 8.0, e.colour);
    c.text(lx + 46, ly, e.name, 14, ink);
    if (!e.note.empty()) {
      std::string note = e.note;
      if (note.size() > 34) note = note.substr(0, 32) + "...";
      c.text(lx + 46, ly + 17, note, 11, soft);
      ly += 14;
    }
    ly += 28;
  }
  c.text(lx, ly + 6, "Dashed: unity gain.", 12, soft);
  c.text(lx, ly + 24, "Above 0 dB out: make-up", 12, soft);
  c.text(lx, ly + 40, "gain lifts the peaks.", 12, soft);

  if (!small.empty()) {
    std::vector<const CResult*> smallRowsAll;
    for (size_t i : small) smallRowsAll.push_back(&results[i]);
    if (defaults) smallRowsAll.push_back(defaults);
    double slo = 0.0, shi = 0.0;
    curveRange(smallRowsAll, slo, shi);
    c.text(axes.left, gridTop - 14,
           "Factory programs (blue) against the defaults (grey); input -60 to 0 dBFS, output " + fmt("%.0f", slo) +
               " to " + fmt("%+.0f", shi) + " dBFS",
           17, ink, Anchor::left, false, true);
    for (size_t n = 0; n < small.size(); ++n) {
      const size_t i = small[n];
      const double cx = 20 + static_cast<double>(n % cols) * cellW, cy = gridTop + static_cast<double>(n / cols) * cellH;
      const CCurveAxes cell{cx + 44, cy + 30, cellW - 64.0, cellH - 70.0, slo, shi};
      cell.draw(c, 12.0, 24.0, 10);
      if (defaults) cell.curve(c, *defaults, CRgb{175, 175, 175}, 1.6);
      cell.curve(c, results[i], CRgb{31, 100, 200}, 2.0);
      std::string title = subjects[i].name;
      if (title.size() > 28) title = title.substr(0, 26) + "...";
      c.text(cell.left + 0.5 * cell.width, cy + 18, title, 12.5, ink, Anchor::centre, false, true);
      char drr[48];
      std::snprintf(drr, sizeof drr, "DRR %.1f dB at -12 dBFS", results[i].drr[1]);
      c.text(cell.left + 0.5 * cell.width, cell.top + cell.height + 32, drr, 10, soft, Anchor::centre);
    }
  }

  std::string error;
  std::string svgPath = pngPath;
  const size_t dot = svgPath.find_last_of('.');
  const size_t slash = svgPath.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) svgPath.resize(dot);
  svgPath += ".svg";
  if (!c.writePng(pngPath, error)) {
    said = "Picture: not written (" + error + ")";
    return;
  }
  said = "Picture: " + pngPath;
  if (c.writeSvg(svgPath, error))
    said += " and " + svgPath;
  else
    said += " (SVG not written: " + error + ")";
  if (!c.hasFont()) said += "; no text in the PNG (the DejaVu face of fonts-dejavu-core was not found)";
  said += ".\nIt shows the static curves (output against input level, dB numbers on both axes) of the rows that are\n"
          "not factory programs, each in a colour and marker of its own with a legend, the peers drawn wide\n"
          "underneath";
  if (!small.empty()) said += ", and below them one small chart per factory program or mode against the defaults";
  said += ".";
}

// ---- options and the report -------------------------------------------------------------------------------
const char* const usageText =
    "Usage: sound_curves [options]\n"
    "Measures how a VST 3 plug-in compresses (static curve, attack and release, dynamic-\n"
    "range reduction on pink noise, crest factor of a drum loop), side by side with LV2\n"
    "peer compressors (through lilv), and prints one table.\n"
    "\n"
    "  --plugin PATH        the plug-in bundle (default ~/.vst3/Tarnovelite.vst3)\n"
    "  --class NAME         the plug-in class (default: the first audio effect)\n"
    "  --row NAME:SETTINGS  add a row of ours; SETTINGS are separated by ';', each\n"
    "                       Title=Text, program=Name or %key=number (a stored value\n"
    "                       of the state), e.g. --row \"D30:Drive=30\"\n"
    "  --only NAMES         only the rows whose names start with one of these\n"
    "                       (comma-separated, ignoring case)\n"
    "  --no-programs        leave out the factory programs\n"
    "  --modes              add a row for each mode at the default settings\n"
    "  --no-peers           leave out the LV2 peers\n"
    "  --png FILE           also draw the static curves into a PNG file, with an SVG\n"
    "                       copy beside it (FILE with .svg)\n"
    "  --help               this text\n";

struct COptions {
  std::string plugin;
  std::string className;
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  std::vector<std::string> only;
  bool programs = true;
  bool modes = false;
  bool peers = true;
  std::string png;
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "sound_curves: %s\nTry sound_curves --help.\n", what.c_str());
  return 2;
}

int parseArgs(int argc, char** argv, COptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(usageText, stdout);
      return 0;
    }
    if (a == "--no-peers") {
      o.peers = false;
      continue;
    }
    if (a == "--no-programs") {
      o.programs = false;
      continue;
    }
    if (a == "--modes") {
      o.modes = true;
      continue;
    }
    if (i + 1 >= argc) return usageError(a + " needs a value (or is unknown)");
    const std::string v = argv[++i];
    if (a == "--plugin") {
      o.plugin = v;
    } else if (a == "--class") {
      o.className = v;
    } else if (a == "--only") {
      o.only = split(v, ',');
    } else if (a == "--png") {
      o.png = v;
    } else if (a == "--row") {
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon == 0) return usageError("--row takes NAME:SETTINGS");
      std::vector<std::string> settings;
      for (const std::string& s : split(v.substr(colon + 1), ';')) {
        if (s.empty()) continue;
        if (s.find('=') == std::string::npos)
          return usageError("--row settings are Title=Text, program=Name or %key=number");
        settings.push_back(s);
      }
      o.rows.emplace_back(v.substr(0, colon), settings);
    } else {
      return usageError("unknown option " + a);
    }
  }
  if (o.plugin.empty()) o.plugin = defaultPluginBundle();
  return -1;
}

bool wanted(const COptions& o, const std::string& name) {
  if (o.only.empty()) return true;
  for (const std::string& w : o.only)
    if (!w.empty() && strncasecmp(name.c_str(), w.c_str(), w.size()) == 0) return true;
  return false;
}

int run(const COptions& o) {
  std::vector<CSubject> subjects;
  std::string note;
  {
    std::unique_ptr<CPluginInstance> probe;
    if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), probe)) {
      note = o.plugin + ": " + errorText(err) + ": our rows are skipped";
    } else {
      subjects.push_back(ourSubject(o.plugin, o.className, "Defaults", {}));
      subjects.push_back(ourSubject(o.plugin, o.className, "Drive 48", {"Drive=48"}));
      for (const auto& [name, settings] : o.rows) subjects.push_back(ourSubject(o.plugin, o.className, name, settings));
      for (int m = 0; o.modes && m < kModes; ++m) {
        subjects.push_back(ourSubject(o.plugin, o.className, "Mode " + std::to_string(m) + " " + kModeNames[m],
                                      {"%modTarnovelite.mode=" + std::to_string(m)}));
        subjects.back().mode = true;
      }
      uint32_t id = 0;
      std::vector<std::string> names;
      if (o.programs && programList(*probe, id, names))
        for (const std::string& n : names) {
          subjects.push_back(ourSubject(o.plugin, o.className, n, {"program=" + n}));
          subjects.back().program = true;
        }
    }
  }
#ifndef TARNOBENCH_NO_LILV
  std::unique_ptr<tarnobench::CLv2World> world;
#endif
  if (o.peers) {
#ifndef TARNOBENCH_NO_LILV
    world = std::make_unique<tarnobench::CLv2World>();
#endif
    for (const CPeer& peer : peers()) {
      CSubject s;
      s.name = peer.label;
      s.peer = true;
#ifndef TARNOBENCH_NO_LILV
      tarnobench::CLv2World* w = world.get();
      s.make = [w, &peer](std::string& why) -> std::unique_ptr<CMeasuredPlugin> {
        std::vector<tarnobench::CLv2PortSetting> settings;
        for (const auto& [symbol, value] : peer.settings) settings.push_back({symbol, value});
        tarnobench::CLv2OpenResult opened = tarnobench::openLv2Plugin(*w, peer.uri, settings, kRate, kBlock);
        if (!opened.plugin) {
          why = opened.why;
          if (opened.name.empty()) why += std::string(": install the Debian package ") + peer.package;
        }
        return std::move(opened.plugin);
      };
      for (const auto& [symbol, value] : peer.settings)
        *s.applied += (s.applied->empty() ? "" : ", ") + std::string(symbol) + "=" + value;
#else
      s.make = [](std::string& why) -> std::unique_ptr<CMeasuredPlugin> {
        why = "built without lilv (Debian liblilv-dev)";
        return nullptr;
      };
#endif
      subjects.push_back(std::move(s));
    }
  }

  std::vector<CResult> results(subjects.size());
  for (size_t i = 0; i < subjects.size(); ++i) {
    if (!wanted(o, subjects[i].name)) {
      results[i].skip = "-";
      continue;
    }
    std::fprintf(stderr, "sound_curves: %s\n", subjects[i].name.c_str());
    measure(subjects[i], results[i]);
  }

  std::printf("Sound curves: %.0f Hz, %d-sample blocks, 32-bit float, real time; ours without a side-chain bus.\n",
              kRate, kBlock);
  std::printf("Ours: %s%s%s\n", o.plugin.c_str(), note.empty() ? "" : "\n  ", note.c_str());
  std::printf("Static curve: 1 kHz sine, 2 s per 3 dB step; ratios over the input ranges named; max12: the largest\n"
              "ratio of a 12 dB window; rise: the curve rises at every step. Step -30/-6/-30 dBFS: times to 63 %% of\n"
              "the gain change; rel5: share of the release's rise in its first 5 ms; mono: the release never turns\n"
              "back. DRR: the gain on a -60 dBFS 1 kHz sine minus the gain on pink noise (the same in both\n"
              "channels) at the RMS level named. Crest: drum loop in and out. Tone: the largest deviation from the\n"
              "gain at 1 kHz of a %.0f dBFS sine, 30 Hz to 16 kHz in third octaves, and where.\n\n",
              kToneDb);
  std::printf("%-26s %-40s | %-28s | %-25s | %-11s | %s\n", "", "static curve, 1 kHz sine (dB, ratios)",
              "step -30/-6/-30 dBFS", "sine gain; DRR on noise at", "drum crest", "tone");
  std::printf("%-26s %7s %6s %6s %6s %6s %4s | %6s %6s %5s %4s | %6s %5s %5s %5s | %5s %5s | %s\n", "", "g@-60",
              "g@0", "r24-12", "r12-0", "max12", "rise", "atk ms", "rel ms", "rel5", "mono", "-60", "-26", "-12", "-6",
              "in", "out", "dB at Hz");
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CResult& r = results[i];
    if (r.skip == "-") continue;
    if (i > 0 && subjects[i].peer && !subjects[i - 1].peer) std::printf("Peers:\n");
    if (!r.skip.empty()) {
      std::printf("%-26s skipped: %s\n", subjects[i].name.c_str(), r.skip.c_str());
      continue;
    }
    double toneFreq = 0.0;
    const double toneDb = r.toneWorst(toneFreq);
    std::printf("%-26s %7s %6s %6s %6s %6s %4s | %6s %6s %5s %4s | %6s %5s %5s %5s | %5s %5s | %+.1f at %g\n",
                subjects[i].name.c_str(), fmt("%+.1f", r.curve[0] - levelOf(0)).c_str(),
                fmt("%+.1f", r.curve[kLevels - 1]).c_str(), fmt("%.2f", r.ratio(12, 16)).c_str(),
                fmt("%.2f", r.ratio(16, 20)).c_str(), fmt("%.2f", r.maxWindowRatio()).c_str(),
                r.monotonic() ? "yes" : "NO", fmt("%.1f", r.atk * 1000.0).c_str(), fmt("%.0f", r.rel * 1000.0).c_str(),
                fmt("%.0f%%", r.rel5 * 100.0).c_str(), std::isnan(r.rel5) ? "-" : r.relMonotonic ? "yes" : "NO",
                fmt("%+.1f", r.quietGain).c_str(), fmt("%.1f", r.drr[0]).c_str(), fmt("%.1f", r.drr[1]).c_str(),
                fmt("%.1f", r.drr[2]).c_str(), fmt("%.1f", r.crestIn).c_str(), fmt("%.1f", r.crestOut).c_str(),
                toneDb, toneFreq);
  }

  std::printf("\nStatic curves: output level (dBFS peak) for inputs from -60 to 0 dBFS in 3 dB steps\n%-26s", "");
  for (int k = 0; k < kLevels; k += 2) std::printf(" %5.0f      ", levelOf(k));
  std::printf("\n");
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CResult& r = results[i];
    if (!r.skip.empty()) continue;
    std::printf("%-26s", subjects[i].name.c_str());
    for (int k = 0; k < kLevels; ++k) std::printf(" %5.1f", r.curve[k]);
    std::printf("\n");
  }
  std::printf("\nTone: gain against the gain at 1 kHz (dB) of a %.0f dBFS sine, third octaves (the rows that are not\n"
              "factory programs)\n%-26s",
              kToneDb, "Hz");
  for (double f : kToneFreqs) std::printf(" %5g", f < 1000.0 ? f : f / 1000.0);
  std::printf("  (k above 1000)\n");
  for (size_t i = 0; i < subjects.size(); ++i) {
    const CResult& r = results[i];
    if (!r.skip.empty() || subjects[i].program) continue;
    std::printf("%-26s", subjects[i].name.c_str());
    for (double t : r.tone) std::printf(" %+5.1f", t);
    std::printf("\n");
  }
  std::printf("\nSettings as the plug-ins read them back (peers: port=value):\n");
  for (size_t i = 0; i < subjects.size(); ++i)
    if (results[i].skip.empty() && !subjects[i].applied->empty())
      std::printf("  %-26s %s\n", subjects[i].name.c_str(), subjects[i].applied->c_str());

  if (!o.png.empty()) {
    std::string said;
    drawPicture(o.png, subjects, results, said);
    std::printf("\n%s\n", said.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  const int status = parseArgs(argc, argv, options);
  if (status >= 0) return status;
  return run(options);
}
