// The absolute-value module: output = |input|, sample by sample (the sign bit cleared:
// -0.0 becomes +0.0, a NaN keeps its payload). No parameters, no state.
//
// The complete example of a module kind: the module, its node (a terminal node of the
// module class) and its definition ("audio:modAbs").
#pragma once
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessTerminal.h"

namespace bvk {

class CModAbsModule : public CAudioModule {
 public:
  double* process() override;

  // out[i] = |in[i]| for i below count.
  static void processAbs(double* out, const double* in, uint32_t count);
};

class CModAbs : public CAudioProcessTerminal<CModAbsModule> {};

class CModAbsDef : public CAudioNodeDef<CModAbs> {};

}  // namespace bvk
