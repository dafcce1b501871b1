#include "Audio/Processes/Mixing/CModMix.h"

#include <cmath>

#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Core/Objects/CObject.h"
#include "Platform/CodePlacement.h"

namespace bvk {

// ---- mix -----------------------------------------------------------------------------

double CModMixModule::mixWeight(double amount) { return 0.5 - 0.5 * std::cos(amount * pi); }

void CModMixModule::updateParams() {
  if (layoutChanged) otherInput = findMatchingChannel(*this, 1);
  if (params[0].changed) weight = mixWeight(readParam(params[0], 0.0));
  passOther = false;
  passMain = !otherInput || weight <= 1e-10;
  if (!passMain) passOther = weight >= 0.9999999999;
  passesInput = passMain;
}

double* CModMixModule::process() {
  const double* main = getInputBlock(0);
  const double* other = slotBlock(otherInput);
  if (passMain || !other) return passOutputBlock(0, const_cast<double*>(main));
  if (passOther) return passOutputBlock(0, const_cast<double*>(other));
  double* out = newOutputBlock(0);
  vecRun(vecInterpConst, out, blockLength, weight, other, main);  // (x1 - x0) w + x0
  return out;
}

void CModMixModule::regParams() { regParam(0, params[0]); }

// ---- multiply ------------------------------------------------------------------------

// The processor variant's kernel: four products a step under AVX (vecMul's bits).
BVK_HOT void CModMultModule::multiply(double* out, const double* a, const double* b, uint32_t count) {
  dcdawBatchKernels().products(out, a, b, static_cast<int32_t>(count));
}

void CModMultModule::multiplyInverted(double* out, const double* a, const double* b, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out[i] = (1.0 - b[i]) * a[i];
}

// The processor variant's kernel: a division is four quotients a step under AVX.
BVK_HOT void CModMultModule::divide(double* out, const double* a, const double* b, uint32_t count) {
  dcdawBatchKernels().quotients(out, a, b, static_cast<int32_t>(count));
}

void CModMultModule::readAttrs() {
  CObject* def = hostNode ? hostNode->getModuleDefinition() : nullptr;
  if (def && def->getAttrBool("is-inverted"))
    kernel = multiplyInverted;
  else if (def && def->getAttrBool("is-division"))
    kernel = divide;
  else
    kernel = multiply;
}

void CModMultModule::updateParams() {
  if (layoutChanged) otherInput = findMatchingChannel(*this, 1);
}

BVK_HOT double* CModMultModule::process() {
  const double* main = getInputBlock(0);
  const double* other = slotBlock(otherInput);
  if (!other) return passOutputBlock(0, const_cast<double*>(main));
  double* out = newOutputBlock(0);
  (kernel ? kernel : multiply)(out, main, other, blockLength);
  return out;
}

}  // namespace bvk
