// The event map of "audio:interface-client": the notifications of
// CParamInterfaceClient, then the audio messages and the client's own event
// "import-channel-labels", each bound to its virtual handler through an adapter that
// adds this file's location to an error; and the group-names listener.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace bvk {

namespace audioInterfaceClientTable {

BVK_LINK_ADAPTER(CAudioInterfaceClient, onClearClient)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onStartViz)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onStopViz)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onUpdateInternalChannelCount)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onUpdateGroupCount)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onUpdateIOChannelCounts)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onUpdateSampleRate)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onVizData)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onExportSlotNames)
BVK_LINK_ADAPTER(CAudioInterfaceClient, onImportChannelLabels)

}  // namespace audioInterfaceClientTable

void CAudioInterfaceClient::regAttrs(CObjectClassInfo& info) {
  using namespace audioInterfaceClientTable;
  CParamInterfaceClient::regAttrs(info);
  info.regEvent(audioLink::startViz, onStartVizAdapter);
  info.regEvent(audioLink::stopViz, onStopVizAdapter);
  info.regEvent(audioLink::clearClient, onClearClientAdapter);
  info.regEvent(audioLink::updateInternalChannelCount, onUpdateInternalChannelCountAdapter);
  info.regEvent(audioLink::updateGroupCount, onUpdateGroupCountAdapter);
  info.regEvent(audioLink::updateIOChannelCounts, onUpdateIOChannelCountsAdapter);
  info.regEvent(audioLink::updateSampleRate, onUpdateSampleRateAdapter);
  info.regEvent(audioLink::vizData, onVizDataAdapter);
  info.regEvent(audioLink::exportSlotNames, onExportSlotNamesAdapter);
  info.regEvent(audioLink::importChannelLabels, onImportChannelLabelsAdapter);
}

// ---- the group-names listener ------------------------------------------------------------------

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& stream) {
  uint32_t hasInfo = 0;
  if (CError* err = stream.readUInt32(hasInfo)) return BVK_PASS(err);
  if (!owner) return nullptr;
  if (hasInfo) {
    if (CError* err = CAudioParamInfo::createFromStream(owner->groupNamesInfo, stream)) return BVK_PASS(err);
    return nullptr;
  }
  delete owner->groupNamesInfo;
  owner->groupNamesInfo = nullptr;
  owner->groupNamesValues.clear();
  return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamUpdate(const CAudioParamChange& change) {
  const CAudioParamInfo* info = owner ? owner->groupNamesInfo : nullptr;
  if (!info || !paramLink::fitsInfo(change, *info)) return;
  owner->groupNamesValues.setValues(change);
}

}  // namespace bvk
