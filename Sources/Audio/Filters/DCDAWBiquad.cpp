// Biquad kernels (Direct Form II) with click-free coefficient changes: an update
// crossfades from the old to the new filter over 25 ms; an update that arrives during
// a transition waits as the pending set (a later one replaces it) and starts as soon
// as the running transition ends.
#include <cstring>

#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWOps.h"
#include "Audio/Filters/DCDAWRamp.h"

namespace bvk {
namespace {

constexpr double biquadTransitionSeconds = 0.025;

// b0, b1, b2 and the feedback coefficients stored negated.
struct BiquadCoeffs {
  double b0, b1, b2, na1, na2;

  static BiquadCoeffs fromBlock(const double* k) { return {k[0], k[1], k[2], -k[3], -k[4]}; }
  static BiquadCoeffs blend(const BiquadCoeffs& a, const BiquadCoeffs& b, double wa, double wb) {
    return {wa * a.b0 + wb * b.b0, wa * a.b1 + wb * b.b1, wa * a.b2 + wb * b.b2, wa * a.na1 + wb * b.na1,
            wa * a.na2 + wb * b.na2};
  }
};

struct BiquadState {
  BiquadCoeffs current;
  double w1, w2;        // memories of the running filter
  double oldW1, oldW2;  // memories of the old filter during a transition
  BiquadCoeffs target;
  dcdaw::CRamp ramp;
  BiquadCoeffs pendingCoeffs;
  uint8_t pending;
  int32_t length;
};
static_assert(sizeof(BiquadState) <= dcdawBiquadStateSize, "biquad state exceeds its entry's size");

// Numerator shapes. The shaped ones use only the coefficients their form needs.
struct ShapeCommon {
  static double y(const BiquadCoeffs& k, double w, double w1, double w2) { return k.b0 * w + k.b1 * w1 + k.b2 * w2; }
};
struct ShapeLP {
  static double y(const BiquadCoeffs& k, double w, double w1, double w2) { return k.b0 * (w + 2.0 * w1 + w2); }
};
struct ShapeHP {
  static double y(const BiquadCoeffs& k, double w, double w1, double w2) { return k.b0 * (w - 2.0 * w1 + w2); }
};
struct ShapeBP {
  static double y(const BiquadCoeffs& k, double w, double w1, double w2) { return k.b0 * (w - w2); }
};
struct ShapeNotch {
  static double y(const BiquadCoeffs& k, double w, double w1, double w2) { return k.b0 * (w + w2) + k.b1 * w1; }
};

// One Direct Form II step. The older memory enters first, which keeps the add that
// waits for the newest memory last.
inline double feedback(const BiquadCoeffs& k, double x, double w1, double w2) { return x + k.na2 * w2 + k.na1 * w1; }

void biquadInit(CDCDAWCall* call) {
  BiquadState& s = *reinterpret_cast<BiquadState*>(call->args[0]);
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.current = BiquadCoeffs::fromBlock(call->args[1]);
  s.length = dcdaw::transitionLength(call->sampleRate, biquadTransitionSeconds);
}

void biquadUpdate(CDCDAWCall* call) {
  BiquadState& s = *reinterpret_cast<BiquadState*>(call->args[0]);
  const BiquadCoeffs k = BiquadCoeffs::fromBlock(call->args[1]);
  if (s.ramp.counter != 0) {
    s.pendingCoeffs = k;
    s.pending = 1;
    return;
  }
  s.ramp.start(s.length);
  s.oldW1 = s.w1;
  s.oldW2 = s.w2;
  s.target = k;
}

template <class Shape>
void biquadProcess(CDCDAWCall* call) {
  double* out = call->args[0];
  BiquadState& s = *reinterpret_cast<BiquadState*>(call->args[1]);
  const double* in = call->args[2];
  const int32_t n = call->count;
  int32_t i = 0;
  double w1 = s.w1, w2 = s.w2;

  while (s.ramp.counter > 0 && i < n) {
    const int32_t end = n - i < s.ramp.counter ? n : i + s.ramp.counter;
    s.ramp.counter -= end - i;
    const BiquadCoeffs cur = s.current, tgt = s.target;
    double ow1 = s.oldW1, ow2 = s.oldW2;
    double c = s.ramp.c, previous = s.ramp.previous;
    const double multiplier = s.ramp.multiplier;
    for (; i < end; ++i) {
      const double weightOld = 0.5 + c, weightNew = 0.5 - c;
      const BiquadCoeffs moving = BiquadCoeffs::blend(cur, tgt, weightOld, weightNew);
      const double x = in[i];
      const double w = feedback(moving, x, w1, w2);
      const double yMoving = Shape::y(moving, w, w1, w2);
      w2 = w1;
      w1 = w;
      const double wo = feedback(cur, x, ow1, ow2);
      const double yOld = Shape::y(cur, wo, ow1, ow2);
      ow2 = ow1;
      ow1 = wo;
      out[i] = weightOld * yOld + weightNew * yMoving;
      const double next = multiplier * c - previous;
      previous = c;
      c = next;
    }
    s.oldW1 = ow1;
    s.oldW2 = ow2;
    s.ramp.c = c;
    s.ramp.previous = previous;
    if (s.ramp.counter == 0) {
      // The transition is over: the moving filter's memories simply continue.
      s.current = s.target;
      if (s.pending) {
        s.target = s.pendingCoeffs;
        s.pending = 0;
        s.ramp.start(s.length);
        s.oldW1 = w1;
        s.oldW2 = w2;
      }
    }
  }

  const BiquadCoeffs k = s.current;
  for (; i < n; ++i) {
    const double w = feedback(k, in[i], w1, w2);
    out[i] = Shape::y(k, w, w1, w2);
    w2 = w1;
    w1 = w;
  }
  s.w1 = w1;
  s.w2 = w2;
}

}  // namespace

const CDCDAWOp dcdawFltBiqInit = {biquadInit, 2, 1, "DCDAW_fltbiqi"};
const CDCDAWOp dcdawFltBiqUpdate = {biquadUpdate, 2, 1, "DCDAW_fltbiqu"};
const CDCDAWOp dcdawFltBiqCommon = {biquadProcess<ShapeCommon>, 3, 3, "DCDAW_fltbiqcommon"};
const CDCDAWOp dcdawFltBiqLP = {biquadProcess<ShapeLP>, 3, 3, "DCDAW_fltbiqlp"};
const CDCDAWOp dcdawFltBiqHP = {biquadProcess<ShapeHP>, 3, 3, "DCDAW_fltbiqhp"};
const CDCDAWOp dcdawFltBiqBP = {biquadProcess<ShapeBP>, 3, 3, "DCDAW_fltbiqbp"};
const CDCDAWOp dcdawFltBiqNotch = {biquadProcess<ShapeNotch>, 3, 3, "DCDAW_fltbiqnotch"};

}  // namespace bvk
