// The coefficient crossfade shared by the biquad and first-order kernels. A
// transition of N samples weighs the old coefficients by 0.5 + c and the new ones by
// 0.5 − c, where sample k of the transition has c = 0.5·cos(k·π/N); c comes from the
// recurrence c(k+1) = 2·cos(π/N)·c(k) − c(k−1), so a transition costs one sine and
// one cosine when it starts and none per sample.
#pragma once
#include <cmath>
#include <cstdint>

namespace bvk {
namespace dcdaw {

struct CRamp {
  double c;
  double previous;
  double multiplier;
  int32_t counter;  // samples left in the running transition; 0 in steady state

  void start(int32_t length) {
    const double x = M_PI / length;
    c = 0.5;
    previous = 0.5 * std::sin(M_PI / 2 - x);
    multiplier = 2.0 * std::cos(x);
    counter = length;
  }
  void step() {
    const double next = multiplier * c - previous;
    previous = c;
    c = next;
  }
};

// Transition length: the sample rate times the transition time, rounded to the
// nearest integer with halves away from zero; at least one sample, so that an update
// always takes effect.
inline int32_t transitionLength(double sampleRate, double seconds) {
  const double n = std::floor(sampleRate * seconds + 0.5);
  if (!(n >= 1.0)) return 1;
  if (n > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(n);
}

}  // namespace dcdaw
}  // namespace bvk
