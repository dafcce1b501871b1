// The module frame: parameter registration and reading, the missing-id log line, the
// smoothing coefficient, the absolute-value module and the table of module kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Audio/Processes/Dynamics/CModAbs.h"
#include "ModuleRig.h"

using bvk::CAudioModule;
using bvk::CAudioParamStorage;
using namespace dsptest;

namespace {

// A module with parameters 0 and 2 that records what it read.
class ProbeModule : public CAudioModule {
 public:
  bvk::CAudioModuleParam params[3] = {};
  double values[3] = {};
  int updates = 0;
  void regParams() override {
    regParam(0, params[0]);
    regParam(2, params[2]);
  }
  void updateParams() override {
    ++updates;
    values[0] = readParam(params[0], 11.0);
    values[2] = readParam(params[2], 33.0);
  }
  double* process() override { return passOutputBlock(0, const_cast<double*>(getInputBlock(0))); }
};

uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, 8);
  return b;
}

}  // namespace

TEST(ModuleFrame, RegistrationAndMissingIds) {
  Rig<ProbeModule> rig;
  rig.storageForEveryId = false;
  rig.setParam(0, 4.0);
  LogCapture log;
  ProbeModule* m = rig.create(48000, 3);
  // Id 2 is not among the node's parameters: logged with the node's path, slot left
  // null, the module's own default read.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "regModuleParam error 2 // plugin.modMain.modTest");
  EXPECT_EQ(m->params[0].storage, rig.storages[0].get());
  EXPECT_EQ(m->params[2].storage, nullptr);
  EXPECT_EQ(m->paramFlags[0], &m->params[0].changed);
  EXPECT_EQ(m->paramFlags[1], nullptr);
  EXPECT_EQ(m->paramFlags[2], &m->params[2].changed);
  EXPECT_EQ(m->values[0], 4.0);
  EXPECT_EQ(m->values[2], 33.0);
  EXPECT_FALSE(m->params[0].changed);

  // Without a path only the first part; an id beyond the flag table is still asked for.
  log.lines.clear();
  rig.host.path.clear();
  m->regParam(7, m->params[1]);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "regModuleParam error 7");
  EXPECT_EQ(m->params[1].storage, nullptr);

  // A pass-through output carries the input block with one more reference.
  rig.in0.block = rig.pool->allocBlock(64);
  rig.module->blockLength = 8;
  EXPECT_EQ(m->process(), rig.in0.block);
  EXPECT_EQ(bvk::CAudioBlock::getRefCount(rig.in0.block), 2u);
  bvk::CAudioBlock::release(rig.in0.block);
  bvk::CAudioBlock::release(rig.in0.block);
}

TEST(ModuleFrame, ReadingValues) {
  // getValue as modules read it: group and element of the module, single-group and
  // single-element storages, base row for what a group lacks, fallback without values.
  CAudioParamStorage s;
  EXPECT_EQ(s.getValue(0, 0, 7.5), 7.5);  // no format: no values
  s.setFormat(1, 0, false, false);
  EXPECT_EQ(s.getValue(0, 0, 7.5), 7.5);  // format, but nothing to read
  const double row[3] = {1.0, 2.0, 3.0};
  s.setBaseRow(row, 3, nullptr);
  bvk::CAudioParamChange c;
  const double g2[2] = {20.0, 21.0};
  c.group = 2;
  c.count = 2;
  c.values = g2;
  s.setValues(c);
  struct Case {
    bool singleGroup, singleElement;
    int32_t group, element;
    double expected;
  } cases[] = {
      {false, false, 2, 1, 21.0},  // the group's own element
      {false, false, 2, 2, 3.0},   // beyond the group: base row element 2
      {false, false, 2, 5, 1.0},   // beyond the base row: its element 0
      {false, false, 0, 1, 2.0},   // an empty group reads the base row
      {false, false, 9, 0, 1.0},   // a group that does not exist
      {false, true, 2, 1, 20.0},   // single element: element 0
      {true, false, 2, 1, 2.0},    // single group: group 0 (empty: base row)
  };
  for (const Case& k : cases) {
    s.singleGroup = k.singleGroup;
    s.singleElement = k.singleElement;
    EXPECT_EQ(s.getValue(k.group, k.element, -1.0), k.expected) << k.group << "/" << k.element;
  }

  // Switches from 0.5; integers rounded halves away from zero, not a number gives 0.
  Rig<ProbeModule> rig;
  ProbeModule* m = rig.create(48000, 3);
  EXPECT_EQ(m->values[0], 11.0);  // a parameter without values: the module's default
  struct IntCase {
    double v;
    int32_t rounded;
    bool on;
  } ints[] = {{1.5, 2, true},    {-1.5, -2, false}, {2.49, 2, true}, {0.5, 1, true},
              {0.49, 0, false},  {-0.5, -1, false}, {1e12, INT32_MAX, true},
              {std::numeric_limits<double>::quiet_NaN(), 0, false}};
  for (const IntCase& k : ints) {
    rig.setParam(0, k.v);
    EXPECT_EQ(m->readParamInt(m->params[0], 9), k.rounded) << k.v;
    EXPECT_EQ(m->readParamSwitch(m->params[0], true), k.on) << k.v;
  }
  EXPECT_EQ(m->readParamInt(m->params[1], 9), 9);  // never registered
  EXPECT_TRUE(m->readParamSwitch(m->params[1], true));
}

