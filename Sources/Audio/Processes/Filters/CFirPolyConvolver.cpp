#include "Audio/Processes/Filters/CFirPolyConvolver.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Filters/DCDAWBatch.h"
#include "Audio/Processes/Filters/CFftBlockConvolver.h"
#include "Audio/Processes/Filters/CModFilterFIR.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "FFT/FftDispatch.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Doubles from one partition spectrum (or accumulator) to the next: the split form of
// DCDAWBatch.h, B real parts then B imaginary parts.
inline int32_t spectrumStride(int32_t B) { return 2 * B; }

// A packed spectrum of B slots in the split form of the spectral products (DCDAWBatch.h).
void packedToSplit(const double* packed, double* split, int32_t B) {
  static const int32_t place[4] = {0, 2, 1, 3};
  for (int32_t s = 0; s < B; ++s) {
    const int32_t at = (s & ~3) + place[s & 3];
    split[at] = packed[2 * s];
    split[B + at] = packed[2 * s + 1];
  }
}

bool takeBlock(CAudioBlockPool* pool, double** slot, int32_t doubles) {
  CAudioBlock::releaseRef(slot);
  *slot = pool->allocBlock(static_cast<uint32_t>(doubles) * 8u);
  return *slot != nullptr;
}

[[nodiscard]] CError* stageBlockError(int32_t doubles, int32_t blockSize) {
  return BVK_ERR(nullptr,
                 "@bvkstr_CFirPolyStage_init_Block No audio block of %1 bytes for a convolver stage of %2 "
                 "samples.",
                 decimalText(int64_t(doubles) * 8), decimalText(blockSize));
}

// Sample k of a phase at p whose samples lie stride (1 or 2) doubles apart: samples k
// and k + 1 as a pair.
inline __m128d phasePair(const double* p, int32_t stride, int32_t k) {
  if (stride == 1) return _mm_loadu_pd(p + k);
  return _mm_unpacklo_pd(_mm_load_sd(p + 2 * k), _mm_load_sd(p + 2 * k + 2));
}

// Copies count samples of a phase (stride doubles apart) into the run at to.
void gatherPhase(double* to, const double* p, int32_t stride, int32_t count) {
  if (stride == 1)
    std::memcpy(to, p, static_cast<size_t>(count) * sizeof(double));
  else
    dcdawBatchKernels().phaseSplit(p, to, nullptr, count);
}

// Interleaves count half-rate samples into the full-rate out: out[2k + at] takes the
// phase's value (z[k], or z[k] + g·d[k] with D; d's samples ds doubles apart),
// out[2k + 1 - at] the other phase's o[k] (O) or 0. Two pairs a step. (The delay phase
// alone, g·d[k] beside o[k], is the processor variant's delayWeave.)
template <bool D, bool O>
void weave(double* out, int32_t at, const double* z, const double* d, int32_t ds, double g, const double* o,
           int32_t count) {
  int32_t k = 0;
  const __m128d gg = _mm_set1_pd(g);
  for (; k + 2 <= count; k += 2) {
    __m128d v = _mm_loadu_pd(z + k);
    if (D) v = _mm_add_pd(v, _mm_mul_pd(gg, phasePair(d, ds, k)));
    const __m128d w = O ? _mm_loadu_pd(o + k) : _mm_setzero_pd();
    double* p = out + 2 * k;
    if (at == 0) {
      _mm_storeu_pd(p, _mm_unpacklo_pd(v, w));
      _mm_storeu_pd(p + 2, _mm_unpackhi_pd(v, w));
    } else {
      _mm_storeu_pd(p, _mm_unpacklo_pd(w, v));
      _mm_storeu_pd(p + 2, _mm_unpackhi_pd(w, v));
    }
  }
  for (; k < count; ++k) {
    out[2 * k + at] = D ? z[k] + g * d[static_cast<intptr_t>(k) * ds] : z[k];
    out[2 * k + 1 - at] = O ? o[k] : 0.0;
  }
}

