// The FIR filter module driven as its node would drive it: exact delay of an impulse,
// output independent of the host's block cutting, agreement with a long-double direct
// convolution on several channels, the FIR low-pass of the fixture tree, parameter
// defaults and per-design values, point arrays, rebuilds and latency reports, the
// pass-through cases, the failure paths, and no system-heap use once warm.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "DspAllocLimit.h"
#include "DspVariants.h"
#include "FFT/DspCpu.h"
#include "FFT/DspCpuReader.h"
#include "FFT/FftRealSetup.h"
#include "FilterModuleFixture.h"

using namespace flttest;
using bvk::CAudioBlock;
using bvk::CAudioFilterGen;
using bvk::CAudioParamStorage;
using bvk::CDCDAWContext;
using bvk::CModFilterFIRModule;
using bvk::CObject;
using bvk::CString;
using dsptest::LogCapture;
using LD = long double;

namespace {

// Noise as a form's convolver sees it: an interpolator's input has every odd sample 0.
std::vector<double> formInput(size_t n, uint64_t seed, uint8_t form) {
  std::vector<double> x = noise(n, seed);
  if (form == bvk::CFirPolyFilter::formUp)
    for (size_t i = 1; i < x.size(); i += 2) x[i] = 0.0;
  return x;
}

// Decaying noise of n taps, the same for the same seed.
std::vector<double> tapsFor(size_t n, double seed) {
  std::vector<double> h = noise(n, static_cast<uint64_t>(seed) + 1);
  for (size_t i = 0; i < n; ++i) h[i] *= std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n));
  return h;
}

// Adds "lat" samples of latency and designs tapsFor("length", "seed") (nothing below
// one tap); records what every design received.
class TapsGen : public CAudioFilterGen {
 public:
  struct Seen {
    double rate = 0.0;
    std::map<std::string, double> values;
    const double* points = nullptr;
    std::vector<double> pointValues;  // element-size x the sum of the element counts
  };
  mutable std::vector<Seen> seen;

  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext*,
              double sampleRate) const override {
    Seen s;
    s.rate = sampleRate;
    for (auto& node : *params.names)
      if (node.value >= 0 && node.value < params.values->count)
        s.values[str(node.key)] = params.values->values[node.value];
    s.points = static_cast<const double*>(params.passThrough);
    if (s.points) {
      double n = 0.0;
      for (const char* count : {"element-count", "element-count2", "element-count3"})
        if (s.values.count(count)) n += s.values[count];
      s.pointValues.assign(s.points, s.points + static_cast<size_t>(n * s.values["element-size"]));
    }
    seen.push_back(s);
    double length = 0.0, seed = 0.0, lat = 0.0;
    if (params.lookup("lat", lat)) design.latency += static_cast<int32_t>(lat);
    if (!params.lookup("length", length) || length < 1.0) return;
    params.lookup("seed", seed);
    const std::vector<double> h = tapsFor(static_cast<size_t>(length), seed);
    CAudioFilterSection* section = design.appendSection(nullptr, 0);
    section->setA(h.data(), static_cast<int32_t>(h.size()));
  }
};

