// The undo history of a plug-in instance.
//
// An undo step remembers, for every parameter group that one user action changed, the
// group's values before and after the action: one snapshot per parameter path and
// group, in the order in which the groups were first written. A step is the undo
// recorder of the writes of its action (CParamUpdateContext::undo): a write records
// the before side of a group once per step (the first one wins) and the after side
// every time (the last one wins). Applying a step writes one side of every snapshot
// back through the collector, each group from element 0 with the truncate flag, so
// that a group returns to exactly the recorded number of elements.
//
// A write to all groups (group 9999: new format, base row and group 0, the other groups
// gone) is recorded whole: its snapshot keeps the base row as its values and the rows of
// every group besides, and every later after side recorded for that parameter in the
// step refreshes the whole after side too. Undoing replays the base row as a 9999
// record and then every group; the snapshots of a parameter are undone from the last
// to the first and redone from the first to the last, so that writes to single groups
// before and after the whole write come back exactly.
//
// The history (CAudioParamUndo) is a list of steps and a position: the steps below the
// position are in effect, those from it on can be redone. Adding a step drops the redo
// part, folds a mergeable step into the last one in effect when both share a merge key
// and a shape, and drops the oldest step once the maximum is reached. The parameter
// registry keeps one saved history per session preset and one for its A/B shadow
// preset and exchanges them with the running one through swapHistory, copyHistory and
// clearHistory.
//
// Threads: every history operation takes the history's recursive mutex; gotoStep holds
// it while it writes parameters, and onHistoryChanged runs with it held. Lock order:
// a registry's preset mutex, then the history's mutex, then a registry's parameter map,
// then parameter write sections. addStep must not be called inside a write section.
// Recording, merging and applying steps take no lock of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamCollector;
class CAudioParamStorage;
class CAudioParamUndoStep;

// One group's values on one side of an action. The values are element count x element
// size doubles, or ids of the snapshot's data for string and raw parameters.
struct CAudioParamUndoRow {
  int32_t count = 0;
  CArray<double> values;
};

// One side of a snapshot. For a write to all groups the row holds the base row and
// `groups` the row of every group (present only when the side was recorded whole).
struct CAudioParamUndoSide {
  CAudioParamUndoRow row;
  CArray<CAudioParamUndoRow*> groups;
  uint8_t whole = 0;

  CAudioParamUndoSide() = default;
  ~CAudioParamUndoSide() { clearGroups(); }
  CAudioParamUndoSide(const CAudioParamUndoSide&) = delete;
  CAudioParamUndoSide& operator=(const CAudioParamUndoSide&) = delete;
  void clearGroups();
};

class CAudioParamUndoSnapshot {
 public:
  int32_t group = 0;  // as written by the change (9999 included)
  int32_t elementSize = 0;
  int32_t dataType = 0;
  uint8_t singleGroup = 0;
  uint8_t singleElement = 0;
  CAudioParamUndoSide before;
  CAudioParamUndoSide after;
  CAudioParamData data;  // the items of both sides

  CAudioParamUndoSnapshot() = default;
  ~CAudioParamUndoSnapshot() = default;
  CAudioParamUndoSnapshot(const CAudioParamUndoSnapshot&) = delete;
  CAudioParamUndoSnapshot& operator=(const CAudioParamUndoSnapshot&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  bool isAllGroups() const;
  bool hasFormatOf(const CAudioParamStorage& storage) const;
  // Records a side from the storage (nothing when absent, without a format or, for one
  // group, when the group is missing or empty); the side's old items are deleted.
  void recordSide(CAudioParamUndoSide& side, const CAudioParamStorage& storage, bool absent);
  // Replaces a side by a copy of the other snapshot's side (items copied under new ids).
  void copySide(CAudioParamUndoSide& side, const CAudioParamUndoSnapshot& from, const CAudioParamUndoSide& source);
  // Deletes the items a side names and empties it.
  void clearSide(CAudioParamUndoSide& side);
  // A deep copy (null when no memory).
  CAudioParamUndoSnapshot* clone() const;
  // Writes the side into the parameter (sender = the step).
  void applySide(const CAudioParamUndoSide& side, CAudioParam* param, void* sender,
                 const CParamUpdateContext& context) const;
};

// One parameter's entry of a step: its snapshots, one per group, in recording order.
class CAudioParamValueBlob {
 public:
  CArray<CAudioParamUndoSnapshot*> snapshots;

