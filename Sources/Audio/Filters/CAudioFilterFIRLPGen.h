// Linear-phase FIR low-pass: an ideal low-pass impulse response of odd length,
// centred and weighted by a Kaiser window. The section carries only taps (no kernel
// entry); the design's latency grows by the half length. Values read: "length",
// "freq" (hertz, the cut-off; also sets the transition width) and "beta" (the
// window's shape, limited to 1..350). The half length is
// ⌊fs²·length / (8·freq)⌋ taps.
#pragma once
#include "Audio/Filters/CAudioFilterGen.h"

namespace bvk {

class CAudioFilterFIRLPGen : public CAudioFilterGen {
 public:
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;

  // The modified Bessel function I0 by the polynomial approximations of Abramowitz
  // and Stegun (9.8.1 below 3.75, 9.8.2 above), of |x|.
  static double besselI0(double x);
};

}  // namespace bvk
