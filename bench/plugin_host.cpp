// The plug-in's speed as a host sees it, side by side with LV2 peers in one run.
//
// A plain program rather than Google Benchmark cases: every row processes the same
// fixed amount of audio, rows are measured interleaved (so that the shared machine's
// load falls on all of them alike) and the result is one table with ratios.
//
// Every row processes white noise (uniform, ±0.5, each channel its own) at 48 kHz in
// blocks of 512 samples: per repetition 1 s of warm-up, then 10 s measured; the figure
// is the median of 3 repetitions. Only the calling thread's CPU time around each
// process (VST 3) or run (LV2) call is counted, with flush-to-zero and
// denormals-are-zero on during the call; CPU time that a plug-in's own threads use in
// the meantime is reported separately when there is any.
//
// Ours: the product's bundle (default ~/.vst3/Tarnovelite.vst3), for 2 and 8 channels,
// in the runs of the table below, each naming its parameter settings by title and
// value text as the plug-in shows them to a host. Peers: the LV2 plug-ins of the table
// further down, at their defaults except the settings given there, each compared with
// one of our runs. A missing bundle, peer or parameter skips its rows with a line
// saying why.
//
// Figures: CPU time per second of audio (ms/s), the same per channel, and the
// real-time factor (seconds of audio per second of CPU) per instance and per channel.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "bench/plugin_host/CMeasuredPlugin.h"
#include "bench/plugin_host/CStoredValue.h"
#include "bench/plugin_host/CVst3Measured.h"
#include "bench/plugin_host/ErrorText.h"
#include "tools/host/CHostSupport.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CStateFile.h"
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

// ---- our runs ---------------------------------------------------------------------------
// Settings are "Title=Text" (a parameter by its title, set from the plug-in's own text
// for the value), "@FILE" (a state or .vstpreset file) or "%key=number" (a stored value
// of the plug-in's own state, by its key in the saved preset, for settings that the
// plug-in does not show a host, such as the oversampling), applied in order. Titles and
// texts are those the plug-in shows a host (tarno-render --list prints them).
// To fill in once the product's parameters are final:
const char* const kProgram = "Program";                     // the program list's parameter
const char* const kDefaultPreset = "Default";               // the first factory preset
const char* const kHeavyPreset = "Mastering Compressor";  // a factory preset that costs most (4x)
// The oversampling setting: the stored key of the state and its values for 1x to 8x.
const char* const kOversampling = "%oversampling";
const char* const kOversamplingValues[] = {"1", "2", "3", "4"};

struct CRun {
  std::string key;
  std::string title;
  std::vector<std::string> settings;
};

std::vector<CRun> defaultRuns() {
  const std::string program = std::string(kProgram) + "=" + kDefaultPreset;
  const std::string os = std::string(kOversampling) + "=";
  return {
      {"os1", "oversampling 1x", {program, os + kOversamplingValues[0]}},
      {"os2", "oversampling 2x", {program, os + kOversamplingValues[1]}},
      {"os4", "oversampling 4x", {program, os + kOversamplingValues[2]}},
      {"os8", "oversampling 8x", {program, os + kOversamplingValues[3]}},
      {"default", "default preset", {program}},
      {"heavy", "heavy factory preset", {std::string(kProgram) + "=" + kHeavyPreset}},
  };
}

// ---- the peers ----------------------------------------------------------------------------
struct CPortSetting {
  const char* symbol;
  const char* value;  // a scale point's label or a number
};

struct CPeer {
  const char* label;
  const char* uri;
  const char* package;  // the Debian package that installs it
  std::vector<CPortSetting> settings;
  const char* compareWith;  // the key of our run it is compared with
};

const std::vector<CPeer>& peers() {
  static const std::vector<CPeer> table = {
      {"LSP Compressor Stereo", "http://lsp-plug.in/plugins/lv2/compressor_stereo", "lsp-plugins-lv2", {}, "os1"},
      {"ZamComp", "urn:zamaudio:ZamComp", "zam-plugins", {}, "os1"},
      // "ovs" selects the oversampling: "Full" oversamples the whole signal path (as
      // ours does), "Half" only the side-chain; 3L is the longer of its two
      // interpolation kernels.
      {"LSP Limiter Stereo 8x", "http://lsp-plug.in/plugins/lv2/limiter_stereo", "lsp-plugins-lv2",
       {{"ovs", "Full x8(3L)"}}, "os8"},
  };
  return table;
}

