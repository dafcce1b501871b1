// The host-independent core of one plug-in instance (CAudioWrapper). A host adapter
// derives from it, constructs it, calls init once, then postInit, and from then on
// forwards the host's requests: the processing set-up, the block loop, the state,
// channel and routing information and the editor size.
//
// The core builds the instance from the shared description: its own object tree
// (root), the "plugin" object made from the run-time template that "shared::audio"
// names in "plugin-tag" (with the audio environment, the parameter collector, the
// visualisation collector, the editor link's interface base, the host parameter list,
// the controller table and the parameter registry), and the audio process graph from
// the run-time templates "shared::audio.modMain" and "shared::audio.modOutput". Host
// facts reach the graph as the parameters "plugin.modMain.host-offline", "-bpm", "-rec",
// "-oversampling-mode", "-latency-change" and "-track-name".
//
// Calling order expected from a host adapter:
//   constructor; init (once; on error the instance stays unusable); postInit;
//   then any number of times the set-up sequence
//     stopProcessing, setSampleRate, setOffline, startProcessing;
//   per host block, on the audio thread:
//     setOffline, setHostTempo, queueHostEvent for each automation point,
//     the sample formats and setChannelCounts, the output node's host format,
//     applyChannelConfig and updateRoutingNames (true) when the configuration changed,
//     processBlock;
//   writeState and readState at any time from the main thread; destructor.
//
// Block loop (audio thread). processBlock cuts a host block into sub-blocks of at most
// 512 samples that end at the offsets of the queued host events, dispatches the events
// that fall on each sub-block's first sample, hands the parameter changes queued by the
// other threads to the graph at the first sub-block and at every sub-block where an
// event was dispatched, turns the host's input into pooled 64-bit blocks (a sample that
// is not a finite number counts as silence, one beyond +40 dBFS is held at that level;
// anti-denormal noise is added when the description asks for it), runs the main node,
// writes the output node's blocks back into the host's buffers (finite samples only)
// and advances the song time.
// processBlock, startProcessing and stopProcessing run with flush-to-zero and
// denormals-are-zero on and restore the caller's mode on every way out.
//
// Host facts written on the audio thread (setOffline, setHostTempo, setHostRecording
// while the engine processes, and a latency change found by the block loop) go through
// the collector's audio writers: the audio side takes them at once, the editor side on
// the collector's main-loop flush. Otherwise they are ordinary parameter writes.
//
// Locks: the environment's spin lock guards the sample rate, the processing flag, the
// host channel counts and the configuration-changed flag; the recursive channel mutex
// guards the host's channel names and the routing defaults and is taken before any
// parameter write section (and after the master registry's map mutex, whose routing
// hook takes it); the channel label import holds it only to copy the names.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/Blocks/CDenormNoise.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"
#include "Platform/CodePlacement.h"

namespace bvk {

class CAudioBlockPoolSet;
class CAudioCCTable;
class CAudioEnv;
class CAudioExtParamList;
class CAudioParam;
class CAudioParamUndo;
class CAudioPreset;
class CAudioVizCollector;
class CInputStream;
class CModOutput;
class CObject;
class COutputStream;
struct CAudioProcessTap;

// A sample-accurate host event queued for the block loop.
struct CAudioHostEvent {
  static constexpr uint32_t kindGeneric = 0;
  static constexpr uint32_t kindParam = 1;  // a host parameter change

  uint32_t offset;  // sample offset within the host block
  uint32_t kind;
  int32_t index;    // host parameter index (kind 1)
  double value;     // normalised 0..1 (kind 1)
  // Place in the queue, set by queueHostEvent: events at equal offsets are dispatched
  // in the order they were queued.
  uint32_t arrival = 0;
};

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
 public:
  // Longest sub-block of the block loop, in samples.
  static constexpr int32_t maxSubBlock = 512;
  // Largest preset image that a saved state may declare (the declared size is outside
  // input; nothing larger is inflated).
  static constexpr uint32_t maxStateBytes = 32u << 20;
  // Id of the state's compressed block: the bytes "aprs".
  static constexpr uint32_t stateBlockId = 0x73727061u;
  // The session part after the current preset in the block's image: its tag, the bytes
  // "ases", and the version of its form that this build writes.
  static constexpr uint32_t stateSessionTag = 0x73657361u;
  static constexpr uint32_t stateSessionVersion = 1;

