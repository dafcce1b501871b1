// The oversampling round trip (upsampler resampler, then downsampler resampler) at 2x, 4x
// and 8x, side by side with libsoxr doing the same up/down pair, in time per input
// sample at 48 kHz (the "time/sample" counter; items are input samples). Host blocks of
// 512 samples.
//
//   Ours/fir/<factor>   the chains with their linear-phase FIR filters (Kaiser, beta 18)
//   Ours/iir/<factor>   the chains with their IIR half-band filters
//   Soxr/vhq/<factor>   libsoxr, very high quality (28-bit), linear phase, doubles
//
// "stopband_dB" is the measured attenuation of the upsampling direction: an 18 kHz
// tone is upsampled and the strongest image (k x 48 kHz +/- 18 kHz below the output
// Nyquist frequency) is compared with the tone, from exact-bin DFTs of the steady
// state. The ratios against the peer (medians over the repetitions of the CPU time per
// sample) are printed at the end. The rows' repetitions run interleaved, so that a
// change of the load meets ours and the peer's alike: 9 of them unless
// --benchmark_repetitions and --benchmark_enable_random_interleaving say otherwise.
//
// The chains' filter nodes are the FIR and IIR modules hosted the way the tests host
// them; the description is the oversampling tests' fixture.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <ctime>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "App/FactoryTables.h"
#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "Audio/Processes/Filters/CModFilterIIR.h"
#include "Audio/Processes/Rate/CModResampler.h"
#include "Audio/Processes/Routing/CModProcessSwitch.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectFactory.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "FFT/DspCpu.h"

namespace bvk {
extern const CResourceTableEntry benchResamplerResources[];
}

namespace {

using bvk::CAudioProcessBase;
using bvk::CObject;
using bvk::CString;

constexpr uint32_t hostBlock = 512;
constexpr double hostRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

class BenchFilterIIR : public bvk::CAudioProcessTerminal<bvk::CModFilterIIRModule> {
 public:
  bvk::CDCDAWContext dsp;
  ~BenchFilterIIR() override { destroyModules(); }
  void* getModuleEnvironment() override { return &dsp; }
};
class BenchFilterIIRDef : public bvk::CAudioNodeDef<BenchFilterIIR> {};
class BenchFilterFIR : public bvk::CAudioProcessTerminal<bvk::CModFilterFIRModule> {};
class BenchFilterFIRDef : public bvk::CAudioNodeDef<BenchFilterFIR> {};

bool check(bvk::CError* err) {
  if (!err) return true;
  CString text = bvk::CError::toString(err);
  std::fprintf(stderr, "%s\n", text.c_str());
  bvk::CError::destroy(err);
  return false;
}

// Delivers the next block of its signal on channel 0. A signal of whole blocks is made
// into blocks once, which the source keeps and hands on with one more reference each
// time (the chain reads a block it shares and writes nothing into it), so that the
// measured runs copy nothing, as the peer reads its input in place.
class Source : public CAudioProcessBase {
 public:
  const std::vector<double>* signal = nullptr;
  size_t pos = 0;
  std::vector<double*> blocks;
  size_t next = 0;
  ~Source() override {
    for (double* b : blocks) bvk::CAudioBlock::release(b);
  }
  void makeBlocks() {
    if (signal->size() % hostBlock != 0) return;
    for (size_t at = 0; at < signal->size(); at += hostBlock) {
      double* b = blockPool->allocBlock(hostBlock * 8u);
      std::memcpy(b, signal->data() + at, hostBlock * sizeof(double));
      blocks.push_back(b);
    }
  }
  void process() override {
    if (!blocks.empty()) {
      double* b = blocks[next];
      next = next + 1 == blocks.size() ? 0 : next + 1;
      bvk::CAudioBlock::addRef(b);
      deliverOutput(0, b, hostBlock);
      return;
    }
    double* b = blockPool->allocBlock(hostBlock * 8u);
    // Runs of the signal as they come, without a division per sample (the peer reads
    // its input in place).
    const size_t size = signal->size();
    for (uint32_t i = 0; i < hostBlock;) {
      const size_t run = std::min<size_t>(hostBlock - i, size - pos);
      std::memcpy(b + i, signal->data() + pos, run * sizeof(double));
      i += static_cast<uint32_t>(run);
      pos = (pos + run) % size;
    }
    deliverOutput(0, b, hostBlock);
  }
};

// Gathers (and keeps when asked) what arrives.
class Sink : public CAudioProcessBase {
 public:
  std::vector<double>* keep = nullptr;
  void process() override {
    gatherInputs();
    if (keep && mainPort && mainPort->channelCount > 0 && mainPort->channelPtrs[0]->block)
      keep->insert(keep->end(), mainPort->channelPtrs[0]->block, mainPort->channelPtrs[0]->block + blockLength);
    releaseBlocks();
  }
};

// The shared tree with the fixture, an instance's environment and collector, and an
// up/down pair of resamplers between a source and a sink.
struct Chains {
  CObject* shared = nullptr;
  bvk::CAudioEnv* env = nullptr;
  bvk::CAudioParamCollector* collector = nullptr;
  bvk::CAudioBlockPoolSet pools;
  bvk::CAudioGraphContext context;
  CString names[4] = {CString("plugin.up"), CString("plugin.down"), CString("plugin.src"), CString("plugin.sink")};
  CAudioProcessBase* up = nullptr;
  CAudioProcessBase* down = nullptr;
  Source* src = nullptr;
  Sink* sink = nullptr;
  bool ok = false;

