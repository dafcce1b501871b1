// Process definitions: the objects of the shared description from which the nodes of
// the audio process graph are made ("audio:process-def" for a graph container, the
// "audio:mod..." objects for the DSP modules and the routing nodes). A definition never
// processes audio: it keeps the tables of its parameter-related children and the
// attributes common to every node, which the nodes read while they are made and wired,
// and makes its node class through createProcess.
//
// The tables belong to CAudioProcessDefBaseInit, the attributes to CAudioProcessDefBase;
// both are read-only once the definition is initialised, so any thread may read them.
// The object tree owns the definitions the tables point to.
//
// Every node of the graph is made by instantiate: the wrapper's top-level nodes at
// start-up, the children of graph containers while the containers rebuild (on the
// audio thread, inside a CAudioGraphEditLock), and the elements of replicating nodes.
//
// A module kind is a triple: the definition (a CAudioNodeDef of the node class,
// registered in the class factory as "audio:mod<Kind>"), the node (a
// CAudioProcessTerminal of the module class) and the module (a CAudioModule); see
// CAudioProcessTerminal.h.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioBlockPool;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamRemapDef;
class CAudioProcessBase;
struct CAudioProcessContext;
using CAudioGraphContext = CAudioProcessContext;

class CAudioProcessDefBaseInit : public CObject {
 public:
  // A definition (not owned) and the name suffix that, appended to a node's name, gives
  // the path of the parameter or storage that belongs to that node.
  struct CDefEntry {
    CObject* definition;
    CString suffix;
  };

  CPoolIntMap<CAudioParamAllocDef*> paramAllocs;  // by "index"; a later child replaces an earlier one
  CArray<CAudioParamRemapDef*> remaps;            // child order
  CArray<CDefEntry*> sharedStorages;              // owned records, child order
  CArray<CDefEntry*> paramFilters;                // owned records, child order
  CArray<CDefEntry*> params;                      // owned records, child order

  CAudioProcessDefBaseInit() = default;
  ~CAudioProcessDefBaseInit() override;

  // Collects the parameter-related children (allocations, remaps, shared storages,
  // filters, parameters, and those of plain "core:object" groups) into the tables.
  [[nodiscard]] CError* initChilds() override;

  // The allocation of that index, or null.
  CAudioParamAllocDef* findParamAlloc(int32_t index) const;
  // Appends an owned record to one of the tables (null when no memory).
  static CDefEntry* addEntry(CArray<CDefEntry*>& table, CObject* definition, const CString& suffix);
};

class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
 public:
  // How several sources that meet at one input channel are combined.
  enum : int32_t { comboSum = 0, comboAvg = 1, comboMax = 2 };

  CString multibandFreqParam;   // "multiband-freq-param"
  CString multibandCountParam;  // "multiband-count-param"
  CString stackParam;           // "stack-param"
  uint8_t isStacked = 0;        // "is-stacked"
  uint8_t isSmoothUpdate = 0;   // "is-smooth-update"
  int32_t stackIndexShift = 0;  // "stack-index-shift"
  uint8_t isMultiband = 0;      // "is-multiband"
  uint8_t isTerminalWhole = 0;  // "is-terminal-whole"
  uint8_t isChannelStack = 0;   // "is-channel-stack"
  uint8_t isPrototype = 0;      // "is-prototype"
  uint8_t isOutOfOrder = 0;     // "is-outoforder"
  int32_t bypassStateId = 0;    // "bypass-state-id"
  uint8_t isCompInput = 0;      // "is-comp-input": compensating delay lines start with the first sample
  int32_t inputComboMode = comboSum;  // "input-combo-mode"
  double xfadeLength = 0.0;     // "xfade-length": seconds of a terminal node's crossfade

  CAudioProcessDefBase() = default;
  ~CAudioProcessDefBase() override = default;

  // Reads the attributes above; a negative "stack-index-shift" is an error.
  [[nodiscard]] CError* init() override;

  // A new node of the definition's node class (constructed, nothing else set); null
  // when no memory.
  virtual CAudioProcessBase* createProcess() = 0;

  // Makes a node of the definition into *slot under the name (the caller keeps the
  // string alive as long as the node): wiring fields, then for a node that is not an
  // element or band of another node its remaps, parameters and parameter filters, its
  // bindPorts, and its init. A node already in the slot is unlinked and destroyed
  // first. A filter error destroys the new node and leaves the slot as it was; an init
  // error leaves the new node in the slot. On the audio thread the caller holds a
  // CAudioGraphEditLock.
  [[nodiscard]] CError* instantiate(CAudioProcessBase** slot, const CString* name, const CAudioProcessContext* context,
                      int32_t groupIndex, int32_t elementIndex, CAudioBlockPool* pool, bool isStackElement,
                      bool isBand);
  // Creates the parameters of the definitions that keep their value (persistent,
  // storable or global) under the node's name, unless remapped, and begins the shared
  // parameters.
  void registerParams(const CString& nodeName, CAudioParamCollector* collector);

  // "avg" gives comboAvg, "max" comboMax (exact, case-sensitive), anything else comboSum.
  static int32_t parseInputComboMode(const CString& text);
};

// The definition class of a node class N that reads no attribute of its own: its
// createProcess makes an N.
template <class N>
class CAudioNodeDef : public CAudioProcessDefBase {
 public:
  CAudioProcessBase* createProcess() override { return new N(); }
};

}  // namespace bvk
