// The IIR filter module driven as its node would drive it, with the generator arrays
// of the fixture description: its output against the designed sections run directly
// through their kernels, redesigns only on real changes, the biquad crossfade with a
// pending update, filter memory kept or cleared, pass-through cases, the log lines of
// a missing array, and no system-heap use once warm.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AllocCounter.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Processes/Filters/CModFilterIIR.h"
#include "FilterModuleFixture.h"

using namespace flttest;
using bvk::CAudioBlock;
using bvk::CAudioFilterGen;
using bvk::CAudioFilterGenArray;
using bvk::CAudioFilterGenArrayItem;
using bvk::CDCDAWContext;
using bvk::CModFilterIIRModule;
using bvk::CObject;
using bvk::CString;
using dsptest::LogCapture;

namespace {

// A generator that counts its designs and designs like the generator "inner" names,
// or, from the frequency "split" on, like the one "above" names (when given).
class CountingGen : public CAudioFilterGen {
 public:
  CAudioFilterGen* inner = nullptr;
  CAudioFilterGen* above = nullptr;
  double split = 0.0;
  mutable int designs = 0;

  [[nodiscard]] bvk::CError* init() override {
    if (bvk::CError* err = CObject::init()) return err;
    split = getAttrDouble("split");
    if (bvk::CError* err = findObjectByAttr(above, "above", false)) return err;
    return findObjectByAttr(inner, "inner", true);
  }
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override {
    ++designs;
    double f = 0.0;
    const bool high = above && params.lookup("freq", f) && f >= split;
    (high ? above : inner)->design(design, params, context, sampleRate);
  }
};

const bvk::CObjectFactoryEntry iirTestTable[] = {
    {"test:fltgen-count", bvk::createObjectOf<CountingGen>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

// Parameter ids of the module in these tests.
enum : int32_t { iirIndex = 0, iirFreq = 1, iirGain = 2, iirBw = 3, iirCount = 4 };

using Alloc = ParamAlloc;
const std::vector<Alloc> iirAllocs = {{"index", iirIndex}, {"freq", iirFreq}, {"gain", iirGain}, {"bw", iirBw}};

struct Setting {
  double index, freq, gain, bw;
};

// The sections of a design run one after another through their kernels, as a
// reference for the module.
class DirectChain {
 public:
  DirectChain(CAudioFilterGen* gen, const Setting& s, double rate) : m_gen(gen), m_rate(rate) {
    design(s);
    for (CAudioFilterSection* section : m_design.sections) {
      EXPECT_NE(section->kernel, nullptr);
      m_runners.emplace_back(section->kernel, rate);
      m_runners.back().init(*section);
    }
  }
  // The sections' update ops with the design of the new values.
  void update(const Setting& s) {
    design(s);
    EXPECT_EQ(static_cast<size_t>(m_design.sections.count), m_runners.size());
    for (size_t k = 0; k < m_runners.size(); ++k) m_runners[k].update(*m_design.sections[static_cast<int32_t>(k)]);
  }
  std::vector<double> process(std::vector<double> x) {
    for (KernelRunner& r : m_runners) x = r.process(x);
    return x;
  }
  size_t sections() const { return m_runners.size(); }
  // Coefficients of section 0 in the kernels' form (A, then B).
  std::vector<double> coefficients() const { return KernelRunner::coeffsOf(*m_design.sections[0]); }

 private:
  void design(const Setting& s) {
    Values v{{"freq", s.freq}, {"gain", s.gain}, {"bw", s.bw}};
    m_design.clear();
    m_gen->design(m_design, v.params(), &m_context, m_rate);
  }
  CAudioFilterGen* m_gen;
  double m_rate;
  CDCDAWContext m_context;
  CAudioFilterDesign m_design;
  std::vector<KernelRunner> m_runners;
};

class IIRModuleTest : public FilterModuleTest<CModFilterIIRModule> {
 protected:
  std::unique_ptr<CDCDAWContext> context;

  static void SetUpTestSuite() { registerTables(iirTestTable); }
  void SetUp() override {
    FilterModuleTest::SetUp();
    context = std::make_unique<CDCDAWContext>();
  }
  void TearDown() override {
    rig.reset();
    context.reset();
    FilterModuleTest::TearDown();
  }

  CAudioFilterGenArray* array(const std::string& path) {
    return dynamic_cast<CAudioFilterGenArray*>(root->findObject(CString(path.c_str())));
  }

  // A rig whose definition names the array and carries the allocations; the module
  // is not made yet.
  void prepare(const std::string& genArray, const std::vector<Alloc>& allocs = iirAllocs) {
    prepareRig(genArray, allocs);
    rig->environment = context.get();
  }
  void set(const Setting& s) {
    rig->setParam(iirIndex, s.index);
    rig->setParam(iirFreq, s.freq);
    rig->setParam(iirGain, s.gain);
    rig->setParam(iirBw, s.bw);
  }
  // The module made with the setting's values in place, as a node makes it.
  CModFilterIIRModule* make(const std::string& genArray, const Setting& s, double rate) {
    prepare(genArray);
    set(s);
    module = rig->create(rate, iirCount);
    return module;
  }
  // A value change delivered by the node.
  void change(const Setting& s) {
    set(s);
    rig->update(false);
  }
  // One block through the module; true when the output is the input block itself.
  bool passesThrough(uint32_t n) {
    double* in = rig->pool->allocBlock(n * 8u);
    for (uint32_t i = 0; i < n; ++i) in[i] = 0.25 * i;
    rig->in0.block = in;
    module->blockLength = n;
    double* out = module->process();
    const bool same = out == in && module->outputs[0].block == in && CAudioBlock::getRefCount(in) == 2;
    CAudioBlock::release(out);
    CAudioBlock::release(in);
    rig->in0.block = nullptr;
    return same;
  }
};

const std::vector<uint32_t> iirBlockLengths{512, 100, 1, 333};

std::vector<double> slice(const std::vector<double>& x, size_t from, size_t to) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to));
}