const bvk::CObjectFactoryEntry testTable[] = {
    {"test:fltgen-taps", bvk::createObjectOf<TapsGen>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

// Parameter ids of the module in these tests.
enum : int32_t {
  idCount = 0,
  idIndex = 1,
  idLatency = 2,
  idFixSr = 3,
  idLength = 4,
  idSeed = 5,
  idLat = 6,
  idPoints = 7,
  idPoints2 = 8,
  idPoints3 = 9,
  idTotal = 10
};

using Alloc = ParamAlloc;
const std::vector<Alloc> stdAllocs = {{"count", idCount}, {"index", idIndex},   {"latency", idLatency},
                                      {"fixsr", idFixSr}, {"length", idLength}, {"seed", idSeed},
                                      {"lat", idLat}};
using Settings = std::map<int32_t, double>;

const char* const kTaps = "shared::tapsarr";
const std::string kPath = "plugin.modMain.modTest";
constexpr uint32_t kBase = 5;  // the node's input latency in these tests

// y[t] = sum_k h[k] x[t - delay - k] in long double, with x[s] = x[0] for s < 0.
LD directAt(const std::vector<double>& h, const std::vector<double>& x, long t, long delay) {
  LD acc = 0.0L;
  for (long k = 0; k < static_cast<long>(h.size()); ++k) {
    const long s = t - delay - k;
    acc += static_cast<LD>(h[static_cast<size_t>(k)]) * static_cast<LD>(x[static_cast<size_t>(s < 0 ? 0 : s)]);
  }
  return acc;
}

// Largest deviation from the direct convolution (every stride-th sample) relative to
// the largest reference value.
double relativeError(const std::vector<double>& y, const std::vector<double>& h, const std::vector<double>& x,
                     long delay, size_t stride = 1) {
  LD worst = 0.0L, peak = 0.0L;
  for (size_t t = 0; t < y.size(); t += stride) {
    const LD want = directAt(h, x, static_cast<long>(t), delay);
    worst = std::max(worst, fabsl(static_cast<LD>(y[t]) - want));
    peak = std::max(peak, fabsl(want));
  }
  return static_cast<double>(worst / peak);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& piece) {
  for (const std::string& line : lines)
    if (line.find(piece) != std::string::npos) return true;
  return false;
}

// A parameter value of element size esz holding the elements in group 0.
void setArray(CAudioParamStorage& s, int32_t esz, const std::vector<double>& values) {
  bvk::CAudioParamChange c;
  c.group = bvk::CAudioParamChange::allGroups;
  c.elementSize = esz;
  c.count = static_cast<int32_t>(values.size()) / esz;
  c.truncate = 1;
  c.values = values.data();
  s.setValues(c);
}

class FIRModuleTest : public FilterModuleTest<CModFilterFIRModule> {
 protected:
  static constexpr int maxChannels = 4;

  TapsGen* taps = nullptr;
  bvk::CAudioChannelRec recs[maxChannels] = {};
  bvk::CAudioChannelSlot slots[maxChannels] = {};

  static void SetUpTestSuite() {
    dspInit();
    registerTables(testTable);
  }
  void SetUp() override {
    FilterModuleTest::SetUp();
    // Index 0: the taps; 2: a biquad (no FIR taps); 1 and 3 and up: no generator.
    taps = makeGen<TapsGen>("test:fltgen-taps", {}, shared, "taps");
    auto* arr = makeGen<bvk::CAudioFilterGenArray>("audio:fltgen-array", {}, shared, "tapsarr");
    auto* item0 = makeGen<bvk::CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", "shared::taps"}}, arr);
    auto* item2 = makeGen<bvk::CAudioFilterGenArrayItem>("audio:fltgen-array-item",
                                                         {{"fltgen", "shared::audio.flt.lp"}, {"index", "2"}}, arr);
    for (CObject* o : std::vector<CObject*>{taps, item0, item2, arr}) ASSERT_NO_FATAL_FAILURE(initGen(o));
  }

  // A rig whose definition names the array, sets the mode and carries the allocations;
  // the module is not made yet.
  void prepare(const std::string& genArray, bool zeroLatency, const std::vector<Alloc>& allocs = stdAllocs) {
    prepareRig(genArray, allocs);
    rig->inputLatency = kBase;
    setDefAttr("is-zero-latency", zeroLatency ? "1" : "0");
  }
  void set(const Settings& s) {
    for (const auto& v : s) rig->setParam(v.first, v.second);
  }
  // The module made with the settings in place, as a node makes it, with `channels`
  // channels (input k feeds output k).
  CModFilterFIRModule* make(bool zeroLatency, const Settings& s, int channels = 1, double rate = 48000.0,
                            const std::string& genArray = kTaps) {
    prepare(genArray, zeroLatency);
    set(s);
    module = rig->create(rate, idTotal);
    if (channels > 1) addChannels(channels);
    return module;
  }
  void addChannels(int channels) {
    for (int c = 1; c < channels; ++c) {
      recs[c] = {static_cast<uint32_t>(c), 0, kBase, 0, nullptr};
      slots[c] = &recs[c];
      module->inputs[c] = &slots[c];
      module->outputs[c] = {static_cast<uint32_t>(c), 0, kBase, nullptr};
    }
    module->inputCount = module->outputCount = static_cast<uint32_t>(channels);
    rig->update(true);
  }
  bvk::CAudioChannelRec& rec(int c) { return c == 0 ? rig->in0 : recs[c]; }

  // Runs every channel over its signal in blocks of the given lengths (cycled).
  std::vector<std::vector<double>> runAll(const std::vector<std::vector<double>>& x,
                                          const std::vector<uint32_t>& lengths = {512}) {
    const size_t channels = x.size();
    std::vector<std::vector<double>> y(channels);
    size_t pos = 0, k = 0;
    while (pos < x[0].size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(lengths[k++ % lengths.size()], x[0].size() - pos));
      for (size_t c = 0; c < channels; ++c) {
        rec(static_cast<int>(c)).block = rig->pool->allocBlock(n * 8u);
        std::memcpy(rec(static_cast<int>(c)).block, x[c].data() + pos, n * sizeof(double));
      }
      module->blockLength = n;
      module->process();
      for (size_t c = 0; c < channels; ++c) {
        double* out = module->outputs[c].block;
        y[c].insert(y[c].end(), out, out + n);
        CAudioBlock::release(out);
        CAudioBlock::release(rec(static_cast<int>(c)).block);
        rec(static_cast<int>(c)).block = nullptr;
      }
      pos += n;
    }
    return y;
  }
  std::vector<double> run(const std::vector<double>& x, const std::vector<uint32_t>& lengths = {512}) {
    return runAll({x}, lengths)[0];
  }
  // The node's outputs-changed flag, cleared.
  bool takeOutputsChanged() {
    const bool set = rig->host.outputsChanged;
    rig->host.outputsChanged = false;
    return set;
  }
  // Every channel through the module in blocks of n, the outputs dropped (no heap use
  // of its own).
  void pump(const std::vector<std::vector<double>>& x, uint32_t n) {
    const int channels = static_cast<int>(x.size());
    for (size_t pos = 0; pos + n <= x[0].size(); pos += n) {
      for (int c = 0; c < channels; ++c) {
        rec(c).block = rig->pool->allocBlock(n * 8u);
        std::memcpy(rec(c).block, x[static_cast<size_t>(c)].data() + pos, n * sizeof(double));
      }
      module->blockLength = n;
      module->process();
      for (int c = 0; c < channels; ++c) {
        CAudioBlock::release(module->outputs[c].block);
        CAudioBlock::release(rec(c).block);
        rec(c).block = nullptr;
      }
    }
  }
  // One block through the module; true when every output is its input block itself.
  bool passesThrough(uint32_t n) {
    const int channels = module->channelCount();
    bool same = channels > 0;
    for (int c = 0; c < channels; ++c) {
      rec(c).block = rig->pool->allocBlock(n * 8u);
      for (uint32_t i = 0; i < n; ++i) rec(c).block[i] = 0.25 * i + c;
    }
    module->blockLength = n;
    module->process();
    for (int c = 0; c < channels; ++c) {
      double* in = rec(c).block;
      double* out = module->outputs[c].block;
      same = same && out == in && CAudioBlock::getRefCount(in) == 2;
      CAudioBlock::release(out);
      CAudioBlock::release(in);
      rec(c).block = nullptr;
    }
    return same;
  }
  bool noFilters() const {
    for (int32_t c = 0; c < module->convolvers.count; ++c)
      if (module->convolvers[c]) return false;
    for (int32_t c = 0; c < module->directFilters.count; ++c)
      if (module->directFilters[c]) return false;
    return true;
  }
};

// ---- timing --------------------------------------------------------------------------

TEST_F(FIRModuleTest, ImpulseComesOutDelayedByExactlyTheFirstBlock) {
  struct Case {
    bool zeroLatency;
    double latency;  // NAN: the parameter holds no value
    size_t length;
    uint32_t delay;  // of the output against the input
  };
  const Case cases[] = {
      {false, NAN, 1000, 128}, {false, 4, 300, 16}, {false, 10, 5000, 1024}, {false, 6, 1, 64},
      {true, NAN, 40, 0},      {true, 12, 64, 0},   {true, 7, 65, 0},        {true, 7, 3000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zeroLatency ? "zero latency, " : "") + std::to_string(c.length) + " taps, latency " +
                 std::to_string(c.latency));
    Settings s{{idLength, static_cast<double>(c.length)}, {idSeed, 3}, {idLat, 17}};
    if (!std::isnan(c.latency)) s[idLatency] = c.latency;
    make(c.zeroLatency, s);
    EXPECT_EQ(module->outputs[0].latency, kBase + 17 + c.delay);
    // Taps up to 64 in zero-latency mode are filtered directly only.
    const bool direct = c.zeroLatency;
    const bool convolved = !c.zeroLatency || c.length > 64;
    ASSERT_EQ(module->directFilters.count > 0 && module->directFilters[0] != nullptr, direct);
    ASSERT_EQ(module->convolvers.count > 0 && module->convolvers[0] != nullptr, convolved);
    if (direct) {
      EXPECT_EQ(module->directFilters[0]->length, static_cast<int32_t>(std::min<size_t>(c.length, 64)));
    }
    if (convolved) {
      EXPECT_EQ(module->convolvers[0]->latency(), static_cast<int32_t>(c.zeroLatency ? 64 : c.delay));
    }

    const std::vector<double> h = tapsFor(c.length, 3);
    const size_t at = 700;
    std::vector<double> x(at + c.delay + c.length + 300, 0.0);
    x[at] = 1.0;
    const std::vector<double> y = run(x, {256, 100});
    double peak = 0.0;
    for (double v : h) peak = std::max(peak, std::fabs(v));
    int failures = 0;
    for (size_t t = 0; t < y.size() && failures < 5; ++t) {
      const size_t start = at + c.delay;
      const double want = t >= start && t - start < h.size() ? h[t - start] : 0.0;
      if (!(std::fabs(y[t] - want) <= 1e-12 * peak)) {
        ADD_FAILURE() << "sample " << t << " got " << y[t] << " want " << want;
        ++failures;
      }
    }
  }
}

TEST_F(FIRModuleTest, OutputDoesNotDependOnHowTheHostCutsItsBlocks) {
  std::vector<double> x = noise(9000, 4);
  x[0] = 0.5;
  const std::vector<std::vector<uint32_t>> cuts = {{512}, {1}, {100, 7, 333}, {64, 2000}, {4096}};
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    std::vector<double> first;
    for (const auto& lengths : cuts) {
      make(zero, {{idLength, 2000}, {idSeed, 1}, {idLat, 0}, {idLatency, 6}});
      const std::vector<double> y = run(x, lengths);
      if (first.empty())
        first = y;
      else
        EXPECT_EQ(y, first) << "blocks of " << lengths[0];
    }
  }
}

// ---- accuracy ------------------------------------------------------------------------

TEST_F(FIRModuleTest, AgreesWithLongDoubleDirectConvolutionOnEveryChannel) {
  struct Case {
    bool zeroLatency;
    double latency;
    size_t length, signal, stride;
  };
  const Case cases[] = {
      {false, 7, 3000, 12000, 1},
      {false, 5, 20000, 40000, 37},
      {true, 7, 50, 2000, 1},
      {true, 7, 20000, 40000, 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zeroLatency ? "zero latency, " : "") + std::to_string(c.length) + " taps");
    make(c.zeroLatency, {{idLength, static_cast<double>(c.length)}, {idSeed, 9}, {idLat, 0}, {idLatency, c.latency}},
         2);
    std::vector<std::vector<double>> x = {noise(c.signal, 21), noise(c.signal, 22)};
    x[0][0] = 0.75;  // starts away from zero: the priming is part of the check
    x[1][0] = -0.3;
    const std::vector<std::vector<double>> y = runAll(x, {256, 77});
    const std::vector<double> h = tapsFor(c.length, 9);
    const long delay = c.zeroLatency ? 0 : 1L << static_cast<int>(c.latency);
    for (size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(module->outputs[ch].latency, kBase + static_cast<uint32_t>(delay));
      EXPECT_LT(relativeError(y[ch], h, x[ch], delay, c.stride), 1e-12) << "channel " << ch;
    }
  }
}

