// The process switch ("audio:modProcessSwitch"): a container node that holds one of
// several alternative processes and exchanges it while the graph runs.
//
// The definition lists the alternatives in "process-list": items separated by ";",
// each an index (0 or more), ":" and the path of a process definition (relative to the
// switch definition, so ".flt1" is its child "flt1"), optionally followed by "=" and
// the name of the instance ("def-child-name" when the item names none). Parameter
// allocation 0 ("index") selects the alternative; an index the list lacks falls back
// to "def-index", and without that entry either the switch holds no instance. In
// all-pass bank mode ("is-allpass-bank") allocation 1 ("count") gives the number of
// chained instances: count - element index - 1, each one element further on.
//
// The switch forwards its input ports to the first instance and hands its output links
// to the last one; without an instance it relays its port 0 to its consumers. The
// instances are made anew (from their initial state, without a crossfade) only when the
// rounded index or count changes, in the parameter step on the audio thread; while the
// engine processes that rebuild runs inside a CAudioGraphEditLock and waits for the
// next sub-block when the lock is busy. An alternative that fails to instantiate is
// logged and left out of the chain.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CModProcessSwitchDef : public CAudioProcessDefBase {
 public:
  struct CAlternative {
    CString childName;
    CAudioProcessDefBase* definition = nullptr;  // in the object tree
  };

  int32_t defIndex = 0;      // "def-index"
  uint8_t isAllpassBank = 0; // "is-allpass-bank"
  CPoolIntMap<CAlternative*> alternatives;  // owned records, by index

  CModProcessSwitchDef() = default;
  ~CModProcessSwitchDef() override;

  // Reads the attributes and parses "process-list" (after the base's child tables).
  [[nodiscard]] CError* initChilds() override;
  CAudioProcessBase* createProcess() override;

  // The alternative of an index, or null.
  const CAlternative* findAlternative(int32_t index) const;

 private:
  void freeAlternatives();
};

class CModProcessSwitch : public CAudioProcessBase {
 public:
  static constexpr int32_t noIndex = -99999;

  CAudioParamStorage* indexValues = nullptr;
  uint32_t indexMask = 0;
  CAudioParamStorage* countValues = nullptr;
  uint32_t countMask = 0;
  int32_t currentIndex = noIndex;
  int32_t currentCount = -1;
  CString instanceName;                 // the instances' name; rebuilt at every switch
  CArray<CAudioProcessBase*> instances; // owned, chain order
  CArray<uint32_t> forwardedPorts;      // ports above 0 forwarded to the first instance
  uint8_t retryStep = 0;                // timed flag that steps the node again after a deferred switch

  CModProcessSwitch();
  ~CModProcessSwitch() override;

  void reset() override;
  void updateParams() override;
  void process() override;
  void unlinkOutputs() override;
  void bindPorts() override;
  void forEachNode(CNodeVisit visit, void* data) override;

  // Reads a bound parameter for the node's group and element (0 without values),
  // rounded half away from zero.
  int32_t readParam(const CAudioParamStorage* values) const;

  // ---- the steps (named for the tests) -------------------------------------------------
  // Brings the forwards of the ports above 0 to the first instance up to date.
  void updatePortForwards();
  // Unlinks and destroys every instance; the switch relays its input again.
  void removeInstances();
  // Makes the instances of the index and count, links them and hands them the output.
  void makeInstances(int32_t index, int32_t count);
};

}  // namespace bvk
