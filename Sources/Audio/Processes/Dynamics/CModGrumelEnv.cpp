#include "Audio/Processes/Dynamics/CModGrumelEnv.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Audio/Processes/CModHelpers.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// Whether two doubles have the same bits.
inline bool sameBits(double a, double b) {
  uint64_t u, v;
  std::memcpy(&u, &a, sizeof u);
  std::memcpy(&v, &b, sizeof v);
  return u == v;
}

// The amount v of a sample before the hold (v is never not a number).
template <bool Side>
inline double envelopeAmount(double x, const double* y, double gain) {
  double v;
  if (Side) {
    const double s = *y;
    v = (2.0 - (s * s + x)) * gain;
  } else {
    const double d = 1.0 - x;
    v = d * d * gain;
  }
  v = v < 1.0 ? v : 1.0;  // also for not a number
  return v * 0.9999 + 0.00005;
}

// Whether the amounts of all count samples (count > 0) have the bits of first, the
// first sample's: two a step, the search ending within a run of 16 samples (64 after
// the first run) of the first that differs. Where fill is not null, it takes value
// for every sample on the way (of no use where the result is false). Where the first
// amount is the top one, a sample whose v is not below 1 (or not a number) has it
// too: then only that comparison runs (a v just below 1 whose amount rounds to the
// top one all the same counts as differing, which only costs the shortcut).
template <bool Side>
__attribute__((always_inline)) inline bool steadyAmount(const double* x, const double* y, double gain,
                                                       uint32_t count, double first, double* fill, double value) {
  const __m128d g = _mm_set1_pd(gain), one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), scale = _mm_set1_pd(0.9999),
                offset = _mm_set1_pd(0.00005), filled = _mm_set1_pd(value);
  const __m128i firstBits = _mm_castpd_si128(_mm_set1_pd(first));
  const bool top = sameBits(first, envelopeAmount<false>(0.0, nullptr, 1.0));
  const bool stretchesSteady = everyPairStretch(count, 16, [&](uint32_t i, uint32_t end) {
    __m128i differs = _mm_setzero_si128();
    for (; i < end; i += 2) {
      const __m128d xi = _mm_loadu_pd(x + i);
      __m128d v;
      if (Side) {
        const __m128d s = _mm_loadu_pd(y + i);
        v = _mm_mul_pd(_mm_sub_pd(two, _mm_add_pd(_mm_mul_pd(s, s), xi)), g);
      } else {
        const __m128d d = _mm_sub_pd(one, xi);
        v = _mm_mul_pd(_mm_mul_pd(d, d), g);
      }
      if (top) {
        differs = _mm_or_si128(differs, _mm_castpd_si128(_mm_cmplt_pd(v, one)));
      } else {
        v = _mm_add_pd(_mm_mul_pd(_mm_min_pd(v, one), scale), offset);
        differs = _mm_or_si128(differs, _mm_xor_si128(_mm_castpd_si128(v), firstBits));
      }
      if (fill) _mm_storeu_pd(fill + i, filled);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi32(differs, _mm_setzero_si128())) == 0xffff;
  });
  if (!stretchesSteady) return false;
  if (!(count & 1)) return true;
  // The last sample's amount before its fill (the output may be the level's block).
  const uint32_t i = count - 1;
  const bool same = sameBits(envelopeAmount<Side>(x[i], Side ? y + i : y, gain), first);
  if (fill) fill[i] = value;
  return same;
}

// Whether steadyAmount would find sample 1 (of a block of at least two) to differ from
// the first sample's amount, by the same test in the same arithmetic: a moving amount
// shows there, without the search's first stretch or the state's test.
template <bool Side>
inline bool secondAmountDiffers(const double* x, const double* y, double gain, double first) {
  double v;
  if (Side) {
    const double s = y[1];
    v = (2.0 - (s * s + x[1])) * gain;
  } else {
    const double d = 1.0 - x[1];
    v = d * d * gain;
  }
  if (sameBits(first, envelopeAmount<false>(0.0, nullptr, 1.0))) return v < 1.0;
  v = (v < 1.0 ? v : 1.0) * 0.9999 + 0.00005;  // as _mm_min_pd(v, 1): 1 for not a number
  return !sameBits(v, first);
}

// The state of one channel and its step (each one-pole step as s (1 - k) + x k: the
// serial chain through s is one product and one sum, s + (x - s) k holds a difference
// too).
struct EnvelopeState {
  double cR, cF, kR, kF, h, s0, s1, s2, s3;

  void step(double v) {
    if (v >= h)
      h = v;
    else
      h = h * kR + v * cR;
    s0 = s0 * kF + h * cF;
    s1 = s1 * kF + s0 * cF;
    s2 = s2 * kF + s1 * cF;
    s3 = s3 * kF + s2 * cF;
  }
  // Whether a step with the amount v leaves every value as it is (bit for bit): then
  // so does every further step with it.
  bool fixedFor(double v) const {
    EnvelopeState next = *this;
    next.step(v);
    return sameBits(next.h, h) && sameBits(next.s0, s0) && sameBits(next.s1, s1) && sameBits(next.s2, s2) &&
           sameBits(next.s3, s3);
  }
};

