#include "Audio/Processes/Rate/CModDecimator.h"

#include <emmintrin.h>

#include "Audio/Blocks/CAudioBlock.h"

namespace bvk {

namespace {

// Port 0's channels become the output channels at the rate, each with the latency.
void publishChannels(CAudioProcessBase& node, uint32_t latency, double rate) {
  CAudioChannelDesc d[CAudioProcessPort::maxChannels];
  uint32_t n = 0;
  const CAudioProcessPort& port = *node.mainPort;
  for (uint32_t k = 0; k < port.channelCount && n < CAudioProcessPort::maxChannels; ++k)
    d[n++] = CAudioChannelDesc{port.channels[k].channel, port.channels[k].group, latency};
  node.setOutputChannels(d, n, rate);
}

}  // namespace

// ---- interpolator ------------------------------------------------------------------------

void CModInterpolator::updateParams() {
  if (!inputsChanged) return;
  publishChannels(*this, 2u * inputLatency, 2.0 * inputRate);
}

void CModInterpolator::process() {
  gatherInputs();
  const uint32_t n = blockLength;
  for (uint32_t k = 0; k < mainPort->channelCount; ++k) {
    const CAudioChannelRec* rec = mainPort->channelPtrs[k];
    const double* in = rec ? rec->block : nullptr;
    double* out = blockPool->allocBlock(2u * n * 8u);
    if (in) {
      // Two input samples a step, each doubled and followed by a zero.
      const __m128d zero = _mm_setzero_pd();
      uint32_t i = 0;
      for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(in + i);
        const __m128d doubled = _mm_add_pd(x, x);
        _mm_storeu_pd(out + 2 * i, _mm_unpacklo_pd(doubled, zero));
        _mm_storeu_pd(out + 2 * i + 2, _mm_unpackhi_pd(doubled, zero));
      }
      for (; i < n; ++i) {
        out[2 * i] = 2.0 * in[i];
        out[2 * i + 1] = 0.0;
      }
    } else {
      for (uint32_t i = 0; i < 2 * n; ++i) out[i] = 0.0;
    }
    deliverOutput(mainPort->channels[k].channel, out, 2u * n);
  }
  releaseBlocks();
}

// ---- decimator ---------------------------------------------------------------------------

void CModDecimator::updateParams() {
  if (!inputsChanged) return;
  const uint32_t latency = inputLatency;
  publishChannels(*this, halvedLatency(latency), 0.5 * inputRate);
  carries.clear();
  if ((latency & 1u) == 0) return;
  for (uint32_t k = 0; k < mainPort->channelCount; ++k)
    if (!carries.append(0.0)) break;
}

void CModDecimator::process() {
  gatherInputs();
  const uint32_t n = blockLength;
  const uint32_t h = n >> 1;
  for (uint32_t k = 0; k < mainPort->channelCount; ++k) {
    const CAudioChannelRec* rec = mainPort->channelPtrs[k];
    const double* in = rec ? rec->block : nullptr;
    double* carry = static_cast<int32_t>(k) < carries.count ? &carries[static_cast<int32_t>(k)] : nullptr;
    double* out = blockPool->allocBlock((h > 0 ? h : 1u) * 8u);
    if (carry && in) {
      // One sample later, then every other: the previous block's last sample comes first.
      if (h > 0) {
        out[0] = *carry;
        for (uint32_t i = 1; i < h; ++i) out[i] = in[2 * i - 1];
      }
      if (n > 0) *carry = in[n - 1];
    } else if (in) {
      for (uint32_t i = 0; i < h; ++i) out[i] = in[2 * i];
    } else {
      for (uint32_t i = 0; i < h; ++i) out[i] = 0.0;
    }
    deliverOutput(mainPort->channels[k].channel, out, h);
  }
  releaseBlocks();
}

void CModDecimator::reset() {
  CAudioProcessBase::reset();
  for (double& carry : carries) carry = 0.0;
}

}  // namespace bvk
