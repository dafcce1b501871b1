#include "Audio/Processes/CModGrumelEnv.h"

#include "Audio/Processes/CGrumelTables.h"

namespace bvk {

namespace {

template <bool Side>
void runEnvelope(CModGrumelEnvModule& m, double* out, const double* x, const double* y, uint32_t count) {
  const double gain = m.gain, cR = m.releaseCoef, cF = m.smoothCoef;
  double h = m.hold, s0 = m.s0, s1 = m.s1, s2 = m.s2, s3 = m.s3;
  for (uint32_t i = 0; i < count; ++i) {
    double v;
    if (Side) {
      v = (2.0 - (y[i] * y[i] + x[i])) * gain;
    } else {
      const double d = 1.0 - x[i];
      v = d * d * gain;
    }
    v = v < 1.0 ? v : 1.0;  // also for not a number
    v = v * 0.9999 + 0.00005;
    if (v >= h)
      h = v;
    else
      h = h + (v - h) * cR;
    CGrumelTables::step(h, s0, s1, s2, s3, cF, cF, cF);
    out[i] = s3;
  }
  m.hold = h;
  m.s0 = s0;
  m.s1 = s1;
  m.s2 = s2;
  m.s3 = s3;
}

}  // namespace

void CModGrumelEnvModule::reset() { hold = s0 = s1 = s2 = s3 = 0.0; }

void CModGrumelEnvModule::updateParams() {
  if (layoutChanged) {
    sideInput = nullptr;
    const CAudioChannelRec* wanted = inputCount && inputs[0] ? *inputs[0] : nullptr;
    if (wanted && hostNode) hostNode->findInputChannels(&sideInput, &wanted, 1, 1);
  }
  frequency = readParam(params[0], 400.0);
  gain = readParam(params[1], 5.0);
  releaseTime = readParam(params[2], 0.0001);
  smoothCoef = frequencyCoefficient(frequency, sampleRate);
  releaseCoef = timeCoefficient(releaseTime, sampleRate);
  reset();
}

void CModGrumelEnvModule::run(double* out, const double* x, const double* y, uint32_t count) {
  if (y)
    runEnvelope<true>(*this, out, x, y, count);
  else
    runEnvelope<false>(*this, out, x, y, count);
}

double* CModGrumelEnvModule::process() {
  double* out = newOutputBlock(0);
  const double* side = sideInput && *sideInput ? (*sideInput)->block : nullptr;
  if (blockLength >= 1) run(out, getInputBlock(0), side, blockLength);
  return out;
}

void CModGrumelEnvModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