// ---- options -----------------------------------------------------------------------------
const char* const usageText =
    "Usage: plugin_host [options]\n"
    "Measures the CPU time a VST 3 plug-in takes per second of audio, side by side with\n"
    "LV2 peers (through lilv), and prints real-time factors and ratios.\n"
    "\n"
    "  --plugin PATH        the plug-in bundle (default ~/.vst3/Tarnovelite.vst3)\n"
    "  --class NAME         the plug-in class (default: the first audio effect)\n"
    "  --channels LIST      channel counts of our rows (default 2,8)\n"
    "  --only KEYS          only these of our runs (comma-separated keys; default all)\n"
    "  --run KEY:SETTINGS   replace the settings of run KEY, or add a run; SETTINGS are\n"
    "                       separated by ';', each Title=Text, @STATE-FILE or\n"
    "                       %key=number (a stored value of the state), e.g.\n"
    "                       --run \"os1:Gain=-6\" --run \"loud:@loud.vstpreset\"\n"
    "  --all-programs       add a run for every program of the \"Program\" parameter\n"
    "  --no-peers           leave the LV2 peers out\n"
    "  --seconds S          audio measured per repetition (default 10)\n"
    "  --warmup S           audio processed before it (default 1)\n"
    "  --repeats N          repetitions; the median is reported (default 3)\n"
    "  --help               this text\n"
    "Runs: os1, os2, os4, os8 (oversampling 1x to 8x on the default preset), default,\n"
    "heavy (a heavy factory preset). Peers: LSP Compressor Stereo and ZamComp (compared\n"
    "with os1) and LSP Limiter Stereo at 8x oversampling (compared with os8).\n";

struct COptions {
  std::string plugin;
  std::string className;
  std::vector<int32_t> channels{2, 8};
  std::vector<std::string> only;
  std::vector<CRun> runs = defaultRuns();
  bool allPrograms = false;
  bool peers = true;
  double seconds = 10.0;
  double warmup = 1.0;
  int repeats = 3;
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

bool parseNumber(const char* s, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0 && std::isfinite(out);
}

int usageError(const char* what) {
  std::fprintf(stderr, "plugin_host: %s\nTry plugin_host --help.\n", what);
  return 2;
}

// Returns -1 to go on, else the exit status.
int parseArgs(int argc, char** argv, COptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    double d = 0.0;
    if (a == "--help" || a == "-h") {
      std::fputs(usageText, stdout);
      return 0;
    } else if (a == "--no-peers") {
      o.peers = false;
      continue;
    } else if (a == "--all-programs") {
      o.allPrograms = true;
      continue;
    }
    if (!v) return usageError((a + " needs a value (or is unknown)").c_str());
    ++i;
    if (a == "--plugin") {
      o.plugin = v;
    } else if (a == "--class") {
      o.className = v;
    } else if (a == "--channels") {
      o.channels.clear();
      for (const std::string& c : split(v, ',')) {
        if (!parseNumber(c.c_str(), d) || d != std::floor(d) || d < 1 || d > 16)
          return usageError("--channels takes counts of 1 to 16, e.g. 2,8");
        o.channels.push_back(static_cast<int32_t>(d));
      }
    } else if (a == "--only") {
      o.only = split(v, ',');
    } else if (a == "--run") {
      const std::string arg = v;
      const size_t colon = arg.find(':');
      if (colon == std::string::npos || colon == 0) return usageError("--run takes KEY:SETTINGS");
      CRun run{arg.substr(0, colon), arg.substr(colon + 1), {}};
      for (const std::string& s : split(run.title, ';')) {
        if (s.empty()) continue;
        if (s[0] != '@' && s.find('=') == std::string::npos)
          return usageError("--run settings are Title=Text, @STATE-FILE or %key=number");
        run.settings.push_back(s);
      }
      const auto same = std::find_if(o.runs.begin(), o.runs.end(), [&](const CRun& r) { return r.key == run.key; });
      if (same != o.runs.end())
        *same = run;
      else
        o.runs.push_back(run);
    } else if (a == "--seconds") {
      if (!parseNumber(v, d) || d < 0.1 || d > 600) return usageError("--seconds takes 0.1 to 600");
      o.seconds = d;
    } else if (a == "--warmup") {
      if (!parseNumber(v, d) || d < 0 || d > 60) return usageError("--warmup takes 0 to 60");
      o.warmup = d;
    } else if (a == "--repeats") {
      if (!parseNumber(v, d) || d != std::floor(d) || d < 1 || d > 99) return usageError("--repeats takes 1 to 99");
      o.repeats = static_cast<int>(d);
    } else {
      return usageError(("unknown option " + a).c_str());
    }
  }
  if (o.plugin.empty()) o.plugin = defaultPluginBundle();
  if (!o.only.empty()) {
    std::vector<CRun> kept;
    for (const CRun& r : o.runs)
      if (std::find(o.only.begin(), o.only.end(), r.key) != o.only.end()) kept.push_back(r);
    o.runs = kept;
  }
  return -1;
}

