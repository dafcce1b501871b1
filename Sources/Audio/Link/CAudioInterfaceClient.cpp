// The editor end of the processor/editor link: its life, the audio requests, the
// stored answers and their handlers. The event map and the group-names listener are
// in CAudioInterfaceClientTable.cpp.
#include "Audio/Link/CAudioInterfaceClient.h"

#include "Audio/Link/CAudioLinkMessages.h"
#include "Audio/Link/CParamLinkMessage.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/System/CError.h"

namespace bvk {

// ---- life ----------------------------------------------------------------------------------

CAudioInterfaceClient::~CAudioInterfaceClient() {
  delete groupNamesInfo;
  groupNamesInfo = nullptr;
  vizListeners.destroy();
}

CError* CAudioInterfaceClient::init() {
  const CString& fullName = getFullName();
  if (CError* err = CParamInterfaceClient::init()) return BVK_NOTE(err, fullName);
  internalChannelCount = 2;
  groupCount = 2;
  inputChannelCount = 2;
  outputChannelCount = 2;
  sidechainChannelCount = 0;
  sampleRate = 44100.0;
  requestInternalChannelCount();
  requestGroupCount();
  requestIOChannelCounts();
  requestSampleRate();
  const CString path(getAttrString("group-names-param"));
  if (!path.isEmpty()) {
    groupNamesListener.owner = this;
    listenParam(path, &groupNamesListener);
  }
  return nullptr;
}

CError* CAudioInterfaceClient::release() {
  for (auto* n = vizListeners.first(); n; n = vizListeners.next(n))
    sendWords(audioLink::unlistenViz, {static_cast<uint32_t>(n->key)});
  return CParamInterfaceClient::release();
}

// ---- requests --------------------------------------------------------------------------------

void CAudioInterfaceClient::sendClientIdRequest(const char* name) { sendWords(name, {clientId}); }

void CAudioInterfaceClient::requestInternalChannelCount() {
  sendClientIdRequest(audioLink::requestInternalChannelCount);
}
void CAudioInterfaceClient::requestGroupCount() { sendClientIdRequest(audioLink::requestGroupCount); }
void CAudioInterfaceClient::requestIOChannelCounts() { sendClientIdRequest(audioLink::requestIOChannelCounts); }
void CAudioInterfaceClient::requestSampleRate() { sendClientIdRequest(audioLink::requestSampleRate); }
void CAudioInterfaceClient::requestExportSlotNames() { sendClientIdRequest(audioLink::requestExportSlotNames); }

uint32_t CAudioInterfaceClient::listenViz(uint32_t slot, const CString& name) {
  const uint32_t id = paramLink::makeId(clientId, ++vizListenerCount);
  if (auto* node = vizListeners.findOrInsert(static_cast<int32_t>(id))) {
    node->value.slot = slot;
    node->value.name = name;
  }
  CLinkMessage m(audioLink::listenViz);
  m.u32(slot).str(name).u32(id);
  send(m);
  return id;
}

void CAudioInterfaceClient::unlistenViz(uint32_t listenerId) {
  auto* node = vizListeners.find(static_cast<int32_t>(listenerId));
  if (!node) return;
  sendWords(audioLink::unlistenViz, {listenerId});
  vizListeners.remove(node);
}

void CAudioInterfaceClient::requestVizData(double frameRate) {
  CLinkMessage m(audioLink::requestVizData);
  m.u32(clientId).f64(frameRate);
  send(m);
}

// ---- group names -------------------------------------------------------------------------------

CString CAudioInterfaceClient::getGroupName(int32_t group) const {
  const CString number = CString::fromInt64(static_cast<int64_t>(group) + 1);
  const CAudioParamInfo* info = groupNamesInfo;
  if (!info || group < 0) return number;
  const int64_t es = info->elementSize > 0 ? info->elementSize : 1;
  const CAudioParamStorage& v = groupNamesValues;
  double value = 0.0;
  const CAudioParamData* data = nullptr;
  if (v.formatValid && v.getGroupCount() > 0 && v.getElementCount(0) > group && v.getGroupValues(0)) {
    value = v.getGroupValues(0)[group * es];
    data = &v.data;
  } else if (v.formatValid && v.getBaseRowCount() > 0) {
    const int32_t n = v.getBaseRowElementCount();
    value = v.baseRow[n > group ? static_cast<int32_t>(group * es) : 0];
    data = &v.data;
  } else {
    const CAudioParamStorage& d = info->defaultValues;
    const double* row = d.getGroupValues(0);
    const int32_t n = d.getElementCount(0);
    if (!row || n <= 0) return number;
    value = row[n > group ? group * es : 0];
    data = &d.data;
  }
  const CAudioParamConverter* converter = info->getConverter(0);
  if (!converter) return number;
  return converter->valueToText(*info, 0, data, CAudioParamConverter::formatNormal, value);
}

// ---- handlers ----------------------------------------------------------------------------------

CError* CAudioInterfaceClient::onClearClient() {
  if (vizProcessor) vizProcessor->clientCleared();
  return nullptr;
}

CError* CAudioInterfaceClient::onStartViz() {
  if (vizProcessor) vizProcessor->vizStarted();
  return nullptr;
}

CError* CAudioInterfaceClient::onStopViz() {
  if (vizProcessor) vizProcessor->vizStopped();
  return nullptr;
}

CError* CAudioInterfaceClient::storeCount(uint32_t& slot, const char* event) {
  const CString& fullName = getFullName();
  uint32_t count = 0;
  if (CError* err = reader.readUInt32(count)) return BVK_NOTE(err, fullName);
  slot = count;
  if (CError* err = sendEventNoParams(CString(event), 0)) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount() {
  return storeCount(internalChannelCount, audioLink::updateInternalChannelCount);
}

CError* CAudioInterfaceClient::onUpdateGroupCount() { return storeCount(groupCount, audioLink::updateGroupCount); }

CError* CAudioInterfaceClient::onUpdateIOChannelCounts() {
  const CString& fullName = getFullName();
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  uint32_t sidechain = 0;
  CError* err = nullptr;
  if ((err = reader.readUInt32(inputs)) || (err = reader.readUInt32(outputs)) || (err = reader.readUInt32(sidechain)))
    return BVK_NOTE(err, fullName);
  inputChannelCount = inputs;
  outputChannelCount = outputs;
  sidechainChannelCount = sidechain;
  if ((err = sendEventNoParams(CString(audioLink::updateIOChannelCounts), 0))) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CAudioInterfaceClient::onUpdateSampleRate() {
  const CString& fullName = getFullName();
  int32_t number = 0;
  double rate = 0.0;
  CError* err = nullptr;
  if ((err = reader.readInt32(number)) || (err = reader.readDouble(rate))) return BVK_NOTE(err, fullName);
  // An answer older than the one accepted last is stale.
  if (number < sampleRateUpdate) return nullptr;
  sampleRateUpdate = number;
  sampleRate = rate;
  if ((err = sendEventNoParams(CString(audioLink::updateSampleRate), 0))) return BVK_NOTE(err, fullName);
  return nullptr;
}

CError* CAudioInterfaceClient::onVizData() {
  if (!vizProcessor) return nullptr;
  if (CError* err = vizProcessor->readVizData(reader)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames() {
  if (!vizProcessor) return nullptr;
  if (CError* err = vizProcessor->readExportSlotNames(reader)) return BVK_NOTE(err, getFullName());
  return nullptr;
}

CError* CAudioInterfaceClient::onImportChannelLabels() {
  sendWords(audioLink::importChannelLabels, {});
  return nullptr;
}

}  // namespace bvk
