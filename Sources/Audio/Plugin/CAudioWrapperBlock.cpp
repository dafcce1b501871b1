// The plug-in wrapper's block loop, the start and stop of processing and the host facts
// passed in around the blocks.
#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Blocks/SampleBounds.h"
#include "Audio/Filters/HostCopy.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Processes/CModNode.h"
#include "Audio/Processes/Rate/CModResampler.h"
#include "Platform/CDenormalGuard.h"
#include "Platform/CMemPool.h"
#include "Platform/CSpinLock.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// A host sample as the graph takes it: one that is not a finite number (not a number,
// or infinite) counts as silence, and one beyond the level bound (+40 dBFS, no audio)
// is held at the bound, so that it passes like a +40 dBFS sample (the oversampling
// filters would otherwise spread it over many samples louder than that). One comparison
// for a sample within the bound.
inline double graphSample(double v) {
  constexpr double bound = CAudioModule::levelBound;
  const double a = std::fabs(v);
  if (a <= bound) return v;
  return a <= DBL_MAX ? std::copysign(bound, v) : 0.0;
}
inline double graphSample(float v) { return graphSample(static_cast<double>(v)); }

template <class T>
void copyStrided(double* dst, const T* src, size_t stride, int32_t n) {
  for (int32_t i = 0; i < n; ++i) dst[i] = graphSample(src[static_cast<size_t>(i) * stride]);
}

// Four host samples as doubles.
inline void load4(const float* src, __m128d& x01, __m128d& x23) {
  const __m128 x = _mm_loadu_ps(src);
  x01 = _mm_cvtps_pd(x);
  x23 = _mm_cvtps_pd(_mm_movehl_ps(x, x));
}
inline void load4(const double* src, __m128d& x01, __m128d& x23) {
  x01 = _mm_loadu_pd(src);
  x23 = _mm_loadu_pd(src + 2);
}

// copyStrided, with a stride of 1 four samples a step where all four lie within the
// bound (and pass unchanged).
template <class T>
void copySamples(double* dst, const T* src, size_t stride, int32_t n) {
  if (stride != 1) {
    copyStrided(dst, src, stride, n);
    return;
  }
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128d x01, x23;
    load4(src + i, x01, x23);
    if (allWithin(x01, x23, CAudioModule::levelBound)) {
      _mm_storeu_pd(dst + i, x01);
      _mm_storeu_pd(dst + i + 2, x23);
    } else {
      for (int32_t j = i; j < i + 4; ++j) dst[j] = graphSample(src[j]);
    }
  }
  for (; i < n; ++i) dst[i] = graphSample(src[i]);
}

// copySamples with the anti-denormal noise added, in one pass where the stride is 1: each
// sample as copySamples leaves it plus its noise value (the same sums as the noise's
// addTo over the copy).
template <class T>
void copySamplesWithNoise(double* dst, const T* src, size_t stride, int32_t n, CDenormNoise& noise) {
  if (n < 1) return;
  if (stride != 1) {
    copyStrided(dst, src, stride, n);
    noise.addTo(dst, dst, static_cast<uint32_t>(n));
    return;
  }
  noise.generate(
      static_cast<uint32_t>(n),
      [dst, src](uint32_t i, __m128d v01, __m128d v23) {
        __m128d x01, x23;
        load4(src + i, x01, x23);
        if (!allWithin(x01, x23, CAudioModule::levelBound)) {
          alignas(16) double held[4];
          for (uint32_t j = 0; j < 4; ++j) held[j] = graphSample(src[i + j]);
          x01 = _mm_load_pd(held);
          x23 = _mm_load_pd(held + 2);
        }
        _mm_storeu_pd(dst + i, _mm_add_pd(x01, v01));
        _mm_storeu_pd(dst + i + 2, _mm_add_pd(x23, v23));
      },
      [dst, src](uint32_t i, double v) { dst[i] = graphSample(src[i]) + v; });
}