  // What the wrapper tells the editors of the instance (through its editor link).
  enum class CEditorNotice : uint8_t {
    attach,           // the link gets this wrapper as its data provider (postInit)
    startViz,         // "start-viz" to every client
    stopViz,          // "stop-viz" to every client
    clearClient,      // "clear-client" to every client
    ioChannelCounts,  // "update-io-channel-counts" to every client
    sampleRate,       // "update-sample-rate" to every client
  };

  // Follows the registry's current program (key 0): a change made by anyone but the
  // wrapper reaches onProgramChange once the wrapper is started.
  void onRegistryProgramUpdate(const CUpdateInfo* info);
  using CProgramChangeListener = COwnerUpdateListener<CAudioWrapper, &CAudioWrapper::onRegistryProgramUpdate>;
  // Follows every write of the window-size parameter (editor size, CAudioWrapperWindow.cpp).
  bool onWindowSizeParamChanged();
  using CWinSizeParamListener = COwnerUpdateListener<CAudioWrapper, &CAudioWrapper::onWindowSizeParamChanged>;
  // One host fact: element 0 of group 0 of a parameter, and its audio-thread writer.
  struct CHostFact {
    CAudioParam* param = nullptr;
    CAudioParamAudioWriter writer;
  };

  // ---- the instance --------------------------------------------------------------------
  CObject* root = nullptr;     // owned: destroyed with its tree
  CObject* project = nullptr;  // "shared::project"
  CObject* plugin = nullptr;   // "plugin", a child of the root
  CAudioExtParamList* extParams = nullptr;
  CAudioParamRegistry* registry = nullptr;
  uint32_t pluginCode = 0;         // four characters, the first in the high byte
  int32_t internalChannelCount = 0;  // 1..16
  int32_t groupCount = 0;            // 1..8
  int32_t versionMajor = 0;
  int32_t versionMinor = 0;
  int32_t versionPatch = 0;
  bool hasTail = false;
  double tailSeconds = 0.0;
  bool useSidechain = false;
  bool vizAlwaysActive = false;
  bool symmetricIO = false;  // read by the host adapter

  // ---- host channels (counts and flag guarded by the environment's spin lock) ---------
  CAudioProcessTap* inputTap = nullptr;  // on port 0 of the main node
  uint32_t inputChannelCount = 0;        // main plus side-chain
  uint32_t outputChannelCount = 0;
  // Set under the lock; read without it by the block loop's host adapter, which applies
  // the configuration (under the lock) when it sees the flag.
  std::atomic<bool> channelConfigChanged{false};
  // The three counts packed (setChannelCounts), stored under the lock with them: a host
  // block that brings the counts in force finds them so without taking the lock.
  std::atomic<uint64_t> channelCountsKey{~uint64_t(0)};
  const void* const* sidechainBuffers = nullptr;  // per host block
  uint32_t sidechainChannelCount = 0;
  std::recursive_mutex channelMutex;
  CStringArray hostInputNames;      // channel mutex
  CStringArray hostSidechainNames;  // channel mutex
  bool hostNamesPresent = false;    // channel mutex
  // Whether the host feeds the side-chain bus (an adapter that knows says so; true
  // otherwise). While it does not, the side-chain names take no part in the routing.
  bool hostSidechainActive = true;  // channel mutex
  std::atomic<bool> started{false};

  // ---- the block loop --------------------------------------------------------------------
  CArray<CAudioHostEvent> events;
  int32_t nextEvent = 0;
  uint32_t position = 0;  // sample position within the host block
  CAudioEnv* env = nullptr;
  // The editor link's interface base as far as the wrapper uses it: the instance's undo
  // history.
  CAudioParamUndo* interfaceBase = nullptr;
  CAudioInterfaceBase* editorLink = nullptr;  // interfaceBase when it is the editor link
  CAudioBlockPoolSet* poolSet = nullptr;  // owned
  CAudioProcessContext context;
  CString appName;
  CString vendorName;
  CString mainNodeName;
  CAudioProcessBase* mainNode = nullptr;  // owned
  CString outputNodeName;
  CAudioProcessBase* outputNode = nullptr;  // owned
  CModOutput* output = nullptr;             // the same node
  CAudioParamCollector* collector = nullptr;
  CAudioVizCollector* vizCollector = nullptr;
  CAudioCCTable* ccTable = nullptr;  // kept; not used by the wrapper
  // Host parameter index map: parameter -> (element * 256 + group -> host index).
  CPoolAddrMap<CPoolIntMap<uint32_t>> hostIndexMap;
  // Host sample formats, set by the host adapter per block.
  bool mainIn64 = false;
  bool mainInInterleaved = false;
  bool out64 = false;
  bool outInterleaved = false;
  bool sidechain64 = false;
  bool sidechainInterleaved = false;

