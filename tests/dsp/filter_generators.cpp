// Filter generators: the cookbook types against their analog prototypes, the matched
// biquads' gains, the first-order −3 dB points, the half-band and FIR designs, and the
// sections' kernel entries.
#include <cmath>
#include <thread>

#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "GeneratorFixture.h"

using namespace flttest;
using bvk::CAudioFilterFIRLPGen;
using bvk::CAudioFilterHBFGen;
using bvk::CAudioFilterLPHP1Gen;
using bvk::CAudioFilterMagnusGen;
using bvk::CAudioFilterRBJGen;
using bvk::CDCDAWContext;

namespace {

class FilterGenTest : public GeneratorTreeTest {};

// ---- cookbook ---------------------------------------------------------------------

// The cookbook filters are the bilinear transforms of analog prototypes, warped so that
// the analog centre 1 falls on ω0: H(e^jω) = Ha(j·tan(ω/2)/tan(ω0/2)).
Complex cookbookPrototype(int type, Complex s, double q, double A) {
  const Complex s2 = s * s, one = 1.0;
  const Complex den = s2 + s / q + one;
  switch (type) {
    case 0: return one / den;
    case 1: return s2 / den;
    case 2: return (s / q) / den;
    case 3: return s / den;
    case 4: return (s2 + one) / den;
    case 5: return (s2 - s / q + one) / den;
    case 6: return (s2 + s * (A / q) + one) / (s2 + s / (A * q) + one);
    case 7: return A * (s2 + (std::sqrt(A) / q) * s + A) / (A * s2 + (std::sqrt(A) / q) * s + one);
    case 8: return A * (A * s2 + (std::sqrt(A) / q) * s + one) / (s2 + (std::sqrt(A) / q) * s + A);
    default: return (one - s2) / den;  // 10: low-pass minus high-pass
  }
}

TEST_F(FilterGenTest, CookbookTypesAreTheirPrototypesBilinearTransformed) {
  const double fs = 48000.0;
  struct Mode {
    const char* flag;  // null: octave bandwidth with the ω0/sin ω0 correction
    double bw;
  };
  const Mode modes[] = {{nullptr, 1.0}, {nullptr, 0.3}, {"is-q", 0.707}, {"is-q", 4.0}, {"is-type2", 2.0},
                        {"is-gain-q", 0.0}};
  for (int type = 0; type <= 10; ++type) {
    if (type == 9) continue;  // the pole-radius all-pass has no such prototype
    for (const Mode& mode : modes) {
      CAudioFilterRBJGen* gen = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", std::to_string(type)}});
      if (mode.flag) {
        ASSERT_EQ(gen->setAttrString(bvk::CString(mode.flag), bvk::CString("1"), true), nullptr);
      }
      ASSERT_NO_FATAL_FAILURE(initGen(gen));
      for (double f : {30.0, 1000.0, 9000.0, 21000.0}) {
        const double gain = mode.flag && std::string(mode.flag) == "is-gain-q" ? 0.9 : 2.5;
        Values v{{"freq", f}, {"gain", gain}, {"bw", mode.bw}};
        CAudioFilterDesign d;
        gen->design(d, v.params(), nullptr, fs);
        ASSERT_EQ(d.sections.count, 1);
        const CAudioFilterSection& s = *d.sections[0];
        EXPECT_EQ(s.kernel, nullptr);
        ASSERT_EQ(s.a.count, 3);
        ASSERT_EQ(s.b.count, 2);
        // The textbook Q of each bandwidth form.
        const double w0 = 2 * M_PI * f / fs;
        double q = mode.bw;
        if (!mode.flag) q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * mode.bw * w0 / std::sin(w0)));
        else if (std::string(mode.flag) == "is-type2") q = 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * mode.bw));
        else if (std::string(mode.flag) == "is-gain-q") q = gain;
        for (double fr : {10.0, 500.0, f, 5000.0, 15000.0, 23900.0}) {
          const double w = 2 * M_PI * fr / fs;
          const Complex h = responseOf(s, w);
          const Complex ha = cookbookPrototype(type, Complex(0.0, std::tan(w / 2) / std::tan(w0 / 2)), q,
                                               std::sqrt(gain));
          ASSERT_LT(std::abs(h - ha), 1e-9 * std::max(1.0, std::abs(ha)))
              << "type " << type << " mode " << (mode.flag ? mode.flag : "octaves") << " bw " << mode.bw << " f " << f
              << " at " << fr;
        }
      }
    }
  }
}