// What the preparation of the graph learns while it visits the nodes.
struct CGraphPreparation {
  double highestRate = 0.0;
  // The parameters of the resamplers' modes and host levels.
  CArray<CAudioParam*> modes;
  CArray<CAudioParam*> hostModes;
};

void addUnique(CArray<CAudioParam*>& list, CAudioParam* p) {
  if (p && list.indexOf(p) < 0) list.append(p);
}

void prepareGraphNode(CAudioProcessBase* node, void* data) {
  node->prepareProcessing();
  auto* prep = static_cast<CGraphPreparation*>(data);
  if (node->inputRate > prep->highestRate) prep->highestRate = node->inputRate;
  if (auto* resampler = dynamic_cast<CModResampler*>(node)) {
    CAudioParam* mode = nullptr;
    CAudioParam* hostMode = nullptr;
    resampler->rateParams(mode, hostMode);
    addUnique(prep->modes, mode);
    addUnique(prep->hostModes, hostMode);
  }
}

// The bytes of the largest block a sub-block takes at a factor of the host's rate.
uint32_t blockBytesAt(double factor) {
  const double bytes = CAudioWrapper::maxSubBlock * 8.0 * std::min(std::max(factor, 1.0), 16.0);
  return bytes < CAudioBlockPool::largestClassBytes ? static_cast<uint32_t>(bytes) : CAudioBlockPool::largestClassBytes;
}

}  // namespace

// ---- host channels --------------------------------------------------------------------------

BVK_HOT bool CAudioWrapper::setChannelCounts(uint32_t inputs, uint32_t outputs, uint32_t sidechains) {
  if (!env) return false;
  // Every host block passes the counts: those in force already take no lock.
  const uint64_t key = (static_cast<uint64_t>(inputs & 0xFFFFFu) << 40) | (static_cast<uint64_t>(outputs & 0xFFFFFu) << 20) |
                       (sidechains & 0xFFFFFu);
  const bool packable = inputs <= 0xFFFFFu && outputs <= 0xFFFFFu && sidechains <= 0xFFFFFu;
  if (packable && channelCountsKey.load(std::memory_order_acquire) == key) return false;
  return changeChannelCounts(inputs, outputs, sidechains, key, packable);
}

bool CAudioWrapper::changeChannelCounts(uint32_t inputs, uint32_t outputs, uint32_t sidechains, uint64_t key,
                                        bool packable) {
  CSpinLockGuard guard(env->spinLock);
  const bool same = inputs == inputChannelCount && outputs == outputChannelCount && sidechains == sidechainChannelCount;
  inputChannelCount = inputs;
  outputChannelCount = outputs;
  sidechainChannelCount = sidechains;
  channelCountsKey.store(packable ? key : ~uint64_t(0), std::memory_order_release);
  if (same) return false;
  channelConfigChanged = true;
  return true;
}

void CAudioWrapper::applyChannelConfig() {
  if (!env || !inputTap) return;
  uint32_t inputs = 0;
  double rate = 0.0;
  {
    CSpinLockGuard guard(env->spinLock);
    if (!channelConfigChanged) return;
    channelConfigChanged = false;
    inputs = inputChannelCount;
    rate = env->sampleRate;
  }
  notifyEditors(CEditorNotice::ioChannelCounts);
  CAudioChannelDesc channels[CAudioChannelLayout::maxIds];
  const uint32_t n = inputs < CAudioChannelLayout::maxIds ? inputs : CAudioChannelLayout::maxIds;
  for (uint32_t k = 0; k < n; ++k) channels[k] = CAudioChannelDesc{k, 0, 0};
  inputTap->layout.assign(channels, n, rate);
}

// ---- the loop -----------------------------------------------------------------------------------

void CAudioWrapper::dispatchEvent(const CAudioHostEvent& event) {
  if (event.kind == CAudioHostEvent::kindGeneric)
    onHostEvent(event);
  else if (event.kind == CAudioHostEvent::kindParam)
    onHostParamEvent(event);
}

