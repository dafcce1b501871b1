// Cookbook biquads: one second-order section by the bilinear-transform formulas of
// the audio EQ cookbook, chosen by "type":
//   0 low-pass, 1 high-pass, 2 band-pass (0 dB peak), 3 band-pass (peak gain Q),
//   4 notch, 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf,
//   9 all-pass of pole radius Q, 10 low-pass minus high-pass.
// "bw" is the bandwidth in octaves, or Q with "is-q"; "is-gain-q" takes Q from the
// gain; "is-type2" leaves the octave bandwidth uncorrected (no ω0/sin ω0 warp);
// "is-inverted" flips the sign of types 0 and 1. Values read: "freq", "gain", "bw".
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace bvk {

class CAudioFilterRBJGen : public CAudioFilterGen {
 public:
  int32_t type = 0;
  bool isQ = false;
  bool isType2 = false;
  bool isInverted = false;
  bool isGainQ = false;

  [[nodiscard]] CError* init() override;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

}  // namespace bvk