  CAudioParamValueBlob() = default;
  ~CAudioParamValueBlob();
  CAudioParamValueBlob(const CAudioParamValueBlob&) = delete;
  CAudioParamValueBlob& operator=(const CAudioParamValueBlob&) = delete;

  CAudioParamUndoSnapshot* find(int32_t group) const;
};

class CAudioParamUndoStep final : public CAudioParamUndoRecorder {
 public:
  using SnapshotMap = CPoolStringMap<CAudioParamValueBlob>;

  CString title;
  uint8_t mergeable = 0;
  int32_t mergeKey = -1;
  SnapshotMap snapshots;  // parameter path -> its snapshots

  explicit CAudioParamUndoStep(const CString& stepTitle) : title(stepTitle) {}
  ~CAudioParamUndoStep() = default;
  CAudioParamUndoStep(const CAudioParamUndoStep&) = delete;
  CAudioParamUndoStep& operator=(const CAudioParamUndoStep&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  // Deletes the step in the slot (null does nothing) and clears the slot.
  static void destroy(CAudioParamUndoStep*& slot);

  void recordBefore(const CString& path, int32_t group, const CAudioParamStorage& storage, bool absent) override;
  void recordAfter(const CString& path, int32_t group, const CAudioParamStorage& storage, bool absent) override;

  // Takes over the newer step's after sides when both have the same shape (the same
  // paths, and per path the same groups in the same order with the same after counts
  // and formats); false (nothing changed) otherwise.
  bool mergeFrom(const CAudioParamUndoStep& newer);
  // Write the before or the after side of every snapshot to the parameters, as one
  // batch, with no undo recorder.
  void applyBefore(CAudioParamCollector* collector) const { apply(collector, false); }
  void applyAfter(CAudioParamCollector* collector) const { apply(collector, true); }

  int32_t countSnapshots() const;
  // A deep copy (null when no memory).
  CAudioParamUndoStep* clone() const;

 private:
  void apply(CAudioParamCollector* collector, bool afterSide) const;
};

class CAudioParamUndoStepList {
 public:
  CArray<CAudioParamUndoStep*> steps;  // owned, oldest first; steps.count is the count
  int32_t position = 0;                // steps in effect

  CAudioParamUndoStepList() = default;
  // Deletes the steps from the last to the first.
  ~CAudioParamUndoStepList();
  CAudioParamUndoStepList(const CAudioParamUndoStepList&) = delete;
  CAudioParamUndoStepList& operator=(const CAudioParamUndoStepList&) = delete;

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  // Deletes the list in the slot (null does nothing) and clears the slot.
  static void destroy(CAudioParamUndoStepList*& slot);

  int32_t getCount() const { return steps.count; }
  // Deletes the steps from the last down to the index; the count becomes the index.
  void truncate(int32_t index);
  // A deep copy: same count and position, every step copied (null when no memory).
  CAudioParamUndoStepList* clone() const;
};

class CAudioParamUndo : public CObject {
 public:
  static constexpr int32_t minimumStepCount = 4;

  std::recursive_mutex mutex;
  CAudioParamCollector* collector = nullptr;  // set by the derived class
  int32_t maxStepCount = minimumStepCount;
  CAudioParamUndoStepList* history = nullptr;  // the running history; null until the first step

  CAudioParamUndo() = default;
  ~CAudioParamUndo() override;

  // Reads "undo-count-max": the maximum step count is the value when it is 5 or more,
  // else 4.
  [[nodiscard]] CError* init() override;
  // Told after every change of the history (with the mutex held).
  virtual void onHistoryChanged() {}

  // Takes the step. A step that recorded nothing is deleted; one that merges into the
  // last step in effect is deleted too (no notification then).
  void addStep(CAudioParamUndoStep* step);
  // Undoes or redoes steps until `target` steps are in effect; out-of-range targets
  // and the current position change nothing.
  void gotoStep(int32_t target, bool notify);
  // "Undo history start" followed by every step's title; position = steps in effect.
  void getStepTitles(CStringArray& titles, int32_t& position);
  void clearHistory();
  // The running history goes into oldSlot (whose history is deleted); newSlot's
  // history becomes the running one and newSlot is cleared.
  void swapHistory(CAudioParamUndoStepList*& oldSlot, CAudioParamUndoStepList*& newSlot);
  // The slot's history is replaced by a copy of the running one (null without one).
  void copyHistory(CAudioParamUndoStepList*& slot);
};

}  // namespace bvk
