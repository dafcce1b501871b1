// The mix, multiply and signal mix modules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/Processes/Mixing/CModMix.h"
#include "Audio/Processes/Mixing/CModSignalMix.h"
#include "PortRig.h"

using bvk::CAudioBlock;
using namespace dsptest;

TEST(ModuleMix, RaisedCosineWeights) {
  struct Case {
    double amount, weight;
  } cases[] = {{0.0, 0.0},           {0.25, 0.1464466094067262}, {0.5, 0.5}, {0.75, 0.8535533905932738},
               {1.0, 1.0},           {2.0, 0.0},                  {-0.5, 0.5}, {1.5, 0.5}};
  for (const Case& k : cases) EXPECT_NEAR(bvk::CModMixModule::mixWeight(k.amount), k.weight, 1e-15) << k.amount;
}

TEST(ModuleMix, Blocks) {
  // amount: the mix amount (NaN: no values); expect 0 port 0's block, 1 port 1's block,
  // 2 a new block x0 + (x1 - x0) w.
  struct Case {
    const char* what;
    double amount;
    bool withOther;
    int expect;
  } cases[] = {
      {"amount 0", 0.0, true, 0},
      {"no values", std::nan(""), true, 0},
      {"amount 1", 1.0, true, 1},
      {"amount 2 folds back to port 0", 2.0, true, 0},
      {"weight within 1e-10 of 0", 1e-6, true, 0},
      {"weight within 1e-10 of 1", 1.0 - 1e-6, true, 1},
      {"amount 0.5", 0.5, true, 2},
      {"amount 0.25", 0.25, true, 2},
      {"amount 1 without port 1", 1.0, false, 0},
      {"amount 0.5 without port 1", 0.5, false, 0},
  };
  const std::vector<double> x0{1.0, 0.5, -1.0, 0.0}, x1{0.0, 0.25, 1.0, 3.0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PortRig<bvk::CModMixModule> rig;
    bvk::CAudioChannelRec* a = rig.addChannel(0, 2, 1);
    bvk::CAudioChannelRec* b = k.withOther ? rig.addChannel(1, 2, 1) : nullptr;
    if (!std::isnan(k.amount)) rig.setParam(0, k.amount);
    bvk::CModMixModule* m = rig.create(48000, 1);
    double* ba = rig.feed(a, x0);
    double* bb = b ? rig.feed(b, x1) : nullptr;
    double* out = rig.run(4);
    if (k.expect < 2) {
      double* want = k.expect == 0 ? ba : bb;
      EXPECT_EQ(out, want);
      EXPECT_EQ(CAudioBlock::getRefCount(want), 2u);
      continue;
    }
    const double w = m->weight;
    EXPECT_EQ(w, bvk::CModMixModule::mixWeight(k.amount));
    const std::vector<double> y = rig.out(0);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(y[i], x0[i] + (x1[i] - x0[i]) * w) << i;
    if (k.amount == 0.5) {
      EXPECT_DOUBLE_EQ(y[0], 0.5);
    }
  }
}

TEST(ModuleMix, OtherChannelByGroup) {
  // Port 1 holds only another channel of the group: that one is mixed in; a later
  // layout change to a port without it passes port 0.
  PortRig<bvk::CModMixModule> rig;
  bvk::CAudioChannelRec* a = rig.addChannel(0, 0, 2);
  bvk::CAudioChannelRec* b = rig.addChannel(1, 5, 2);
  rig.addChannel(1, 0, 3);
  rig.setParam(0, 1.0);
  bvk::CModMixModule* m = rig.create(48000, 1);
  EXPECT_EQ(m->otherInput, &rig.host.ports[1][0]);
  rig.feed(a, 8, 1.0);
  double* bb = rig.feed(b, 8, 2.0);
  EXPECT_EQ(rig.run(8), bb);
  rig.endBlock();
  rig.host.ports[1].pop_front();
  rig.update(true);
  EXPECT_EQ(m->otherInput, nullptr);
  EXPECT_TRUE(m->passMain);
}