TEST_F(FIRModuleTest, RunsTheFirLowPassOfTheSharedArray) {
  // 48 kHz, 6 kHz, "length" 0.002: a half length of 96 taps.
  prepare("shared::audio.fltarray.firlp", false, {{"index", idIndex}, {"length", 4}, {"freq", 5}, {"beta", 6}});
  set({{4, 0.002}, {5, 6000.0}, {6, 8.0}});
  module = rig->create(48000.0, 7);
  EXPECT_EQ(module->outputs[0].latency, kBase + 96 + 128);

  Values v{{"length", 0.002}, {"freq", 6000.0}, {"beta", 8.0}};
  CAudioFilterDesign design;
  bvk::CAudioFilterFIRLPGen().design(design, v.params(), nullptr, 48000.0);
  ASSERT_EQ(design.sections.count, 1);
  const CAudioFilterSection& section = *design.sections[0];
  ASSERT_EQ(section.a.count, 193);
  const std::vector<double> h(section.a.data, section.a.data + section.a.count);
  std::vector<double> x = noise(3000, 8);
  EXPECT_LT(relativeError(run(x, {100}), h, x, 128), 1e-12);
}

// ---- parameters ----------------------------------------------------------------------

TEST_F(FIRModuleTest, FixedParametersDefaultAndAreReadPerDesign) {
  // None of the four fixed parameters holds a value: one design by generator 0 at the
  // node's rate, first block 128.
  make(false, {{idLength, 400}, {idSeed, 2}, {idLat, 9}}, 1, 96000.0);
  ASSERT_EQ(taps->seen.size(), 1u);
  EXPECT_EQ(taps->seen[0].rate, 96000.0);
  EXPECT_EQ(module->outputs[0].latency, kBase + 9 + 128);
  EXPECT_EQ(module->convolvers[0]->latency(), 128);
  EXPECT_EQ(taps->seen[0].values.count("element-size"), 0u);
  EXPECT_EQ(taps->seen[0].points, nullptr);

  // Two designs: each reads element k of every value; "fixsr" from 0.5 on designs at
  // 44,100 Hz. The second design has no taps: one kernel.
  taps->seen.clear();
  setArray(rig->storage(idCount), 1, {2.4});
  setArray(rig->storage(idFixSr), 1, {0.49, 0.5});
  setArray(rig->storage(idLength), 1, {300, 0});
  setArray(rig->storage(idLat), 1, {4, 1000});
  rig->update(false);
  ASSERT_EQ(taps->seen.size(), 2u);
  EXPECT_EQ(taps->seen[0].rate, 96000.0);
  EXPECT_EQ(taps->seen[1].rate, 44100.0);
  EXPECT_EQ(taps->seen[0].values["length"], 300.0);
  EXPECT_EQ(taps->seen[1].values["length"], 0.0);
  EXPECT_EQ(taps->seen[1].values["seed"], 2.0);  // one element serves every design
  EXPECT_EQ(module->outputs[0].latency, kBase + 4 + 1000 + 128);

  // The index per design: the second design has no generator.
  taps->seen.clear();
  setArray(rig->storage(idLength), 1, {300});
  setArray(rig->storage(idIndex), 1, {0.4, 1.0});
  rig->update(false);
  EXPECT_EQ(taps->seen.size(), 1u);
  ASSERT_NE(module->convolvers[0], nullptr);
}

TEST_F(FIRModuleTest, PointArraysReachTheDesignWithTheirCounts) {
  const std::vector<Alloc> allocs = {
      {"index", idIndex}, {"length", idLength}, {"points", idPoints}, {"points2", idPoints2}, {"points3", idPoints3}};
  struct Case {
    std::vector<int32_t> present;  // of points, points2, points3
    std::vector<double> values;    // what the design sees, in order
    std::map<std::string, double> counts;
    const char* logged;  // a piece of the log line, or null
  };
  const std::vector<double> p1 = {1, 2, 3, 4, 5, 6}, p2 = {7, 8, 9, 10}, p3 = {11, 12};
  auto cat = [](std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {{0}, p1, {{"element-size", 2}, {"element-count", 3}}, nullptr},
      {{0, 1}, cat(p1, p2), {{"element-size", 2}, {"element-count", 3}, {"element-count2", 2}}, nullptr},
      {{0, 1, 2},
       cat(cat(p1, p2), p3),
       {{"element-size", 2}, {"element-count", 3}, {"element-count2", 2}, {"element-count3", 1}},
       nullptr},
      {{0, 2}, cat(p1, p3), {{"element-size", 2}, {"element-count", 3}, {"element-count3", 1}}, nullptr},
      {{1}, {}, {}, "The parameter 'points2' is not used as point data without 'points'."},
      {{1, 2}, {}, {}, "The parameter 'points3' is not used as point data without 'points'."},
  };
  const std::vector<double>* arrays[3] = {&p1, &p2, &p3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present.size());
    std::vector<Alloc> present = {allocs[0], allocs[1]};
    for (int32_t p : c.present) present.push_back(allocs[2 + static_cast<size_t>(p)]);
    prepare(kTaps, false, present);
    rig->setParam(idLength, 0);
    for (int32_t p : c.present) setArray(rig->storage(idPoints + p), 2, *arrays[p]);
    taps->seen.clear();
    LogCapture log;
    module = rig->create(48000.0, idTotal);
    ASSERT_EQ(taps->seen.size(), 1u);
    const TapsGen::Seen& seen = taps->seen[0];
    for (const char* name : {"element-size", "element-count", "element-count2", "element-count3"}) {
      const auto want = c.counts.find(name);
      ASSERT_EQ(seen.values.count(name), want == c.counts.end() ? 0u : 1u) << name;
      if (want != c.counts.end()) {
        EXPECT_EQ(seen.values.at(name), want->second) << name;
      }
    }
    EXPECT_EQ(seen.pointValues, c.values);
    // A single array is handed on as the parameter's own values.
    if (c.present.size() == 1 && c.present[0] == 0) {
      EXPECT_EQ(seen.points, rig->storage(idPoints).getGroupValues(0));
    }
    if (c.values.empty()) {
      EXPECT_EQ(seen.points, nullptr);
    }
    // Point arrays are generator values too.
    for (int32_t p : c.present)
      EXPECT_EQ(seen.values.at(p == 0 ? "points" : p == 1 ? "points2" : "points3"), (*arrays[p])[0]);
    if (c.logged) {
      ASSERT_FALSE(log.lines.empty());
      EXPECT_TRUE(anyLineHas(log.lines, c.logged));
      EXPECT_TRUE(endsWith(log.lines.back(), " // " + kPath)) << log.lines.back();
    } else {
      EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    }
  }
}

TEST_F(FIRModuleTest, ChangesRebuildStartInSteadyStateAndReportLatencyChanges) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    make(zero, {{idLength, 700}, {idSeed, 1}, {idLat, 3}, {idLatency, 7}});
    run(noise(1000, 2));
    // A new kernel at the same latency: rebuilt, no report.
    rig->setParam(idSeed, 5);
    rig->update(false);
    EXPECT_FALSE(takeOutputsChanged());
    // The new filter starts as if the input had always been at its first sample.
    LD sum = 0.0L;
    for (double v : tapsFor(700, 5)) sum += v;
    const std::vector<double> y = run(std::vector<double>(1500, 0.8), {100});
    for (size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], static_cast<double>(0.8L * sum), 1e-12) << t;
    // So does a reset filter.
    run(noise(333, 3));
    module->reset();
    const std::vector<double> z = run(std::vector<double>(900, -0.25), {64});
    for (size_t t = 0; t < z.size(); ++t) ASSERT_NEAR(z[t], static_cast<double>(-0.25L * sum), 1e-12) << t;

    // The latency of channel 0 changes: the node hears of it, except in a layout change.
    rig->setParam(idLat, 10);
    rig->update(false);
    EXPECT_TRUE(takeOutputsChanged());
    EXPECT_EQ(module->outputs[0].latency, kBase + 10 + (zero ? 0 : 128));
    rig->setParam(idLatency, 9);
    rig->update(false);
    EXPECT_EQ(takeOutputsChanged(), !zero);  // "latency" acts in normal mode only
    rig->setParam(idLat, 2);
    rig->update(true);
    EXPECT_FALSE(takeOutputsChanged());
    EXPECT_EQ(module->outputs[0].latency, kBase + 2 + (zero ? 0 : 512));
  }
}

