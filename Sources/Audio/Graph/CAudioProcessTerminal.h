// The terminal node: the graph node that hosts DSP modules (CAudioModule). It keeps one
// module per channel of its input port 0, or one for all of them ("is-terminal-whole"),
// binds the definition's parameter allocations and hands the modules their values,
// tells them which parameters changed, runs them once per block on the audio thread
// and delivers their output blocks to its consumers.
//
// When channels join or leave input port 0, a module whose own channel stays as it was
// (its channel, group, rate and latency, in a node of one input port) keeps its state:
// it sees no change of its layout, and takes its values again only when a value changed
// with the layout. The others are made afresh or updated with their layout changed.
//
// A parameter change reaches a running module through its changed flags and
// updateParams. With "is-smooth-update" (the definition's, or a changed allocation's)
// a running module is never changed: a fresh instance is configured with the new
// values and the node crossfades from the old instance to the fresh one over
// "xfade-length" seconds with a raised-cosine curve, after letting the old instance
// cover the fresh one's extra latency. Instances are recycled through a spare list;
// nothing is taken from the system heap once the node runs.
//
// The module pattern. Each module kind is three classes and one factory row:
//
//   class CModFooModule : public CAudioModule { ... };            // the DSP
//   class CModFoo : public CAudioProcessTerminal<CModFooModule> {};  // the node
//   class CModFooDef : public CAudioNodeDef<CModFoo> {};             // the definition
//   {"audio:modFoo", createObjectOf<CModFooDef>, CModFooDef::regAttrs},  // FactoryTables.cpp
//
// A node that gives its modules another environment than the audio environment (the
// IIR filter node: its CDCDAWContext) overrides getModuleEnvironment, and calls
// destroyModules in its destructor before it frees that environment.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioModule.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioParamStorage;

class CAudioProcessTerminalBase : public CAudioProcessBase, public CAudioModuleHost {
 public:
  static constexpr double minCrossfadeSeconds = 0.0001;

  struct CParamRecord {
    int32_t id;
    uint32_t dirtyMask;
    uint8_t smooth;
    uint8_t allGroups;
    CAudioParamStorage* values;
  };
  // The raised-cosine weight by recurrence: v runs 0.5 cos(pi j / L).
  struct CCrossfadeOsc {
    double v;
    double previous;
    double c;
  };
  struct CModuleSlot {
    CAudioModule* current;
    CAudioModule* previous;  // being faded out, or null
    uint8_t crossfading;
    uint8_t finished;  // a timed flag of the node
    uint8_t restart;
    // Set by rebuildModules for a module that serves the same channel as before with
    // nothing of its own changed (its group, rate and latency, in a node of one input
    // port) while other channels came or went: it keeps its state and its outputs.
    uint8_t layoutKept;
    int32_t delayLeft;
    int32_t fadeLeft;
    CArray<CCrossfadeOsc, 8 * sizeof(CCrossfadeOsc)> oscillators;
  };

  // ---- the usual sub-block -------------------------------------------------------------
  // What process reads of a node on its usual sub-block, side by side at the start of
  // the node's own fields (the node's other fields, and the lists these are taken from,
  // lie farther on: the fewer lines a sub-block touches, the more of them stay in the
  // processor's first-level cache from one sub-block to the next).
  //
  // passReady: the last sub-block passed the one block of a plan of one entry (and at
  // most one other slot) with the plan standing: while nothing changes, process passes
  // the next one itself. moduleReady: the last sub-block ran the modules without a
  // crossfade (1: one module with one output, 2: any other list): while nothing changes
  // and the length stays, the next one runs them and hands their blocks on without the
  // general steps (3: one module with one output, the taps' length already its length and
  // the consumers' slots of its output kept in readyTargets). Both are cleared with every
  // change of the plan and by every other sub-block.
  uint8_t passReady = 0;
  uint8_t moduleReady = 0;
  // The block length the modules of the process list were last given (noLength after
  // the list was made again).
  uint32_t moduleLength = noLength;
  // While passReady is 1: where the block is found and the other slot (or null); while
  // moduleReady is 1 or 3: the module and its output record. While passReady is 1 or
  // moduleReady 3: the consumers' slots of the block's id (none: the block is released).
  const CAudioChannelSlot* readySource = nullptr;
  CAudioChannelRec* readyOther = nullptr;
  CAudioModule* readyModule = nullptr;
  CAudioModuleOutput* readyOutput = nullptr;
  CAudioChannelRec* const* readyTargets = nullptr;
  uint32_t readyTargetCount = 0;

