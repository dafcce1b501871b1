#include "Audio/Processes/Routing/CModBypass.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CModHelpers.h"

namespace bvk {

void CModBypassModule::readAttrs() { noise.seed(); }

void CModBypassModule::updateParams() {
  if (layoutChanged) bypassInput = findMatchingChannel(*this, 1);
  // Without values the bypass reads as off.
  passMain = readParam(params[0], 0.0) < 0.5;
  passesInput = passMain;
  outputNoise = false;
  if (!passMain && !bypassInput) {
    outputNoise = true;
    return;
  }
  bool anySolo = false, ownSolo = false;
  if (const CAudioParamStorage* solo = params[1].storage) {
    const int32_t groups = solo->elementSize >= 1 ? solo->getGroupCount() : 0;
    for (int32_t g = 0; g < groups; ++g) {
      if (solo->getElementCount(g) < 1) continue;
      const bool on = !(solo->getGroupValues(g)[0] < 0.5);
      anySolo = anySolo || on;
      if (on && static_cast<uint32_t>(g) == groupIndex) ownSolo = true;
    }
  }
  outputNoise = anySolo && !ownSolo;
  if (outputNoise) passMain = false;
  passesInput = passMain;
}

double* CModBypassModule::process() {
  if (passMain) return passOutputBlock(0, const_cast<double*>(getInputBlock(0)));
  double* bypassBlock = outputNoise ? nullptr : slotBlock(bypassInput);
  if (bypassBlock) return passOutputBlock(0, bypassBlock);
  // Noise (also for a port-1 channel that carries no block).
  double* out = newOutputBlock(0);
  noise.fill(out, blockLength);
  return out;
}

void CModBypassModule::regParams() { regParamSlots(params, 2); }

}  // namespace bvk
