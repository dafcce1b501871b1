// DSP modules: the per-channel (or per-node) units that terminal graph nodes host.
//
// A module never stands in the graph by itself. Its host node creates it (zero-filled,
// from the pooled allocator), fills the fields below, lets it register its parameters
// (regParams), calls readAttrs once, updateParams whenever a registered parameter or
// the layout changed (a module's channel that stays while others come or go is no
// change of its layout), reset with the node, and process once per sub-block. All of it
// runs on the audio thread.
//
// Parameters are addressed by small ids. A module class keeps one CAudioModuleParam
// per id it uses, in id order, directly after the base fields; regParams points the
// flag table entry of each id at that slot's changed flag and asks the host for the
// slot's value storage. The module reads a value for its group and element index,
// with a default of its own while the parameter holds no values.
//
// process makes the block of every output record for the current block length: either
// a new block from the block pool (count 1), or an input block passed on with one more
// reference. A module never releases its output blocks; the node drops them after
// handing them to its consumers. A module of one input and one output whose parameters
// make it pass its input on unchanged says so in passesInput: while every module of a
// node does, the node passes the blocks on itself.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioChannel.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CAudioBlockPool;
class CAudioFilterGenArray;
class CAudioParamStorage;
class CAudioVizCollector;
class CObject;

// What a module needs of its host node; the terminal node implements it.
class CAudioModuleHost {
 public:
  // Stores the value storage of the node's parameter with that id into *storage; an id
  // the node lacks leaves *storage as it was and is logged (logMissingParam).
  virtual void regModuleParam(int32_t id, CAudioParamStorage** storage) = 0;
  // count slots of the channels of the input port with that id: for count 1 the slot
  // whose channel and group equal wanted[0]'s, else the last slot of that group, else
  // null; for larger counts the exact match of each wanted channel or null. Without
  // such a port every result is null. Only channel and group of the wanted records are
  // read.
  virtual void findInputChannels(CAudioChannelSlot** results, const CAudioChannelRec* const* wanted, int32_t count,
                                 uint32_t portId) = 0;
  // The definition the node was made from (its attributes configure the modules).
  virtual CObject* getModuleDefinition() = 0;
  // The node's dotted parameter path, for the log lines of its modules ("" without one).
  virtual const char* getParamPath() { return ""; }
  // The instance's visualisation collector (meters post their records to it), or null.
  virtual CAudioVizCollector* getVizCollector() { return nullptr; }
  // The node's place in an oversampling chain (CAudioProcessBase polyphase roles).
  virtual uint8_t getPolyphaseRole() { return 0; }

  // The log line of an id that no parameter of the node has: "regModuleParam error <id>",
  // then " // " and the node's dotted path when the path is not empty.
  static void logMissingParam(int32_t id, const char* nodePath);
  // A module's log line: the text (at most 1,023 characters), then " // " and the node's
  // dotted path when the path is not empty (at most 1,279 characters in all).
  static void logWithPath(const char* text, const char* nodePath);

  // Set by a module that changed its output records (their number or channels) in
  // updateParams; the node re-reads them before the next block and clears the flag.
  bool outputsChanged = false;

 protected:
  CAudioModuleHost() = default;
  CAudioModuleHost(const CAudioModuleHost&) = default;
  CAudioModuleHost& operator=(const CAudioModuleHost&) = default;
  ~CAudioModuleHost() = default;
};

// One parameter slot of a module.
struct CAudioModuleParam {
  CAudioParamStorage* storage;  // null until registered (and when the node lacks the id)
  bool changed;                 // set by the node before updateParams
};

// One output of a module: the channel it carries (copied from the input it belongs
// to), the latency of its signal and its block for the current sub-block.
struct CAudioModuleOutput {
  uint32_t channel;
  uint32_t group;
  uint32_t latency;
  double* block;
};

class CAudioModule : public CCheckedObject {
 public:
  static constexpr uint32_t maxInputs = 16;
  static constexpr uint32_t maxOutputs = 32;
  // Times (seconds) below this make a smoothing stage follow its input at once.
  static constexpr double minTime = 0.0001;
  static constexpr double pi = 3.14159265358979323846264338327950;
  static constexpr double twoPi = 6.283185307179586476925286766559;
  // The loudest signal level (+40 dBFS, 100 times full scale) the graph is made for:
  // the plug-in wrapper holds host samples within it, and modules whose state follows
  // the level or the power of their input hold that state within what it gives.
  static constexpr double levelBound = 100.0;

  // What processing reads every block comes first, side by side.
  CAudioModuleHost* hostNode = nullptr;
  void* environment = nullptr;  // the node's environment; filter modules take their DSP context from it
  CAudioBlockPool* blockPool = nullptr;
  uint32_t blockLength = 0;
  uint32_t inputCount = 0;
  uint32_t outputCount = 0;
  uint32_t groupIndex = 0;   // parameter group: the channel group of the module's channel
  int32_t channelKind = 0;   // channel number served, -1 for a module of all channels
  uint32_t elementIndex = 0; // parameter element: the node's element index
  bool layoutChanged = false;
  bool paramsChanged = false;
  // Set by the module (in updateParams) while its process would do nothing but pass the
  // block of input 0 on as output 0's, one more reference, until its next updateParams.
  // A node whose modules all pass hands the blocks on itself without calling process.
  bool passesInput = false;
  CAudioChannelSlot* inputs[maxInputs] = {};
  CAudioModuleOutput outputs[maxOutputs] = {};
  CArray<bool*> paramFlags;  // per id: the changed flag of the module's slot, or null
  double sampleRate = 0.0;
  uint32_t inputLatency = 0;