// The taps that the pairs' phases keep: the longest phase's length less the trailing
// taps (of every phase, from the same place on) whose magnitudes sum to at most `limit`
// of the kernel's DC gain. The long low-pass kernels of an oversampling chain end in
// taps far below -140 dB of it (Kaiser windows), and the last few of them can cost a
// partition of their own. Only trailing taps go, so the delay stays.
int32_t keptTaps(const CFirPolyStage::Pair* pairs, int32_t pairCount, int32_t longest, const double* h,
                 int32_t count, double limit) {
  double gain = 0.0;
  for (int32_t i = 0; i < count; ++i) gain += h[i];
  const double budget = limit * std::fabs(gain);
  double dropped = 0.0;
  int32_t kept = longest;
  while (kept > 1) {
    double tail = 0.0;
    for (int32_t p = 0; p < pairCount; ++p)
      if (pairs[p].tapCount >= kept) tail += std::fabs(pairs[p].taps[kept - 1]);
    if (!(dropped + tail <= budget)) break;
    dropped += tail;
    --kept;
  }
  return kept;
}

}  // namespace

// ---- stage ------------------------------------------------------------------------------

CError* CFirPolyStage::init(CAudioBlockPool* pool, int32_t order, int32_t partitions, int32_t offset,
                            bool firstStage, const Pair* pairs, int32_t pairCount, int32_t inputCount,
                            int32_t outputCount, int32_t windowRun) {
  release();
  if (!pool || order < 3 || order > 27 || partitions < 1 || pairCount < 1 || pairCount > maxInputs * maxOutputs ||
      inputCount < 1 || inputCount > maxInputs || outputCount < 1 || outputCount > maxOutputs || windowRun < 1 ||
      windowRun > 64)
    return BVK_ERR(nullptr,
                   "@bvkstr_CFirPolyStage_init_Args A convolver stage of order %1 with %2 partitions cannot be "
                   "built.",
                   decimalText(order), decimalText(partitions));
  m_order = order;
  m_blockSize = 1 << order;
  m_partitions = partitions;
  m_inputs = inputCount;
  m_outputs = outputCount;
  m_firstStage = firstStage ? 1 : 0;
  m_failedStatus = 0;
  const int32_t B = m_blockSize, stride = spectrumStride(B);
  CError* err = nullptr;
  m_plan = CFftPlan::acquire(order + 1, &err);
  if (!m_plan) {
    release();
    return BVK_PASS(err);
  }
  // Small blocks move their window through a run of a few blocks, which saves most of
  // the copies of the current block to the back.
  m_windowSteps = B <= windowRunBlockLimit ? windowRun : 1;
  const int32_t windowLength = (m_windowSteps + 1) * B;
  for (int32_t i = 0; i < m_inputs; ++i)
    if (!takeBlock(pool, &m_window[i], windowLength) || !takeBlock(pool, &m_spectrum[i], 2 * B)) {
      release();
      return stageBlockError(windowLength, B);
    }
  for (int32_t o = 0; o < m_outputs; ++o) {
    if (!takeBlock(pool, &m_ring[o], partitions * stride) || !takeBlock(pool, &m_play[o], 2 * B)) {
      release();
      return stageBlockError(partitions * stride, B);
    }
    std::memset(m_ring[o], 0, static_cast<size_t>(partitions) * static_cast<size_t>(stride) * sizeof(double));
  }
  const double scale = m_plan->invSize;
  double* work = m_spectrum[0];
  for (int32_t p = 0; p < pairCount; ++p) {
    PairSpectra& s = m_pairs[p];
    s.input = pairs[p].input;
    s.output = pairs[p].output;
    s.dcSum = 0.0;
    if (!takeBlock(pool, &s.spectra, partitions * stride)) {
      release();
      return stageBlockError(partitions * stride, B);
    }
    m_pairCount = p + 1;
    for (int32_t k = 0; k < partitions; ++k) {
      const int32_t from = offset + k * B;
      int32_t taps = pairs[p].tapCount - from;
      taps = taps <= 0 ? 0 : (taps < B ? taps : B);
      for (int32_t i = 0; i < taps; ++i) work[i] = pairs[p].taps[from + i] * scale;
      std::memset(work + taps, 0, static_cast<size_t>(2 * B - taps) * sizeof(double));
      const DspStatus st = fftRealForward(work, work, m_plan->spec, m_plan->work);
      if (st < 0) {
        release();
        return BVK_ERR(nullptr,
                       "@bvkstr_CFirPolyStage_init_Transform The transform of a kernel partition failed (block "
                       "%1, status %2).",
                       decimalText(B), decimalText(st));
      }
      double* spectrum = s.spectra + static_cast<size_t>(k) * static_cast<size_t>(stride);
      packedToSplit(work, spectrum, B);
      s.dcSum += work[0];
    }
  }
  m_primePending = 1;
  return nullptr;
}