void CAudioWrapper::onHostParamEvent(const CAudioHostEvent& event) {
  if (!extParams || event.index < 0 || event.index >= extParams->getCount()) return;
  extParams->getParam(event.index)->setNormalizedFromAudio(event.value);
}

void CAudioWrapper::sortEvents() { std::sort(events.begin(), events.end(), compareEvents); }

BVK_HOT void CAudioWrapper::processBlock(const void* const* inputs, void* const* outputs, int32_t n) {
  CDenormalGuard denormals;
  // What the block builds for the first time comes from the pooled allocator's spares.
  CMemRealtimeScope realtime;
  if (!env || !mainNode || !output || !inputTap) {
    events.clear();
    return;
  }
  const uint32_t latencyBefore = env->latency.load();
  // Offsets compare as unsigned numbers, so that an offset far beyond the block sorts
  // last (and is dropped) instead of holding up the events behind it; equal offsets
  // keep their arrival order, so that the last of a parameter's points is the one that
  // stays in force.
  if (events.count > 1) sortEvents();
  nextEvent = 0;
  position = 0;
  // No samples: the host flushes its parameter changes. They take effect now; dropped
  // or left for the next block they would be lost or pile up over many flushes.
  if (n <= 0)
    while (nextEvent < events.count) dispatchEvent(events[nextEvent++]);
  bool first = true;
  int32_t offset = 0;
  int32_t remaining = n;
  const int32_t mainCount = static_cast<int32_t>(inputChannelCount >= sidechainChannelCount
                                                     ? inputChannelCount - sidechainChannelCount
                                                     : 0u);
  const int32_t sideCount = static_cast<int32_t>(sidechainChannelCount);
  while (remaining > 0) {
    int32_t length = remaining < maxSubBlock ? remaining : maxSubBlock;
    bool dispatched = false;
    while (nextEvent < events.count) {
      const CAudioHostEvent& e = events[nextEvent];
      const uint32_t d = e.offset - position;
      if (d != 0) {
        if (d < static_cast<uint32_t>(length)) length = static_cast<int32_t>(d);
        break;
      }
      dispatchEvent(e);
      dispatched = true;
      ++nextEvent;
    }
    if (dispatched || first) {
      applyParamChanges(first, length);
      first = false;
    }
    importInput(inputs, length, offset, mainInInterleaved, mainIn64, 0, mainCount);
    if (sideCount > 0)
      importInput(sidechainBuffers, length, offset, sidechainInterleaved, sidechain64, mainCount, sideCount);
    mainNode->process();
    output->writeHostOutput(outputs, static_cast<uint32_t>(length), static_cast<uint32_t>(offset));
    position += static_cast<uint32_t>(length);
    env->songTime += static_cast<double>(length) / env->sampleRate;
    offset += length;
    remaining -= length;
  }
  if (env->latency.load() != latencyBefore) onLatencyChanged();
  events.clear();
  // The main loop's flush replaces the spares the block took (it runs only when asked).
  if (collector && memSparesTaken()) collector->requestFlush();
}

BVK_HOT void CAudioWrapper::applyParamChanges(bool first, int32_t length) {
  CAudioVizCollector::CListenerChangeList* changes = nullptr;
  bool exportChanged = false;
  if (first) {
    CSpinLockGuard guard(env->spinLock);
    env->blockEndTime = static_cast<double>(length) / env->sampleRate + env->songTime;
    env->vizRate = env->requestedVizRate;
    if (vizCollector) {
      changes = vizCollector->takeListenerChanges();
      exportChanged = vizCollector->takeExportParamChanged();
    }
  }
  // The collector takes its queue under the environment's lock itself.
  if (collector) collector->applyQueuedChanges();
  if (first && vizCollector) {
    vizCollector->audioUpdate(changes, exportChanged);
    CAudioVizCollector::freeListenerChanges(changes);
  }
}

