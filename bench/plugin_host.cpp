// The plug-in's speed and memory as a host sees them, side by side with LV2 peers in one
// run.
//
// A plain program rather than Google Benchmark cases: rows are measured interleaved (so
// that the shared machine's load falls on all of them alike) and the result is one
// report with ratios.
//
// Every row processes white noise (uniform, ±0.5, each channel its own) at 48 kHz in
// host blocks of one size. A row is one instance of ours, or as many instances of a peer
// as cover the row's channels (a stereo peer in pairs, with its mono plug-in for an odd
// channel; a mono peer one instance per channel), processed block after block as a host
// processes the plug-ins of one track. A measured run is a whole run of process calls
// timed with one read of the calling thread's CPU clock at each end (a clock read is a
// system call of about a microsecond, as dear as a short block's work: read around every
// call it would weigh on the cheap rows), with flush-to-zero and denormals-are-zero on
// during the calls. Each run lasts at least --min-cpu of CPU time (the number of blocks
// is found from the warm-up), every row gets --repeats runs, and a row whose spread
// stays above --spread gets more, up to --max-repeats. A row of ours and the peer rows
// compared with it are measured one right after the other in every round, in an order
// that rotates from round to round (the swept run's rows at the smallest and the largest
// block size with their peers' rows all together). The figure is the median; the
// spread (the interquartile range over the median) and the range (slowest minus fastest
// run, over the median) stand beside it. CPU time that a plug-in's own threads used
// meanwhile is reported apart when there is any.
//
// Ours: the product's bundle (default ~/.vst3/Tarnovelite.vst3), in the runs of the
// table below, each naming its parameter settings by title and value text as the
// plug-in shows them to a host. The run the peers are compared with (os1) is measured
// at every block size of --blocks, the others at 512 samples; every run at every
// channel count of --channels. Peers: the LV2 plug-ins of the table further down, at
// their defaults except the settings given there (set so that they work on the noise as
// ours does; the idle and light rows beside them keep the defaults under which they do
// less of it, as their own meters show), each
// at the block sizes and channel counts of the run it is compared with; the report
// shows the values of their main controls as they run. A missing bundle, peer or
// parameter skips its rows with a line saying why.
//
// Figures: CPU time per second of audio (ms/s), the same per channel and per block,
// and the real-time factor (seconds of audio per second of CPU) per channel; then the
// ratios against each peer (per channel, one figure per block size and channel count:
// the median of the rounds' ratios of the two measured side by side; from three
// channels on with the detectors each side runs), the fixed cost per block of ours and
// of each peer (the cost per block at the smallest block size less that of the same
// audio at the largest, from runs of one round, all timed back to back: the median of
// the rounds' figures), a mono instance's cost against a stereo one's, and the resident
// memory: what the first instance brings to a host and what our first and second editor
// add (both measured in a fresh process, this program run again), and what one more
// instance adds.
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
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/System/CError.h"
#include "bench/plugin_host/CMeasuredPlugin.h"
#include "bench/plugin_host/CResidentMemory.h"
#include "bench/plugin_host/CStoredValue.h"
#include "bench/plugin_host/CVst3Measured.h"
#include "bench/plugin_host/ErrorText.h"
#include "tools/host_editor/CEditorHost.h"
#include "tools/host/CHostSupport.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CStateFile.h"
#include "tools/host/CVst3Host.h"
#include "tools/host_editor/CXvfbServer.h"
#ifndef TARNOBENCH_NO_LILV
#include "bench/plugin_host/CLv2Peer.h"
#endif

