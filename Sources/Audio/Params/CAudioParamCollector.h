// The parameter collector ("audio:param-collector"): the one object per plug-in
// instance that owns every CAudioParam, finds parameters by path (through the remap
// map where asked), knows the parameter registries, keeps the process-link pool and
// the shared parameters, and hands applied changes to the audio thread.
//
// Hand-over. A write, made on any thread but the audio thread, is applied to the
// parameter's values at once and queued as a copy (CAudioParamChangeNode) under the
// audio environment's spin lock; while the engine is not processing (nobody empties
// the queue) a change merges into the last queued node of its parameter and group,
// while it processes every change is appended in order. At the start of each
// sub-block the block loop takes the whole queue (takeChangeList, one spin-lock hold),
// applies it without a lock (applyChangeList: audio values and the process links'
// flags) and hands the spent nodes back (recycleChangeList); writers free them on
// their next queueing. applyQueuedChanges does the three.
//
// Host notifications. Exported parameters queue (bridge, index, value) entries while
// a write or registry section is open; endUpdate delivers them on the thread that
// ends the outermost section, with no lock of the collector held. A thread whose own
// outermost section ends delivers what it queued itself at once, also while another
// thread holds a section of the collector (the main loop's flush, say): a host that
// switches the program and then sets a value hears of the program's values before its
// own call returns, never after its newer value. An entry that names the element's
// current value is delivered with the value it holds then, so that a notification
// delivered late never reports a value that a newer write replaced.
//
// Writes from the audio thread (host automation, host facts): a CAudioParamAudioWriter
// writes the audio values and marks the links at once, without locks or system-heap
// calls, and leaves the value in an atomic slot; a main-loop timer of the collector
// (flushDeferredWrites) writes it on the editor side later, through the ordinary write,
// so that listeners, filters, shared parameters and host notifications run on the
// main loop rather than on the audio thread. Only the latest value of a slot is
// written there; the audio side has seen every one. The same timer saves the items of
// the shared parameters (CSharedParam), so that no settings file is written, and no
// other instance's parameter is locked, inside a parameter's write section.
//
// The flush timer runs only while work waits: an instance at rest costs the machine no
// wake-up. requestFlush (any thread, the audio thread too) marks the work and, unless
// the timer is armed, raises the collector's main-loop trigger (a flag and, once, a
// non-blocking eventfd write); the trigger arms the timer on the main loop, and it is
// disarmed after flushLingerTicks ticks in a row found nothing to flush (so that work
// coming every block, host automation, keeps it armed instead of raising the trigger
// again and again). The "armed" flag and the pending
// flag are written and read in opposite orders on the two sides, so that a request
// either finds the timer armed or raises the trigger again.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeList.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"
#include "Platform/CMainLoop.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CAudioEnv;
class CAudioExtParamHostBridge;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamRegistryBase;
class CAppData;

// One element of one group of a parameter that the audio thread writes.
class CAudioParamAudioWriter {
 public:
  CAudioParam* param = nullptr;
  uint32_t group = 0;
  int32_t element = 0;
  CAudioParamCollector* registeredWith = nullptr;
  std::atomic<double> pendingValue{0.0};
  std::atomic<uint32_t> pending{0};
  uint8_t queuedAdd = 0;  // its registration waits for the flush (guarded by the collector's spinLock)

  CAudioParamAudioWriter() = default;
  virtual ~CAudioParamAudioWriter() = default;
  CAudioParamAudioWriter(const CAudioParamAudioWriter&) = delete;
  CAudioParamAudioWriter& operator=(const CAudioParamAudioWriter&) = delete;

  // Audio thread: the audio value of an input (the input itself by default); false
  // when the audio values are not to be written.
  virtual bool audioValueOf(double input, double& value) const {
    value = input;
    return true;
  }
  // Main loop: writes an input on the editor side, without handing it to the audio
  // side again (by default the audio value as element `element` of `group`, this
  // writer as sender).
  virtual void applyDeferred(double input);
};

