#include "Audio/Graph/CAudioModule.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Platform/CMemPool.h"
#include "Platform/CSpinLock.h"

namespace bvk {

// ---- host ----------------------------------------------------------------------------

void CAudioModuleHost::logMissingParam(int32_t id, const char* nodePath) {
  char text[1024];
  std::snprintf(text, sizeof(text), "regModuleParam error %i", static_cast<int>(id));
  logWithPath(text, nodePath);
}

void CAudioModuleHost::logWithPath(const char* text, const char* nodePath) {
  char own[1024];
  std::snprintf(own, sizeof(own), "%s", text);
  if (nodePath && *nodePath) {
    char line[1280];
    std::snprintf(line, sizeof(line), "%s // %s", own, nodePath);
    logText(line, true);
    return;
  }
  logText(own, true);
}

// ---- allocation ----------------------------------------------------------------------

namespace {

// Modules too large for the pooled allocator's classes, kept for the next module of their
// size instead of going back to the system heap: the graph makes and destroys modules
// on the audio thread (a channel group or a process that a program switches on and off).
// Made on first use and never destroyed (modules may go in static destructors).
struct CLargeModuleCache {
  static constexpr int32_t capacity = 64;
  CSpinLock lock;
  void* blocks[capacity] = {};
  int32_t count = 0;