TEST_F(FilterGenTest, CookbookFlagsAndPoleRadiusAllPass) {
  const double fs = 44100.0;
  Values v{{"freq", 2000.0}, {"gain", 1.0}, {"bw", 0.9}};
  // The pole-radius all-pass: unit magnitude everywhere, poles at radius r.
  {
    CAudioFilterRBJGen* ap = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", "9"}});
    ASSERT_NO_FATAL_FAILURE(initGen(ap));
    CAudioFilterDesign d;
    ap->design(d, v.params(), nullptr, fs);
    ASSERT_EQ(d.sections.count, 1);
    EXPECT_NEAR(d.sections[0]->b[1], 0.81, 1e-15);
    EXPECT_NEAR(d.sections[0]->a[2], 1.0, 1e-15);
    for (double fr : {0.0, 1000.0, 2000.0, 20000.0})
      EXPECT_NEAR(std::abs(responseOf(*d.sections[0], 2 * M_PI * fr / fs)), 1.0, 1e-12) << fr;
  }
  // Inverted low-pass and high-pass: the same response with the sign flipped.
  for (int type : {0, 1}) {
    CAudioFilterRBJGen* plain = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", std::to_string(type)}});
    CAudioFilterRBJGen* inv =
        makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", std::to_string(type)}, {"is-inverted", "true"}});
    ASSERT_NO_FATAL_FAILURE(initGen(plain));
    ASSERT_NO_FATAL_FAILURE(initGen(inv));
    CAudioFilterDesign dp, di;
    plain->design(dp, v.params(), nullptr, fs);
    inv->design(di, v.params(), nullptr, fs);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(di.sections[0]->a[i], -dp.sections[0]->a[i]);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(di.sections[0]->b[i], dp.sections[0]->b[i]);
  }
  // Peaking with a gain of 1 is flat; the low-pass sums to unit gain at DC.
  {
    CAudioFilterRBJGen* peak = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", "6"}});
    CAudioFilterRBJGen* lp = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", "0"}});
    ASSERT_NO_FATAL_FAILURE(initGen(peak));
    ASSERT_NO_FATAL_FAILURE(initGen(lp));
    CAudioFilterDesign d;
    peak->design(d, v.params(), nullptr, fs);
    const CAudioFilterSection& s = *d.sections[0];
    EXPECT_EQ(s.a[0], 1.0);
    EXPECT_EQ(s.a[1], s.b[0]);
    EXPECT_EQ(s.a[2], s.b[1]);
    Values v1{{"freq", 1000.0}, {"gain", 1.0}, {"bw", 1.0}};
    CAudioFilterDesign dl;
    lp->design(dl, v1.params(), nullptr, 48000.0);
    const CAudioFilterSection& l = *dl.sections[0];
    EXPECT_NEAR(l.a[0] + l.a[1] + l.a[2], 1.0 + l.b[0] + l.b[1], 1e-15);
  }
}