bool allZero(const std::vector<double>& y) {
  for (double v : y)
    if (v != 0.0) return false;
  return true;
}

// ---- output against the kernels -----------------------------------------------------

TEST_F(IIRModuleTest, OutputEqualsTheDesignedSectionsRunDirectly) {
  struct Case {
    const char* array;
    Setting setting;
    double rate;
    int sections;
  };
  const Case cases[] = {
      {"std", {1, 1000.0, 2.0, 1.0}, 48000.0, 1},      // matched peak, general biquad
      {"std", {2, 200.0, 0.5, 1.0}, 44100.0, 1},       // low shelf
      {"std", {4, 3000.0, 1.0, 0.7}, 44100.0, 1},      // low-pass numerator
      {"std", {5, 120.0, 1.0, 1.5}, 96000.0, 1},       // high-pass numerator
      {"hp1", {1, 50.0, 1.0, 1.0}, 48000.0, 1},        // first order
      {"hp1", {2, 80.0, 1.0, 1.0}, 48000.0, 2},        // serial chain of two first orders
      {"hbf-oversample", {0, 1.0, 1.0, 1.0}, 88200.0, 1},  // half-band, five pairs
      {"hbf-oversample", {1, 1.0, 1.0, 1.0}, 88200.0, 1},  // half-band, four pairs
  };
  const std::vector<double> x = noise(3000, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.array) + " index " + std::to_string(c.setting.index));
    const std::string path = std::string("shared::audio.fltarray.") + c.array;
    make(path, c.setting, c.rate);
    ASSERT_EQ(module->states.count, c.sections);
    EXPECT_EQ(module->generator, array(path)->getGen(static_cast<int32_t>(c.setting.index)));
    DirectChain direct(module->generator, c.setting, c.rate);
    ASSERT_EQ(direct.sections(), static_cast<size_t>(c.sections));
    std::vector<double> want;
    size_t pos = 0, k = 0;
    while (pos < x.size()) {
      const size_t n = std::min<size_t>(iirBlockLengths[k++ % iirBlockLengths.size()], x.size() - pos);
      const std::vector<double> part = direct.process(slice(x, pos, pos + n));
      want.insert(want.end(), part.begin(), part.end());
      pos += n;
    }
    EXPECT_EQ(rig->run(x, {}, iirBlockLengths), want);
    EXPECT_FALSE(allZero(want));
  }
}

