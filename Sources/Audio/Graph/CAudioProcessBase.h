// The base of every node of the audio process graph: graph containers, stack and
// multiband nodes, terminal nodes that host DSP modules and the routing nodes.
//
// Wiring. A node delivers its output through numbered output ports to the input ports
// of its consumers. The connection is pull-free: for each output link the consumer's
// input port holds an input tap, and the producer writes the references to its output
// blocks straight into the tap's channel slots. A channel is named by an id (bits 0-3
// the channel number within a port, the bits above the producer's output port) and
// carries a channel group and a latency. Nodes that do not deliver their own output
// (containers, replicating nodes) relay what arrives at their port 0 to their
// consumers through port forwards, or hand their links to their children.
//
// Per sub-block (audio thread). A node's process begins with gatherInputs: when a
// producer changed what it delivers the input configuration is rebuilt (channel
// records, input latency, latency compensation, forwarded layouts), the parameter step
// runs when due, early inputs are delayed to the node's input latency, channels fed by
// several producers are combined (sum, average or maximum) and relaying ports pass
// their blocks on. It ends with releaseBlocks, which drops every reference the inputs
// hold. Between sub-blocks no input slot holds a block.
//
// Parameters. A node binds each parameter it reads once, while it is made: it gets a
// pointer to the parameter's audio-side values and registers a process link through
// which the collector marks the node dirty and sets the changed groups in a mask. The
// parameter step (runParamStep) calls updateParams and clears the marks.
//
// Threads. The per-block work runs on the audio thread only and takes no lock. Wiring,
// binding and destroying nodes (graph edits) run either while the instance's engine is
// not processing, on the thread that builds the graph, or on the audio thread itself
// between the processing of sub-blocks (the parameter step of nodes that change their
// structure). That is what makes the collector's lock-free walk over process links on
// the audio thread (CAudioParamCollector::applyChangeList) safe: links change only on
// the thread that walks them, or while nobody walks them. On the audio thread a graph
// edit that looks parameters up takes the collector's parameter mutex, which another
// thread may hold: such edits run inside a CAudioGraphEditLock and wait for the next
// sub-block when it is not free. Parameter filters open parameter write sections and
// write through the full write path, so while the engine processes their attaching and
// destruction are handed to the collector's main-loop flush.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioBlock.h"
#include "Audio/Blocks/CAudioChannel.h"
#include "Core/Memory/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioBlockPool;
class CAudioBlockPoolSet;
class CAudioEnv;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CAudioVizCollector;
class CError;
struct CAudioLatencyCompEntry;
struct CAudioProcessPort;
struct CAudioProcessLink;

// What a plug-in instance shares with every node of its graph; the plug-in wrapper
// owns it and every node keeps a pointer to it: the audio environment, the instance's
// block pool set, parameter collector and visualisation collector, and pool 0 of the
// set (the pool the block loop takes the host input's blocks from).
struct CAudioProcessContext {
  CAudioEnv* env = nullptr;
  CAudioBlockPoolSet* poolSet = nullptr;
  CAudioParamCollector* collector = nullptr;
  CAudioVizCollector* vizCollector = nullptr;
  CAudioBlockPool* pool0 = nullptr;
};
// The name the graph code has used for it.
using CAudioGraphContext = CAudioProcessContext;

// A channel as a producer describes it: id (channel number in bits 0-3, producer port
// above), channel group, latency in samples since the plug-in input.
struct CAudioChannelDesc {
  uint32_t id;
  uint32_t group;
  uint32_t latency;
};

// The channel layout of one input tap: what its producer delivers.
struct CAudioChannelLayout {
  static constexpr uint32_t maxIds = 32;  // ids of producer ports 0 and 1

  uint32_t* changeCounter = nullptr;  // the consumer's; raised when assign changes the layout
  double sampleRate = 1.0;            // the producer's output rate
  uint32_t channelCount = 0;          // slots in use
  CAudioChannelRec slots[maxIds] = {};
  CAudioChannelRec* lookup[maxIds] = {};  // slot of each id