// ---- pass-through --------------------------------------------------------------------

TEST_F(FIRModuleTest, WithoutAKernelChannelsPassThroughAtTheInputLatency) {
  struct Case {
    const char* name;
    std::string genArray;
    Settings settings;
    std::vector<std::string> logged;  // pieces of the log lines, in order
  };
  const Settings ok{{idLength, 300}, {idSeed, 1}, {idLat, 20}};
  auto with = [&](Settings s, int32_t id, double v) {
    s[id] = v;
    return s;
  };
  Settings unset = ok;
  unset.erase(idSeed);
  const Case cases[] = {
      {"count 0", kTaps, with(ok, idCount, 0), {}},
      {"no generator at the index", kTaps, with(ok, idIndex, 3), {}},
      {"no FIR section", kTaps, with(ok, idIndex, 2), {}},
      {"a generator value without values", kTaps, unset, {}},
      {"no array at the path",
       "shared::nothing",
       ok,
       {"refers to a non-existent object", "The 'gen-array' 'shared::nothing' not found. // " + kPath}},
      {"empty path", "", ok, {"cannot be empty", "The 'gen-array' '' not found. // " + kPath}},
  };
  for (bool zero : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (zero ? ", zero latency" : ""));
      prepare(c.genArray, zero);
      set(c.settings);
      LogCapture log;
      module = rig->create(48000.0, idTotal);
      addChannels(2);
      EXPECT_TRUE(noFilters());
      EXPECT_TRUE(passesThrough(100));
      EXPECT_EQ(module->outputs[0].latency, kBase);
      EXPECT_EQ(module->outputs[1].latency, kBase);
      ASSERT_EQ(log.lines.size() >= c.logged.size(), true);
      for (size_t i = 0; i < c.logged.size(); ++i) EXPECT_TRUE(anyLineHas(log.lines, c.logged[i])) << c.logged[i];
      if (c.logged.empty()) {
        EXPECT_TRUE(log.lines.empty());
      } else {
        EXPECT_EQ(log.lines.back(), c.logged.back());
      }
    }
}

TEST_F(FIRModuleTest, MoreThanOneFirKernelPassesThroughAtTheInputLatencyAndLogs) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    prepare(kTaps, zero);
    set({{idCount, 2}, {idLength, 100}, {idSeed, 1}, {idLat, 50}});
    LogCapture log;
    module = rig->create(48000.0, idTotal);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "FIR filter combining was not implemented yet! // " + kPath);
    EXPECT_TRUE(noFilters());
    EXPECT_TRUE(passesThrough(64));
    EXPECT_EQ(module->outputs[0].latency, kBase);
    // Back to one design: filtered again, with its latency reported.
    rig->setParam(idCount, 1);
    rig->update(false);
    EXPECT_TRUE(takeOutputsChanged());
    EXPECT_EQ(module->outputs[0].latency, kBase + 50 + (zero ? 0 : 128));
    EXPECT_FALSE(passesThrough(64));
  }
}

TEST_F(FIRModuleTest, LatencyOutsideTheCoveredBlocksIsLimitedAndLogged) {
  struct Case {
    double latency;
    int32_t firstBlock;
    const char* logged;  // the message, or null
  };
  const Case cases[] = {
      {3, 16, "The block size exponent 3 lies outside 4 to 14; 4 is used."},
      {3.5, 16, nullptr},
      {-40, 16, "The block size exponent -40 lies outside 4 to 14; 4 is used."},
      {14.4, 16384, nullptr},
      {14.5, 16384, "The block size exponent 15 lies outside 4 to 14; 14 is used."},
      {1e12, 16384, "The block size exponent 2147483647 lies outside 4 to 14; 14 is used."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latency);
    prepare(kTaps, false);
    set({{idLength, 100}, {idSeed, 1}, {idLat, 0}, {idLatency, c.latency}});
    LogCapture log;
    module = rig->create(48000.0, idTotal);
    ASSERT_NE(module->convolvers[0], nullptr);
    EXPECT_EQ(module->convolvers[0]->latency(), c.firstBlock);
    EXPECT_EQ(module->outputs[0].latency, kBase + static_cast<uint32_t>(c.firstBlock));
    if (c.logged) {
      ASSERT_GE(log.lines.size(), 2u);
      EXPECT_EQ(log.lines[0], c.logged);
      EXPECT_TRUE(endsWith(log.lines.back(), " // " + kPath)) << log.lines.back();
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
    if (c.firstBlock == 16) {
      std::vector<double> x(200, 0.0);
      x[10] = 1.0;
      EXPECT_NEAR(run(x)[26], tapsFor(100, 1)[0], 1e-12);
    }
  }
  // Zero-latency mode does not read it.
  prepare(kTaps, true);
  set({{idLength, 100}, {idSeed, 1}, {idLat, 0}, {idLatency, 40}});
  LogCapture log;
  module = rig->create(48000.0, idTotal);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(module->convolvers[0]->latency(), 64);
}

// ---- failures ------------------------------------------------------------------------

TEST_F(FIRModuleTest, AFilterThatCannotBeBuiltIsReleasedLoggedAndPassesThrough) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    prepare(kTaps, zero);
    set({{idLength, 1000}, {idSeed, 1}, {idLat, 30}, {idLatency, 7}});
    module = rig->create(48000.0, idTotal);
    addChannels(2);
    ASSERT_FALSE(noFilters());
    // No design: the filters and their plans are given back.
    rig->setParam(idCount, 0);
    rig->update(false);
    ASSERT_TRUE(noFilters());
    EXPECT_TRUE(takeOutputsChanged());
    // Every pooled plan of the orders convolvers use is held, and the library gets no
    // memory: the first stage of channel 0 cannot get its plan.
    std::vector<bvk::CFftPlan*> held;
    for (int32_t order = 5; order <= 15; ++order)
      for (;;) {
        const int32_t before = bvk::CFftPlan::createdCount();
        bvk::CError* err = nullptr;
        held.push_back(bvk::CFftPlan::acquire(order, &err));
        ASSERT_NE(held.back(), nullptr);
        if (bvk::CFftPlan::createdCount() != before) break;
      }
    LogCapture log;
    tarnotest::dspAllocBudget() = 0;
    dspSetAllocHooks(tarnotest::limitedDspAlloc, tarnotest::plainDspFree);
    rig->setParam(idCount, 1);
    rig->update(false);
    dspSetAllocHooks(nullptr, nullptr);
    tarnotest::dspAllocBudget() = -1;
    EXPECT_TRUE(anyLineHas(log.lines, zero ? "No memory for the real transform of order 7"
                                           : "No memory for the real transform of order 8"));
    EXPECT_TRUE(anyLineHas(log.lines, "The convolver of channel 0 could not be built; the audio passes through."));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_TRUE(endsWith(log.lines.back(), " // " + kPath)) << log.lines.back();
    // What was built (the direct filter of channel 0 in zero-latency mode) is released.
    EXPECT_TRUE(noFilters());
    EXPECT_EQ(module->outputs[0].latency, kBase);
    EXPECT_EQ(module->outputs[1].latency, kBase);
    EXPECT_FALSE(takeOutputsChanged());  // it was the input latency already
    EXPECT_TRUE(passesThrough(128));

    // With memory again, the next change builds the filters.
    rig->setParam(idSeed, 3);
    rig->update(false);
    EXPECT_FALSE(noFilters());
    EXPECT_EQ(module->outputs[1].latency, kBase + 30 + (zero ? 0 : 128));
    for (bvk::CFftPlan* plan : held) bvk::CFftPlan::release(plan);
  }
}

