// The Grumel dynamics stages (attack, envelope, release, transient): their coefficient
// tables and calibration, the behaviour their descriptions promise, times of zero, and
// every kernel driven by a step and a burst against a plain long double reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Blocks/LnOnePlus.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/Dynamics/CModGrumelAtk.h"
#include "Audio/Processes/Dynamics/CModGrumelEnv.h"
#include "Audio/Processes/Dynamics/CModGrumelRls.h"
#include "Audio/Processes/Dynamics/CModGrumelTR.h"
#include "DspVariants.h"
#include "FFT/DspCpu.h"
#include "ModuleRig.h"

using bvk::CModGrumelAtkModule;
using bvk::CString;
using bvk::CModGrumelEnvModule;
using bvk::CModGrumelRlsModule;
using bvk::CModGrumelTRModule;
using namespace dsptest;

namespace {

constexpr double tol = 1e-12;
const std::vector<uint32_t> blockLengths{512, 100, 1, 333};

void expectClose(double got, LD want, const std::string& what) {
  EXPECT_LE(fabsl(got - want), 1e-14L * fabsl(want)) << what << " got " << got << " want " << static_cast<double>(want);
}

bool allFinite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// ---- references ----------------------------------------------------------------------

struct RefAtk {
  LD t1[128] = {}, t2[128] = {}, t3[128] = {};
  LD x[128] = {};  // angular frequency of each entry before its factor
  LD s0 = 1, s1 = 1, s2 = 1, s3 = 1, r = 0, inv = 0;
  int type = 0;
  bool inverse = false, ratioOut = false;

  RefAtk(LD fs, LD t, int k, bool inv_, bool ratio) : type(k), inverse(inv_), ratioOut(ratio) {
    const LD w = 2 * ldPi / fs;
    auto floorX = [](LD x) { return x < 0.0001L ? 0.0001L : x; };
    if (k == 0) {
      x[127] = floorX(w / t);
      t1[127] = refOnePole(7.56L * x[127]);
      t2[127] = refOnePole(1.31L * x[127]);
      t3[127] = refOnePole(1.5L * x[127]);
      return;
    }
    for (int i = 1; i < 128; ++i) {
      x[i] = floorX(w / (i * t / 127));
      if (k == 2) {
        t1[i] = t2[i] = t3[i] = refOnePole(6 * x[i]);
      } else {
        t1[i] = refOnePole(7.56L * x[i]);
        t2[i] = refOnePole(1.31L * x[i]);
        t3[i] = refOnePole(1.5L * x[i]);
      }
    }
    t1[0] = t1[1];
    t2[0] = t2[1];
    t3[0] = t3[1];
    x[0] = x[1];
  }
  LD step(LD x) {
    const LD e = s3;
    if (e > x)
      r = x / e;
    else if (x == 0)
      r = 1;
    else
      r = e / x;
    int n = 127;
    if (type != 0) {
      const LD v = floorl(127 * r + 0.5L);
      n = v < 0 ? 0 : v > 127 ? 127 : static_cast<int>(v);
    }
    s0 = s0 + (x - s0) * t1[n];
    s1 = s1 + (s0 - s1) * t2[n];
    s2 = s2 + (s1 - s2) * t2[n];
    s3 = e + (s2 - e) * t3[n];
    if (inverse) inv = s3 == 0 ? 1 : 1 / s3;
    return ratioOut ? r : inverse ? inv : s3;
  }
};

struct RefEnv {
  LD gain, cR, cF, h = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  RefEnv(LD fs, LD freq, LD g, LD release)
      : gain(g), cR(refOnePole(2 * ldPi / fs / release)), cF(refOnePole(freq * 2 * ldPi / fs)) {}
  LD step(LD x, const LD* y) {
    LD v = y ? (2 - (*y * *y + x)) * gain : (1 - x) * (1 - x) * gain;
    if (v > 1) v = 1;
    v = v * 0.9999L + 0.00005L;
    h = v >= h ? v : h + (v - h) * cR;
    s0 += (h - s0) * cF;
    s1 += (s0 - s1) * cF;
    s2 += (s1 - s2) * cF;
    s3 += (s2 - s3) * cF;
    return s3;
  }
};

// Calibration of the release curve at 44,100 samples per second: {RMS, K}.
void refCalibrate(LD drive, LD& rms, LD& k) {
  const LD rate = 44100;
  LD mean[2];
  const int counts[2] = {static_cast<int>(floorl(0.002L * rate + 0.5L)), static_cast<int>(floorl(0.0005L * rate + 0.5L))};
  const LD steps[2] = {1000 * ldPi / rate, 4000 * ldPi / rate};
  for (int t = 0; t < 2; ++t) {
    LD sum = 0;
    for (int n = 0; n < counts[t]; ++n) {
      LD a = fabsl(sinl(n * steps[t])) * drive;
      if (a < 0.005L) a = 0.005L;
      const LD y = logl(1 + a) / a;
      sum += y * y;
    }
    mean[t] = sum / counts[t];
  }
  rms = sqrtl((mean[0] + mean[1]) / 2);
  k = 1 / rms;
}

struct RefRls {
  LD t1[128], t2[128], t3[128];
  LD drive, rms, k, s0, s1, s2, g;
  bool inverse;
  RefRls(LD fs, LD release, LD drive_, bool inv) : drive(drive_ * 0.375L), inverse(inv) {
    const LD w = fs * 127 * release;
    for (int i = 1; i < 128; ++i) {
      const LD x = 2 * ldPi * i / w;
      t1[i] = refOnePole(7.56L * x);
      t2[i] = refOnePole(1.31L * x);
      t3[i] = refOnePole(1.5L * x);
    }
    t1[0] = t1[1];
    t2[0] = t2[1];
    t3[0] = t3[1];
    refCalibrate(drive, rms, k);
    s0 = s1 = s2 = g = inverse ? rms : k;
  }
  void cascade(LD q, int n) {
    s0 += (q - s0) * t1[n];
    s1 += (s0 - s1) * t2[n];
    s2 += (s1 - s2) * t2[n];
    g += (s2 - g) * t3[n];
  }
  static int entry(LD r) {
    const LD v = floorl(127 * r + 0.5L);
    return v < 0 ? 0 : v > 127 ? 127 : static_cast<int>(v);
  }
  LD step(LD x) {
    LD a = drive * x;
    if (a < 0.005L) a = 0.005L;
    if (!inverse) {
      const LD q = logl(1 + a) * k / a;
      if (q > g)
        cascade(q, entry(g / q));
      else
        s0 = s1 = s2 = g = q;
    } else {
      const LD q = rms * a / logl(1 + a);
      if (q >= g)
        s0 = s1 = s2 = g = q;
      else
        cascade(q, entry(q / g));
    }
    return g;
  }
};

struct RefTR {
  LD cF, cA, cR, f = 1, s = 1;
  bool inverse;
  RefTR(LD fs, LD freq, LD attack, LD release, bool inv)
      : cF(refOnePole(freq * 2 * ldPi / fs)),
        cA(refOnePole(2 * ldPi / fs / attack)),
        cR(refOnePole(2 * ldPi / fs / release)),
        inverse(inv) {}
  LD step(LD x) {
    const LD c = inverse ? (x > s ? cR : cA) : (s > x ? cR : cA);
    f += (x - f) * cF;
    s += (x - s) * c;
    const LD r = f < s ? f / s : f == 0 ? 1 : s / f;
    return inverse ? powl(r, 4) : powl(r, 6);
  }
};

template <class Ref, class... A>
std::vector<LD> runRef(Ref& ref, const std::vector<double>& x, A... extra) {
  std::vector<LD> out;
  for (double v : x) out.push_back(ref.step(v, extra...));
  return out;
}

// Gain-like test signals for the attack and envelope stages, level signals for the
// release and transient stages.
std::vector<double> gainStep() {
  std::vector<double> x = stepSignal(3000, 700, 1.0, 0.3);
  for (size_t i = 2000; i < x.size(); ++i) x[i] = 1.0;
  return x;
}
std::vector<double> gainBurst() {
  std::vector<double> x = burstSignal(2500, 500, 900, 0.0, 0.7);
  for (double& v : x) v = 1.0 - v;
  return x;
}
std::vector<double> levelStep() {
  std::vector<double> x = stepSignal(4000, 300, 0.05, 1.5);
  for (size_t i = 1500; i < x.size(); ++i) x[i] = 0.2;
  return x;
}
std::vector<double> levelBurst() { return burstSignal(4000, 400, 1200, 0.01, 0.9); }

// How many samples of two outputs differ in their bits.
size_t differingSamples(const std::vector<double>& a, const std::vector<double>& b) {
  size_t differing = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) differing += std::memcmp(&a[i], &b[i], sizeof(double)) != 0;
  return differing;
}

}  // namespace