  // ---- host facts -------------------------------------------------------------------------
  std::atomic<bool> latencyAcknowledged{false};
  int32_t rtOversamplingMode = 0;    // "auto-oversampling-rtmode"
  int32_t hostOversamplingMode = 0;  // the value last written
  double lastHostTempo = 0.0;
  bool hostRecording = false;
  bool useHostTempo = false;
  bool useHostRecording = false;
  bool offline = false;
  CHostFact factOversampling;   // "plugin.modMain.host-oversampling-mode"
  CHostFact factOffline;        // "plugin.modMain.host-offline"
  CHostFact factLatencyChange;  // "plugin.modMain.host-latency-change"
  CHostFact factBpm;            // "plugin.modMain.host-bpm" (with "use-host-bpm")
  CHostFact factRec;            // "plugin.modMain.host-rec" (with "use-host-recording")
  CAudioParam* trackNameParam = nullptr;   // "plugin.modMain.host-track-name"
  CAudioParam* windowSizeParam = nullptr;  // "plugin.modMain.main-window-size"

  // ---- editor size ------------------------------------------------------------------------
  double uiScale = 1.0;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  bool useWindowResizing = false;

  // ---- routing ----------------------------------------------------------------------------
  bool useRouting = false;
  bool routingNamesPending = false;  // channel mutex
  bool useMidSide = false;
  CDenormNoise noise;
  bool useDenorm = false;
  // Under "plugin.modMain.io-params." (with "use-routing"; the side-chain pair with
  // "use-sidechain" too, "ms-pairs" with "use-mid-side").
  CAudioParam* inChannelNamesParam = nullptr;
  CAudioParam* groupNamesParam = nullptr;
  CAudioParam* inRoutingParam = nullptr;
  CAudioParam* groupingParam = nullptr;
  CAudioParam* outRoutingParam = nullptr;
  CAudioParam* msPairsParam = nullptr;
  CAudioParam* sidechainParam = nullptr;
  CAudioParam* sidechainMuteParam = nullptr;
  CWinSizeParamListener* winSizeListener = nullptr;  // owned
  CProgramChangeListener programListener{this};

  // ---- lifecycle (CAudioWrapper.cpp) ------------------------------------------------
  // Cannot fail: seeds the noise generator and runs the product's start-up hook.
  CAudioWrapper();
  ~CAudioWrapper() override;
  CAudioWrapper(const CAudioWrapper&) = delete;
  CAudioWrapper& operator=(const CAudioWrapper&) = delete;

  [[nodiscard]] virtual CError* init();
  [[nodiscard]] CError* acquirePluginCode();
  [[nodiscard]] CError* parseVersion();
  // Links the editors, binds the parameters to the registries, primes the graph once
  // (startProcessing, stopProcessing) and marks the wrapper started.
  void postInit();

  // ---- the host side (implemented by the host adapter) ------------------------------
  // CAudioExtParamHostBridge::onExtParamChanged (host index, normalised value): a value
  // changed inside the plug-in, for the host.
  // The registry's current program changed.
  virtual void onProgramChange(const CUpdateInfo* info) = 0;
  // A host edit gesture on a host parameter opens or closes.
  virtual void beginHostEdit(uint32_t hostIndex) = 0;
  virtual void endHostEdit(uint32_t hostIndex) = 0;
  // Asks the host to show the editor at the new scaled size; false here.
  virtual bool requestWindowResize(int32_t width, int32_t height) { return false; }
  // A queued event of kind 0 (nothing here) and of kind 1 (sets the host parameter of
  // the index from the audio thread; other indexes are ignored).
  virtual void onHostEvent(const CAudioHostEvent& event) {}
  virtual void onHostParamEvent(const CAudioHostEvent& event);
  // Tells the instance's editors through the instance's editor link (its audio
  // interface base); nothing when the instance has none.
  virtual void notifyEditors(CEditorNotice notice);

