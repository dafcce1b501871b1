// The convolver form of a long kernel in an oversampling chain: the kernel split into
// its even and its odd taps (its two phases), each convolved at half the rate with the
// first block half the full-rate one, so that the delay in full-rate samples stays.
//
// After an interpolator both phases filter the even input samples: one forward
// transform of each input block serves both, and each phase has its own output (the
// even and the odd output samples). Before a decimator the phase that meets the even
// input samples at the kept outputs and the one that meets the odd ones sum into one
// output: their products add up in the frequency domain, so one inverse transform serves
// both. A phase whose taps are all zero but one (the phase that holds an exact
// half-band's centre) is a plain delay and takes no transform at all.
//
// The partitioned convolution is that of CFftBlockConvolver (a chain of uniformly
// partitioned overlap-save stages, the block sizes growing along the chain, the same
// search for the chain; a phase short enough runs through one stage of the first
// block; trailing taps whose magnitudes sum to at most -140 dB of the kernel's DC gain
// are left out where that saves partitions), with the spectra kept as split runs of
// real and imaginary parts so that the spectral products run four bins a vector (the
// processor variant's kernels, DCDAWBatch.h). Each stage starts, after init and reset,
// as if each of its inputs had been constant at the first sample it sees. Sample buffers
// are audio blocks of the pool handed to init; processing allocates nothing.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "FFT/FftTypes.h"

namespace bvk {

class CAudioBlockPool;
class CError;
class CFftPlan;

// One uniformly partitioned overlap-save stage of block size B = 2^order over one or two
// half-rate inputs and one or two outputs, with a set of partition spectra for each
// (input, output) pair it runs.
class CFirPolyStage {
 public:
  struct Pair {
    int32_t input = 0;
    int32_t output = 0;
    const double* taps = nullptr;  // the phase's taps; those of this stage start at the stage's offset
    int32_t tapCount = 0;
  };

  CFirPolyStage() = default;
  ~CFirPolyStage() { release(); }
  CFirPolyStage(const CFirPolyStage&) = delete;
  CFirPolyStage& operator=(const CFirPolyStage&) = delete;

  // Builds the stage: `partitions` partitions of B taps from tap `offset` on of every
  // pair's phase (missing taps count as 0). The first stage of a chain writes its
  // outputs, later stages add to them. windowRun: the blocks the window walks through
  // before the current block is copied back (1: a copy every block); blocks above
  // windowRunBlockLimit samples always take 1.
  [[nodiscard]] CError* init(CAudioBlockPool* pool, int32_t order, int32_t partitions, int32_t offset, bool firstStage,
               const Pair* pairs, int32_t pairCount, int32_t inputCount, int32_t outputCount, int32_t windowRun);

  static constexpr int32_t windowRunBlockLimit = 1024;
  // Filters n >= 1 samples of each input (its samples `stride` doubles apart, 1 or 2)
  // into the outputs. False when an FFT operation failed (failedStatus tells which).
  // woven 0 or 1 (a first stage with one output): output 0 is the full-rate run of 2n
  // samples, the stage's samples at 2k + woven, zeros at 2k + 1 − woven.
  bool process(const double* const* inputs, int32_t stride, double* const* outputs, int32_t n, int32_t woven = -1);
  void setPrimePending() { m_primePending = 1; }
  void release();

  int32_t blockSize() const { return m_blockSize; }
  DspStatus failedStatus() const { return m_failedStatus; }

 private:
  enum : int32_t { maxInputs = 2, maxOutputs = 2 };
  void prime(const double* const* inputs);
  // Takes count samples of each input (stride doubles apart) into the block at pos.
  void take(const double* const* inputs, int32_t stride, int32_t from, int32_t pos, int32_t count);
  bool completeBlock();