// ---- small helpers ---------------------------------------------------------------------------
uint64_t processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string loadAverage() {
  double l[3] = {0, 0, 0};
  if (getloadavg(l, 3) != 3) return "unknown";
  char s[64];
  std::snprintf(s, sizeof(s), "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return s;
}

std::string cpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 10, "model name") != 0) continue;
    const size_t colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return "unknown processor";
}

// 1234567.8 as "1,234,568".
std::string grouped(double v) {
  char digits[48];
  std::snprintf(digits, sizeof(digits), "%.0f", v);
  std::string s = digits;
  const size_t first = s[0] == '-' ? 1 : 0;
  for (size_t i = s.size(); i > first + 3; i -= 3) s.insert(i - 3, ",");
  return s;
}

// The speaker arrangement a host gives n channels (the standard ones up to 7.1).
uint64_t arrangementFor(int32_t n) {
  switch (n) {
    case 1: return speakers::mono;
    case 2: return speakers::stereo;
    case 6: return speakers::surround51;
    case 8: return 0x63F;  // 7.1: L R C Lfe Ls Rs Sl Sr
    default: return (1ull << n) - 1;
  }
}

// ---- our plug-in through the host library --------------------------------------------------
using tarnobench::CVst3Measured;

bool paramInfoById(const CPluginInstance& p, uint32_t id, CParamInfo& info) {
  for (int32_t i = 0; i < p.paramCount(); ++i)
    if (p.paramInfo(i, info) && info.id == id) return true;
  return false;
}

// The normalised value whose text is text: a stepped parameter's step showing it
// (exactly, else ignoring case), else the plug-in's parsing of the text.
bool valueForText(const CPluginInstance& p, const CParamInfo& info, const std::string& text, double& value) {
  if (info.stepCount > 0) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t k = 0; k <= info.stepCount; ++k) {
        const double v = static_cast<double>(k) / info.stepCount;
        std::string shown;
        if (!p.paramText(info.id, v, shown)) continue;
        if (pass == 0 ? shown == text : strcasecmp(shown.c_str(), text.c_str()) == 0) {
          value = v;
          return true;
        }
      }
    }
  }
  return p.parseParamText(info.id, text.c_str(), value);
}

// Whether the plug-in's text shows what was asked: the same text ignoring case, or the
// same number ("6.0000" for "+6").
bool sameText(const std::string& shown, const std::string& asked) {
  if (strcasecmp(shown.c_str(), asked.c_str()) == 0) return true;
  double a = 0.0, b = 0.0;
  return parseNumber(shown.c_str(), a) && parseNumber(asked.c_str(), b) && std::fabs(a - b) <= 1e-9 + 1e-4 * std::fabs(b);
}