// ---- redesigns -----------------------------------------------------------------------

TEST_F(IIRModuleTest, OnlyARealChangeRedesignsAndOnlyOnce) {
  // An array of two counting generators.
  auto* peak = makeGen<CountingGen>("test:fltgen-count", {{"inner", "shared::audio.flt.peak_magnusB"}}, shared, "countPeak");
  auto* lp = makeGen<CountingGen>("test:fltgen-count", {{"inner", "shared::audio.flt.lp"}}, shared, "countLp");
  auto* arr = makeGen<CAudioFilterGenArray>("audio:fltgen-array", {}, shared, "counting");
  auto* item0 = makeGen<CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", "shared::countPeak"}, {"index", "0"}}, arr);
  auto* item1 = makeGen<CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", "shared::countLp"}, {"index", "1"}}, arr);
  for (CObject* o : std::vector<CObject*>{peak, lp, item0, item1, arr}) ASSERT_NO_FATAL_FAILURE(initGen(o));

  Setting s{0, 1000.0, 2.0, 1.0};
  make("shared::counting", s, 48000.0);
  EXPECT_EQ(peak->designs, 1);  // the first update designs

  // The node reports changes that leave every value as it was: nothing is designed.
  for (int i = 0; i < 3; ++i) rig->update(false);
  change(s);
  EXPECT_EQ(peak->designs, 1);

  s.freq = 1200.0;
  change(s);
  EXPECT_EQ(peak->designs, 2);
  rig->update(false);
  EXPECT_EQ(peak->designs, 2);

  s.gain = 0.5, s.bw = 2.0;  // two values in one update: one design
  change(s);
  EXPECT_EQ(peak->designs, 3);
  EXPECT_EQ(module->designValues[module->names.get(CString("gain"))[0]], 0.5);

  s.index = 1.0;  // another generator
  change(s);
  EXPECT_EQ(peak->designs, 3);
  EXPECT_EQ(lp->designs, 1);

  // A layout change and a new readAttrs each design once more, from the current values.
  rig->update(true);
  EXPECT_EQ(lp->designs, 2);
  module->readAttrs();
  EXPECT_EQ(module->states.count, 0);
  rig->update(false);
  EXPECT_EQ(lp->designs, 3);
  EXPECT_EQ(peak->designs, 3);
}

TEST_F(IIRModuleTest, ASectionOfAnotherKernelStartsFromSilence) {
  // Below 1 kHz a first-order low-pass, from 1 kHz on a biquad low-pass: the same
  // generator, a section of another kernel in the same place.
  auto* gen = makeGen<CountingGen>("test:fltgen-count",
                                   {{"inner", "shared::audio.fltarray.hp1.hp1"}, {"above", "shared::audio.flt.lp"}, {"split", "1000"}},
                                   shared, "switching");
  auto* arr = makeGen<CAudioFilterGenArray>("audio:fltgen-array", {}, shared, "switcharr");
  auto* item = makeGen<CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", "shared::switching"}}, arr);
  for (CObject* o : std::vector<CObject*>{gen, item, arr}) ASSERT_NO_FATAL_FAILURE(initGen(o));

  const double rate = 48000.0;
  Setting s{0, 500.0, 1.0, 1.0};
  make("shared::switcharr", s, rate);
  ASSERT_EQ(module->states.count, 1);
  EXPECT_EQ(module->states[0].kernel.stateSize, bvk::dcdawFirstOrderStateSize);
  const std::vector<double> x = noise(700, 21);
  rig->run(x);

  s.freq = 2000.0;
  change(s);
  ASSERT_EQ(module->states.count, 1);
  EXPECT_EQ(module->states[0].kernel.stateSize, bvk::dcdawBiquadStateSize);
  EXPECT_GE(CAudioBlock::getCapacity(module->states[0].stateBlock), bvk::dcdawBiquadStateSize);
  EXPECT_TRUE(allZero(rig->run(std::vector<double>(300, 0.0))));
  DirectChain fresh(gen->above, s, rate);
  EXPECT_EQ(rig->run(x), fresh.process(x));
}

// ---- crossfade -----------------------------------------------------------------------