BVK_HOT void CAudioWrapper::importInput(const void* const* buffers, int32_t length, int32_t offset, bool interleaved,
                                        bool is64, int32_t first, int32_t count) {
  const uint32_t n = static_cast<uint32_t>(length);
  if (buffers && !interleaved && !is64 && useDenorm) {
    // The usual host: a buffer of floats per channel, with the anti-denormal noise.
    for (int32_t k = 0; k < count; ++k) {
      double* block = context.pool0->allocBlock(n * 8u);
      if (const void* source = buffers[k])
        hostImportFloats(block, static_cast<const float*>(source) + offset, n, CAudioModule::levelBound, noise);
      else
        noise.fill(block, n);
      placeInput(block, static_cast<uint32_t>(first + k));
    }
    inputTap->blockLength = n;
    return;
  }
  importOtherInput(buffers, length, offset, interleaved, is64, first, count);
}

BVK_APART void CAudioWrapper::importOtherInput(const void* const* buffers, int32_t length, int32_t offset,
                                               bool interleaved, bool is64, int32_t first, int32_t count) {
  const uint32_t n = static_cast<uint32_t>(length);
  for (int32_t k = 0; k < count; ++k) {
    double* block = context.pool0->allocBlock(n * 8u);
    const void* source = buffers ? (interleaved ? buffers[0] : buffers[k]) : nullptr;
    if (!source) {
      if (useDenorm)
        noise.fill(block, n);
      else
        std::memset(block, 0, static_cast<size_t>(n) * sizeof(double));
    } else {
      // The samples (every count-th of an interleaved buffer) with the noise added.
      const bool strided = interleaved && count > 1;
      const size_t stride = strided ? static_cast<size_t>(count) : 1u;
      const size_t start = strided ? stride * static_cast<size_t>(offset) + static_cast<size_t>(k)
                                   : static_cast<size_t>(offset);
      if (useDenorm) {
        if (is64)
          copySamplesWithNoise(block, static_cast<const double*>(source) + start, stride, length, noise);
        else if (stride == 1)
          hostImportFloats(block, static_cast<const float*>(source) + start, n, CAudioModule::levelBound, noise);
        else
          copySamplesWithNoise(block, static_cast<const float*>(source) + start, stride, length, noise);
      } else if (is64) {
        copySamples(block, static_cast<const double*>(source) + start, stride, length);
      } else {
        copySamples(block, static_cast<const float*>(source) + start, stride, length);
      }
    }
    placeInput(block, static_cast<uint32_t>(first + k));
  }
  inputTap->blockLength = n;
}

BVK_HOT void CAudioWrapper::placeInput(double* block, uint32_t id) {
  CAudioChannelRec* slot = inputTap->layout.slotOf(id);
  if (!slot) {
    CAudioBlock::release(block);
    return;
  }
  if (slot->block) CAudioBlock::release(slot->block);  // a block the graph never took
  slot->block = block;
}

void CAudioWrapper::processPrimingSample() {
  if (!env || !mainNode || !output || !inputTap) {
    events.clear();
    return;
  }
  applyChannelConfig();
  if (events.count > 1) sortEvents();
  nextEvent = 0;
  position = 0;
  while (nextEvent < events.count && events[nextEvent].offset == 0) dispatchEvent(events[nextEvent++]);
  runSilentSample();
  events.clear();
}

void CAudioWrapper::runSilentSample() {
  applyParamChanges(true, 1);
  feedSilence(1);
  const uint32_t latencyBefore = env->latency.load();
  mainNode->process();
  output->writeHostOutput(nullptr, 1, 0);
  env->songTime += 1.0 / env->sampleRate;
  if (env->latency.load() != latencyBefore) onLatencyChanged();
}

