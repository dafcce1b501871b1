#include "Audio/Processes/Mixing/CModSignalMix.h"

#include <cmath>

#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Platform/CodePlacement.h"

namespace bvk {

double CModSignalMixModule::reshapeGain(double g, double s, double f) {
  const double G = std::log(g) * 8.685889638065037;                      // 20 / ln 10
  return std::exp((f * std::fabs(G) + s * G) * 0.11512925464970228);  // ln 10 / 20
}

void CModSignalMixModule::updateParams() {
  if (layoutChanged) {
    port1Input = findMatchingChannel(*this, 1);
    port2Input = findMatchingChannel(*this, 2);
    active = port1Input && port2Input;
  }
  const double g = readParam(params[0], 1.0);
  finalGain = g;
  notUnity = isNotUnity(g);
  if (notUnity) {
    finalGain = reshapeGain(g, readParam(params[1], 1.0), readParam(params[2], 0.0));
    notUnity = isNotUnity(finalGain);
  }
}

BVK_HOT double* CModSignalMixModule::process() {
  const double* a = getInputBlock(0);
  const double* b = slotBlock(port1Input);
  const double* c = slotBlock(port2Input);
  if (!active || !b || !c) return passOutputBlock(0, const_cast<double*>(a));
  double* out = newOutputBlock(0);
  if (notUnity)
    vecRun(vecInterpScale, out, blockLength, finalGain, a, b, c);  // ((a - b) c + b) g'
  else  // (a - b) c + b, four a step under AVX (vecInterp's bits)
    dcdawBatchKernels().interpolations(out, a, b, c, static_cast<int32_t>(blockLength));
  return out;
}

void CModSignalMixModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
