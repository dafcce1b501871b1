#include "Audio/Processes/CModGrumelAtk.h"

#include "Core/CObject.h"

namespace bvk {

namespace grumelAtkImpl {

using Core = CModGrumelAtkModule::CCore;

// Table entry of a ratio: floor(127 r + 0.5) within 0..127 (not a number gives 0);
// selects rather than branches.
inline int32_t entryOf(double r) {
  double v = 127.0 * r + 0.5;
  v = v > 0.0 ? v : 0.0;
  v = v < 127.0 ? v : 127.0;
  return static_cast<int32_t>(v);
}

template <bool Adaptive, bool Inverse, CModGrumelAtkModule::Output Out>
void runAttack(Core& c, double* out, const double* in, uint32_t count) {
  double s0 = c.s0, s1 = c.s1, s2 = c.s2, s3 = c.s3;
  double r = c.ratio, inv = c.inverseLevel;
  const double* t1 = c.t1;
  const double* t2 = c.t2;
  const double* t3 = c.t3;
  double k1 = t1[127], k2 = t2[127], k3 = t3[127];
  for (uint32_t i = 0; i < count; ++i) {
    const double x = in[i];
    const double e = s3;
    // The smaller over the larger: x / e when e > x, else e / x, but 1 for an x of 0 or
    // not a number. One division, selected operands.
    const bool below = e > x;
    const double q = (below ? x : e) / (below ? e : x);
    r = (below || (x != 0.0 && x == x)) ? q : 1.0;
    if (Adaptive) {
      const int32_t n = entryOf(r);
      k1 = t1[n];
      k2 = t2[n];
      k3 = t3[n];
    }
    s0 = s0 + (x - s0) * k1;
    s1 = s1 + (s0 - s1) * k2;
    s2 = s2 + (s1 - s2) * k2;
    s3 = e + (s2 - e) * k3;
    if (Inverse) inv = s3 != 0.0 ? 1.0 / s3 : 1.0;
    out[i] = Out == CModGrumelAtkModule::outputRatio ? r : Out == CModGrumelAtkModule::outputInverse ? inv : s3;
  }
  c.s0 = s0;
  c.s1 = s1;
  c.s2 = s2;
  c.s3 = s3;
  c.ratio = r;
  c.inverseLevel = inv;
}

}  // namespace grumelAtkImpl

void CModGrumelAtkModule::CCore::setupCoefficients(double sampleRate) {
  const double t = attackTime;
  if (!(t >= minTime) || !(sampleRate > 0.0)) {
    // No meaningful attack time: the cascade follows its input at once.
    for (int32_t i = 0; i < tableSize; ++i) t1[i] = t2[i] = t3[i] = 1.0;
  } else {
    const double w = twoPi / sampleRate;
    if (attackType == 0) {
      double x = w / t;
      if (!(x >= 0.0001)) x = 0.0001;
      t1[127] = onePoleCoefficient(7.56 * x);
      t2[127] = onePoleCoefficient(1.31 * x);
      t3[127] = onePoleCoefficient(1.5 * x);
    } else {
      const double scale = t * 0.007874015748031496;  // t / 127
      for (int32_t i = 1; i < tableSize; ++i) {
        double x = w / (i * scale);
        if (!(x >= 0.0001)) x = 0.0001;
        if (attackType == 2) {
          t1[i] = t2[i] = t3[i] = onePoleCoefficient(6.0 * x);
        } else {
          t1[i] = onePoleCoefficient(7.56 * x);
          t2[i] = onePoleCoefficient(1.31 * x);
          t3[i] = onePoleCoefficient(1.5 * x);
        }
      }
      t1[0] = t1[1];
      t2[0] = t2[1];
      t3[0] = t3[1];
    }
  }
  if (attackType == 0)
    kernel = inverse ? kernelFixedInverse : kernelFixed;
  else
    kernel = inverse ? kernelAdaptiveInverse : kernelAdaptive;
  output = ratioOutput ? outputRatio : inverse ? outputInverse : outputLevel;
  ready = true;
}

void CModGrumelAtkModule::CCore::run(double* out, const double* in, uint32_t count) {
  using namespace grumelAtkImpl;
  const bool ratioOut = output == outputRatio;
  switch (kernel) {
    case kernelFixed:
      return ratioOut ? runAttack<false, false, outputRatio>(*this, out, in, count)
                      : runAttack<false, false, outputLevel>(*this, out, in, count);
    case kernelFixedInverse:
      return ratioOut ? runAttack<false, true, outputRatio>(*this, out, in, count)
                      : runAttack<false, true, outputInverse>(*this, out, in, count);
    case kernelAdaptive:
      return ratioOut ? runAttack<true, false, outputRatio>(*this, out, in, count)
                      : runAttack<true, false, outputLevel>(*this, out, in, count);
    case kernelAdaptiveInverse:
      return ratioOut ? runAttack<true, true, outputRatio>(*this, out, in, count)
                      : runAttack<true, true, outputInverse>(*this, out, in, count);
  }
}

void CModGrumelAtkModule::readAttrs() {
  CObject* def = hostNode ? hostNode->getModuleDefinition() : nullptr;
  isRatio = def && def->getAttrBool("is-ratio");
}

void CModGrumelAtkModule::reset() { core.setState(1.0); }

void CModGrumelAtkModule::updateParams() {
  const bool wasReady = core.ready;
  core.attackTime = readParam(params[0], 0.01);
  core.attackType = readParamInt(params[1], 0);
  core.inverse = readParamSwitch(params[2], false);
  core.ratioOutput = isRatio;
  core.setupCoefficients(sampleRate);
  if (layoutChanged || !wasReady) core.setState(1.0);
}

double* CModGrumelAtkModule::process() {
  double* out = newOutputBlock(0);
  if (blockLength >= 1) core.run(out, getInputBlock(0), blockLength);
  return out;
}

void CModGrumelAtkModule::regParams() {
  for (int32_t id = 0; id < 3; ++id) regParam(id, params[id]);
}

}  // namespace bvk
