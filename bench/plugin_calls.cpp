// A fixed run of process calls of one instance of a VST 3 plug-in, for instruction
// counts (callgrind) and profiles (perf), which depend on the work done and not on the
// load of the machine: the calls after the warm-up go through runCalls alone, so that
//
//   valgrind --tool=callgrind --toggle-collect='*runCalls*' ./build-bench/bench/plugin_calls --block 32
//
// counts the calls and nothing else (divide by the calls or the samples it prints).
// --lv2 URI runs one of the LV2 peers of plugin_host the same way (its instance covering
// the channels, --port settings as plugin_host applies them), for the peers' figures
// under the same measurement. --versus BUNDLE sets another build of the bundle against
// the one of --plugin in the same process: short runs of each in turn on one core, whose
// ratios a loaded machine moves far less than it moves two runs of plugin_host.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "bench/plugin_host/CMeasuredPlugin.h"
#include "bench/plugin_host/CStoredValue.h"
#include "bench/plugin_host/ErrorText.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"
#ifndef TARNOBENCH_NO_LILV
#include "bench/plugin_host/CLv2Peer.h"
#endif

using namespace bvk::host;

namespace {

struct COptions {
  std::string plugin;
  int32_t channels = 2;
  int32_t block = 32;
  double seconds = 1.0;
  double warmup = 0.5;
  std::vector<std::string> params;  // Title=normalised value
  std::string oversampling = "1";   // the stored oversampling value (os1 of plugin_host), "" as it is
  std::string lv2;                  // an LV2 plug-in's URI instead of the bundle
  std::vector<std::string> ports;   // its control settings: symbol=value (a number or a scale point's label)
  std::string versus;               // another build's bundle, measured against --plugin in turns
  int32_t rounds = 200;             // the turns of each with --versus
  bool secondsGiven = false;
};

void usage() {
  std::printf(
      "Usage: plugin_calls [--plugin PATH] [--channels N] [--block N] [--seconds S] [--warmup S]\n"
      "                    [--oversampling 1|2|3|4|-] [--param TITLE=NORMALISED]...\n"
      "       plugin_calls --lv2 URI [--port SYMBOL=VALUE]... [--channels N] [--block N] [--seconds S]\n"
      "       plugin_calls --plugin PATH --versus OTHER [--rounds N] [--channels N] [--block N] [--seconds S]\n"
      "Processes S seconds of noise (48 kHz) in blocks of N samples through one instance, after\n"
      "a warm-up, the measured calls inside runCalls (a function of its own for callgrind's\n"
      "--toggle-collect='*runCalls*'); prints the calls and samples, and the thread's CPU time they took. The oversampling is the stored\n"
      "value plugin_host's runs set (1 for 1x, its os1 run, by default; - leaves the plug-in's own).\n"
      "With --lv2, the LV2 plug-in of the URI (its channels the given count) with the control\n"
      "settings of --port, as plugin_host runs its peers. With --versus, the two bundles (two\n"
      "builds of one plug-in) in one process, each set up as above: N rounds (200) of a run of S\n"
      "seconds (0.02 here) of each, in turns whose order alternates; prints each one's median CPU\n"
      "time per second of audio and the median of the rounds' ratios, OTHER's over PATH's (above 1:\n"
      "PATH is faster), with their quartiles.\n");
}

bool parse(int argc, char** argv, COptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help") {
      usage();
      std::exit(0);
    } else if (a == "--plugin" && (v = next())) {
      o.plugin = v;
    } else if (a == "--channels" && (v = next())) {
      o.channels = std::atoi(v);
    } else if (a == "--block" && (v = next())) {
      o.block = std::atoi(v);
    } else if (a == "--seconds" && (v = next())) {
      o.seconds = std::atof(v);
      o.secondsGiven = true;
    } else if (a == "--warmup" && (v = next())) {
      o.warmup = std::atof(v);
    } else if (a == "--oversampling" && (v = next())) {
      o.oversampling = std::string(v) == "-" ? "" : v;
    } else if (a == "--param" && (v = next())) {
      o.params.push_back(v);
    } else if (a == "--lv2" && (v = next())) {
      o.lv2 = v;
    } else if (a == "--port" && (v = next())) {
      o.ports.push_back(v);
    } else if (a == "--versus" && (v = next())) {
      o.versus = v;
    } else if (a == "--rounds" && (v = next())) {
      o.rounds = std::atoi(v);
    } else {
      usage();
      return false;
    }
  }
  if (o.plugin.empty()) o.plugin = defaultPluginBundle();
  if (!o.versus.empty() && !o.secondsGiven) o.seconds = 0.02;
  if (!o.versus.empty() && (!o.lv2.empty() || o.rounds < 1)) {
    usage();
    return false;
  }
  return o.channels >= 1 && o.channels <= 8 && o.block >= 1 && o.block <= maxHostBlock;
}