  template <class T>
  T* make(const char* tag, const char* name, const char* attr = nullptr, const char* value = nullptr) {
    CObject* o = nullptr;
    if (!check(shared->addChild(o, CString(tag), CString(name), false))) return nullptr;
    if (attr && !check(o->setAttrString(CString(attr), CString(value), true))) return nullptr;
    if (!check(o->init()) || !check(o->postInit()) || !check(o->initChilds())) return nullptr;
    return dynamic_cast<T*>(o);
  }
  CAudioProcessBase* node(const char* def, const CString* name) {
    auto* d = dynamic_cast<bvk::CAudioProcessDefBase*>(shared->findObject(CString(def)));
    CAudioProcessBase* n = nullptr;
    if (!d || !check(d->instantiate(&n, name, &context, 0, 0, pools.getPool(0), false, false))) return nullptr;
    return n;
  }

  Chains(int factorLevel, double filterIndex, const std::vector<double>& signal) {
    static bool registered = false;
    if (!registered) {
      registered = true;
      for (int t = 0; bvk::factoryTables[t]; ++t) check(bvk::CApplication::registerFactoryTable(bvk::factoryTables[t]));
      static bvk::CObjectClassInfo info;
      CObject::regAttrs(info);
      check(CObject::registerCreator(CString("dsptest:modFilterIIR"), bvk::createObjectOf<BenchFilterIIRDef>, &info));
      check(CObject::registerCreator(CString("dsptest:modFilterFIR"), bvk::createObjectOf<BenchFilterFIRDef>, &info));
      bvk::CResourceReader::registerTable(bvk::benchResamplerResources);
    }
    shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::sharedObject = shared;
    if (!check(shared->loadXMLData(CString("Oversampling.xml"), true))) return;
    env = make<bvk::CAudioEnv>("audio:audio-env", "env");
    collector = make<bvk::CAudioParamCollector>("audio:param-collector", "collector", "env", "^env");
    pools.init();
    context.env = env;
    context.collector = collector;
    up = node("audio.up", &names[0]);
    down = node("audio.down", &names[1]);
    if (!up || !down) return;
    src = new Source();
    src->name = &names[2];
    src->blockPool = pools.getPool(0);
    src->signal = &signal;
    src->makeBlocks();
    const bvk::CAudioChannelDesc d{0, 0, 0};
    src->setOutputChannels(&d, 1, hostRate);
    sink = new Sink();
    sink->name = &names[3];
    sink->blockPool = pools.getPool(0);
    src->addOutputLink(up, 0, 0);
    up->addOutputLink(down, 0, 0);
    down->addOutputLink(sink, 0, 0);
    run(1);  // the parameters' first values
    set("plugin.up.mode", factorLevel + 1);
    set("plugin.down.mode", factorLevel + 1);
    run(2);  // the chains, then the first values of the switches' parameters
    for (CAudioProcessBase* r : {up, down}) {
      auto* seq = static_cast<bvk::CModResampler*>(r);
      for (int32_t k = 0; k < seq->getChildCount(); ++k)
        if (dynamic_cast<bvk::CModProcessSwitch*>(seq->getChild(k)))
          set((std::string(seq->getChild(k)->getName().c_str()) + ".index").c_str(), filterIndex);
    }
    run(1);
    ok = static_cast<bvk::CModResampler*>(up)->getChildCount() == 2 * factorLevel;
    for (CAudioProcessBase* r : {up, down}) {
      auto* seq = static_cast<bvk::CModResampler*>(r);
      for (int32_t k = 0; k < seq->getChildCount(); ++k)
        if (auto* sw = dynamic_cast<bvk::CModProcessSwitch*>(seq->getChild(k)))
          ok = ok && sw->currentIndex == static_cast<int32_t>(filterIndex);
    }
  }
  ~Chains() {
    for (CAudioProcessBase* n : {static_cast<CAudioProcessBase*>(src), up, down})
      if (n) n->unlinkOutputs();
    delete sink;
    delete down;
    delete up;
    delete src;
    pools.freeAll();
    CObject::destroyTree(shared);
    CObject::sharedObject = nullptr;
  }
  void set(const char* path, double v) {
    bvk::CAudioParam* p = collector->getParam(CString(path));
    if (!p) return;
    if (!p->audioValues.formatValid) p->audioValues.setFormat(1, 0, false, false);
    bvk::CAudioParamChange c;
    c.group = bvk::CAudioParamChange::allGroups;
    c.count = 1;
    c.truncate = 1;
    c.values = &v;
    bvk::CAudioParamCollector::applyToAudio(p, c);
  }
  void run(int blocks) {
    for (int i = 0; i < blocks; ++i) {
      collector->applyQueuedChanges();
      src->process();
      up->process();
      down->process();
      sink->process();
    }
  }
};

std::vector<double> noise(size_t n) {
  std::vector<double> x(n);
  uint64_t s = 0x2545F4914F6CDD1Dull;
  for (double& v : x) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = 0.5 * (static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0);
  }
  return x;
}