TEST_F(FIRModuleTest, AConvolverThatFailsWhileRunningPassesThroughAndIsLoggedOnce) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    make(zero, {{idLength, 1000}, {idSeed, 1}, {idLat, 0}, {idLatency, 7}}, 2);
    const std::vector<std::vector<double>> x = {noise(1000, 1), noise(1000, 2)};
    runAll(
        {std::vector<double>(x[0].begin(), x[0].begin() + 100), std::vector<double>(x[1].begin(), x[1].begin() + 100)});
    // A set-up record that no longer carries its tag makes channel 1's next transform
    // fail.
    FftRealSpec* spec = module->convolvers[1]->stage(0)->plan()->spec;
    const uint32_t tag = spec->tag;
    spec->tag = 0;
    LogCapture log;
    const std::vector<std::vector<double>> y = runAll(
        {std::vector<double>(x[0].begin() + 100, x[0].end()), std::vector<double>(x[1].begin() + 100, x[1].end())},
        {300});
    spec->tag = tag;
    EXPECT_TRUE(std::equal(y[1].begin(), y[1].end(), x[1].begin() + 100));
    EXPECT_NE(y[0], std::vector<double>(x[0].begin() + 100, x[0].end()));  // channel 0 still filters
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], std::string("An FFT operation of the convolver stage of ") + (zero ? "64" : "128") +
                                " samples failed (status -17); the input passes through.");
    EXPECT_TRUE(endsWith(log.lines.back(), " // " + kPath)) << log.lines.back();
    const size_t lines = log.lines.size();
    runAll({noise(500, 3), noise(500, 4)});
    EXPECT_EQ(log.lines.size(), lines);
    // The next update builds new filters.
    rig->update(false);
    EXPECT_EQ(module->outputs[1].latency, kBase + (zero ? 0 : 128));
    EXPECT_FALSE(passesThrough(64));
  }
}

// ---- allocation ----------------------------------------------------------------------

TEST_F(FIRModuleTest, SteadyStateTouchesNoSystemHeap) {
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "zero latency" : "normal");
    make(zero, {{idLength, 5000}, {idSeed, 1}, {idLat, 0}, {idLatency, 6}}, 2);
    const std::vector<std::vector<double>> x = {noise(20000, 5), noise(20000, 6)};
    pump(x, 256);  // warm: every block size in the pool
    module->reset();
    pump(x, 100);
    tarnotest::AllocScope scope;
    pump(x, 256);
    module->reset();
    pump(x, 100);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
  }
}

}  // namespace

namespace {

// The direct filters of an oversampling chain's short stages against a plain convolution
// of the whole signal (starting from silence): after an interpolator (odd input samples
// zero) every output sample, before a decimator the samples of the kept parity (the
// others 0), in blocks of several even lengths.
TEST(FIRPolyFilter, FormsMatchAPlainConvolution) {
  bvk::CAudioBlockPool pool;
  for (int32_t taps : {1, 2, 7, 65}) {
    std::vector<double> h(static_cast<size_t>(taps));
    for (int32_t j = 0; j < taps; ++j) h[static_cast<size_t>(j)] = std::sin(0.7 * j + 0.3) / (1.0 + j);
    for (uint8_t form : {bvk::CFirPolyFilter::formFull, bvk::CFirPolyFilter::formUp,
                         bvk::CFirPolyFilter::formDownEven, bvk::CFirPolyFilter::formDownOdd}) {
      std::vector<double> x(3000, 0.0);
      for (size_t i = 1; i < x.size(); ++i)
        x[i] = (form == bvk::CFirPolyFilter::formUp && (i & 1)) ? 0.0 : std::sin(0.01 * i * i) * 0.8;
      std::vector<double> want(x.size(), 0.0);
      for (size_t n = 0; n < x.size(); ++n)
        for (int32_t j = 0; j < taps && static_cast<size_t>(j) <= n; ++j)
          want[n] += h[static_cast<size_t>(j)] * x[n - static_cast<size_t>(j)];
      bvk::CFirPolyFilter f;
      f.init(&pool, h.data(), taps, form);
      std::vector<double> got(x.size(), 9.0);
      const int32_t lengths[] = {64, 2, 512, 30, 1000, 8};
      size_t at = 0;
      for (int b = 0; at < x.size(); ++b) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[b % 6]), x.size() - at));
        f.process(&pool, x.data() + at, got.data() + at, n);
        at += static_cast<size_t>(n);
      }
      for (size_t n = 0; n < x.size(); ++n) {
        const bool kept = form < bvk::CFirPolyFilter::formDownEven || (n & 1) == (form == bvk::CFirPolyFilter::formDownOdd);
        ASSERT_NEAR(got[n], kept ? want[n] : 0.0, 1e-13) << "taps " << taps << " form " << int(form) << " sample " << n;
      }
    }
  }
}

// The polyphase forms sum both phases in one pass (firPair); each output keeps the
// order of the two separate sums they ran as before (the variant's firSum on each phase,
// the second added for the decimator's forms): the same bits on every processor variant.
// Kernels with as many even taps as odd ones and with one more, blocks that take the
// kernel's steps of sixteen and four outputs and its single ones.
TEST(FIRPolyFilter, FormsKeepTheBitsOfTheSeparatePhaseSumsOnEveryVariant) {
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    const bvk::DSPFirFn sum = bvk::dcdawBatchKernels().firSum;
    for (int32_t taps : {1, 2, 7, 64, 65}) {
      const std::vector<double> h = noise(static_cast<size_t>(taps), 40 + static_cast<uint64_t>(taps));
      const int32_t evenTaps = (taps + 1) / 2, oddTaps = taps / 2;
      std::vector<double> he, ho;
      for (int32_t j = 0; j < taps; ++j) (j & 1 ? ho : he).push_back(h[static_cast<size_t>(j)]);
      for (uint8_t form : {bvk::CFirPolyFilter::formUp, bvk::CFirPolyFilter::formDownEven,
                           bvk::CFirPolyFilter::formDownOdd}) {
        // Silence first (the filter primes with it), then noise.
        std::vector<double> x = formInput(4000, 50 + form, form);
        for (size_t i = 0; i < 8; ++i) x[i] = 0.0;
        // The phases after enough silence for every tap.
        const size_t pad = 64, m = x.size() / 2;
        std::vector<double> even(pad + m, 0.0), odd(pad + m, 0.0);
        for (size_t k = 0; k < m; ++k) {
          even[pad + k] = x[2 * k];
          odd[pad + k] = x[2 * k + 1];
        }
        const int32_t count = static_cast<int32_t>(m);
        std::vector<double> want(x.size(), 0.0);
        if (form == bvk::CFirPolyFilter::formUp) {
          sum(want.data(), 2, even.data() + pad, he.data(), evenTaps, count, false);
          sum(want.data() + 1, 2, even.data() + pad, ho.data(), oddTaps, count, false);
        } else if (form == bvk::CFirPolyFilter::formDownEven) {
          sum(want.data(), 2, even.data() + pad, he.data(), evenTaps, count, false);
          sum(want.data(), 2, odd.data() + pad - 1, ho.data(), oddTaps, count, true);
        } else {
          sum(want.data() + 1, 2, odd.data() + pad, he.data(), evenTaps, count, false);
          sum(want.data() + 1, 2, even.data() + pad, ho.data(), oddTaps, count, true);
        }
        bvk::CFirPolyFilter f;
        f.init(&pool, h.data(), taps, form);
        std::vector<double> got(x.size(), 9.0);
        const int32_t lengths[] = {64, 2, 512, 30, 1000, 8, 38, 6};
        size_t at = 0;
        for (int b = 0; at < x.size(); ++b) {
          const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[b % 8]), x.size() - at));
          f.process(&pool, x.data() + at, got.data() + at, n);
          at += static_cast<size_t>(n);
        }
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(double)))
            << v.name << " taps " << taps << " form " << int(form);
      }
    }
  }
  dspInitForCpu(-1);
}

}  // namespace

