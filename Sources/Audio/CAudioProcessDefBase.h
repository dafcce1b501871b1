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
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CPoolMap.h"
#include "Core/CString.h"

namespace bvk {

class CAudioParamAllocDef;
class CAudioParamRemapDef;
class CAudioProcessBase;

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

  CAudioProcessDefBase() = default;
  ~CAudioProcessDefBase() override = default;

  // A new node of the definition's node class (constructed, nothing else set); null
  // when no memory.
  virtual CAudioProcessBase* createProcess() = 0;

  // "avg" gives comboAvg, "max" comboMax (exact, case-sensitive), anything else comboSum.
  static int32_t parseInputComboMode(const CString& text);
};

}  // namespace bvk
