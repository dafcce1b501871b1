#include "Audio/Processes/CModGrumelTR.h"

#include "Audio/Processes/CGrumelTables.h"

namespace bvk {

namespace {

template <bool Inverse>
void runTransient(CModGrumelTRModule::CCore& c, double* out, const double* in, uint32_t count) {
  const double cF = c.fastCoef, cA = c.attackCoef, cR = c.releaseCoef;
  double f = c.fast, s = c.slow;
  for (uint32_t i = 0; i < count; ++i) {
    const double x = in[i];
    // Both moves of the slow follower, then the one its coefficient rule picks (cR when
    // s > x, inverse: when x > s or x is not a number, which makes both moves not a
    // number anyway): keeps the comparison off the follower's dependency chain.
    const bool release = Inverse ? x > s : s > x;
    const double d = x - s;
    const double byRelease = s + d * cR, byAttack = s + d * cA;
    f = f + (x - f) * cF;
    s = release ? byRelease : byAttack;
    const double r = grumelRatio(f, s);  // 1 when f is 0
    const double r2 = r * r;
    out[i] = Inverse ? r2 * r2 : r2 * r2 * r2;
  }
  c.fast = f;
  c.slow = s;
}

}  // namespace

void CModGrumelTRModule::CCore::run(double* out, const double* in, uint32_t count) {
  if (kernel == kernelTransientInverse)
    runTransient<true>(*this, out, in, count);
  else
    runTransient<false>(*this, out, in, count);
}

void CModGrumelTRModule::reset() { core.fast = core.slow = 1.0; }

void CModGrumelTRModule::updateParams() {
  core.frequency = readParam(params[0], 100.0);
  core.attackTime = readParam(params[1], 0.02);
  core.releaseTime = readParam(params[2], 0.05);
  core.inverse = readParamSwitch(params[3], false);
  core.fastCoef = frequencyCoefficient(core.frequency, sampleRate);
  core.attackCoef = timeCoefficient(core.attackTime, sampleRate);
  core.releaseCoef = timeCoefficient(core.releaseTime, sampleRate);
  core.kernel = core.inverse ? kernelTransientInverse : kernelTransient;
  reset();
}

double* CModGrumelTRModule::process() {
  return processInput0([this](double* out, const double* in, uint32_t n) { core.run(out, in, n); });
}

void CModGrumelTRModule::regParams() {
  regParamSlots(params, 4);
}

}  // namespace bvk
