#include "Audio/Processes/Dynamics/CModGrumelTR.h"

#include "Audio/Processes/CModHelpers.h"
#include "Audio/Processes/Dynamics/CGrumelTables.h"

namespace bvk {

namespace {

// The followers of C channels, sample by sample in one loop (each channel's operations
// as it runs alone).
template <bool Inverse, int C>
void runTransient(CModGrumelTRModule::CCore* const* cores, double* const* outs, const double* const* ins,
                  uint32_t count) {
  double cF[C], cA[C], cR[C], f[C], s[C];
  for (int c = 0; c < C; ++c) {
    const CModGrumelTRModule::CCore& k = *cores[c];
    cF[c] = k.fastCoef;
    cA[c] = k.attackCoef;
    cR[c] = k.releaseCoef;
    f[c] = k.fast;
    s[c] = k.slow;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (int c = 0; c < C; ++c) {
      const double x = ins[c][i];
      // Both moves of the slow follower, then the one its coefficient rule picks (cR when
      // s > x, inverse: when x > s or x is not a number, which makes both moves not a
      // number anyway): keeps the comparison off the follower's dependency chain.
      const bool release = Inverse ? x > s[c] : s[c] > x;
      const double d = x - s[c];
      const double byRelease = s[c] + d * cR[c], byAttack = s[c] + d * cA[c];
      f[c] = f[c] + (x - f[c]) * cF[c];
      s[c] = release ? byRelease : byAttack;
      const double r = grumelRatio(f[c], s[c]);  // 1 when f is 0
      const double r2 = r * r;
      outs[c][i] = Inverse ? r2 * r2 : r2 * r2 * r2;
    }
  }
  for (int c = 0; c < C; ++c) {
    cores[c]->fast = f[c];
    cores[c]->slow = s[c];
  }
}

template <int C>
void runTransientCores(CModGrumelTRModule::CCore* const* cores, double* const* outs, const double* const* ins,
              uint32_t count) {
  if (cores[0]->kernel == CModGrumelTRModule::kernelTransientInverse)
    runTransient<true, C>(cores, outs, ins, count);
  else
    runTransient<false, C>(cores, outs, ins, count);
}

}  // namespace

void CModGrumelTRModule::CCore::run(double* out, const double* in, uint32_t count) {
  CCore* self = this;
  runTransientCores<1>(&self, &out, &in, count);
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

uint32_t CModGrumelTRModule::processGroup(CAudioModule* const* list, uint32_t count) {
  // The node's modules are all of this class; a group shares the kernel.
  return processCoreGroup<CModGrumelTRModule>(
      list, count, [this](const CModGrumelTRModule& other) { return other.core.kernel == core.kernel; },
      [](auto channels, CCore* const* cores, double* const* outs, const double* const* ins, uint32_t length) {
        runTransientCores<decltype(channels)::value>(cores, outs, ins, length);
      });
}

void CModGrumelTRModule::regParams() {
  regParamSlots(params, 4);
}

}  // namespace bvk