  uint8_t m_primePending = 0;
  uint8_t m_firstStage = 0;
  uint8_t m_dcFillPending = 0;
  int32_t m_order = 0;
  int32_t m_blockSize = 0;
  int32_t m_partitions = 0;
  int32_t m_inputs = 0;
  int32_t m_outputs = 0;
  int32_t m_remaining = 0;
  int32_t m_head = 0;  // ring slot of the accumulator that the next block plays
  DspStatus m_failedStatus = 0;
  CFftPlan* m_plan = nullptr;
  // Per pair: input, output, K partition spectra of 2B values each (the split form of
  // the spectral products, DCDAWBatch.h), and the sum of the spectra's DC values.
  struct PairSpectra {
    int32_t input = 0;
    int32_t output = 0;
    double* spectra = nullptr;
    double dcSum = 0.0;
  };
  PairSpectra m_pairs[maxInputs * maxOutputs];
  int32_t m_pairCount = 0;
  double m_primeInput[maxInputs] = {};
  // (S + 1)·B: the window [current block | previous block] at m_windowAt, which moves
  // one block to the front for the next block (the current block is then the previous
  // one), and back to (S − 1)·B every S blocks, where the current block is copied to the
  // back: the transforms see the values that a window of 2B with a copy every block
  // holds. Its transform goes to m_spectrum.
  double* m_window[maxInputs] = {};
  int32_t m_windowSteps = 1;  // S
  int32_t m_windowAt = 0;
  double* m_spectrum[maxInputs] = {};  // 2B: the window's spectrum
  double* m_ring[maxOutputs] = {};      // K accumulators of 2B: slot (head + j) mod K is block m + 1 + j's
  double* m_play[maxOutputs] = {};      // 2B: the block being played (its first B samples)
};

class CFirPolyConvolver {
 public:
  CFirPolyConvolver() = default;
  ~CFirPolyConvolver() { release(); }
  CFirPolyConvolver(const CFirPolyConvolver&) = delete;
  CFirPolyConvolver& operator=(const CFirPolyConvolver&) = delete;

  // A phase of at most this many partitions of the first block runs through one
  // uniformly partitioned stage; a longer one through the chain of growing blocks that
  // CFftBlockConvolver::searchChain finds.
  static constexpr int32_t uniformPartitionLimit = 32;
  // The trailing taps that may go where that saves partitions: those whose magnitudes
  // sum to at most this much of the kernel's DC gain (-140 dB).
  static constexpr double negligibleTail = 1e-7;
  // The blocks through which a stage's window walks before its current block is copied
  // back to the end of the run (CFirPolyStage): one copy every four blocks instead of
  // one every block, for the stages of the small blocks.
  static constexpr int32_t windowRun = 4;

  // Splits the taps and builds the stages with the half-rate first block for the form
  // (CFirPolyFilter::formUp, formDownEven or formDownOdd); an error leaves the filter
  // released. uniformLimit: the longest phase, in partitions of the first block, that
  // runs through one stage (0: always the chain of growing blocks). tailLimit: the
  // share of the DC gain up to which the summed magnitudes of trailing taps may be left
  // out, if that saves partitions (0: none but exact zeros). windowRunBlocks: the stages'
  // window run (1: a copy of the current block after every block).
  [[nodiscard]] CError* init(CAudioBlockPool* pool, const double* h, int32_t count, uint32_t halfFirstBlock, uint8_t newForm,
               int32_t uniformLimit = uniformPartitionLimit, double tailLimit = negligibleTail,
               int32_t windowRunBlocks = windowRun);
  // Filters n samples (an even count) into output, which does not overlap the input
  // (the phases are read from the input in place); false when an FFT operation failed:
  // the filter then passes its input through, from this call on until the next init.
  bool process(CAudioBlockPool* pool, const double* input, double* output, int32_t n);
  void reset();
  void release();
  // A new error describing the processing failure, once (null when there was none or it
  // was taken already).
  [[nodiscard]] CError* takeFailure();

  // The phase that runs as a plain delay (0 the even taps, 1 the odd ones), -1 for none.
  int32_t delayedPhase() const { return line ? delayPhase : -1; }
  int32_t stageCount() const { return stages.count; }
  // The taps of each phase that the stages' partitions hold.
  int32_t heldTaps() const { return held; }

  uint8_t form = 0;
  double* taps = nullptr;  // audio block: the kernel, for a change of form
  int32_t length = 0;
  uint32_t halfBlock = 0;

 private:
  void releaseStages();
  bool fail(DspStatus status, int32_t blockSize);

  CArray<CFirPolyStage*> stages;
  double* phaseTaps = nullptr;  // audio block: the even taps, then the odd ones
  int32_t delayPhase = -1;      // the phase that is a plain delay, -1 for none
  double delayGain = 0.0;       // its one tap
  int32_t delayLength = 0;      // its delay in half-rate samples, with the first block
  int32_t held = 0;             // the taps of each phase the partitions hold
  double* line = nullptr;       // audio block: the delay's newest delayLength inputs, oldest first
  double lastOdd = 0.0;         // the previous block's last odd sample (even outputs)
  uint8_t primePending = 0;
  uint8_t written = 0;          // the outputs the stages write (bit 0: output 0, bit 1: output 1)
  DspStatus failedStatus = 0;
  int32_t failedBlockSize = 0;
  uint8_t failureTaken = 0;
};

}  // namespace bvk