  // Sets the channels and the rate; returns true (and raises the counter) when
  // anything differs. Descriptions with ids of 32 and more are left out. Slots beyond
  // the count and lookups of ids no longer present keep their contents; block
  // pointers are not touched.
  bool assign(const CAudioChannelDesc* channels, uint32_t count, double rate);
  // assign with a port's channel records as descriptions (their channel numbers as ids).
  bool assignPort(const CAudioProcessPort& port, double rate);
  // The in-use slot that carries the id, or null (inline: every delivery of a block
  // looks its slot up).
  CAudioChannelRec* slotOf(uint32_t id) {
    if (id >= maxIds) return nullptr;
    CAudioChannelRec* s = lookup[id];
    if (!s || s >= slots + channelCount || s->channel != (id & 15u) || s->port != (id >> 4)) return nullptr;
    return s;
  }
};

// An input tap: one producer link into a consumer's input port. Owned by the port,
// pointed to by the producer (or by the relaying node whose forward it is).
struct CAudioProcessTap {
  uint32_t producerPort = 0;
  // Samples of the sub-block the producer delivered last; beside the layout's first
  // slots, which the sub-block's gathering reads with it.
  uint32_t blockLength = 0;
  CAudioChannelLayout layout;
  CArray<CAudioLatencyCompEntry*> compEntries;  // owned

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
};

// A port's record of one input channel. It begins with the slot fields, so that the
// port's channel pointer can point at the producer's slot (one source) or at this record
// (several sources, whose combination it holds) and the block is found in the same place.
struct CAudioPortChannel : CAudioChannelRec {
  uint32_t sourceCount;
  CAudioPortChannel* nextMulti;  // the node's chain of channels with several sources
};

// A consumer a port relays to.
struct CAudioProcessForward {
  CAudioProcessBase* consumer;
  uint32_t consumerPort;
  CAudioProcessTap* tap;  // in the consumer
};

struct CAudioProcessPort {
  static constexpr uint32_t maxChannels = 16;
  static constexpr uint32_t noChannel = 0xFFFFFFFFu;

  uint32_t number = 0;
  CArray<CAudioProcessTap*> taps;  // owned, one per producer link
  CArray<CAudioProcessForward, 2 * sizeof(CAudioProcessForward)> forwards;
  CAudioChannelSlot channelPtrs[maxChannels] = {};  // where channel record k's block is found
  CAudioPortChannel channels[maxChannels];
  uint32_t channelCount = 0;
  uint32_t changeCount = 0;  // raised when the channel set changes

  CAudioProcessPort();
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);
};

struct CAudioOutputLink {
  CAudioProcessBase* consumer;
  uint32_t consumerPort;
  uint32_t ownPort;
};

// A flag set to 1 once its time has passed (counted in sub-blocks by the parameter step).
struct CAudioTimedFlag {
  double remaining;  // seconds
  uint8_t* flag;
  CAudioTimedFlag* next;
};

class CAudioProcessBase : public CCheckedObject {
 public:
  static constexpr uint32_t maxOutputLinks = 16;
  static constexpr uint32_t maxOutputChannels = 32;
  static constexpr int32_t timedFlagChunk = 32;

  struct CForwardEntry {
    CAudioProcessTap* tap;
    CAudioProcessPort* port;
  };