  CAudioModule() = default;
  ~CAudioModule() override = default;
  CAudioModule(const CAudioModule&) = delete;
  CAudioModule& operator=(const CAudioModule&) = delete;

  // Modules live in the pooled allocator; null when it has no memory. Modules larger
  // than its classes are kept, once destroyed, for the next module of their size.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

  // Set-up from the node's definition, once after the fields are filled.
  virtual void readAttrs() {}
  // Clears the processing state.
  virtual void reset() {}
  // Reads the parameters (those whose changed flag is set) after a change.
  virtual void updateParams() {}
  // Makes the outputs of one block; returns the first output's samples.
  virtual double* process() = 0;
  // Makes the outputs of one block of list[0] (this module) and possibly of some of the
  // modules after it in the node's list (all of the same node), together; returns how
  // many modules of the list it processed (at least 1). The default runs process.
  virtual uint32_t processGroup(CAudioModule* const* list, uint32_t count) {
    process();
    return 1;
  }
  // Registers every parameter id the module uses, in ascending order.
  virtual void regParams() {}
  // Before processing starts (not on the audio thread): makes ready what the module
  // would otherwise take from the system heap on the audio thread. Nothing by default.
  virtual void prepareProcessing() {}

  // ---- for the host node ----------------------------------------------------------
  // Sizes the flag table to count ids (the node's highest id + 1), all entries null.
  bool setParamCount(int32_t count);
  // Sets the changed flag of every registered slot.
  void markAllParamsChanged();
  void clearParamFlags();

  // ---- for module classes -----------------------------------------------------------
  // regParams step of one id: flag table entry, then the host's storage.
  void regParam(int32_t id, CAudioModuleParam& slot);
  // regParam for ids 0 .. count - 1 with the slots of those ids.
  void regParamSlots(CAudioModuleParam* slots, int32_t count) {
    for (int32_t id = 0; id < count; ++id) regParam(id, slots[id]);
  }
  // The parameter's value for the module's group and element (the module's element
  // index plus the offset); the fallback without values.
  double readParam(const CAudioModuleParam& slot, double fallback, uint32_t elementOffset = 0) const;
  // A switch: on from 0.5.
  bool readParamSwitch(const CAudioModuleParam& slot, bool fallback) const;
  // Nearest integer, halves away from zero (limited to the i32 range; not a number
  // gives 0).
  int32_t readParamInt(const CAudioModuleParam& slot, int32_t fallback, uint32_t elementOffset = 0) const;

  // The definition's parameter allocations ("audio:param-alloc" children with
  // "param-name" and "index") by index, ascending; a later child of an index replaces
  // an earlier one. Negative indexes are left out.
  static void collectParamAllocs(CObject* definition, CPoolIntMap<CObject*>& allocs);
  // The generator array the definition's "gen-array" path names. When there is none,
  // the lookup's error is logged, then "The 'gen-array' '<path>' not found." with the
  // node path (logWithPath); an empty path is only reported when the array is required.
  static CAudioFilterGenArray* findGenArray(CObject* definition, bool required, const char* nodePath);

  // Samples of input k for this block (the record the slot points to), or null.
  const double* getInputBlock(uint32_t k) const {
    return k < inputCount && inputs[k] && *inputs[k] ? (*inputs[k])->block : nullptr;
  }
  // A new block of blockLength samples from the pool as output k's block (inline, as
  // the next one: modules take their blocks every sub-block).
  __attribute__((always_inline)) double* newOutputBlock(uint32_t k) {
    double* block = blockPool->allocBlock(blockLength * 8u);
    outputs[k].block = block;
    return block;
  }
  // Output k carries the given block on (one more reference).
  double* passOutputBlock(uint32_t k, double* block) {
    CAudioBlock::addRef(block);
    outputs[k].block = block;
    return block;
  }
  // The process of a module with one output made from input 0: a new output block
  // filled by kernel(out, in, blockLength) (not called for an empty block).
  template <class Kernel>
  double* processInput0(Kernel&& kernel) {
    double* out = newOutputBlock(0);
    if (blockLength >= 1) kernel(out, getInputBlock(0), blockLength);
    return out;
  }

  // One-pole smoothing coefficient of an angular frequency w (radians per sample):
  // c - 1 + sqrt((2 - c)^2 - 1) with c = cos w, evaluated as sqrt(d (2 + d)) - d with
  // d = 1 - c = 2 sin^2(w / 2), which keeps full precision for the small w of long
  // times. 0 for w = 0; 1 (follow at once) for a w that is not finite.
  static double onePoleCoefficient(double w);
  // The coefficient of a time constant t seconds at the rate, times a factor on the
  // angular frequency: a(factor * 2 pi / (rate * t)); 1 for times below minTime (or not
  // a number) and rates that are not positive.
  static double timeCoefficient(double time, double sampleRate, double factor = 1.0);
  // The coefficient of a corner frequency in Hz: a(2 pi f / rate); 1 for rates that are
  // not positive.
  static double frequencyCoefficient(double frequency, double sampleRate);
};

// The DSP module kinds as the class factory names them: the
// description row, and the definition, node and module classes (no module class for
// the node-only kinds).
struct CAudioModuleKind {
  const char* factoryName;
  const char* definitionClass;
  const char* nodeClass;
  const char* moduleClass;  // null for node-only kinds
};

extern const CAudioModuleKind gAudioModuleKinds[];
extern const int32_t gAudioModuleKindCount;

// The kind of a factory name, or null.
const CAudioModuleKind* findAudioModuleKind(const char* factoryName);

}  // namespace bvk