namespace {

// The spectral products of the convolver's stages, with one input and with two, against
// their definition (DCDAWBatch.h) summed in the same order, lane by lane: the same bits on
// every processor variant, for every ring head, the edge slot included.
TEST(FIRPolyConvolver, SpectralProductsKeepTheirDefinedOrderOnEveryVariant) {
  const int32_t place[4] = {0, 2, 1, 3};
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    const bvk::DSPSpectrumMacFn mac = bvk::dcdawBatchKernels().spectrumMac;
    for (int32_t slots : {8, 64}) {
      for (int32_t partitions : {1, 3, 9}) {
        for (bool two : {false, true}) {
          const int32_t stride = 2 * slots;
          const size_t ringSize = static_cast<size_t>(partitions) * static_cast<size_t>(stride);
          const std::vector<double> x = noise(static_cast<size_t>(stride), 60);
          const std::vector<double> x2 = noise(static_cast<size_t>(stride), 61);
          const std::vector<double> h = noise(ringSize, 62), h2 = noise(ringSize, 63);
          for (int32_t head = 0; head < partitions; ++head) {
            std::vector<double> acc = noise(ringSize, 64 + static_cast<uint64_t>(head)), want = acc;
            std::vector<double> out(static_cast<size_t>(stride), 9.0), wantOut(out.size(), 9.0);
            for (int32_t s = 0; s < slots; ++s) {
              const size_t at = static_cast<size_t>(4 * (s / 4) + place[s % 4]);
              const auto product = [&](const std::vector<double>& in, const std::vector<double>& taps, size_t k,
                                       double& re, double& im) {
                const double ar = in[2 * static_cast<size_t>(s)], ai = in[2 * static_cast<size_t>(s) + 1];
                const double hr = taps[k + at], hi = taps[k + at + static_cast<size_t>(slots)];
                const double t1 = ar * hr, t2 = ai * hi;
                re = s == 0 ? t1 : t1 - t2;
                im = s == 0 ? t2 : ar * hi + ai * hr;
              };
              for (int32_t k = 0; k < partitions; ++k) {
                const size_t hk = static_cast<size_t>(k) * static_cast<size_t>(stride);
                double re, im;
                product(x, h, hk, re, im);
                if (two) {
                  double re2, im2;
                  product(x2, h2, hk, re2, im2);
                  re = re + re2;
                  im = im + im2;
                }
                const size_t q = static_cast<size_t>((head + k) % partitions) * static_cast<size_t>(stride) + at;
                double& accRe = want[q];
                double& accIm = want[q + static_cast<size_t>(slots)];
                if (k == 0) {
                  wantOut[2 * static_cast<size_t>(s)] = accRe + re;
                  wantOut[2 * static_cast<size_t>(s) + 1] = accIm + im;
                  accRe = accIm = 0.0;
                } else {
                  accRe = accRe + re;
                  accIm = accIm + im;
                }
              }
            }
            mac(acc.data(), stride, partitions, head, x.data(), h.data(), two ? x2.data() : nullptr,
                two ? h2.data() : nullptr, slots, out.data());
            EXPECT_EQ(0, std::memcmp(acc.data(), want.data(), acc.size() * sizeof(double)))
                << v.name << " slots " << slots << " partitions " << partitions << " two " << two << " head " << head;
            EXPECT_EQ(0, std::memcmp(out.data(), wantOut.data(), out.size() * sizeof(double)))
                << v.name << " slots " << slots << " partitions " << partitions << " two " << two << " head " << head;
          }
        }
      }
    }
  }
  dspInitForCpu(-1);
}

// The half-rate convolvers of a long kernel against a plain convolution, delayed by the
// full-rate first block: a general kernel and an exact half-band (even taps zero but the
// centre: a plain delay) in the three forms.
TEST(FIRPolyConvolver, FormsMatchAPlainConvolutionDelayedByTheFirstBlock) {
  bvk::CAudioBlockPool pool;
  const uint32_t firstBlock = 64;
  for (int run = 0; run < 4; ++run) {
    // A kernel of 301 taps and one of 1063 (several stages of growing blocks).
    const int halfBand = run & 1;
    const int32_t taps = run < 2 ? 301 : 1063;
    std::vector<double> h(static_cast<size_t>(taps));
    for (int32_t j = 0; j < taps; ++j) {
      const int32_t k = j - taps / 2;
      h[static_cast<size_t>(j)] = halfBand ? (k == 0 ? 0.5 : (k % 2 ? std::sin(M_PI * k / 2) / (M_PI * k) : 0.0))
                                           : std::cos(0.03 * j) / (1.0 + 0.1 * j);
    }
    for (uint8_t form : {bvk::CFirPolyFilter::formUp, bvk::CFirPolyFilter::formDownEven,
                         bvk::CFirPolyFilter::formDownOdd}) {
      // Silence first: each phase starts as if its input had been constant at its own
      // first sample.
      std::vector<double> x(6000, 0.0);
      for (size_t i = 2; i < x.size(); ++i)
        x[i] = (form == bvk::CFirPolyFilter::formUp && (i & 1)) ? 0.0 : std::sin(0.002 * i * i) * 0.7;
      std::vector<double> want(x.size(), 0.0);
      for (size_t n = 0; n < x.size(); ++n)
        for (int32_t j = 0; j < taps && static_cast<size_t>(j) <= n; ++j)
          want[n] += h[static_cast<size_t>(j)] * x[n - static_cast<size_t>(j)];
      bvk::CFirPolyConvolver f;
      ASSERT_EQ(f.init(&pool, h.data(), taps, firstBlock / 2, form), nullptr);
      // The half-band's centre is tap 150 (even) of 301 and tap 531 (odd) of 1063.
      EXPECT_EQ(halfBand ? (taps == 301 ? 0 : 1) : -1, f.delayedPhase()) << "the phase of the centre is a plain delay";
      std::vector<double> got(x.size(), 9.0);
      const int32_t lengths[] = {128, 2, 1024, 30, 512, 8};
      size_t at = 0;
      for (int b = 0; at < x.size(); ++b) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[b % 6]), x.size() - at));
        ASSERT_TRUE(f.process(&pool, x.data() + at, got.data() + at, n));
        at += static_cast<size_t>(n);
      }
      for (size_t n = firstBlock; n < x.size(); ++n) {
        const bool kept = form == bvk::CFirPolyFilter::formUp || (n & 1) == (form == bvk::CFirPolyFilter::formDownOdd);
        ASSERT_NEAR(got[n], kept ? want[n - firstBlock] : 0.0, 1e-12)
            << "taps " << taps << " half-band " << halfBand << " form " << int(form) << " sample " << n;
      }
    }
  }
}

}  // namespace