std::vector<double> tone(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = 0.5 * std::sin(2 * pi * 18000.0 * static_cast<double>(i) / hostRate);
  return x;
}

// |DFT| of y at f (rate fs): exact bins for the lengths used here.
double magnitudeAt(const std::vector<double>& y, size_t from, size_t n, double f, double fs) {
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2 * pi * f * static_cast<double>(i) / fs;
    re += y[from + i] * std::cos(w);
    im += y[from + i] * std::sin(w);
  }
  return std::hypot(re, im);
}

// The strongest image of the 18 kHz tone relative to the tone, in dB (positive).
double imageRejection(const std::vector<double>& y, double fs) {
  const size_t n = static_cast<size_t>(fs / 10.0);  // 0.1 s: 10 Hz bins
  if (y.size() < 2 * n) return 0.0;
  const size_t from = y.size() - n;
  const double wanted = magnitudeAt(y, from, n, 18000.0, fs);
  double worst = 1e-300;
  for (double c = hostRate; c - 18000.0 < fs / 2; c += hostRate)
    for (double f : {c - 18000.0, c + 18000.0})
      if (f < fs / 2) worst = std::max(worst, magnitudeAt(y, from, n, f, fs));
  return 20.0 * std::log10(wanted / worst);
}

// CPU time per input sample of every reported run (repetition) of a row, for the
// ratios, by the row's key; rowKeys maps a row's name to its key.
std::map<std::string, std::vector<double>> costs;
std::map<std::string, std::string> rowKeys;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The row's counters; "cpu/sample" (seconds) is what the ratios are made of. The
// benchmark library calls a row's function for its trial runs as well, so the ratios
// take the value from the runs it reports (RatioReporter), not from every call.
void setCounters(benchmark::State& state, double attenuation, double seconds) {
  const double samples = static_cast<double>(state.iterations()) * hostBlock;
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["time/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["stopband_dB"] = attenuation;
  state.counters["cpu/sample"] = samples > 0 ? seconds / samples : 0.0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const auto key = rowKeys.find(r.run_name.function_name);
      const auto cost = r.counters.find("cpu/sample");
      if (key != rowKeys.end() && cost != r.counters.end() && cost->second.value > 0)
        costs[key->second].push_back(cost->second.value);
    }
  }
};

// The upsampling direction alone, for the attenuation: the output of "up" at F x 48 kHz.
double oursRejection(int level, double filterIndex) {
  const std::vector<double> x = tone(48000);
  Chains c(level, filterIndex, x);
  if (!c.ok) return 0.0;
  std::vector<double> kept;
  Sink tap;
  CString tapName("plugin.tap");
  tap.name = &tapName;
  tap.blockPool = c.pools.getPool(0);
  tap.keep = &kept;
  c.up->addOutputLink(&tap, 0, 0);
  for (int i = 0; i < 40; ++i) {
    c.run(1);
    tap.process();
  }
  c.up->removeOutputLink(&tap, 0, 0);
  return imageRejection(kept, hostRate * (1 << level));
}

void ours(benchmark::State& state, int level, double filterIndex) {
  const double attenuation = oursRejection(level, filterIndex);
  const std::vector<double> x = noise(1 << 16);
  Chains c(level, filterIndex, x);
  if (!c.ok) {
    state.SkipWithError("the chain could not be built");
    return;
  }
  const double start = cpuSeconds();
  for (auto _ : state) c.run(1);
  setCounters(state, attenuation, cpuSeconds() - start);
}