// The stage of C channels, sample by sample in one loop (each channel's operations as it
// runs alone).
template <bool Side, int C>
__attribute__((always_inline)) inline void runEnvelope(CModGrumelEnvModule* const* ms, double* const* outs,
                                                      const double* const* xs, const double* const* ys,
                                                      uint32_t count) {
  if (count == 0) return;
  EnvelopeState st[C];
  double gain[C];
  for (int c = 0; c < C; ++c) {
    const CModGrumelEnvModule& m = *ms[c];
    st[c] = EnvelopeState{m.releaseCoef, m.smoothCoef, 1.0 - m.releaseCoef, 1.0 - m.smoothCoef,
                          m.hold, m.s0, m.s1, m.s2, m.s3};
    gain[c] = m.gain;
  }
  // A block of one amount (a steady gain, or one far enough from 1 that the amount is
  // at its top) steps until the state stops moving (with a steady input each stage's
  // step, monotonic in its value, settles on values it keeps), and the output keeps
  // the last value from there; the test runs at the start of every stretch of 16
  // samples, and once before the search, which then fills the output on its way
  // where the state has settled already. (A changing amount shows within the first
  // run of the search.)
  double amount[C];
  bool moving = false;
  for (int c = 0; c < C; ++c) {
    amount[c] = envelopeAmount<Side>(xs[c][0], ys[c], gain[c]);
    moving = moving || (count >= 2 && secondAmountDiffers<Side>(xs[c], ys[c], gain[c], amount[c]));
  }
  bool fixed = !moving;
  for (int c = 0; c < C && fixed; ++c) fixed = st[c].fixedFor(amount[c]);
  bool steady = !moving;
  for (int c = 0; c < C && steady; ++c)
    steady = steadyAmount<Side>(xs[c], ys[c], gain[c], count, amount[c], fixed ? outs[c] : nullptr, st[c].s3);
  uint32_t i = 0;
  if (steady && fixed) {
    i = count;
  } else if (steady) {
    constexpr uint32_t stretch = 16;
    while (i < count) {
      bool settled = true;
      for (int c = 0; c < C && settled; ++c) settled = st[c].fixedFor(amount[c]);
      if (settled) {
        for (int c = 0; c < C; ++c) std::fill(outs[c] + i, outs[c] + count, st[c].s3);
        break;
      }
      const uint32_t end = count - i < stretch ? count : i + stretch;
      for (; i < end; ++i)
        for (int c = 0; c < C; ++c) {
          st[c].step(amount[c]);
          outs[c][i] = st[c].s3;
        }
    }
  } else {
    for (; i < count; ++i)
      for (int c = 0; c < C; ++c) {
        st[c].step(envelopeAmount<Side>(xs[c][i], Side ? ys[c] + i : nullptr, gain[c]));
        outs[c][i] = st[c].s3;
      }
  }
  for (int c = 0; c < C; ++c) {
    CModGrumelEnvModule& m = *ms[c];
    m.hold = st[c].h;
    m.s0 = st[c].s0;
    m.s1 = st[c].s1;
    m.s2 = st[c].s2;
    m.s3 = st[c].s3;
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

// One channel with a side signal: a function apart from the hot one-channel path.
BVK_APART void runEnvelopeSide(CModGrumelEnvModule* m, double* out, const double* x, const double* y,
                               uint32_t count) {
  runEnvelope<true, 1>(&m, &out, &x, &y, count);
}

// processGroup for a list of two or more modules: a function apart from the list of
// one, a mono node's (see Platform/CodePlacement.h).
BVK_APART uint32_t processEnvelopeList(CModGrumelEnvModule* self, CAudioModule* const* list, uint32_t count) {
  CModGrumelEnvModule* members[moduleGroupMax];
  // The node's modules are all of this class; a group either has side signals or not.
  const bool side = envelopeSideBlock(*self) != nullptr;
  const CModuleGroup group = gatherModuleGroup(members, list, count, [side](const CModGrumelEnvModule& other) {
    return (envelopeSideBlock(other) != nullptr) == side;
  });
  if (group.channels == 1) {
    self->CModGrumelEnvModule::process();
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
  const uint32_t length = self->blockLength;
  runModuleGroup(group.channels, [&](auto channels) {
    runEnvelopeModules<decltype(channels)::value>(members, outs, xs, ys, length);
  });
  return group.used;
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

BVK_HOT void CModGrumelEnvModule::run(double* out, const double* x, const double* y, uint32_t count) {
  if (y) return runEnvelopeSide(this, out, x, y, count);
  CModGrumelEnvModule* self = this;
  runEnvelope<false, 1>(&self, &out, &x, &y, count);
}

BVK_HOT double* CModGrumelEnvModule::process() {
  double* out = newOutputBlock(0);
  const double* side = envelopeSideBlock(*this);
  if (blockLength >= 1) run(out, getInputBlock(0), side, blockLength);
  return out;
}

BVK_HOT uint32_t CModGrumelEnvModule::processGroup(CAudioModule* const* list, uint32_t count) {
  if (count <= 1) {
    CModGrumelEnvModule::process();
    return 1;
  }
  return processEnvelopeList(this, list, count);
}

void CModGrumelEnvModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