void CFirPolyStage::release() {
  CFftPlan::release(m_plan);
  m_plan = nullptr;
  for (int32_t i = 0; i < maxInputs; ++i) {
    CAudioBlock::releaseRef(&m_window[i]);
    CAudioBlock::releaseRef(&m_spectrum[i]);
  }
  for (int32_t o = 0; o < maxOutputs; ++o) {
    CAudioBlock::releaseRef(&m_ring[o]);
    CAudioBlock::releaseRef(&m_play[o]);
  }
  for (PairSpectra& s : m_pairs) CAudioBlock::releaseRef(&s.spectra);
  m_pairCount = 0;
  m_partitions = 0;
  m_primePending = 0;
}

void CFirPolyStage::prime(const double* const* inputs) {
  const int32_t B = m_blockSize;
  for (int32_t i = 0; i < m_inputs; ++i) {
    const double value = inputs[i][0];
    m_primeInput[i] = value / m_plan->invSize;
    for (int32_t t = m_windowSteps * B; t < (m_windowSteps + 1) * B; ++t) m_window[i][t] = value;
  }
  for (int32_t o = 0; o < m_outputs; ++o) {
    double level = 0.0;
    for (int32_t p = 0; p < m_pairCount; ++p)
      if (m_pairs[p].output == o) level += m_primeInput[m_pairs[p].input] * m_pairs[p].dcSum;
    for (int32_t t = 0; t < B; ++t) m_play[o][t] = level;
    std::memset(m_ring[o], 0,
                static_cast<size_t>(m_partitions) * static_cast<size_t>(spectrumStride(B)) * sizeof(double));
  }
  m_windowAt = (m_windowSteps - 1) * B;
  m_head = 0;
  m_remaining = B;
  m_dcFillPending = 1;
  m_primePending = 0;
}

bool CFirPolyStage::completeBlock() {
  const int32_t B = m_blockSize, K = m_partitions, stride = spectrumStride(B);
  const FftRealSpec* spec = m_plan->spec;
  uint8_t* work = m_plan->work;
  for (int32_t i = 0; i < m_inputs; ++i) {
    // Out of place (the same bits as in place): the block stays for the next window.
    const DspStatus st = fftRealForward(m_window[i] + m_windowAt, m_spectrum[i], spec, work);
    if (st < 0) {
      m_failedStatus = st;
      return false;
    }
    if (m_windowAt == 0)
      std::memcpy(m_window[i] + static_cast<size_t>(m_windowSteps) * static_cast<size_t>(B), m_window[i],
                  static_cast<size_t>(B) * sizeof(double));
  }
  m_windowAt = m_windowAt == 0 ? (m_windowSteps - 1) * B : m_windowAt - B;
  const DSPSpectrumMacFn mac = dcdawBatchKernels().spectrumMac;
  for (int32_t o = 0; o < m_outputs; ++o) {
    // The pairs into this output: one or two products a bin.
    const PairSpectra* into[2] = {};
    int32_t count = 0;
    for (int32_t p = 0; p < m_pairCount && count < 2; ++p)
      if (m_pairs[p].output == o) into[count++] = &m_pairs[p];
    if (count == 0) continue;
    double* ring = m_ring[o];
    if (m_dcFillPending) {
      // What the blocks before the start, all at the priming values, add to the coming
      // outputs: accumulator j gets the DC terms of the partitions j + 1 to K - 1.
      for (int32_t n = 0; n < count; ++n) {
        const PairSpectra& s = *into[n];
        double later = s.dcSum;
        int32_t slot = m_head;
        for (int32_t k = 0; k + 1 < K; ++k) {
          later -= s.spectra[static_cast<size_t>(k) * static_cast<size_t>(stride)];
          ring[static_cast<size_t>(slot) * static_cast<size_t>(stride)] += m_primeInput[s.input] * later;
          if (++slot == K) slot = 0;
        }
      }
    }
    mac(ring, stride, K, m_head, m_spectrum[into[0]->input], into[0]->spectra,
        count > 1 ? m_spectrum[into[1]->input] : nullptr, count > 1 ? into[1]->spectra : nullptr, B, m_play[o]);
    const DspStatus st = fftRealInverse(m_play[o], m_play[o], spec, work);
    if (st < 0) {
      m_failedStatus = st;
      return false;
    }
  }
  m_dcFillPending = 0;
  if (++m_head == K) m_head = 0;
  return true;
}

