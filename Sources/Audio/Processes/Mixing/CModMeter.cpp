#include "Audio/Processes/Mixing/CModMeter.h"

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Meters/CAudioVizData.h"
#include "Audio/Processes/CModHelpers.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

// ---- statistics module ---------------------------------------------------------------------

CModStatsModule::~CModStatsModule() {
  CAudioBlock::releaseRef(&historyBlock);
  CAudioBlock::releaseRef(&windowBlock);
}

uint32_t CModStatsModule::frameLengthOf(double sampleRate, double frameRate) {
  const double fps = frameRate > 0.0 ? frameRate : defaultFrameRate;
  return static_cast<uint32_t>(CLevelStats::frameLength(sampleRate, fps));
}

void CModStatsModule::resetStats() {
  if (!blockPool) return;
  CLevelStatsSettings s;
  const bool time2 = readParamSwitch(params[paramUseTime2], false);
  s.peakTime = readParam(params[paramPeakTime], 1.0);
  s.rmsTime = readParam(params[time2 ? paramRmsTime2 : paramRmsTime], 0.15);
  s.releaseTime = readParam(params[time2 ? paramRelease2 : paramRelease], 0.0);
  s.biasTime = readParam(params[paramBiasTime], 1.0);
  s.useBias = readParamSwitch(params[paramUseBias], false);
  s.useLoudness = readParamSwitch(params[paramUseEbu128], false);
  stats.reset(s, sampleRate, *blockPool, historyBlock, windowBlock);
}

void CModStatsModule::accumulate() {
  const double* in0 = getInputBlock(0);
  if (!in0 || chunkLength == 0 || !stats.operation) return;
  const double* in1 = slotBlock(secondInput);
  if (!in1) in1 = in0;
  stats.process(in0 + chunkOffset, in1 + chunkOffset, static_cast<int32_t>(chunkLength));
}

void CModStatsModule::postRecord(CAudioVizData* record) {
  if (viz && source)
    viz->postVizData(static_cast<CAudioVizCollector::CSource*>(source), record);
  else
    delete record;
}

CAudioVizData* CModStatsModule::createVizData() {
  auto* record = new CAudioVizDataMeter();
  if (record) stats.getLevels(record->level, record->peak);
  return record;
}

// ---- meter ---------------------------------------------------------------------------------

double CModMeterModule::environmentRate() const {
  auto* env = static_cast<CAudioEnv*>(environment);
  if (!env) return defaultFrameRate;
  CSpinLockGuard guard(env->spinLock);
  return env->vizRate;
}

void CModMeterModule::regParams() { regParamSlots(params, paramCount); }

void CModMeterModule::readAttrs() {
  CObject* definition = hostNode ? hostNode->getModuleDefinition() : nullptr;
  const CString& fps = definition ? definition->getAttrString("fps") : emptyString;
  if (!fps.isEmpty()) {
    bool ok = false;
    const double v = parseDouble(fps, &ok);
    frameRate = ok ? v : defaultFrameRate;
    fixedRate = true;
  } else {
    frameRate = environmentRate();
    fixedRate = false;
  }
  viz = hostNode ? hostNode->getVizCollector() : nullptr;
  source = viz ? viz->getSource(CString(hostNode->getParamPath())) : nullptr;
  stats.isDiff = definition && definition->getAttrBool("is-diff");
  stats.isCompression = definition && definition->getAttrBool("is-compression");
  stats.isInverted = definition && definition->getAttrBool("is-inverted");
  active = false;
}

void CModMeterModule::updateParams() {
  static constexpr int32_t restartIds[] = {paramPeakTime, paramRmsTime,  paramBiasTime, paramUseBias, paramRelease,
                                           paramRmsTime2, paramRelease2, paramUseTime2, paramUseEbu128};
  bool restart = layoutChanged;
  for (int32_t id : restartIds) restart = restart || params[id].changed;
  if (restart) {
    secondInput = findMatchingChannel(*this, 1);
    if (!secondInput) secondInput = inputCount >= 2 ? inputs[1] : inputs[0];
    active = true;
    outputCount = 0;
    reset();
  }
  if (params[paramGain].changed) stats.gain = readParam(params[paramGain], 1.0);
  if (params[paramPeakGain].changed) stats.peakGain = readParam(params[paramPeakGain], 1.0);
}

void CModMeterModule::reset() {
  if (!active) return;
  frameLength = frameLengthOf(sampleRate, frameRate);
  frameRemaining = frameLength;
  const auto* env = static_cast<const CAudioEnv*>(environment);
  timeCursor = env ? env->songTime : 0.0;
  resetStats();
}

double* CModMeterModule::process() {
  if (!active) return nullptr;
  uint32_t left = blockLength;
  chunkOffset = 0;
  while (left > 0) {
    if (frameRemaining > left) {
      chunkLength = left;
      frameRemaining -= left;
      timeCursor += left / sampleRate;
      accumulate();
      break;
    }
    chunkLength = frameRemaining;
    timeCursor += chunkLength / sampleRate;
    accumulate();
    if (wantsRecords()) {
      if (CAudioVizData* record = createVizData()) {
        record->channelKind = channelKind < 0 ? 0u : static_cast<uint32_t>(channelKind);
        record->elementIndex = elementIndex;
        record->groupIndex = groupIndex;
        record->time = timeCursor - 0.5 * frameLength / sampleRate;
        postRecord(record);
      }
    }
    chunkOffset += chunkLength;
    left -= chunkLength;
    if (!fixedRate) {
      frameRate = environmentRate();
      frameLength = frameLengthOf(sampleRate, frameRate);
    }
    frameRemaining = frameLength;
  }
  stats.holdWithinBound();
  return nullptr;
}

}  // namespace bvk