struct CRun {
  CPluginInstance* plugin = nullptr;
  tarnobench::CMeasuredPlugin* peer = nullptr;  // instead of plugin: an LV2 peer
  std::vector<std::vector<float>> signal;
  std::vector<std::vector<float>> out;
  std::vector<const float*> inPtr;
  std::vector<float*> outPtr;
  size_t position = 0;
};

bool oneCall(CRun& r, int32_t block) {
  if (r.position + static_cast<size_t>(block) > r.signal[0].size()) r.position = 0;
  for (size_t c = 0; c < r.signal.size(); ++c) r.inPtr[c] = r.signal[c].data() + r.position;
  CProcessBlock b;
  b.frames = block;
  b.input = reinterpret_cast<const void* const*>(r.inPtr.data());
  b.output = reinterpret_cast<void* const*>(r.outPtr.data());
  r.position += static_cast<size_t>(block);
  if (r.peer) {
    std::string why;
    if (r.peer->process(r.inPtr.data(), r.outPtr.data(), block, why)) return true;
    std::fprintf(stderr, "process: %s\n", why.c_str());
    return false;
  }
  if (bvk::CError* err = r.plugin->process(b)) {
    std::fprintf(stderr, "process: %s\n", tarnobench::errorText(err).c_str());
    return false;
  }
  return true;
}

__attribute__((noinline)) bool runCalls(CRun& r, int32_t block, int64_t calls) {
  for (int64_t k = 0; k < calls; ++k)
    if (!oneCall(r, block)) return false;
  return true;
}

}  // namespace

constexpr double kRate = 48000.0;

// The calls of a stretch of audio (at least one).
int64_t callsFor(const COptions& o, double seconds) {
  const double n = seconds * kRate / o.block;
  return n < 1.0 ? int64_t(1) : static_cast<int64_t>(n);
}

// Our bundle, set up for the options and active; null (with a line on standard error)
// when it could not be.
std::unique_ptr<CPluginInstance> openOurs(const COptions& o) {
  std::unique_ptr<CPluginInstance> p;
  if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), "", p)) {
    std::fprintf(stderr, "%s: %s\n", o.plugin.c_str(), tarnobench::errorText(err).c_str());
    return nullptr;
  }
  CBusLayout layout;
  layout.input = layout.output = o.channels == 1 ? speakers::mono
                                 : o.channels == 2 ? speakers::stereo
                                                   : (uint64_t(1) << o.channels) - 1;
  bool accepted = false;
  CProcessSetup setup;
  setup.sampleRate = kRate;
  setup.maxBlockSize = o.block;
  if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
    std::fprintf(stderr, "bus layout: %s\n", tarnobench::errorText(err).c_str());
    return nullptr;
  }
  if (!accepted || channelCount(layout.input) != o.channels) {
    std::fprintf(stderr, "the plug-in offers %s instead\n", arrangementName(layout.input).c_str());
    return nullptr;
  }
  if (bvk::CError* err = p->setup(setup)) {
    std::fprintf(stderr, "set-up: %s\n", tarnobench::errorText(err).c_str());
    return nullptr;
  }
  std::string why;
  if (!o.oversampling.empty() && !tarnobench::setStoredValue(*p, "oversampling=" + o.oversampling, why)) {
    std::fprintf(stderr, "oversampling: %s\n", why.c_str());
    return nullptr;
  }
  for (const std::string& s : o.params) {
    const size_t eq = s.find('=');
    uint32_t id = 0;
    if (eq == std::string::npos || !p->findParam(s.substr(0, eq).c_str(), id)) {
      std::fprintf(stderr, "no parameter %s\n", s.c_str());
      return nullptr;
    }
    if (bvk::CError* err = p->setParam(id, std::atof(s.c_str() + eq + 1))) {
      std::fprintf(stderr, "%s: %s\n", s.c_str(), tarnobench::errorText(err).c_str());
      return nullptr;
    }
  }
  if (bvk::CError* err = p->activate()) {
    std::fprintf(stderr, "activate: %s\n", tarnobench::errorText(err).c_str());
    return nullptr;
  }
  return p;
}

#ifndef TARNOBENCH_NO_LILV
// The LV2 plug-in of --lv2 with the --port settings, active, whose channels are the
// given count; null (with a line on standard error) otherwise.
std::unique_ptr<tarnobench::CMeasuredPlugin> openPeer(const COptions& o, tarnobench::CLv2World& world) {
  std::vector<tarnobench::CLv2PortSetting> settings;
  for (const std::string& s : o.ports) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "--port %s: expected SYMBOL=VALUE\n", s.c_str());
      return nullptr;
    }
    settings.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  tarnobench::CLv2OpenResult opened = tarnobench::openLv2Plugin(world, o.lv2.c_str(), settings, kRate, o.block);
  if (!opened.plugin) {
    std::fprintf(stderr, "%s: %s\n", o.lv2.c_str(), opened.why.c_str());
    return nullptr;
  }
  if (opened.plugin->channels() != o.channels) {
    std::fprintf(stderr, "%s has %d channels, not %d\n", o.lv2.c_str(), opened.plugin->channels(), o.channels);
    return nullptr;
  }
  return std::move(opened.plugin);
}
#endif

