#include "Audio/Processes/Rate/CModLatencyUniformer.h"

#include <cmath>
#include <cstdio>

#include "Audio/Blocks/CAudioBlock.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"

namespace bvk {

// ---- table ---------------------------------------------------------------------------------

void CLatencyDef::parseLatencies(const CString& text) {
  CStringArray entries;
  text.split(';', entries, true, true);
  CStringArray parts;
  for (int32_t i = 0; i < entries.count; ++i) {
    entries[i]->split('=', parts, true, true);
    if (parts.count < 2) continue;
    const int32_t rate = CString::toInt(*parts[0], -1);
    const int32_t latency = CString::toInt(*parts[1], -1);
    if (rate > 0 && latency >= 0) latencies.append(CPair{rate, latency});
  }
}

const CLatencyDef::CPair* CLatencyDef::findLatency(int32_t sampleRate) const {
  for (const CPair& pair : latencies)
    if (pair.sampleRate >= sampleRate) return &pair;
  return nullptr;
}

CError* CModLatencyUniformerDef::init() {
  if (CError* err = CAudioProcessDefBase::init()) return BVK_NOTE(err, getFullName());
  latencies.clear();
  parseLatencies(getAttrString("latencies"));
  return nullptr;
}

// ---- module --------------------------------------------------------------------------------

void CModLatencyUniformerModule::readAttrs() {
  table = hostNode ? dynamic_cast<const CLatencyDef*>(hostNode->getModuleDefinition()) : nullptr;
}

void CModLatencyUniformerModule::reset() { delay.reset(); }

void CModLatencyUniformerModule::updateParams() {
  if (!layoutChanged) return;
  delay.init(blockPool, chunkSamples, CDSPModDelay::crossfadeSamplesAt(sampleRate), false, 0);
  const double rounded = sampleRate >= 0.0 ? std::floor(sampleRate + 0.5) : -std::floor(0.5 - sampleRate);
  const int32_t rate = rounded > 2147483647.0 ? INT32_MAX : rounded < -2147483648.0 ? INT32_MIN
                                                                                    : static_cast<int32_t>(rounded);
  const CLatencyDef::CPair* pair = table ? table->findLatency(rate) : nullptr;
  char text[1024];
  text[0] = 0;
  uint32_t added = 0;
  if (!pair) {
    std::snprintf(text, sizeof text, "Unsupported sample rate %f in LatencyUniformer", sampleRate);
  } else {
    const uint32_t target = static_cast<uint32_t>(pair->latency);
    if (target >= inputLatency)
      added = target - inputLatency;
    else
      std::snprintf(text, sizeof text, "Too high latency %i at sample rate %f in LatencyUniformer",
                    static_cast<int32_t>(inputLatency), sampleRate);
    for (uint32_t k = 0; k < outputCount; ++k) outputs[k].latency = target;
  }
  delay.setDelay(added);
  if (text[0]) CAudioModuleHost::logWithPath(text, hostNode ? hostNode->getParamPath() : "");
}

double* CModLatencyUniformerModule::process() {
  double* out = newOutputBlock(0);
  const double* in = getInputBlock(0);
  if (blockLength == 0) return out;
  if (in)
    delay.process(in, out, blockLength);
  else
    for (uint32_t i = 0; i < blockLength; ++i) out[i] = 0.0;  // no block to delay: silence
  return out;
}

}  // namespace bvk