void CFirPolyStage::take(const double* const* inputs, int32_t stride, int32_t from, int32_t pos, int32_t count) {
  const intptr_t at = m_windowAt + pos;
  if (stride == 2 && m_inputs == 2 && inputs[0] == inputs[1] + 1) {
    // The two phases of one run (input 1 at its even places, input 0 at its odd ones):
    // taken apart in one pass.
    dcdawBatchKernels().phaseSplit(inputs[1] + 2 * static_cast<intptr_t>(from), m_window[1] + at, m_window[0] + at,
                                   count);
    return;
  }
  for (int32_t i = 0; i < m_inputs; ++i)
    gatherPhase(m_window[i] + at, inputs[i] + static_cast<intptr_t>(from) * stride, stride, count);
}

bool CFirPolyStage::process(const double* const* inputs, int32_t stride, double* const* outputs, int32_t n,
                            int32_t woven) {
  if (!m_plan) return false;
  if (m_primePending) prime(inputs);
  const int32_t B = m_blockSize;
  bool feeds[maxOutputs] = {};
  for (int32_t p = 0; p < m_pairCount; ++p) feeds[m_pairs[p].output] = true;
  int32_t done = 0;
  while (done < n) {
    const int32_t chunk = n - done < m_remaining ? n - done : m_remaining;
    const int32_t pos = B - m_remaining;
    const size_t bytes = static_cast<size_t>(chunk) * sizeof(double);
    take(inputs, stride, done, pos, chunk);
    for (int32_t o = 0; o < m_outputs; ++o) {
      if (!feeds[o]) continue;
      double* out = outputs[o] + done;
      const double* src = m_play[o] + pos;
      if (woven >= 0) {
        weave<false, false>(outputs[o] + 2 * static_cast<intptr_t>(done), woven, src, nullptr, 1, 0.0, nullptr,
                                  chunk);
      } else if (m_firstStage) {
        std::memcpy(out, src, bytes);
      } else {
        for (int32_t t = 0; t < chunk; ++t) out[t] += src[t];
      }
    }
    if (chunk == m_remaining) {
      if (!completeBlock()) return false;
      m_remaining = B;
    } else {
      m_remaining -= chunk;
    }
    done += chunk;
  }
  return true;
}

// ---- the two phases -----------------------------------------------------------------------