TEST_F(IIRModuleTest, ValueChangesCrossfadeOver25MillisecondsWithAPendingUpdate) {
  const double rate = 44100.0;
  const int n = 1103;  // 25 ms at 44.1 kHz
  Setting s{1, 1000.0, 2.0, 1.0};
  make("shared::audio.fltarray.std", s, rate);
  DirectChain direct(module->generator, s, rate);
  BiquadModel model(direct.coefficients(), n);

  const std::vector<double> x = noise(1000 + 2 * n + 700, 5);
  std::vector<double> y;
  size_t pos = 0;
  auto runTo = [&](size_t to) {
    const std::vector<double> part = slice(x, pos, to);
    const std::vector<double> got = rig->run(part, {}, {256, 77});
    const std::vector<double> want = direct.process(part);
    ASSERT_EQ(got, want) << "from " << pos;  // the module made exactly the kernel calls
    y.insert(y.end(), got.begin(), got.end());
    pos = to;
  };
  std::vector<std::pair<size_t, std::vector<double>>> changes;  // sample, new coefficients
  auto changeTo = [&](double gain) {
    s.gain = gain;
    change(s);
    direct.update(s);
    changes.emplace_back(pos, direct.coefficients());
  };
  runTo(1000);
  changeTo(4.0);  // starts a transition of n samples
  runTo(1300);
  changeTo(0.5);  // pending
  runTo(1500);
  changeTo(0.25);  // replaces the pending one; starts at 1000 + n
  runTo(x.size());

  size_t next = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    for (; next < changes.size() && changes[next].first == i; ++next) model.update(changes[next].second);
    const double want = model.step(x[i]);
    ASSERT_NEAR(y[i], want, 1e-10 * std::max(1.0, std::fabs(want))) << i;
  }
  // The second transition ended at 1000 + 2n: only the last coefficients act after it.
  EXPECT_EQ(model.left, 0);
  EXPECT_FALSE(model.pending);
}

// ---- filter memory -------------------------------------------------------------------

TEST_F(IIRModuleTest, ValueChangeKeepsTheMemoryGeneratorChangeClearsIt) {
  const double rate = 48000.0;
  const std::vector<double> x = noise(1024, 3);
  const std::vector<double> silence(1024, 0.0);

  // A new frequency under the same generator: the ringing carries on.
  Setting s{4, 2000.0, 1.0, 1.0};
  make("shared::audio.fltarray.std", s, rate);
  DirectChain direct(module->generator, s, rate);
  EXPECT_EQ(rig->run(x), direct.process(x));
  s.freq = 3000.0;
  change(s);
  direct.update(s);
  std::vector<double> tail = rig->run(silence);
  EXPECT_FALSE(allZero(tail));
  EXPECT_EQ(tail, direct.process(silence));

  // Another generator starts from silence.
  rig->run(x);
  s.index = 5;
  change(s);
  EXPECT_TRUE(allZero(rig->run(silence)));
  DirectChain fresh(module->generator, s, rate);
  EXPECT_EQ(rig->run(x), fresh.process(x));

  // Through the bypass generator and back: pass-through, then from silence.
  s.index = 0;
  change(s);
  EXPECT_EQ(module->states.count, 0);
  EXPECT_TRUE(passesThrough(64));
  s.index = 5;
  change(s);
  EXPECT_TRUE(allZero(rig->run(silence)));

  // reset clears the memory and keeps the design; so does a layout change.
  rig->run(x);
  module->reset();
  EXPECT_TRUE(allZero(rig->run(silence)));
  DirectChain afterReset(module->generator, s, rate);
  EXPECT_EQ(rig->run(x), afterReset.process(x));
  rig->update(true);
  EXPECT_TRUE(allZero(rig->run(silence)));
}