namespace {

// A Kaiser-windowed low-pass (beta 18) of 2h + 1 taps at cut-off f relative to the rate,
// with the sines of a recurrence as the generator has them (so a half-band's even taps
// are zero only up to rounding): the shape of the oversampling chain's kernels.
std::vector<double> chainLowPass(int32_t h, double f) {
  const auto i0 = [](double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  const double w = 2.0 * M_PI * f, c = 2.0 * std::cos(w);
  std::vector<double> taps(static_cast<size_t>(2 * h + 1));
  double s0 = 0.0, s1 = std::sin(w);
  taps[static_cast<size_t>(h)] = 2.0 * f;
  for (int32_t k = 1; k <= h; ++k) {
    const double r = static_cast<double>(k) / (h + 0.75);
    const double v = s1 / (M_PI * k) * i0(18.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(18.0);
    taps[static_cast<size_t>(h - k)] = taps[static_cast<size_t>(h + k)] = v;
    const double next = c * s1 - s0;
    s0 = s1;
    s1 = next;
  }
  return taps;
}

// The convolver reads the phases in place from its input and fills each stage's blocks
// piece by piece, so the host's block lengths (any even ones) must not change a bit of
// the output: a general kernel and an exact half-band (a phase that is a plain delay,
// whose line is longer than some host blocks and shorter than others) in the three
// forms, as chains of growing blocks and as one stage, on every processor variant.
TEST(FIRPolyConvolver, OutputBitsDoNotDependOnTheHostBlocksOnEveryVariant) {
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (double cutoff : {0.25, 0.23})
      for (uint8_t form : {bvk::CFirPolyFilter::formUp, bvk::CFirPolyFilter::formDownEven,
                           bvk::CFirPolyFilter::formDownOdd})
        for (int32_t uniformLimit : {bvk::CFirPolyConvolver::uniformPartitionLimit, 0}) {
          const std::vector<double> h = chainLowPass(330, cutoff);
          const int32_t taps = static_cast<int32_t>(h.size());
          const std::vector<double> x = noise(12000, 17);
          std::vector<double> whole(x.size(), 9.0), cut(x.size(), 7.0);
          bvk::CFirPolyConvolver one, many;
          ASSERT_EQ(one.init(&pool, h.data(), taps, 32, form, uniformLimit), nullptr);
          ASSERT_EQ(many.init(&pool, h.data(), taps, 32, form, uniformLimit), nullptr);
          for (size_t at = 0; at < x.size(); at += 4000)
            ASSERT_TRUE(one.process(&pool, x.data() + at, whole.data() + at, 4000));
          const int32_t lengths[] = {2, 6, 1022, 30, 64, 98, 512, 4, 258};
          size_t at = 0;
          for (int k = 0; at < x.size(); ++k) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[k % 9]), x.size() - at));
            ASSERT_TRUE(many.process(&pool, x.data() + at, cut.data() + at, n));
            at += static_cast<size_t>(n);
          }
          EXPECT_EQ(0, std::memcmp(whole.data(), cut.data(), x.size() * sizeof(double)))
              << v.name << " cutoff " << cutoff << " form " << int(form) << " limit " << uniformLimit;
        }
  }
  dspInitForCpu(-1);
}

// The even outputs before a decimator are the odd ones of the input one sample later:
// the convolver of the even form on x gives at 2k, bit for bit, what the odd form gives at
// 2k + 1 on x delayed by one sample (the delayed input starting at x[0], as both forms
// prime on their first sample), with host blocks of varying lengths, on every processor
// variant. Both forms read their two phases the same way (the even one from a copy of the
// input behind the previous block's last odd sample), so they share every bit.
TEST(FIRPolyConvolver, EvenFormIsTheOddFormOfTheInputOneSampleLaterOnEveryVariant) {
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (double cutoff : {0.25, 10980.0 / 44100.0}) {
      const std::vector<double> h = chainLowPass(531, cutoff);
      const int32_t taps = static_cast<int32_t>(h.size());
      const std::vector<double> x = noise(12002, 23);
      std::vector<double> later(x.size() + 2, x[0]);
      std::copy(x.begin(), x.end(), later.begin() + 1);
      bvk::CFirPolyConvolver even, odd;
      ASSERT_EQ(even.init(&pool, h.data(), taps, 64, bvk::CFirPolyFilter::formDownEven), nullptr);
      ASSERT_EQ(odd.init(&pool, h.data(), taps, 64, bvk::CFirPolyFilter::formDownOdd), nullptr);
      std::vector<double> a(x.size(), 9.0), b(later.size(), 7.0);
      const int32_t lengths[] = {2, 6, 1022, 30, 64, 98, 512, 4, 258};
      size_t at = 0;
      for (int k = 0; at < x.size(); ++k) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[k % 9]), x.size() - at));
        ASSERT_TRUE(even.process(&pool, x.data() + at, a.data() + at, n));
        ASSERT_TRUE(odd.process(&pool, later.data() + at, b.data() + at, n));
        at += static_cast<size_t>(n);
      }
      for (size_t i = 0; i < x.size(); i += 2)
        ASSERT_EQ(0, std::memcmp(&a[i], &b[i + 1], sizeof(double))) << v.name << " cutoff " << cutoff << " sample " << i;
    }
  }
  dspInitForCpu(-1);
}

// Runs x through two convolvers in pieces of changing lengths, into a and b.
bool processInPieces(bvk::CFirPolyConvolver& first, bvk::CFirPolyConvolver& second, bvk::CAudioBlockPool& pool,
                     const std::vector<double>& x, std::vector<double>& a, std::vector<double>& b) {
  const int32_t lengths[] = {1024, 2, 512, 30, 4096, 8};
  size_t at = 0;
  for (int k = 0; at < x.size(); ++k) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[k % 6]), x.size() - at));
    if (!first.process(&pool, x.data() + at, a.data() + at, n) || !second.process(&pool, x.data() + at, b.data() + at, n))
      return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// The largest difference of a from b and the peak of b.
void worstAndPeak(const std::vector<double>& a, const std::vector<double>& b, double& worst, double& peak) {
  for (size_t i = 0; i < a.size(); ++i) {
    worst = std::max(worst, std::fabs(a[i] - b[i]));
    peak = std::max(peak, std::fabs(b[i]));
  }
}

// The chain's long kernels run through one uniformly partitioned stage where the
// growing blocks of the block convolver's chain search ran before (uniformLimit 0): a
// different partition of the same convolution, so the rounding differs. Every processor
// variant the machine runs, against the chain of growing blocks: within -140 dB of the
// output's peak where the stages differ, the same bits where they do not (the steep
// kernel before the decimator, whose chain was one stage already, and a kernel longer
// than the limit). The kernels are the chain's steep filters: the exact half-band of 661
// taps after the interpolator (first block 64) and the 1,063 taps before the decimator
// (first block 128), both forms of it; a 4,001-tap one beyond the limit.
TEST(FIRPolyConvolver, OneStageStaysWithin140DbOfTheChainOfGrowingBlocks) {
  const struct {
    int32_t half;
    double cutoff;
    uint8_t form;
    uint32_t firstBlock;
    bool sameStages;
  } cases[] = {{330, 0.25, bvk::CFirPolyFilter::formUp, 64, false},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownEven, 128, true},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownOdd, 128, true},
               {2000, 0.2, bvk::CFirPolyFilter::formUp, 64, true}};
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (const auto& c : cases) {
      const std::vector<double> h = chainLowPass(c.half, c.cutoff);
      const int32_t taps = static_cast<int32_t>(h.size());
      std::vector<double> x = formInput(20000, 77, c.form);
      bvk::CFirPolyConvolver one, chain;
      ASSERT_EQ(one.init(&pool, h.data(), taps, c.firstBlock / 2, c.form), nullptr);
      ASSERT_EQ(chain.init(&pool, h.data(), taps, c.firstBlock / 2, c.form, 0), nullptr);
      if (c.half < 1000) {
        EXPECT_EQ(one.stageCount(), 1) << v.name << " taps " << taps;
      }
      EXPECT_EQ(c.sameStages, chain.stageCount() == one.stageCount()) << v.name << " taps " << taps;
      std::vector<double> a(x.size()), b(x.size());
      ASSERT_TRUE(processInPieces(one, chain, pool, x, a, b));
      if (c.sameStages) {
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << v.name << " taps " << taps;
        continue;
      }
      double worst = 0.0, peak = 0.0;
      worstAndPeak(a, b, worst, peak);
      ASSERT_GT(peak, 0.1);
      EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-300) / peak), -140.0)
          << v.name << " taps " << taps << " form " << int(c.form);
    }
  }
  dspInitForCpu(-1);
}

