// The event map of "audio:interface-base": the parameter messages of
// CParamInterfaceBase, then the audio messages, each bound to its virtual handler
// through an adapter that adds this file's location to an error.
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioLinkMessages.h"
#include "Core/CError.h"

namespace bvk {

namespace audioInterfaceBaseTable {

#define BVK_LINK_ADAPTER(operation)                                                                 \
  CError* operation##Adapter(CObject* object) {                                                     \
    if (CError* err = static_cast<CAudioInterfaceBase*>(object)->operation()) return BVK_PASS(err); \
    return nullptr;                                                                                 \
  }

BVK_LINK_ADAPTER(onListenViz)
BVK_LINK_ADAPTER(onUnlistenViz)
BVK_LINK_ADAPTER(onRequestVizData)
BVK_LINK_ADAPTER(onRequestExportSlotNames)
BVK_LINK_ADAPTER(onRequestInternalChannelCount)
BVK_LINK_ADAPTER(onRequestGroupCount)
BVK_LINK_ADAPTER(onRequestIOChannelCounts)
BVK_LINK_ADAPTER(onRequestSampleRate)
BVK_LINK_ADAPTER(onImportChannelLabels)

#undef BVK_LINK_ADAPTER

}  // namespace audioInterfaceBaseTable

void CAudioInterfaceBase::regAttrs(CObjectClassInfo& info) {
  using namespace audioInterfaceBaseTable;
  CParamInterfaceBase::regAttrs(info);
  info.regEvent(audioLink::listenViz, onListenVizAdapter);
  info.regEvent(audioLink::unlistenViz, onUnlistenVizAdapter);
  info.regEvent(audioLink::requestVizData, onRequestVizDataAdapter);
  info.regEvent(audioLink::requestExportSlotNames, onRequestExportSlotNamesAdapter);
  info.regEvent(audioLink::requestInternalChannelCount, onRequestInternalChannelCountAdapter);
  info.regEvent(audioLink::requestGroupCount, onRequestGroupCountAdapter);
  info.regEvent(audioLink::requestIOChannelCounts, onRequestIOChannelCountsAdapter);
  info.regEvent(audioLink::requestSampleRate, onRequestSampleRateAdapter);
  info.regEvent(audioLink::importChannelLabels, onImportChannelLabelsAdapter);
}

}  // namespace bvk