namespace {

using namespace bvk::host;
using tarnobench::CMeasuredPlugin;
using tarnobench::errorText;

constexpr double kRate = 48000.0;
// The block size of the runs that are not swept, of the first-call rows and of the
// memory rows.
constexpr int32_t kBlock = 512;

// ---- our runs ---------------------------------------------------------------------------
// Settings are "Title=Text" (a parameter by its title, set from the plug-in's own text
// for the value), "@FILE" (a state or .vstpreset file) or "%key=number" (a stored value
// of the plug-in's own state, by its key in the saved preset, for settings that the
// plug-in does not show a host, such as the oversampling), applied in order. Titles and
// texts are those the plug-in shows a host (tarno-render --list prints them).
const char* const kProgram = "Program";                     // the program list's parameter
const char* const kDefaultPreset = "Default";               // the first factory preset
const char* const kHeavyPreset = "Mastering Compressor";  // a factory preset that costs most (4x)
// The oversampling setting: the stored key of the state and its values for 1x to 8x.
const char* const kOversampling = "%oversampling";
const char* const kOversamplingValues[] = {"1", "2", "3", "4"};
// The run the peers are compared with, measured at every block size.
const char* const kSweptRun = "os1";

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

// Each peer is set to work on the bench's noise (peaks at -6 dBFS, RMS -10.8 dBFS) as
// ours does, so that a row compares gain computation with gain computation; a peer at
// settings under which it does less such work (none, or a light touch) is listed as
// lighter, beside the working row, and its ratio is not like with like. Each peer's own
// gain-reduction meter is read after the warm-up, so that the report says what it does.
struct CPeer {
  const char* label;
  const char* stereoUri;  // null: the peer is mono only
  const char* monoUri;    // for one channel (and the odd one), or the mono peer
  const char* package;    // the Debian package that installs it
  std::vector<CPortSetting> settings;
  const char* compareWith;  // the key of our run it is compared with
  const char* about;        // what the settings make of the bench's signal
  std::vector<std::string> shown;  // control inputs whose values the report shows
  const char* meter;               // its gain-reduction meter (a control output; alternatives: "a|b")
  bool meterInDb;                  // the meter shows the reduction in dB (else the gain, linear)
  const char* detectors;           // how its instances detect the level of several channels
  bool lighter = false;            // less gain work on the bench's signal than ours (not like with like)
};

const std::vector<CPeer>& peers() {
  // Thresholds of the LSP plug-ins ("al", "th") are linear levels: 0.25119 is -12 dB.
  static const std::vector<CPeer> table = {
      {"LSP Compressor", "http://lsp-plug.in/plugins/lv2/compressor_stereo",
       "http://lsp-plug.in/plugins/lv2/compressor_mono", "lsp-plugins-lv2", {}, "os1",
       "its defaults: threshold -12 dB, 4:1, attack 20 ms, release 100 ms; compresses the noise",
       {"al", "cr", "at", "rt"}, "rlm", false, "a detector per stereo instance, on its pair's mid (its default)"},
      // As sound_curves sets it.
      {"ZamComp -20 dB 4:1", nullptr, "urn:zamaudio:ZamComp", "zam-plugins",
       {{"thr", "-20"}, {"rat", "4"}, {"att", "10"}, {"rel", "250"}}, "os1",
       "threshold -20 dB, 4:1, attack 10 ms, release 250 ms (as sound_curves sets it); compresses the noise",
       {"thr", "rat", "att", "rel"}, "gr", true, "a detector per channel (a mono instance each)"},
      {"ZamComp defaults (idle)", nullptr, "urn:zamaudio:ZamComp", "zam-plugins", {}, "os1",
       "its defaults: threshold 0 dB, above the noise's peaks, so it computes no gain: not like with like",
       {"thr", "rat", "att", "rel"}, "gr", true, "a detector per channel (a mono instance each)", true},
      // "ovs" selects the oversampling: "Full" oversamples the whole signal path (as
      // ours does), "Half" only the side-chain; 3L is the longer of its two
      // interpolation kernels.
      {"LSP Limiter 8x -12 dB", "http://lsp-plug.in/plugins/lv2/limiter_stereo",
       "http://lsp-plug.in/plugins/lv2/limiter_mono", "lsp-plugins-lv2",
       {{"ovs", "Full x8(3L)"}, {"th", "0.25119"}}, "os8",
       "8x oversampling of the whole path, threshold -12 dB; limits the noise's peaks", {"ovs", "th"}, "grlm_l|grlm",
       false, "a detector per stereo instance, its pair linked (its default)"},
      {"LSP Limiter 8x 0 dB (light)", "http://lsp-plug.in/plugins/lv2/limiter_stereo",
       "http://lsp-plug.in/plugins/lv2/limiter_mono", "lsp-plugins-lv2", {{"ovs", "Full x8(3L)"}}, "os8",
       "8x oversampling of the whole path, its default threshold 0 dB: it still limits the noise, lightly (its "
       "meter below; about a tenth of the reduction at -12 dB): not like with like",
       {"ovs", "th"}, "grlm_l|grlm", false, "a detector per stereo instance, its pair linked (its default)", true},
  };
  return table;
}

// ---- options -----------------------------------------------------------------------------
constexpr int kDefaultRepeats = 5;

const char* const usageText =
    "Usage: plugin_host [options]\n"
    "Measures the CPU time a VST 3 plug-in takes per second of audio, side by side with\n"
    "LV2 peers (through lilv), and the memory an instance takes, and prints real-time\n"
    "factors and ratios.\n"
    "\n"
    "  --plugin PATH        the plug-in bundle (default ~/.vst3/Tarnovelite.vst3)\n"
    "  --class NAME         the plug-in class (default: the first audio effect)\n"
    "  --channels LIST      channel counts of the rows (default 1,2,8)\n"
    "  --blocks LIST        block sizes of the os1 run and its peers (default\n"
    "                       16,32,64,128,512,2048; the other runs take 512)\n"
    "  --only KEYS          only these of our runs (comma-separated keys; default all)\n"
    "  --run KEY:SETTINGS   replace the settings of run KEY, or add a run; SETTINGS are\n"
    "                       separated by ';', each Title=Text, @STATE-FILE or\n"
    "                       %%key=number (a stored value of the state), e.g.\n"
    "                       --run \"os1:Gain=-6\" --run \"loud:@loud.vstpreset\"\n"
    "  --all-programs       add a run for every program of the \"Program\" parameter\n"
    "  --no-peers           leave the LV2 peers out\n"
    "  --min-cpu S          CPU seconds a measured run lasts at least (default 0.25)\n"
    "  --warmup S           audio processed before the first run (default 1)\n"
    "  --repeats N          runs of every row, interleaved (default %d)\n"
    "  --spread P           a row whose spread is above P percent gets more runs\n"
    "                       (default 3)\n"
    "  --max-repeats N      at most this many runs of a row (default 15)\n"
    "  --memory-instances N instances opened for the memory rows (default 8; 0 leaves\n"
    "                       them out, the first instance's and the editors' rows too)\n"
    "  --memory-only        only the memory rows\n"
    "  --no-editor          leave out the editors' memory rows (they need Xvfb)\n"
    "  --no-first-call      leave out the first call after activation\n"
    "  --help               this text\n"
    "Runs: os1, os2, os4, os8 (oversampling 1x to 8x on the default preset), default,\n"
    "heavy (a heavy factory preset). Peers: LSP Compressor and ZamComp (compared with\n"
    "os1) and LSP Limiter at 8x oversampling (compared with os8), each set to work on the\n"
    "noise as ours does, and ZamComp and the limiter also at their defaults, under which\n"
    "they do less gain reduction (none, or a light touch): not like with like. Each row of\n"
    "ours is measured right beside the peer rows compared with it, in an order that\n"
    "rotates every round, and a ratio is the median of the ratios of the rounds; the\n"
    "smallest and the largest block sizes of os1 and its peers are measured in one group,\n"
    "so that each round gives each of them a fixed cost per block. The first instance's\n"
    "and the editors' memory rows are measured in a fresh process each, this program run\n"
    "again with --memory-child (ours, or a peer's number); --memory-child ours:N opens N\n"
    "instances and no editor, for a heap profiler to watch.\n";

struct COptions {
  std::string plugin;
  std::string className;
  std::vector<int32_t> channels{1, 2, 8};
  std::vector<int32_t> blocks{16, 32, 64, 128, 512, 2048};
  std::vector<std::string> only;
  std::vector<CRun> runs = defaultRuns();
  bool allPrograms = false;
  bool peers = true;
  bool firstCall = true;
  double minCpu = 0.25;
  double warmup = 1.0;
  int repeats = kDefaultRepeats;
  double spread = 3.0;
  int maxRepeats = 15;
  int memoryInstances = 8;
  bool memoryOnly = false;
  bool editor = true;
  std::string memoryChild;  // set in the child that measures a first instance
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

// A comma-separated list of whole numbers from lo to hi.
bool parseCounts(const char* v, int32_t lo, int32_t hi, std::vector<int32_t>& out) {
  out.clear();
  for (const std::string& c : split(v, ',')) {
    double d = 0.0;
    if (!parseNumber(c.c_str(), d) || d != std::floor(d) || d < lo || d > hi) return false;
    out.push_back(static_cast<int32_t>(d));
  }
  return !out.empty();
}

// Returns -1 to go on, else the exit status.
int parseArgs(int argc, char** argv, COptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    double d = 0.0;
    if (a == "--help" || a == "-h") {
      std::printf(usageText, kDefaultRepeats);
      return 0;
    } else if (a == "--no-peers") {
      o.peers = false;
      continue;
    } else if (a == "--all-programs") {
      o.allPrograms = true;
      continue;
    } else if (a == "--no-first-call") {
      o.firstCall = false;
      continue;
    } else if (a == "--memory-only") {
      o.memoryOnly = true;
      continue;
    } else if (a == "--no-editor") {
      o.editor = false;
      continue;
    }
    if (!v) return usageError((a + " needs a value (or is unknown)").c_str());
    ++i;
    if (a == "--plugin") {
      o.plugin = v;
    } else if (a == "--class") {
      o.className = v;
    } else if (a == "--channels") {
      if (!parseCounts(v, 1, 16, o.channels)) return usageError("--channels takes counts of 1 to 16, e.g. 1,2,8");
    } else if (a == "--blocks") {
      if (!parseCounts(v, 1, maxHostBlock, o.blocks))
        return usageError("--blocks takes block sizes of 1 to 8192, e.g. 32,512");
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
    } else if (a == "--min-cpu") {
      if (!parseNumber(v, d) || d < 0.001 || d > 60) return usageError("--min-cpu takes 0.001 to 60");
      o.minCpu = d;
    } else if (a == "--warmup") {
      if (!parseNumber(v, d) || d < 0 || d > 60) return usageError("--warmup takes 0 to 60");
      o.warmup = d;
    } else if (a == "--repeats") {
      if (!parseNumber(v, d) || d != std::floor(d) || d < 1 || d > 99) return usageError("--repeats takes 1 to 99");
      o.repeats = static_cast<int>(d);
    } else if (a == "--spread") {
      if (!parseNumber(v, d) || d < 0 || d > 100) return usageError("--spread takes 0 to 100");
      o.spread = d;
    } else if (a == "--max-repeats") {
      if (!parseNumber(v, d) || d != std::floor(d) || d < 1 || d > 99) return usageError("--max-repeats takes 1 to 99");
      o.maxRepeats = static_cast<int>(d);
    } else if (a == "--memory-child") {
      o.memoryChild = v;
    } else if (a == "--memory-instances") {
      if (!parseNumber(v, d) || d != std::floor(d) || d < 0 || d > 64)
        return usageError("--memory-instances takes 0 to 64");
      o.memoryInstances = static_cast<int>(d);
    } else {
      return usageError(("unknown option " + a).c_str());
    }
  }
  o.maxRepeats = std::max(o.maxRepeats, o.repeats);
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

// The CPUs the process may run on, as taskset writes them ("0", "2-3").
std::string allowedCpus() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 18, "Cpus_allowed_list:") == 0) return line.substr(line.find_first_not_of(" \t", 18));
  return "unknown";
}

