#include "Audio/Processes/CModGrumelRls.h"

#include <cmath>
#include <limits>

#include "Audio/Blocks/LnOnePlus.h"
#include "Audio/Filters/DCDAWBatch.h"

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

void runRelease(ReleaseCore& c, double* out, const double* in, uint32_t count) {
  const double scale = c.tableScale;
  const CGrumelTables& t = c.tables;
  // The curve of every level first (the processor variant's kernel, several levels a
  // step), apart from the gain's loop, whose serial chain would hold up the logarithms.
  dcdawBatchKernels().releaseCurve(out, in, static_cast<int32_t>(count), c.drive, minLevel, c.normaliser);
  // The table entry of a sample, round(scale g / q), depends on the gain the sample
  // before left: the step runs with the entry guessed from the gain a few samples back
  // (the same curve q), see CGrumelTables::stepGuessed.
  double s0 = c.s0, s1 = c.s1, s2 = c.s2, g = c.g;
  CGrumelHistory history(g);
  for (uint32_t i = 0; i < count; ++i) {
    const double q = out[i];
    history.push(g);
    const double gs = history.guessBase();
    if (!(q > g)) {
      s0 = s1 = s2 = g = q;
    } else {
      // The entry from the reciprocal of the curve, which does not depend on the gain, so
      // that the chain holds one product (g (scale / q) is within 5e-14 of the quotient,
      // below 127 here).
      const double sr = scale * (1.0 / q);
      const double estimate = g * sr;
      t.stepGuessed(
          q, s0, s1, s2, g, CGrumelTables::entryOf(gs * sr),
          [&](int32_t e) { return CGrumelTables::confirms(estimate, e); },
          [&] { return CGrumelTables::entryOfEstimate(estimate, [&] { return scale * g / q; }); });
    }
    out[i] = g;
  }
  c.s0 = s0;
  c.s1 = s1;
  c.s2 = s2;
  c.g = g;
}

// The reciprocal gain: rise and fall exchanged, the entry from the quotient. Its chain
// holds a division either way, so the curve stays in the same loop, where the
// processor overlaps the logarithm with the chain.
void runReleaseInverse(ReleaseCore& c, double* out, const double* in, uint32_t count) {
  const double scale = c.tableScale;
  const CGrumelTables& t = c.tables;
  double s0 = c.s0, s1 = c.s1, s2 = c.s2, g = c.g;
  InverseCurveOfLevel curve{c.drive, c.rms};
  for (uint32_t i = 0; i < count; ++i) {
    const double q = curve(in[i]);
    if (q >= g)
      s0 = s1 = s2 = g = q;
    else
      t.step(q, s0, s1, s2, g, CGrumelTables::entryOf(scale * q / g));
    out[i] = g;
  }
  c.s0 = s0;
  c.s1 = s1;
  c.s2 = s2;
  c.g = g;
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
}

void CModGrumelRlsModule::CCore::run(double* out, const double* in, uint32_t count) {
  if (kernel == kernelReleaseInverse)
    runReleaseInverse(*this, out, in, count);
  else
    runRelease(*this, out, in, count);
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

void CModGrumelRlsModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