void CAudioWrapper::prepareGraph() {
  CGraphPreparation prep;
  for (CAudioProcessBase* node : {mainNode, outputNode})
    if (node) node->forEachNode(prepareGraphNode, &prep);
  if (!context.pool0) return;
  // The largest block a sub-block can take, at the highest rate of the graph (the
  // oversampling factor); enough of them for every block the pass had in use at once,
  // twice over for the blocks a crossfade or a redesign takes besides.
  const double rate = env ? env->sampleRate : 0.0;
  const double factor = rate > 0.0 ? std::ceil(prep.highestRate / rate - 1e-9) : 1.0;
  const uint32_t largest = blockBytesAt(factor);
  const uint32_t count = 2 * context.pool0->peakBlocksInUse() + 16;
  context.pool0->reserve(largest, count);
  {
    std::lock_guard<std::mutex> guard(reserveMutex);
    reserveCount = count;
    reserveInputs = inputChannelCount;
    reservedBytes = largest;
    for (CAudioParam* p : prep.modes) addUnique(resamplerModes, p);
    for (CAudioParam* p : prep.hostModes) addUnique(resamplerHostModes, p);
  }
  // A resampler's setting (a program, the host's mode) may raise the factor while
  // processing runs, and the longer chain of a higher factor takes larger blocks: they
  // are made when such a change is written (reserveForResamplers).
  if (collector) {
    for (CAudioParam* p : prep.modes) collector->addQueueHook(p, reserveForResamplers, this);
    for (CAudioParam* p : prep.hostModes) collector->addQueueHook(p, reserveForResamplers, this);
  }
  // What a program builds while processing runs (a channel group, a stage switched on)
  // comes from the pooled allocator: its refills then cut their chunks from the spare
  // arena, made now.
  memPrepareSpares();
}

void CAudioWrapper::reserveForResamplers(void* wrapper, CAudioParam* param, const CAudioParamChange& change) {
  auto* w = static_cast<CAudioWrapper*>(wrapper);
  // Before processing starts, prepareGraph reserves for the graph as it then stands.
  if (!w->context.pool0 || !w->isEngineProcessing()) return;
  std::lock_guard<std::mutex> guard(w->reserveMutex);
  // The highest factor the change can bring (CModResampler::targetChildCount): a mode m
  // other than Auto 2^(m - 1) (or the host level's, which is in force already where it
  // rules); Auto, the host level's, unknown here: the highest; a host level h 2^|h|.
  // A record of the whole value, or anything else that is not one plain number: the
  // highest.
  const bool mode = w->resamplerModes.indexOf(param) >= 0;
  double factor = CModResampler::maxFactor;
  if (change.group != CAudioParamChange::allGroups && change.dataType == 0 && change.count >= 1 && change.values &&
      std::isfinite(change.values[0])) {
    const double v = std::floor(std::fabs(change.values[0]) + 0.5);
    const double pairs = mode ? (v >= 1.0 ? v - 1.0 : 3.0) : v;
    factor = std::ldexp(1.0, static_cast<int>(std::min(pairs, 3.0)));
  }
  const uint32_t largest = blockBytesAt(factor);
  if (w->reservedBytes >= largest) return;
  // Once per size: as many blocks as the pass needs now, twice over.
  w->context.pool0->giveBlocks(largest, w->reserveCount);
  w->reservedBytes = largest;
}

void CAudioWrapper::feedSilence(uint32_t n) {
  uint32_t inputs = 0;
  {
    CSpinLockGuard guard(env->spinLock);
    inputs = inputChannelCount;
  }
  for (uint32_t k = 0; k < inputs; ++k) {
    double* block = context.pool0->allocBlock(n * 8);
    std::memset(block, 0, sizeof(double) * n);
    CAudioChannelRec* slot = inputTap->layout.slotOf(k);
    if (!slot) {
      CAudioBlock::release(block);
      continue;
    }
    if (slot->block) CAudioBlock::release(slot->block);
    slot->block = block;
  }
  inputTap->blockLength = n;
}