struct SoxrPair {
  soxr_t up = nullptr, down = nullptr;
  std::vector<double> mid, out;
  explicit SoxrPair(int factor) : mid(hostBlock * factor + 64), out(hostBlock + 64) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    soxr_error_t e1 = nullptr, e2 = nullptr;
    up = soxr_create(hostRate, hostRate * factor, 1, &e1, &io, &q, nullptr);
    down = soxr_create(hostRate * factor, hostRate, 1, &e2, &io, &q, nullptr);
    if (e1 || e2) std::fprintf(stderr, "soxr: %s %s\n", e1 ? e1 : "", e2 ? e2 : "");
  }
  ~SoxrPair() {
    soxr_delete(up);
    soxr_delete(down);
  }
  size_t upBlock(const double* in, size_t n) {
    size_t done = 0, made = 0;
    soxr_process(up, in, n, &done, mid.data(), mid.size(), &made);
    return made;
  }
  void block(const double* in) {
    const size_t made = upBlock(in, hostBlock);
    size_t done = 0, got = 0;
    soxr_process(down, mid.data(), made, &done, out.data(), out.size(), &got);
  }
};

double soxrRejection(int factor) {
  const std::vector<double> x = tone(48000);
  SoxrPair p(factor);
  std::vector<double> kept;
  for (size_t pos = 0; pos + hostBlock <= x.size(); pos += hostBlock) {
    const size_t made = p.upBlock(x.data() + pos, hostBlock);
    kept.insert(kept.end(), p.mid.begin(), p.mid.begin() + static_cast<std::ptrdiff_t>(made));
  }
  return imageRejection(kept, hostRate * factor);
}

void soxrBench(benchmark::State& state, int level) {
  const int factor = 1 << level;
  const double attenuation = soxrRejection(factor);
  const std::vector<double> x = noise(1 << 16);
  SoxrPair p(factor);
  size_t pos = 0;
  const double start = cpuSeconds();
  for (auto _ : state) {
    p.block(x.data() + pos);
    pos = (pos + hostBlock) % (x.size() - hostBlock);
  }
  setCounters(state, attenuation, cpuSeconds() - start);
}

void registerAll() {
  for (int level = 1; level <= 3; ++level) {
    const std::string f = std::to_string(1 << level);
    rowKeys["Ours/fir/" + f] = "fir/" + f;
    rowKeys["Ours/iir/" + f] = "iir/" + f;
    rowKeys["Soxr/vhq/" + f] = "soxr/" + f;
    benchmark::RegisterBenchmark(("Ours/fir/" + f).c_str(), ours, level, 1.0);
    benchmark::RegisterBenchmark(("Ours/iir/" + f).c_str(), ours, level, 0.0);
    benchmark::RegisterBenchmark(("Soxr/vhq/" + f).c_str(), soxrBench, level);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The processor variant the product runs on (the plug-in selects it at load time).
  dspInit();
  registerAll();
  // 9 interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false, interleaving = false;
  for (int i = 1; i < argc; ++i) {
    repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    interleaving = interleaving || std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  static char reps[] = "--benchmark_repetitions=9";
  static char mix[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions) args.push_back(reps);
  if (!interleaving) args.push_back(mix);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Ratios of the medians (over --benchmark_repetitions) of the CPU time per sample.
  // The spread of a row: the interquartile range of its runs over their median.
  const auto spread = [](std::vector<double> v) {
    if (v.size() < 2) return 0.0;
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
      const double x = q * static_cast<double>(v.size() - 1);
      const size_t lo = static_cast<size_t>(x);
      const size_t hi = std::min(lo + 1, v.size() - 1);
      return v[lo] + (v[hi] - v[lo]) * (x - static_cast<double>(lo));
    };
    return 100.0 * (at(0.75) - at(0.25)) / at(0.5);
  };
  for (int level = 1; level <= 3; ++level) {
    const std::string f = std::to_string(1 << level);
    const double s = median(costs["soxr/" + f]);
    if (s > 0)
      std::printf("%sx: fir/soxr %.2f  iir/soxr %.2f  (spread: fir %.1f%%, iir %.1f%%, soxr %.1f%%; %zu runs)\n",
                  f.c_str(), median(costs["fir/" + f]) / s, median(costs["iir/" + f]) / s, spread(costs["fir/" + f]),
                  spread(costs["iir/" + f]), spread(costs["soxr/" + f]), costs["soxr/" + f].size());
  }
  return 0;
}
