// The visualisation collector ("audio:viz-collector"): one per plug-in instance,
// between the producers of visualisation records on the audio thread (the meter
// modules) and the editors that show them.
//
// - A source per name: a producer looks its source up once (getSource) and posts every
//   record to it (postVizData); the collector owns the record from then on.
// - Listeners: the instance's own editors ("listen-viz" / "unlisten-viz" through
//   addClient / releaseClient, applied at the next host block) and other instances
//   watching through an export slot. While a source has at least one listener its
//   parameter "<source name>-enable" is 1, otherwise 0; the description binds the
//   producing meter's bypass state to it.
// - Records of a source with local listeners wait, at most maxPendingRecords per
//   source (the newest), until the next "request-viz-data" (writeVizData); records of a
//   source nobody listens to are deleted at once.
// - With a non-empty "export-slot-param" the collector takes part in the export slots
//   (CAudioVizSlotManager): it claims the slots its channel groups name, queues records
//   for the instances that watch, and reads what the slots it watches hold.
//
// The block loop's part, at the first sub-block of every host block:
//
//   env->spinLock.lock();
//   ...block end time, visualisation rate...
//   CAudioVizCollector::CListenerChangeList* changes = viz->takeListenerChanges();
//   const bool exportChanged = viz->takeExportParamChanged();
//   env->spinLock.unlock();
//   ...take and apply the queued parameter changes (CAudioParamCollector)...
//   viz->audioUpdate(changes, exportChanged);
//   CAudioVizCollector::freeListenerChanges(changes);
//
// Updated after the block's parameter changes, a source that switches on has its
// "-enable" value in that very block; updated before them, a parameter made by the
// first listen gets its format in that block and its value in the next one.
//
// "-enable" values. The audio thread never takes a parameter's lock: it writes the
// parameter's audio values at once (CAudioParamCollector::writeFromAudio) and the
// parameter collector's main-loop flush writes the value the editor and the host see.
// The parameter is looked up, and given the enable definition's information when it
// has none, off the audio thread before its first value is written: by addClient, or,
// for a source that gains listeners only through an export slot, by the next flush
// (the audio thread asks for it and writes the value at a later block).
//
// Locks: the environment's spin lock (listener change list, export flag, block end
// time, requested rate), the sources lock, the records lock and the remote lock are
// spin locks held for a swap, a lookup or an append; records are deleted after the lock
// is released. The collector mutex (never on the audio thread) guards the remote
// listens and the reading of export slots. No two of these locks are held together.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CAudioEnv;
class CAudioParam;
class CAudioParamAudioWriter;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizSlotManager;
class COutputStream;
class CVizSlot;
class CWriteSeqBuffer;

class CAudioVizCollector : public CObject, public CUpdateNotifier {
 public:
  static constexpr int32_t groupCount = 8;
  // Records kept per source until the editor asks for them.
  static constexpr int32_t maxPendingRecords = 1024;
  static constexpr uint32_t noGeneration = 0xFFFFFFFF;

  // One source; its address stays valid while the collector lives.
  class CSource {
   public:
    CAudioVizCollector* collector = nullptr;
    // The counts below belong to the audio thread.
    uint32_t totalListeners = 0;
    uint32_t exportedListeners = 0;
    uint32_t groupListeners[groupCount] = {};
    const CString* name = nullptr;  // the key of the collector's sources map
    // Writer of "<name>-enable" into the audio values; published once prepared.
    std::atomic<CAudioParamAudioWriter*> enableWriter{nullptr};
    std::atomic<uint32_t> wantsWriter{0};  // the audio thread asks the main loop to prepare it
    // The audio thread's "-enable" value still to be written (enableQueued set while
    // the source is on the collector's list of such sources).
    double enableValue = 0.0;
    uint8_t enableQueued = 0;
    CSource* nextQueued = nullptr;
  };

  struct CListenerChange {
    CSource* source;
    int32_t delta;
  };
  using CListenerChangeList = CArray<CListenerChange, 4 * sizeof(CListenerChange)>;