  // ---- per sub-block ----------------------------------------------------------------
  // What gathering, delivery and release read every sub-block, side by side (the lists
  // below are made when the wiring changes, these fields point into them).
  uint32_t blockLength = 0;
  // What makes a sub-block more than the usual one, side by side in one word (blockFlags,
  // 0 while there is none of them), set in the constructor.
  union {
    struct {
      uint32_t changeCounter;  // raised by producers when they change what they deliver
      uint8_t paramsDirty;     // the collector's mark of a changed bound parameter
      uint8_t inputSlotsStale;
      uint8_t deliveryStale;
      // Gathering has more to do than give empty slots silence: latency compensation,
      // channels of several sources or relaying ports.
      uint8_t gatherExtras;
    };
    uint64_t blockFlags;
  };
  uint32_t inputSlotCount = 0;
  CAudioProcessTap* firstInputTap = nullptr;  // the first of inputTaps, or null
  CAudioChannelRec** inputSlotData = nullptr;  // inputSlots' elements
  CAudioPortChannel* multiHead = nullptr;  // chain of the channels with several sources
  CAudioBlockPool* blockPool = nullptr;
  CAudioProcessTap** deliveryTapData = nullptr;     // deliveryTaps' elements
  CAudioChannelRec** deliverySlotData = nullptr;  // deliverySlots' elements
  uint32_t deliveryTapCount = 0;
  // The block length the delivery taps (and the relay taps) were last given; a length
  // that stays the same from sub-block to sub-block is written once. noLength after the
  // lists were made again (their taps have not been given it).
  static constexpr uint32_t noLength = 0xFFFFFFFFu;
  uint32_t deliveredLength = noLength;
  uint32_t relayedLength = noLength;
  // The output taps' slots of output id d are deliverySlotData[deliveryStart[d]] up to
  // deliverySlotData[deliveryStart[d + 1]], tap by tap.
  uint16_t deliveryStart[CAudioChannelLayout::maxIds + 1] = {};

  // ---- wiring ----------------------------------------------------------------------
  uint8_t deliversOwnOutput = 1;
  CAudioEnv* env = nullptr;
  const CString* name = nullptr;  // the node's full dotted path; the caller keeps it alive
  CAudioProcessDefBase* definition = nullptr;
  const CAudioProcessContext* context = nullptr;
  int32_t groupIndex = 0;
  uint8_t isStackElement = 0;
  int32_t elementIndex = 0;
  CArray<CAudioProcessPort*> ports;  // owned
  CAudioProcessPort* mainPort = nullptr;
  double inputRate = 1.0;
  uint32_t inputLatency = 0;
  uint8_t inputsChanged = 0;
  // What a filter stage of an oversampling chain may rely on (set by the resampler on
  // its filter stages, passed on by a process switch to its single instance):
  // polyphaseAfterInterpolator, its input is an interpolator's (odd samples zero);
  // polyphaseBeforeDecimator, a decimator keeps only the samples of one parity of its
  // output (the parity of the output latency).
  enum : uint8_t { polyphaseNone = 0, polyphaseAfterInterpolator = 1, polyphaseBeforeDecimator = 2 };
  uint8_t polyphaseRole = polyphaseNone;
  CArray<CAudioProcessBase*> children;
  CAudioProcessTap* outputTaps[maxOutputLinks] = {};
  CArray<CAudioOutputLink, 4 * sizeof(CAudioOutputLink)> outputLinks;
  int32_t lastLinkIndex = -1;
  double outputRate = 44100.0;
  CAudioChannelDesc outputChannels[maxOutputChannels] = {};
  uint32_t outputChannelCount = 0;
  CArray<CAudioProcessTap*> inputTaps;     // every input tap, port by port
  CArray<CAudioChannelRec*> multiSlots;    // sources of the channels with several
  CArray<CForwardEntry> forwardList;
  CArray<CAudioLatencyCompEntry*> compList;
  CStringArray remapKeys;

  // ---- the lists the per-block work walks, made again when the wiring changes --------
  // Every in-use slot of every input tap, tap by tap: gathering gives the empty ones
  // silence, release empties them all. Stale after the input taps or their layouts
  // changed (made again by the next gathering or release).
  CArray<CAudioChannelRec*> inputSlots;
  // Delivery: the output taps' slots of each output id (see deliveryStart) and the
  // output taps. Stale after the output links or the output layout changed.
  CArray<CAudioChannelRec*> deliverySlots;
  CArray<CAudioProcessTap*> deliveryTaps;
  // Relaying: for each channel record of a relaying port and each of the port's
  // forwards, where the record's block is found and the forward tap's slot of its
  // channel; the forward taps. Made with the forward list and by reconfiguration.
  struct CRelay {
    const CAudioChannelSlot* source;
    CAudioChannelRec* target;
  };
  CArray<CRelay> relays;
  CArray<CAudioProcessTap*> relayTaps;