void CAudioWrapper::warmUpGraph() {
  if (!env || !mainNode || !output || !inputTap || !context.pool0) return;
  feedSilence(maxSubBlock);
  mainNode->process();
  output->writeHostOutput(nullptr, maxSubBlock, 0);
}

// ---- start and stop -------------------------------------------------------------------------

void CAudioWrapper::startProcessing() {
  CDenormalGuard denormals;
  if (!env) return;
  {
    CSpinLockGuard guard(env->spinLock);
    if (env->processing) return;
  }
  stateOnTrial.store(false, std::memory_order_relaxed);
  if (pausedState) {
    // What stopProcessing would have run when processing paused.
    pausedState = false;
    processPrimingSample();
    if (mainNode) mainNode->reset();
    if (outputNode) outputNode->reset();
  }
  {
    CSpinLockGuard guard(env->spinLock);
    if (env->processing) return;
    env->processing = true;
  }
  notifyEditors(CEditorNotice::startViz);
  if (!vizAlwaysActive) notifyEditors(CEditorNotice::clearClient);
  if (context.pool0) {
    // What an earlier start made ahead for its graph goes; prepareGraph makes what this
    // one's layout and oversampling need.
    context.pool0->freeMadeAhead();
    context.pool0->restartPeak();
  }
  processPrimingSample();
  prepareGraph();
  // The warm-up block, then the state a start leaves without it: reset and primed.
  const double songTime = env->songTime;
  warmUpGraph();
  if (mainNode) mainNode->reset();
  if (outputNode) outputNode->reset();
  env->songTime = songTime;
  processPrimingSample();
}

void CAudioWrapper::pauseProcessing() {
  if (!env) return;
  {
    CSpinLockGuard guard(env->spinLock);
    if (!env->processing) return;
    env->processing = false;
  }
  pausedState = true;
  if (!vizAlwaysActive) notifyEditors(CEditorNotice::stopViz);
  if (vizCollector) vizCollector->flush();
  if (vizAlwaysActive) notifyEditors(CEditorNotice::clearClient);
}

void CAudioWrapper::resumeProcessing() {
  if (!env) return;
  if (!pausedState) {
    startProcessing();
    return;
  }
  {
    CSpinLockGuard guard(env->spinLock);
    if (env->processing) return;
    env->processing = true;
  }
  pausedState = false;
  notifyEditors(CEditorNotice::startViz);
  if (!vizAlwaysActive) notifyEditors(CEditorNotice::clearClient);
  keepStateOnTrial();
}

void CAudioWrapper::keepStateOnTrial() {
  prepareForChannels();
  stateOnTrial.store(true, std::memory_order_release);
}

void CAudioWrapper::settleKeptState(bool musicGoesOn) {
  if (!stateOnTrial.exchange(false, std::memory_order_acq_rel) || musicGoesOn) return;
  beginAfresh();
}

void CAudioWrapper::beginAfresh() {
  CDenormalGuard denormals;
  // What the rebuild for the new channels makes comes from the pooled allocator's spares,
  // as in a block.
  CMemRealtimeScope realtime;
  if (!env || !mainNode || !output || !inputTap) return;
  applyChannelConfig();
  runSilentSample();
  mainNode->reset();
  if (outputNode) outputNode->reset();
  runSilentSample();
}

void CAudioWrapper::prepareForChannels() {
  if (!context.pool0 || !env) return;
  uint32_t inputs = 0;
  {
    CSpinLockGuard guard(env->spinLock);
    inputs = inputChannelCount;
  }
  // The blocks the pass had in use at the start grow with the channels at most in
  // proportion: blocks for that many more, handed to the pool for its next need (its
  // thread may be running).
  std::lock_guard<std::mutex> guard(reserveMutex);
  if (reservedBytes == 0 || reserveInputs == 0 || inputs <= reserveInputs) return;
  const uint64_t wanted = static_cast<uint64_t>(reserveCount) * inputs / reserveInputs;
  context.pool0->giveBlocks(reservedBytes, static_cast<uint32_t>(wanted - reserveCount));
  reserveCount = static_cast<uint32_t>(wanted);
  reserveInputs = inputs;
}