  // Records of one source, oldest first, chained by their next links.
  struct CRecordList {
    CAudioVizData* first = nullptr;
    CAudioVizData* last = nullptr;
    int32_t count = 0;
  };
  // Source address -> pending records.
  using CPendingRecords = CPoolAddrMap<CRecordList>;

  struct CRemoteListen {
    uint32_t slot;
    int32_t count;  // a net change while pending
  };
  using CRemoteListenArray = CArray<CRemoteListen>;
  using CRemoteListenMap = CPoolStringMap<CRemoteListenArray>;

  // What the export-slot parameter and the name parameters' listeners call.
 private:
  void onExportSlotParamChanged();
  // A name parameter changed: the names are rebuilt on the main loop, outside the write
  // section of the parameter that changed.
  void onNameParamChanged();

 public:
  using CExportSlotParamListener =
      COwnerUpdateListener<CAudioVizCollector, &CAudioVizCollector::onExportSlotParamChanged>;
  using CNameParamListener = COwnerUpdateListener<CAudioVizCollector, &CAudioVizCollector::onNameParamChanged>;

  // ---- export slots ----------------------------------------------------------------
  CAudioVizSlotManager* slotTable = nullptr;
  std::recursive_mutex collectorMutex;
  uint32_t namesGenerationSeen = noGeneration;  // collector mutex
  uint32_t claimGenerationSeen = 0;             // audio thread
  int32_t slotNumbers[groupCount];              // audio thread: the slot each group uses, -1 for none
  CVizSlot* ownedSlots[groupCount] = {};        // audio thread
  int32_t ownedCount = 0;                       // audio thread
  bool exportParamChanged = true;               // environment's spin lock
  int32_t handedSlots[groupCount];              // environment's spin lock: the parameter's slot numbers
  int32_t wantedSlots[groupCount];              // audio thread: taken with the flag
  uint32_t clientId = 0;
  bool claimFailed = false;                     // audio thread
  std::atomic<uint32_t> namesDirty{0};
  CRemoteListenMap* pendingRemote = nullptr;    // remote lock
  CSpinLock remoteLock;
  CRemoteListenMap remoteListens;               // collector mutex
  CExportSlotParamListener* exportSlotListener = nullptr;
  CAudioParam* exportSlotParam = nullptr;
  CAudioParam* groupNamesParam = nullptr;
  CAudioParam* instanceNameParam = nullptr;
  CAudioParam* hostTrackNameParam = nullptr;
  CAudioParam* optParam1 = nullptr;
  CAudioParam* optParam2 = nullptr;
  CNameParamListener* nameListeners[5] = {};

  // ---- the collector -------------------------------------------------------------------
  CAudioParamDef* enableDef = nullptr;
  CAudioEnv* env = nullptr;
  CAudioParamCollector* paramCollector = nullptr;
  CListenerChangeList* listenerChanges = nullptr;  // environment's spin lock
  CSpinLock sourcesLock;
  CPoolStringMap<CSource> sources;
  CSpinLock recordsLock;
  CPendingRecords* pendingRecords = nullptr;  // records lock
  // The collector's work on the parameter collector's main-loop flush (a writer of no
  // parameter): preparing the "-enable" parameters the audio thread asked for, and
  // rebuilding the slot names.
  CAudioParamAudioWriter* flushWork = nullptr;
  CSource* queuedEnables = nullptr;  // audio thread: sources whose "-enable" value waits

  CAudioVizCollector();
  ~CAudioVizCollector() override;

  // Finds "audio.param-enable-viz" in the shared tree, "env" and "param-collector";
  // with "export-slot-param" joins the export slots.
  [[nodiscard]] CError* init() override;
  // Detaches the parameter listeners, gives back the owned slots and the names, and
  // leaves the parameter collector's flush.
  [[nodiscard]] CError* release() override;

