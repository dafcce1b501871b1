#include "Audio/Processes/Dynamics/CModGrumelAtk.h"

#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Core/Objects/CObject.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

using AttackCore = CModGrumelAtkModule::CCore;

// The cascades of C channels, sample by sample in one loop (each channel's operations as
// it runs alone): the channels' serial chains overlap in the processor.
template <bool Adaptive, bool Inverse, CModGrumelAtkModule::Output Out, int C>
__attribute__((always_inline)) inline void runAttack(AttackCore* const* cores, double* const* outs,
                                                     const double* const* ins, uint32_t count) {
  constexpr bool ratioOut = Out == CModGrumelAtkModule::outputRatio;
  if (count == 0) return;
  double s0[C], s1[C], s2[C], s3[C], r[C], inv[C], k1[C], k2[C], k3[C], scaledInverse[C];
  const CGrumelTables* t[C];
  CGrumelHistory history[C];  // the smoothed value before each sample's step
  for (int c = 0; c < C; ++c) {
    const AttackCore& k = *cores[c];
    s0[c] = k.s0;
    s1[c] = k.s1;
    s2[c] = k.s2;
    s3[c] = k.s3;
    r[c] = k.ratio;
    inv[c] = k.inverseLevel;
    t[c] = &k.tables;
    k1[c] = k.tables.t1[127];
    k2[c] = k.tables.t2[127];
    k3[c] = k.tables.t3[127];
    history[c] = CGrumelHistory(s3[c]);
    // 127 / s3 as it was where a guess below the smoothed value last failed (or at the
    // start): such guesses come from it without a division of their own.
    scaledInverse[c] = 127.0 / s3[c];
    // The adaptive kernel's scaled reciprocals 127 / x of the levels, ahead of the loop
    // (several a step, the processor variant's kernel) in the output, which the loop
    // reads before it writes.
    if (Adaptive) dcdawBatchKernels().scaledReciprocals(outs[c], ins[c], static_cast<int32_t>(count), 127.0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (int c = 0; c < C; ++c) {
      const double x = ins[c][i];
      history[c].push(s3[c]);
      if (ratioOut) r[c] = grumelRatio(x, s3[c]);  // against the smoothed value before this sample
      if (Adaptive) {
        // A level at or above the smoothed value gives the ratio s3 / x: its entry comes
        // from the reciprocal of the level, which does not depend on the cascade, so that
        // the cascade's serial chain does without the division there (s3 (127 / x) is
        // within 1e-13 of 127 r, at most 127). The entry is guessed from the smoothed
        // value a few samples back.
        double& e = s3[c];
        const bool fromLevel = !(e > x) && x != 0.0 && x == x;
        const double k = outs[c][i];
        const double back = history[c].guessBase();
        const auto exact = [&] { return 127.0 * grumelRatio(x, e); };
        if (fromLevel) {
          const double estimate = e * k;
          t[c]->stepGuessed(
              x, s0[c], s1[c], s2[c], e, CGrumelTables::entryOf(back * k),
              [&](int32_t n) { return CGrumelTables::confirms(estimate, n); },
              [&] { return CGrumelTables::entryOfEstimate(estimate, exact); });
        } else {
          // Below the smoothed value the ratio is x / s3: the guess from the scaled
          // inverse kept, confirmed by products; the divisions only where it fails.
          double& si = scaledInverse[c];
          t[c]->stepGuessed(
              x, s0[c], s1[c], s2[c], e, CGrumelTables::entryOf(x * si),
              [&](int32_t n) { return CGrumelTables::confirmsQuotient(127.0 * x, e, n); },
              [&] {
                si = 127.0 / e;
                return CGrumelTables::entryOf(exact());
              });
        }
      } else
        CGrumelTables::step(x, s0[c], s1[c], s2[c], s3[c], k1[c], k2[c], k3[c]);
      if (Inverse) inv[c] = s3[c] != 0.0 ? 1.0 / s3[c] : 1.0;
      outs[c][i] = ratioOut ? r[c] : Out == CModGrumelAtkModule::outputInverse ? inv[c] : s3[c];
    }
  }
  for (int c = 0; c < C; ++c) {
    // The ratio of the last sample, which the state keeps.
    if (!ratioOut) r[c] = grumelRatio(ins[c][count - 1], history[c].ago(0));
    AttackCore& k = *cores[c];
    k.s0 = s0[c];
    k.s1 = s1[c];
    k.s2 = s2[c];
    k.s3 = s3[c];
    k.ratio = r[c];
    k.inverseLevel = inv[c];
  }
}

template <int C>
void runAttackCores(AttackCore* const* cores, double* const* outs, const double* const* ins, uint32_t count) {
  const AttackCore& k = *cores[0];
  const bool ratioOut = k.output == CModGrumelAtkModule::outputRatio;
  using M = CModGrumelAtkModule;
  switch (k.kernel) {
    case M::kernelFixed:
      return ratioOut ? runAttack<false, false, M::outputRatio, C>(cores, outs, ins, count)
                      : runAttack<false, false, M::outputLevel, C>(cores, outs, ins, count);
    case M::kernelFixedInverse:
      return ratioOut ? runAttack<false, true, M::outputRatio, C>(cores, outs, ins, count)
                      : runAttack<false, true, M::outputInverse, C>(cores, outs, ins, count);
    case M::kernelAdaptive:
      return ratioOut ? runAttack<true, false, M::outputRatio, C>(cores, outs, ins, count)
                      : runAttack<true, false, M::outputLevel, C>(cores, outs, ins, count);
    case M::kernelAdaptiveInverse:
      return ratioOut ? runAttack<true, true, M::outputRatio, C>(cores, outs, ins, count)
                      : runAttack<true, true, M::outputInverse, C>(cores, outs, ins, count);
  }
}

// One channel of every kernel but the adaptive one with the level out: a function apart
// from the hot one-channel path.
BVK_APART void runOtherAttackCore(AttackCore* core, double* out, const double* in, uint32_t count) {
  runAttackCores<1>(&core, &out, &in, count);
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

BVK_HOT void CModGrumelAtkModule::CCore::run(double* out, const double* in, uint32_t count) {
  // The adaptive kernel with the level out (the attack of the default mode and of every
  // mode with adaptive attack and without inverse envelopes) on the hot path; the others
  // apart.
  if (kernel != kernelAdaptive || output != outputLevel) return runOtherAttackCore(this, out, in, count);
  CCore* self = this;
  runAttack<true, false, outputLevel, 1>(&self, &out, &in, count);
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

BVK_HOT uint32_t CModGrumelAtkModule::processGroup(CAudioModule* const* list, uint32_t count) {
  // The node's modules are all of this class; a group shares the kernel and the output.
  return processCoreGroup<CModGrumelAtkModule>(
      list, count, [this](const CModGrumelAtkModule& other) { return other.core.kernel == core.kernel && other.core.output == core.output; },
      [](auto channels, CCore* const* cores, double* const* outs, const double* const* ins, uint32_t length) {
        runAttackCores<decltype(channels)::value>(cores, outs, ins, length);
      });
}

void CModGrumelAtkModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