  void* take(size_t size) {
    CSpinLockGuard guard(lock);
    for (int32_t i = count; i-- > 0;) {
      if (CMemPool::blockSize(blocks[i]) != size) continue;
      void* block = blocks[i];
      blocks[i] = blocks[--count];
      return block;
    }
    return nullptr;
  }
  bool keep(void* block) {
    CSpinLockGuard guard(lock);
    if (count == capacity) return false;
    blocks[count++] = block;
    return true;
  }
};

CLargeModuleCache& largeModules() {
  static CLargeModuleCache* cache = new CLargeModuleCache;
  return *cache;
}

}  // namespace

void* CAudioModule::operator new(size_t size) noexcept {
  void* p = size > CMemPool::maxPooledSize ? largeModules().take(size) : nullptr;
  if (!p) p = memAlloc(size);
  if (p) std::memset(p, 0, size);
  return p;
}

void CAudioModule::operator delete(void* p) {
  if (!p) return;
  if (CMemPool::tagOf(p) == CMemPool::largeTag && largeModules().keep(p)) return;
  memFree(p);
}

// ---- flag table ----------------------------------------------------------------------

bool CAudioModule::setParamCount(int32_t count) {
  paramFlags.clear();
  return paramFlags.resize(count > 0 ? count : 0);
}

void CAudioModule::markAllParamsChanged() {
  for (bool* flag : paramFlags)
    if (flag) *flag = true;
}

void CAudioModule::clearParamFlags() {
  for (bool* flag : paramFlags)
    if (flag) *flag = false;
}

// ---- parameters ----------------------------------------------------------------------

void CAudioModule::regParam(int32_t id, CAudioModuleParam& slot) {
  if (id >= 0 && id < paramFlags.count) paramFlags[id] = &slot.changed;
  if (hostNode) hostNode->regModuleParam(id, &slot.storage);
}

double CAudioModule::readParam(const CAudioModuleParam& slot, double fallback, uint32_t elementOffset) const {
  if (!slot.storage) return fallback;
  return slot.storage->getValue(static_cast<int32_t>(groupIndex), static_cast<int32_t>(elementIndex + elementOffset),
                                fallback);
}

bool CAudioModule::readParamSwitch(const CAudioModuleParam& slot, bool fallback) const {
  return readParam(slot, fallback ? 1.0 : 0.0) >= 0.5;
}

int32_t CAudioModule::readParamInt(const CAudioModuleParam& slot, int32_t fallback, uint32_t elementOffset) const {
  const double v = CAudioParamConverter::roundValue(readParam(slot, fallback, elementOffset));
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

void CAudioModule::collectParamAllocs(CObject* definition, CPoolIntMap<CObject*>& allocs) {
  for (CObject* child : definition->children)
    if (child && child->tag.equals("audio:param-alloc")) {
      const int32_t index = child->getAttrInt("index");
      if (index >= 0) allocs.insert(index, child);
    }
}

CAudioFilterGenArray* CAudioModule::findGenArray(CObject* definition, bool required, const char* nodePath) {
  CAudioFilterGenArray* array = nullptr;
  if (CError* err = definition->findObjectByAttr(array, "gen-array", required)) {
    CError::logAndDestroy(err);
    array = nullptr;
  }
  const CString& path = definition->getAttrString("gen-array");
  if (array || (path.isEmpty() && !required)) return array;
  char text[1024];
  std::snprintf(text, sizeof(text), "The 'gen-array' '%s' not found.", CString::copyNarrow(path).c_str());
  CAudioModuleHost::logWithPath(text, nodePath);
  return nullptr;
}

// ---- coefficients --------------------------------------------------------------------

double CAudioModule::onePoleCoefficient(double w) {
  if (!std::isfinite(w)) return 1.0;
  const double s = std::sin(0.5 * w);
  const double d = 2.0 * s * s;
  return std::sqrt(d * (2.0 + d)) - d;
}

double CAudioModule::timeCoefficient(double time, double sampleRate, double factor) {
  if (!(time >= minTime) || !(sampleRate > 0.0)) return 1.0;
  return onePoleCoefficient(factor * (twoPi / sampleRate) / time);
}

double CAudioModule::frequencyCoefficient(double frequency, double sampleRate) {
  if (!(sampleRate > 0.0)) return 1.0;
  return onePoleCoefficient(frequency * (twoPi / sampleRate));
}

// ---- module kinds --------------------------------------------------------------------

const CAudioModuleKind gAudioModuleKinds[] = {
    {"audio:modAbs", "CModAbsDef", "CModAbs", "CModAbsModule"},
    {"audio:modBypass", "CModBypassDef", "CModBypass", "CModBypassModule"},
    {"audio:modGrumelAtk", "CModGrumelAtkDef", "CModGrumelAtk", "CModGrumelAtkModule"},
    {"audio:modGrumelEnv", "CModGrumelEnvDef", "CModGrumelEnv", "CModGrumelEnvModule"},
    {"audio:modGrumelRls", "CModGrumelRlsDef", "CModGrumelRls", "CModGrumelRlsModule"},
    {"audio:modGrumelTR", "CModGrumelTRDef", "CModGrumelTR", "CModGrumelTRModule"},
    {"audio:modLeveler", "CModLevelerDef", "CModLeveler", "CModLevelerModule"},
    {"audio:modTubeAmp", "CModTubeAmpDef", "CModTubeAmp", "CModTubeAmpModule"},
    {"audio:modGain", "CModGainDef", "CModGain", "CModGainModule"},
    {"audio:modMix", "CModMixDef", "CModMix", "CModMixModule"},
    {"audio:modMult", "CModMultDef", "CModMult", "CModMultModule"},
    {"audio:modSignalMix", "CModSignalMixDef", "CModSignalMix", "CModSignalMixModule"},
    {"audio:modFilterIIR", "CModFilterIIRDef", "CModFilterIIR", "CModFilterIIRModule"},
    {"audio:modLatencyUniformer", "CModLatencyUniformerDef", "CModLatencyUniformer", "CModLatencyUniformerModule"},
    {"audio:modMeter", "CModMeterDef", "CModMeter", "CModMeterModule"},
    {"audio:modFilterFIR", "CModFilterFIRDef", "CModFilterFIR", "CModFilterFIRModule"},
    {"audio:modDecimator", "CModDecimatorDef", "CModDecimator", nullptr},
    {"audio:modInterpolator", "CModInterpolatorDef", "CModInterpolator", nullptr},
    {"audio:modResampler", "CModResamplerDef", "CModResampler", nullptr},
};

const int32_t gAudioModuleKindCount = static_cast<int32_t>(sizeof(gAudioModuleKinds) / sizeof(gAudioModuleKinds[0]));

const CAudioModuleKind* findAudioModuleKind(const char* factoryName) {
  if (!factoryName) return nullptr;
  for (const CAudioModuleKind& kind : gAudioModuleKinds)
    if (std::strcmp(kind.factoryName, factoryName) == 0) return &kind;
  return nullptr;
}

}  // namespace bvk
