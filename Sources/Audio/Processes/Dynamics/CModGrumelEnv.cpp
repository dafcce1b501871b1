#include "Audio/Processes/Dynamics/CModGrumelEnv.h"

#include "Audio/Processes/CModHelpers.h"

namespace bvk {

namespace {

// The stage of C channels, sample by sample in one loop (each channel's operations as it
// runs alone).
template <bool Side, int C>
void runEnvelope(CModGrumelEnvModule* const* ms, double* const* outs, const double* const* xs,
                 const double* const* ys, uint32_t count) {
  double gain[C], cR[C], cF[C], kR[C], kF[C], h[C], s0[C], s1[C], s2[C], s3[C];
  for (int c = 0; c < C; ++c) {
    const CModGrumelEnvModule& m = *ms[c];
    gain[c] = m.gain;
    cR[c] = m.releaseCoef;
    cF[c] = m.smoothCoef;
    kR[c] = 1.0 - cR[c];
    kF[c] = 1.0 - cF[c];
    h[c] = m.hold;
    s0[c] = m.s0;
    s1[c] = m.s1;
    s2[c] = m.s2;
    s3[c] = m.s3;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (int c = 0; c < C; ++c) {
      const double x = xs[c][i];
      double v;
      if (Side) {
        const double y = ys[c][i];
        v = (2.0 - (y * y + x)) * gain[c];
      } else {
        const double d = 1.0 - x;
        v = d * d * gain[c];
      }
      v = v < 1.0 ? v : 1.0;  // also for not a number
      v = v * 0.9999 + 0.00005;
      // Each one-pole step as s (1 - k) + x k: the serial chain through s is one product
      // and one sum (s + (x - s) k holds a difference too).
      if (v >= h[c])
        h[c] = v;
      else
        h[c] = h[c] * kR[c] + v * cR[c];
      s0[c] = s0[c] * kF[c] + h[c] * cF[c];
      s1[c] = s1[c] * kF[c] + s0[c] * cF[c];
      s2[c] = s2[c] * kF[c] + s1[c] * cF[c];
      s3[c] = s3[c] * kF[c] + s2[c] * cF[c];
      outs[c][i] = s3[c];
    }
  }
  for (int c = 0; c < C; ++c) {
    CModGrumelEnvModule& m = *ms[c];
    m.hold = h[c];
    m.s0 = s0[c];
    m.s1 = s1[c];
    m.s2 = s2[c];
    m.s3 = s3[c];
  }
}

template <int C>
void runEnvelopeModules(CModGrumelEnvModule* const* ms, double* const* outs, const double* const* xs,
                const double* const* ys, uint32_t count) {
  if (ys[0])
    runEnvelope<true, C>(ms, outs, xs, ys, count);
  else
    runEnvelope<false, C>(ms, outs, xs, ys, count);
}

// The side signal's block of a module, or null.
const double* envelopeSideBlock(const CModGrumelEnvModule& m) {
  return m.sideInput && *m.sideInput ? (*m.sideInput)->block : nullptr;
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
  CModGrumelEnvModule* self = this;
  runEnvelopeModules<1>(&self, &out, &x, &y, count);
}

double* CModGrumelEnvModule::process() {
  double* out = newOutputBlock(0);
  const double* side = envelopeSideBlock(*this);
  if (blockLength >= 1) run(out, getInputBlock(0), side, blockLength);
  return out;
}

uint32_t CModGrumelEnvModule::processGroup(CAudioModule* const* list, uint32_t count) {
  CModGrumelEnvModule* members[moduleGroupMax];
  // The node's modules are all of this class; a group either has side signals or not.
  const bool side = envelopeSideBlock(*this) != nullptr;
  const CModuleGroup group = gatherModuleGroup(members, list, count, [side](const CModGrumelEnvModule& other) {
    return (envelopeSideBlock(other) != nullptr) == side;
  });
  if (group.channels == 1) {
    process();
    return 1;
  }
  double* outs[moduleGroupMax];
  const double* xs[moduleGroupMax];
  const double* ys[moduleGroupMax];
  for (int32_t c = 0; c < group.channels; ++c) {
    outs[c] = members[c]->newOutputBlock(0);
    xs[c] = members[c]->getInputBlock(0);
    ys[c] = envelopeSideBlock(*members[c]);
  }
  runModuleGroup(group.channels, [&](auto channels) {
    runEnvelopeModules<decltype(channels)::value>(members, outs, xs, ys, blockLength);
  });
  return group.used;
}

void CModGrumelEnvModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
