#include "Audio/Processes/CModNode.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioEnv.h"
#include "Audio/Blocks/SampleBounds.h"
#include "Audio/Filters/HostCopy.h"
#include "Platform/CodePlacement.h"

namespace bvk {

namespace {

// What the host receives of a sample: a value that is not a finite number becomes 0, and
// a float output saturates at the largest float (one comparison for the usual sample).
inline double hostSample(double v, double*) { return std::fabs(v) <= DBL_MAX ? v : 0.0; }
inline float hostSample(double v, float*) { return hostFloatSample(v); }

template <class T>
void copyOutStrided(T* dst, size_t stride, const double* src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i * stride] = hostSample(src[i], dst);
}

// Contiguous doubles four samples a step where all four pass as they are (a function
// apart from the output's usual path, which takes floats).
BVK_APART void copyOut(double* dst, size_t stride, const double* src, uint32_t count) {
  if (stride != 1) {
    copyOutStrided(dst, stride, src, count);
    return;
  }
  constexpr double largest = std::numeric_limits<double>::max();
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128d x01 = _mm_loadu_pd(src + i);
    const __m128d x23 = _mm_loadu_pd(src + i + 2);
    if (allWithin(x01, x23, largest)) {
      _mm_storeu_pd(dst + i, x01);
      _mm_storeu_pd(dst + i + 2, x23);
    } else {
      for (uint32_t j = i; j < i + 4; ++j) dst[j] = hostSample(src[j], dst);
    }
  }
  for (; i < count; ++i) dst[i] = hostSample(src[i], dst);
}

// Contiguous floats through the processor variant's copy.
void copyOut(float* dst, size_t stride, const double* src, uint32_t count) {
  if (stride != 1)
    copyOutStrided(dst, stride, src, count);
  else
    hostFloats(dst, src, count);
}

template <class T>
void zeroOut(T* dst, size_t stride, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i * stride] = T(0);
}

}  // namespace

// ---- junction -------------------------------------------------------------------------------

void CModNode::updateParams() {
  if (!inputsChanged) return;
  CAudioChannelDesc d[CAudioProcessPort::maxChannels];
  uint32_t n = 0;
  for (uint32_t k = 0; k < mainPort->channelCount && n < CAudioProcessPort::maxChannels; ++k)
    d[n++] = CAudioChannelDesc{mainPort->channels[k].channel, mainPort->channels[k].group, mainPort->channels[k].latency};
  setOutputChannels(d, n, inputRate);
}

void CModNode::process() {
  gatherInputs();
  for (uint32_t k = 0; k < mainPort->channelCount; ++k) {
    const CAudioChannelRec* rec = mainPort->channelPtrs[k];
    if (!rec || !rec->block) continue;
    // The input keeps its own reference until releaseBlocks: one more per tap.
    CAudioBlock::addRef(rec->block);
    deliverOutput(mainPort->channels[k].channel, rec->block, blockLength);
  }
  releaseBlocks();
}

// ---- output ---------------------------------------------------------------------------------

void CModOutput::updateParams() {
  if (inputsChanged && env) env->latency.store(inputLatency);
}

BVK_HOT void CModOutput::writeHostOutput(void* const* buffers, uint32_t n, uint32_t offset) {
  const uint32_t hostChannels = hostChannelCount > 0 ? static_cast<uint32_t>(hostChannelCount) : 0u;
  gatherInputs();
  // The usual block: one buffer per channel and channel k of the port for buffer k, each
  // with samples enough; nothing is left to fill with zeros.
  if (buffers && !isInterleavedOutput && mainPort->channelCount == hostChannels && hostChannels <= trackedChannels &&
      blockLength >= n) {
    uint32_t k = 0;
    for (; k < hostChannels; ++k) {
      const CAudioChannelRec* rec = mainPort->channelPtrs[k];
      if (mainPort->channels[k].channel != k || !rec || !rec->block) break;
    }
    if (k == hostChannels) {
      for (k = 0; k < hostChannels && n > 0; ++k) {
        void* base = buffers[k];
        if (!base) continue;
        const double* src = mainPort->channelPtrs[k]->block;
        if (is64BitOutput)
          copyOut(static_cast<double*>(base) + offset, 1, src, n);
        else
          copyOut(static_cast<float*>(base) + offset, 1, src, n);
      }
      releaseBlocks();
      return;
    }
  }
  writeOtherHostOutput(buffers, n, offset);
}

BVK_APART void CModOutput::writeOtherHostOutput(void* const* buffers, uint32_t n, uint32_t offset) {
  uint32_t written[trackedChannels] = {};
  const uint32_t hostChannels = hostChannelCount > 0 ? static_cast<uint32_t>(hostChannelCount) : 0u;
  const size_t stride = isInterleavedOutput ? hostChannels : 1u;
  auto target = [&](uint32_t channel, uint32_t at) -> void* {
    void* base = isInterleavedOutput ? buffers[0] : buffers[channel];
    if (!base) return nullptr;
    const size_t index = isInterleavedOutput ? static_cast<size_t>(at) * hostChannels + channel : at;
    return is64BitOutput ? static_cast<void*>(static_cast<double*>(base) + index)
                         : static_cast<void*>(static_cast<float*>(base) + index);
  };
  if (buffers) {
    for (uint32_t k = 0; k < mainPort->channelCount; ++k) {
      const uint32_t ch = mainPort->channels[k].channel;
      const CAudioChannelRec* rec = mainPort->channelPtrs[k];
      if (ch >= hostChannels || ch >= trackedChannels || !rec || !rec->block) continue;
      const uint32_t room = n - written[ch];
      const uint32_t m = room < blockLength ? room : blockLength;
      void* dst = target(ch, offset + written[ch]);
      if (dst && m > 0) {
        if (is64BitOutput)
          copyOut(static_cast<double*>(dst), stride, rec->block, m);
        else
          copyOut(static_cast<float*>(dst), stride, rec->block, m);
      }
      written[ch] += m;
    }
  }
  releaseBlocks();
  if (!buffers) return;
  for (uint32_t ch = 0; ch < hostChannels; ++ch) {
    const uint32_t done = ch < trackedChannels ? written[ch] : 0u;
    if (done >= n) continue;
    void* dst = target(ch, offset + done);
    if (!dst) continue;
    if (is64BitOutput)
      zeroOut(static_cast<double*>(dst), stride, n - done);
    else
      zeroOut(static_cast<float*>(dst), stride, n - done);
  }
}

}  // namespace bvk
