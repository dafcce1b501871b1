#include "Audio/Processes/CModGrumelTR.h"

namespace bvk {

namespace grumelTRImpl {

template <bool Inverse>
void runTransient(CModGrumelTRModule::CCore& c, double* out, const double* in, uint32_t count) {
  const double cF = c.fastCoef, cA = c.attackCoef, cR = c.releaseCoef;
  double f = c.fast, s = c.slow;
  for (uint32_t i = 0; i < count; ++i) {
    const double x = in[i];
    const double k = Inverse ? ((x > s || x != x) ? cR : cA) : (s > x ? cR : cA);
    f = f + (x - f) * cF;
    s = s + (x - s) * k;
    double r;
    if (f < s)
      r = f / s;
    else
      r = (f != 0.0 && f == f) ? s / f : 1.0;
    const double r2 = r * r;
    out[i] = Inverse ? r2 * r2 : r2 * r2 * r2;
  }
  c.fast = f;
  c.slow = s;
}

}  // namespace grumelTRImpl

void CModGrumelTRModule::CCore::run(double* out, const double* in, uint32_t count) {
  if (kernel == kernelTransientInverse)
    grumelTRImpl::runTransient<true>(*this, out, in, count);
  else
    grumelTRImpl::runTransient<false>(*this, out, in, count);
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
  double* out = newOutputBlock(0);
  if (blockLength >= 1) core.run(out, getInputBlock(0), blockLength);
  return out;
}

void CModGrumelTRModule::regParams() {
  for (int32_t id = 0; id < 4; ++id) regParam(id, params[id]);
}

}  // namespace bvk