// ---- attack --------------------------------------------------------------------------

TEST(GrumelAtk, CascadeCoefficients) {
  struct Case {
    double time;
    int type;
  } cases[] = {{0.01, 0}, {0.01, 1}, {0.01, 2}, {0.0003, 1}, {1000.0, 0}, {1000.0, 1}};
  for (const Case& c : cases) {
    Rig<CModGrumelAtkModule> rig;
    rig.setParam(0, c.time);
    rig.setParam(1, c.type);
    const CModGrumelAtkModule::CCore& core = rig.create(48000, 3)->core;
    const RefAtk ref(48000, c.time, c.type, false, false);
    const std::string what = std::to_string(c.time) + "/" + std::to_string(c.type);
    const LD f1 = c.type == 2 ? 6 : 7.56L, f2 = c.type == 2 ? 6 : 1.31L, f3 = c.type == 2 ? 6 : 1.5L;
    for (int i : {0, 1, 2, 63, 64, 126, 127}) {
      if (c.type == 0 && i != 127) continue;
      expectOnePole(core.tables.t1[i], f1 * ref.x[i], what + " T1 " + std::to_string(i));
      expectOnePole(core.tables.t2[i], f2 * ref.x[i], what + " T2 " + std::to_string(i));
      expectOnePole(core.tables.t3[i], f3 * ref.x[i], what + " T3 " + std::to_string(i));
    }
    if (c.type != 0) {
      EXPECT_EQ(core.tables.t1[0], core.tables.t1[1]);
      EXPECT_EQ(core.tables.t2[0], core.tables.t2[1]);
      EXPECT_EQ(core.tables.t3[0], core.tables.t3[1]);
    }
    EXPECT_EQ(core.kernel, c.type == 0 ? CModGrumelAtkModule::kernelFixed : CModGrumelAtkModule::kernelAdaptive);
  }
  // Figures: type 0 at 48 kHz with 0.01 s has T1 = a(7.56 * 2 pi / 480); a time of 1000 s
  // meets the floor 0.0001 of the angular frequency.
  Rig<CModGrumelAtkModule> rig;
  rig.setParam(0, 1000.0);
  const CModGrumelAtkModule::CCore& core = rig.create(48000, 3)->core;
  EXPECT_DOUBLE_EQ(core.tables.t1[127], bvk::CAudioModule::onePoleCoefficient(7.56 * 0.0001));
  EXPECT_DOUBLE_EQ(core.tables.t3[127], bvk::CAudioModule::onePoleCoefficient(1.5 * 0.0001));
}

TEST(GrumelAtk, StepAndBurstMatchReference) {
  for (int type = 0; type < 3; ++type)
    for (int inverse = 0; inverse < 2; ++inverse)
      for (int ratio = 0; ratio < 2; ++ratio)
        for (int sig = 0; sig < 2; ++sig) {
          Rig<CModGrumelAtkModule> rig;
          rig.setParam(0, 0.005);
          rig.setParam(1, type);
          rig.setParam(2, inverse);
          if (ratio) {
            ASSERT_EQ(rig.def->setAttrInt(CString("is-ratio"), 1, true), nullptr);
          }
          rig.create(48000, 3);
          EXPECT_EQ(rig.module->isRatio, ratio == 1);
          const std::vector<double> x = sig ? gainBurst() : gainStep();
          RefAtk ref(48000, 0.005L, type, inverse, ratio);
          const std::string what = "type " + std::to_string(type) + " inverse " + std::to_string(inverse) +
                                   " ratio " + std::to_string(ratio) + (sig ? " burst" : " step");
          expectMatches(rig.run(x, {}, blockLengths), runRef(ref, x), tol, what);
        }
}

TEST(GrumelAtk, Behaviour) {
  {
    // Defaults at 48 kHz: a step from 1.0 to 0.5 moves monotonically towards 0.5.
    Rig<CModGrumelAtkModule> rig;
    rig.create(48000, 3);
    EXPECT_EQ(rig.module->core.attackTime, 0.01);
    const std::vector<double> y = rig.run(stepSignal(6000, 10, 1.0, 0.5));
    for (size_t i = 1; i < y.size(); ++i) {
      ASSERT_LE(y[i], y[i - 1]) << i;
      ASSERT_GE(y[i], 0.5) << i;
    }
    EXPECT_NEAR(y.back(), 0.5, 1e-3);
  }
  // A constant 1.0 after reset gives exactly 1.0 and a ratio of 1.0 in every mode.
  for (int type = 0; type < 3; ++type)
    for (int inverse = 0; inverse < 2; ++inverse) {
      Rig<CModGrumelAtkModule> rig;
      rig.setParam(1, type);
      rig.setParam(2, inverse);
      rig.create(48000, 3);
      rig.module->reset();
      for (double v : rig.run(std::vector<double>(700, 1.0), {}, blockLengths)) ASSERT_EQ(v, 1.0);
      EXPECT_EQ(rig.module->core.ratio, 1.0);
    }
  {
    // Ratio output: each sample's ratio against the smoothed value before it.
    Rig<CModGrumelAtkModule> rig;
    ASSERT_EQ(rig.def->setAttrInt(CString("is-ratio"), 1, true), nullptr);
    rig.setParam(1, 1);
    rig.create(48000, 3);
    EXPECT_EQ(rig.run({0.5})[0], 0.5);
    rig.module->reset();
    EXPECT_EQ(rig.run({2.0})[0], 0.5);
    rig.module->reset();
    EXPECT_EQ(rig.run({0.0})[0], 0.0);  // r = 0: entry 0, which holds entry 1's values
  }
  {
    // Inverse: an input settling at 0.25 gives 4.0.
    Rig<CModGrumelAtkModule> rig;
    rig.setParam(2, 1);
    rig.create(48000, 3);
    EXPECT_NEAR(rig.run(std::vector<double>(20000, 0.25)).back(), 4.0, 1e-9);
  }
  {
    // A parameter change keeps the smoothed value; a layout change restarts at 1.0.
    Rig<CModGrumelAtkModule> rig;
    rig.create(48000, 3);
    rig.run(std::vector<double>(300, 0.5));
    const double held = rig.module->core.s3;
    ASSERT_LT(held, 0.9);
    rig.setParam(0, 0.05);
    rig.update(false);
    EXPECT_EQ(rig.module->core.s3, held);
    EXPECT_EQ(rig.module->core.attackTime, 0.05);
    rig.update(true);
    EXPECT_EQ(rig.module->core.s3, 1.0);
  }
}