// Resident memory of the process, in bytes.
double residentBytes() {
  std::ifstream in("/proc/self/statm");
  double size = 0.0, resident = 0.0;
  in >> size >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The q-quantile (0..1) by linear interpolation between the sorted values.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// The interquartile range over the median, in percent.
double spreadPercent(const std::vector<double>& v) {
  if (v.size() < 2) return 0.0;
  return 100.0 * (quantile(v, 0.75) - quantile(v, 0.25)) / median(v);
}

double rangePercent(const std::vector<double>& v) {
  if (v.size() < 2) return 0.0;
  return 100.0 * (*std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) / median(v);
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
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
// One instance of a row and the channels of the row it processes.
struct CInstance {
  std::unique_ptr<CMeasuredPlugin> plugin;
  int32_t firstChannel = 0;
  std::vector<const float*> in;
  std::vector<float*> out;
  std::vector<std::vector<float>> outBuffers;
};

struct CRow {
  std::string name;  // "os1 oversampling 1x" or the peer's label
  std::string key;   // our run's key; empty for a peer
  const CPeer* peer = nullptr;
  int32_t channels = 0;
  int32_t block = kBlock;
  std::vector<CInstance> instances;
  std::string skip;     // why it is not measured
  std::string applied;  // the settings as the plug-in reads them back (a peer: its shown ports)
  std::string note;     // a failure or an oddity seen while measuring
  int64_t blocksPerRun = 0;
  int64_t position = 0;              // where the next block starts in the signal
  std::vector<double> cpuPerSecond;  // ns of CPU per second of audio, each run
  uint64_t otherThreadsNs = 0;       // CPU time of other threads during the runs
  bool finite = true;
  // A peer's own gain-reduction meter over a second of the signal after the warm-up, in
  // dB of reduction read after each block: the median and the most (none read: empty).
  std::vector<double> meterDb;
  std::string meterSymbol;

  bool ready() const { return skip.empty() && note.empty() && !instances.empty(); }
};

bool measured(const CRow& r) { return r.skip.empty() && r.note.empty() && !r.cpuPerSecond.empty(); }

// One instance of ours, set up, given the run's settings and active.
std::unique_ptr<CMeasuredPlugin> openOurs(const COptions& o, const CRun& run, int32_t channels, int32_t block,
                                          std::string& why, std::string& applied) {
  std::unique_ptr<CPluginInstance> p;
  if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), o.className.c_str(), p)) {
    why = errorText(err);
    return nullptr;
  }
  CBusLayout layout;
  layout.input = layout.output = arrangementFor(channels);
  bool accepted = false;
  CProcessSetup setup;
  setup.sampleRate = kRate;
  setup.maxBlockSize = block;
  if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
    why = errorText(err);
  } else if (!accepted || channelCount(layout.input) != channels || channelCount(layout.output) != channels) {
    why = "the plug-in offers " + arrangementName(layout.input) + " in and " + arrangementName(layout.output) +
          " out instead";
  } else if (bvk::CError* err = p->setup(setup)) {
    why = errorText(err);
  } else if (applySettings(*p, run.settings, why, applied)) {
    if (bvk::CError* err = p->activate())
      why = errorText(err);
    else
      return std::make_unique<tarnobench::CVst3Measured>(std::move(p), channels);
  }
  return nullptr;
}

// Our rows: one instance per run, channel count and block size.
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
    const std::vector<int32_t> blocks = run.key == kSweptRun ? o.blocks : std::vector<int32_t>{kBlock};
    for (int32_t block : blocks)
      for (int32_t channels : o.channels) {
        CRow row;
        row.name = run.key + " " + run.title;
        row.key = run.key;
        row.channels = channels;
        row.block = block;
        CInstance instance;
        instance.plugin = openOurs(o, run, channels, block, row.skip, row.applied);
        if (instance.plugin) row.instances.push_back(std::move(instance));
        rows.push_back(std::move(row));
      }
  }
}

#ifndef TARNOBENCH_NO_LILV
// A peer's instances for a row: stereo ones in pairs, a mono one for the odd channel (or
// one per channel for a mono peer).
void openPeerRow(tarnobench::CLv2World& world, const CPeer& peer, CRow& row) {
  std::vector<tarnobench::CLv2PortSetting> settings;
  for (const CPortSetting& s : peer.settings) settings.push_back({s.symbol, s.value});
  int32_t channel = 0;
  row.applied.clear();
  while (channel < row.channels) {
    const bool pair = peer.stereoUri && row.channels - channel >= 2;
    const char* uri = pair ? peer.stereoUri : peer.monoUri;
    if (!uri) {
      row.skip = "the peer has no mono plug-in for the odd channel";
      return;
    }
    tarnobench::CLv2OpenResult opened = tarnobench::openLv2Plugin(world, uri, settings, kRate, row.block, peer.shown);
    if (!opened.plugin) {
      row.skip = opened.why;
      if (opened.name.empty()) row.skip += std::string(": install the Debian package ") + peer.package;
      row.instances.clear();
      return;
    }
    if (row.applied.empty()) row.applied = opened.shown;
    CInstance instance;
    instance.firstChannel = channel;
    channel += opened.plugin->channels();
    instance.plugin = std::move(opened.plugin);
    row.instances.push_back(std::move(instance));
  }
}
#endif

// ---- measuring ---------------------------------------------------------------------------------------
// Noise for every channel, read block after block from the start again at its end.
struct CSignal {
  int64_t frames = 0;
  std::vector<std::vector<float>> channels;
};

constexpr int64_t kSignalFrames = int64_t(1) << 19;  // 10.9 s; a whole number of power-of-two blocks