// The noise, the buffers and the warm-up of a run; false when a call failed.
bool prepareRun(CRun& r, const COptions& o) {
  const size_t frames = size_t(1) << 17;
  r.signal.resize(static_cast<size_t>(o.channels));
  for (int32_t c = 0; c < o.channels; ++c) {
    std::mt19937 rng(1234u + static_cast<unsigned>(c));
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    r.signal[static_cast<size_t>(c)].resize(frames);
    for (float& x : r.signal[static_cast<size_t>(c)]) x = u(rng);
  }
  r.out.assign(static_cast<size_t>(o.channels), std::vector<float>(static_cast<size_t>(o.block)));
  r.inPtr.assign(static_cast<size_t>(o.channels), nullptr);
  for (auto& b : r.out) r.outPtr.push_back(b.data());
  if (!runCalls(r, o.block, 0)) return false;
  for (int64_t k = 0, n = callsFor(o, o.warmup); k < n; ++k)
    if (!oneCall(r, o.block)) return false;
  return true;
}

// The calling thread's CPU time of calls calls through runCalls, in ms per second of
// audio; negative when a call failed.
double timedCalls(CRun& r, const COptions& o, int64_t calls) {
  timespec t0{}, t1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  if (!runCalls(r, o.block, calls)) return -1.0;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  const double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + static_cast<double>(t1.tv_nsec - t0.tv_nsec);
  return ns / 1e6 / (static_cast<double>(calls) * o.block / kRate);
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// --versus: the two bundles in turns; 0 or 1 as main returns.
int runVersus(const COptions& o) {
  COptions other = o;
  other.plugin = o.versus;
  std::unique_ptr<CPluginInstance> pa = openOurs(o), pb = openOurs(other);
  if (!pa || !pb) return 1;
  CRun a, b;
  a.plugin = pa.get();
  b.plugin = pb.get();
  if (!prepareRun(a, o) || !prepareRun(b, o)) return 1;
  const int64_t calls = callsFor(o, o.seconds);
  std::vector<double> ta, tb, ratios;
  for (int32_t k = 0; k < o.rounds; ++k) {
    const bool aFirst = (k & 1) == 0;
    const double first = timedCalls(aFirst ? a : b, o, calls);
    const double second = timedCalls(aFirst ? b : a, o, calls);
    if (first <= 0.0 || second <= 0.0) return 1;
    ta.push_back(aFirst ? first : second);
    tb.push_back(aFirst ? second : first);
    ratios.push_back(tb.back() / ta.back());
  }
  std::printf("%d rounds of %lld calls of %d samples, %d channels, each bundle in turn: %s %.3f, %s %.3f ms of CPU "
              "per second of audio (medians); %s over %s %.3f (quartiles %.3f to %.3f)\n",
              o.rounds, static_cast<long long>(calls), o.block, o.channels, o.plugin.c_str(), quantile(ta, 0.5),
              o.versus.c_str(), quantile(tb, 0.5), o.versus.c_str(), o.plugin.c_str(), quantile(ratios, 0.5),
              quantile(ratios, 0.25), quantile(ratios, 0.75));
  pa->deactivate();
  pb->deactivate();
  return 0;
}

int main(int argc, char** argv) {
  COptions o;
  if (!parse(argc, argv, o)) return 2;
  if (!o.versus.empty()) return runVersus(o);
  CRun r;
  std::unique_ptr<CPluginInstance> p;
#ifndef TARNOBENCH_NO_LILV
  std::unique_ptr<tarnobench::CLv2World> world;
  std::unique_ptr<tarnobench::CMeasuredPlugin> peer;
  if (!o.lv2.empty()) {
    world = std::make_unique<tarnobench::CLv2World>();
    peer = openPeer(o, *world);
    if (!peer) return 1;
    r.peer = peer.get();
  }
#else
  if (!o.lv2.empty()) {
    std::fprintf(stderr, "built without lilv: no LV2 plug-ins\n");
    return 1;
  }
#endif
  if (!r.peer) {
    p = openOurs(o);
    if (!p) return 1;
    r.plugin = p.get();
  }
  if (!prepareRun(r, o)) return 1;
  const int64_t calls = callsFor(o, o.seconds);
  const double ms = timedCalls(r, o, calls);
  if (ms < 0.0) return 1;
  std::printf("%lld calls of %d samples, %d channels: %lld samples; %.3f ms of CPU per second of audio\n",
              static_cast<long long>(calls), o.block, o.channels, static_cast<long long>(calls) * o.block, ms);
  if (p) p->deactivate();
  return 0;
}