TEST(GrumelAtk, TimesWithoutMeaning) {
  // An attack time of zero, below 0.0001 s or not a number: the cascade follows the
  // input at once instead of producing not-a-number samples.
  for (double t : {0.0, 0.00005, -0.01, std::numeric_limits<double>::quiet_NaN()})
    for (int type = 0; type < 3; ++type)
      for (int inverse = 0; inverse < 2; ++inverse) {
        Rig<CModGrumelAtkModule> rig;
        rig.setParam(0, t);
        rig.setParam(1, type);
        rig.setParam(2, inverse);
        rig.create(48000, 3);
        const std::vector<double> x{0.5, 0.0, 0.0, 0.25, 1.0};
        const std::vector<double> y = rig.run(x);
        for (size_t i = 0; i < x.size(); ++i) {
          const double want = inverse ? (x[i] == 0.0 ? 1.0 : 1.0 / x[i]) : x[i];
          EXPECT_EQ(y[i], want) << t << " " << type << " " << inverse << " sample " << i;
        }
        // Input 0 against a smoothed 0: ratio 1, no division by zero.
        EXPECT_EQ(rig.module->core.s3, 1.0);
        rig.module->core.setState(0.0);
        rig.run({0.0});
        EXPECT_EQ(rig.module->core.ratio, 1.0);
      }
}

// ---- envelope ------------------------------------------------------------------------

TEST(GrumelEnv, AmountHoldAndRelease) {
  Rig<CModGrumelEnvModule> rig;
  CModGrumelEnvModule* m = rig.create(48000, 3);
  // Defaults: 400 Hz, gain 5, release 0.0001 s.
  expectOnePole(m->smoothCoef, 400 * 2 * ldPi / 48000, "cF");
  expectOnePole(m->releaseCoef, 2 * ldPi / 48000 / 0.0001L, "cR");
  EXPECT_EQ(m->sideInput, nullptr);

  // Input 1.0: v = 0.00005 and the output rises from 0 towards it.
  std::vector<double> y = rig.run(std::vector<double>(4000, 1.0));
  EXPECT_EQ(m->hold, 0.00005);
  EXPECT_GT(y[0], 0.0);
  EXPECT_LT(y[0], y[10]);
  EXPECT_NEAR(y.back(), 0.00005, 1e-12);
  // Input 0.0 with gain 5: v = 0.99995, taken at once by the hold.
  rig.run({0.0});
  EXPECT_EQ(m->hold, 0.99995);
  // A drop of the amount: the hold falls by cR per sample, the output never jumps.
  rig.setParam(2, 0.02);
  rig.update(false);
  EXPECT_EQ(m->hold, 0.0);  // a parameter change restarts the envelope
  rig.run({0.0});
  y = rig.run({1.0, 1.0});
  const LD cR = refOnePole(2 * ldPi / 48000 / 0.02L);
  const LD h1 = 0.99995L + (0.00005L - 0.99995L) * cR;
  const LD h2 = h1 + (0.00005L - h1) * cR;
  EXPECT_NEAR(m->hold, static_cast<double>(h2), 1e-15);
  EXPECT_GT(y[1], 0.0);

  // A release time of zero releases at once (no infinite angular frequency).
  rig.setParam(2, 0.0);
  rig.update(false);
  EXPECT_EQ(m->releaseCoef, 1.0);
  rig.run({0.0});
  EXPECT_TRUE(allFinite(rig.run({1.0})));
  EXPECT_NEAR(m->hold, 0.00005, 1e-16);
}

TEST(GrumelEnv, SideInput) {
  struct Case {
    uint32_t sideChannel, sideGroup;
    bool found;
  } cases[] = {{0, 1, true}, {3, 1, true}, {0, 2, false}};
  for (const Case& c : cases) {
    Rig<CModGrumelEnvModule> rig;
    rig.addSide(c.sideChannel, c.sideGroup);
    rig.setParam(1, 0.5);
    CModGrumelEnvModule* m = rig.create(48000, 3, 0, 1);
    EXPECT_EQ(m->sideInput != nullptr, c.found) << c.sideChannel << "/" << c.sideGroup;
    if (!c.found) continue;
    // x = 1 and y = 1: v = 0.00005; x = y = 0.5: min(1.25 * gain, 1) before bounding.
    rig.run({1.0}, {1.0});
    EXPECT_EQ(m->hold, 0.00005);
    rig.run({0.5}, {0.5});
    EXPECT_EQ(m->hold, 0.625 * 0.9999 + 0.00005);
  }
}

TEST(GrumelEnv, StepAndBurstMatchReference) {
  struct Case {
    double freq, gain, release;
  } cases[] = {{400, 5, 0.0001}, {50, 0.5, 0.05}, {2000, 2, 0.3}};
  for (const Case& c : cases)
    for (int side = 0; side < 2; ++side)
      for (int sig = 0; sig < 2; ++sig) {
        Rig<CModGrumelEnvModule> rig;
        if (side) rig.addSide(0, 0);
        rig.setParam(0, c.freq);
        rig.setParam(1, c.gain);
        rig.setParam(2, c.release);
        rig.create(48000, 3);
        const std::vector<double> x = sig ? gainBurst() : gainStep();
        std::vector<double> y(x.size());
        for (size_t i = 0; i < x.size(); ++i) y[i] = 0.6 + 0.4 * std::sin(0.01 * i);
        RefEnv ref(48000, c.freq, c.gain, c.release);
        std::vector<LD> want;
        for (size_t i = 0; i < x.size(); ++i) {
          const LD yi = y[i];
          want.push_back(ref.step(x[i], side ? &yi : nullptr));
        }
        const std::string what = std::to_string(c.freq) + (side ? " side" : "") + (sig ? " burst" : " step");
        expectMatches(rig.run(x, side ? y : std::vector<double>{}, blockLengths), want, tol, what);
      }
}

