// The graph container: the node a container definition ("audio:process-def") makes, a
// sub-graph of child processes. The plug-in's main node "plugin.modMain" is one;
// containers nest.
//
// The container keeps one entry per child definition but makes a child's node only
// while at least one active link uses it, and destroys it when none does. Which links
// are active is decided anew when a link state's value or a bypass state's parameter
// changes (CAudioProcessLinkDef.h): the automatic chain of "is-auto-links" and the
// link definitions of the active states are counted per destination, links through
// junctions ("audio:modNode" children, which never get a node) become direct links
// from the junction's sources, children whose main input does not come from the
// container's input are switched out, and only the connections whose activity changed
// are made or undone, so that nodes in use keep their state. The used children are
// then ordered so that producers run before their consumers.
//
// Per sub-block the container gathers its inputs (the rebuild runs there, inside the
// parameter step, on the audio thread), relays its input ports to its children and
// runs the sequence. The children linked to the container's output deliver straight
// to the container's consumers.
//
// Rebuilds on the audio thread make and destroy nodes inside a CAudioGraphEditLock;
// when the collector's parameter mutex is busy the rebuild waits for the next
// sub-block. Errors met while rebuilding are written to the log.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
struct CAudioProcessBypassState;
struct CAudioProcessLinkState;

// A graph container's definition ("audio:process-def").
class CAudioProcessDef : public CAudioProcessDefBase {
 public:
  using CLinkDefList = CArray<CAudioProcessLinkDef*>;

  uint8_t isAutoLinks = 0;                        // "is-auto-links"
  CArray<CAudioProcessDefBase*> childDefs;        // child order
  CStringArray childNames;                        // their short names, same order
  CPoolIntMap<CLinkDefList*> linksByState;        // "state-id" ascending; owned lists
  CArray<CAudioProcessLinkStateDef*> linkStates;  // child order
  CArray<CAudioProcessBypassStateDef*> bypassStates;

  CAudioProcessDef() = default;
  ~CAudioProcessDef() override;

  [[nodiscard]] CError* initChilds() override;
  CAudioProcessBase* createProcess() override;
};

class CAudioProcess : public CAudioProcessBase {
 public:
  struct CProcessEntry;
  struct CLinkEntry {
    CProcessEntry* source;  // null: the container's input
    uint32_t sourcePort;
    uint32_t destPort;
    uint32_t active;
    uint32_t prevActive;
  };
  using CLinkList = CArray<CLinkEntry, 2 * sizeof(CLinkEntry)>;
  struct CProcessEntry {
    CString fullName;  // the child node's name
    uint8_t defined = 1;
    uint8_t junction = 0;
    uint8_t failed = 0;  // making its node failed: left out of the links
    uint8_t done = 0;      // scratch of the ordering
    uint8_t visiting = 0;  // scratch of the junction expansion
    uint8_t unfed = 0;     // scratch: switched out because its main input is not fed
    CAudioProcessDefBase* definition = nullptr;
    CAudioProcessBase* node = nullptr;  // owned
    CLinkList links;                    // into this child
    uint32_t sequenceIndex = 0;         // scratch of the link counting and the ordering
    int32_t key = 0;                    // in the use-count map: creation order from 1
  };
  struct CUse {
    CProcessEntry* entry;  // null: the container's output
    uint32_t count;
  };

  CLinkList outputLinks;
  CPoolStringMap<CProcessEntry*> entriesByName;  // owns the entries
  CArray<CProcessEntry*> entriesInOrder;
  CArray<CAudioProcessLinkState*> linkStates;      // owned
  CArray<CAudioProcessBypassState*> bypassStates;  // owned
  CPoolIntMap<CAudioProcessBypassState*> bypassById;
  uint32_t removalCount = 0;
  uint8_t rebuildNeeded = 1;
  uint8_t retryStep = 0;      // timed flag that steps the node again after a deferred rebuild
  int32_t nextKey = 1;
  CPoolIntMap<CUse> useCounts;  // key 0: the output
  CArray<CAudioProcessBase*> sequence;

  CAudioProcess();
  ~CAudioProcess() override;

  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void reset() override;
  void updateParams() override;
  void process() override;
  void unlinkOutputs() override;
  void forEachNode(CNodeVisit visit, void* data) override;

  [[nodiscard]] CError* addProcess(CAudioProcessDefBase* def, const CString& shortName);
  void removeProcess(const CString& shortName);
  void addLinkState(CAudioProcessLinkStateDef* def);
  void addBypassState(CAudioProcessBypassStateDef* def);

  // The entry of a short name, or null.
  CProcessEntry* findEntry(const CString& shortName) const;
  // The node of a child, or null while it has none.
  CAudioProcessBase* findChildNode(const CString& shortName) const;

  // ---- the rebuild ---------------------------------------------------------------------
  void rebuildSequence();
  void resetLinkActivity();
  void evaluateLinks();
  void expandJunction(CProcessEntry* junction, CProcessEntry* dest, uint32_t destPort);
  void pruneUnfedProcesses();
  bool isFedFromInput(CProcessEntry* entry);
  // Undoes and makes connections; true when making a child's node failed.
  bool updateLinks(CProcessEntry* entry);
  void acquireProcess(CProcessEntry* entry);
  void releaseProcess(CProcessEntry* entry);
  bool isProcessBypassed(const CProcessEntry* entry) const;
  bool isLinkBypassed(const CAudioProcessLinkDef* link) const;
  void orderSequence();

 private:
  void markRebuild();
  CLinkList& listOf(CProcessEntry* dest) { return dest ? dest->links : outputLinks; }
  void countLink(CProcessEntry* dest, CProcessEntry* source, uint32_t sourcePort, uint32_t destPort);
  // An entry a link can use: defined, not failed, not bypassed.
  bool isUsable(const CProcessEntry* entry) const;
  // The entry of a link end (null for *); false when the link is to be skipped.
  bool resolveEnd(const CString& name, CProcessEntry*& entry) const;
  // f(link, source, destination) for each link definition of the active states, in
  // ascending state and child order, whose ends are usable (not both *) and that no
  // bypass state drops.
  template <class F>
  void walkActiveLinks(const CArray<int32_t>& activeStates, F&& f);
  void destroyEntry(CProcessEntry* entry);
  void logNoted(const char* text) const;
  // Logs and frees a cycle error, the first of its kind (bit) in a rebuild only.
  void logCycle(CError* err, uint8_t kind);
  uint8_t m_cyclesLogged = 0;
};

}  // namespace bvk
