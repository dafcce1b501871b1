// The event map of "audio:interface-base": the parameter messages of
// CParamInterfaceBase, then the audio messages, each bound to its virtual handler by a
// registration that adds this file's location to an error.
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioLinkMessages.h"
#include "Core/System/CError.h"

namespace bvk {

void CAudioInterfaceBase::regAttrs(CObjectClassInfo& info) {
  CParamInterfaceBase::regAttrs(info);
  BVK_REG_EVENT(info, audioLink::listenViz, CAudioInterfaceBase, onListenViz);
  BVK_REG_EVENT(info, audioLink::unlistenViz, CAudioInterfaceBase, onUnlistenViz);
  BVK_REG_EVENT(info, audioLink::requestVizData, CAudioInterfaceBase, onRequestVizData);
  BVK_REG_EVENT(info, audioLink::requestExportSlotNames, CAudioInterfaceBase, onRequestExportSlotNames);
  BVK_REG_EVENT(info, audioLink::requestInternalChannelCount, CAudioInterfaceBase, onRequestInternalChannelCount);
  BVK_REG_EVENT(info, audioLink::requestGroupCount, CAudioInterfaceBase, onRequestGroupCount);
  BVK_REG_EVENT(info, audioLink::requestIOChannelCounts, CAudioInterfaceBase, onRequestIOChannelCounts);
  BVK_REG_EVENT(info, audioLink::requestSampleRate, CAudioInterfaceBase, onRequestSampleRate);
  BVK_REG_EVENT(info, audioLink::importChannelLabels, CAudioInterfaceBase, onImportChannelLabels);
}

}  // namespace bvk
