#include "Audio/Processes/Dynamics/CModGrumelRls.h"

#include <emmintrin.h>

#include <cmath>
#include <limits>

#include "Audio/Blocks/LnOnePlus.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

using ReleaseCore = CModGrumelRlsModule::CCore;

constexpr double minLevel = 0.005;

// The driven level: drive x, at least minLevel (not a number counts as minLevel).
inline double drivenLevel(double drive, double x) {
  const double a = drive * x;
  return a > minLevel ? a : minLevel;
}

// Mean of the squared curve over n samples of a sine of angular step x.
double curveMeanSquare(double drive, double normaliser, int32_t n, double x) {
  const double c2 = 2.0 * std::cos(x);
  double prev = -std::sin(x), v = 0.0, sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double a = drivenLevel(drive, std::fabs(v));
    const double y = lnOnePlus(a) * normaliser / a;
    sum += y * y;
    const double next = c2 * v - prev;
    prev = v;
    v = next;
  }
  return n > 0 ? sum / n : 0.0;
}

// The reciprocal curve RMS a / ln(1 + a) of the driven level of x, one level at a time.
// Levels below the minimum and any steady level cost one logarithm: the curve of the
// last driven level is kept.
struct InverseCurveOfLevel {
  double drive, rms;
  double lastA = std::numeric_limits<double>::quiet_NaN(), q = 0.0;

  double operator()(double x) {
    const double a = drivenLevel(drive, x);
    if (a != lastA) {
      lastA = a;
      q = rms * a / lnOnePlus(a);
    }
    return q;
  }
};

// Whether each of the n values (n > 0) equals v (so that none is not a number): two
// values a step and a run of them without a branch per step (the search still ends
// within a run of its first value that differs).
inline bool curveIsSteady(const double* q, uint32_t n, double v) {
  const __m128d pair = _mm_set1_pd(v);
  const bool stretchesSteady = everyPairStretch(n, 64, [&](uint32_t i, uint32_t end) {
    __m128d differs = _mm_setzero_pd();
    for (; i < end; i += 2) differs = _mm_or_pd(differs, _mm_cmpneq_pd(_mm_loadu_pd(q + i), pair));
    return _mm_movemask_pd(differs) == 0;
  });
  return stretchesSteady && (!(n & 1) || q[n - 1] == v);
}

// Whether every one of the n levels drives to the minimum (drive x not above it, not
// a number included), writing q, the curve of the minimum, for each on the way (of no
// use where the result is false). Two levels a step, the search ending within a run of
// 16 levels (64 after the first run) of the first that does not.
inline bool fillMinimumCurve(double* out, const double* x, uint32_t n, double drive, double q) {
  const __m128d d = _mm_set1_pd(drive), low = _mm_set1_pd(minLevel), curve = _mm_set1_pd(q);
  const bool stretchesAtMinimum = everyPairStretch(n, 16, [&](uint32_t i, uint32_t end) {
    __m128d above = _mm_setzero_pd();
    for (; i < end; i += 2) {
      above = _mm_or_pd(above, _mm_cmpgt_pd(_mm_mul_pd(d, _mm_loadu_pd(x + i)), low));
      _mm_storeu_pd(out + i, curve);
    }
    return _mm_movemask_pd(above) == 0;
  });
  if (!stretchesAtMinimum) return false;
  if (!(n & 1)) return true;
  out[n - 1] = q;
  return !(drive * x[n - 1] > minLevel);
}