// Applies a run's settings in order; applied gets what the plug-in reads back for each.
bool applySettings(CPluginInstance& p, const std::vector<std::string>& settings, std::string& why,
                   std::string& applied) {
  std::vector<std::pair<uint32_t, std::string>> asked;  // parameter and the text asked for
  for (const std::string& s : settings) {
    if (s[0] == '@') {
      CPluginState state;
      std::string classId;
      if (bvk::CError* err = readStateFile(s.c_str() + 1, state, classId)) {
        why = errorText(err);
        return false;
      }
      if (bvk::CError* err = p.loadState(state)) {
        why = errorText(err);
        return false;
      }
      continue;
    }
    if (s[0] == '%') {
      if (!tarnobench::setStoredValue(p, s.substr(1), why)) return false;
      continue;
    }
    const size_t eq = s.find('=');
    const std::string title = s.substr(0, eq);
    const std::string text = s.substr(eq + 1);
    uint32_t id = 0;
    CParamInfo info;
    if (!p.findParam(title.c_str(), id) || !paramInfoById(p, id, info)) {
      why = "no parameter \"" + title + "\"";
      return false;
    }
    double v = 0.0;
    if (!valueForText(p, info, text, v)) {
      why = "\"" + title + "\" does not take \"" + text + "\"";
      return false;
    }
    if (bvk::CError* err = p.setParam(id, v)) {
      why = errorText(err);
      return false;
    }
    asked.emplace_back(id, text);
  }
  // Read back after all of them: a later setting (a program) may change an earlier one.
  for (const auto& [id, text] : asked) {
    CParamInfo info;
    std::string shown;
    paramInfoById(p, id, info);
    p.paramText(id, p.paramValue(id), shown);
    if (!applied.empty()) applied += ", ";
    applied += info.title + "=" + shown;
    if (!sameText(shown, text)) applied += " (asked \"" + text + "\")";
  }
  for (const std::string& s : settings)
    if (s[0] == '@')
      applied += std::string(applied.empty() ? "" : ", ") + "state " + s.substr(1);
    else if (s[0] == '%')
      applied += std::string(applied.empty() ? "" : ", ") + "stored " + s.substr(1);
  return true;
}

// ---- rows ----------------------------------------------------------------------------------------
struct CRow {
  std::string name;      // "os1 oversampling 1x" or the peer's label
  std::string key;       // our run's key; empty for a peer
  const CPeer* peer = nullptr;
  int32_t channels = 0;
  std::unique_ptr<CMeasuredPlugin> plugin;
  std::string skip;      // why it is not measured
  std::string applied;   // the settings as the plug-in reads them back
  std::string note;      // a failure or an oddity seen while measuring
  std::vector<double> cpuPerSecond;  // ns of CPU per second of audio, each repetition
  uint64_t otherThreadsNs = 0;       // CPU time of other threads during the measurements
  bool finite = true;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Our rows: one instance per run and channel count.
void addOurRows(const COptions& o, std::vector<CRow>& rows, std::string& bundleNote) {
  if (!exists(o.plugin)) {
    bundleNote = "no plug-in bundle at " + o.plugin + " (install the product, or give --plugin): our rows are skipped";
    return;
  }
  std::vector<CRun> runs = o.runs;
  if (o.allPrograms) {
    std::unique_ptr<CPluginInstance> probe;
    uint32_t id = 0;
    CParamInfo info;
    if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), probe)) {
      bundleNote = o.plugin + ": " + errorText(err) + ": our rows are skipped";
      return;
    }
    if (!probe->findParam(kProgram, id) || !paramInfoById(*probe, id, info) || info.stepCount < 1) {
      bundleNote = std::string("--all-programs: the plug-in has no \"") + kProgram + "\" list parameter";
    } else {
      for (int32_t k = 0; k <= info.stepCount; ++k) {
        std::string text;
        probe->paramText(id, static_cast<double>(k) / info.stepCount, text);
        runs.push_back({"p" + std::to_string(k), "program \"" + text + "\"", {std::string(kProgram) + "=" + text}});
      }
    }
  }
  for (const CRun& run : runs) {
    for (int32_t channels : o.channels) {
      CRow row;
      row.name = run.key + " " + run.title;
      row.key = run.key;
      row.channels = channels;
      std::unique_ptr<CPluginInstance> p;
      if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), p)) {
        row.skip = errorText(err);
        rows.push_back(std::move(row));
        continue;
      }
      CBusLayout layout;
      layout.input = layout.output = arrangementFor(channels);
      bool accepted = false;
      CProcessSetup setup;
      setup.sampleRate = kRate;
      setup.maxBlockSize = kBlock;
      if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
        row.skip = errorText(err);
      } else if (!accepted || channelCount(layout.input) != channels || channelCount(layout.output) != channels) {
        row.skip = "the plug-in offers " + arrangementName(layout.input) + " in and " + arrangementName(layout.output) +
                   " out instead";
      } else if (bvk::CError* err = p->setup(setup)) {
        row.skip = errorText(err);
      } else if (applySettings(*p, run.settings, row.skip, row.applied)) {
        if (bvk::CError* err = p->activate())
          row.skip = errorText(err);
        else
          row.plugin = std::make_unique<CVst3Measured>(std::move(p), channels);
      }
      rows.push_back(std::move(row));
    }
  }
}