CSignal makeSignal(int32_t channelCount) {
  CSignal s;
  s.frames = kSignalFrames;
  s.channels.resize(static_cast<size_t>(channelCount));
  for (int32_t c = 0; c < channelCount; ++c) {
    std::mt19937 rng(1234u + static_cast<unsigned>(c));
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float>& v = s.channels[static_cast<size_t>(c)];
    v.resize(static_cast<size_t>(s.frames));
    for (float& x : v) x = u(rng);
  }
  return s;
}

void prepareInstances(CRow& row) {
  for (CInstance& in : row.instances) {
    const auto n = static_cast<size_t>(in.plugin->channels());
    in.in.assign(n, nullptr);
    in.outBuffers.assign(n, std::vector<float>(static_cast<size_t>(row.block)));
    in.out.clear();
    for (auto& b : in.outBuffers) in.out.push_back(b.data());
  }
}

// Processes blocks blocks of the row (every instance, block after block); returns the
// calling thread's CPU time they took, read once before and once after, or 0 with the
// row's note set when a call failed.
uint64_t runBlocks(CRow& row, const CSignal& signal, int64_t blocks) {
  bool ok = true;
  const uint64_t process0 = processCpuNs();
  const uint64_t start = threadCpuNs();
  for (int64_t b = 0; b < blocks && ok; ++b) {
    if (row.position + row.block > signal.frames) row.position = 0;
    for (CInstance& in : row.instances) {
      for (size_t c = 0; c < in.in.size(); ++c)
        in.in[c] = signal.channels[static_cast<size_t>(in.firstChannel) + c].data() + row.position;
      std::string why;
      if (!in.plugin->process(in.in.data(), in.out.data(), row.block, why)) {
        row.note = "failed: " + why;
        ok = false;
        break;
      }
    }
    row.position += row.block;
  }
  const uint64_t cpu = threadCpuNs() - start;
  const uint64_t processDelta = processCpuNs() - process0;
  if (processDelta > cpu) row.otherThreadsNs += processDelta - cpu;
  // A plug-in whose state went wrong keeps giving what is not a number: its last block
  // shows it.
  for (const CInstance& in : row.instances)
    for (const auto& b : in.outBuffers)
      for (float x : b)
        if (!std::isfinite(x)) row.finite = false;
  return ok ? cpu : 0;
}

// The warm-up, which also finds the number of blocks of a measured run.
void warmUp(const COptions& o, CRow& row, const CSignal& signal) {
  prepareInstances(row);
  const int64_t warmBlocks = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(o.warmup * kRate / row.block)));
  uint64_t cpu = runBlocks(row, signal, warmBlocks);
  if (!row.note.empty()) return;
  // A short warm-up says little: one more stretch of at least a tenth of a run.
  int64_t blocks = warmBlocks;
  while (static_cast<double>(cpu) < 0.1e9 * o.minCpu) {
    const int64_t more = blocks;
    cpu += runBlocks(row, signal, more);
    blocks += more;
    if (!row.note.empty()) return;
  }
  const double perBlock = static_cast<double>(cpu) / static_cast<double>(blocks);
  row.blocksPerRun = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(o.minCpu * 1e9 / std::max(perBlock, 1.0))));
}

// A peer's gain-reduction meter (of its first instance), read after each block of a
// second of the signal.
void readMeter(CRow& row, const CSignal& signal) {
  if (!row.peer || !row.peer->meter || row.instances.empty() || !row.note.empty()) return;
  const int64_t blocks = std::max<int64_t>(1, static_cast<int64_t>(kRate) / row.block);
  std::string symbol;
  float v = 0.0f;
  for (const std::string& s : split(row.peer->meter, '|'))
    if (row.instances[0].plugin->controlOutput(s, v)) symbol = s;
  if (symbol.empty()) return;
  row.meterSymbol = symbol;
  for (int64_t b = 0; b < blocks; ++b) {
    runBlocks(row, signal, 1);
    if (!row.note.empty() || !row.instances[0].plugin->controlOutput(symbol, v)) return;
    const double reduction = row.peer->meterInDb ? std::fabs(static_cast<double>(v))
                                                  : -20.0 * std::log10(std::max(static_cast<double>(v), 1e-12));
    row.meterDb.push_back(reduction);
  }
}

// The rows measured side by side: each row of ours with the peer rows compared with it
// (the same block size and channel count), and every other row alone. The swept run's
// rows at the smallest and the largest block size of a channel count, with their peer
// rows, form one group: each round times both sizes of ours and of every peer back to
// back, so that the fixed cost per block of each comes from one round.
std::vector<std::vector<size_t>> measuredGroups(const std::vector<CRow>& rows, int32_t small, int32_t large) {
  std::vector<std::vector<size_t>> groups;
  std::vector<bool> placed(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].peer) continue;
    std::vector<size_t> group{i};
    for (size_t j = 0; j < rows.size(); ++j) {
      const CRow& r = rows[j];
      if (r.peer && !placed[j] && r.peer->compareWith == rows[i].key && r.channels == rows[i].channels &&
          r.block == rows[i].block) {
        group.push_back(j);
        placed[j] = true;
      }
    }
    groups.push_back(group);
  }
  for (size_t j = 0; j < rows.size(); ++j)
    if (rows[j].peer && !placed[j]) groups.push_back({j});
  if (small == large) return groups;
  const auto sweptAt = [&](const std::vector<size_t>& g, int32_t block) {
    const CRow& r = rows[g[0]];
    return !r.peer && r.key == kSweptRun && r.block == block;
  };
  for (size_t a = 0; a < groups.size(); ++a) {
    if (!sweptAt(groups[a], small)) continue;
    for (size_t b = 0; b < groups.size(); ++b) {
      if (!sweptAt(groups[b], large) || rows[groups[b][0]].channels != rows[groups[a][0]].channels) continue;
      groups[a].insert(groups[a].end(), groups[b].begin(), groups[b].end());
      groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b));
      if (b < a) --a;
      break;
    }
  }
  return groups;
}

void measure(CRow& row, const CSignal& signal) {
  const uint64_t cpu = runBlocks(row, signal, row.blocksPerRun);
  if (!row.note.empty()) return;
  const double seconds = static_cast<double>(row.blocksPerRun) * row.block / kRate;
  row.cpuPerSecond.push_back(static_cast<double>(cpu) / seconds);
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
// steady call whose data and code all come from memory. Each call is timed alone here
// (a clock read costs about a microsecond, far below these calls).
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
    std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(kBlock));
    std::vector<const void*> inPtr(static_cast<size_t>(channels));
    std::vector<void*> outPtr;
    for (int32_t c = 0; c < channels; ++c) outPtr.push_back(out[static_cast<size_t>(c)].data());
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
          inPtr[static_cast<size_t>(c)] = signal.channels[static_cast<size_t>(c)].data() + call * kBlock;
        CProcessBlock block;
        block.frames = kBlock;
        block.input = inPtr.data();
        block.output = outPtr.data();
        block.position = static_cast<int64_t>(call) * kBlock;
        const uint64_t cpu0 = threadCpuNs();
        const auto wall0 = std::chrono::steady_clock::now();
        if (bvk::CError* err = p->process(block)) {
          r.skip = errorText(err);
          break;
        }
        const double cpuMs = static_cast<double>(threadCpuNs() - cpu0) * 1e-6;
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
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

