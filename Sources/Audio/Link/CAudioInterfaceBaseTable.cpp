// The event map of "audio:interface-base": the parameter messages of
// CParamInterfaceBase, then the audio messages, each bound to its virtual handler
// through an adapter that adds this file's location to an error.
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioLinkMessages.h"
#include "Core/System/CError.h"

namespace bvk {

namespace audioInterfaceBaseTable {

BVK_LINK_ADAPTER(CAudioInterfaceBase, onListenViz)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onUnlistenViz)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestVizData)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestExportSlotNames)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestInternalChannelCount)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestGroupCount)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestIOChannelCounts)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onRequestSampleRate)
BVK_LINK_ADAPTER(CAudioInterfaceBase, onImportChannelLabels)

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