// ---- measuring ---------------------------------------------------------------------------------------
// Noise for every channel, long enough for the warm-up and the measurement.
struct CSignal {
  int64_t warmupFrames = 0;
  int64_t measuredFrames = 0;
  std::vector<std::vector<float>> channels;
};

CSignal makeSignal(const COptions& o, int32_t channelCount) {
  CSignal s;
  const auto blocks = [](double seconds) {
    return static_cast<int64_t>(std::ceil(seconds * kRate / kBlock)) * kBlock;
  };
  s.warmupFrames = blocks(o.warmup);
  s.measuredFrames = blocks(o.seconds);
  s.channels.resize(static_cast<size_t>(channelCount));
  for (int32_t c = 0; c < channelCount; ++c) {
    std::mt19937 rng(1234u + static_cast<unsigned>(c));
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float>& v = s.channels[static_cast<size_t>(c)];
    v.resize(static_cast<size_t>(s.warmupFrames + s.measuredFrames));
    for (float& x : v) x = u(rng);
  }
  return s;
}

// One repetition of a row: warm-up, then the measured stretch.
void measure(CRow& row, const CSignal& signal, std::vector<std::vector<float>>& in,
             std::vector<std::vector<float>>& out) {
  const auto n = static_cast<size_t>(row.plugin->channels());
  std::vector<const float*> inPtr(n);
  std::vector<float*> outPtr(n);
  for (size_t c = 0; c < n; ++c) {
    inPtr[c] = in[c].data();
    outPtr[c] = out[c].data();
  }
  uint64_t cpuStart = 0, processStart = 0, threadStart = 0;
  const int64_t total = signal.warmupFrames + signal.measuredFrames;
  for (int64_t pos = 0; pos < total; pos += kBlock) {
    if (pos == signal.warmupFrames) {
      cpuStart = row.plugin->cpuNs();
      processStart = processCpuNs();
      threadStart = threadCpuNs();
    }
    for (size_t c = 0; c < n; ++c)
      std::memcpy(in[c].data(), signal.channels[c].data() + pos, sizeof(float) * static_cast<size_t>(kBlock));
    std::string why;
    if (!row.plugin->process(inPtr.data(), outPtr.data(), kBlock, why)) {
      row.note = "failed: " + why;
      row.plugin.reset();
      return;
    }
    for (size_t c = 0; c < n && row.finite; ++c)
      for (int32_t i = 0; i < kBlock; ++i)
        if (!std::isfinite(out[c][static_cast<size_t>(i)])) row.finite = false;
  }
  const uint64_t cpu = row.plugin->cpuNs() - cpuStart;
  const uint64_t processDelta = processCpuNs() - processStart;
  const uint64_t threadDelta = threadCpuNs() - threadStart;
  if (processDelta > threadDelta) row.otherThreadsNs += processDelta - threadDelta;
  row.cpuPerSecond.push_back(static_cast<double>(cpu) * kRate / static_cast<double>(signal.measuredFrames));
}

// ---- the first call after activation ----------------------------------------------------------------
// The first process call after activate against the steady ones, for one of our runs: per
// repetition a fresh instance is set up with the run's settings (set on its editing side
// before the activation, so that they also reach the processor as parameter changes with
// the first block, as a host that sends its values then does) and activated, then blocks
// of noise are processed; the figure is the thread CPU time (and the wall time) of the first call,
// and the median of calls 11 to 40. The same instance is then deactivated and activated
// again and measured the same way: its memory has been used, so that the difference
// between the two rounds is what a fresh instance's cold caches cost. For scale, calls 41
// to 45 of each round follow a pass over memory larger than the processor's caches: a
// steady call whose data and code all come from memory.
struct CFirstCall {
  std::string skip;
  std::vector<double> firstCpuMs, firstWallMs, steadyCpuMs;
  std::vector<double> againCpuMs, againWallMs, againSteadyCpuMs;
  std::vector<double> evictedCpuMs, evictedWallMs;
};

