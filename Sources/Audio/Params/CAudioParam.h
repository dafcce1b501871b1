// One run-time parameter of a plug-in instance, addressed by its dotted path
// ("plugin.modMain.bypass-enable"), with the write section, the update context and
// the process links through which graph nodes learn of changes.
//
// A parameter keeps three value storages: the values the editor, the host and the
// presets see; the defaults; and a copy that only the audio thread reads and writes.
// Every write is a change record applied by applyChange inside a write section: the
// record is completed where it starts beyond the group's elements, written into the
// values (recorded for undo when the context carries a recorder), handed to the audio
// side (queued in the collector, collected in the context's batch, or written at once
// with apply-now), passed to the registry whose presets the parameter selects, notified
// to the collector's listeners filed under the parameter's address and handed to the
// parameter filters that read this parameter.
//
// Threads: any thread but the audio thread writes; the recursive mutex serialises the
// writes, and the collector counts the open sections so that host notifications wait
// until the outermost one ends. The audio thread never takes the mutex: it reads the
// audio values, which only it writes once processing runs (see
// CAudioParamCollector::applyChangeList and CAudioParamCollector::writeFromAudio).
// Lock order: parameter mutex, then the environment's or the link pool's spin lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamChangeList;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamRegistryBase;
class CError;
struct CAudioParamChange;

// What records the values of the groups a write changes, for one undo step. The undo
// step implements it; a write calls recordBefore before it changes the storage and
// recordAfter after it (absent: the group does not exist on that side of the action).
class CAudioParamUndoRecorder {
 public:
  virtual void recordBefore(const CString& path, int32_t group, const CAudioParamStorage& storage, bool absent) = 0;
  virtual void recordAfter(const CString& path, int32_t group, const CAudioParamStorage& storage, bool absent) = 0;

 protected:
  ~CAudioParamUndoRecorder() = default;
};

// Passed with every write.
struct CParamUpdateContext {
  CAudioParamUndoRecorder* undo = nullptr;  // records the write for undo (storable and persistent parameters)
  CAudioParamChangeList* batch = nullptr;   // collects the changes of one larger operation
  uint8_t applyNow = 0;                     // write the audio values on the calling thread (graph set-up only)
  uint8_t audioApplied = 0;                 // the audio side already holds the change: do not hand it over
};

// A write section on one parameter. Opened with the caller's section it is nested:
// it locks and ends nothing, and its outer is the caller's outermost section.
// Otherwise it counts itself in the collector's write sections and locks the
// parameter's mutex; releasing it unlocks and ends the section
// (CAudioParamCollector::endUpdate), which delivers pending host notifications once
// no section of the instance is open.
class CParamLock {
 public:
  CParamLock() = default;
  CParamLock(CAudioParam* param, CParamLock* caller) { open(param, caller); }
  ~CParamLock() { release(); }
  CParamLock(const CParamLock&) = delete;
  CParamLock& operator=(const CParamLock&) = delete;

  void open(CAudioParam* param, CParamLock* caller);
  // Ends the section (once; nested sections end nothing).
  void release();

  CAudioParam* param = nullptr;
  CParamLock* outer = nullptr;
  std::recursive_mutex* held = nullptr;  // the mutex this section locked
};

// A graph node's subscription to a parameter: the audio thread sets the node's dirty
// flag and group mask when a change concerns the link's group and element (-1: all).
struct CAudioProcessLink {
  CAudioParam* param;
  uint8_t* dirty;
  uint32_t* groupMask;
  int32_t group;
  int32_t element;
  CAudioProcessLink* prev;
  CAudioProcessLink* next;
  CAudioProcessLink* nextOfNode;  // set and read by the node only
};

// The payload of the collector's notifications of a parameter change (listeners are
// filed under the parameter's address).
struct CAudioParamUpdate {
  void* sender;
  CAudioParam* param;
  const CAudioParamChange* change;
  CParamLock* section;
  const CParamUpdateContext* context;
};

// A pair of a registry's "def-name-remap": a parameter path beginning with prefix
// finds its definition at replacement followed by the rest of the path.
struct CAudioParamDefRemap {
  CString prefix;
  CString replacement;
};

class CAudioParam : public CCheckedObject {
 public:
  std::recursive_mutex mutex;
  // The mutex of the write sections: the parameter's own, or one that the parameters
  // of the collector's filters share (CAudioParamFilter::bindProcess), so that a filter
  // that locks its other sources inside a source's section never takes two of them in
  // opposite orders on two threads.
  std::atomic<std::recursive_mutex*> sectionMutex{&mutex};
  CAudioParamCollector* collector = nullptr;
  const CAudioParamInfo* info = nullptr;  // of the definition in the shared tree; null until attached
  const CString* path = nullptr;          // the collector's key
  CAudioParamStorage values;
  CAudioParamStorage defaults;
  CArray<CAudioParamFilter*> filters;
  CAudioProcessLink* firstLink = nullptr;
  CAudioProcessLink* lastLink = nullptr;
  // Set while the collector has a queue hook for the parameter (addQueueHook).
  std::atomic<bool> queueHooked{false};
  CAudioParamStorage audioValues;
  // Numbers the change nodes in the order the values were written (taken inside the
  // write section); the highest numbers handed to the audio side per group, of the
  // all-groups changes and of any change (guarded by the environment's spin lock). A
  // batch node handed over after a newer change of its group is followed by the
  // group's current values (CAudioParamCollector::mergeChangeList).
  std::atomic<uint64_t> changeSerial{0};
  CPoolIntMap<uint64_t> handedSerials;
  uint64_t handedAllGroups = 0;
  uint64_t handedAny = 0;
  CAudioParamRegistryBase* presetRegistry = nullptr;
  std::recursive_mutex registryMutex;
  CArray<CAudioParamRegistryBase*> registries;  // preset names to turn into "User" after an edit

