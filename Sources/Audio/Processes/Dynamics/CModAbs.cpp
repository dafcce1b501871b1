#include "Audio/Processes/Dynamics/CModAbs.h"

#include <cmath>

#include "Platform/CodePlacement.h"

namespace bvk {

BVK_HOT void CModAbsModule::processAbs(double* out, const double* in, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = std::fabs(in[i]);
}

double* CModAbsModule::process() {
  return processInput0(processAbs);
}

}  // namespace bvk
