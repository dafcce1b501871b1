// The stack node: what a definition marked "is-stacked" becomes. For every channel
// group present on its input port 0 it runs a chain of instances of the definition's
// own node, as many as the "stack-param" parameter says for that group (the stack
// depth). Without "is-channel-stack" a group has one chain (one lane) that carries all
// of its channels; with it every channel of the group has a lane of its own. The
// instances of stack level L are made with element index L (plus the definition's
// "stack-index-shift"), so that each level reads its own element of its parameters.
//
// The stack processes no signal itself: per sub-block it gathers its inputs, hands
// the blocks of its input channels (by reference) to the input taps of its first-level
// instances, and runs its instances in order; the last level of every chain delivers
// straight to the stack's consumers (it takes over the stack's output links as a
// child). Without any instance, port 0 relays its input to the consumers.
//
// Records, lanes, levels and instances follow the groups and channels of the inputs
// and the stack depth; they change on the audio thread, inside the stack's parameter
// step, and are made through instantiation inside a CAudioGraphEditLock (a rebuild that
// does not get it waits for the next sub-block). In steady state nothing is allocated.
#pragma once
#include <cstdint>

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Memory/CArray.h"

namespace bvk {

class CAudioParamStorage;

class CAudioProcessStack : public CAudioProcessBase {
 public:
  static constexpr uint32_t maxChannels = 16;  // channel ids and lanes a record tracks

  // One input port of the stack as a record sees it: the port's channels of the
  // record's group.
  struct CPortEntry {
    uint32_t portId = 0;
    CAudioProcessPort* port = nullptr;  // the port it was last synchronised with
    uint32_t channels[maxChannels] = {};
    uint32_t channelCount = 0;
    uint8_t present = 0;  // scratch of the synchronisation
  };
  struct CStackInstance {
    CAudioProcessBase* node = nullptr;  // owned
    // First level: one tap per input entry of the record, in entry order (null where
    // the entry has no channel); later levels: none.
    CArray<CAudioProcessTap*> taps;
  };
  struct CStackLevel {
    CArray<CStackInstance*> instances;  // one per lane, in lane order
  };
  struct CGroupRecord {
    uint32_t group = 0;  // 0-31
    CArray<CPortEntry*> entries;  // in order of first sight
    uint32_t laneOfChannel[maxChannels] = {};
    uint32_t channelTotal = 0;  // (entry, channel) memberships
    uint32_t channelUse[maxChannels] = {};
    uint32_t channelOfLane[maxChannels] = {};
    uint32_t laneCount = 0;
    CArray<CStackLevel*> levels;  // level 0 first
  };
  struct CRoute {
    CAudioProcessTap* tap;          // of a first-level instance
    CAudioChannelSlot* channel;     // of a stack input port: where the block is found
    uint32_t id;                    // the channel's id in the tap
    CAudioChannelRec* slot;         // the tap's slot of the id (null: none), found once
  };

  CAudioParamStorage* stackValues = nullptr;  // null without "stack-param"
  uint32_t stackMask = 0;
  CArray<CGroupRecord*> records;  // owned, creation order
  CArray<CAudioProcessBase*, 8 * sizeof(CAudioProcessBase*)> runList;
  CArray<CRoute, 4 * sizeof(CRoute)> routes;
  CArray<CAudioProcessTap*> firstTaps;  // every tap of a first-level instance
  uint32_t routedLength = noLength;      // the block length firstTaps were last given
  uint8_t rebuildNeeded = 0;
  uint8_t retryStep = 0;  // timed flag that steps the node again after a deferred rebuild

  CAudioProcessStack();
  ~CAudioProcessStack() override;

  // Binds "stack-param" (relative to the stack's name) for the stack's group and
  // element. Never fails.
  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void reset() override;
  // With new inputs or a new stack depth: rebuilds records, run list and routes.
  void updateParams() override;
  void process() override;
  void unlinkOutputs() override;
  void forEachNode(CNodeVisit visit, void* data) override;

  // The stack depth of a record: 1 without "stack-param" or values; otherwise the
  // group's value rounded half away from zero, negative values counted as 0.
  int32_t depthOf(const CGroupRecord& record) const;

  // ---- the rebuild (named for the tests) -------------------------------------------
  void rebuild();
  void syncGroups();
  void syncInputs(CGroupRecord* record);
  void syncPort(CGroupRecord* record, CAudioProcessPort* port);
  void addChannel(CGroupRecord* record, uint32_t channel);
  void removeChannel(CGroupRecord* record, uint32_t channel);
  void setDepth(CGroupRecord* record, int32_t depth);
  void buildRoutes();

 private:
  CStackInstance* makeInstance(const CGroupRecord* record, int32_t level);
  // Unlinks every node of the levels from `from` on, then deletes them (last first).
  void destroyLevels(CGroupRecord* record, int32_t from);
  void destroyRecord(CGroupRecord* record);
  static int32_t entryIndex(const CGroupRecord* record, uint32_t portId);
};

}  // namespace bvk
