// A fixed polyphase IIR half-band low-pass: two branches of second-order allpass
// sections in z², one coefficient each, output 0.5·(A(z²) + z⁻¹·B(z²)). The
// coefficients come from the comma-separated lists "a" (first branch) and "b" (second
// branch), 1 to 8 each and as many in both. The design ignores every value and the
// sample rate.
#pragma once
#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioFilterHBFGen : public CAudioFilterGen {
 public:
  CArray<double> a;
  CArray<double> b;

  [[nodiscard]] CError* init() override;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

}  // namespace bvk
