// First-order sections from one frequency ("freq"), by "type": 0 a one-pole low-pass
// 3 dB down (1/√2) at the frequency, 1 the complementary high-pass (input minus that
// low-pass), 2 that high-pass scaled to exactly −3 dB at the frequency.
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace bvk {

class CAudioFilterLPHP1Gen : public CAudioFilterGen {
 public:
  int32_t type = 0;

  [[nodiscard]] CError* init() override;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext* context,
              double sampleRate) const override;
};

}  // namespace bvk
