// The FIR filter module: filters every channel of its node with one FIR kernel that a
// generator of a generator array designs from the module's parameters.
//
// The node's definition names the array in "gen-array" (an object path, for example
// "shared::audio.fltarray.firlp") and may set "is-zero-latency". Four parameters have
// fixed ids: 0 "count" (designs to run, 1 without values), 1 "index" (the generator
// of each design, 0), 2 "latency" (log2 of the convolver's first block, 7, limited to
// the block sizes the convolver covers) and 3 "fixsr" (from 0.5 on, designs are made
// at 44,100 Hz instead of the node's rate). Every other parameter allocation of the
// definition becomes a generator value under its "param-name"; "points", "points2" and
// "points3" are array values handed to the design as point data as well, with
// "element-size" and "element-count"/"element-count2"/"element-count3" among the
// values.
//
// Each parameter change or layout change designs anew and builds new filters. The
// kernel runs through one FFT block convolver per channel, which delays the signal by
// its first block (2^latency samples, reported as latency); in zero-latency mode the
// first 64 taps are filtered directly in the time domain and the convolver (first
// block 64) takes the rest, so that no delay arises. New filters start as if the input
// had always been at the value of their first sample.
//
// Without a generator array, while a generator value holds no format, with no FIR
// kernel among the designed sections or with more than one, the channels pass their
// input through at the input latency. So they do when a filter cannot be built (no
// memory, an FFT failure): the error is logged and what was built is released. A
// convolver that fails while processing passes its input through from then on; the
// latency reported is corrected by the next update.
//
// Everything runs on the audio thread of the node; only the destructor may run
// elsewhere. Processing takes only the output blocks from the block pool.
//
// The node (CModFilterFIR, "audio:modFilterFIR") hands its modules the DSP context it
// owns as their environment, which the module passes on to the generators it designs
// with. Each module reports its channels' latency in its output records; a change of
// it outside a layout change sets the node's outputsChanged, and the node re-reads the
// records before the next block.
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Processes/Filters/CDCDAWContextNode.h"
#include "Audio/Processes/Filters/CFirPolyConvolver.h"

namespace bvk {

class CAudioBlockPool;
class CAudioFilterGenArray;
class CDCDAWContext;
class CError;
class CFftBlockConvolver;
class CString;

// Time-domain FIR filter for the first taps of a kernel: every sample enters a delay
// line twice (at pos and pos + L), so that the newest L samples always lie in one run
// from pos on. It starts (after init and reset) as if its input had been constant at
// the value of the first sample it sees.
class CFirDirectFilter {
 public:
  uint8_t primePending = 0;
  double* coefficients = nullptr;  // audio block of L taps
  int32_t length = 0;              // L
  double* delay = nullptr;         // audio block of 2L samples
  int32_t pos = 0;                 // where the next sample goes; counts down from L - 1

  CFirDirectFilter() = default;
  ~CFirDirectFilter() { release(); }
  CFirDirectFilter(const CFirDirectFilter&) = delete;
  CFirDirectFilter& operator=(const CFirDirectFilter&) = delete;

  // Copies the taps into blocks of the pool (none for 0 taps) and asks for priming.
  void init(CAudioBlockPool* pool, const double* taps, int32_t count);
  // Filters n samples into output: written when add is false, else added. Without
  // taps nothing is added (zeros are written).
  void process(const double* input, double* output, int32_t n, bool add);
  void reset() { primePending = 1; }
  // Gives up both blocks.
  void release();
};

// The direct filter of a short kernel, all of its taps, in vectors of four outputs (the
// processor variant's kernels; the polyphase forms sum both phases in one pass),
// without the convolver's block delay, in the polyphase form that the node's place in
// an oversampling chain allows (CAudioProcessBase polyphase roles): after an
// interpolator only the even input samples are read and each output phase sums its own
// taps (the even ones, the odd ones); before a decimator only the output samples of the
// kept parity are computed, the others are written as 0. It starts, after init and
// reset, as if the input had been constant at its first sample (for the form after an
// interpolator: its first even sample).
class CFirPolyFilter {
 public:
  enum : uint8_t { formFull = 0, formUp = 1, formDownEven = 2, formDownOdd = 3 };

  uint8_t primePending = 0;
  uint8_t form = formFull;
  int32_t length = 0;      // L
  int32_t evenTaps = 0;    // taps 0, 2, 4 ...: (L + 1) / 2
  int32_t oddTaps = 0;     // taps 1, 3, 5 ...: L / 2
  int32_t history = 0;     // kept input samples: L (full form), else (L + 1) / 2 of each phase
  double* taps = nullptr;  // audio block: the taps (full form), else the even taps then the odd ones
  double* past = nullptr;  // audio block: the kept input (full form), else the even phase's then the odd's