// A block whose amounts are all one value runs the stage only until its state stops
// moving and keeps the output from there: over stretches of one level (at the top
// amount, below it, the top through not a number and an infinite level, the bottom),
// changes within blocks, with and without the side signal, the bits of the plain
// sample by sample form.
TEST(GrumelEnv, SteadyAmountsGiveThePlainFormsBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<double> x, y;
  const auto stretch = [&](size_t n, double xv, double yv) {
    x.insert(x.end(), n, xv);
    y.insert(y.end(), n, yv);
  };
  stretch(20000, 0.2, 0.3);
  stretch(9000, 0.9, 0.3);
  stretch(7000, 0.2, 0.9);
  stretch(3, 0.25, 0.9);
  stretch(6000, 0.2, 0.9);
  stretch(5000, nan, 0.3);
  stretch(5000, inf, 0.3);
  stretch(8000, 1.0, 1.0);
  for (int k = 0; k < 40; ++k) stretch(317 + 41 * k, k % 3 ? 0.2 : 0.7, k % 2 ? 0.3 : 0.5);
  struct Case {
    double freq, gain, release;
  } cases[] = {{200, 8, 0.0001}, {50, 0.5, 0.05}, {2000, 20, 0.3}};
  const std::vector<uint32_t> lengths{512, 100, 1, 333, 2, 4096};
  for (const Case& c : cases)
    for (int side = 0; side < 2; ++side) {
      Rig<CModGrumelEnvModule> rig;
      if (side) rig.addSide(0, 0);
      rig.setParam(0, c.freq);
      rig.setParam(1, c.gain);
      rig.setParam(2, c.release);
      const CModGrumelEnvModule& m = *rig.create(48000, 3);
      const double cR = m.releaseCoef, cF = m.smoothCoef, kR = 1.0 - cR, kF = 1.0 - cF;
      std::vector<double> expected(x.size());
      double h = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (size_t i = 0; i < x.size(); ++i) {
        double v = side ? (2.0 - (y[i] * y[i] + x[i])) * c.gain : (1.0 - x[i]) * (1.0 - x[i]) * c.gain;
        v = v < 1.0 ? v : 1.0;
        v = v * 0.9999 + 0.00005;
        h = v >= h ? v : h * kR + v * cR;
        s0 = s0 * kF + h * cF;
        s1 = s1 * kF + s0 * cF;
        s2 = s2 * kF + s1 * cF;
        s3 = s3 * kF + s2 * cF;
        expected[i] = s3;
      }
      const std::vector<double> got = rig.run(x, side ? y : std::vector<double>{}, lengths);
      EXPECT_EQ(differingSamples(got, expected), 0u) << c.freq << "/" << c.gain << (side ? " side" : "");
    }
}

// The stage's one-pole steps run as s (1 - k) + x k, a shorter serial chain than the
// difference form s + (x - s) k: the two round differently, by far less than -140 dB of
// full scale (about -280 dB here) over noise, bursts and a steady level.
TEST(GrumelEnv, OnePoleFormStaysWithinTheDifferenceForm) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(100000);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = i < 40000 ? unit(rng) : i < 70000 ? std::exp(-static_cast<double>(i % 6000) / 700.0) * unit(rng) : 1.0;
  for (double release : {0.0001, 0.05}) {
    Rig<CModGrumelEnvModule> rig;
    rig.setParam(0, 400.0);
    rig.setParam(1, 5.0);
    rig.setParam(2, release);
    const CModGrumelEnvModule& m = *rig.create(48000, 3);
    const double cR = m.releaseCoef, cF = m.smoothCoef;
    const std::vector<double> got = rig.run(x, {}, blockLengths);
    ASSERT_EQ(got.size(), x.size());
    double h = 0, s0 = 0, s1 = 0, s2 = 0, s3 = 0, worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      double v = (1.0 - x[i]) * (1.0 - x[i]) * 5.0;
      v = v < 1.0 ? v : 1.0;
      v = v * 0.9999 + 0.00005;
      h = v >= h ? v : h + (v - h) * cR;
      s0 += (h - s0) * cF;
      s1 += (s0 - s1) * cF;
      s2 += (s1 - s2) * cF;
      s3 += (s2 - s3) * cF;
      worst = std::max(worst, std::fabs(got[i] - s3));
    }
    EXPECT_LT(worst, 1e-7) << release;
  }
}

// ---- release -------------------------------------------------------------------------

TEST(GrumelRls, GainNormalisation) {
  // The calibration RMS and normaliser K, whatever the host's rate.
  struct Case {
    double drive, rms, k;
  } cases[] = {{1.0, 0.900893, 1.110010}, {31.62278, 0.392671, 2.546659}};
  for (const Case& c : cases)
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      Rig<CModGrumelRlsModule> rig;
      rig.setParam(1, c.drive);
      const CModGrumelRlsModule::CCore& core = rig.create(rate, 3)->core;
      EXPECT_NEAR(core.rms, c.rms, 5e-7) << c.drive << " @ " << rate;
      EXPECT_NEAR(core.normaliser, c.k, 5e-6) << c.drive << " @ " << rate;
      EXPECT_EQ(core.drive, c.drive * 0.375);
      LD rms, k;
      refCalibrate(c.drive * 0.375L, rms, k);
      expectClose(core.rms, rms, "rms");
      expectClose(core.normaliser, k, "K");
      EXPECT_EQ(core.g, core.normaliser);  // resting value
    }
  // A level of 0: a = 0.005, q = ln(1.005) K / 0.005, about 0.997508 K, taken at once.
  Rig<CModGrumelRlsModule> rig;
  const CModGrumelRlsModule::CCore& core = rig.create(48000, 3)->core;
  const double q = rig.run({0.0})[0];
  EXPECT_NEAR(q / core.normaliser, 0.997508, 1e-6);
  EXPECT_DOUBLE_EQ(q, std::log1p(0.005) * core.normaliser / 0.005);
}

