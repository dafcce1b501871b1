// The event map of "audio:interface-client": the notifications of
// CParamInterfaceClient, then the audio messages and the client's own event
// "import-channel-labels", each bound to its virtual handler by a registration that
// adds this file's location to an error; and the group-names listener.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Streams/CStream.h"
#include "Core/System/CError.h"

namespace bvk {

void CAudioInterfaceClient::regAttrs(CObjectClassInfo& info) {
  CParamInterfaceClient::regAttrs(info);
  BVK_REG_EVENT(info, audioLink::startViz, CAudioInterfaceClient, onStartViz);
  BVK_REG_EVENT(info, audioLink::stopViz, CAudioInterfaceClient, onStopViz);
  BVK_REG_EVENT(info, audioLink::clearClient, CAudioInterfaceClient, onClearClient);
  BVK_REG_EVENT(info, audioLink::updateInternalChannelCount, CAudioInterfaceClient, onUpdateInternalChannelCount);
  BVK_REG_EVENT(info, audioLink::updateGroupCount, CAudioInterfaceClient, onUpdateGroupCount);
  BVK_REG_EVENT(info, audioLink::updateIOChannelCounts, CAudioInterfaceClient, onUpdateIOChannelCounts);
  BVK_REG_EVENT(info, audioLink::updateSampleRate, CAudioInterfaceClient, onUpdateSampleRate);
  BVK_REG_EVENT(info, audioLink::vizData, CAudioInterfaceClient, onVizData);
  BVK_REG_EVENT(info, audioLink::exportSlotNames, CAudioInterfaceClient, onExportSlotNames);
  BVK_REG_EVENT(info, audioLink::importChannelLabels, CAudioInterfaceClient, onImportChannelLabels);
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
