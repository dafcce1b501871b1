// The anti-denormal noise generator, the bypass switch and the gain module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Processes/Mixing/CModGain.h"
#include "Audio/Processes/Routing/CModBypass.h"
#include "Core/Startup/ProcessGlobals.h"
#include "PortRig.h"

using bvk::CAudioBlock;
using bvk::CDenormNoise;
using namespace dsptest;

namespace {

constexpr double noiseBound = 2.2737367544323206e-13;  // 2^-42
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The generator written out from its definition, one step at a time.
struct RefNoise {
  uint64_t x, y, z;
  explicit RefNoise(uint64_t s) : x(s), y(0), z(0) {
    for (int k = 0; k < 5; ++k) word();
  }
  static uint64_t rot(uint64_t v) { return (v << 32) | (v >> 32); }
  uint64_t word() {
    const uint64_t m = (2 * y + 1) * x;
    z = z + rot(m) + 0xAAAAAAAAAAAAAAAAull;
    y = y + m + 0x5555555555555555ull;
    x = m ^ z;
    return rot(m) ^ y;
  }
  // Values of n words, four each.
  std::vector<double> values(int words) {
    std::vector<double> v;
    for (int w = 0; w < words; ++w) {
      const uint64_t bits = word();
      for (int j = 0; j < 4; ++j)
        v.push_back(std::ldexp(static_cast<double>((bits >> (16 * j)) & 0xFFFF), -57) - std::ldexp(1.0, -42));
    }
    return v;
  }
};

bool isNoise(const std::vector<double>& v) {
  for (double x : v)
    if (!(x >= -noiseBound && x < noiseBound)) return false;
  return !v.empty();
}

}  // namespace

TEST(DenormNoise, SequenceAndSeeding) {
  // The seeded state and the values follow the definition; a request that ends inside a
  // word drops the rest of it, and the next request starts with the next word.
  CDenormNoise g;
  g.seedFrom(0x0123456789ABCDEFull);
  RefNoise ref(0x0123456789ABCDEFull);
  EXPECT_EQ(g.a, ref.x);
  EXPECT_EQ(g.b, ref.y);
  EXPECT_EQ(g.c, ref.z);
  const std::vector<double> want = ref.values(4);
  std::vector<double> got(6);
  g.fill(got.data(), 6);  // words 1 and 2 (two values of word 2 dropped)
  std::vector<double> rest(8);
  g.fill(rest.data(), 8);  // words 3 and 4
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rest[i], want[8 + i]) << i;

  // addTo and addToFloat add the same stretch of noise (in place too).
  CDenormNoise a, b, c;
  a.seedFrom(7);
  b.seedFrom(7);
  c.seedFrom(7);
  std::vector<double> noise(5), sum{1.0, -2.0, 0.5, 0.0, 3.0};
  const std::vector<float> floats{1.0f, -2.0f, 0.5f, 0.0f, 3.0f};
  std::vector<double> fromFloat(5);
  a.fill(noise.data(), 5);
  b.addTo(sum.data(), sum.data(), 5);
  c.addToFloat(floats.data(), fromFloat.data(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sum[i], static_cast<double>(floats[i]) + noise[i]);
    EXPECT_EQ(fromFloat[i], sum[i]);
  }

  // Over a long run every value lies in [-2^-42, 2^-42), both ends are reached closely,
  // and the mean is near zero.
  std::vector<double> many(1 << 16);
  g.fill(many.data(), static_cast<uint32_t>(many.size()));
  EXPECT_TRUE(isNoise(many));
  double lo = 0, hi = 0, mean = 0;
  for (double x : many) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
    mean += x;
  }
  EXPECT_LT(lo, -0.999 * noiseBound);
  EXPECT_GT(hi, 0.999 * noiseBound);
  EXPECT_LT(std::fabs(mean / many.size()), 0.02 * noiseBound);

  // seed takes the next value of the process-wide counter: counter c gives the state of
  // c + 1 and leaves c + 1 behind, so consecutive seeds differ.
  bvk::seedCounter.counter = 41;
  CDenormNoise s1, s2;
  s1.seed();
  s2.seed();
  EXPECT_EQ(bvk::seedCounter.counter, 43u);
  const RefNoise r1(42), r2(43);
  EXPECT_EQ(s1.a, r1.x);
  EXPECT_EQ(s1.c, r1.z);
  EXPECT_EQ(s2.a, r2.x);
  EXPECT_EQ(s2.b, r2.y);
}