// The curve's logarithm: within one unit in the last place of ln(1 + a) taken in long
// double, over the levels the curve sees and far beyond; infinity and not a number pass
// through; each lane of the pair form gives the one-value form's result.
TEST(GrumelRls, CurveLogarithmIsWithinOneUnitInTheLastPlace) {
  const auto unitsOff = [](double got, long double want) {
    const double w = static_cast<double>(want);
    const double unit = std::nextafter(w, std::numeric_limits<double>::infinity()) - w;
    return static_cast<double>(std::fabs((static_cast<long double>(got) - want) / unit));
  };
  std::vector<double> values = {0.0,  1e-300, 1e-17, 2.2e-16, 1e-9,   0.005,  0.0050000000000000001,
                                0.25, 0.41421356237309503, 0.4142135623730951, 1.0, 2.0, 3.0,
                                1e16, 9007199254740992.0, 1e300, std::numeric_limits<double>::max()};
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> linear(0.0, 10.0), exponent(-30.0, 300.0);
  for (int i = 0; i < 500000; ++i) {
    values.push_back(linear(rng));
    values.push_back(std::pow(10.0, exponent(rng)));
  }
  double worst = 0.0, worstAt = 0.0;
  for (size_t i = 0; i < values.size(); ++i) {
    const double a = values[i];
    const double got = bvk::lnOnePlus(a);
    const double off = unitsOff(got, log1pl(static_cast<long double>(a)));
    if (off > worst) {
      worst = off;
      worstAt = a;
    }
    // The other lane, with another value beside it.
    const double other = values[(i + 1) % values.size()];
    double lanes[2];
    _mm_storeu_pd(lanes, bvk::lnOnePlusPair(_mm_set_pd(a, other)));
    ASSERT_EQ(std::memcmp(&lanes[1], &got, sizeof got), 0) << a;
  }
  EXPECT_LE(worst, 1.0) << "at " << worstAt;
  EXPECT_EQ(bvk::lnOnePlus(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(bvk::lnOnePlus(std::numeric_limits<double>::quiet_NaN())));
}

TEST(GrumelRls, ReleaseTable) {
  Rig<CModGrumelRlsModule> rig;
  rig.setParam(0, 0.1);
  const CModGrumelRlsModule::CCore& core = rig.create(48000, 3)->core;
  const LD w = 48000.0L * 127 * 0.1L;
  for (int i : {1, 2, 64, 127}) {
    const LD x = 2 * ldPi * i / w;
    expectOnePole(core.tables.t1[i], 7.56L * x, "T1");
    expectOnePole(core.tables.t2[i], 1.31L * x, "T2");
    expectOnePole(core.tables.t3[i], 1.5L * x, "T3");
  }
  // Entry 127 is the release time itself: a(1.5 * 2 pi / (rate t)).
  EXPECT_DOUBLE_EQ(core.tables.t3[127], bvk::CAudioModule::timeCoefficient(0.1, 48000, 1.5));
  EXPECT_EQ(core.tables.t1[0], core.tables.t1[1]);
  EXPECT_EQ(core.tables.t3[0], core.tables.t3[1]);
  EXPECT_EQ(core.tableScale, 127.0);

  // A release time of zero: every entry 1, the gain returns at once, nothing infinite.
  for (double t : {0.0, 0.00001, std::numeric_limits<double>::quiet_NaN()})
    for (int inverse = 0; inverse < 2; ++inverse) {
      Rig<CModGrumelRlsModule> r0;
      r0.setParam(0, t);
      r0.setParam(2, inverse);
      r0.create(48000, 3);
      EXPECT_EQ(r0.module->core.tables.t2[64], 1.0);
      const std::vector<double> y = r0.run(levelStep());
      EXPECT_TRUE(allFinite(y)) << t;
      Rig<CModGrumelRlsModule> r1;
      r1.setParam(2, inverse);
      r1.create(48000, 3);
      EXPECT_EQ(y.back(), r1.run({0.2}).back());  // settled at the curve's value at once
    }
}

TEST(GrumelRls, Behaviour) {
  Rig<CModGrumelRlsModule> rig;
  rig.setParam(1, 4.0);
  rig.create(48000, 3);
  const double rest = rig.module->core.g;
  // A level step upwards lowers the gain within the same sample; back down it rises
  // gradually.
  std::vector<double> y = rig.run({0.0, 1.0, 0.0, 0.0});
  EXPECT_LT(y[1], y[0]);
  EXPECT_GT(y[2], y[1]);
  EXPECT_LT(y[2], y[0]);
  EXPECT_GT(y[3], y[2]);
  // Small steps return faster than large ones: share of the way back after 200 samples.
  auto recovered = [&](double from) {
    rig.module->reset();
    rig.run({from});
    const double low = rig.module->core.g;
    const double after = rig.run(std::vector<double>(200, 0.2)).back();
    const double a = rig.module->core.drive * 0.2;
    const double settled = std::log1p(a) * rig.module->core.normaliser / a;
    return (after - low) / (settled - low);
  };
  EXPECT_GT(recovered(0.25), recovered(3.0));
  // A parameter change restarts at the resting value.
  rig.run({1.0});
  rig.update(false);
  EXPECT_EQ(rig.module->core.g, rest);

  // Inverse: steps the other way, and with a constant level the reciprocal output.
  Rig<CModGrumelRlsModule> inv;
  inv.setParam(1, 4.0);
  inv.setParam(2, 1);
  inv.create(48000, 3);
  EXPECT_EQ(inv.module->core.g, inv.module->core.rms);
  y = inv.run({0.0, 1.0, 0.0, 0.0});
  EXPECT_GT(y[1], y[0]);
  EXPECT_LT(y[2], y[1]);
  EXPECT_LT(y[3], y[2]);
  inv.module->reset();
  rig.module->reset();
  const std::vector<double> a = rig.run(std::vector<double>(30000, 0.7));
  const std::vector<double> b = inv.run(std::vector<double>(30000, 0.7));
  EXPECT_NEAR(a.back() * b.back(), 1.0, 1e-12);
}

TEST(GrumelRls, StepAndBurstMatchReference) {
  struct Case {
    double release, drive;
  } cases[] = {{0.25, 1.0}, {0.01, 31.62278}, {0.05, 4.0}};
  for (const Case& c : cases)
    for (int inverse = 0; inverse < 2; ++inverse)
      for (int sig = 0; sig < 2; ++sig) {
        Rig<CModGrumelRlsModule> rig;
        rig.setParam(0, c.release);
        rig.setParam(1, c.drive);
        rig.setParam(2, inverse);
        rig.create(48000, 3);
        const std::vector<double> x = sig ? levelBurst() : levelStep();
        RefRls ref(48000, c.release, c.drive, inverse);
        const std::string what = std::to_string(c.release) + "/" + std::to_string(c.drive) +
                                 (inverse ? " inverse" : "") + (sig ? " burst" : " step");
        expectMatches(rig.run(x, {}, blockLengths), runRef(ref, x), tol, what);
      }
}

// A guessed entry is confirmed only where it is the entry of the ratio: by an estimate
// (the ratio itself here) or by products for num / den; near the ends of its rounding
// interval, and for a den that is 0, negative or not a number, it is not.
TEST(GrumelTables, GuessesAreConfirmedOnlyWhereTheyAreTheEntry) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int k = 0; k < 200000; ++k) {
    const double den = 1e-3 + unit(rng);
    // Ratios spread over the table and ratios right at the rounding points.
    const double ratio = k % 2 ? 128.0 * unit(rng) - 0.5 : std::floor(127.0 * unit(rng)) + 0.5 + (unit(rng) - 0.5) * 1e-12;
    const double num = ratio * den;
    const int32_t entry = bvk::CGrumelTables::entryOf(num / den);
    for (int32_t e : {entry - 1, entry, entry + 1}) {
      // Both take an entry of the table.
      if (e < 0 || e >= bvk::CGrumelTables::size) continue;
      if (bvk::CGrumelTables::confirmsQuotient(num, den, e)) {
        ASSERT_EQ(e, entry) << num << "/" << den;
      }
      if (bvk::CGrumelTables::confirms(num / den, e)) {
        ASSERT_EQ(e, entry) << num << "/" << den;
      }
    }
    // A ratio well inside its rounding interval confirms its entry both ways.
    const double middle = std::fabs(ratio - std::floor(ratio + 0.5));
    if (middle < 0.4 && ratio > -0.4 && ratio < 127.4) {
      ASSERT_TRUE(bvk::CGrumelTables::confirms(ratio, entry)) << ratio;
      ASSERT_TRUE(bvk::CGrumelTables::confirmsQuotient(num, den, entry)) << num << "/" << den;
    }
  }
  EXPECT_TRUE(bvk::CGrumelTables::confirmsQuotient(30.0, 1.0, 30));
  EXPECT_FALSE(bvk::CGrumelTables::confirmsQuotient(30.5, 1.0, 30));
  for (double den : {0.0, -1.0, std::nan("")}) EXPECT_FALSE(bvk::CGrumelTables::confirmsQuotient(0.0, den, 0)) << den;
  EXPECT_FALSE(bvk::CGrumelTables::confirms(std::nan(""), 0));
}

