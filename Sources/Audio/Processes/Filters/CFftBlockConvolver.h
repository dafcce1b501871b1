// Partitioned FFT convolution of one channel with a fixed FIR kernel of any length.
//
// The kernel is split into a chain of stages; each stage is a uniformly partitioned
// overlap-save convolver with its own block size, the sizes growing along the chain
// (16 to 65,536 samples): the early taps in small blocks for the latency, the tail of a
// long kernel in a few large ones computed less often. Which sizes are used and how
// many partitions each gets is chosen at set-up by a search over a fixed per-sample
// cost model. The chain delays the signal by the block size of its first stage, which
// the caller chooses. Samples and spectra are doubles: the filters this serves keep
// stopbands far below what single-precision spectra could hold.
//
// A stage starts (after set-up and after a reset) as if its input had been constant at
// the value of the first sample it sees, so the output begins in that steady state.
//
// Transforms are the library's unscaled real FFTs; the prepared tables and buffers of
// one transform size form a plan, and plans live in a process-wide pool with one free
// list per size. Sample buffers are audio blocks of the block pool handed to the set-up;
// records come from the pooled allocator. Steady-state processing allocates nothing.
//
// A convolver and its stages are used by one thread at a time; only the plan pool is
// shared (one recursive mutex).
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "FFT/FftTypes.h"

namespace bvk {

class CAudioBlockPool;
class CError;

// One prepared real transform of N = 2^order points with its work buffer.
class CFftPlan {
 public:
  uint32_t order = 0;
  uint32_t size = 0;           // N
  double invSize = 0.0;        // 1/N
  CFftPlan* next = nullptr;    // link in the pool's free list of its order
  FftRealSpec* spec = nullptr;
  uint8_t* specMemory = nullptr;
  uint8_t* work = nullptr;     // null when the transform needs none
  DspCpuVariant variant = 0;   // processor variant the transform tables were built for

  // A plan of the order (5 to 28) for the processor variant in force: the first of its
  // free list, or a new one. Null with an error when a new plan could not be built.
  static CFftPlan* acquire(int32_t order, CError** error);
  // Puts the plan back on the front of its free list.
  static void release(CFftPlan* plan);
  // Plans built so far and not freed (process-wide).
  static int32_t createdCount();
  // Frees every plan on the free lists: the teardown's share, before the pooled
  // allocator that holds the plans goes. Plans still acquired are left alone.
  static void freeAll();

 private:
  [[nodiscard]] CError* init(int32_t order);
  void freeMemory();
};

// One transform-sized buffer in a list.
struct CFftSpectrumNode {
  CFftSpectrumNode* next = nullptr;
  double* buffer = nullptr;    // audio block of 2B doubles
};

// Singly linked list of nodes with head and tail.
struct CFftNodeList {
  CFftSpectrumNode* head = nullptr;
  CFftSpectrumNode* tail = nullptr;

  void pushBack(CFftSpectrumNode* node);
  void pushFront(CFftSpectrumNode* node);
  CFftSpectrumNode* popFront();
};

// One uniformly partitioned overlap-save stage of block size B = 2^order.
//
// The spectra of the last K input blocks (K partitions) stay in a ring; at the end of a
// block the output spectrum of the next block is summed over the ring at once, from the
// oldest input block (times the last partition) to the newest (times the first), in
// one pass over the bins, and transformed back in place.
class CFftConvolverStage {
 public:
  CFftConvolverStage() = default;
  ~CFftConvolverStage() { release(); }
  CFftConvolverStage(const CFftConvolverStage&) = delete;
  CFftConvolverStage& operator=(const CFftConvolverStage&) = delete;

  // Builds the stage with `partitions` partitions of B taps taken from *kernel on
  // (advancing it and lowering *remaining by the taps taken; missing taps count as 0).
  // The first stage of a chain writes its output, later stages add to it. On failure
  // the stage gives up what it built and the error is returned.
  [[nodiscard]] CError* init(CAudioBlockPool* pool, int32_t order, int32_t partitions, bool firstStage,
               const double** kernel, int32_t* remaining);

  // Filters n >= 1 samples from input into output (written or added to). input and
  // output must not overlap. False when an FFT operation failed; the stage is then
  // left as it was at the failure (its output values of this call are not valid).
  bool process(const double* input, double* output, int32_t n);

  // Starts the stage as if the input had been constant at `value` (done with the first
  // input sample by the first process call after init or setPrimePending).
  void prime(double value);
  void setPrimePending() { m_primePending = 1; }

  // Gives up every buffer and node and returns the plan to the pool.
  void release();

  int32_t order() const { return m_order; }
  int32_t blockSize() const { return m_blockSize; }
  int32_t partitionCount() const { return m_partitionCount; }
  // Status of the FFT operation that failed last (0: none).
  DspStatus failedStatus() const { return m_failedStatus; }
  CFftPlan* plan() const { return m_plan; }

 private:
  CFftSpectrumNode* takeNode();
  void freeNode(CFftSpectrumNode* node);
  void freeList(CFftNodeList& list);
  bool completeBlock();
  void sumSpectra(int32_t terms, int32_t newest);