// The trailing taps of a kernel whose magnitudes sum to at most -140 dB of its DC gain
// are left out where that saves partitions, so the bits change: the chain's steep
// kernels lose a partition of each phase (their last 20 and 40 taps; the half-band's
// centre phase is a plain delay and keeps its tap), and their output, sample for sample
// (the same delay), stays within -140 dB of the output's peak of what every tap gives
// (tailLimit 0), on every processor variant the machine runs; so does a short kernel
// whose even phase loses its last tap and with it the second partition. A kernel whose
// tail would save nothing keeps every tap and every bit.
TEST(FIRPolyConvolver, NegligibleTailsGoOnlyForAPartitionAndStayWithin140DbOnEveryVariant) {
  const struct {
    int32_t half;
    double cutoff;
    uint8_t form;
    uint32_t firstBlock;
    int32_t held;  // the taps each phase's partitions hold with the tail left out
    int32_t all;   // the taps of the longest phase that runs through the stages
  } cases[] = {{330, 0.25, bvk::CFirPolyFilter::formUp, 64, 320, 330},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownEven, 128, 512, 532},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownOdd, 128, 512, 532},
               {32, 12000.0 / 44100.0, bvk::CFirPolyFilter::formUp, 64, 32, 33},
               {300, 0.2, bvk::CFirPolyFilter::formUp, 128, 301, 301}};
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (const auto& c : cases) {
      const std::vector<double> h = chainLowPass(c.half, c.cutoff);
      const int32_t taps = static_cast<int32_t>(h.size());
      std::vector<double> x = formInput(20000, 53, c.form);
      bvk::CFirPolyConvolver cut, whole;
      ASSERT_EQ(cut.init(&pool, h.data(), taps, c.firstBlock / 2, c.form), nullptr);
      ASSERT_EQ(whole.init(&pool, h.data(), taps, c.firstBlock / 2, c.form,
                           bvk::CFirPolyConvolver::uniformPartitionLimit, 0.0),
                nullptr);
      EXPECT_EQ(cut.heldTaps(), c.held) << v.name << " taps " << taps;
      EXPECT_EQ(whole.heldTaps(), c.all) << v.name << " taps " << taps;
      std::vector<double> a(x.size()), b(x.size());
      ASSERT_TRUE(processInPieces(cut, whole, pool, x, a, b));
      if (c.held == c.all) {
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double))) << v.name << " taps " << taps;
        continue;
      }
      double worst = 0.0, peak = 0.0;
      worstAndPeak(a, b, worst, peak);
      ASSERT_GT(peak, 0.1);
      EXPECT_GT(worst, 0.0) << v.name << " taps " << taps << ": the tail was left out";
      EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-300) / peak), -140.0)
          << v.name << " taps " << taps << " form " << int(c.form);
    }
  }
  dspInitForCpu(-1);
}

}  // namespace

namespace {

// A stage's window walks through a run of blocks and copies its current block back once
// a run (windowRun) rather than after every block: the transforms see the same values, so
// the output keeps every bit of the window that copies after every block (windowRun 1),
// on every processor variant the machine runs, for the chain's steep kernels in their
// forms, a chain of growing blocks and a run longer than the input's blocks, across a
// reset (which starts the run again) and host blocks of changing lengths.
TEST(FIRPolyConvolver, WindowRunKeepsTheBitsOfACopyEveryBlockOnEveryVariant) {
  const struct {
    int32_t half;
    double cutoff;
    uint8_t form;
    uint32_t firstBlock;
    int32_t uniformLimit;
    int32_t run;
  } cases[] = {{330, 0.25, bvk::CFirPolyFilter::formUp, 64, bvk::CFirPolyConvolver::uniformPartitionLimit, 4},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownEven, 128,
                bvk::CFirPolyConvolver::uniformPartitionLimit, 4},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownOdd, 128,
                bvk::CFirPolyConvolver::uniformPartitionLimit, 4},
               {2000, 0.2, bvk::CFirPolyFilter::formUp, 64, 0, 4},
               {2000, 0.2, bvk::CFirPolyFilter::formDownOdd, 64, 0, 3},
               {300, 0.23, bvk::CFirPolyFilter::formDownEven, 32, bvk::CFirPolyConvolver::uniformPartitionLimit, 64}};
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (const auto& c : cases) {
      const std::vector<double> h = chainLowPass(c.half, c.cutoff);
      const int32_t taps = static_cast<int32_t>(h.size());
      const std::vector<double> x = formInput(20000, 31, c.form);
      bvk::CFirPolyConvolver walking, copying;
      ASSERT_EQ(walking.init(&pool, h.data(), taps, c.firstBlock / 2, c.form, c.uniformLimit,
                             bvk::CFirPolyConvolver::negligibleTail, c.run),
                nullptr);
      ASSERT_EQ(copying.init(&pool, h.data(), taps, c.firstBlock / 2, c.form, c.uniformLimit,
                             bvk::CFirPolyConvolver::negligibleTail, 1),
                nullptr);
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> a(x.size(), 9.0), b(x.size(), 7.0);
        ASSERT_TRUE(processInPieces(walking, copying, pool, x, a, b));
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)))
            << v.name << " taps " << taps << " form " << int(c.form) << " run " << c.run << " pass " << pass;
        walking.reset();
        copying.reset();
      }
    }
  }
  dspInitForCpu(-1);
}

// The chain's steep kernels through the half-rate convolvers against the direct sums of
// their polyphase forms (CFirPolyFilter), delayed by the first block, on every processor
// variant the machine runs: within -140 dB of the output's peak. The host blocks vary
// (odd half-rate counts, blocks shorter than the half-band's delay phase and longer),
// so every way the delay phase and the outputs are woven together is taken; before the
// decimator the parity it drops stays 0.
TEST(FIRPolyConvolver, ChainKernelsStayWithin140DbOfTheDirectSumOnEveryVariant) {
  const struct {
    int32_t half;
    double cutoff;
    uint8_t form;
    uint32_t firstBlock;
  } cases[] = {{330, 0.25, bvk::CFirPolyFilter::formUp, 64},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownEven, 128},
               {531, 10980.0 / 44100.0, bvk::CFirPolyFilter::formDownOdd, 128},
               {32, 12000.0 / 44100.0, bvk::CFirPolyFilter::formUp, 64}};
  bvk::CAudioBlockPool pool;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (const auto& c : cases) {
      const std::vector<double> h = chainLowPass(c.half, c.cutoff);
      const int32_t taps = static_cast<int32_t>(h.size());
      std::vector<double> x = formInput(24000, 91, c.form);
      bvk::CFirPolyConvolver fft;
      bvk::CFirPolyFilter direct;
      ASSERT_EQ(fft.init(&pool, h.data(), taps, c.firstBlock / 2, c.form), nullptr);
      direct.init(&pool, h.data(), taps, c.form);
      if (c.cutoff == 0.25) {
        EXPECT_EQ(fft.delayedPhase(), 0) << "the half-band's centre phase is a plain delay";
      }
      std::vector<double> a(x.size(), 9.0), b(x.size(), 9.0);
      const int32_t lengths[] = {1024, 2, 300, 30, 4096, 8, 398, 512};
      size_t at = 0;
      for (int k = 0; at < x.size(); ++k) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(lengths[k % 8]), x.size() - at));
        ASSERT_TRUE(fft.process(&pool, x.data() + at, a.data() + at, n));
        direct.process(&pool, x.data() + at, b.data() + at, n);
        at += static_cast<size_t>(n);
      }
      // Both start as if the input had been constant at its first sample; the
      // comparison begins once the priming has passed through the whole kernel.
      const size_t from = static_cast<size_t>(taps) + c.firstBlock + 64;
      double worst = 0.0, peak = 0.0;
      for (size_t i = from; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i - c.firstBlock]));
        peak = std::max(peak, std::fabs(b[i - c.firstBlock]));
      }
      ASSERT_GT(peak, 0.1);
      EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-300) / peak), -140.0)
          << v.name << " taps " << taps << " form " << int(c.form);
      if (c.form != bvk::CFirPolyFilter::formUp) {
        const size_t dropped = c.form == bvk::CFirPolyFilter::formDownEven ? 1 : 0;
        for (size_t i = dropped; i < a.size(); i += 2) ASSERT_EQ(a[i], 0.0) << v.name << " sample " << i;
      }
    }
  }
  dspInitForCpu(-1);
}

}  // namespace