// A guessed entry is an entry of the table for any value, and the entry of the value
// wherever it lies from -1 to far beyond the table's end (the guesses the stages make).
TEST(GrumelTables, GuessedEntryIsAnEntryAndTheEntryInRange) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0, -0.0, -0.5, -0.5000000000000001, -1.0, -1.4999999999999998, -1.5, 126.5,
                                126.49999999999999, 127.0, 1e9, 2147483646.0, 2147483647.0, 4294967296.0, 1e300,
                                -1e300, inf, -inf, std::nan("")};
  for (int k = 0; k < 100000; ++k)
    values.push_back(k % 2 ? 140.0 * unit(rng) - 6.0 : std::floor(128.0 * unit(rng)) - 0.5 + (unit(rng) - 0.5) * 1e-13);
  for (double v : values) {
    const int32_t guess = bvk::CGrumelTables::guessEntry(v);
    ASSERT_GE(guess, 0) << v;
    ASSERT_LT(guess, bvk::CGrumelTables::size) << v;
    if (v > -1.5 && v < 1e9) {
      ASSERT_EQ(guess, bvk::CGrumelTables::entryOf(v)) << v;
    }
  }
}

namespace {

// The release stage's gains from levels x, one sample at a time as written out: the
// curve from the one-value logarithm, the table's entry from the quotient.
std::vector<double> plainReleaseGains(const CModGrumelRlsModule::CCore& plain, const std::vector<double>& x) {
  const bool inverse = plain.inverse;
  std::vector<double> gains(x.size());
  double s0 = plain.s0, s1 = plain.s1, s2 = plain.s2, g = plain.g;
  for (size_t i = 0; i < x.size(); ++i) {
    double a = plain.drive * x[i];
    a = a > 0.005 ? a : 0.005;
    const double q = inverse ? plain.rms * a / bvk::lnOnePlus(a) : bvk::lnOnePlus(a) * plain.normaliser / a;
    if (inverse ? q >= g : !(q > g)) {
      s0 = s1 = s2 = g = q;
    } else {
      const double r = inverse ? plain.tableScale * q / g : plain.tableScale * g / q;
      plain.tables.step(q, s0, s1, s2, g, bvk::CGrumelTables::entryOf(r));
    }
    gains[i] = g;
  }
  return gains;
}

// The stage's kernel run on x in blocks of the given lengths in turn gives the plain
// form's gains bit for bit under every processor variant.
void expectKernelGivesPlainRelease(const CModGrumelRlsModule::CCore& plain, const std::vector<double>& x,
                                   std::initializer_list<uint32_t> lengths, const std::string& label) {
  const std::vector<double> expected = plainReleaseGains(plain, x);
  const std::vector<uint32_t> blocks(lengths);
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    CModGrumelRlsModule::CCore k = plain;
    std::vector<double> got(x.size());
    for (size_t at = 0, n = 0; at < x.size(); ++n) {
      const size_t length = std::min<size_t>(blocks[n % blocks.size()], x.size() - at);
      k.run(got.data() + at, x.data() + at, static_cast<uint32_t>(length));
      at += length;
    }
    EXPECT_EQ(differingSamples(got, expected), 0u) << v.name << ", " << label;
  }
  dspInitForCpu(-1);
}

}  // namespace

// The kernel takes the release table's entry from the curve's reciprocal (off the
// gain's serial chain) instead of the quotient: its gains are those of the plain form,
// bit for bit, also where the quotient lies next to the middle between two entries,
// under every processor variant (the curve is the variant's kernel), with blocks
// shorter than the guess's lag and blocks that end within a run of reciprocals.
TEST(GrumelRls, KernelGivesThePlainFormsBits) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(200000);
  for (size_t i = 0; i < x.size(); ++i) {
    // Noise levels, decaying bursts and slow sweeps, which pass through every entry.
    const double burst = std::exp(-static_cast<double>(i % 9000) / 1500.0);
    x[i] = i < 60000 ? unit(rng) : i < 130000 ? burst * (0.05 + unit(rng)) : 1.5 * unit(rng) * unit(rng) * burst;
  }
  struct Case {
    double release, drive;
  } cases[] = {{0.25, 1.0}, {0.01, 31.62278}, {0.05, 4.0}, {2.0, 0.3}};
  for (const Case& c : cases)
    for (int inverse = 0; inverse < 2; ++inverse) {
      CModGrumelRlsModule::CCore core{};
      core.releaseTime = c.release;
      core.drive = c.drive;
      core.inverse = inverse != 0;
      core.setupRelease(48000.0);
      core.setRest();
      expectKernelGivesPlainRelease(core, x, {512, 3, 130, 1, 5, 6, 257, 128},
                                    std::to_string(c.release) + "/" + std::to_string(c.drive) +
                                        (inverse ? " inverse" : ""));
    }
}

// Blocks whose levels all drive to the minimum (silence, levels below it, not a number)
// take the curve of the minimum without the curve kernel: where the gain rests there
// the block keeps it, where the gain lies below it (after loud levels) it returns, the
// bits of the plain form either way, under every processor variant.
TEST(GrumelRls, LevelsAtTheMinimumGiveThePlainFormsBits) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x;
  for (int k = 0; k < 30; ++k) {
    const size_t loud = 500 + 97 * k, quiet = 3000 + 211 * k;
    for (size_t i = 0; i < loud; ++i) x.push_back(unit(rng));
    const double still = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 1e-6 : std::nan("");
    for (size_t i = 0; i < quiet; ++i) x.push_back(i % 700 == 699 ? 1e-7 : still);
  }
  for (double drive : {1.0, 15.848931924611133})
    for (double release : {0.01, 0.25}) {
      CModGrumelRlsModule::CCore core{};
      core.releaseTime = release;
      core.drive = drive;
      core.setupRelease(48000.0);
      core.setRest();
      expectKernelGivesPlainRelease(core, x, {512, 3, 700, 1, 64, 65, 2048},
                                    std::to_string(drive) + "/" + std::to_string(release));
    }
}

// The product's resting twin of the release stage takes the key times 0 (0, or not a
// number where the key is not finite) where it took a muted gain's anti-denormal noise:
// up to the largest drive, every one gives the resting gain, bit for bit, whatever the
// block lengths, under every processor variant.
TEST(GrumelRls, RestingTwinGivesTheSameGainForSilenceAsForNoise) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> noise(20000), silence(20000);
  bvk::CDenormNoise generator;
  generator.seedFrom(3);
  generator.fill(noise.data(), static_cast<uint32_t>(noise.size()));
  const double keys[] = {0.5, 0.0, -0.0, 1e300, inf, -inf, std::nan("")};
  for (size_t i = 0; i < silence.size(); ++i) silence[i] = keys[i % std::size(keys)] * 0.0;
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (double drive : {1.0, 15.848931924611133, 251.18864315095797})  // 0, 24 and 48 dB
      for (double release : {0.005, 0.25, 5.0}) {
        CModGrumelRlsModule::CCore core{};
        core.releaseTime = release;
        core.drive = drive;
        core.setupRelease(48000.0);
        core.setRest();
        CModGrumelRlsModule::CCore fromNoise = core, fromSilence = core;
        std::vector<double> a(noise.size()), b(silence.size());
        for (size_t at = 0, n = 0; at < a.size(); ++n) {
          const size_t length = std::min<size_t>(n % 2 ? 512 : 77, a.size() - at);
          fromNoise.run(a.data() + at, noise.data() + at, static_cast<uint32_t>(length));
          fromSilence.run(b.data() + at, silence.data() + at, static_cast<uint32_t>(length));
          at += length;
        }
        EXPECT_EQ(differingSamples(a, b), 0u) << v.name << ", " << drive << "/" << release;
        // The curve at the minimum level.
        EXPECT_EQ(a.back(), bvk::lnOnePlus(0.005) * core.normaliser / 0.005)
            << v.name << ", " << drive << "/" << release;
      }
  }
  dspInitForCpu(-1);
}

