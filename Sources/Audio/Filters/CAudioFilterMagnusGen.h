// Magnitude-matched biquads: one second-order section whose gain is exact at DC and at
// the centre frequency, with the gain at half the sample rate computed from the
// prototype rather than forced to a bilinear-transform value. Three matching formulas
// (M0, M1, M2) give the peaking types 0, 1, 2 and, with fixed gains, the unit-peak
// band-pass types 3 (scaled by the gain), 4 and 5. Values read: "freq", "gain", "bw"
// (octaves between the half-gain points, in decibels).
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace bvk {

class CAudioFilterMagnusGen : public CAudioFilterGen {
 public:
  int32_t type = 0;

  [[nodiscard]] CError* init() override;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

}  // namespace bvk