// The gains of C channels, sample by sample in one loop (each channel's operations as
// it runs alone): the channels' serial chains overlap in the processor.
template <int C>
__attribute__((always_inline)) inline void runRelease(ReleaseCore* const* cores, double* const* outs,
                                                     const double* const* ins, uint32_t count) {
  double scale[C], s0[C], s1[C], s2[C], g[C];
  // The guess comes from the gain lag samples back: the output written by then, the
  // gain of the block's start before that. Ten samples keep the look-up (the output's
  // store and load, the product, the conversion and the table's loads) off the pace of
  // the cascade's own chain; the gain moves by far less than an entry in that time
  // but at a reset, where the guesses of the next samples fail.
  constexpr uint32_t lag = 10;
  double gStart[C];
  bool atMinimum[C];
  const CGrumelTables* t[C];
  for (int c = 0; c < C; ++c) {
    ReleaseCore& k = *cores[c];
    scale[c] = k.tableScale;
    t[c] = &k.tables;
    s0[c] = k.s0;
    s1[c] = k.s1;
    s2[c] = k.s2;
    g[c] = k.g;
    gStart[c] = g[c];
    // The curve of every level first (the processor variant's kernel, several levels a
    // step), apart from the gain's loop, whose serial chain would hold up the logarithms.
    // Levels that all drive to the minimum (the resting twin's silence, which is the
    // key times 0) have the curve of the minimum, the bits of any lane of the kernel:
    // one logarithm for the block.
    // (A first level above the minimum makes the search fail in its first stretch: it is
    // not begun.)
    atMinimum[c] = count > 0 && !(k.drive * ins[c][0] > minLevel) &&
                   fillMinimumCurve(outs[c], ins[c], count, k.drive, k.minimumCurve);
    if (!atMinimum[c])
      dcdawBatchKernels().releaseCurve(outs[c], ins[c], static_cast<int32_t>(count), k.drive, minLevel, k.normaliser);
  }
  // A block whose curve is one value that does not rise above the gain (the resting
  // twin's near-silence, any steady level at or above the last) sets the gain to it at
  // the first sample and keeps it there: the curve is the output already.
  // (A changing level shows at once: the search ends at its first sample that differs.)
  bool steady = count > 0;
  for (int c = 0; c < C && steady; ++c) {
    const double* q = outs[c];
    const double q0 = q[0];
    steady = !(q0 > g[c]);
    steady = steady && (atMinimum[c] || curveIsSteady(q, count, q0));
  }
  if (steady) {
    for (int c = 0; c < C; ++c) s0[c] = s1[c] = s2[c] = g[c] = outs[c][0];
    count = 0;
  }
  // The table entry of a sample, round(scale g / q), depends on the gain the sample
  // before left: the step runs with the entry guessed from the gain a few samples back
  // (the same curve q), see CGrumelTables::stepGuessed. The entry comes from the
  // scaled reciprocal of the curve, scale (1 / q), which does not depend on the gain:
  // it is taken ahead for a run of samples (several a step, the processor variant's
  // kernel), so that neither the chain nor the loop waits on a division.
  constexpr uint32_t run = 128;
  double reciprocals[C][run];
  const DSPReciprocalFn reciprocalsOf = dcdawBatchKernels().scaledReciprocals;
  // Sample j of a run from start, with the gains lag samples back (the first lag
  // samples of the block take the gain of its start: a loop of their own, so that the
  // main loop has no test for them).
  const auto sample = [&](uint32_t start, uint32_t j, const double* back) __attribute__((always_inline)) {
    const uint32_t i = start + j;
    for (int c = 0; c < C; ++c) {
      const double q = outs[c][i];
      const double gs = back[c];
      if (!(q > g[c])) {
        s0[c] = s1[c] = s2[c] = g[c] = q;
      } else {
        // g (scale / q) is within 5e-14 of the quotient, below 127 here: the chain
        // holds one product.
        const double sr = reciprocals[c][j];
        const double estimate = g[c] * sr;
        const double sc = scale[c];
        double& gc = g[c];
        t[c]->stepGuessed(
            q, s0[c], s1[c], s2[c], gc, CGrumelTables::guessEntry(gs * sr),
            [&](int32_t e) { return CGrumelTables::confirms(estimate, e); },
            [&] { return CGrumelTables::entryOfEstimate(estimate, [&] { return sc * gc / q; }); });
      }
      outs[c][i] = g[c];
    }
  };
  double back[C];
  for (uint32_t start = 0; start < count; start += run) {
    const uint32_t length = count - start < run ? count - start : run;
    for (int c = 0; c < C; ++c) reciprocalsOf(reciprocals[c], outs[c] + start, static_cast<int32_t>(length), scale[c]);
    uint32_t j = 0;
    for (; j < length && start + j < lag; ++j) sample(start, j, gStart);
    for (; j < length; ++j) {
      for (int c = 0; c < C; ++c) back[c] = outs[c][start + j - lag];
      sample(start, j, back);
    }
  }
  for (int c = 0; c < C; ++c) {
    ReleaseCore& k = *cores[c];
    k.s0 = s0[c];
    k.s1 = s1[c];
    k.s2 = s2[c];
    k.g = g[c];
  }
}