class CAudioParamCollector : public CObject, public CUpdateNotifier {
 public:
  class CSharedParam;
  struct CPendingEntry {
    CAudioExtParamHostBridge* bridge;
    uint32_t index;
    double value;
    const std::atomic<double>* current;  // the value to deliver, read then (null: value)
    const void* thread;                  // the queueing thread's mark
  };
  using CPendingBatch = CArray<CPendingEntry, 2 * sizeof(CPendingEntry)>;
  struct CRemapEntry {
    CString newPath;
    int32_t useCount = 0;
  };
  static constexpr int32_t linkChunkSize = 256;
  // Period of the main-loop timer that writes the audio thread's values while it is
  // armed.
  static constexpr double flushPeriod = 0.01;
  // Ticks in a row with nothing to flush after which the timer is disarmed.
  static constexpr int32_t flushLingerTicks = 10;
  // The key the collector files a parameter's listeners under and notifies a change of
  // the parameter with: the parameter's address.
  static int64_t listenKeyOf(const CAudioParam* param) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(param));
  }

  uint8_t bound = 0;
  CAudioEnv* env = nullptr;
  CAudioParamChangeList queue;  // guarded by the environment's spin lock
  // Set under that lock whenever the queue gets nodes, cleared when it is taken: the
  // block loop takes the lock only when there is something to take.
  std::atomic<bool> queued{false};
  using CQueueHook = void (*)(void* context, CAudioParam* param, const CAudioParamChange& change);
  struct CQueueHookEntry {
    CAudioParam* param;
    CQueueHook hook;
    void* context;
  };
  std::mutex hookMutex;  // the hooks; held while one runs
  CArray<CQueueHookEntry> queueHooks;
  CAudioParamChangeList spent;  // guarded by the same: nodes the audio thread is done with
  std::recursive_mutex paramMutex;  // the parameter map, the registry map and list, the remap map
  std::recursive_mutex filterMutex;  // the write sections of every parameter a filter reads or writes
  CPoolStringMap<CAudioParam> params;
  CPoolIntMap<CArray<CAudioParamRegistryBase*>> registriesByLength;
  CArray<CAudioParamRegistryBase*> registryList;
  CSpinLock poolLock;  // the link pool and every parameter's link list
  CArray<CAudioProcessLink*> linkChunks;
  int32_t linkCount = 0;
  CAudioProcessLink* freeLinks = nullptr;
  CPendingBatch* pending = nullptr;  // guarded by spinLock
  int32_t registrySections = 0;      // guarded by spinLock
  int32_t writeSections = 0;         // guarded by spinLock
  CSpinLock spinLock;
  CPoolStringMap<CRemapEntry> remaps;
  CArray<CSharedParam*> sharedParams;
  std::recursive_mutex writerMutex;  // the audio writers and the timer; held while writers are flushed
  CArray<CAudioParamAudioWriter*> writers;
  std::recursive_mutex sharedMutex;  // the shared parameters' array; held while their items are saved
  std::atomic<uint32_t> writesPending{0};
  std::atomic<uint32_t> ignoredAudioValues{0};  // dropped on the audio thread, logged by the flush
  uint64_t flushTimer = 0;  // guarded by writerMutex; 0 while disarmed
  int32_t idleFlushTicks = 0;  // guarded by writerMutex
  // Set on the main loop while the flush timer runs (see the head of this file).
  std::atomic<bool> flushArmed{false};
  CMainLoopTrigger flushTrigger;
  // For tests: called in the flush timer's tick that found nothing to flush for the last
  // time, just before it disarms. A request made there still finds the timer armed and
  // raises nothing: only the tick's look after disarming sees it.
  void (*beforeFlushDisarm)(void* data) = nullptr;
  void* beforeFlushDisarmData = nullptr;
  // Filters whose attaching or destruction waits for the flush (queued by graph nodes
  // made or destroyed on the audio thread); guarded by spinLock.
  CAudioParamFilter* deferredFilters = nullptr;
  CAudioParamFilter* deferredFiltersTail = nullptr;
  // Graph edits on the audio thread (CAudioGraphEditLock) count themselves here while
  // they hold paramMutex; a parameter created meanwhile is offered to the registries
  // by the next flush instead of at once. Guarded by paramMutex.
  int32_t audioEditDepth = 0;
  // Registrations of nodes made on the audio thread that wait for the flush; guarded
  // by spinLock.
  struct CDeferredRegistration;
  CDeferredRegistration* deferredRegs = nullptr;
  CDeferredRegistration* deferredRegsTail = nullptr;

  CAudioParamCollector();
  ~CAudioParamCollector() override;

  // Resolves "env"; clears the bound flag and the registry-section count.
  [[nodiscard]] CError* init() override;
  // Stops the flush timer, then the object part.
  [[nodiscard]] CError* release() override;

  // ---- parameters -----------------------------------------------------------------
  // Never null: the parameter is created on first use (and offered to the registries
  // once the collector is bound).
  CAudioParam* getParam(const CString& path);
  // Follows the remap map, then getParam. A chain that comes back to a path stops
  // there: the parameter of the repeated path is returned and an error is given
  // (logged when error is null).
  CAudioParam* getRemappedParam(const CString& path, CError** error = nullptr);
  // True when the remap map sends the path to a different path.
  bool isRemapped(const CString& path);
  // A process node's remapping: the entry of the old path takes the new path and one
  // more use; removeRemap drops a use and the entry with its last one.
  void addRemap(const CString& oldPath, const CString& newPath);
  void removeRemap(const CString& oldPath);

  // ---- registries ---------------------------------------------------------------------
  void addRegistry(CAudioParamRegistryBase* registry);
  void removeRegistry(CAudioParamRegistryBase* registry);
  CAudioParamRegistryBase* findRegistry(const CString& fullName);
  // Once: offers every parameter to the registries, then tells them binding is done.
  void bindParams();

  // ---- shared parameters --------------------------------------------------------------
  void callSharedParam(const CString& path, CAppData* store, const CString& itemName);

  // ---- the hand-over to the audio thread -------------------------------------------
  void queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow);
  // Hands a batch over as one: the batch is left empty. A group of which a newer
  // change was handed over before (written on another thread meanwhile) has its
  // current values queued after the batch (queueCurrentValues), so that the audio side
  // ends with what the parameter holds.
  void mergeChangeList(CAudioParamChangeList* batch);
  // Queues a group's current values, inside a write section of the parameter; group
  // 9999: the whole value (format and base row, then every group).
  void queueCurrentValues(CAudioParam* param, uint32_t group);
  // Audio thread: takes the queue (out must be empty) under the environment's lock.
  void takeChangeList(CAudioParamChangeList& out);
  // Audio thread: writes every node into its parameter's audio values and marks the
  // links it concerns. Takes no lock.
  void applyChangeList(CAudioParamChangeList* list);
  // Audio thread: hands applied nodes back; they are freed by the next writer.
  void recycleChangeList(CAudioParamChangeList& list);
  // Audio thread: take, apply, hand back.
  void applyQueuedChanges();
  // A hook called on the writer's thread before a change of the parameter is queued for
  // the audio thread (so that what the change will need there can be made ready
  // first). For parameters that the audio thread never writes itself. Hooks are added
  // while no block loop runs and removed by their context's owner before it goes.
  void addQueueHook(CAudioParam* param, CQueueHook hook, void* context);
  void removeQueueHooks(void* context);
  // Whether changes wait for the audio thread (under the environment's lock).
  bool hasQueuedChanges();
  // Whether changes of stored values wait (of storable or persistent parameters: what a
  // preset, a state or the user's settings hold), leaving out the count of parameters
  // given (null entries allowed). Changes of parameters that are not stored (host facts,
  // monitoring switches) do not count.
  bool hasQueuedStoredValues(CAudioParam* const* except, int32_t count);
  // Frees every node of a list (the caller owns the header).
  static void freeChangeList(CAudioParamChangeList* list);
  // Writes a record into the audio values and marks the links (apply-now, the audio
  // thread).
  static void applyToAudio(CAudioParam* param, const CAudioParamChange& change);
  // Sets the dirty flag and group mask of every link of the parameter that the
  // change (group, elements first .. first + count) concerns.
  static void markLinks(CAudioParam* param, const CAudioParamChange& change);

  // ---- sections and host notifications ------------------------------------------------
  void beginWriteSection();
  void beginRegistrySection();
  // kind 0: a write section ends; kind 1: a registry section ends.
  void endUpdate(int32_t kind);
  // Queues a notification on the calling thread; with current, the value delivered is
  // the one it holds at the delivery.
  void addPendingNotification(CAudioExtParamHostBridge* bridge, uint32_t index, double value,
                              const std::atomic<double>* current = nullptr);

  // ---- process links --------------------------------------------------------------------
  CAudioProcessLink* takeLink();  // under poolLock
  void returnLink(CAudioProcessLink* link);  // under poolLock

  // ---- writes from the audio thread ---------------------------------------------------
  // Any thread but the audio thread.
  void registerAudioWriter(CAudioParamAudioWriter* writer);
  // Before the writer goes; waits for a flush that is running. A collector that goes
  // first forgets its writers (their registeredWith becomes null).
  void unregisterAudioWriter(CAudioParamAudioWriter* writer);
  // Writers that graph nodes own, which are made and destroyed on the audio thread too.
  // addAudioWriter registers the writer at once, or with defer (the audio thread) in
  // the next flush. releaseAudioWriter gives it up: it is unregistered and deleted
  // (through its virtual destructor) at once, or with defer or while its registration
  // still waits in the next flush; the collector's destructor deletes what is left.
  void addAudioWriter(CAudioParamAudioWriter* writer, bool defer);
  void releaseAudioWriter(CAudioParamAudioWriter* writer, bool defer);
  // Audio thread: writes the writer's element of the audio values (filling missing
  // elements from the base row), marks the links and leaves the input for the flush.
  void writeFromAudio(CAudioParamAudioWriter* writer, double input);
  // Any thread, the audio thread too (no lock, no allocation): something waits for the
  // next flush, which runs within a flush period.
  void requestFlush() {
    writesPending.store(1);
    if (!flushArmed.load()) flushTrigger.raise();
  }
  // Audio thread: a host value that was not a number was dropped; the next flush logs
  // how many were.
  void noteIgnoredAudioValue() {
    ignoredAudioValues.fetch_add(1, std::memory_order_relaxed);
    requestFlush();
  }
  // Main loop (the timer; tests call it directly): writes every pending input, then
  // saves the shared parameters' pending items. When it returns, everything asked for
  // before the call is written, also by a flush that ran on another thread.
  void flushDeferredWrites();
  // Enters the flush trigger in the main loop unless it is (any thread but the audio
  // thread; init does it): from then on a request from any thread arms the flush.
  void ensureFlushTrigger();
  // Main loop: the trigger arms the flush timer; a tick flushes and disarms it when
  // nothing new came meanwhile.
  void armFlushTimer();
  void onFlushTick();

  // ---- parameter filters of graph nodes --------------------------------------------------
  // Audio thread (or any): the next flush attaches the filter (bindProcess). Attaching
  // takes parameter write sections and writes through the full write path, which the
  // audio thread must not do.
  void deferFilterAttach(CAudioParamFilter* filter);
  // The owner gives the filter up: destroyed now, unless it is queued or `defer` is set
  // (the audio thread), in which case the next flush destroys it.
  void releaseFilter(CAudioParamFilter* filter, bool defer);
  // Main loop (the flush): attaches and destroys the queued filters, in queueing order.
  void runDeferredFilters();

  // ---- parameters registered by graph edits on the audio thread ---------------------
  // A node made on the audio thread registers its parameters without the write path:
  // the audio values of a parameter that has none take the definition's defaults at
  // once (no lock, pooled memory), and giving the parameter its information (setInfo,
  // which opens a write section and hands the defaults over) is left to the next
  // flush. Likewise a shared parameter is begun by the flush (it loads a settings
  // item), and a parameter created inside the edit is offered to the registries there.
  // Audio thread; each call takes the spin lock once.
  void deferParamInfo(CAudioParam* param, const CAudioParamInfo* info);
  void deferSharedParam(const CString& path, CAppData* store, const CString& itemName);
  // True while the calling thread's graph edit holds paramMutex (see audioEditDepth).
  bool isInAudioGraphEdit();
  // Main loop (the flush): runs the queued registrations in queueing order.
  void runDeferredRegistrations();

 private:
  struct COvertaken {
    CAudioParam* param;
    uint32_t group;
  };
  void runQueueHooks(CAudioParam* param, const CAudioParamChange& change);
  // Under spinLock: the pending entries the calling thread queued, taken out of the
  // pending batch (null when it queued none).
  CPendingBatch* takeOwnPending();
  // Under the queue's lock: notes a node's change number as handed over; false when a
  // newer change of what the node writes was handed over before it.
  static bool noteHandedOver(CAudioParamChangeNode* node);
  void offerParam(CAudioParam* param);
  void queueRegistration(CDeferredRegistration* reg);
  void rebuildRegistryList();
  void growLinkPool();
};

}  // namespace bvk