// The adaptive attack stage takes the entry of a level at or above the smoothed value
// from the level's reciprocal, and guesses the entry below it, confirmed by products:
// its outputs are those of the plain form, bit for bit.
TEST(GrumelAtk, AdaptiveKernelGivesThePlainFormsBits) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(200000);
  for (size_t i = 0; i < x.size(); ++i) {
    const double burst = std::exp(-static_cast<double>(i % 7000) / 900.0);
    x[i] = i % 50000 == 0 ? 0.0 : i < 80000 ? unit(rng) : burst * unit(rng) * unit(rng);
  }
  // Under every processor variant (the reciprocals are the variant's kernel).
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (double attack : {0.0005, 0.005, 0.05}) {
      Rig<CModGrumelAtkModule> rig;
      rig.setParam(0, attack);
      rig.setParam(1, 1);
      CModGrumelAtkModule::CCore& core = rig.create(48000, 3)->core;
      const CModGrumelAtkModule::CCore plain = core;
      std::vector<double> expected(x.size());
      double s0 = plain.s0, s1 = plain.s1, s2 = plain.s2, s3 = plain.s3;
      for (size_t i = 0; i < x.size(); ++i) {
        const double r = bvk::grumelRatio(x[i], s3);
        plain.tables.step(x[i], s0, s1, s2, s3, bvk::CGrumelTables::entryOf(127.0 * r));
        expected[i] = s3;
      }
      const std::vector<double> got = rig.run(x, {}, blockLengths);
      ASSERT_EQ(got.size(), x.size());
      EXPECT_EQ(differingSamples(got, expected), 0u) << v.name << ", " << attack;
    }
  }
  dspInitForCpu(-1);
}

// ---- transient -----------------------------------------------------------------------

TEST(GrumelTR, FollowerRatios) {
  Rig<CModGrumelTRModule> rig;
  CModGrumelTRModule* m = rig.create(48000, 4);
  // Defaults at 48 kHz.
  expectOnePole(m->core.fastCoef, 2 * ldPi * 100 / 48000, "cF");
  expectOnePole(m->core.attackCoef, 2 * ldPi / (48000 * 0.02L), "cA");
  expectOnePole(m->core.releaseCoef, 2 * ldPi / (48000 * 0.05L), "cR");
  // A constant 1.0 gives exactly 1.0.
  for (double v : rig.run(std::vector<double>(600, 1.0))) ASSERT_EQ(v, 1.0);
  // A step to 2.0: the fast follower leads, the output dips, then recovers as the slow
  // follower catches up with the attack coefficient.
  std::vector<double> y = rig.run(std::vector<double>(20000, 2.0));
  const double cF = m->core.fastCoef, cA = m->core.attackCoef;
  const double r1 = (1.0 + cA) / (1.0 + cF);
  EXPECT_NEAR(y[0], std::pow(r1, 6), 1e-15);
  size_t lowest = 0;
  for (size_t i = 1; i < y.size(); ++i)
    if (y[i] < y[lowest]) lowest = i;
  EXPECT_GT(lowest, 0u);
  EXPECT_LT(y[lowest], y[0]);
  EXPECT_GT(y.back(), 0.999);
  // Both followers at 0: ratio 1.
  m->core.fast = m->core.slow = 0.0;
  EXPECT_EQ(rig.run({0.0})[0], 1.0);
  // A parameter change restarts both followers at 1.
  rig.update(false);
  EXPECT_EQ(m->core.fast, 1.0);
  EXPECT_EQ(m->core.slow, 1.0);

  // Inverse: the slow follower rises with the release coefficient, the dip is r^4.
  Rig<CModGrumelTRModule> inv;
  inv.setParam(3, 1);
  CModGrumelTRModule* n = inv.create(48000, 4);
  y = inv.run({2.0});
  EXPECT_EQ(n->core.slow, 1.0 + (2.0 - 1.0) * n->core.releaseCoef);
  EXPECT_NEAR(y[0], std::pow(n->core.slow / n->core.fast, 4), 1e-15);
  inv.run({0.5});
  EXPECT_NEAR(n->core.slow, 1.0 + (2.0 - 1.0) * n->core.releaseCoef + (0.5 - (1.0 + n->core.releaseCoef)) * n->core.attackCoef,
              1e-15);

  // Times of zero follow at once: no infinite coefficients.
  Rig<CModGrumelTRModule> zero;
  zero.setParam(1, 0.0);
  zero.setParam(2, 0.0);
  zero.create(48000, 4);
  EXPECT_EQ(zero.module->core.attackCoef, 1.0);
  EXPECT_EQ(zero.module->core.releaseCoef, 1.0);
  EXPECT_TRUE(allFinite(zero.run(levelBurst())));
}

TEST(GrumelTR, StepAndBurstMatchReference) {
  struct Case {
    double freq, attack, release;
  } cases[] = {{100, 0.02, 0.05}, {1000, 0.001, 0.3}, {20, 0.2, 0.0001}};
  for (const Case& c : cases)
    for (int inverse = 0; inverse < 2; ++inverse)
      for (int sig = 0; sig < 2; ++sig) {
        Rig<CModGrumelTRModule> rig;
        rig.setParam(0, c.freq);
        rig.setParam(1, c.attack);
        rig.setParam(2, c.release);
        rig.setParam(3, inverse);
        rig.create(48000, 4);
        const std::vector<double> x = sig ? levelBurst() : levelStep();
        RefTR ref(48000, c.freq, c.attack, c.release, inverse);
        const std::string what = std::to_string(c.freq) + (inverse ? " inverse" : "") + (sig ? " burst" : " step");
        expectMatches(rig.run(x, {}, blockLengths), runRef(ref, x), tol, what);
      }
}

// ---- channels side by side ----------------------------------------------------------

namespace {

// A level of its own for every channel: a noise key (the larger magnitude of two white
// noises), near-silence, loud and quiet stretches and steps, so that the stages rise,
// fall, rest and take the step with a wrong guess.
std::vector<double> groupLevel(size_t n, uint32_t channel) {
  std::mt19937 gen(0x5A17u + channel);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) {
    const double key = std::max(std::fabs(noise(gen)), std::fabs(noise(gen)));
    const size_t part = (i / 700 + channel) % 4;
    x[i] = part == 0 ? 1e-9 : part == 1 ? key : part == 2 ? 3.0 * key + 0.2 : 0.02 + 0.01 * key;
  }
  return x;
}