TEST_F(FilterGenTest, CookbookLimitsAndKernelEntries) {
  CAudioFilterRBJGen* lp = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", "0"}, {"is-q", "1"}});
  ASSERT_NO_FATAL_FAILURE(initGen(lp));
  // Above half the sample rate nothing; at half the sample rate a section.
  for (double ratio : {0.6, 0.5}) {
    Values v{{"freq", ratio * 48000.0}, {"gain", 1.0}, {"bw", 0.7}};
    CAudioFilterDesign d;
    lp->design(d, v.params(), nullptr, 48000.0);
    EXPECT_EQ(d.sections.count, ratio == 0.5 ? 1 : 0) << ratio;
  }
  // Coefficients that are not all finite design nothing: the octave bandwidth's warp
  // ω0/sin ω0 at 0 Hz and at half the sample rate.
  {
    CAudioFilterRBJGen* octaves = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", "0"}});
    ASSERT_NO_FATAL_FAILURE(initGen(octaves));
    for (double f : {0.0, 24000.0, 23000.0}) {
      Values v{{"freq", f}, {"gain", 1.0}, {"bw", 1.0}};
      CAudioFilterDesign d;
      octaves->design(d, v.params(), nullptr, 48000.0);
      EXPECT_EQ(d.sections.count, f == 23000.0 ? 1 : 0) << f;
      for (int i = 0; i < d.sections.count; ++i)
        for (double c : KernelRunner::coeffsOf(*d.sections[i])) EXPECT_TRUE(std::isfinite(c));
    }
  }
  // A missing value designs nothing.
  {
    Values v{{"freq", 1000.0}, {"bw", 0.7}};
    CAudioFilterDesign d;
    lp->design(d, v.params(), nullptr, 48000.0);
    EXPECT_EQ(d.sections.count, 0);
  }
  // Each type's numerator shape selects its kernel; types 5 and 6 share key 11.
  CDCDAWContext* context = new CDCDAWContext();
  const char* processOps[] = {"DCDAW_fltbiqlp",     "DCDAW_fltbiqhp",     "DCDAW_fltbiqbp",     "DCDAW_fltbiqbp",
                              "DCDAW_fltbiqnotch",  "DCDAW_fltbiqcommon", "DCDAW_fltbiqcommon", "DCDAW_fltbiqcommon",
                              "DCDAW_fltbiqcommon", "DCDAW_fltbiqcommon", "DCDAW_fltbiqcommon"};
  Values v{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 0.5}};
  CAudioFilterDesign d;
  for (int type = 0; type <= 10; ++type) {
    CAudioFilterRBJGen* g = makeGen<CAudioFilterRBJGen>("audio:fltgen-rbj", {{"type", std::to_string(type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    g->design(d, v.params(), context, 48000.0);
    ASSERT_EQ(d.sections.count, type + 1);
    ASSERT_NE(d.sections[type]->kernel, nullptr);
    EXPECT_STREQ(d.sections[type]->kernel->processOp->name, processOps[type]) << type;
    EXPECT_EQ(d.sections[type]->kernel->stateSize, 224u);
  }
  EXPECT_EQ(d.sections[5]->kernel, d.sections[6]->kernel);
  EXPECT_EQ(d.sections[5]->kernel, context->getFilterWorkspace()->getKernel(11));
  d.clear();
  EXPECT_EQ(d.sections.count, 0);
  delete context;
}

TEST_F(FilterGenTest, InvalidTypesFailInitialisation) {
  struct Case {
    const char* tag;
    const char* type;
    const char* message;
  };
  const Case cases[] = {
      {"audio:fltgen-rbj", "11", "Invalid filter type '11' specified."},
      {"audio:fltgen-rbj", "-1", "Invalid filter type '-1' specified."},
      {"audio:fltgen-magnus", "6", "Invalid filter type '6' specified."},
      {"audio:fltgen-lphp1", "3", "Invalid filter type '3' specified."},
  };
  for (const Case& c : cases) {
    bvk::CObject* gen = makeGen<bvk::CObject>(c.tag, {{"type", c.type}});
    ErrorLines e(gen->init());
    ASSERT_EQ(e.count(), 2) << c.tag;
    EXPECT_EQ(e.line(0), c.message);
    expectLocation(e.line(1), gen);
  }
  for (const char* type : {"0", "10"}) {
    bvk::CObject* gen = makeGen<bvk::CObject>("audio:fltgen-rbj", {{"type", type}});
    ErrorLines e(gen->init());
    EXPECT_EQ(e.count(), 0) << type;
  }
}

// ---- matched biquads ----------------------------------------------------------------

TEST_F(FilterGenTest, MatchedPeaksHitTheirGains) {
  const double fs = 44100.0;
  double nyquistGain[3];
  for (int type = 0; type <= 2; ++type) {
    auto* g = makeGen<CAudioFilterMagnusGen>("audio:fltgen-magnus", {{"type", std::to_string(type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    Values v{{"freq", 1000.0}, {"gain", 2.0}, {"bw", 1.0}};
    CAudioFilterDesign d;
    g->design(d, v.params(), nullptr, fs);
    ASSERT_EQ(d.sections.count, 1);
    const CAudioFilterSection& s = *d.sections[0];
    EXPECT_NEAR(std::abs(responseOf(s, 0.0)), 1.0, 1e-9) << type;
    EXPECT_NEAR(std::abs(responseOf(s, 2 * M_PI * 1000.0 / fs)), 2.0, 1e-9) << type;
    nyquistGain[type] = std::abs(responseOf(s, M_PI));
    EXPECT_NEAR(nyquistGain[type], 1.000774, 5e-7) << type;
    // The peak is the maximum: the gain falls on both sides.
    EXPECT_LT(std::abs(responseOf(s, 2 * M_PI * 900.0 / fs)), 2.0);
    EXPECT_LT(std::abs(responseOf(s, 2 * M_PI * 1100.0 / fs)), 2.0);
  }
  EXPECT_NEAR(nyquistGain[0], nyquistGain[1], 1e-12);
  EXPECT_NEAR(nyquistGain[0], nyquistGain[2], 1e-12);
}

TEST_F(FilterGenTest, MatchedGainNearOneAndBandPasses) {
  const double fs = 44100.0, f = 3000.0;
  const double w = 2 * M_PI * f / fs;
  // A gain of 1.0005 designs a cut of 0.999 in the peaking types.
  for (int type = 0; type <= 2; ++type) {
    auto* g = makeGen<CAudioFilterMagnusGen>("audio:fltgen-magnus", {{"type", std::to_string(type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    Values v{{"freq", f}, {"gain", 1.0005}, {"bw", 1.0}};
    CAudioFilterDesign d;
    g->design(d, v.params(), nullptr, fs);
    ASSERT_EQ(d.sections.count, 1);
    EXPECT_NEAR(std::abs(responseOf(*d.sections[0], w)), 0.999, 1e-9) << type;
  }
  // Band-passes: nothing at DC, unit gain at the centre (type 3 scaled by the gain).
  for (int type = 3; type <= 5; ++type) {
    auto* g = makeGen<CAudioFilterMagnusGen>("audio:fltgen-magnus", {{"type", std::to_string(type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    for (double gain : {1.0, 0.25}) {
      Values v{{"freq", f}, {"gain", gain}, {"bw", 1.5}};
      CAudioFilterDesign d;
      g->design(d, v.params(), nullptr, fs);
      ASSERT_EQ(d.sections.count, 1);
      const CAudioFilterSection& s = *d.sections[0];
      EXPECT_NEAR(std::abs(responseOf(s, 0.0)), 0.0, 1e-9) << type;
      EXPECT_NEAR(std::abs(responseOf(s, w)), type == 3 ? gain : 1.0, 1e-9) << type << " " << gain;
    }
  }
  // Near a quarter of the sample rate type 1 moves its matching points down by 1 %:
  // the centre gain is then close to, not exactly, the gain.
  auto* m1 = makeGen<CAudioFilterMagnusGen>("audio:fltgen-magnus", {{"type", "1"}});
  ASSERT_NO_FATAL_FAILURE(initGen(m1));
  Values v{{"freq", 0.25 * fs}, {"gain", 2.0}, {"bw", 1.0}};
  CAudioFilterDesign d;
  m1->design(d, v.params(), nullptr, fs);
  const double centre = std::abs(responseOf(*d.sections[0], M_PI / 2));
  EXPECT_NEAR(centre, 2.0, 0.01);
  EXPECT_GT(std::fabs(centre - 2.0), 1e-6);
  // Every matched section runs on the general biquad kernel.
  CDCDAWContext* context = new CDCDAWContext();
  CAudioFilterDesign dk;
  m1->design(dk, v.params(), context, fs);
  EXPECT_STREQ(dk.sections[0]->kernel->processOp->name, "DCDAW_fltbiqcommon");
  dk.clear();
  delete context;
}

// ---- first order ------------------------------------------------------------------

TEST_F(FilterGenTest, FirstOrderThreeDecibelPoints) {
  struct Case {
    int type;
    double f, fs, expectedDb, tolerance;
  };
  const Case cases[] = {
      {0, 1000.0, 48000.0, -3.0103, 5e-5},  // 1/√2
      {2, 1000.0, 48000.0, -3.0000, 1e-9},  // 10^(−3/20)
      {2, 5000.0, 48000.0, -3.0000, 1e-9},
      {2, 20.0, 44100.0, -3.0000, 1e-9},
      {1, 5000.0, 48000.0, -5.76, 5e-3},
  };
  for (const Case& c : cases) {
    auto* g = makeGen<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1", {{"type", std::to_string(c.type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    Values v{{"freq", c.f}};
    CAudioFilterDesign d;
    g->design(d, v.params(), nullptr, c.fs);
    ASSERT_EQ(d.sections.count, 1);
    const CAudioFilterSection& s = *d.sections[0];
    ASSERT_EQ(s.a.count, 2);
    ASSERT_EQ(s.b.count, 1);
    EXPECT_NEAR(dB(std::abs(responseOf(s, 2 * M_PI * c.f / c.fs))), c.expectedDb, c.tolerance)
        << c.type << " " << c.f;
  }
  // Type 0 has unit gain at DC; types 1 and 2 block it.
  auto* lp = makeGen<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1", {{"type", "0"}});
  auto* hp = makeGen<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1", {{"type", "1"}});
  ASSERT_NO_FATAL_FAILURE(initGen(lp));
  ASSERT_NO_FATAL_FAILURE(initGen(hp));
  Values v{{"freq", 1000.0}};
  CAudioFilterDesign d;
  lp->design(d, v.params(), nullptr, 48000.0);
  hp->design(d, v.params(), nullptr, 48000.0);
  EXPECT_NEAR(std::abs(responseOf(*d.sections[0], 0.0)), 1.0, 1e-15);
  EXPECT_NEAR(std::abs(responseOf(*d.sections[1], 0.0)), 0.0, 1e-15);
  // 30 kHz at 48 kHz: nothing.
  Values high{{"freq", 30000.0}};
  hp->design(d, high.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 2);
  // At 0 Hz the normalised high-pass has no gain to scale: nothing rather than an
  // infinite gain; the plain types design.
  auto* hpn = makeGen<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1", {{"type", "2"}});
  ASSERT_NO_FATAL_FAILURE(initGen(hpn));
  Values zero{{"freq", 0.0}};
  hpn->design(d, zero.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 2);
  hp->design(d, zero.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 3);
}

// The designed first-order sections through their kernels give the designed responses.
TEST_F(FilterGenTest, FirstOrderKernelsRunTheDesignedSections) {
  const double fs = 48000.0, f = 2000.0;
  CDCDAWContext* context = new CDCDAWContext();
  const char* ops[] = {"DCDAW_fltlp1", "DCDAW_flthp1", "DCDAW_flthp1g"};
  for (int type = 0; type <= 2; ++type) {
    auto* g = makeGen<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1", {{"type", std::to_string(type)}});
    ASSERT_NO_FATAL_FAILURE(initGen(g));
    Values v{{"freq", f}};
    CAudioFilterDesign d;
    g->design(d, v.params(), context, fs);
    ASSERT_EQ(d.sections.count, 1);
    const CAudioFilterSection& s = *d.sections[0];
    ASSERT_NE(s.kernel, nullptr);
    EXPECT_STREQ(s.kernel->processOp->name, ops[type]);
    KernelRunner k(s.kernel, fs);
    k.init(s);
    const std::vector<double> h = k.process(impulse(64));
    // The impulse response of (A0 + A1·z⁻¹)/(1 + B0·z⁻¹).
    double prevX = 0.0, prevY = 0.0;
    for (size_t n = 0; n < h.size(); ++n) {
      const double x = n == 0 ? 1.0 : 0.0;
      const double y = s.a[0] * x + s.a[1] * prevX - s.b[0] * prevY;
      prevX = x, prevY = y;
      ASSERT_NEAR(h[n], y, 1e-15) << type << " " << n;
    }
  }
  delete context;
}

// ---- half-band ----------------------------------------------------------------------

const char* hbf159a =
    "0.017201989192148732,0.143436416471937580,0.347900769631093840,0.577350269189625730,0.810517970072601620";
const char* hbf159b =
    "0.066817741883400714,0.239667767835860080,0.461816363311925440,0.693116558427877340,0.933859775291256300";
const char* hbf151a = "0.019747343511862459,0.165764431496057320,0.410524501083486150,0.716052980533127600";
const char* hbf151b = "0.076874187035829891,0.279173852149949330,0.555973057893185520,0.897254635373222920";

TEST_F(FilterGenTest, HalfBandListsAndTheirErrors) {
  struct Case {
    const char *a, *b, *message;
  };
  const Case cases[] = {
      {"", "0.1", "Not enough 'a' coefficients defined."},
      {"0.1,0.2,0.3", "0.1,0.2", "Coefficient count should match in 'a' and 'b' coefficient lists."},
      {"0.1", ",,", "Not enough 'b' coefficients defined."},
      {"1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9", "Too many coefficients defined (9 pairs, at most 8)."},
  };
  for (const Case& c : cases) {
    bvk::CObject* g = makeGen<bvk::CObject>("audio:fltgen-hbf", {{"a", c.a}, {"b", c.b}});
    ErrorLines e(g->init());
    ASSERT_EQ(e.count(), 2) << c.a;
    EXPECT_EQ(e.line(0), c.message);
    expectLocation(e.line(1), g);
  }
  // Doubled commas are skipped; a part that is not a number counts as 0.
  auto* g = makeGen<CAudioFilterHBFGen>("audio:fltgen-hbf", {{"a", "0.25,,x,0.5"}, {"b", "1,2,3"}});
  ASSERT_NO_FATAL_FAILURE(initGen(g));
  ASSERT_EQ(g->a.count, 3);
  EXPECT_EQ(g->a[0], 0.25);
  EXPECT_EQ(g->a[1], 0.0);
  EXPECT_EQ(g->a[2], 0.5);
  // Eight pairs are the most the kernels run.
  auto* eight = makeGen<CAudioFilterHBFGen>("audio:fltgen-hbf", {{"a", "1,2,3,4,5,6,7,8"}, {"b", "1,2,3,4,5,6,7,8"}});
  ASSERT_NO_FATAL_FAILURE(initGen(eight));
}

TEST_F(FilterGenTest, HalfBandDesignsAndResponse) {
  auto* g5 = makeGen<CAudioFilterHBFGen>("audio:fltgen-hbf", {{"a", hbf159a}, {"b", hbf159b}});
  auto* g4 = makeGen<CAudioFilterHBFGen>("audio:fltgen-hbf", {{"a", hbf151a}, {"b", hbf151b}});
  ASSERT_NO_FATAL_FAILURE(initGen(g5));
  ASSERT_NO_FATAL_FAILURE(initGen(g4));
  CDCDAWContext* context = new CDCDAWContext();
  Values none{};
  Values some{{"freq", 1000.0}, {"gain", 3.0}};
  CAudioFilterDesign d;
  g5->design(d, none.params(), context, 44100.0);
  g4->design(d, none.params(), context, 44100.0);
  g5->design(d, some.params(), nullptr, 192000.0);
  ASSERT_EQ(d.sections.count, 3);
  EXPECT_EQ(d.sections[0]->kernel, context->getFilterWorkspace()->getKernel(5));
  EXPECT_EQ(d.sections[0]->kernel->stateSize, 480u);
  EXPECT_STREQ(d.sections[0]->kernel->processOp->name, "DCDAW_flthbf10");
  EXPECT_EQ(d.sections[1]->kernel->stateSize, 400u);
  EXPECT_STREQ(d.sections[1]->kernel->initOp->name, "DCDAW_flthbf8i");
  EXPECT_EQ(d.sections[2]->kernel, nullptr);
  // The same coefficients whatever the values and the sample rate.
  EXPECT_EQ(KernelRunner::coeffsOf(*d.sections[0]), KernelRunner::coeffsOf(*d.sections[2]));
  EXPECT_EQ(d.latency, 0);

  // The impulse responses of both oversampling filters: half the amplitude at a
  // quarter of the sample rate, flat below the transition band and more than 150 dB
  // down above it.
  struct Band {
    int section;
    double transition, stopDb;
  };
  for (Band band : {Band{0, 0.083, -154.0}, Band{1, 0.125, -151.0}}) {
    const CAudioFilterSection& s = *d.sections[band.section];
    KernelRunner k(s.kernel, 44100.0);
    k.init(s);
    const std::vector<double> h = k.process(impulse(1500));
    EXPECT_LT(std::fabs(h[1499]), 1e-16);  // the response has died away
    auto magnitude = [&h](double f) {
      const Complex step = std::polar(1.0, -2 * M_PI * f);
      Complex sum = 0.0, z = 1.0;
      for (double v : h) {
        sum += v * z;
        z *= step;
      }
      return std::abs(sum);
    };
    EXPECT_NEAR(magnitude(0.25), std::sqrt(0.5), 1e-12);
    double worstStop = 0.0, worstPass = 0.0;
    for (int i = 0; i <= 500; ++i) {
      const double f = (0.25 - band.transition / 2) * i / 500.0;
      worstPass = std::max(worstPass, std::fabs(magnitude(f) - 1.0));
      worstStop = std::max(worstStop, magnitude(0.5 - f));
    }
    EXPECT_LT(worstPass, 1e-12) << band.section;
    EXPECT_LT(dB(worstStop), band.stopDb) << band.section;
  }
  d.clear();
  delete context;
}

// ---- FIR low-pass -------------------------------------------------------------------

// I0 by its power series.
double besselI0Series(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 500; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

TEST_F(FilterGenTest, FirLowPassTapsAndLatency) {
  auto* g = makeGen<CAudioFilterFIRLPGen>("audio:fltgen-firlp", {});
  ASSERT_NO_FATAL_FAILURE(initGen(g));
  const double fs = 44100.0, freq = 11025.0, beta = 18.0;
  Values v{{"length", 0.015}, {"freq", freq}, {"beta", beta}};
  CDCDAWContext* context = new CDCDAWContext();
  CAudioFilterDesign d;
  d.latency = 5;
  g->design(d, v.params(), context, fs);
  ASSERT_EQ(d.sections.count, 1);
  const CAudioFilterSection& s = *d.sections[0];
  EXPECT_EQ(s.kernel, nullptr);  // taps only, also with a context
  EXPECT_EQ(s.b.count, 0);
  ASSERT_EQ(s.a.count, 661);
  EXPECT_EQ(d.latency, 5 + 330);
  EXPECT_EQ(s.a[330], 0.5);
  const double L = 330.75, w = 2 * M_PI * freq / fs;
  for (int k = 1; k <= 330; ++k) {
    ASSERT_EQ(s.a[330 - k], s.a[330 + k]) << k;
    const double window = besselI0Series(beta * std::sqrt(1.0 - (k / L) * (k / L))) / besselI0Series(beta);
    const double expected = std::sin(k * w) / (M_PI * k) * window;
    ASSERT_NEAR(s.a[330 + k], expected, 1e-6 * window + 1e-16) << k;
  }
  // The response: unity in the pass band, a deep stop band.
  double dc = 0.0;
  for (double t : s.a) dc += t;
  EXPECT_NEAR(dc, 1.0, 1e-6);
  EXPECT_LT(dB(std::abs(responseOf(std::vector<double>(s.a.begin(), s.a.end()), {}, 2 * M_PI * 0.4))), -100.0);

  // A second design without clearing adds a section and its half length.
  g->design(d, v.params(), nullptr, fs);
  EXPECT_EQ(d.sections.count, 2);
  EXPECT_EQ(d.latency, 5 + 660);
  d.clear();
  EXPECT_EQ(d.latency, 0);
  delete context;
}

TEST_F(FilterGenTest, FirLowPassWindowShapeLimitsAndRefusals) {
  auto* g = makeGen<CAudioFilterFIRLPGen>("audio:fltgen-firlp", {});
  ASSERT_NO_FATAL_FAILURE(initGen(g));
  auto taps = [&](double length, double freq, double beta, double fs = 48000.0) {
    Values v{{"length", length}, {"freq", freq}, {"beta", beta}};
    CAudioFilterDesign d;
    g->design(d, v.params(), nullptr, fs);
    if (d.sections.count == 0) return std::vector<double>();
    EXPECT_EQ(d.sections.count, 1);
    return KernelRunner::coeffsOf(*d.sections[0]);
  };
  EXPECT_EQ(taps(0.002, 12000.0, 0.5), taps(0.002, 12000.0, 1.0));
  EXPECT_EQ(taps(0.002, 12000.0, 1000.0), taps(0.002, 12000.0, 350.0));
  EXPECT_NE(taps(0.002, 12000.0, 5.0), taps(0.002, 12000.0, 6.0));
  // Above half the sample rate still designed.
  EXPECT_FALSE(taps(0.002, 30000.0, 10.0).empty());
  // A zero length is one tap.
  EXPECT_EQ(taps(0.0, 12000.0, 10.0), std::vector<double>{0.5});
  // Refused rather than dividing by zero or sizing by a negative half length.
  EXPECT_TRUE(taps(0.002, 0.0, 10.0).empty());
  EXPECT_TRUE(taps(0.002, -100.0, 10.0).empty());
  EXPECT_TRUE(taps(-0.002, 12000.0, 10.0).empty());
  EXPECT_TRUE(taps(1e9, 20.0, 10.0).empty());  // more taps than a section can count
  EXPECT_TRUE(taps(std::nan(""), 12000.0, 10.0).empty());
  // Missing values: nothing.
  Values partial{{"length", 0.002}, {"freq", 12000.0}};
  CAudioFilterDesign d;
  g->design(d, partial.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 0);
  EXPECT_EQ(d.latency, 0);
}

// Clearing deletes the sections last to first; a section drops the reference on the
// prepared coefficient block its user stored in it.
std::vector<double*> released;
void releaseBlock(double* block) { released.push_back(block); }

TEST(FilterDesign, ClearingDropsPreparedBlocks) {
  CAudioFilterDesign d;
  double blocks[2][4] = {};
  for (int i = 0; i < 3; ++i) {
    CAudioFilterSection* s = d.appendSection(nullptr, bvk::dcdawKernelBiquad);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kernel, nullptr);  // no context, no entry
    if (i < 2) {
      s->prepared = blocks[i];
      s->preparedLength = 4;
      s->preparedRelease = releaseBlock;
    }
    std::vector<double> many(20, 1.0 * i);  // beyond the inline room
    ASSERT_TRUE(s->setA(many.data(), 20));
  }
  d.latency = 12;
  released.clear();
  d.clear();
  EXPECT_EQ(d.latency, 0);
  EXPECT_EQ(d.sections.count, 0);
  EXPECT_EQ(released, (std::vector<double*>{blocks[1], blocks[0]}));
}

// ---- sharing ------------------------------------------------------------------------

// One generator designs for several threads at once, each into its own design and
// context, with the same result as alone.
TEST_F(FilterGenTest, OneGeneratorServesConcurrentDesigns) {
  auto* peak = makeGen<CAudioFilterMagnusGen>("audio:fltgen-magnus", {{"type", "1"}});
  auto* hbf = makeGen<CAudioFilterHBFGen>("audio:fltgen-hbf", {{"a", hbf159a}, {"b", hbf159b}});
  auto* fir = makeGen<CAudioFilterFIRLPGen>("audio:fltgen-firlp", {});
  ASSERT_NO_FATAL_FAILURE(initGen(peak));
  ASSERT_NO_FATAL_FAILURE(initGen(hbf));
  ASSERT_NO_FATAL_FAILURE(initGen(fir));
  auto designAll = [&](int variant) {
    Values v{{"freq", 1000.0 + variant}, {"gain", 2.0}, {"bw", 1.0}, {"length", 0.003}, {"beta", 9.0}};
    CDCDAWContext* context = new CDCDAWContext();
    CAudioFilterDesign d;
    std::vector<double> all;
    for (int round = 0; round < 50; ++round) {
      d.clear();
      peak->design(d, v.params(), context, 48000.0);
      hbf->design(d, v.params(), context, 48000.0);
      fir->design(d, v.params(), context, 48000.0);
    }
    for (int i = 0; i < d.sections.count; ++i) {
      std::vector<double> k = KernelRunner::coeffsOf(*d.sections[i]);
      all.insert(all.end(), k.begin(), k.end());
    }
    d.clear();
    delete context;
    return all;
  };
  std::vector<std::vector<double>> alone(4), together(4);
  for (int t = 0; t < 4; ++t) alone[t] = designAll(t);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { together[t] = designAll(t); });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(alone, together);
}

}  // namespace