void CAudioWrapper::stopProcessing() {
  CDenormalGuard denormals;
  if (!env) return;
  {
    CSpinLockGuard guard(env->spinLock);
    if (!env->processing) return;
    env->processing = false;
  }
  stateOnTrial.store(false, std::memory_order_relaxed);
  processPrimingSample();
  if (mainNode) mainNode->reset();
  if (outputNode) outputNode->reset();
  if (!vizAlwaysActive) notifyEditors(CEditorNotice::stopViz);
  if (vizCollector) vizCollector->flush();
  if (vizAlwaysActive) notifyEditors(CEditorNotice::clearClient);
}

// ---- host facts ---------------------------------------------------------------------------------

bool CAudioWrapper::isEngineProcessing() {
  if (!env) return false;
  CSpinLockGuard guard(env->spinLock);
  return env->processing;
}

void CAudioWrapper::writeHostFact(CHostFact& fact, double value, bool fromAudio) {
  if (!fact.param || !collector) return;
  if (fromAudio) {
    collector->writeFromAudio(&fact.writer, value);
    return;
  }
  // A value the audio thread wrote and the flush has not yet handed to the editor side
  // goes first, so that it cannot overtake this write later.
  std::lock_guard<std::recursive_mutex> guard(collector->writerMutex);
  if (fact.writer.pending.exchange(0, std::memory_order_acquire))
    fact.writer.applyDeferred(fact.writer.pendingValue.load(std::memory_order_relaxed));
  CParamLock lock(fact.param, nullptr);
  fact.param->writeElement(0, 0, value, this, &lock, CParamUpdateContext());
}

void CAudioWrapper::setSampleRate(double rate) {
  if (!env) return;
  {
    CSpinLockGuard guard(env->spinLock);
    if (rate == env->sampleRate) return;
    env->sampleRate = rate;
    channelConfigChanged = true;
  }
  notifyEditors(CEditorNotice::sampleRate);
  // The offline level depends on the rate: chosen here, the graph for it is built when
  // processing starts rather than in the first block.
  if (offline) updateOversamplingMode(true);
}

void CAudioWrapper::setOffline(bool flag) {
  if (flag == offline) return;
  offline = flag;
  const bool fromAudio = isEngineProcessing();
  writeHostFact(factOffline, flag ? 1.0 : 0.0, fromAudio);
  updateOversamplingMode(flag);
}

void CAudioWrapper::setHostTempo(double tempo) {
  if (!useHostTempo || tempo == lastHostTempo) return;
  lastHostTempo = tempo;
  writeHostFact(factBpm, tempo, isEngineProcessing());
}

void CAudioWrapper::setHostRecording(bool flag) {
  if (!useHostRecording || flag == hostRecording) return;
  hostRecording = flag;
  writeHostFact(factRec, flag ? 1.0 : 0.0, isEngineProcessing());
}

double CAudioWrapper::roundHalfAway(double v) { return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v); }

void CAudioWrapper::onLatencyChanged() {
  latencyAcknowledged.store(false);
  writeHostFact(factLatencyChange, 1.0, isEngineProcessing());
}

void CAudioWrapper::onLatencyQueried() {
  if (latencyAcknowledged.exchange(true)) return;
  writeHostFact(factLatencyChange, 0.0, false);
}

uint32_t CAudioWrapper::getTailSamples() {
  const double samples = roundHalfAway(tailSeconds * getSampleRate());
  return samples > 0.0 ? (samples < 4294967295.0 ? static_cast<uint32_t>(samples) : 0xFFFFFFFFu) : 0u;
}

}  // namespace bvk