constexpr int32_t kSteadyCalls = 40, kEvictedCalls = 5;

// Writes a line of every 64 bytes of 64 MB, so that what the caches held is gone.
void evictCaches() {
  static std::vector<char> other(size_t(64) << 20);
  for (size_t k = 0; k < other.size(); k += 64) other[k] = static_cast<char>(other[k] + 1);
}

CFirstCall measureFirstCall(const COptions& o, const CRun& run, int32_t channels, const CSignal& signal) {
  CFirstCall r;
  for (int rep = 0; rep < o.repeats && r.skip.empty(); ++rep) {
    std::unique_ptr<CPluginInstance> p;
    if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), p)) {
      r.skip = errorText(err);
      break;
    }
    CBusLayout layout;
    layout.input = layout.output = arrangementFor(channels);
    bool accepted = false;
    CProcessSetup setup;
    setup.sampleRate = kRate;
    setup.maxBlockSize = kBlock;
    std::string applied;
    if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
      r.skip = errorText(err);
    } else if (bvk::CError* err = p->setup(setup)) {
      r.skip = errorText(err);
    } else if (applySettings(*p, run.settings, r.skip, applied)) {
      if (bvk::CError* err = p->activate()) r.skip = errorText(err);
    }
    if (!r.skip.empty()) break;
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(kBlock));
    std::vector<std::vector<float>> out(in);
    std::vector<const void*> inPtr;
    std::vector<void*> outPtr;
    for (int32_t c = 0; c < channels; ++c) {
      inPtr.push_back(in[static_cast<size_t>(c)].data());
      outPtr.push_back(out[static_cast<size_t>(c)].data());
    }
    for (int round = 0; round < 2 && r.skip.empty(); ++round) {
    if (round == 1) {
      p->deactivate();
      if (bvk::CError* err = p->activate()) {
        r.skip = errorText(err);
        break;
      }
    }
    std::vector<double>& firstCpu = round == 0 ? r.firstCpuMs : r.againCpuMs;
    std::vector<double>& firstWall = round == 0 ? r.firstWallMs : r.againWallMs;
    std::vector<double> steady;
    for (int32_t call = 0; call < kSteadyCalls + kEvictedCalls; ++call) {
      if (call >= kSteadyCalls) evictCaches();
      for (int32_t c = 0; c < channels; ++c)
        std::memcpy(in[static_cast<size_t>(c)].data(), signal.channels[static_cast<size_t>(c)].data() + call * kBlock,
                    sizeof(float) * static_cast<size_t>(kBlock));
      CProcessBlock block;
      block.frames = kBlock;
      block.input = inPtr.data();
      block.output = outPtr.data();
      block.position = static_cast<int64_t>(call) * kBlock;
      const uint64_t cpu0 = p->processStats().cpuNs;
      const auto wall0 = std::chrono::steady_clock::now();
      if (bvk::CError* err = p->process(block)) {
        r.skip = errorText(err);
        break;
      }
      const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
      const double cpuMs = static_cast<double>(p->processStats().cpuNs - cpu0) * 1e-6;
      if (call == 0) {
        firstCpu.push_back(cpuMs);
        firstWall.push_back(wallMs);
      } else if (call >= kSteadyCalls) {
        r.evictedCpuMs.push_back(cpuMs);
        r.evictedWallMs.push_back(wallMs);
      } else if (call >= 10) {
        steady.push_back(cpuMs);
      }
    }
    if (!steady.empty()) (round == 0 ? r.steadyCpuMs : r.againSteadyCpuMs).push_back(median(steady));
    }
    p->deactivate();
  }
  return r;
}

// ---- the report ---------------------------------------------------------------------------------------
void printHeader() {
  std::printf("  %-34s %3s %10s %12s %12s %12s %8s\n", "", "ch", "CPU ms/s", "per ch ms/s", "RTF/instance",
              "RTF/channel", "spread");
}