  CAudioParam() = default;
  ~CAudioParam() override = default;
  CAudioParam(const CAudioParam&) = delete;
  CAudioParam& operator=(const CAudioParam&) = delete;

  const CString& getPath() const { return path ? *path : emptyString; }

  // Locks the section mutex in force (retrying when it changes meanwhile) and returns it.
  std::recursive_mutex* lockSection();
  // Makes the write sections lock the given mutex from now on.
  void shareSectionLock(std::recursive_mutex* shared);

  // ---- writes --------------------------------------------------------------------
  void applyChange(const CAudioParamChange& change, CParamLock* section, const CParamUpdateContext& context);
  // Numeric parameters: the value as the only element of the group (empty context).
  void setValue(uint32_t group, void* sender, CParamLock* section, double value);
  // String parameters: one element (truncate clear).
  void setString(uint32_t group, int32_t element, const CString& text, void* sender, CParamLock* section,
                 const CParamUpdateContext& context);
  // Raw parameters: one element (truncate clear); the bytes are copied.
  void setRaw(uint32_t group, int32_t element, const CByteArray& bytes, void* sender, CParamLock* section,
              const CParamUpdateContext& context);
  // One element of one group: {group, element, count 1, truncate clear} with the
  // values storage's format; component 0 is the value, the other components keep the
  // element's current ones. Elements missing before it are filled from the base row
  // (applyChange). Nothing without a numeric format.
  void writeElement(uint32_t group, int32_t element, double value, void* sender, CParamLock* section,
                    const CParamUpdateContext& context);
  // The text of an element of a string parameter; empty otherwise.
  CString getString(uint32_t group, int32_t element);

  // ---- filters and process links ---------------------------------------------------
  // Appends the filter and replays the current values into it (apply-now).
  void addFilter(CAudioParamFilter* filter, CParamLock* section);
  // Removes the first occurrence (the caller holds a section).
  void removeFilter(CAudioParamFilter* filter);
  // A new link (from the collector's pool); out receives the audio values storage.
  CAudioProcessLink* addProcessLink(CAudioParamStorage** out, uint8_t* dirty, uint32_t* groupMask, int32_t group,
                                    int32_t element);
  void removeProcessLink(CAudioProcessLink* link);

  // ---- resets, stored values and definitions ---------------------------------------
  // Writes defaults: group negative = every group, element -1 = the whole group, else
  // one element (the default of group 0, element 0 with fromFirst).
  void resetToDefaults(int32_t group, int32_t element, CParamLock* section, const CParamUpdateContext& context,
                       bool fromFirst);
  // Writes base-row or definition defaults (group 9999 allowed).
  void resetElement(int32_t group, int32_t element, bool truncate, CParamLock* section,
                    const CParamUpdateContext& context);
  // The definition's name, then the value blob of the selected groups (-1 = all).
  void saveValues(CByteArray& out, CParamLock* section, int32_t group);
  // Reads a saved blob into the values (or the defaults); group -1 = the whole value.
  [[nodiscard]] CError* loadValues(const CByteArray& bytes, CParamLock* section, bool intoDefaults, const CParamUpdateContext& context,
                     int32_t group, int32_t element, bool truncate);
  // Attaches a definition's information and writes its default values.
  void setInfo(const CAudioParamInfo* newInfo, CParamLock* section, const CParamUpdateContext& context);
  // Finds the definition through the remap pairs and attaches it; true when the
  // parameter has an information afterwards.
  bool bindDefinition(const CArray<CAudioParamDefRemap*>& remaps, CParamLock* section, const CParamUpdateContext& context);
  // Turns the preset names of the registries this parameter belongs to into "User".
  void markPresetsModified(CParamLock* section, uint32_t group, CAudioParamUndoRecorder* undo);
  // The registries whose preset names an edit marks (once each).
  void addRegistry(CAudioParamRegistryBase* registry);
  void removeRegistry(CAudioParamRegistryBase* registry);

  // Steps after the write of applyChange: hand-over, preset registry (when told),
  // listeners, filters.
  void propagateChange(const CAudioParamChange& change, CParamLock* section, const CParamUpdateContext& context,
                       bool tellRegistry);

 private:
  // Writes a record into the values, with undo recording when asked for.
  void writeValues(const CAudioParamChange& change, const CParamUpdateContext& context);
  // One element naming the item of a temporary store, for parameters of the data type.
  void writeItem(uint32_t group, int32_t element, const CAudioParamData& temp, uint32_t id, int32_t dataType,
                 void* sender, CParamLock* section, const CParamUpdateContext& context);
};

}  // namespace bvk
