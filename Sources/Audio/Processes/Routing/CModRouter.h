// The router ("audio:modRouter") maps the channels of its input port 0 to a new channel
// list after two parameters: a routing parameter (allocation index 0) that says which
// channel goes where, and a grouping parameter (index 1) that gives every output
// channel its channel group.
//
// An input router ("is-output" false) sends input channel c to output channel r - 1,
// r = routing element c rounded half away from zero (r < 1 drops the channel); several
// inputs sent to one output are averaged. An output router ("is-output" true) fills
// output channel k from the input channel numbered r - 1, r = routing element k. An
// output channel carries id = its number, so all of them belong to output port 0;
// output channels above 15 and groups outside 0-7 are dropped. Without any route the
// router outputs one silent channel (id 0, group 0).
//
// The input router also counts the output channels of each group and writes the
// counts (groups 0-7, element 0 of each) into the parameter named by
// "channel-counts-param", only for the groups whose count changed. It writes through
// audio-thread writers of the collector, so that the audio thread takes no parameter
// lock: the audio values change at once, the editor side at the collector's flush.
//
// Pass-through channels are delivered by reference; mixed channels get a block of
// their own per sub-block. The route table is rebuilt in updateParams only.
#pragma once
#include <cstdint>

#include "Audio/Blocks/CAudioChannel.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

namespace bvk {

class CAudioParam;
class CAudioParamAudioWriter;
class CAudioParamStorage;

class CModRouter : public CAudioProcessBase {
 public:
  static constexpr int32_t maxRoutes = 16;   // output channels 0-15
  static constexpr int32_t maxSources = 16;  // input channels of one output
  static constexpr int32_t groupCount = 8;   // counted channel groups

  struct CRoute {
    int32_t channel;  // output channel number (its id)
    int32_t group;
    int32_t sourceCount;
    double scale;  // 1 / sourceCount
    CAudioChannelSlot* sources[maxSources];  // port 0's channel pointers
    CRoute* next;  // in the pass-through or the mixed list
  };

  CAudioParamStorage* routingValues = nullptr;
  uint32_t routingMask = 0;
  CAudioParamStorage* groupingValues = nullptr;
  uint32_t groupingMask = 0;
  uint8_t isOutput = 0;
  // No source takes part in two routes (nor twice in one): a passed block goes on with
  // the input's own reference.
  uint8_t sourcesOnce = 0;
  CAudioBlockPool* mixPool = nullptr;
  CRoute routes[maxRoutes] = {};
  int32_t routeCount = 0;
  CRoute* passList = nullptr;  // newest entry first
  CRoute* mixList = nullptr;
  CAudioParam* countsParam = nullptr;
  CAudioParamAudioWriter* countWriters[groupCount] = {};  // owned by the collector once released
  int32_t lastCounts[groupCount] = {};

  ~CModRouter() override;

  // Reads "is-output" and looks up "channel-counts-param" (an unknown name writes no
  // counts). Never fails.
  [[nodiscard]] CError* init(CAudioProcessDefBase* def) override;
  void bindPorts() override;
  // Rebuilds the route table, sets the output channels and writes changed counts.
  void updateParams() override;
  void process() override;

  void rebuildRoutes();

 private:
  CRoute* routeOf(int32_t channel);
  void addSource(int32_t channel, CAudioChannelSlot* source);
  // The routes of several sources (apart: the usual router passes its channels only).
  __attribute__((noinline)) void mixRoutes();
  // A router without routes: one silent channel (apart, as mixRoutes).
  __attribute__((noinline)) void deliverSilence();
};

class CModRouterDef : public CAudioNodeDef<CModRouter> {};

}  // namespace bvk