void printRow(const CRow& row, int repeats) {
  if (!row.skip.empty() || row.cpuPerSecond.empty()) {
    std::printf("  %-34s %3s  skipped: %s\n", row.name.c_str(), row.channels ? std::to_string(row.channels).c_str() : "-",
                !row.skip.empty() ? row.skip.c_str() : row.note.c_str());
    return;
  }
  const double ns = median(row.cpuPerSecond);
  const double lo = *std::min_element(row.cpuPerSecond.begin(), row.cpuPerSecond.end());
  const double hi = *std::max_element(row.cpuPerSecond.begin(), row.cpuPerSecond.end());
  const double rtf = 1e9 / ns;
  std::printf("  %-34s %3d %10.3f %12.3f %11s× %11s× %7.1f%%\n", row.name.c_str(), row.channels, ns * 1e-6,
              ns * 1e-6 / row.channels, grouped(rtf).c_str(), grouped(rtf * row.channels).c_str(),
              100.0 * (hi - lo) / ns);
  if (!row.finite) std::printf("  %-34s     note: the output was not finite\n", "");
  if (!row.note.empty()) std::printf("  %-34s     note: %s\n", "", row.note.c_str());
  const double measuredNs = ns * repeats;
  if (row.otherThreadsNs > 0.01 * measuredNs)
    std::printf("  %-34s     note: other threads of the process used %.1f ms of CPU meanwhile (not counted)\n", "",
                row.otherThreadsNs * 1e-6);
}

bool measured(const CRow& r) { return r.skip.empty() && !r.cpuPerSecond.empty() && r.note.empty(); }

