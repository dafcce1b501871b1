#include "Audio/Processes/Dynamics/CModLeveler.h"

#include <cmath>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioVectorOps.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/CModHelpers.h"
#include "Audio/Processes/Dynamics/CModAbs.h"
#include "Core/Objects/CObject.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// What becomes of a value after linking: nothing, squared, or its square root.
enum Post { postNone, postSquare, postRoot };

inline Post postOf(int32_t powerMode, int32_t squaredOutput) {
  if (powerMode == 0 && squaredOutput == 1) return postSquare;
  if (powerMode == 1 && squaredOutput == 0) return postRoot;
  return postNone;
}

// out = own + (C - own) link, own = x or x^2, then the post step.
template <bool Squares, Post P>
void linkChannel(double* out, const double* x, const double* common, double link, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const double own = Squares ? x[i] * x[i] : x[i];
    double v = own + (common[i] - own) * link;
    if (P == postSquare) v = v * v;
    if (P == postRoot) v = std::sqrt(v);
    out[i] = v;
  }
}

template <bool Squares>
void linkChannel(Post p, double* out, const double* x, const double* common, double link, uint32_t n) {
  if (p == postSquare)
    linkChannel<Squares, postSquare>(out, x, common, link, n);
  else if (p == postRoot)
    linkChannel<Squares, postRoot>(out, x, common, link, n);
  else
    linkChannel<Squares, postNone>(out, x, common, link, n);
}

}  // namespace

void CModLevelerModule::readAttrs() {
  accMin.pool = accMax.pool = accMean.pool = accMeanSquare.pool = blockPool;
  CObject* def = hostNode ? hostNode->getModuleDefinition() : nullptr;
  magnitudes = def && def->getAttrBool("is-magnitude");
}

void CModLevelerModule::updateParams() {
  // After a layout change the outputs are rebuilt whatever parameter 2 says.
  bool rebuild = layoutChanged;
  if (params[0].changed) minimum = readParamInt(params[0], 0) != 0;
  if (params[1].changed) {
    blend = readParam(params[1], 0.0);
    meanUsed = isNotZero(blend);
    // A blend that passes neither test (not a number) uses the peak alone.
    peakUsed = isNotUnity(blend) || !meanUsed;
  }
  if (params[2].changed) {
    linkAmount = readParam(params[2], 0.0);
    fullLink = isNotZero(linkAmount) && !isNotUnity(linkAmount);
    partialLink = !fullLink;
    rebuild = true;
  }
  if (params[3].changed) powerMode = readParamInt(params[3], 0);
  if (params[4].changed) squaredOutput = readParamInt(params[4], 0);

  if (rebuild) {
    uint32_t wanted = fullLink ? 1u : inputCount;
    if (inputCount == 0) wanted = 0;
    if (wanted > maxOutputs) wanted = maxOutputs;
    if (layoutChanged || wanted != outputCount) {
      for (uint32_t k = 0; k < wanted; ++k) {
        const CAudioChannelRec* rec = inputs[k] ? *inputs[k] : nullptr;
        outputs[k].channel = rec ? rec->channel : 0;
        outputs[k].group = rec ? rec->group : 0;
        outputs[k].latency = inputLatency;
        outputs[k].block = nullptr;
      }
      outputCount = wanted;
      if (hostNode) hostNode->outputsChanged = true;
    }
  }
  meanScale = inputCount ? 1.0 / inputCount : 0.0;
}

// The common value C of the current block: a new block.
double* CModLevelerModule::commonValue() {
  const uint32_t n = blockLength;
  double* peak = nullptr;
  if (peakUsed) {
    CAudioBlockAccumulator& acc = minimum ? accMin : accMax;
    acc.start(n, false);
    for (uint32_t k = 0; k < inputCount; ++k) {
      if (minimum)
        acc.addMin(levels[k]);
      else
        acc.addMax(levels[k]);
    }
    // With two inputs or more the result is a block of the accumulator's own.
    peak = minimum ? acc.finishMin() : acc.finishMax();
    if (powerMode == 1) vecRun(vecMulInPlace, peak, n, 0.0, peak);
  }
  double* mean = nullptr;
  if (meanUsed) {
    CAudioBlockAccumulator& acc = powerMode == 1 ? accMeanSquare : accMean;
    acc.start(n, powerMode == 1);
    for (uint32_t k = 0; k < inputCount; ++k) {
      if (powerMode == 1)
        acc.addSquares(levels[k]);
      else
        acc.addSum(levels[k]);
    }
    mean = mixInputBlocks(acc, meanScale);
  }
  if (!mean) return peak;
  if (!peak) return mean;
  vecRun(vecInterpConst, peak, n, blend, mean, peak);  // (M - P) blend + P
  CAudioBlock::release(mean);
  return peak;
}