// How a stage is set up on a channel: its parameter count and values (a value per
// channel where the channels differ), and whether it reads a side signal.
struct GroupCase {
  const char* name;
  int32_t paramCount;
  bool side;
  std::function<void(dsptest::TestHost&, std::function<void(int32_t, double)>, uint32_t channel)> set;
};

// One stage kind on `channels` channels: each channel's module alone (process), and the
// same modules run the way the node runs them (processGroup over the node's list), in
// blocks of varying length; returns the two outputs per channel.
template <class M>
void runGroupCase(const GroupCase& c, uint32_t channels, std::vector<std::vector<double>>& alone,
                  std::vector<std::vector<double>>& grouped) {
  constexpr size_t length = 6000;
  const uint32_t lengths[] = {512, 100, 1, 333, 64, 511};
  std::vector<std::unique_ptr<Rig<M>>> one(channels), many(channels);
  std::vector<bvk::CAudioModule*> list;
  for (uint32_t ch = 0; ch < channels; ++ch)
    for (auto* rigs : {&one, &many}) {
      auto& rig = (*rigs)[ch];
      rig = std::make_unique<Rig<M>>();
      Rig<M>* r = rig.get();
      c.set(r->host, [r](int32_t id, double v) { r->setParam(id, v); }, ch);
      if (c.side) r->addSide(ch, 0);
      r->create(48000, c.paramCount, ch, 0);
    }
  for (auto& r : many) list.push_back(r->module);
  alone.assign(channels, {});
  grouped.assign(channels, {});
  std::vector<std::vector<double>> x(channels), y(channels);
  for (uint32_t ch = 0; ch < channels; ++ch) {
    x[ch] = groupLevel(length, ch);
    y[ch] = groupLevel(length, ch + 7);
    alone[ch] = one[ch]->run(x[ch], c.side ? y[ch] : std::vector<double>{}, {512, 100, 1, 333, 64, 511});
  }
  size_t pos = 0;
  for (size_t k = 0; pos < length; ++k) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(lengths[k % 6], length - pos));
    for (uint32_t ch = 0; ch < channels; ++ch) {
      Rig<M>& r = *many[ch];
      r.in0.block = r.pool->allocBlock(n * 8u);
      std::memcpy(r.in0.block, x[ch].data() + pos, n * sizeof(double));
      if (c.side) {
        r.in1.block = r.pool->allocBlock(n * 8u);
        std::memcpy(r.in1.block, y[ch].data() + pos, n * sizeof(double));
      }
      r.module->blockLength = n;
    }
    // The node's loop: each call takes its module and possibly some after it.
    for (uint32_t i = 0; i < channels;) {
      const uint32_t done = list[i]->processGroup(&list[i], channels - i);
      ASSERT_GE(done, 1u);
      i += done;
    }
    for (uint32_t ch = 0; ch < channels; ++ch) {
      Rig<M>& r = *many[ch];
      double* out = r.module->outputs[0].block;
      ASSERT_NE(out, nullptr);
      grouped[ch].insert(grouped[ch].end(), out, out + n);
      bvk::CAudioBlock::release(out);
      r.module->outputs[0].block = nullptr;
      bvk::CAudioBlock::release(r.in0.block);
      r.in0.block = nullptr;
      if (r.in1.block) bvk::CAudioBlock::release(r.in1.block);
      r.in1.block = nullptr;
    }
    pos += n;
  }
}

}  // namespace

// The stages run the channels of a node in one loop, sample by sample: every channel
// must get the bits it gets alone, for every kernel, for groups of two to four and a
// group cut short by a channel of another kernel, under every processor variant (the
// release stage's curve is the variant's kernel).
TEST(GrumelGroups, ChannelsSideBySideGiveTheBitsOfEachChannelAlone) {
  using Set = std::function<void(int32_t, double)>;
  const auto time = [](double base, uint32_t ch) { return base * (1.0 + 0.37 * ch); };
  const GroupCase rls[] = {
      {"release", 3, false, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.05, ch)); p(1, 4.0); }},
      {"release inverse", 3, false,
       [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.05, ch)); p(1, 2.0); p(2, 1); }},
      {"release, every third inverse", 3, false, [&](dsptest::TestHost&, Set p, uint32_t ch) {
         p(0, 0.1);
         p(1, 3.0);
         p(2, ch % 3 == 2 ? 1 : 0);
       }}};
  const GroupCase atk[] = {
      {"attack fixed", 3, false, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.002, ch)); }},
      {"attack adaptive", 3, false,
       [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.004, ch)); p(1, 1); }},
      {"attack uniform inverse", 3, false,
       [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.004, ch)); p(1, 2); p(2, 1); }},
      {"attack fixed inverse", 3, false,
       [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, time(0.01, ch)); p(2, 1); }},
      {"attack adaptive ratio", 3, false, [&](dsptest::TestHost& h, Set p, uint32_t ch) {
         ASSERT_EQ(h.definition->setAttrInt(CString("is-ratio"), 1, true), nullptr);
         p(0, time(0.004, ch));
         p(1, 1);
       }}};
  const GroupCase env[] = {
      {"envelope", 3, false, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, 300.0 + 50 * ch); p(2, 0.01); }},
      {"envelope side", 3, true, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, 300.0 + 50 * ch); p(2, 0.01); }}};
  const GroupCase tr[] = {
      {"transient", 4, false, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, 100.0 + 30 * ch); }},
      {"transient inverse", 4, false, [&](dsptest::TestHost&, Set p, uint32_t ch) { p(0, 200.0); p(3, 1); }}};
  const auto check = [](const GroupCase& c, uint32_t channels, const char* variant,
                        const std::vector<std::vector<double>>& alone, const std::vector<std::vector<double>>& grouped) {
    for (uint32_t ch = 0; ch < channels; ++ch) {
      ASSERT_EQ(alone[ch].size(), grouped[ch].size());
      EXPECT_EQ(differingSamples(grouped[ch], alone[ch]), 0u)
          << variant << ", " << c.name << ", " << channels << " channels, channel " << ch;
    }
  };
  ASSERT_TRUE(bvk::dcdawBatchKernelsEnabled());
  for (const tarnotest::DspVariant& v : tarnotest::dspVariants()) {
    if (!v.runs) continue;
    dspInitForCpu(v.code);
    for (uint32_t channels : {2u, 3u, 4u, 6u}) {
      std::vector<std::vector<double>> alone, grouped;
      for (const GroupCase& c : rls) {
        runGroupCase<CModGrumelRlsModule>(c, channels, alone, grouped);
        check(c, channels, v.name, alone, grouped);
      }
      for (const GroupCase& c : atk) {
        runGroupCase<CModGrumelAtkModule>(c, channels, alone, grouped);
        check(c, channels, v.name, alone, grouped);
      }
      for (const GroupCase& c : env) {
        runGroupCase<CModGrumelEnvModule>(c, channels, alone, grouped);
        check(c, channels, v.name, alone, grouped);
      }
      for (const GroupCase& c : tr) {
        runGroupCase<CModGrumelTRModule>(c, channels, alone, grouped);
        check(c, channels, v.name, alone, grouped);
      }
    }
  }
  dspInitForCpu(-1);
}