int run(const COptions& o) {
  const std::string loadAtStart = loadAverage();
#ifndef TARNOBENCH_NO_LILV
  // Declared before the rows: the world outlives the instances made from it.
  std::unique_ptr<tarnobench::CLv2World> world;
#endif
  std::vector<CRow> rows;
  std::string bundleNote;
  addOurRows(o, rows, bundleNote);

  if (o.peers) {
#ifndef TARNOBENCH_NO_LILV
    world = std::make_unique<tarnobench::CLv2World>();
#endif
    for (const CPeer& peer : peers()) {
      CRow row;
      row.name = peer.label;
      row.peer = &peer;
#ifndef TARNOBENCH_NO_LILV
      std::vector<tarnobench::CLv2PortSetting> settings;
      for (const CPortSetting& s : peer.settings) settings.push_back({s.symbol, s.value});
      tarnobench::CLv2OpenResult opened = tarnobench::openLv2Plugin(*world, peer.uri, settings, kRate, kBlock);
      row.applied = opened.applied;
      if (opened.plugin) {
        row.channels = opened.plugin->channels();
        row.plugin = std::move(opened.plugin);
      } else {
        row.skip = opened.why;
        if (opened.name.empty()) row.skip += std::string(": install the Debian package ") + peer.package;
      }
#else
      row.skip = "built without lilv (Debian liblilv-dev)";
#endif
      rows.push_back(std::move(row));
    }
  }

  int32_t maxChannels = 1;
  for (const CRow& r : rows)
    if (r.plugin) maxChannels = std::max(maxChannels, r.plugin->channels());
  const CSignal signal = makeSignal(o, maxChannels);
  std::vector<std::vector<float>> in(static_cast<size_t>(maxChannels), std::vector<float>(kBlock));
  std::vector<std::vector<float>> out(static_cast<size_t>(maxChannels), std::vector<float>(kBlock));

  // Interleaved: every row once per repetition, so that changes of the machine's load
  // fall on all of them.
  for (int rep = 0; rep < o.repeats; ++rep) {
    std::fprintf(stderr, "plugin_host: repetition %d of %d\n", rep + 1, o.repeats);
    for (CRow& row : rows)
      if (row.plugin) measure(row, signal, in, out);
  }
  const std::string loadAtEnd = loadAverage();

  std::printf("Plug-in host benchmark: %.0f Hz, %d-sample blocks, white noise ±0.5, %.3g s warm-up then %.3g s "
              "measured,\nmedian of %d; thread CPU time around each process call only, FTZ/DAZ on.\n",
              kRate, kBlock, o.warmup, o.seconds, o.repeats);
  std::printf("Machine: %s, %ld CPUs; load average %s at the start, %s at the end.\n", cpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), loadAtStart.c_str(), loadAtEnd.c_str());
  std::printf("RTF: seconds of audio per second of CPU (per channel: times the channels). Spread: slowest\n"
              "minus fastest repetition, over the median.\n\n");

  std::printf("Ours: %s\n", o.plugin.c_str());
  if (!bundleNote.empty()) std::printf("  %s\n", bundleNote.c_str());
  printHeader();
  for (const CRow& r : rows)
    if (!r.peer) printRow(r, o.repeats);
  std::printf("\nPeers (LV2 through lilv):\n");
  if (!o.peers) std::printf("  left out (--no-peers)\n");
  if (std::any_of(rows.begin(), rows.end(), [](const CRow& r) { return r.peer != nullptr; })) printHeader();
  for (const CRow& r : rows)
    if (r.peer) printRow(r, o.repeats);

  std::printf("\nSettings as the plug-ins read them back:\n");
  for (const CRow& r : rows)
    if (!r.applied.empty() && (r.peer || r.channels == o.channels.front()))
      std::printf("  %-34s %s\n", r.peer ? r.name.c_str() : r.key.c_str(), r.applied.c_str());

  // The first call after activation, at the highest oversampling of our runs.
  const CRun* firstCallRun = nullptr;
  for (const CRun& run : o.runs)
    if (run.key == "os8") firstCallRun = &run;
  if (bundleNote.empty() && firstCallRun &&
      (o.only.empty() || std::find(o.only.begin(), o.only.end(), "os8") != o.only.end())) {
    std::printf("\nFirst process call after activate (%s, a fresh instance each repetition; median of %d):\n",
                firstCallRun->title.c_str(), o.repeats);
    std::printf("  %-34s %3s %12s %12s %12s %8s\n", "", "ch", "first CPU ms", "first wall ms", "steady CPU ms",
                "ratio");
    COptions callOptions = o;
    callOptions.warmup = 0.0;
    callOptions.seconds = static_cast<double>(kSteadyCalls + kEvictedCalls) * kBlock / kRate;
    const CSignal callSignal = makeSignal(callOptions, *std::max_element(o.channels.begin(), o.channels.end()));
    for (int32_t channels : o.channels) {
      const CFirstCall f = measureFirstCall(o, *firstCallRun, channels, callSignal);
      const std::string label = "os8 first call after activate";
      if (!f.skip.empty() || f.firstCpuMs.empty() || f.steadyCpuMs.empty()) {
        std::printf("  %-34s %3d  not measured: %s\n", label.c_str(), channels, f.skip.c_str());
        continue;
      }
      const double first = median(f.firstCpuMs), steady = median(f.steadyCpuMs);
      std::printf("  %-34s %3d %12.3f %12.3f %12.3f %8.2f\n", label.c_str(), channels, first, median(f.firstWallMs),
                  steady, first / steady);
      if (f.againCpuMs.empty() || f.againSteadyCpuMs.empty()) continue;
      const double again = median(f.againCpuMs), againSteady = median(f.againSteadyCpuMs);
      std::printf("  %-34s %3d %12.3f %12.3f %12.3f %8.2f\n", "os8 first call, activated again", channels, again,
                  median(f.againWallMs), againSteady, again / againSteady);
      if (f.evictedCpuMs.empty()) continue;
      const double evicted = median(f.evictedCpuMs);
      std::printf("  %-34s %3d %12.3f %12.3f %12.3f %8.2f\n", "os8 steady call, caches evicted", channels, evicted,
                  median(f.evictedWallMs), steady, evicted / steady);
    }
  }

  std::printf("\nOurs against each peer (our RTF per channel / the peer's; above 1 we are faster):\n");
  for (const CRow& peer : rows) {
    if (!peer.peer) continue;
    std::printf("  %-26s vs %-7s", peer.name.c_str(), peer.peer->compareWith);
    if (!measured(peer)) {
      std::printf(" no figure: the peer was not measured\n");
      continue;
    }
    const double peerPerChannel = 1e9 / median(peer.cpuPerSecond) * peer.channels;
    bool any = false;
    for (const CRow& ours : rows) {
      if (ours.peer || ours.key != peer.peer->compareWith || !measured(ours)) continue;
      const double oursPerChannel = 1e9 / median(ours.cpuPerSecond) * ours.channels;
      std::printf("  %d ch: %.2f", ours.channels, oursPerChannel / peerPerChannel);
      any = true;
    }
    std::printf("%s\n", any ? "" : " no figure: that run of ours was not measured");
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