  // ---- the block loop (CAudioWrapperBlock.cpp) --------------------------------------
  // Appends an event (any order; the storage grows by n + n*10/16 + 1 when full) and
  // numbers it by its arrival.
  void queueHostEvent(const CAudioHostEvent& event) {
    if (CAudioHostEvent* e = events.append(event)) e->arrival = static_cast<uint32_t>(events.count - 1);
  }
  // Room for n events, so that queueing allocates nothing on the audio thread.
  void reserveHostEvents(int32_t n) { events.ensure(n); }
  // Host channel counts (main plus side-chain inputs, outputs, side-chain inputs):
  // written under the environment's spin lock, with the configuration-changed flag,
  // only when one differs; true then.
  bool setChannelCounts(uint32_t inputs, uint32_t outputs, uint32_t sidechains);
  // One host block: main input and output channel buffers as the host gives them
  // (null channel pointers read as silence or noise; null output pointers are
  // skipped), n samples. The side-chain buffers, counts and formats come from the
  // fields. Empties the event queue. A call of no samples (n <= 0) is a host's flush of
  // parameter changes: every queued event is dispatched at once, whatever its offset,
  // so that nothing waits in the queue for a later block.
  void processBlock(const void* const* inputs, void* const* outputs, int32_t n);
  // The flush on its own, for a host call that brings events but no buffers.
  void flushHostEvents() { processBlock(nullptr, nullptr, 0); }
  // When the channel configuration changed: tells the editors and gives the input tap
  // the layout of the input channel count at the environment's rate. Rare: out of the way
  // of the block loop.
  BVK_COLD void applyChannelConfig();
  // One silent sample through the graph, without host buffers.
  void processPrimingSample();
  // Its part after the events: the queued values, a sample of silence on every input
  // channel, the graph run (on a changed channel configuration it rebuilds itself).
  void runSilentSample();
  // n silent samples as the input tap's blocks, one per input channel.
  void feedSilence(uint32_t n);
  // What prepareGraph left for reserveForResamplers: the count of blocks the pass needs
  // (twice its peak and 16 more), the largest block size the pool holds them of, and
  // the parameters of the resamplers' modes and host levels.
  std::mutex reserveMutex;
  uint32_t reserveCount = 0;
  uint32_t reservedBytes = 0;
  uint32_t reserveInputs = 0;  // the input channels reserveCount was made for
  // Set by pauseProcessing, taken by the next start (reset) or resume (kept); the
  // threads that start and stop processing only.
  bool pausedState = false;
  // Set where the graph's state is kept across a change of channels (keepStateOnTrial),
  // taken by the next host block with samples (settleKeptState); cleared by a start or
  // a stop.
  std::atomic<bool> stateOnTrial{false};
  CArray<CAudioParam*> resamplerModes;
  CArray<CAudioParam*> resamplerHostModes;
  // After the priming sample of startProcessing: every node makes what it would
  // otherwise take from the system heap on the audio thread (spare modules for smooth
  // updates, timed flags), and the block pool holds enough blocks of the largest size a
  // sub-block can take at the graph's highest rate, so that processing touches no
  // system heap whatever the block sizes. A higher oversampling factor is made ready
  // when it is asked for: before a change of a resampler's parameters reaches the audio
  // thread, the writer's thread gives the pool blocks of the size of the resamplers'
  // highest factor (reserveForResamplers, a queue hook of the collector).
  void prepareGraph();
  static void reserveForResamplers(void* wrapper, CAudioParam* param, const CAudioParamChange& change);
  // A full sub-block of silence through the prepared graph, its state then reset and the
  // song time put back, so that the host's first block finds the graph's code, tables
  // and blocks in the caches instead of fetching them on the audio thread.
  void warmUpGraph();
  // startProcessing first runs what a pause left for it (the silent sample and the
  // reset of stopProcessing), so that a start after a pause begins as after a stop.
  void startProcessing();
  void stopProcessing();
  // Processing stops as stopProcessing stops it (the editors told so), but the graph
  // keeps its state: the silent sample and the reset wait for the next start.
  // resumeProcessing takes processing up again from the state as the pause left it
  // (nothing runs through the graph: a change of channels or routing made meanwhile is
  // applied by the next host block, at its start), startProcessing resets it first.
  // After a stop, or while processing runs, resumeProcessing is startProcessing.
  BVK_COLD void pauseProcessing();
  BVK_COLD void resumeProcessing();
  // A state kept across a change of channels (a resume, or the host's switch-off and
  // switch-on of the running instance with the side-chain changed meanwhile) stays only
  // when the music goes on: the host adapter tells the next block with samples whether
  // it continues the one before (settleKeptState). keepStateOnTrial readies the memory
  // the change takes (prepareForChannels) and waits for that word.
  BVK_COLD void keepStateOnTrial();
  bool isStateOnTrial() const { return stateOnTrial.load(std::memory_order_relaxed); }
  // On the audio thread, before the block: when the music does not go on, the graph
  // begins afresh as a start after a stop leaves it (beginAfresh).
  BVK_COLD void settleKeptState(bool musicGoesOn);
  // What a stop and a start run through the graph, on the audio thread: a silent sample
  // (the new channels and the queued values take effect), the reset, the start's silent
  // sample. Blocks come from the pool (prepareForChannels gave it more for more
  // channels), modules from the nodes' spares and what else is built from the pooled
  // allocator's spare arena, both made when processing started: no lock, no system heap.
  // The events of the block stay queued for it.
  BVK_COLD void beginAfresh();
  // Before processing takes up again with other channels: the block pool's blocks for
  // them, so that the change the next host block applies takes nothing from the system
  // heap. What the graph's rebuild takes from the pooled allocator comes from its spare
  // arena, made when processing started and topped up by the main loop's flush after
  // each block that took from it (memTopUpSpares), never here: a host may call this on
  // its process thread (Ardour does, between two blocks).
  BVK_COLD void prepareForChannels();
  void setSampleRate(double rate);
  void setOffline(bool flag);
  void setHostTempo(double tempo);
  void setHostRecording(bool flag);
  // A latency change found by the block loop: "host-latency-change" reads 1 until the
  // host's next latency query.
  virtual void onLatencyChanged();
  // Before the host adapter reads the latency.
  void onLatencyQueried();
  // The tail in samples at the environment's rate (rounded half away from zero).
  uint32_t getTailSamples();
  // Steps of the loop.
  void applyParamChanges(bool first, int32_t length);
  void importInput(const void* const* buffers, int32_t length, int32_t offset, bool interleaved, bool is64,
                   int32_t first, int32_t count);
  // importInput for every host but the usual one (floats in a buffer per channel, with the
  // anti-denormal noise): doubles, interleaved buffers, no noise.
  void importOtherInput(const void* const* buffers, int32_t length, int32_t offset, bool interleaved, bool is64,
                        int32_t first, int32_t count);
  // A host channel's block into the input tap's slot of the id (released when there is none).
  void placeInput(double* block, uint32_t id);
  // Rounding of the wrapper's conversions: half away from zero.
  static double roundHalfAway(double v);
  // The sort order of the event queue: ascending offsets (as unsigned numbers), equal
  // offsets in arrival order.
  static bool compareEvents(const CAudioHostEvent& a, const CAudioHostEvent& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.arrival < b.arrival;
  }
  // The event queue in that order (apart from the block loop: most blocks bring at most
  // one event).
  BVK_APART void sortEvents();
  // setChannelCounts for counts that differ from those in force (apart from the block
  // loop, which passes the same counts block after block).
  BVK_APART bool changeChannelCounts(uint32_t inputs, uint32_t outputs, uint32_t sidechains, uint64_t key,
                                     bool packable);

