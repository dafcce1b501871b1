// The IIR filter module: runs its channel through the sections that one generator of
// a generator array designs from the module's parameters.
//
// The node's definition names the array in "gen-array" (an object path, for example
// "shared::audio.fltarray.std"). Parameter id 0 selects the generator by index; every
// other parameter allocation of the definition (its "audio:param-alloc" children in
// ascending "index" order, except those named "count", "index" and "points") becomes
// a generator value under its "param-name" ("freq", "gain", "bw" ...).
//
// The module redesigns only when a value really changed. A value change under the
// same generator moves the running sections to the new coefficients through their
// kernels' update ops (the biquad and first-order kernels crossfade, a further change
// during a crossfade waits as pending), so the filter memory carries on; a change of
// the generator index starts the new filter from silence. Without a generator, with a
// generator that designs nothing (the bypass generator) or with a design the module
// cannot run, the input block is passed on.
//
// The DSP context (kernel entries, call records) is the object the module's
// environment pointer designates: the host node fills that field with the
// CDCDAWContext it owns (one per node, shared by its modules, on the audio thread).
// Without a context designs carry no kernel entries and the module passes through.
//
// A section whose last output sample of a block is beyond outputBound (or not a
// number) starts again from silence, channel by channel or side by side alike: a state
// that large comes only from a sample that was no signal (or that overflowed), and it
// would take the filter seconds to ring down from it.
//
// The node (CModFilterIIR, "audio:modFilterIIR") keeps one module per channel.
#pragma once
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CDCDAWContext.h"
#include "Audio/Graph/CAudioModule.h"
#include "Audio/Processes/Filters/CDCDAWContextNode.h"

namespace bvk {

class CAudioFilterGenArray;
struct CDCDAWOp;

class CModFilterIIRModule : public CAudioModule {
 public:
  // One running section: its filter memory and the kernel entry it was made with.
  struct CSectionState {
    double* stateBlock;  // pooled block of the entry's state size
    CDCDAWFilterKernel kernel;
  };

  static constexpr int32_t paramIndex = 0;
  // 2^32 (+193 dBFS): beyond what any signal of the graph reaches.
  static constexpr double outputBound = 4294967296.0;

  CAudioModuleParam indexParam = {};  // the generator index; its changed flag is not read
  bool attrsPending = true;           // until the first readAttrs
  CPoolStringMap<int32_t> names;      // generator value name -> slot
  CAudioFilterGenArray* genArray = nullptr;
  CArray<CAudioParamStorage*> genStorages;  // per slot
  bool genParamsChanged = false;            // changed flag of every generator value; not read
  bool reload = false;                      // the next update reads everything and redesigns
  int32_t genIndex = 0;
  CAudioFilterGen* generator = nullptr;
  CArray<double> designValues;  // per slot: the value the current design was made with
  CArray<CSectionState, sizeof(CSectionState)> states;
  CAudioFilterDesign design;
  // How the sections run (DCDAWBatch.h): channel by channel through their process ops,
  // or a half-band in one of its polyphase forms, as the node's place in an oversampling
  // chain allows. A change of form restarts the filter memory.
  enum : uint8_t { runPerChannel = 0, runUp = 1, runDownEven = 2, runDownOdd = 3 };
  uint8_t runMode = runPerChannel;
  bool batchKernels = false;  // the batch and polyphase kernels may run (latched at the first readAttrs)

  CModFilterIIRModule() = default;
  ~CModFilterIIRModule() override;

  void readAttrs() override;
  void reset() override;
  void updateParams() override;
  double* process() override;
  // Runs this module and those of the following modules of the node that fit it (the
  // same kernels, each in its steady state) side by side, up to four channels a call.
  uint32_t processGroup(CAudioModule* const* list, uint32_t count) override;
  void regParams() override;
  // Pooled sections for the designs of a change of generator made on the audio thread.
  void prepareProcessing() override;

  // The DSP context the environment pointer designates (may be null).
  CDCDAWContext* getContext() const { return static_cast<CDCDAWContext*>(environment); }
  // Names of allocations that are not generator values.
  static bool isReservedName(const CString& name);

 private:
  void registerGenParams(CObject* definition);
  // updateParams without its last step: reads the values and redesigns when they changed.
  void updateDesign();
  // The design and the section states dropped (the next design starts from silence).
  void clearAll();
  void releaseStates();
  // The slot's current value; false while its parameter holds no value (a value that
  // is not a number counts as none).
  bool readGenValue(int32_t slot, double& out) const;
  void redesign();
  // The coefficient block of a section (its prepared block, else a new block holding
  // A then B, which *owned receives) and its number of doubles.
  double* coefficientBlock(const CAudioFilterSection& section, int32_t& count, double*& owned);
  // The state block of record k made fit for its entry, then its init op.
  void initState(CSectionState& state, const CAudioFilterSection& section);
  // One kernel call through a call record of the context's free list: the sample rate
  // (init and update calls; null leaves it unset), the blocks (one reference each for
  // the call's duration), then the op's function.
  void callKernel(const CDCDAWOp* op, int32_t count, const double* rate, double* const* blocks, uint32_t blockCount);
  // Every section through its process op, channel by channel.
  void processPerChannel();
  // Section k starts again from silence when the last sample of its output block (last)
  // lies beyond the bound.
  void holdSection(int32_t k, double last);
  // The form the sections should run in now; applyRunMode switches to it.
  uint8_t wantedRunMode() const;
  void applyRunMode(uint8_t mode);
  // Whether the module can join a batch led by lead (same form and kernels, steady).
  bool fitsBatch(const CModFilterIIRModule& lead) const;
  // Runs the members (1..4, the lead first) through the batch kernels.
  static void processBatch(CModFilterIIRModule* const* members, int32_t count);
  // processBatch section by section, for every batch but two first-order high-passes in
  // series.
  static void processBatchSections(CModFilterIIRModule* const* members, int32_t count);
};

// The node: its modules share the DSP context it owns.
class CModFilterIIR : public CDCDAWContextNode {
 public:
  CAudioModule* createModule() override { return new CModFilterIIRModule(); }
};

class CModFilterIIRDef : public CAudioNodeDef<CModFilterIIR> {};

}  // namespace bvk
