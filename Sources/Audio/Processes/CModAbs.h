// The absolute-value module: output = |input|, sample by sample (the sign bit cleared:
// -0.0 becomes +0.0, a NaN keeps its payload). No parameters, no state.
#pragma once
#include "Audio/Processes/CAudioModule.h"

namespace bvk {

class CModAbsModule : public CAudioModule {
 public:
  double* process() override;

  // out[i] = |in[i]| for i below count.
  static void processAbs(double* out, const double* in, uint32_t count);
};

}  // namespace bvk