  // ---- parameters -----------------------------------------------------------------
  CAudioProcessLink* paramLinks = nullptr;  // newest first, through nextOfNode
  uint8_t forceRefresh = 0;
  // Set by a forced refresh (a new input layout) that found a value changed besides:
  // the step's masks then no longer tell which (every one is set).
  uint8_t refreshWithValues = 0;
  CArray<uint32_t*> fixedMasks;
  CArray<CAudioParamFilter*> paramFilters;  // owned
  CAudioTimedFlag* timedHead = nullptr;
  CAudioTimedFlag* timedTail = nullptr;
  CAudioTimedFlag* timedFree = nullptr;
  CArray<CAudioTimedFlag*> timedChunks;

  CAudioProcessBase();
  ~CAudioProcessBase() override;
  CAudioProcessBase(const CAudioProcessBase&) = delete;
  CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

  // Nodes live in the pooled allocator, zero-filled before construction.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p);

  // ---- virtual operations ------------------------------------------------------------
  // Set-up after instantiation; the base returns null.
  [[nodiscard]] virtual CError* init(CAudioProcessDefBase* def);
  // Resets the latency-compensation lines.
  virtual void reset();
  // Reads the bound parameters (the masks say which groups changed) and, for producers,
  // sets the output layout. The base does nothing.
  virtual void updateParams() {}
  // One sub-block. The base does nothing.
  virtual void process() {}
  // Removes every output link and every forward of every port.
  virtual void unlinkOutputs();
  // Binds the parameters of fixed indexes (routing and switching nodes). The base does
  // nothing.
  virtual void bindPorts() {}
  // Calls visit for this node and every node of its subgraph: the base for itself and
  // its children, containers also for the nodes they hold (a node may come twice).
  using CNodeVisit = void (*)(CAudioProcessBase* node, void* data);
  virtual void forEachNode(CNodeVisit visit, void* data);
  // Before processing starts (not on the audio thread): makes now what the node would
  // otherwise take from the system heap on the audio thread the first time it needs it.
  // The base keeps a chunk of timed flags ready.
  virtual void prepareProcessing();

  const CString& getName() const;
  CAudioParamCollector* getCollector() const;
  // True while the instance's engine processes (graph edits then belong to the audio
  // thread).
  bool isEngineProcessing() const;
  // The collector whose parameter mutex a graph edit of this node must hold (through a
  // CAudioGraphEditLock): null while the engine does not process.
  CAudioParamCollector* graphEditCollector() const { return isEngineProcessing() ? getCollector() : nullptr; }

  // ---- wiring ------------------------------------------------------------------------
  // The port of that number, created when missing.
  CAudioProcessPort* getPort(uint32_t number);
  CAudioProcessPort* findPort(uint32_t number) const;
  // Links an own output port to a consumer's input port. A node takes at most 16 output
  // links: a further one is refused and logged (false).
  bool addOutputLink(CAudioProcessBase* consumer, uint32_t consumerPort, uint32_t ownPort);
  void removeOutputLink(CAudioProcessBase* consumer, uint32_t consumerPort, uint32_t ownPort);
  // On the consumer: a new tap in the input port, fed from the producer's output port.
  CAudioProcessTap* addInputTap(uint32_t portNumber, uint32_t producerPort);
  // On the consumer: removes and destroys one of its input taps.
  void removeInputTap(uint32_t portNumber, CAudioProcessTap* tap);
  void addPortForward(uint32_t portNumber, CAudioProcessBase* consumer, uint32_t consumerPort);
  void removePortForward(uint32_t portNumber, CAudioProcessBase* consumer, uint32_t consumerPort);
  void addChild(CAudioProcessBase* child);
  void removeChild(CAudioProcessBase* child);
  void rebuildInputTapList();
  void rebuildForwardList();
  // The lists above, from the taps, layouts and forwards as they stand.
  void rebuildInputSlots();
  void rebuildDelivery();
  void rebuildRelays();
  // The address of the port's channel pointer of that channel number and group, or null.
  CAudioChannelSlot* findInputChannel(uint32_t portNumber, uint32_t channel, uint32_t group) const;