TEST_F(IIRModuleTest, AValueWithoutValuesKeepsThePreviousDesign) {
  const double rate = 48000.0;
  prepare("shared::audio.fltarray.std");
  rig->setParam(iirIndex, 4);
  rig->setParam(iirFreq, 1000.0);
  rig->setParam(iirGain, 1.0);
  module = rig->create(rate, iirCount);  // "bw" holds no values: nothing designed
  EXPECT_EQ(module->states.count, 0);
  EXPECT_TRUE(passesThrough(32));

  const Setting s{4, 1000.0, 1.0, 1.0};
  rig->setParam(iirBw, 1.0);
  rig->update(false);
  ASSERT_EQ(module->states.count, 1);
  DirectChain direct(module->generator, s, rate);
  const std::vector<double> x = noise(600, 9);
  EXPECT_EQ(rig->run(x), direct.process(x));

  // The frequency loses its values (and another one is not a number): the running
  // design stays in force, memory included.
  rig->storage(iirFreq).clear();
  rig->setParam(iirGain, std::nan(""));
  rig->update(false);
  ASSERT_EQ(module->states.count, 1);
  EXPECT_EQ(rig->run(x), direct.process(x));
}

// ---- selection and pass-through ------------------------------------------------------

TEST_F(IIRModuleTest, IndexRoundsHalvesAwayFromZero) {
  struct Case {
    double index;
    int32_t selected;
  };
  for (Case c : {Case{2.5, 3}, Case{1.49, 1}, Case{-0.5, -1}, Case{6.0, 6}, Case{3.5, 4}}) {
    SCOPED_TRACE(c.index);
    make("shared::audio.fltarray.std", {c.index, 1000.0, 2.0, 1.0}, 48000.0);
    EXPECT_EQ(module->genIndex, c.selected);
    CAudioFilterGen* gen = array("shared::audio.fltarray.std")->getGen(c.selected);
    EXPECT_EQ(module->generator, gen);
    EXPECT_EQ(module->states.count, gen ? 1 : 0);
    if (!gen) {
      EXPECT_TRUE(passesThrough(16));
    }
  }
}

TEST_F(IIRModuleTest, DesignsTheModuleCannotRunPassThrough) {
  // An FIR section has no kernel entry.
  make("shared::audio.fltarray.firlp", {0, 1000.0, 1.0, 1.0}, 48000.0);
  EXPECT_EQ(module->design.sections.count, 0);
  EXPECT_TRUE(passesThrough(100));

  // Without a DSP context no section carries a kernel entry.
  prepare("shared::audio.fltarray.std");
  rig->environment = nullptr;
  set({4, 1000.0, 1.0, 1.0});
  module = rig->create(48000.0, iirCount);
  EXPECT_NE(module->generator, nullptr);
  EXPECT_EQ(module->states.count, 0);
  EXPECT_TRUE(passesThrough(100));
}

