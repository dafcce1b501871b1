// FIR low-pass generator.
#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <cmath>

namespace bvk {

double CAudioFilterFIRLPGen::besselI0(double x) {
  x = std::fabs(x);
  if (x < 3.75) {
    const double t = x * 0.26666666666666666;
    const double t2 = t * t;
    return 1.0 +
           t2 * (3.5156229 + t2 * (3.0899424 + t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
  }
  const double u = 3.75 / x;
  const double p =
      0.39894228 +
      u * (0.01328592 +
           u * (0.00225319 +
                u * (-0.00157565 +
                     u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
  return p * std::exp(x) / std::sqrt(x);
}

void CAudioFilterFIRLPGen::design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext*,
                                  double sampleRate) const {
  double length, freq, beta;
  if (!params.lookup("length", length) || !params.lookup("freq", freq) || !params.lookup("beta", beta)) return;
  // A frequency of zero or less, or a negative length, designs nothing: the half
  // length would divide by zero or come out negative. So does a half length too large
  // for a tap count.
  if (!(freq > 0.0) || !(length >= 0.0)) return;
  const double L = sampleRate * sampleRate * 0.125 * length / freq;
  if (!(L >= 0.0) || L > 1073741822.0) return;
  const int32_t H = static_cast<int32_t>(std::floor(L));
  const int32_t N = 2 * H + 1;
  const double w = 2.0 * M_PI * freq / sampleRate;

  if (beta > 350.0) beta = 350.0;
  if (beta < 1.0) beta = 1.0;
  const double i0Beta = besselI0(beta);

  CAudioFilterSection* section = design.appendSection(nullptr, 0);
  if (!section) return;
  if (!section->a.resize(N)) {
    design.dropLastSection();
    return;
  }
  double* taps = section->a.data;
  constexpr double invPi = 0.3183098861837907;
  taps[H] = w * invPi;
  // sin(k·ω) by the recurrence sin((k+1)ω) = 2·cos ω·sin(kω) − sin((k−1)ω).
  const double twoCos = 2.0 * std::cos(w);
  double sinPrev = 0.0, sinK = std::sin(w);
  for (int32_t k = 1; k <= H; ++k) {
    const double r = k / L;
    const double arg = 1.0 - r * r;
    const double window = arg < 0.0 ? 0.0 : besselI0(beta * std::sqrt(arg)) / i0Beta;
    const double tap = sinK * invPi / k * window;
    taps[H - k] = tap;
    taps[H + k] = tap;
    const double next = twoCos * sinK - sinPrev;
    sinPrev = sinK;
    sinK = next;
  }
  design.latency += H;
}

}  // namespace bvk