CError* CFirPolyConvolver::init(CAudioBlockPool* pool, const double* h, int32_t count, uint32_t halfFirstBlock,
                                uint8_t newForm, int32_t uniformLimit, double tailLimit, int32_t windowRunBlocks) {
  release();
  form = newForm;
  length = count;
  halfBlock = halfFirstBlock;
  const uint32_t slots = static_cast<uint32_t>(count > 0 ? count : 1) * 8u;
  taps = pool->allocBlock(slots);
  phaseTaps = pool->allocBlock(slots);
  if (!taps || !phaseTaps) {
    release();
    return BVK_ERR(nullptr, "@bvkstr_CFirPolyConvolver_init_NoMemory No memory for a convolver.");
  }
  std::memcpy(taps, h, static_cast<size_t>(count) * sizeof(double));
  const int32_t evenTaps = (count + 1) / 2, oddTaps = count / 2;
  double* he = phaseTaps;
  double* ho = phaseTaps + evenTaps;
  for (int32_t i = 0; i < evenTaps; ++i) he[i] = h[2 * i];
  for (int32_t i = 0; i < oddTaps; ++i) ho[i] = h[2 * i + 1];
  double peak = 0.0;
  for (int32_t i = 0; i < count; ++i) peak = std::fabs(h[i]) > peak ? std::fabs(h[i]) : peak;
  // A phase with one tap that counts (the phase of an exact half-band's centre, whose
  // other taps are zero up to the rounding of their design) is a plain delay.
  const bool up = form == CFirPolyFilter::formUp;
  delayPhase = -1;
  for (int32_t phase = 0; phase < 2 && delayPhase < 0; ++phase) {
    const double* t = phase ? ho : he;
    const int32_t n = phase ? oddTaps : evenTaps;
    int32_t single = -1;
    for (int32_t i = 0; i < n; ++i)
      if (std::fabs(t[i]) > peak * 1e-12) {
        if (single >= 0) {
          single = -1;
          break;
        }
        single = i;
      }
    if (single < 0) continue;
    delayPhase = phase;
    delayGain = t[single];
    delayLength = single + static_cast<int32_t>(halfFirstBlock);
    line = pool->allocBlock(static_cast<uint32_t>(delayLength) * 8u);
    if (!line) {
      release();
      return BVK_ERR(nullptr, "@bvkstr_CFirPolyConvolver_init_NoMemory No memory for a convolver.");
    }
  }
  // After an interpolator: input 0 (the even samples) into output 0 (the even taps) and
  // output 1 (the odd taps). Before a decimator: input 0 (the samples that meet the even
  // taps) and input 1 (those that meet the odd taps) into output 0.
  CFirPolyStage::Pair pairs[2];
  int32_t pairCount = 0, longest = 0;
  if (delayPhase != 0 && evenTaps > 0) pairs[pairCount++] = {0, 0, he, evenTaps};
  if (delayPhase != 1 && oddTaps > 0) pairs[pairCount++] = {up ? 0 : 1, up ? 1 : 0, ho, oddTaps};
  written = 0;
  for (int32_t p = 0; p < pairCount; ++p) {
    longest = pairs[p].tapCount > longest ? pairs[p].tapCount : longest;
    written |= static_cast<uint8_t>(1u << pairs[p].output);
  }
  CFftBlockConvolver::Link chain[16];
  int32_t links = 0;
  // The first block's level in the chain (a power of two from 16 on), -1 for none.
  int32_t firstLevel = -1;
  for (int32_t e = CFftBlockConvolver::minBlockExponent; e <= CFftBlockConvolver::maxBlockExponent; ++e)
    if (halfFirstBlock == (1u << e)) firstLevel = e - CFftBlockConvolver::minBlockExponent;
  // The partitions are laid out for the taps that count; the phases keep every tap the
  // partitions hold, so taps go only where they save a partition (else the bits stay).
  // The chain's steep kernels lose the last 20 and 40 of their 661 and 1,063 taps (below
  // -147 and -141 dB of the DC gain), and a partition of each phase with them.
  const int32_t kept = pairCount ? keptTaps(pairs, pairCount, longest, h, count, tailLimit) : 0;
  const int32_t block = static_cast<int32_t>(halfFirstBlock);
  const int32_t uniform = firstLevel >= 0 ? (kept + block - 1) / block : 0;
  if (pairCount && uniform > 0 && uniform <= uniformLimit) {
    // One stage of the first block: a stage costs as much as a few dozen partitions of
    // its size (bench/fir_chain), so growing blocks pay off only for long kernels.
    chain[0] = {firstLevel, uniform};
    links = 1;
  } else if (pairCount) {
    links = CFftBlockConvolver::searchChain(halfFirstBlock, static_cast<uint32_t>(kept), chain);
  }
  if (pairCount && links == 0) {
    release();
    return BVK_ERR(nullptr, "@bvkstr_CFirPolyConvolver_init_Block The first block size %1 lies outside 9 to 16384.",
                   decimalText(halfFirstBlock));
  }
  int64_t capacity = 0;
  for (int32_t i = 0; i < links; ++i)
    capacity += static_cast<int64_t>(chain[i].partitions) << (chain[i].level + CFftBlockConvolver::minBlockExponent);
  held = capacity < longest ? static_cast<int32_t>(capacity) : longest;
  for (int32_t p = 0; p < pairCount; ++p)
    if (pairs[p].tapCount > held) pairs[p].tapCount = held;
  if (!stages.reserve(links)) {
    release();
    return BVK_ERR(nullptr, "@bvkstr_CFirPolyConvolver_init_NoMemory No memory for a convolver.");
  }
  int32_t offset = 0;
  for (int32_t i = 0; i < links; ++i) {
    auto* stage = memNew<CFirPolyStage>();
    if (!stage) {
      release();
      return BVK_ERR(nullptr, "@bvkstr_CFirPolyConvolver_init_NoMemory No memory for a convolver.");
    }
    stages.append(stage);
    const int32_t order = chain[i].level + CFftBlockConvolver::minBlockExponent;
    if (CError* err = stage->init(pool, order, chain[i].partitions, offset, i == 0, pairs, pairCount, up ? 1 : 2,
                                  up ? 2 : 1, windowRunBlocks)) {
      release();
      return BVK_PASS(err);
    }
    offset += chain[i].partitions << order;
  }
  primePending = 1;
  return nullptr;
}

