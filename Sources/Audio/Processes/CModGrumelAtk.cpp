#include "Audio/Processes/CModGrumelAtk.h"

#include "Core/Objects/CObject.h"

namespace bvk {

namespace {

using AttackCore = CModGrumelAtkModule::CCore;

template <bool Adaptive, bool Inverse, CModGrumelAtkModule::Output Out>
void runAttack(AttackCore& c, double* out, const double* in, uint32_t count) {
  constexpr bool ratioOut = Out == CModGrumelAtkModule::outputRatio;
  if (count == 0) return;
  double s0 = c.s0, s1 = c.s1, s2 = c.s2, s3 = c.s3;
  double r = c.ratio, inv = c.inverseLevel;
  const CGrumelTables& t = c.tables;
  const double k1 = t.t1[127], k2 = t.t2[127], k3 = t.t3[127];
  // The adaptive kernel's scaled reciprocals 127 / x of the levels, ahead of the loop
  // (several a step) in the output, which the loop reads before it writes.
  if (Adaptive)
    for (uint32_t i = 0; i < count; ++i) out[i] = 127.0 * (1.0 / in[i]);
  CGrumelHistory history(s3);  // the smoothed value before each sample's step
  // 127 / s3 as it was where a guess below the smoothed value last failed (or at the
  // start): such guesses come from it without a division of their own.
  double scaledInverse = 127.0 / s3;
  for (uint32_t i = 0; i < count; ++i) {
    const double x = in[i];
    history.push(s3);
    if (ratioOut) r = grumelRatio(x, s3);  // against the smoothed value before this sample
    if (Adaptive) {
      // A level at or above the smoothed value gives the ratio s3 / x: its entry comes
      // from the reciprocal of the level, which does not depend on the cascade, so that
      // the cascade's serial chain does without the division there (s3 (127 / x) is
      // within 1e-13 of 127 r, at most 127). The entry is guessed from the smoothed value
      // a few samples back.
      const bool fromLevel = !(s3 > x) && x != 0.0 && x == x;
      const double k = out[i];
      const double back = history.guessBase();
      const auto exact = [&] { return 127.0 * grumelRatio(x, s3); };
      if (fromLevel) {
        const double estimate = s3 * k;
        t.stepGuessed(
            x, s0, s1, s2, s3, CGrumelTables::entryOf(back * k),
            [&](int32_t e) { return CGrumelTables::confirms(estimate, e); },
            [&] { return CGrumelTables::entryOfEstimate(estimate, exact); });
      } else {
        // Below the smoothed value the ratio is x / s3: the guess from the scaled inverse
        // kept, confirmed by products; the divisions only where it fails.
        t.stepGuessed(
            x, s0, s1, s2, s3, CGrumelTables::entryOf(x * scaledInverse),
            [&](int32_t e) { return CGrumelTables::confirmsQuotient(127.0 * x, s3, e); },
            [&] {
              scaledInverse = 127.0 / s3;
              return CGrumelTables::entryOf(exact());
            });
      }
    } else
      CGrumelTables::step(x, s0, s1, s2, s3, k1, k2, k3);
    if (Inverse) inv = s3 != 0.0 ? 1.0 / s3 : 1.0;
    out[i] = ratioOut ? r : Out == CModGrumelAtkModule::outputInverse ? inv : s3;
  }
  // The ratio of the last sample, which the state keeps.
  if (!ratioOut) r = grumelRatio(in[count - 1], history.ago(0));
  c.s0 = s0;
  c.s1 = s1;
  c.s2 = s2;
  c.s3 = s3;
  c.ratio = r;
  c.inverseLevel = inv;
}

}  // namespace

void CModGrumelAtkModule::CCore::setupCoefficients(double sampleRate) {
  const double t = attackTime;
  if (!(t >= minTime) || !(sampleRate > 0.0)) {
    // No meaningful attack time: the cascade follows its input at once.
    tables.setImmediate();
  } else {
    const double w = twoPi / sampleRate;
    if (attackType == 0) {
      double x = w / t;
      tables.setEntry(127, x >= 0.0001 ? x : 0.0001);
    } else {
      const double scale = t * 0.007874015748031496;  // t / 127
      for (int32_t i = 1; i < CGrumelTables::size; ++i) {
        double x = w / (i * scale);
        if (!(x >= 0.0001)) x = 0.0001;
        if (attackType == 2)
          tables.setEntryUniform(i, onePoleCoefficient(6.0 * x));
        else
          tables.setEntry(i, x);
      }
      tables.copyEntry1To0();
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
  return processInput0([this](double* out, const double* in, uint32_t n) { core.run(out, in, n); });
}

void CModGrumelAtkModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