TEST(ModuleMult, Kernels) {
  struct Case {
    const char* what;
    const char* inverted;  // attribute values, null: absent
    const char* division;
    int kind;              // 0 a b, 1 (1 - b) a, 2 a / b
  } cases[] = {
      {"plain", nullptr, nullptr, 0},
      {"inverted", "true", nullptr, 1},
      {"division", nullptr, "true", 2},
      {"inverted wins", "true", "true", 1},
      {"both false", "false", "false", 0},
  };
  const std::vector<double> a{1.0, -2.0, 0.5, 3.0, 0.0}, b{0.5, 0.25, -4.0, 1.0, 2.0};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PortRig<bvk::CModMultModule> rig;
    if (k.inverted) bvk::CError::destroy(rig.def->setAttrString(bvk::CString("is-inverted"), bvk::CString(k.inverted), true));
    if (k.division) bvk::CError::destroy(rig.def->setAttrString(bvk::CString("is-division"), bvk::CString(k.division), true));
    bvk::CAudioChannelRec* ra = rig.addChannel(0, 1, 0);
    bvk::CAudioChannelRec* rb = rig.addChannel(1, 1, 0);
    bvk::CModMultModule* m = rig.create(48000, 0);
    EXPECT_EQ(m->paramFlags.count, 0);
    rig.feed(ra, a);
    rig.feed(rb, b);
    rig.run(5);
    const std::vector<double> y = rig.out(0);
    for (int i = 0; i < 5; ++i) {
      const double want = k.kind == 0 ? a[i] * b[i] : k.kind == 1 ? (1.0 - b[i]) * a[i] : a[i] / b[i];
      EXPECT_EQ(y[i], want) << i;
    }
  }

  // Without a port-1 channel port 0 passes unchanged (not multiplied by zero).
  PortRig<bvk::CModMultModule> rig;
  bvk::CAudioChannelRec* ra = rig.addChannel(0, 1, 0);
  rig.addChannel(1, 1, 4);
  rig.create(48000, 0);
  double* block = rig.feed(ra, a);
  EXPECT_EQ(rig.run(5), block);
  EXPECT_EQ(CAudioBlock::getRefCount(block), 2u);
}

TEST(ModuleSignalMix, DecibelReshaping) {
  struct Case {
    double g, s, f, want;
    bool notUnity;
  } cases[] = {
      {2.0, 1.0, 0.0, 2.0, true},   {2.0, -1.0, 0.0, 0.5, true},  {0.5, 0.5, 0.5, 1.0, false},
      {2.0, 0.5, 0.5, 2.0, true},   {0.5, 0.5, -0.5, 0.5, true},  {2.0, 0.5, -0.5, 1.0, false},
      {0.25, 2.0, 0.0, 0.0625, true}, {1.0, -1.0, 3.0, 1.0, false},
  };
  for (const Case& k : cases) {
    PortRig<bvk::CModSignalMixModule> rig;
    rig.addChannel(0, 0, 0);
    rig.setParam(0, k.g);
    rig.setParam(1, k.s);
    rig.setParam(2, k.f);
    bvk::CModSignalMixModule* m = rig.create(48000, 3);
    EXPECT_NEAR(m->finalGain, k.want, 1e-14 * k.want) << k.g << " " << k.s << " " << k.f;
    EXPECT_EQ(m->notUnity, k.notUnity) << k.g << " " << k.s << " " << k.f;
  }
}

TEST(ModuleSignalMix, ControlAndPorts) {
  const std::vector<double> a{1.0, 1.0, 1.0, -2.0}, b{0.0, 0.0, 0.0, 4.0}, c{1.0, 0.0, 0.25, 0.5};
  for (double gain : {1.0, 2.0}) {
    SCOPED_TRACE(gain);
    PortRig<bvk::CModSignalMixModule> rig;
    bvk::CAudioChannelRec* ra = rig.addChannel(0, 0, 0);
    bvk::CAudioChannelRec* rb = rig.addChannel(1, 0, 0);
    bvk::CAudioChannelRec* rc = rig.addChannel(2, 0, 0);
    rig.setParam(0, gain);
    bvk::CModSignalMixModule* m = rig.create(48000, 3);
    EXPECT_TRUE(m->active);
    rig.feed(ra, a);
    rig.feed(rb, b);
    rig.feed(rc, c);
    rig.run(4);
    const std::vector<double> y = rig.out(0);
    const double want[4] = {1.0, 0.0, 0.25, 1.0};  // c = 1: a; c = 0: b; b + 0.25 (a - b); 4 + (-6) 0.5
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(y[i], want[i] * m->finalGain) << i;
  }

  // Only one of ports 1 and 2: port 0 passes.
  for (uint32_t port : {1u, 2u}) {
    PortRig<bvk::CModSignalMixModule> rig;
    bvk::CAudioChannelRec* ra = rig.addChannel(0, 0, 0);
    rig.feed(rig.addChannel(port, 0, 0), 4, 0.5);
    rig.setParam(0, 2.0);
    bvk::CModSignalMixModule* m = rig.create(48000, 3);
    EXPECT_FALSE(m->active);
    double* block = rig.feed(ra, a);
    EXPECT_EQ(rig.run(4), block);
    EXPECT_EQ(CAudioBlock::getRefCount(block), 2u);
  }
}