TEST_F(IIRModuleTest, MissingGeneratorArrayIsLoggedAndPassesThrough) {
  struct Case {
    std::string path;
    const char* error;  // a piece of the lookup's message, null for no log line
  };
  const Case cases[] = {
      {"shared::audio.fltarray.nothere", "refers to a non-existent object"},
      {"shared::audio.flt.lp", "of incompatible type"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    prepare(c.path);
    set({1, 1000.0, 2.0, 1.0});
    LogCapture log;
    module = rig->create(48000.0, iirCount);
    if (c.error) {
      ASSERT_GE(log.lines.size(), 2u);
      EXPECT_NE(log.lines[0].find(c.error), std::string::npos) << log.lines[0];
      EXPECT_EQ(log.lines.back(), "The 'gen-array' '" + c.path + "' not found. // plugin.modMain.modTest");
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(module->genArray, nullptr);
    EXPECT_TRUE(passesThrough(48));
  }
  // A node without a path: the line alone.
  prepare("shared::nothing");
  rig->host.path.clear();
  LogCapture log;
  module = rig->create(48000.0, iirCount);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(), "The 'gen-array' 'shared::nothing' not found.");
}

TEST_F(IIRModuleTest, AllocationsBecomeGeneratorValuesByIndex) {
  // "count" and "points" are not generator values (they hold no values here, which
  // would stop every design); a later allocation of index 1 replaces the earlier one.
  prepare("shared::audio.fltarray.std", {{"bw", iirBw},
                                         {"points", 5},
                                         {"gain", iirGain},
                                         {"bogus", iirFreq},
                                         {"index", iirIndex},
                                         {"freq", iirFreq},
                                         {"count", 4}});
  set({1, 1000.0, 2.0, 1.0});
  module = rig->create(48000.0, 6);
  EXPECT_EQ(module->names.count, 3);
  ASSERT_NE(module->names.get(CString("freq")), nullptr);
  EXPECT_EQ(*module->names.get(CString("freq")), 0);  // slots in ascending index order
  EXPECT_EQ(*module->names.get(CString("gain")), 1);
  EXPECT_EQ(*module->names.get(CString("bw")), 2);
  EXPECT_EQ(module->names.get(CString("bogus")), nullptr);
  ASSERT_EQ(module->genStorages.count, 3);
  EXPECT_EQ(module->genStorages[0], &rig->storage(iirFreq));
  EXPECT_EQ(module->indexParam.storage, &rig->storage(iirIndex));
  EXPECT_EQ(module->paramFlags[iirIndex], &module->indexParam.changed);
  for (int32_t id : {iirFreq, iirGain, iirBw}) EXPECT_EQ(module->paramFlags[id], &module->genParamsChanged) << id;
  EXPECT_EQ(module->paramFlags[4], nullptr);
  EXPECT_EQ(module->paramFlags[5], nullptr);
  EXPECT_EQ(module->states.count, 1);
}

// ---- allocation ----------------------------------------------------------------------

// A section whose output ends a block beyond the bound (a sample that is no signal, or a
// state that is not a number) starts the next block from silence instead of ringing
// down for seconds, whether it runs side by side with others (the first-order DC
// blocker, one section or two in one pass) or on its own (a biquad); a +40 dBFS sample
// keeps the filter's memory.
TEST_F(IIRModuleTest, AStateBeyondTheBoundStartsAgainFromSilence) {
  const std::pair<const char*, Setting> designs[] = {{"shared::audio.fltarray.hp1", {1, 10.0, 1.0, 1.0}},
                                                     {"shared::audio.fltarray.hp1", {2, 10.0, 1.0, 1.0}},
                                                     {"shared::audio.fltarray.std", {2, 300.0, 0.5, 1.0}}};
  for (const auto& design : designs)
    for (double spike : {1e30, -1e15, std::numeric_limits<double>::quiet_NaN()}) {
      SCOPED_TRACE(std::string(design.first) + " " + std::to_string(spike));
      make(design.first, design.second, 48000.0);
      std::vector<double> x(1536, 0.0);
      x[500] = spike;
      const std::vector<double> y = rig->run(x, {}, {512});
      EXPECT_FALSE(std::fabs(y[511]) <= CModFilterIIRModule::outputBound);
      EXPECT_TRUE(allZero(slice(y, 512, 1536)));
    }
  make("shared::audio.fltarray.hp1", {1, 10.0, 1.0, 1.0}, 48000.0);
  std::vector<double> x(1536, 0.0);
  x[500] = 100.0;
  const std::vector<double> y = rig->run(x, {}, {512});
  EXPECT_LT(y[1000], -1e-3);  // still ringing down
}

TEST_F(IIRModuleTest, SteadyStateTouchesNoSystemHeap) {
  Setting s{2, 300.0, 0.5, 1.0};
  make("shared::audio.fltarray.std", s, 48000.0);
  const uint32_t n = 512;
  auto block = [&]() {
    double* in = rig->pool->allocBlock(n * 8u);
    for (uint32_t i = 0; i < n; ++i) in[i] = (i & 7) * 0.125 - 0.5;
    rig->in0.block = in;
    module->blockLength = n;
    CAudioBlock::release(module->process());
    CAudioBlock::release(in);
    rig->in0.block = nullptr;
  };
  // Warm: every path once (value changes, generator changes, reset).
  auto cycle = [&](int i) {
    s.freq = i % 2 ? 300.0 : 450.0;
    s.index = i % 3 == 0 ? 4 : 2;
    change(s);
    for (int b = 0; b < 4; ++b) block();
  };
  for (int i = 0; i < 6; ++i) cycle(i);
  module->reset();

  tarnotest::AllocScope scope;
  for (int i = 0; i < 30; ++i) cycle(i);
  module->reset();
  block();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_EQ(scope.frees(), 0u);
}

}  // namespace