  // ---- state (CAudioWrapperState.cpp) -------------------------------------------------
  // One compressed block "aprs" whose image is the registry's current preset, refreshed
  // from the parameters, followed by the session: the tag "ases", the version, and what
  // the registry's acquireSession writes (the current index, the session bank, the A/B
  // shadow preset). A reader of the preset alone (an earlier build) ignores the session.
  [[nodiscard]] CError* writeState(COutputStream& stream);
  // A saved state: verified, inflated and tested whole before anything changes; a
  // damaged one is refused with an error and changes nothing. A state without the
  // session (written by an earlier build) applies its preset and leaves the session
  // as it is; a part after the preset with another tag is ignored. Only the block is
  // read: what follows it in the stream is not looked at. With apply false the state is
  // read and tested as a load would, and nothing changes.
  [[nodiscard]] CError* readState(CInputStream& stream, bool apply = true);

  // ---- channels and routing (CAudioWrapperRouting.cpp) ---------------------------------
  // The editor link's questions (the counts and the rate under the spin lock).
  uint32_t getInternalChannelCount() override;
  uint32_t getGroupCount() override;
  uint32_t getInputChannelCount() override;
  uint32_t getOutputChannelCount() override;
  uint32_t getSidechainChannelCount() override;
  double getSampleRate() override;
  // An edit gesture of the editor on one element of a parameter: the host's gesture
  // when the element is exported and the wrapper is started.
  void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
  void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
  // Copies the host's channel names into "in-channel-names" as one undo step "Channel
  // label import" (nothing when they are equal).
  void importChannelLabels() override;
  // The registry's routing hook after a preset activation or reset.
  void updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* batch) override;
  void refreshRouting(const CParamUpdateContext& context);
  // Rewrites the routing parameters for the host's layout while they still have the
  // shape this operation writes (force: the host adapter, after new names or a new
  // channel configuration). A single host input before two or more host outputs feeds
  // the first two outputs.
  void updateRoutingNames(bool force, const CParamUpdateContext& context);
  // The name of the host's track or channel.
  void setHostChannelName(const CString& name);
  // The host's channel names (inputs and side-chain), then updateRoutingNames (true).
  void setHostChannelNames(const CStringArray& inputs, const CStringArray& sidechains);
  // Whether the host feeds the side-chain bus, then updateRoutingNames (true) when that
  // changed. While it does not, the default routing keys every channel from its own
  // input, so that the key source "External" falls back to the main input instead of
  // keying from a silent bus.
  void setHostSidechainActive(bool active);

  // ---- editor size and oversampling (CAudioWrapperWindow.cpp) ----------------------------
  // The "ui-scale" setting (1.0 when absent, not a number, or not a positive finite
  // number).
  static double getUIScale();
  void updateWindowSize();
  // The editor's window at a scale: the window-size parameter (the editor's own size at
  // 100 %) times the scale, no smaller than the minimum at that scale; false when the
  // parameter is not defined (the size is then 400 x 300 times the scale).
  bool windowSizeAt(double scale, int32_t& width, int32_t& height);
  bool getMinWindowSize(int32_t& width, int32_t& height);
  bool minWindowSizeAt(double scale, int32_t& width, int32_t& height);
  void setWindowSize(int32_t width, int32_t height);
  void updateOversamplingMode(bool offlineFlag);

 protected:
  // Writes a host fact: through its audio writer when fromAudio, else as an ordinary
  // write (after handing on what the writer still holds for the editor side).
  void writeHostFact(CHostFact& fact, double value, bool fromAudio);
  // True while the engine processes (host facts then come from the audio thread).
  bool isEngineProcessing();

 private:
  void resolveHostFact(CHostFact& fact, const char* path);
  // For readState (CAudioWrapperState.cpp): tries every value of a stored preset on
  // scratch storage of its parameter's format (an error for one that does not read) and
  // cuts values stored for more groups than their parameter has (trimmed is then set).
  [[nodiscard]] CError* checkStoredValues(CAudioPreset& preset, bool& trimmed);
  // The steps of init, in this order.
  // A new object tree from the application, with the product's plug-in object in it.
  [[nodiscard]] CError* createPluginObject();
  // The project's names, channel and group counts, plug-in code, version and tail.
  [[nodiscard]] CError* readProjectFacts();
  // The plug-in's environment, parameter collectors, editor link, host parameter list,
  // controller table and parameter registry.
  [[nodiscard]] CError* findPluginParts();
  // New block pools and the process context over them.
  void makeProcessContext();
  // The host facts' parameters and the project's host options (tempo, recording).
  void bindHostFacts();
  // The main and output processes of the graph.
  [[nodiscard]] CError* makeGraphNodes();
  // The window size parameter, and its listener when the window can be resized.
  void bindWindowSize();
  // The sidechain's and the routing's parameters.
  void bindIoParams();
  // The input tap and the main-to-output link; the host index of every parameter's
  // host-side entries.
  void linkGraphAndHostIndices();
  // The scaled window size of the parameter's values (inside its section), with the
  // minimum; false when the parameter is not defined.
  bool scaledWindowSize(int32_t& width, int32_t& height);
  void dispatchEvent(const CAudioHostEvent& event);
};

}  // namespace bvk