TEST(ModuleBypass, Switching) {
  enum Expect { main, side, noise };
  struct Case {
    const char* what;
    double bypass;  // NaN: the parameter holds no values
    uint32_t sideChannel, sideGroup;
    bool withSide;
    int soloGroup;  // -1: none
    uint32_t moduleGroup;
    Expect expect;
  } cases[] = {
      {"not bypassed", 0.0, 0, 0, true, -1, 0, main},
      {"no bypass values", kNaN, 0, 0, true, -1, 0, main},
      {"bypassed, exact port-1 channel", 1.0, 0, 0, true, -1, 0, side},
      {"bypassed, other channel of the group", 0.5, 3, 0, true, -1, 0, side},
      {"bypassed, port-1 channel of another group", 1.0, 0, 1, true, -1, 0, noise},
      {"bypassed, no port-1 channel", 1.0, 0, 0, false, -1, 0, noise},
      {"other group soloed", 0.0, 0, 0, true, 1, 0, noise},
      {"own group soloed", 0.0, 0, 1, true, 1, 1, main},
      {"own group soloed and bypassed", 1.0, 0, 1, true, 1, 1, side},
      {"group beyond the solo groups", 0.0, 0, 5, true, 1, 5, noise},
      {"bypass just below 0.5", 0.4999, 0, 0, true, -1, 0, main},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PortRig<bvk::CModBypassModule> rig;
    bvk::CAudioChannelRec* in = rig.addChannel(0, 0, k.moduleGroup);
    bvk::CAudioChannelRec* sideRec = k.withSide ? rig.addChannel(1, k.sideChannel, k.sideGroup) : nullptr;
    if (!std::isnan(k.bypass)) rig.setParam(0, k.bypass);
    if (k.soloGroup >= 0) {
      rig.setParam(1, 0.0);
      rig.setGroupParam(1, static_cast<uint32_t>(k.soloGroup), 1.0);
    }
    bvk::CModBypassModule* m = rig.create(48000, 2);
    double* mainBlock = rig.feed(in, 64, 0.25);
    double* sideBlock = sideRec ? rig.feed(sideRec, 64, -0.75) : nullptr;
    double* out = rig.run(64);
    EXPECT_EQ(out, m->outputs[0].block);
    switch (k.expect) {
      case main:
        EXPECT_EQ(out, mainBlock);
        EXPECT_EQ(CAudioBlock::getRefCount(mainBlock), 2u);
        break;
      case side:
        EXPECT_EQ(out, sideBlock);
        EXPECT_EQ(CAudioBlock::getRefCount(sideBlock), 2u);
        break;
      case noise:
        EXPECT_NE(out, mainBlock);
        EXPECT_NE(out, sideBlock);
        EXPECT_EQ(CAudioBlock::getRefCount(out), 1u);
        EXPECT_TRUE(isNoise(rig.out(0)));
        break;
    }
  }
}

