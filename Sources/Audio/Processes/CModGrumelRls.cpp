#include "Audio/Processes/CModGrumelRls.h"

#include <cmath>

namespace bvk {

namespace grumelRlsImpl {

using Core = CModGrumelRlsModule::CCore;

constexpr double minLevel = 0.005;

// Table entry of a ratio times the table scale: floor(v + 0.5) within 0..127.
inline int32_t entryOf(double scaled) {
  const double v = scaled + 0.5;
  if (!(v >= 1.0)) return 0;
  return v < 127.0 ? static_cast<int32_t>(v) : 127;
}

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
    const double y = std::log1p(a) * normaliser / a;
    sum += y * y;
    const double next = c2 * v - prev;
    prev = v;
    v = next;
  }
  return n > 0 ? sum / n : 0.0;
}

template <bool Inverse>
void runRelease(Core& c, double* out, const double* in, uint32_t count) {
  const double drive = c.drive, scale = c.tableScale;
  const double norm = Inverse ? c.rms : c.normaliser;
  const double* t1 = c.t1;
  const double* t2 = c.t2;
  const double* t3 = c.t3;
  double s0 = c.s0, s1 = c.s1, s2 = c.s2, g = c.g;
  for (uint32_t i = 0; i < count; ++i) {
    const double a = drivenLevel(drive, in[i]);
    const double q = Inverse ? norm * a / std::log1p(a) : std::log1p(a) * norm / a;
    if (Inverse ? q >= g : !(q > g)) {
      s0 = s1 = s2 = g = q;
    } else {
      const int32_t n = entryOf(Inverse ? scale * q / g : scale * g / q);
      s0 = s0 + (q - s0) * t1[n];
      s1 = s1 + (s0 - s1) * t2[n];
      s2 = s2 + (s1 - s2) * t2[n];
      g = g + (s2 - g) * t3[n];
    }
    out[i] = g;
  }
  c.s0 = s0;
  c.s1 = s1;
  c.s2 = s2;
  c.g = g;
}

}  // namespace grumelRlsImpl

void CModGrumelRlsModule::CCore::setupRelease(double sampleRate) {
  tableScale = 127.0;
  const double t = releaseTime;
  if (!(t >= minTime) || !(sampleRate > 0.0)) {
    // No meaningful release time: the gain returns at once.
    for (int32_t i = 0; i < tableSize; ++i) t1[i] = t2[i] = t3[i] = 1.0;
  } else {
    const double w = sampleRate * 127.0 * t;
    for (int32_t i = 1; i < tableSize; ++i) {
      const double x = twoPi * i / w;
      t1[i] = onePoleCoefficient(7.56 * x);
      t2[i] = onePoleCoefficient(1.31 * x);
      t3[i] = onePoleCoefficient(1.5 * x);
    }
    t1[0] = t1[1];
    t2[0] = t2[1];
    t3[0] = t3[1];
  }
  drive *= 0.375;
  normaliser = 1.0;
  rms = 1.0;
  calibrate(calibrationRate);
  kernel = inverse ? kernelReleaseInverse : kernelRelease;
}

void CModGrumelRlsModule::CCore::calibrate(double rate) {
  using namespace grumelRlsImpl;
  const int32_t n1 = static_cast<int32_t>(std::floor(0.002 * rate + 0.5));
  const int32_t n2 = static_cast<int32_t>(std::floor(0.0005 * rate + 0.5));
  const double m1 = curveMeanSquare(drive, normaliser, n1, 1000.0 * pi / rate);
  const double m2 = curveMeanSquare(drive, normaliser, n2, 4000.0 * pi / rate);
  rms = std::sqrt((m1 + m2) / 2.0);
  normaliser = 1.0 / rms;
}

void CModGrumelRlsModule::CCore::run(double* out, const double* in, uint32_t count) {
  if (kernel == kernelReleaseInverse)
    grumelRlsImpl::runRelease<true>(*this, out, in, count);
  else
    grumelRlsImpl::runRelease<false>(*this, out, in, count);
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
  double* out = newOutputBlock(0);
  if (blockLength >= 1) core.run(out, getInputBlock(0), blockLength);
  return out;
}

void CModGrumelRlsModule::regParams() {
  for (int32_t id = 0; id < 3; ++id) regParam(id, params[id]);
}

}  // namespace bvk