  // ---- output ------------------------------------------------------------------------
  // Sets the node's output channels and rate and assigns them to every output tap. Ids
  // of 32 and more and channels beyond 32 are refused and logged.
  void setOutputChannels(const CAudioChannelDesc* channels, uint32_t count, double rate);
  // Assigns the output channels and rate to every output tap.
  void assignOutputLayout();
  // Hands one output block (one reference, which passes to the taps) to every output
  // tap's slot of the id; without taps it is released. Sets the taps' block length.
  inline void deliverOutput(uint32_t id, double* block, uint32_t length);
  // deliverOutput in two steps, for a node that delivers several blocks of one length
  // at once: the taps' block length, then each block (the delivery lists must stand:
  // rebuildDelivery when deliveryStale is set).
  inline void setDeliveryLength(uint32_t length);
  inline void deliverBlock(uint32_t id, double* block);

  // ---- per sub-block -------------------------------------------------------------------
  // Inline for what every sub-block does; the rest (a change of the inputs, a due
  // parameter step, latency compensation, channels of several sources, relaying) in
  // gatherInputsFully and releaseBlocksFully.
  inline void gatherInputs();
  inline void releaseBlocks();
  void gatherInputsFully();
  void releaseBlocksFully();
  // Whether gathering has more to do than give empty slots silence (gatherExtras).
  void updateGatherExtras();
  // Rebuilds channel records, input latency and compensation; true when the rate, the
  // channel set or the input latency changed.
  bool reconfigureInputs();
  void delayInputSlot(CAudioLatencyCompEntry* entry);
  void rebuildLatencyCompensation(bool force);

  // ---- parameters --------------------------------------------------------------------
  // The parameter the definition allocates under the index; nothing without one.
  void bindParam(int32_t index, CAudioParamStorage** values, uint32_t* mask);
  void bindParam(CAudioParamAllocDef* alloc, CAudioParamStorage** values, uint32_t* mask);
  void bindParamByName(const CString& fullName, CAudioParamStorage** values, uint32_t* mask, bool allGroups,
                       bool allElements);
  // Creates, initialises and attaches one parameter filter, which the node keeps.
  [[nodiscard]] CError* addParamFilter(CAudioParamFilterDef* filterDef, const CString& suffix);
  void runParamStep();
  // A flag set to 1 once the given time has passed; keeps the node stepping.
  void addTimedFlag(double seconds, uint8_t* flag);
  // One more chunk of free timed flags.
  void addTimedFlagChunk();
  // Drops every pending timed flag.
  void clearTimedFlags();
  // For nodes whose parameter step makes or destroys nodes: runs the edit on this node
  // at once, or, while the engine processes, inside a CAudioGraphEditLock. When that
  // lock is not free the edit is left out, the retry flag makes the node step again in
  // the next sub-block, and false is returned.
  template <class Edit>
  bool runGraphEdit(Edit&& edit, uint8_t* retryFlag);
  // Removes every process link of the node (the destructor does it; a node whose
  // bindings point into records it frees first does it before).
  void removeParamLinks();

  // The storage of bindings that name nothing: no format, no values.
  static CAudioParamStorage& emptyParamStorage();

 protected:
  // Wiring refusals and the like: a logged error with the node's name as note.
  void logRefusal(CError* err) const;
  // Gives an empty input slot a silent block of the current length from the pool.
  void fillSilence(CAudioChannelRec& slot);

 private:
  void destroyPort(CAudioProcessPort* port);
  // Removes the tap from this node's port (destroying it); true when it was there.
  bool destroyInputTap(CAudioProcessPort* port, CAudioProcessTap* tap);
  void destroyTap(CAudioProcessTap* tap);
  void linkParam(CAudioParamCollector* collector, const CString& path, CAudioParamStorage** values, uint32_t* mask,
                 int32_t group, int32_t element);
  void bindFixed(CAudioParamStorage* storage, CAudioParamStorage** values, uint32_t* mask);
  void combineChannel(CAudioPortChannel* record, CAudioChannelRec* const* sources, uint32_t count);
};