  // ---- producers (audio thread) ----------------------------------------------------
  // The source of the name, created on first use (pooled memory, spin lock only).
  CSource* getSource(const CString& name);
  // Takes over the record (group index 0..7; any other group index is deleted).
  void postVizData(CSource* source, CAudioVizData* record);

  // ---- the editor link (its message thread) ----------------------------------------
  // One more or one less listener of the instance's own editor, from the next host
  // block on. addClient also prepares the source's "-enable" parameter.
  void addClient(CSource* source) { queueListenerChange(source, 1); }
  void releaseClient(CSource* source) { queueListenerChange(source, -1); }
  // A listener of the instance's editor watching a source in export slot 0..47 (other
  // numbers are no slot and change nothing).
  void listenViz(uint32_t slot, const CString& name) { changeRemoteListen(slot, name, 1); }
  void unlistenViz(uint32_t slot, const CString& name) { changeRemoteListen(slot, name, -1); }
  // The "viz-data" payload: block end time, a section per source with pending
  // records, a section per record taken from export slots, u32 0. Stores the rate as
  // the environment's requested visualisation rate. Notifies key 0 when the export
  // slot names changed since the last payload.
  [[nodiscard]] CError* writeVizData(COutputStream& out, double requestedRate);
  // The "export-slot-names" payload (u32 0 without export slots).
  [[nodiscard]] CError* writeExportSlotNames(COutputStream& out);

  // ---- the block loop ----------------------------------------------------------------
  // Both with the environment's spin lock held by the caller (inline: every host block
  // asks, and mostly there is nothing).
  CListenerChangeList* takeListenerChanges() {
    CListenerChangeList* taken = listenerChanges;
    listenerChanges = nullptr;
    return taken;
  }
  bool takeExportParamChanged() { return slotTable && exportParamChanged && takeExportParamChange(); }
  // Audio thread, first sub-block of each host block, after the lock is released (inline
  // where there is nothing to do: no export slots, no listener change, no enable value
  // waiting).
  void audioUpdate(CListenerChangeList* changes, bool exportParamChangedFlag) {
    if (slotTable || changes || queuedEnables) applyAudioUpdate(changes, exportParamChangedFlag);
  }
  static void freeListenerChanges(CListenerChangeList* changes) {
    if (changes) deleteListenerChanges(changes);
  }
  // The wrapper's reset path (processing stopped): drops pending and exported records.
  void flush();

  // ---- internals -------------------------------------------------------------------------
  // Applies a change of a source's listeners (group 0..7 for exported listeners, -1
  // for the instance's own) and switches "-enable" when the source turns on or off.
  void changeSourceRefs(CSource* source, int32_t delta, int32_t group);
  // Off the audio thread: the source's "-enable" parameter and its writer.
  void prepareEnable(CSource* source);
  // Main loop: prepares the sources the audio thread asked for.
  void prepareWantedSources();
  // Export slots.
  void updateExportSlots();
  void updateExportSlotNames();
  void readSlotNumbers(int32_t out[groupCount]);
  void requestFlushWork();

 private:
  void initExport(const CString& slotParamPath);
  void queueListenerChange(CSource* source, int32_t delta);
  void changeRemoteListen(uint32_t slot, const CString& name, int32_t delta);
  void queueEnableWrite(CSource* source, double value);
  void writeQueuedEnables();
  void exportAudioUpdate(bool exportParamChangedFlag);
  bool takeExportParamChange();
  void applyAudioUpdate(CListenerChangeList* changes, bool exportParamChangedFlag);
  static void deleteListenerChanges(CListenerChangeList* changes);
  void applySlotListeners(int32_t group, CVizSlot* slot);
  void changeSlotSourceRefs(CVizSlot* slot, int32_t group, int32_t sign);
  // Reads the records waiting for this instance in the slots it watches and writes a
  // section per record; true when the slot names changed since the last payload.
  bool writeSlotSections(COutputStream& out, CWriteSeqBuffer& scratch);
  void mergePendingRemote();
  static void deletePending(CPendingRecords* pending);
};

}  // namespace bvk