  uint8_t m_primePending = 0;
  uint8_t m_firstStage = 0;
  CAudioBlockPool* m_pool = nullptr;
  int32_t m_order = 0;
  int32_t m_blockSize = 0;
  int32_t m_partitionCount = 0;
  int32_t m_remaining = 0;
  int32_t m_newest = 0;            // ring slot of the latest input spectrum
  int32_t m_spectraSincePrime = 0; // input spectra made since priming, at most K
  DspStatus m_failedStatus = 0;
  CFftPlan* m_plan = nullptr;
  double m_primeInput = 0.0;
  double m_primeOutput = 0.0;
  double m_dcSum = 0.0;
  double* m_transform = nullptr;   // 2B: [current block | previous block]
  CFftSpectrumNode* m_current = nullptr;  // output spectrum, then the block being played
  CFftNodeList m_inputs;           // ring of the input spectra, K nodes
  CFftNodeList m_partitionList;    // partition spectra H0..H(K-1)
  CFftNodeList m_free;             // spare nodes
  // From bin 1 on (2 doubles in): the ring's spectra by slot, twice over (slot s at s and
  // s + K), then the partitions from H(K-1) down to H0; a window of it gives the operands
  // of the sum in their order.
  CArray<const double*> m_operands;
  // After priming, the output spectra of the first K - 1 blocks lack the DC terms of the
  // blocks before the start (at the priming value): for the block whose oldest term is
  // partition j, those of the partitions j + 1 to K - 1, kept here as sums of their DC
  // values (times the priming input when added).
  CArray<double> m_dcLater;
};

// The chain of stages of one channel.
class CFftBlockConvolver {
 public:
  // First block sizes the partition search covers, as exponents of two.
  static constexpr int32_t minBlockExponent = 4;    // 16 samples
  static constexpr int32_t maxBlockExponent = 14;   // 16,384 samples

  CFftBlockConvolver() = default;
  ~CFftBlockConvolver() { release(); }
  CFftBlockConvolver(const CFftBlockConvolver&) = delete;
  CFftBlockConvolver& operator=(const CFftBlockConvolver&) = delete;

  // The exponent limited to minBlockExponent..maxBlockExponent. When it had to be
  // changed and note is not null, *note receives a new error that says so (the caller
  // logs and destroys it); otherwise *note is left alone.
  static int32_t clampBlockExponent(int32_t exponent, CError** note);

  // One (level, partition count) pair of a chain; level L has blocks of 16 * 2^L.
  struct Link {
    int32_t level;
    int32_t partitions;
  };
  // The cheapest chain of blocks up to 16,384 (levels 0 to 10) for a first block size of
  // 9 to 16,384 (rounded up to a power of two) and a kernel of `length` taps; returns the
  // number of links written to chain (room for 11), 0 for a length of 0 or a first block
  // size out of range.
  static int32_t searchChain(uint32_t firstBlockSize, uint32_t length, Link* chain);
  // The chain init builds: as searchChain, with stages of up to 65,536 samples (levels
  // 11 and 12) in the tail of long kernels, where a few large partitions cost less than
  // many smaller ones (room for 13 links).
  static int32_t planChain(uint32_t firstBlockSize, uint32_t length, Link* chain);
  static constexpr int32_t maxChainLinks = 13;

  // Builds the chain for the kernel (releasing any previous one). A length of 0 builds
  // no stage. On failure (first block size outside 9 to 16,384, no memory, an FFT
  // set-up error) everything built is released and the error is returned for the
  // caller to log; the convolver stays empty and failed: process passes the input
  // through (latency 0) until the next init or release.
  [[nodiscard]] CError* init(CAudioBlockPool* pool, uint32_t firstBlockSize, const double* kernel, uint32_t length);

  // Filters n >= 1 samples: every stage in chain order, the first writing the output,
  // the others adding to it. input and output must not overlap. An empty convolver
  // leaves the output alone. When an FFT operation fails, the convolver fails for
  // good: this and every later call copy the input to the output (pass-through), and
  // the result is false until release or the next init.
  bool process(const double* input, double* output, int32_t n);

  // Every stage restarts primed by the next input sample; partial sums are dropped.
  void reset();

  // Releases the stages from the last to the first and the array storage.
  void release();

  int32_t stageCount() const { return m_stages.count; }
  CFftConvolverStage* stage(int32_t i) const { return m_stages[i]; }
  // The delay of the chain: the first stage's block size (0 when empty).
  int32_t latency() const { return m_stages.count ? m_stages[0]->blockSize() : 0; }
  bool failed() const { return m_failedStatus != 0; }
  // A new error describing the processing failure, once (null when there was none, it
  // was taken already, or init returned it).
  [[nodiscard]] CError* takeFailure();

 private:
  [[nodiscard]] CError* fail(CError* err);

  CArray<CFftConvolverStage*> m_stages;
  DspStatus m_failedStatus = 0;
  int32_t m_failedBlockSize = 0;
  uint8_t m_failureTaken = 0;
};

}  // namespace bvk
