// First-order kernels: the one-pole low-pass z += k·(x − z) and the high-passes
// x − z and g·(x − z). A coefficient change crossfades k and g over 15 ms; an update
// during a transition waits as the pending pair.
#include <cstddef>
#include <cstring>

#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Filters/DCDAWOps.h"
#include "Audio/Filters/DCDAWRamp.h"
#include "Platform/CodePlacement.h"

namespace bvk {
namespace {

constexpr double firstOrderTransitionSeconds = 0.015;

struct FirstOrderState {
  double k;  // smoothing coefficient
  double g;  // output gain
  double z;  // filter memory
  double targetK, targetG;
  dcdaw::CRamp ramp;
  double pendingK, pendingG;
  uint8_t pending;
  int32_t length;
};
static_assert(sizeof(FirstOrderState) <= dcdawFirstOrderStateSize, "first-order state exceeds its entry's size");
// The batch kernels read k, g and z as the first three doubles.
static_assert(offsetof(FirstOrderState, k) == 0 && offsetof(FirstOrderState, g) == 8 && offsetof(FirstOrderState, z) == 16,
              "first-order state head moved");

// From the coefficients {A0, A1, B0} of (A0 + A1·z⁻¹) / (1 + B0·z⁻¹): k = B0 + 1 and
// g = A1 / B0.
inline void firstOrderCoeffs(const double* block, double& k, double& g) {
  k = block[2] + 1.0;
  g = block[1] / block[2];
}

void firstOrderInit(CDCDAWCall* call) {
  FirstOrderState& s = *reinterpret_cast<FirstOrderState*>(call->args[0]);
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  firstOrderCoeffs(call->args[1], s.k, s.g);
  s.length = dcdaw::transitionLength(call->sampleRate, firstOrderTransitionSeconds);
}

void firstOrderUpdate(CDCDAWCall* call) {
  FirstOrderState& s = *reinterpret_cast<FirstOrderState*>(call->args[0]);
  double k, g;
  firstOrderCoeffs(call->args[1], k, g);
  if (s.ramp.counter != 0) {
    s.pendingK = k;
    s.pendingG = g;
    s.pending = 1;
    return;
  }
  s.ramp.start(s.length);
  s.targetK = k;
  s.targetG = g;
}

struct OutLP {
  static double y(double, double z, double) { return z; }
};
struct OutHP {
  static double y(double x, double z, double) { return x - z; }
};
struct OutHPGain {
  static double y(double x, double z, double g) { return g * (x - z); }
};

template <class Out>
void firstOrderProcess(CDCDAWCall* call) {
  double* out = call->args[0];
  FirstOrderState& s = *reinterpret_cast<FirstOrderState*>(call->args[1]);
  const double* in = call->args[2];
  const int32_t n = call->count;
  int32_t i = 0;
  double z = s.z;

  while (s.ramp.counter > 0 && i < n) {
    const int32_t end = n - i < s.ramp.counter ? n : i + s.ramp.counter;
    s.ramp.counter -= end - i;
    double c = s.ramp.c, previous = s.ramp.previous;
    const double multiplier = s.ramp.multiplier;
    for (; i < end; ++i) {
      const double weightOld = 0.5 + c, weightNew = 0.5 - c;
      const double k = weightOld * s.k + weightNew * s.targetK;
      const double g = weightOld * s.g + weightNew * s.targetG;
      const double x = in[i];
      z = z + k * (x - z);
      out[i] = Out::y(x, z, g);
      const double next = multiplier * c - previous;
      previous = c;
      c = next;
    }
    s.ramp.c = c;
    s.ramp.previous = previous;
    if (s.ramp.counter == 0) {
      s.k = s.targetK;
      s.g = s.targetG;
      if (s.pending) {
        s.targetK = s.pendingK;
        s.targetG = s.pendingG;
        s.pending = 0;
        s.ramp.start(s.length);
      }
    }
  }

  // Steady coefficients: z·(1 − k) + k·x, two samples a step, so that one multiply and
  // one add lie on the path from the memory to the memory two samples on.
  const double k = s.k, g = s.g, a = 1.0 - k, a2 = a * a;
  for (; i + 1 < n; i += 2) {
    const double x0 = in[i], x1 = in[i + 1];
    const double w0 = k * x0, w1 = k * x1;
    const double z0 = a * z + w0;
    z = a2 * z + (a * w0 + w1);
    out[i] = Out::y(x0, z0, g);
    out[i + 1] = Out::y(x1, z, g);
  }
  for (; i < n; ++i) {
    const double x = in[i];
    z = a * z + k * x;
    out[i] = Out::y(x, z, g);
  }
  s.z = z;
}

}  // namespace

BVK_HOT bool dcdawFirstOrderSteady(const double* state) {
  const FirstOrderState& s = *reinterpret_cast<const FirstOrderState*>(state);
  return s.ramp.counter == 0 && !s.pending;
}

const CDCDAWOp dcdawFltLPHP1Init = {firstOrderInit, 2, 1, "DCDAW_fltlphp1i"};
const CDCDAWOp dcdawFltLPHP1Update = {firstOrderUpdate, 2, 1, "DCDAW_fltlphp1u"};
const CDCDAWOp dcdawFltLP1 = {firstOrderProcess<OutLP>, 3, 3, "DCDAW_fltlp1"};
const CDCDAWOp dcdawFltHP1 = {firstOrderProcess<OutHP>, 3, 3, "DCDAW_flthp1"};
const CDCDAWOp dcdawFltHP1Gain = {firstOrderProcess<OutHPGain>, 3, 3, "DCDAW_flthp1g"};

}  // namespace bvk