void CFirPolyConvolver::releaseStages() {
  for (int32_t i = stages.count; i-- > 0;) memDelete(stages[i]);
  stages.resizeDiscard(0);
  CAudioBlock::releaseRef(&line);
  delayLength = 0;
  held = 0;
}

void CFirPolyConvolver::release() {
  releaseStages();
  CAudioBlock::releaseRef(&taps);
  CAudioBlock::releaseRef(&phaseTaps);
  length = 0;
  failedStatus = 0;
  failedBlockSize = 0;
  failureTaken = 0;
}

void CFirPolyConvolver::reset() {
  for (int32_t i = 0; i < stages.count; ++i) stages[i]->setPrimePending();
  primePending = 1;
}

bool CFirPolyConvolver::fail(DspStatus status, int32_t blockSize) {
  failedStatus = status ? status : dspStsContextErr;
  failedBlockSize = blockSize;
  return false;
}

CError* CFirPolyConvolver::takeFailure() {
  if (failedStatus == 0 || failureTaken) return nullptr;
  failureTaken = 1;
  return BVK_ERR(nullptr,
                 "@bvkstr_CFirPolyConvolver_process_Failed An FFT operation of the convolver stage of %1 samples "
                 "failed (status %2); the input passes through.",
                 decimalText(failedBlockSize), decimalText(failedStatus));
}