TEST(ModuleFrame, OnePoleCoefficient) {
  // Equal to the textbook form c - 1 + sqrt((2 - c)^2 - 1) where that has no
  // cancellation, and accurate for the small w of long times.
  for (double w : {1e-3, 0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 3.14159265358979}) {
    const LD c = cosl(w);
    const LD textbook = c - 1 + sqrtl((2 - c) * (2 - c) - 1);
    EXPECT_NEAR(CAudioModule::onePoleCoefficient(w), static_cast<double>(textbook), 1e-15) << w;
  }
  for (double w : {1e-9, 2.6e-7, 4e-6, 1e-4}) {
    const double a = CAudioModule::onePoleCoefficient(w);
    EXPECT_NEAR(a, static_cast<double>(refOnePole(w)), 1e-15 * a) << w;
  }
  EXPECT_EQ(CAudioModule::onePoleCoefficient(0.0), 0.0);
  EXPECT_NEAR(CAudioModule::onePoleCoefficient(M_PI), std::sqrt(8.0) - 2.0, 1e-15);  // about 0.83
  EXPECT_EQ(CAudioModule::onePoleCoefficient(std::numeric_limits<double>::infinity()), 1.0);
  EXPECT_EQ(CAudioModule::onePoleCoefficient(std::numeric_limits<double>::quiet_NaN()), 1.0);

  // Times and frequencies: a(2 pi / (rate t)) and a(2 pi f / rate); times below 0.0001 s,
  // zero, negative or not a number follow at once, as do rates that are not positive.
  EXPECT_DOUBLE_EQ(CAudioModule::timeCoefficient(0.02, 48000), CAudioModule::onePoleCoefficient(2 * M_PI / 960.0));
  EXPECT_DOUBLE_EQ(CAudioModule::timeCoefficient(0.02, 48000, 7.56),
                   CAudioModule::onePoleCoefficient(7.56 * 2 * M_PI / 960.0));
  EXPECT_DOUBLE_EQ(CAudioModule::frequencyCoefficient(100, 48000), CAudioModule::onePoleCoefficient(2 * M_PI / 480.0));
  EXPECT_LT(CAudioModule::timeCoefficient(0.0001, 48000), 1.0);
  for (double t : {0.0, 0.00009, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(CAudioModule::timeCoefficient(t, 48000), 1.0) << t;
  EXPECT_EQ(CAudioModule::timeCoefficient(0.1, 0.0), 1.0);
  EXPECT_EQ(CAudioModule::frequencyCoefficient(100, 0.0), 1.0);
}

TEST(ModuleAbs, Samples) {
  Rig<bvk::CModAbsModule> rig;
  bvk::CModAbsModule* m = rig.create(48000, 0);
  EXPECT_EQ(m->paramFlags.count, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  uint64_t negNanBits = bitsOf(-nan) | 0x1234;  // a negative NaN with a payload
  double negNan;
  std::memcpy(&negNan, &negNanBits, 8);
  const std::vector<double> x{-0.0, -1.5, 3.0, negNan, -std::numeric_limits<double>::infinity(), 1e-310};
  const std::vector<double> y = rig.run(x, {}, {4, 2});
  EXPECT_EQ(bitsOf(y[0]), bitsOf(0.0));
  EXPECT_EQ(y[1], 1.5);
  EXPECT_EQ(y[2], 3.0);
  EXPECT_EQ(bitsOf(y[3]), negNanBits & ~(uint64_t(1) << 63));
  EXPECT_EQ(y[4], std::numeric_limits<double>::infinity());
  EXPECT_EQ(y[5], 1e-310);

  // A block length of 0 still makes the output block, unwritten.
  m->blockLength = 0;
  double* out = m->process();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(m->outputs[0].block, out);
  bvk::CAudioBlock::release(out);
}

TEST(ModuleKinds, Table) {
  // Every row follows the naming pattern: "audio:mod" + kind, CMod + kind + "Def",
  // CMod + kind, CMod + kind + "Module" (none for the node-only kinds).
  ASSERT_EQ(bvk::gAudioModuleKindCount, 19);
  int nodeOnly = 0;
  for (int32_t i = 0; i < bvk::gAudioModuleKindCount; ++i) {
    const bvk::CAudioModuleKind& k = bvk::gAudioModuleKinds[i];
    const std::string row = k.factoryName;
    ASSERT_EQ(row.rfind("audio:mod", 0), 0u) << row;
    const std::string kind = row.substr(9);
    EXPECT_EQ(std::string(k.definitionClass), "CMod" + kind + "Def");
    EXPECT_EQ(std::string(k.nodeClass), "CMod" + kind);
    if (k.moduleClass)
      EXPECT_EQ(std::string(k.moduleClass), "CMod" + kind + "Module");
    else
      ++nodeOnly;
    EXPECT_EQ(bvk::findAudioModuleKind(k.factoryName), &k);
  }
  EXPECT_EQ(nodeOnly, 3);
  EXPECT_EQ(bvk::findAudioModuleKind("audio:modNode"), nullptr);
  EXPECT_EQ(bvk::findAudioModuleKind(nullptr), nullptr);
  EXPECT_STREQ(bvk::findAudioModuleKind("audio:modGrumelTR")->moduleClass, "CModGrumelTRModule");
}
