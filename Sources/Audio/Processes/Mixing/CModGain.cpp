#include "Audio/Processes/Mixing/CModGain.h"

#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Platform/CodePlacement.h"

namespace bvk {

void CModGainModule::readAttrs() { noise.seed(); }

void CModGainModule::updateParams() {
  mute = !(readParam(params[1], 0.0) < 0.5);
  if (mute) {
    gain = 0.0;
  } else {
    gain = readParam(params[0], 1.0);
    if (readParamSwitch(params[2], false)) gain = -gain;
  }
  notUnity = isNotUnity(gain);
  passesInput = !notUnity;
}

BVK_HOT double* CModGainModule::process() {
  const double* in = getInputBlock(0);
  if (!notUnity) return passOutputBlock(0, const_cast<double*>(in));
  double* out = newOutputBlock(0);
  if (mute)
    noise.fill(out, blockLength);
  else
    dcdawBatchKernels().scaledValues(out, in, static_cast<int32_t>(blockLength), gain);  // vecScale's bits
  return out;
}

void CModGainModule::regParams() {
  regParamSlots(params, 3);
}

}  // namespace bvk