TEST(ModuleBypass, SoloValuesAndChanges) {
  // A solo value that is not a number counts as soloed; groups without elements are
  // skipped; the switch follows parameter changes at block boundaries, and the noise
  // runs on from one block to the next.
  PortRig<bvk::CModBypassModule> rig;
  bvk::CAudioChannelRec* in = rig.addChannel(0, 1, 0);
  rig.addChannel(1, 1, 0);
  rig.setParam(1, 0.0);
  rig.setGroupParam(1, 3, kNaN);
  const uint64_t before = bvk::seedCounter.counter;
  bvk::CModBypassModule* m = rig.create(48000, 2);
  EXPECT_EQ(bvk::seedCounter.counter, before + 1);
  CDenormNoise expected;
  expected.seedFrom(before + 1);
  EXPECT_TRUE(m->outputNoise);
  rig.feed(in, 6, 0.5);
  rig.run(6);
  std::vector<double> first = rig.out(0), want(12);
  expected.fill(want.data(), 6);
  expected.fill(want.data() + 6, 6);
  rig.endBlock();
  rig.feed(in, 6, 0.5);
  rig.run(6);
  std::vector<double> second = rig.out(0);
  rig.endBlock();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(first[i], want[i]);
    EXPECT_EQ(second[i], want[6 + i]);
  }

  rig.setGroupParam(1, 3, 0.2);  // solo off
  rig.update(false);
  EXPECT_TRUE(m->passMain);
  EXPECT_FALSE(m->outputNoise);
  double* block = rig.feed(in, 6, 0.5);
  EXPECT_EQ(rig.run(6), block);
}

TEST(ModuleGain, PolarityMuteAndUnity) {
  struct Case {
    const char* what;
    double gain, mute, polarity;  // NaN: no values (for mute and polarity as given)
    bool setMute, setPolarity;
    bool passes;    // the input block itself
    bool noise;     // anti-denormal noise
    double factor;  // otherwise: output = input * factor
  } cases[] = {
      {"unity", 1.0, 0, 0, false, false, true, false, 1.0},
      {"unity within rounding", 1.0 + 1e-17, 0, 0, true, true, true, false, 1.0},
      {"next double above 1", 1.0000000000000002, 0, 0, false, false, true, false, 1.0},
      {"just outside unity", 1.0 + 1e-15, 0, 0, false, false, false, false, 1.0 + 1e-15},
      {"unity inverted", 1.0, 0, 1.0, false, true, false, false, -1.0},
      {"half", 0.5, 0, 0, false, false, false, false, 0.5},
      {"half inverted from 0.5", 0.5, 0, 0.5, false, true, false, false, -0.5},
      {"polarity not a number keeps it", 0.5, 0, kNaN, false, true, false, false, 0.5},
      {"half muted", 0.5, 1.0, 0, true, false, false, true, 0.0},
      {"muted from 0.5", 1.0, 0.5, 0, true, false, false, true, 0.0},
      {"mute not a number", 1.0, kNaN, 0, true, false, false, true, 0.0},
      {"mute just below 0.5", 1.0, 0.4999, 0, true, false, true, false, 1.0},
  };
  const std::vector<double> x{0.5, -0.25, 1e-3, -1.0, 0.0, 2.0, 0.125};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PortRig<bvk::CModGainModule> rig;
    bvk::CAudioChannelRec* in = rig.addChannel(0, 0, 0);
    rig.setParam(0, k.gain);
    if (k.setMute) rig.setParam(1, k.mute);
    if (k.setPolarity) rig.setParam(2, k.polarity);
    bvk::CModGainModule* m = rig.create(48000, 3);
    double* block = rig.feed(in, x);
    double* out = rig.run(static_cast<uint32_t>(x.size()));
    EXPECT_EQ(out, m->outputs[0].block);
    if (k.passes) {
      EXPECT_EQ(out, block);
      EXPECT_EQ(CAudioBlock::getRefCount(block), 2u);
      continue;
    }
    EXPECT_NE(out, block);
    EXPECT_EQ(CAudioBlock::getRefCount(block), 1u);
    const std::vector<double> y = rig.out(0);
    if (k.noise) {
      EXPECT_TRUE(isNoise(y));
      continue;
    }
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], x[i] * k.factor) << i;
  }

  // Without any values: unity.
  PortRig<bvk::CModGainModule> rig;
  rig.addChannel(0, 0, 0);
  bvk::CModGainModule* m = rig.create(48000, 3);
  EXPECT_FALSE(m->notUnity);
  EXPECT_FALSE(m->mute);
}
