// Export slots: the process-wide table of 48 numbered slots through which the editor
// of one plug-in instance shows the visualisation records of another instance loaded
// in the same process.
//
// An exporting instance's visualisation collector claims a slot per channel group
// (the slot's owner), registers a display name for it and queues in it, per source
// name, the records of the sources that other instances watch. A viewing instance's
// collector announces its listeners in the slot (pending listener counts, taken by the
// owner at its next host block) and, at each "request-viz-data", takes the queued
// records it has not taken yet. An item leaves its queue once every expected reader
// has taken it, when it is 0.75 s older than the exporter's song time, when the source
// loses its last exported listener, or when the slot is released or flushed.
//
// Locks. The owner's audio thread uses the slots too, so every lock a slot has is a
// spin lock held for a pointer swap or a short walk of one queue:
// - record lock: the owner, the queues and the reference counts of queued records;
// - listener lock: the pending listener counts.
// The table mutex (never taken on an audio thread) guards the slot names; the names
// generation is atomic so that the audio thread can read it. The listener counts of a
// slot are touched only by its owner (handed from one owner to the next through the
// record lock of the claim). Lock order: a collector's mutex, then the table mutex or
// one slot's lock; the table mutex and a slot's locks are never held together.
//
// Slot numbers outside 0..47 name no slot: every operation that takes one ignores them.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"
#include "Platform/CSpinLock.h"

namespace bvk {

class CAudioVizData;
class CError;
class COutputStream;

// A display name that one collector registered for a slot.
struct CVizSlotName {
  uint32_t clientId = 0;
  CString name;
};

// One queued record.
struct CVizSlotItem {
  double time = 0.0;                    // exporter's song time when it was queued
  CAudioVizData* record = nullptr;      // the item owns one reference
  CArray<uint32_t, 64> takenBy;         // client ids of the viewers that took it (16 inline)
  uint32_t expected = 0;                // exported listeners of the source's group when queued
  CVizSlotItem* next = nullptr;         // newer
  CVizSlotItem* previous = nullptr;     // older
};

// A queue of one source name: first = oldest, last = newest.
struct CVizSlotQueue {
  CVizSlotItem* first = nullptr;
  CVizSlotItem* last = nullptr;
};

using CVizSlotQueueMap = CPoolStringMap<CVizSlotQueue>;
// Source name -> listeners (or a net change of listeners).
using CVizListenerCounts = CPoolStringMap<int32_t>;

class CVizSlot {
 public:
  static constexpr uint32_t noOwner = 0xFFFFFFFF;

  CSpinLock recordLock;
  CSpinLock listenerLock;
  CVizListenerCounts* pendingListeners = nullptr;  // listener lock; taken whole by the owner
  CVizListenerCounts* listenerCounts = nullptr;    // the owner's audio thread; kept for the next owner
  uint32_t owner = noOwner;                        // record lock
  CArray<CVizSlotName*> names;                     // the table mutex; the first one is shown
  CVizSlotQueueMap* queues = nullptr;              // record lock; created on demand

  CVizSlot() = default;
  ~CVizSlot();
  CVizSlot(const CVizSlot&) = delete;
  CVizSlot& operator=(const CVizSlot&) = delete;

  // Unlinks the queue of the name and returns its items, oldest first, chained by
  // `next` (null when there is none). The caller holds the record lock and releases
  // the chain after unlocking it (CAudioVizSlotManager::releaseChain).
  CVizSlotItem* dropQueue(const CString& name);
};

class CAudioVizSlotManager {
 public:
  static constexpr int32_t slotCount = 48;
  // Items older than this many seconds of the exporter's song time are purged.
  static constexpr double maxItemAge = 0.75;

  std::recursive_mutex tableMutex;
  std::atomic<uint32_t> namesGeneration{0};  // advanced whenever the name a slot shows may have changed
  CVizSlot slots[slotCount];
  uint32_t lastClientId = 0;  // guarded by the process-wide mutex

  CAudioVizSlotManager() = default;
  ~CAudioVizSlotManager() = default;
  CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
  CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

  static bool isSlotNumber(int64_t slot) { return slot >= 0 && slot < slotCount; }

  // The process's table (created on first use) and a new client id (1, 2, ...).
  static CAudioVizSlotManager* join(uint32_t& clientId);
  // Destroys the process's table (the load-time teardown; no collector may use it any
  // more). The next join creates a new one.
  static void destroyTable();

  // ---- ownership (the owner's audio thread, or any thread while it does not run) --
  // The slot when it was free (it now belongs to the client); null otherwise.
  CVizSlot* claimSlot(int32_t slot, uint32_t clientId);
  // Frees a slot the client owns and releases its queued items; advances the names
  // generation so that instances waiting for the slot try again. With removeName (not
  // on an audio thread) the client's name entry of the slot goes too. A slot the
  // client does not own is left alone (its name entry too).
  void releaseSlot(int32_t slot, uint32_t clientId, bool removeName);

  // ---- records (the owner's audio thread) ------------------------------------------
  // Queues the record (one reference passes to the new item) as the newest of the
  // name's queue.
  void postRecord(CVizSlot* slot, const CString& name, CAudioVizData* record, uint32_t expected, double time);
  // Releases the items that are more than maxItemAge older than now.
  void purgeOld(CVizSlot* slot, double now);
  // Releases every item of every queue of a map taken from the slot, and the map.
  void releaseItems(CVizSlot* slot, CVizSlotQueueMap* taken);
  // Releases a chain of items linked by `next`: each gives back its record's
  // reference (deleting the record with the last one), then the item is freed.
  static void releaseChain(CVizSlot* slot, CVizSlotItem* chain);
  // Gives back one reference of a record taken from the slot.
  static void releaseRecord(CVizSlot* slot, CAudioVizData* record);

  // ---- listeners (viewers' message threads) ------------------------------------------
  void addListener(int32_t slot, const CString& name) { changeListener(slot, name, 1); }
  void removeListener(int32_t slot, const CString& name) { changeListener(slot, name, -1); }
  void changeListener(int32_t slot, const CString& name, int32_t delta);

  // ---- names (never on an audio thread) -------------------------------------------
  // Makes the client's name entries match the map (slot number -> name): entries of
  // slots not in the map go, the others are replaced or appended.
  void setSlotNames(const CPoolIntMap<CString>& names, uint32_t clientId);
  // "export-slot-names": the count of named slots, then per named slot in ascending
  // order its number and the name it shows.
  [[nodiscard]] CError* writeSlotNames(COutputStream& out);

  // Adds delta to the name's count: an entry that reaches 0 goes, a missing one is
  // created with delta.
  static void addCount(CVizListenerCounts& counts, const CString& name, int32_t delta);
};

}  // namespace bvk