// A graph edit on the audio thread (while the engine processes): holds the collector's
// parameter mutex if it can be taken at once, so that the edit's parameter lookups do
// not wait; an edit that does not get it waits for the next sub-block. While it is
// held, the nodes the edit makes register their parameters without write sections:
// the collector's main-loop flush gives new parameters their definitions, begins
// shared parameters and offers new parameters to the registries
// (CAudioParamCollector::deferParamInfo).
class CAudioGraphEditLock {
 public:
  explicit CAudioGraphEditLock(CAudioParamCollector* collector);
  ~CAudioGraphEditLock();
  CAudioGraphEditLock(const CAudioGraphEditLock&) = delete;
  CAudioGraphEditLock& operator=(const CAudioGraphEditLock&) = delete;

  bool isHeld() const { return m_held; }

 private:
  CAudioParamCollector* m_collector;
  bool m_held;
};

inline void CAudioProcessBase::deliverOutput(uint32_t id, double* block, uint32_t length) {
  if (deliveryStale) rebuildDelivery();
  setDeliveryLength(length);
  deliverBlock(id, block);
}

inline void CAudioProcessBase::setDeliveryLength(uint32_t length) {
  // Only this node writes its delivery taps' length: the same length again leaves them.
  if (length == deliveredLength) return;
  deliveredLength = length;
  CAudioProcessTap* const* taps = deliveryTapData;
  for (uint32_t i = 0, n = deliveryTapCount; i < n; ++i) taps[i]->blockLength = length;
}

__attribute__((always_inline)) inline void CAudioProcessBase::deliverBlock(uint32_t id, double* block) {
  const uint32_t first = id < CAudioChannelLayout::maxIds ? deliveryStart[id] : 0u;
  const uint32_t end = id < CAudioChannelLayout::maxIds ? deliveryStart[id + 1] : 0u;
  if (first == end) {
    CAudioBlock::release(block);
    return;
  }
  // One reference per slot that takes the block; the caller's is the first of them.
  CAudioBlock::addRefs(block, end - first - 1);
  CAudioChannelRec* const* slots = deliverySlotData;
  for (uint32_t i = first; i < end; ++i) {
    CAudioChannelRec* slot = slots[i];
    if (slot->block) CAudioBlock::release(slot->block);  // a block the consumer never took
    slot->block = block;
  }
}

inline void CAudioProcessBase::gatherInputs() {
  if (firstInputTap) blockLength = firstInputTap->blockLength;
  if (changeCounter || paramsDirty || inputSlotsStale || gatherExtras) {
    gatherInputsFully();
    return;
  }
  // A slot its producer left empty in this sub-block reads as silence.
  CAudioChannelRec* const* slots = inputSlotData;
  for (uint32_t i = 0, n = inputSlotCount; i < n; ++i)
    if (!slots[i]->block) fillSilence(*slots[i]);
}

inline void CAudioProcessBase::releaseBlocks() {
  if (multiHead || inputSlotsStale) {
    releaseBlocksFully();
    return;
  }
  CAudioChannelRec* const* slots = inputSlotData;
  for (uint32_t i = 0, n = inputSlotCount; i < n; ++i) {
    CAudioChannelRec& slot = *slots[i];
    if (slot.block) CAudioBlock::release(slot.block);
    slot.block = nullptr;
  }
}

template <class Edit>
bool CAudioProcessBase::runGraphEdit(Edit&& edit, uint8_t* retryFlag) {
  // On the audio thread making nodes looks parameters up under the collector's mutex,
  // which must not be waited for: when it is busy the edit waits for the next step.
  CAudioGraphEditLock lock(graphEditCollector());
  if (!lock.isHeld()) {
    addTimedFlag(0.0, retryFlag);
    return false;
  }
  edit();
  return true;
}

}  // namespace bvk