  CFirPolyFilter() = default;
  ~CFirPolyFilter() { release(); }
  CFirPolyFilter(const CFirPolyFilter&) = delete;
  CFirPolyFilter& operator=(const CFirPolyFilter&) = delete;

  // Copies the taps into blocks of the pool in the form's order and asks for priming.
  void init(CAudioBlockPool* pool, const double* h, int32_t count, uint8_t newForm);
  // Filters n samples (an even count for the polyphase forms) into output.
  void process(CAudioBlockPool* pool, const double* input, double* output, int32_t n);
  void reset() { primePending = 1; }
  void release();
};

class CModFilterFIRModule : public CAudioModule {
 public:
  enum : int32_t { paramCount = 0, paramIndex = 1, paramLatency = 2, paramFixSr = 3, fixedParamCount = 4 };
  // Zero-latency mode: taps filtered directly, and the convolver's first block.
  static constexpr int32_t directTaps = 64;
  static constexpr int32_t defaultLatencyExponent = 7;
  static constexpr double fixedSampleRate = 44100.0;
  // In an oversampling chain (a node with a polyphase role), kernels of at most this
  // many taps run through direct filters (CFirPolyFilter) when the batch kernels are on
  // (DCDAWBatch.h), without the convolver's block delay.
  static constexpr int32_t polyTapLimit = 128;

  CAudioModuleParam fixedParams[fixedParamCount] = {};  // "count", "index", "latency", "fixsr"
  bool attrsPending = true;                             // until the first readAttrs
  bool zeroLatency = false;                             // "is-zero-latency"
  CPoolStringMap<int32_t> names;                        // value name -> index in the value array
  CAudioFilterGenArray* genArray = nullptr;
  CArray<CAudioParamStorage*> genStorages;        // generic parameters by slot (= value index)
  bool genParamsChanged = false;                  // changed flag of every generic parameter; not read
  CArray<CFftBlockConvolver*> convolvers;         // per channel, null for none
  CArray<CFirDirectFilter*> directFilters;        // per channel, null for none
  CArray<CFirPolyFilter*> polyFilters;            // per channel, null for none
  CArray<CFirPolyConvolver*> polyConvolvers;      // per channel, null for none
  bool batchKernels = false;                      // short kernels run direct (latched at the first readAttrs)
  int32_t pointSlots[3] = {-1, -1, -1};           // slots of "points", "points2", "points3"
  int32_t extraValueCount = 0;                    // value names after the generic slots
  int32_t elementSizeIndex = -1;                  // value indexes of "element-size" and
  int32_t elementCountIndexes[3] = {-1, -1, -1};  // "element-count", "...2", "...3"
  // Work areas of a design (kept between designs).
  CArray<double> designValues;
  CArray<double> pointBuffer;
  CAudioFilterDesign design;

  CModFilterFIRModule() = default;
  ~CModFilterFIRModule() override;

  void readAttrs() override;
  void reset() override;
  void updateParams() override;
  double* process() override;
  void regParams() override;

  // Channels the module filters: input k feeds output k.
  int32_t channelCount() const { return static_cast<int32_t>(inputCount < outputCount ? inputCount : outputCount); }
  // Designs the kernel and builds every channel's filters (the old ones released).
  void rebuild();

 private:
  void registerGenParams(CObject* definition);
  void addExtraValueNames();
  int32_t extraValueIndex(const char* name);
  // Per-channel arrays sized to the channel count (the entries beyond released).
  void resizeChannels();
  // Every channel's filters released; its latency back to the input latency.
  void releaseFilters();
  void releaseChannel(int32_t channel);
  // The polyphase form the node's place and channel c's output latency call for.
  uint8_t wantedPolyForm(int32_t channel) const;
  // Every channel's polyphase filter for the taps: direct filters (firstBlock 0) or
  // convolvers of the first block; false (after logging and releasing what was built)
  // on failure.
  bool buildPolyChannels(const double* taps, int32_t length, uint32_t firstBlock);
  // The point arrays into the value array and the point data; false without memory.
  bool gatherPoints(const double*& pointData);
  // Builds every channel's filters for the taps; false (after logging and releasing
  // what was built) on failure.
  bool buildFilters(const double* taps, int32_t length, uint32_t firstBlock, int32_t directCount);
  // Whether the channel lists took `channels` entries; when not, the channels are
  // released and the lack of memory logged.
  bool channelListsStored(bool stored, int32_t channels);
  // The node's dotted path, the note of the module's errors.
  CString nodePath() const;
  // Writes the error to the log and destroys it.
  static void logError(CError* err);
};

// The node: its modules share the DSP context it owns.
class CModFilterFIR : public CDCDAWContextNode {
 public:
  CAudioModule* createModule() override { return new CModFilterFIRModule(); }
};

class CModFilterFIRDef : public CAudioNodeDef<CModFilterFIR> {};

}  // namespace bvk