// The reciprocal gain: rise and fall exchanged, the entry from the quotient. Its chain
// holds a division either way, so the curve stays in the same loop, where the
// processor overlaps the logarithm with the chain.
template <int C>
void runReleaseInverse(ReleaseCore* const* cores, double* const* outs, const double* const* ins, uint32_t count) {
  double scale[C], s0[C], s1[C], s2[C], g[C];
  const CGrumelTables* t[C];
  InverseCurveOfLevel curve[C];
  for (int c = 0; c < C; ++c) {
    const ReleaseCore& k = *cores[c];
    scale[c] = k.tableScale;
    t[c] = &k.tables;
    s0[c] = k.s0;
    s1[c] = k.s1;
    s2[c] = k.s2;
    g[c] = k.g;
    curve[c] = InverseCurveOfLevel{k.drive, k.rms};
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (int c = 0; c < C; ++c) {
      const double q = curve[c](ins[c][i]);
      if (q >= g[c])
        s0[c] = s1[c] = s2[c] = g[c] = q;
      else
        t[c]->step(q, s0[c], s1[c], s2[c], g[c], CGrumelTables::entryOf(scale[c] * q / g[c]));
      outs[c][i] = g[c];
    }
  }
  for (int c = 0; c < C; ++c) {
    ReleaseCore& k = *cores[c];
    k.s0 = s0[c];
    k.s1 = s1[c];
    k.s2 = s2[c];
    k.g = g[c];
  }
}

template <int C>
void runReleaseCores(ReleaseCore* const* cores, double* const* outs, const double* const* ins, uint32_t count) {
  if (cores[0]->kernel == CModGrumelRlsModule::kernelReleaseInverse)
    runReleaseInverse<C>(cores, outs, ins, count);
  else
    runRelease<C>(cores, outs, ins, count);
}

// One channel of the reciprocal gain: a function apart from the hot one-channel path.
BVK_APART void runReleaseInverseCore(ReleaseCore* core, double* out, const double* in, uint32_t count) {
  runReleaseInverse<1>(&core, &out, &in, count);
}

}  // namespace

void CModGrumelRlsModule::CCore::setupRelease(double sampleRate) {
  tableScale = 127.0;
  const double t = releaseTime;
  if (!(t >= minTime) || !(sampleRate > 0.0)) {
    // No meaningful release time: the gain returns at once.
    tables.setImmediate();
  } else {
    const double w = sampleRate * 127.0 * t;
    for (int32_t i = 1; i < CGrumelTables::size; ++i) tables.setEntry(i, twoPi * i / w);
    tables.copyEntry1To0();
  }
  drive *= 0.375;
  normaliser = 1.0;
  rms = 1.0;
  calibrate(calibrationRate);
  kernel = inverse ? kernelReleaseInverse : kernelRelease;
}

void CModGrumelRlsModule::CCore::calibrate(double rate) {
  const int32_t n1 = static_cast<int32_t>(std::floor(0.002 * rate + 0.5));
  const int32_t n2 = static_cast<int32_t>(std::floor(0.0005 * rate + 0.5));
  const double m1 = curveMeanSquare(drive, normaliser, n1, 1000.0 * pi / rate);
  const double m2 = curveMeanSquare(drive, normaliser, n2, 4000.0 * pi / rate);
  rms = std::sqrt((m1 + m2) / 2.0);
  normaliser = 1.0 / rms;
  minimumCurve = lnOnePlus(minLevel) * normaliser / minLevel;
}

BVK_HOT void CModGrumelRlsModule::CCore::run(double* out, const double* in, uint32_t count) {
  // The gain (the modes without inverse envelopes, the default among them) on the hot path.
  if (kernel == kernelReleaseInverse) return runReleaseInverseCore(this, out, in, count);
  CCore* self = this;
  runRelease<1>(&self, &out, &in, count);
}

void CModGrumelRlsModule::reset() { core.setRest(); }

void CModGrumelRlsModule::updateParams() {
  core.releaseTime = readParam(params[0], 0.25);
  core.drive = readParam(params[1], 1.0);
  core.inverse = readParamSwitch(params[2], false);
  core.setupRelease(sampleRate);
  core.setRest();
}

double* CModGrumelRlsModule::process() {
  return processInput0([this](double* out, const double* in, uint32_t n) { core.run(out, in, n); });
}

BVK_HOT uint32_t CModGrumelRlsModule::processGroup(CAudioModule* const* list, uint32_t count) {
  // The node's modules are all of this class; a group shares the kernel.
  return processCoreGroup<CModGrumelRlsModule>(
      list, count, [this](const CModGrumelRlsModule& other) { return other.core.kernel == core.kernel; },
      [](auto channels, CCore* const* cores, double* const* outs, const double* const* ins, uint32_t length) {
        runReleaseCores<decltype(channels)::value>(cores, outs, ins, length);
      });
}

void CModGrumelRlsModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