  CArray<CParamRecord, 2 * sizeof(CParamRecord)> params;  // ascending id
  int32_t highestId = -1;
  CArray<CModuleSlot*> slots;  // owned, creation order
  CArray<CAudioModule*> processList;  // null-terminated when not empty
  int32_t processCount = 0;
  // While every module of the process list passes its input on (CAudioModule::
  // passesInput) and no crossfade runs, process hands each module's input block on under
  // the module's output id itself: where the block is found and the id, per module.
  struct CPassEntry {
    const CAudioChannelSlot* source;
    uint32_t id;
  };
  CArray<CPassEntry, CAudioProcessPort::maxChannels * sizeof(CPassEntry)> passPlan;
  // The input slots that no module passes on (a mix's second input): in a sub-block
  // without anything for gathering to do but silence, their blocks are only released.
  CArray<CAudioChannelRec*, CAudioProcessPort::maxChannels * sizeof(CAudioChannelRec*)> passOthers;
  uint8_t passAll = 0;
  uint8_t passStale = 1;  // the modules' updates, the process list, the outputs or the inputs changed
  CArray<CAudioModule*> spares;  // owned
  CArray<CModuleSlot*> crossfading;  // start order
  CAudioModuleOutput* outputEntries[maxOutputChannels] = {};
  uint32_t outputEntryCount = 0;
  int32_t crossfadeLength = 0;  // samples
  double crossfadeSeconds = minCrossfadeSeconds;
  uint8_t outputLayoutChanged = 0;
  uint8_t outputEntriesChanged = 0;
  uint8_t processListChanged = 0;

  CAudioProcessTerminalBase() = default;
  ~CAudioProcessTerminalBase() override;

  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void reset() override;
  void updateParams() override;
  void process() override;
  // Every module's own preparation; with smooth updates also a spare module for every
  // slot (the fresh instance of a crossfade) and room in the lists a crossfade fills.
  void prepareProcessing() override;
  // A new module of the node's module class (zero-filled), or null.
  virtual CAudioModule* createModule() = 0;
  // What the modules get as their environment; the audio environment by default.
  virtual void* getModuleEnvironment() { return env; }
  // Deletes every module with its slot (the destructor does it; a node that owns what
  // it gives its modules as environment does it first in its own destructor).
  void destroyModules();

  // ---- CAudioModuleHost ---------------------------------------------------------------
  void regModuleParam(int32_t id, CAudioParamStorage** storage) override;
  void findInputChannels(CAudioChannelSlot** results, const CAudioChannelRec* const* wanted, int32_t count,
                         uint32_t portId) override;
  CObject* getModuleDefinition() override { return definition; }
  const char* getParamPath() override { return getName().c_str(); }
  CAudioVizCollector* getVizCollector() override { return context ? context->vizCollector : nullptr; }
  uint8_t getPolyphaseRole() override { return polyphaseRole; }

  // ---- the steps (named for the tests) -------------------------------------------------
  CModuleSlot* newSlot();
  void freeSlot(CModuleSlot* slot);
  // A spare module, else a new one registered with the node (null without memory).
  void obtainModule(CModuleSlot* slot);
  CAudioModule* makeModule();
  void rebuildModules();
  bool startCrossfade(CModuleSlot* slot);
  void endCrossfade(CModuleSlot* slot);
  void mixCrossfade(CModuleSlot* slot);
  void writeOutputs();
  void updateOutputLayout();
  void rebuildOutputEntries();
  void rebuildProcessList();
  // passAll and passPlan from the modules as they stand.
  void rebuildPassPlan();

 private:
  void finishUpdate();
  void endAllCrossfades();
  void toSpares(CAudioModule* module);
  // updateParams of a module whose changed flag is set, then its flags cleared.
  void runModuleUpdate(CAudioModule* module);
  // The blocks of the pass plan to the consumers.
  void passInputs();
  // The whole sub-block of a node whose modules all pass, where gathering would only give
  // empty slots silence: each passed slot's block (silence where it has none) goes to
  // the consumers with the slot's reference, the other slots' blocks are released.
  void passSubBlock();
  // Every sub-block that process does not pass itself, and the one that runs the modules
  // of a node whose moduleReady stands.
  __attribute__((noinline)) void processFully();
  __attribute__((noinline)) void runReadyModules();
  // writeOutputs, inline in the node's sub-block.
  void deliverOutputs();
  // The modules of the process list, then their blocks to the consumers.
  void runModuleList();
  // readyTargets and readyTargetCount for an id below CAudioChannelLayout::maxIds (the
  // delivery lists must stand).
  void knowTargets(uint32_t id);
  // What deliverBlock does, to the slots of readyTargets.
  __attribute__((always_inline)) void deliverToTargets(double* block) {
    CAudioChannelRec* const* targets = readyTargets;
    const uint32_t count = readyTargetCount;
    if (count == 0) {
      CAudioBlock::release(block);
      return;
    }
    // One reference per slot that takes the block; the caller's is the first of them.
    if (count > 1) CAudioBlock::addRefs(block, count - 1);
    for (uint32_t i = 0; i < count; ++i) {
      CAudioChannelRec* target = targets[i];
      if (target->block) CAudioBlock::release(target->block);  // a block the consumer never took
      target->block = block;
    }
  }
  void markPassStale() {
    passStale = 1;
    passReady = 0;
    moduleReady = 0;
  }
  void setAllChanged(CAudioModule* module);
  void clearChangedBytes(CAudioModule* module);
};

// The node class of a module class M: makes M instances.
template <class M>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
 public:
  CAudioModule* createModule() override { return new M(); }
};

}  // namespace bvk