void printFirstCall(const COptions& o, const CSignal& signal) {
  const CRun* firstCallRun = nullptr;
  for (const CRun& run : o.runs)
    if (run.key == "os8") firstCallRun = &run;
  if (!firstCallRun) return;
  std::printf("\nFirst process call after activate (%s, %d-sample blocks, a fresh instance each repetition; median "
              "of %d):\n",
              firstCallRun->title.c_str(), kBlock, o.repeats);
  std::printf("  %-34s %3s %12s %12s %12s %8s\n", "", "ch", "first CPU ms", "first wall ms", "steady CPU ms", "ratio");
  for (int32_t channels : o.channels) {
    const CFirstCall f = measureFirstCall(o, *firstCallRun, channels, signal);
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

// ---- memory ---------------------------------------------------------------------------------------------
// The resident memory one more instance adds, measured first, in the fresh process (memory
// that measured rows gave back would otherwise be taken again unseen): one instance is
// opened (and run) first, so that what the first one brings (the module's code and
// shared data) is left out; then n more are opened, each processes a second of noise,
// and the growth of the process's resident memory is divided by n. Every instance stays
// open until the last row's figure is read.
struct CMemoryRow {
  std::string name;
  std::string skip;
  double bytesPerInstance = 0.0;
};

template <class Open>
CMemoryRow measureMemory(const std::string& name, int32_t n, const CSignal& signal, std::vector<CRow>& held,
                         Open open) {
  CMemoryRow r;
  r.name = name;
  auto add = [&]() {
    CRow row;
    row.block = kBlock;
    if (!open(row)) {
      r.skip = row.skip.empty() ? "could not be opened" : row.skip;
      return false;
    }
    prepareInstances(row);
    runBlocks(row, signal, static_cast<int64_t>(kRate) / kBlock);
    if (!row.note.empty()) r.skip = row.note;
    held.push_back(std::move(row));
    return r.skip.empty();
  };
  if (!add()) return r;
  const double before = residentBytes();
  for (int32_t i = 0; i < n; ++i)
    if (!add()) return r;
  r.bytesPerInstance = (residentBytes() - before) / n;
  return r;
}

#ifndef TARNOBENCH_NO_LILV
using CWorld = tarnobench::CLv2World;
#else
struct CWorld {};
#endif

std::vector<CMemoryRow> measureMemoryRows(const COptions& o, const CSignal& signal, bool oursThere, CWorld* world) {
  std::vector<CMemoryRow> rows;
  if (o.memoryInstances < 1) return rows;
  std::vector<CRow> held;
  const CRun* base = nullptr;
  for (const CRun& run : o.runs)
    if (run.key == kSweptRun) base = &run;
  if (oursThere && base) {
    rows.push_back(measureMemory("ours " + base->key + ", 2 ch", o.memoryInstances, signal, held, [&](CRow& row) {
      row.channels = 2;
      CInstance instance;
      std::string applied;
      instance.plugin = openOurs(o, *base, 2, kBlock, row.skip, applied);
      if (!instance.plugin) return false;
      row.instances.push_back(std::move(instance));
      return true;
    }));
  }
#ifndef TARNOBENCH_NO_LILV
  if (o.peers && world) {
    for (const CPeer& peer : peers()) {
      if (std::string(peer.compareWith) != kSweptRun || peer.lighter) continue;
      const int32_t channels = peer.stereoUri ? 2 : 1;
      rows.push_back(measureMemory(std::string(peer.label) + ", " + std::to_string(channels) + " ch",
                                   o.memoryInstances, signal, held, [&](CRow& row) {
                                     row.channels = channels;
                                     openPeerRow(*world, peer, row);
                                     return row.skip.empty();
                                   }));
    }
  }
#endif
  return rows;
}

// ---- the first instance and the editors, each in a fresh process -----------------------------
// What the first instance brings to a host: the module loaded and entered with its shared
// data, and one instance set up and run a second (2 channels, 512-sample blocks; ours in
// the os1 run). A child process measures it (this program run again with --memory-child):
// the resident memory before the module is loaded and after the second of noise. A
// peer's child makes its LV2 world (every installed plug-in's description) first, as
// the host has it before any plug-in is loaded. Ours then opens the instance's editor on
// a private Xvfb (the first editor: what it adds once it has been at rest for a while),
// then a second instance and its editor on the same run loop, as a DAW's editors share
// one (the second editor), and closes both (what stays).
constexpr double kEditorRestSeconds = 2.0;

struct CFreshRow {
  std::string name;
  std::string key;  // the child's figure: "first", "editor1", "editor2", "closed"
  std::string skip;
  bool measured = false;
  tarnobench::CResidentParts parts;
};

// One more instance of ours (os1, 2 channels), set up, active and run a second.
bool openOurRow(const COptions& o, const CSignal& signal, CRow& row) {
  const CRun* base = nullptr;
  for (const CRun& run : o.runs)
    if (run.key == kSweptRun) base = &run;
  if (!base) {
    row.skip = std::string("no run ") + kSweptRun;
    return false;
  }
  row.channels = 2;
  row.block = kBlock;
  CInstance instance;
  std::string applied;
  instance.plugin = openOurs(o, *base, 2, kBlock, row.skip, applied);
  if (!instance.plugin) return false;
  row.instances.push_back(std::move(instance));
  prepareInstances(row);
  runBlocks(row, signal, static_cast<int64_t>(kRate) / kBlock);
  return row.note.empty();
}

void say(const std::string& key, const tarnobench::CResidentParts& parts) {
  std::fputs(tarnobench::memoryLine(key, parts).c_str(), stdout);
  std::fflush(stdout);
}

// The child's editor rows: the first editor, a second instance's editor, both closed.
int measureEditors(CRow& first, const COptions& o, const CSignal& signal) {
  CXvfbServer server;
  if (!CXvfbServer::isAvailable() || !server.start()) {
    std::fprintf(stderr, "plugin_host: no Xvfb (%s): the editor rows are left out\n", server.failure().c_str());
    return 0;
  }
  // The plug-in's own windows go to the display the host names in DISPLAY.
  ::setenv("DISPLAY", server.display().c_str(), 1);
  auto plugin = [](CRow& row) -> CPluginInstance& {
    return static_cast<tarnobench::CVst3Measured&>(*row.instances[0].plugin).plugin();
  };
  tarnobench::CResidentParts before = tarnobench::residentParts();
  std::unique_ptr<CEditorHost> editor1, editor2;
  if (bvk::CError* err = plugin(first).openEditor(server.display().c_str(), editor1)) {
    std::fprintf(stderr, "plugin_host: the editor: %s\n", errorText(err).c_str());
    return 1;
  }
  editor1->runFor(kEditorRestSeconds);
  say("editor1", tarnobench::residentParts() - before);
  CRow second;
  if (!openOurRow(o, signal, second)) {
    std::fprintf(stderr, "plugin_host: a second instance: %s%s\n", second.skip.c_str(), second.note.c_str());
    return 1;
  }
  before = tarnobench::residentParts();
  if (bvk::CError* err = plugin(second).openEditor(server.display().c_str(), editor2, editor1.get())) {
    std::fprintf(stderr, "plugin_host: the second editor: %s\n", errorText(err).c_str());
    return 1;
  }
  editor2->runFor(kEditorRestSeconds);
  say("editor2", tarnobench::residentParts() - before);
  before = tarnobench::residentParts();
  editor2.reset();
  editor1.reset();
  say("closed", tarnobench::residentParts() - before);
  return 0;
}

// --memory-child ours[:COUNT]|N (N: a peer's number in peers()). With a count, ours opens
// that many instances in all, the further ones after the first one's figure, leaves the
// editors out and ends without releasing anything: a process for a heap profiler, whose
// "leaked" memory is then what the instances hold, e.g.
//   heaptrack ./plugin_host --memory-child ours:3
int runMemoryChild(const COptions& o) {
  const CSignal signal = makeSignal(2);
  CRow row;
  if (o.memoryChild.compare(0, 4, "ours") == 0) {
    double count = 1.0;
    if (o.memoryChild.size() > 4 && (o.memoryChild[4] != ':' || !parseNumber(o.memoryChild.c_str() + 5, count) ||
                                     count < 1 || count > 64 || count != std::floor(count)))
      return 2;
    const tarnobench::CResidentParts before = tarnobench::residentParts();
    if (!openOurRow(o, signal, row)) {
      std::fprintf(stderr, "plugin_host: %s%s\n", row.skip.c_str(), row.note.c_str());
      return 1;
    }
    say("first", tarnobench::residentParts() - before);
    if (o.memoryChild.size() > 4) {
      std::vector<CRow> more(static_cast<size_t>(count) - 1);
      for (CRow& r : more)
        if (!openOurRow(o, signal, r)) return 1;
      std::fflush(stdout);
      _exit(0);
    }
    return o.editor ? measureEditors(row, o, signal) : 0;
  }
#ifndef TARNOBENCH_NO_LILV
  double d = 0.0;
  if (!parseNumber(o.memoryChild.c_str(), d) || d < 0 || d >= static_cast<double>(peers().size())) return 2;
  const CPeer& peer = peers()[static_cast<size_t>(d)];
  tarnobench::CLv2World world;
  const tarnobench::CResidentParts before = tarnobench::residentParts();
  row.channels = peer.stereoUri ? 2 : 1;
  row.block = kBlock;
  openPeerRow(world, peer, row);
  if (!row.skip.empty()) {
    std::fprintf(stderr, "plugin_host: %s\n", row.skip.c_str());
    return 1;
  }
  prepareInstances(row);
  runBlocks(row, signal, static_cast<int64_t>(kRate) / kBlock);
  say("first", tarnobench::residentParts() - before);
  return 0;
#else
  return 2;
#endif
}

// Runs the child for ours (or a peer's number) and reads its figures into rows.
void measureFresh(const COptions& o, const std::string& who, const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& figures, std::vector<CFreshRow>& rows) {
  std::vector<std::string> args = {"--plugin", o.plugin, "--memory-child", who};
  if (!o.className.empty()) args.insert(args.end(), {"--class", o.className});
  if (!o.editor) args.push_back("--no-editor");
  std::string output;
  const bool ran = tarnobench::runSelf(args, output);
  std::istringstream lines(output);
  std::string line, key;
  tarnobench::CResidentParts parts;
  std::vector<CFreshRow> found;
  for (const auto& figure : figures) found.push_back(CFreshRow{name + ", " + figure.second, figure.first, "", false, {}});
  while (std::getline(lines, line))
    if (tarnobench::parseMemoryLine(line, key, parts))
      for (CFreshRow& r : found)
        if (r.key == key) {
          r.parts = parts;
          r.measured = true;
        }
  for (CFreshRow& r : found) {
    if (!r.measured) r.skip = ran ? "not measured (no Xvfb, or --no-editor)" : "the child process failed";
    if (r.measured || r.key == "first" || (ran && o.editor)) rows.push_back(r);
  }
}

std::vector<CFreshRow> measureFreshRows(const COptions& o, bool oursThere) {
  std::vector<CFreshRow> rows;
  if (o.memoryInstances < 1) return rows;
  if (oursThere)
    measureFresh(o, "ours", std::string("ours ") + kSweptRun,
                 {{"first", "the first instance, 2 ch"},
                  {"editor1", "its editor, the first one opened"},
                  {"editor2", "a second instance's editor"},
                  {"closed", "both editors closed again"}},
                 rows);
#ifndef TARNOBENCH_NO_LILV
  if (o.peers)
    for (size_t k = 0; k < peers().size(); ++k) {
      const CPeer& peer = peers()[k];
      if (std::string(peer.compareWith) != kSweptRun || peer.lighter || !peer.stereoUri) continue;
      measureFresh(o, std::to_string(k), peer.label, {{"first", "the first instance, 2 ch"}}, rows);
    }
#endif
  return rows;
}

void printMemory(const COptions& o, const std::vector<CFreshRow>& fresh, const std::vector<CMemoryRow>& rows) {
  if (rows.empty() && fresh.empty()) return;
  const double mib = 1024.0 * 1024.0;
  std::printf("\nResident memory (MiB; 512-sample blocks). What the first instance brings to a host and what our\n"
              "editors add, each measured in a fresh process (the module loaded, one instance set up and run 1 s;\n"
              "an editor at rest after %.0f s on a private Xvfb), with its heap, anonymous mappings and mapped files:\n",
              kEditorRestSeconds);
  for (const CFreshRow& r : fresh) {
    if (!r.skip.empty())
      std::printf("  %-52s skipped: %s\n", r.name.c_str(), r.skip.c_str());
    else
      std::printf("  %-52s %8.2f   (heap %.2f, anonymous %.2f, files %.2f)\n", r.name.c_str(), r.parts.total() / mib,
                  r.parts.heap / mib, r.parts.anonymous / mib, r.parts.files / mib);
  }
  std::printf("One more instance (the mean over %d instances opened after a first one, in this process):\n",
              o.memoryInstances);
  for (const CMemoryRow& r : rows) {
    if (!r.skip.empty())
      std::printf("  %-52s skipped: %s\n", r.name.c_str(), r.skip.c_str());
    else
      std::printf("  %-52s %8.2f\n", r.name.c_str(), r.bytesPerInstance / mib);
  }
}

// ---- the report ---------------------------------------------------------------------------------------
void printHeader() {
  std::printf("  %-30s %5s %3s %9s %9s %8s %11s %7s %7s %4s\n", "", "block", "ch", "CPU ms/s", "ms/s/ch", "us/block",
              "RTF/channel", "spread", "range", "runs");
}

void printRow(const CRow& row) {
  if (!row.skip.empty() || row.cpuPerSecond.empty()) {
    std::printf("  %-30s %5d %3s  skipped: %s\n", row.name.c_str(), row.block,
                row.channels ? std::to_string(row.channels).c_str() : "-",
                !row.skip.empty() ? row.skip.c_str() : row.note.c_str());
    return;
  }
  const double ns = median(row.cpuPerSecond);
  const double perBlockUs = ns * 1e-3 * row.block / kRate;
  std::printf("  %-30s %5d %3d %9.3f %9.3f %8.2f %10s× %6.1f%% %6.1f%% %4zu\n", row.name.c_str(), row.block,
              row.channels, ns * 1e-6, ns * 1e-6 / row.channels, perBlockUs, grouped(1e9 / ns * row.channels).c_str(),
              spreadPercent(row.cpuPerSecond), rangePercent(row.cpuPerSecond), row.cpuPerSecond.size());
  if (!row.finite) std::printf("  %-30s     note: the output was not finite\n", "");
  if (!row.note.empty()) std::printf("  %-30s     note: %s\n", "", row.note.c_str());
  double measuredNs = 0.0;
  for (double v : row.cpuPerSecond) measuredNs += v * static_cast<double>(row.blocksPerRun) * row.block / kRate;
  if (row.otherThreadsNs > 0.01 * measuredNs)
    std::printf("  %-30s     note: other threads of the process used %.1f ms of CPU meanwhile (not counted)\n", "",
                row.otherThreadsNs * 1e-6);
}

const CRow* findRow(const std::vector<CRow>& rows, const std::string& key, const CPeer* peer, int32_t channels,
                    int32_t block) {
  for (const CRow& r : rows)
    if (r.peer == peer && (peer || r.key == key) && r.channels == channels && r.block == block && measured(r)) return &r;
  return nullptr;
}

// ns of CPU per second of audio and channel.
double perChannel(const CRow& r) { return median(r.cpuPerSecond) / r.channels; }

// The peer's CPU time per channel over ours: the median of the ratios of the rounds, in
// each of which the two were measured side by side (the ratio of the medians when a
// row missed a round).
double pairedRatio(const CRow& theirs, const CRow& ours) {
  if (theirs.cpuPerSecond.size() != ours.cpuPerSecond.size()) return perChannel(theirs) / perChannel(ours);
  std::vector<double> ratios;
  for (size_t k = 0; k < ours.cpuPerSecond.size(); ++k)
    ratios.push_back((theirs.cpuPerSecond[k] / theirs.channels) / (ours.cpuPerSecond[k] / ours.channels));
  return median(ratios);
}

void printRatios(const COptions& o, const std::vector<CRow>& rows) {
  std::printf("\nOurs against each peer, per channel (the peer's CPU time per channel over ours, the median of the "
              "rounds'\nratios, each round measuring the two side by side; above 1 we are faster; a peer marked "
              "idle or light\ndoes less gain reduction on the noise than ours, not like with like; from 3 channels "
              "on, ours detects\nthe level once for all of them, linked, where each peer instance detects its own):\n");
  std::printf("  %-28s %-7s %3s", "block:", "", "ch");
  for (int32_t b : o.blocks) std::printf(" %7d", b);
  std::printf("\n");
  // Beside a row of more than two channels: how many detectors each side runs.
  auto detectors = [&](const CPeer& peer, int32_t channels, int32_t block) {
    const CRow* theirs = findRow(rows, "", &peer, channels, block);
    if (channels <= 2 || !theirs) return;
    std::printf("  %-28s    %d ch detectors: ours 1, linked over the %d channels; theirs %zu, %s\n", "", channels,
                channels, theirs->instances.size(), peer.detectors);
  };
  auto ratio = [&](const CPeer& peer, int32_t channels, int32_t block) {
    const CRow* theirs = findRow(rows, "", &peer, channels, block);
    const CRow* ours = findRow(rows, peer.compareWith, nullptr, channels, block);
    if (!theirs || !ours) return std::string("-");
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", pairedRatio(*theirs, *ours));
    return std::string(text);
  };
  for (const CPeer& peer : peers()) {
    if (std::string(peer.compareWith) != kSweptRun) continue;
    for (int32_t channels : o.channels) {
      std::printf("  %-28s vs %-4s %3d", peer.label, peer.compareWith, channels);
      for (int32_t b : o.blocks) std::printf(" %7s", ratio(peer, channels, b).c_str());
      std::printf("\n");
      detectors(peer, channels, o.blocks.back());
    }
  }
  for (const CPeer& peer : peers()) {
    if (std::string(peer.compareWith) == kSweptRun) continue;
    std::printf("  %-28s vs %-4s at %d:", peer.label, peer.compareWith, kBlock);
    for (int32_t channels : o.channels) std::printf("  %d ch: %s", channels, ratio(peer, channels, kBlock).c_str());
    std::printf("\n");
    for (int32_t channels : o.channels) detectors(peer, channels, kBlock);
  }
}

// The fixed cost per block (us) of each round: the CPU time per block at the small block
// size less the time the same audio takes in blocks of the large size, from the two runs
// of one round; the rounds' figures in the order of the runs (empty when the two rows
// missed different rounds).
std::vector<double> fixedCosts(const CRow& small, const CRow& large) {
  std::vector<double> us;
  if (small.cpuPerSecond.size() != large.cpuPerSecond.size()) return us;
  for (size_t k = 0; k < small.cpuPerSecond.size(); ++k)
    us.push_back((small.cpuPerSecond[k] - large.cpuPerSecond[k]) * 1e-3 * small.block / kRate);
  return us;
}

void printFixedCost(const COptions& o, const std::vector<CRow>& rows) {
  const int32_t small = *std::min_element(o.blocks.begin(), o.blocks.end());
  const int32_t large = *std::max_element(o.blocks.begin(), o.blocks.end());
  if (small == large) return;
  std::printf("\nFixed cost per block, in pairs: the CPU time per block at %d samples less that of the same audio in "
              "blocks of %d,\nof ours and of each peer, all four runs timed back to back in every round; the median "
              "of the rounds'\nfigures (us), and the median of the rounds' peer/ours ratios:\n",
              small, large);
  const auto rowsOf = [&](const std::string& key, const CPeer* peer, int32_t channels, std::vector<double>& us) {
    const CRow* a = findRow(rows, key, peer, channels, small);
    const CRow* b = findRow(rows, key, peer, channels, large);
    us = a && b ? fixedCosts(*a, *b) : std::vector<double>();
    return !us.empty();
  };
  for (const CPeer& peer : peers()) {
    if (std::string(peer.compareWith) != kSweptRun) continue;
    std::printf("  %-28s", peer.label);
    for (int32_t channels : o.channels) {
      std::vector<double> ours, theirs;
      if (!rowsOf(kSweptRun, nullptr, channels, ours) || !rowsOf("", &peer, channels, theirs) ||
          ours.size() != theirs.size()) {
        std::printf("   %d ch: -", channels);
        continue;
      }
      std::vector<double> ratios;
      for (size_t k = 0; k < ours.size(); ++k)
        if (ours[k] > 0.0) ratios.push_back(theirs[k] / ours[k]);
      char ratio[32] = "-";
      if (ratios.size() == ours.size()) std::snprintf(ratio, sizeof(ratio), "%.2f", median(ratios));
      std::printf("   %d ch: ours %.2f, peer %.2f (%s)", channels, median(ours), median(theirs), ratio);
    }
    std::printf("\n");
  }
}

void printMonoStereo(const COptions& o, const std::vector<CRow>& rows) {
  std::printf("\nA mono instance's CPU time against a stereo one's (ours, %s):\n  ", kSweptRun);
  for (int32_t b : o.blocks) {
    const CRow* mono = findRow(rows, kSweptRun, nullptr, 1, b);
    const CRow* stereo = findRow(rows, kSweptRun, nullptr, 2, b);
    if (!mono || !stereo)
      std::printf(" %d: -", b);
    else
      std::printf(" %d: %.0f%%", b, 100.0 * median(mono->cpuPerSecond) / median(stereo->cpuPerSecond));
  }
  std::printf("\n");
}

int run(const COptions& o) {
  const std::string loadAtStart = loadAverage();
#ifndef TARNOBENCH_NO_LILV
  // Declared before the rows: the world outlives the instances made from it.
  std::unique_ptr<tarnobench::CLv2World> world;
#endif
  const bool oursThere = exists(o.plugin);
  // First, before this process holds anything of the plug-ins: the children.
  const std::vector<CFreshRow> freshRows = measureFreshRows(o, oursThere);
  int32_t signalChannels = 2;
  for (int32_t c : o.channels) signalChannels = std::max(signalChannels, c);
  const CSignal signal = makeSignal(signalChannels);
#ifndef TARNOBENCH_NO_LILV
  if (o.peers) world = std::make_unique<tarnobench::CLv2World>();
  const std::vector<CMemoryRow> memoryRows = measureMemoryRows(o, signal, oursThere, world.get());
#else
  const std::vector<CMemoryRow> memoryRows = measureMemoryRows(o, signal, oursThere, nullptr);
#endif
  if (o.memoryOnly) {
    std::printf("Plug-in host benchmark, the memory rows only: %s\n", o.plugin.c_str());
    std::printf("Machine: %s, %ld CPUs; load average %s at the start, %s at the end.\n", cpuModel().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), loadAtStart.c_str(), loadAverage().c_str());
    printMemory(o, freshRows, memoryRows);
    return 0;
  }

  std::vector<CRow> rows;
  std::string bundleNote;
  addOurRows(o, rows, bundleNote);

  if (o.peers) {
    for (const CPeer& peer : peers()) {
      const bool swept = std::string(peer.compareWith) == kSweptRun;
      if (!o.only.empty() && std::find(o.only.begin(), o.only.end(), peer.compareWith) == o.only.end()) continue;
      const std::vector<int32_t> blocks = swept ? o.blocks : std::vector<int32_t>{kBlock};
      for (int32_t block : blocks)
        for (int32_t channels : o.channels) {
          CRow row;
          row.name = peer.label;
          row.peer = &peer;
          row.channels = channels;
          row.block = block;
#ifndef TARNOBENCH_NO_LILV
          openPeerRow(*world, peer, row);
#else
          row.skip = "built without lilv (Debian liblilv-dev)";
#endif
          rows.push_back(std::move(row));
        }
    }
  }

  std::fprintf(stderr, "plugin_host: warming up %zu rows\n", rows.size());
  for (CRow& row : rows)
    if (row.ready()) {
      warmUp(o, row, signal);
      readMeter(row, signal);
    }
  // Interleaved: every row once per round, so that changes of the machine's load fall on
  // all of them; each row of ours right beside the peer rows compared with it, so that
  // each such pair of runs sees the same machine, in an order that rotates from round to
  // round (no row is always the first after another group's); then further rounds of the
  // groups in which a row's spread is still wide, every row of the group again.
  const std::vector<std::vector<size_t>> groups = measuredGroups(
      rows, *std::min_element(o.blocks.begin(), o.blocks.end()), *std::max_element(o.blocks.begin(), o.blocks.end()));
  for (int rep = 0; rep < o.maxRepeats; ++rep) {
    int32_t count = 0;
    for (const std::vector<size_t>& group : groups) {
      std::vector<size_t> ready;
      for (size_t i : group)
        if (rows[i].ready()) ready.push_back(i);
      bool more = rep < o.repeats;
      for (size_t i : ready) more = more || spreadPercent(rows[i].cpuPerSecond) > o.spread;
      if (ready.empty() || !more) continue;
      for (size_t k = 0; k < ready.size(); ++k)
        measure(rows[ready[(k + static_cast<size_t>(rep)) % ready.size()]], signal);
      count += static_cast<int32_t>(ready.size());
    }
    if (count == 0) break;
    std::fprintf(stderr, "plugin_host: round %d: %d rows\n", rep + 1, count);
  }
  const std::string loadAtEnd = loadAverage();

  std::printf("Plug-in host benchmark: %.0f Hz, white noise ±0.5; each measured run at least %.3g s of CPU, timed "
              "with\none thread CPU clock read at each end; %d runs a row, interleaved, up to %d while the spread "
              "is above %.3g%%;\nthe median is shown. FTZ/DAZ on during the calls.\n",
              kRate, o.minCpu, o.repeats, o.maxRepeats, o.spread);
  std::printf("Machine: %s, %ld CPUs, this process on CPUs %s; load average %s at the start, %s at the end.\n",
              cpuModel().c_str(), sysconf(_SC_NPROCESSORS_ONLN), allowedCpus().c_str(), loadAtStart.c_str(),
              loadAtEnd.c_str());
  std::printf("RTF: seconds of audio per second of CPU, times the channels. Spread: the interquartile range of the\n"
              "runs over the median; range: slowest minus fastest run, over the median.\n\n");

  std::printf("Ours: %s\n", o.plugin.c_str());
  if (!bundleNote.empty()) std::printf("  %s\n", bundleNote.c_str());
  printHeader();
  for (const CRow& r : rows)
    if (!r.peer) printRow(r);
  std::printf("\nPeers (LV2 through lilv; a stereo peer in pairs, a mono one per channel):\n");
  if (!o.peers) std::printf("  left out (--no-peers)\n");
  if (std::any_of(rows.begin(), rows.end(), [](const CRow& r) { return r.peer != nullptr; })) printHeader();
  for (const CRow& r : rows)
    if (r.peer) printRow(r);

  std::printf("\nSettings as the plug-ins read them back:\n");
  std::vector<std::string> shown;
  for (const CRow& r : rows) {
    const std::string who = r.peer ? r.name : r.key;
    if (r.applied.empty() || std::find(shown.begin(), shown.end(), who) != shown.end()) continue;
    shown.push_back(who);
    std::printf("  %-34s %s\n", who.c_str(), r.applied.c_str());
    if (r.peer) std::printf("  %-34s %s\n", "", r.peer->about);
    if (r.peer && !r.meterDb.empty())
      std::printf("  %-34s its own meter (%s), read after each block of a second of the noise: %.1f dB of gain "
                  "reduction, at most %.1f\n",
                  "", r.meterSymbol.c_str(), median(r.meterDb), *std::max_element(r.meterDb.begin(), r.meterDb.end()));
  }

  printRatios(o, rows);
  printFixedCost(o, rows);
  printMonoStereo(o, rows);
  printMemory(o, freshRows, memoryRows);
  rows.clear();
  if (bundleNote.empty() && o.firstCall &&
      (o.only.empty() || std::find(o.only.begin(), o.only.end(), "os8") != o.only.end()))
    printFirstCall(o, signal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  COptions options;
  const int status = parseArgs(argc, argv, options);
  if (status >= 0) return status;
  if (!options.memoryChild.empty()) return runMemoryChild(options);
  return run(options);
}
