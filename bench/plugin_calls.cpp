// A fixed run of process calls of one instance of a VST 3 plug-in, for instruction
// counts (callgrind) and profiles (perf), which depend on the work done and not on the
// load of the machine: the calls after the warm-up go through runCalls alone, so that
//
//   valgrind --tool=callgrind --toggle-collect='*runCalls*' ./build-bench/bench/plugin_calls --block 32
//
// counts the calls and nothing else (divide by the calls or the samples it prints).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "bench/plugin_host/CStoredValue.h"
#include "bench/plugin_host/ErrorText.h"
#include "tools/host/CPluginInstance.h"
#include "tools/host/CVst3Host.h"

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
};

void usage() {
  std::printf(
      "Usage: plugin_calls [--plugin PATH] [--channels N] [--block N] [--seconds S] [--warmup S]\n"
      "                    [--oversampling 1|2|3|4|-] [--param TITLE=NORMALISED]...\n"
      "Processes S seconds of noise (48 kHz) in blocks of N samples through one instance, after\n"
      "a warm-up, the measured calls inside runCalls (a function of its own for callgrind's\n"
      "--toggle-collect='*runCalls*'); prints the calls and samples, and the thread's CPU time they took. The oversampling is the stored\n"
      "value plugin_host's runs set (1 for 1x, its os1 run, by default; - leaves the plug-in's own).\n");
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
    } else if (a == "--warmup" && (v = next())) {
      o.warmup = std::atof(v);
    } else if (a == "--oversampling" && (v = next())) {
      o.oversampling = std::string(v) == "-" ? "" : v;
    } else if (a == "--param" && (v = next())) {
      o.params.push_back(v);
    } else {
      usage();
      return false;
    }
  }
  if (o.plugin.empty()) o.plugin = defaultPluginBundle();
  return o.channels >= 1 && o.channels <= 8 && o.block >= 1 && o.block <= maxHostBlock;
}

struct CRun {
  CPluginInstance* plugin = nullptr;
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

int main(int argc, char** argv) {
  COptions o;
  if (!parse(argc, argv, o)) return 2;
  std::unique_ptr<CPluginInstance> p;
  if (bvk::CError* err = openVst3Plugin(o.plugin.c_str(), "", p)) {
    std::fprintf(stderr, "%s: %s\n", o.plugin.c_str(), tarnobench::errorText(err).c_str());
    return 1;
  }
  CBusLayout layout;
  layout.input = layout.output = o.channels == 1 ? speakers::mono
                                 : o.channels == 2 ? speakers::stereo
                                                   : (uint64_t(1) << o.channels) - 1;
  bool accepted = false;
  CProcessSetup setup;
  setup.sampleRate = 48000.0;
  setup.maxBlockSize = o.block;
  if (bvk::CError* err = p->setBusLayout(layout, &accepted)) {
    std::fprintf(stderr, "bus layout: %s\n", tarnobench::errorText(err).c_str());
    return 1;
  }
  if (!accepted || channelCount(layout.input) != o.channels) {
    std::fprintf(stderr, "the plug-in offers %s instead\n", arrangementName(layout.input).c_str());
    return 1;
  }
  if (bvk::CError* err = p->setup(setup)) {
    std::fprintf(stderr, "set-up: %s\n", tarnobench::errorText(err).c_str());
    return 1;
  }
  std::string why;
  if (!o.oversampling.empty() && !tarnobench::setStoredValue(*p, "oversampling=" + o.oversampling, why)) {
    std::fprintf(stderr, "oversampling: %s\n", why.c_str());
    return 1;
  }
  for (const std::string& s : o.params) {
    const size_t eq = s.find('=');
    uint32_t id = 0;
    if (eq == std::string::npos || !p->findParam(s.substr(0, eq).c_str(), id)) {
      std::fprintf(stderr, "no parameter %s\n", s.c_str());
      return 1;
    }
    if (bvk::CError* err = p->setParam(id, std::atof(s.c_str() + eq + 1))) {
      std::fprintf(stderr, "%s: %s\n", s.c_str(), tarnobench::errorText(err).c_str());
      return 1;
    }
  }
  if (bvk::CError* err = p->activate()) {
    std::fprintf(stderr, "activate: %s\n", tarnobench::errorText(err).c_str());
    return 1;
  }
  CRun r;
  r.plugin = p.get();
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
  const auto callsFor = [&](double seconds) {
    const double n = seconds * setup.sampleRate / o.block;
    return n < 1.0 ? int64_t(1) : static_cast<int64_t>(n);
  };
  if (!runCalls(r, o.block, 0) || ![&] {
        for (int64_t k = 0, n = callsFor(o.warmup); k < n; ++k)
          if (!oneCall(r, o.block)) return false;
        return true;
      }())
    return 1;
  const int64_t calls = callsFor(o.seconds);
  timespec t0{}, t1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  if (!runCalls(r, o.block, calls)) return 1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  const double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + static_cast<double>(t1.tv_nsec - t0.tv_nsec);
  const double audio = static_cast<double>(calls) * o.block / setup.sampleRate;
  std::printf("%lld calls of %d samples, %d channels: %lld samples; %.3f ms of CPU per second of audio\n",
              static_cast<long long>(calls), o.block, o.channels, static_cast<long long>(calls) * o.block,
              ns / 1e6 / audio);
  p->deactivate();
  return 0;
}