// The outputs of the block from levels[0 .. inputCount).
double* CModLevelerModule::level() {
  const uint32_t n = blockLength;
  const bool squares = squaredOutput == 1;
  if (!isNotZero(linkAmount) || inputCount < 2) {
    for (uint32_t k = 0; k < outputCount && k < inputCount; ++k) {
      const double* x = levels[k];
      if (squares)
        vecRun(vecMul, newOutputBlock(k), n, 0.0, x, x);
      else
        passOutputBlock(k, const_cast<double*>(x));
    }
    return outputCount ? outputs[0].block : nullptr;
  }

  double* common = commonValue();
  const Post post = postOf(powerMode, squaredOutput);
  if (fullLink) {
    outputs[0].block = common;
    if (post == postRoot)
      vecRun(vecSqrt, common, n, 0.0, common);
    else if (post == postSquare)
      vecRun(vecMulInPlace, common, n, 0.0, common);
    return common;
  }
  for (uint32_t k = 0; k < outputCount && k < inputCount; ++k) {
    double* out = newOutputBlock(k);
    if (powerMode == 1)
      linkChannel<true>(post, out, levels[k], common, linkAmount, n);
    else
      linkChannel<false>(post, out, levels[k], common, linkAmount, n);
  }
  CAudioBlock::release(common);
  return outputs[0].block;
}

BVK_HOT double* CModLevelerModule::process() {
  const uint32_t n = blockLength;
  const uint32_t count = inputCount < maxInputs ? inputCount : maxInputs;
  if (!magnitudes) {
    for (uint32_t k = 0; k < count; ++k) levels[k] = getInputBlock(k);
    return level();
  }
  // The larger of two magnitudes, fully linked: one pass instead of the magnitudes and
  // their maximum (what commonValue and the full-link post step would give).
  const double* a = getInputBlock(0);
  if (count == 1 && outputCount == 1 && a && squaredOutput != 1) {
    // One channel: its magnitudes are the output (what level() passes on of them).
    double* out = newOutputBlock(0);
    CModAbsModule::processAbs(out, a, n);
    return out;
  }
  return processMagnitudes(count);
}

BVK_APART double* CModLevelerModule::processMagnitudes(uint32_t count) {
  const uint32_t n = blockLength;
  const double* a = getInputBlock(0);
  const double* b = getInputBlock(1);
  if (count == 2 && a && b && fullLink && peakUsed && !meanUsed && !minimum && powerMode == 0) {
    double* common = newOutputBlock(0);
    // |a| > |b| ? |a| : |b|: the accumulator's maximum of two blocks, operands in order.
    dcdawBatchKernels().maxMagnitudes(common, a, b, static_cast<int32_t>(n));
    if (squaredOutput == 1) vecRun(vecMulInPlace, common, n, 0.0, common);
    return common;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const double* x = getInputBlock(k);
    double* m = nullptr;
    if (x) {
      m = blockPool->allocBlock(n * 8u);
      CModAbsModule::processAbs(m, x, n);
    }
    levels[k] = m;
  }
  double* out = level();
  for (uint32_t k = 0; k < count; ++k)
    if (levels[k]) CAudioBlock::release(levels[k]);
  return out;
}

void CModLevelerModule::regParams() {
  regParamSlots(params, 5);
}

// ---- definition ----------------------------------------------------------------------

CError* CModLevelerDef::init() {
  CError* err = CAudioProcessDefBase::init();
  isTerminalWhole = 1;
  return err;
}

}  // namespace bvk