bool CFirPolyConvolver::process(CAudioBlockPool* pool, const double* input, double* output, int32_t n) {
  if (n < 1) return failedStatus == 0;
  if (failedStatus) {
    std::memmove(output, input, static_cast<size_t>(n) * sizeof(double));
    return false;
  }
  // The chain feeds even lengths; an odd one leaves its last output sample at 0.
  if (n & 1) output[n - 1] = 0.0;
  const int32_t m = n >> 1;
  if (m < 1) return true;
  const bool up = form == CFirPolyFilter::formUp;
  const bool downEven = form == CFirPolyFilter::formDownEven;
  double* work = pool->allocBlock(static_cast<uint32_t>(downEven ? 4 * m + 1 : 2 * m) * 8u);
  double* z0 = work;
  double* z1 = work + m;
  // The phases the stages read: a (the even taps' input) and b (the odd taps'), each
  // sample two doubles after the one before, read in place from the input (or, for the
  // even outputs before a decimator, from a copy of it).
  const double* a = input;
  const double* b = input;
  const int32_t stride = 2;
  if (downEven) {
    // y[2k] = the even taps over x[2k − 2i] + the odd taps over x[2k − 1 − 2i]: the odd
    // phase starts with the previous block's last odd sample, which goes in front of a
    // copy of the input; both phases are then read from the copy in place (b[2k] is
    // x[2k − 1], a[2k] is x[2k]), the stage taking them apart in one pass.
    double* run = work + 2 * m;
    if (primePending) lastOdd = input[0];
    run[0] = lastOdd;
    std::memcpy(run + 1, input, static_cast<size_t>(2 * m) * sizeof(double));
    lastOdd = input[2 * m - 1];
    a = run + 1;
    b = run;
  } else if (!up) {
    // y[2k + 1] = the even taps over x[2k + 1 − 2i] + the odd taps over x[2k − 2i].
    a = input + 1;
  }
  if (primePending) {
    // As if the input had been constant at its first sample.
    primePending = 0;
    for (int32_t i = 0; i < delayLength; ++i) line[i] = (!up && delayPhase == 1 ? b : a)[0];
  }
  const double* inputs[2] = {a, b};
  double* outputs[2] = {z0, z1};
  // Outputs that neither a stage nor (after an interpolator) the delay phase writes
  // start silent; before a decimator only output 0 is read.
  const uint8_t delayWrites = line && up ? static_cast<uint8_t>(1u << delayPhase) : 0u;
  if (!((written | delayWrites) & 1u)) std::memset(z0, 0, static_cast<size_t>(m) * sizeof(double));
  if (up && !((written | delayWrites) & 2u)) std::memset(z1, 0, static_cast<size_t>(m) * sizeof(double));
  // Before a decimator, one stage and no delay phase: the stage writes the full-rate
  // output itself (its samples at the kept parity, zeros at the other), as the weave
  // below would.
  const int32_t kept = downEven ? 0 : 1;
  const bool woven = !up && !line && stages.count == 1;
  double* const direct[1] = {output};
  for (int32_t i = 0; i < stages.count; ++i)
    if (!(woven ? stages[i]->process(inputs, stride, direct, m, kept) : stages[i]->process(inputs, stride, outputs, m))) {
      fail(stages[i]->failedStatus(), stages[i]->blockSize());
      CAudioBlock::release(work);
      std::memmove(output, input, static_cast<size_t>(n) * sizeof(double));
      return false;
    }
  // The full-rate output: the half-rate outputs interleaved (before a decimator with
  // zeros at the parity it drops), the delay phase's samples taken on the way. Output
  // k of the delay phase is its input delayLength samples back: from the line (the
  // newest delayLength inputs, oldest first) while that lies before this block, then
  // from the block itself.
  const int32_t L = line ? delayLength : 0;
  const double g = delayGain;
  const double* delayIn = !up && delayPhase == 1 ? b : a;
  const int32_t fromLine = m < L ? m : L;
  const int32_t fromBlock = m - fromLine;
  if (up) {
    // The delay phase's output (if any) is written here rather than into z.
    if (L == 0) {
      weave<false, true>(output, 0, z0, nullptr, 1, 0.0, z1, m);
    } else {
      const double* other = delayPhase == 0 ? z1 : z0;
      const DSPDelayWeaveFn delayWeave = dcdawBatchKernels().delayWeave;
      delayWeave(output, delayPhase, line, 1, g, other, fromLine);
      delayWeave(output + 2 * fromLine, delayPhase, delayIn, stride, g, other + fromLine, fromBlock);
    }
  } else if (!woven) {
    if (L == 0) {
      weave<false, false>(output, kept, z0, nullptr, 1, 0.0, nullptr, m);
    } else {
      weave<true, false>(output, kept, z0, line, 1, g, nullptr, fromLine);
      weave<true, false>(output + 2 * fromLine, kept, z0 + fromLine, delayIn, stride, g, nullptr, fromBlock);
    }
  }
  if (L > 0) {
    // The line keeps the newest L inputs, oldest first.
    if (m < L) {
      std::memmove(line, line + m, static_cast<size_t>(L - m) * sizeof(double));
      gatherPhase(line + (L - m), delayIn, stride, m);
    } else {
      gatherPhase(line, delayIn + static_cast<intptr_t>(m - L) * stride, stride, L);
    }
  }
  CAudioBlock::release(work);
  return true;
}

}  // namespace bvk
