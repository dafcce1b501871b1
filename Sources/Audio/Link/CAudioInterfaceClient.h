// The editor end of the processor/editor link ("audio:interface-client"): the
// parameter, registry, preset and undo requests of CParamInterfaceClient plus the
// audio messages (Audio/Link/CAudioLinkMessages.h). At init it asks for the channel and
// group counts and the sample rate and keeps the answers for the editor (2 internal
// channels, 2 groups, 2 inputs, 2 outputs, no side-chain and 44,100 Hz until they
// come), raising "update-internal-channel-count", "update-group-count",
// "update-io-channel-counts" and "update-sample-rate" on itself after each. It
// registers visualisation listeners and asks for visualisation data on behalf of the
// editor's visualisation exchange (the one CAudioInterfaceVizProcessor attached), sends
// "import-channel-labels" when that event is raised on it, and follows the parameter
// named by "group-names-param" so that editor controls can show group names.
//
// Everything runs on the editor's main thread; the class takes no lock of its own.
#pragma once
#include <cstdint>

#include "Audio/Link/CParamInterfaceClient.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParamInfo;
class CAudioInterfaceClient;
class CInputStream;

// The editor's visualisation exchange, as the client hands it the audio side's
// visualisation messages.
class CAudioInterfaceVizProcessor : public CCheckedObject {
 public:
  ~CAudioInterfaceVizProcessor() override = default;
  virtual void vizStarted() = 0;
  virtual void vizStopped() = 0;
  virtual void clientCleared() = 0;
  // The rest of a "viz-data" or "export-slot-names" message.
  [[nodiscard]] virtual CError* readVizData(CInputStream& stream) = 0;
  [[nodiscard]] virtual CError* readExportSlotNames(CInputStream& stream) = 0;
};

class CAudioInterfaceClient : public CParamInterfaceClient {
 public:
  // Follows the group-names parameter for its owner.
  class CGroupNamesParamListener : public CParamInterfaceParamListener {
   public:
    CAudioInterfaceClient* owner = nullptr;
    [[nodiscard]] CError* onParamInfo(CInputStream& stream) override;
    void onParamUpdate(const CAudioParamChange& change) override;
  };
  struct CVizEntry {
    uint32_t slot = 0;
    CString name;
  };

  uint32_t vizListenerCount = 0;
  CPoolIntMap<CVizEntry> vizListeners;
  CAudioInterfaceVizProcessor* vizProcessor = nullptr;
  uint32_t internalChannelCount = 2;
  uint32_t groupCount = 2;
  uint32_t inputChannelCount = 2;
  uint32_t outputChannelCount = 2;
  uint32_t sidechainChannelCount = 0;
  double sampleRate = 44100.0;
  int32_t sampleRateUpdate = 0;               // the last update number accepted
  CAudioParamInfo* groupNamesInfo = nullptr;  // owned
  CAudioParamStorage groupNamesValues;
  CGroupNamesParamListener groupNamesListener;

  CAudioInterfaceClient() = default;
  ~CAudioInterfaceClient() override;

  // The parameter interface's init, the defaults, the four requests, then the
  // group-names listener.
  [[nodiscard]] CError* init() override;
  // "unlisten-viz" for every visualisation listener (the entries stay), then the
  // parameter interface's release.
  [[nodiscard]] CError* release() override;

  // ---- the visualisation exchange ----------------------------------------------------
  void setVizProcessor(CAudioInterfaceVizProcessor* processor) { vizProcessor = processor; }
  // Registers a listener of a source (audioLink::ownSource: this instance's) and
  // returns its id.
  uint32_t listenViz(uint32_t slot, const CString& name);
  void unlistenViz(uint32_t listenerId);
  void requestVizData(double frameRate);
  void requestExportSlotNames();

  // ---- what editor objects read ---------------------------------------------------------
  uint32_t getInternalChannelCount() const { return internalChannelCount; }
  uint32_t getGroupCount() const { return groupCount; }
  uint32_t getInputChannelCount() const { return inputChannelCount; }
  uint32_t getOutputChannelCount() const { return outputChannelCount; }
  uint32_t getSidechainChannelCount() const { return sidechainChannelCount; }
  double getSampleRate() const { return sampleRate; }
  // The name of a channel group: the group-names parameter's text for it, else the
  // group's number counted from 1.
  CString getGroupName(int32_t group) const;

  // ---- requests sent by init ---------------------------------------------------------------
  void requestInternalChannelCount();
  void requestGroupCount();
  void requestIOChannelCounts();
  void requestSampleRate();

  // ---- message handlers -------------------------------------------------------------------
  [[nodiscard]] virtual CError* onClearClient();
  [[nodiscard]] virtual CError* onStartViz();
  [[nodiscard]] virtual CError* onStopViz();
  [[nodiscard]] virtual CError* onUpdateInternalChannelCount();
  [[nodiscard]] virtual CError* onUpdateGroupCount();
  [[nodiscard]] virtual CError* onUpdateIOChannelCounts();
  [[nodiscard]] virtual CError* onUpdateSampleRate();
  [[nodiscard]] virtual CError* onVizData();
  [[nodiscard]] virtual CError* onExportSlotNames();
  // The client's own event "import-channel-labels": sends the message of that name.
  [[nodiscard]] virtual CError* onImportChannelLabels();

  static void regAttrs(CObjectClassInfo& info);

 private:
  void sendClientIdRequest(const char* name);
  // Reads a u32 into the slot, then raises the event.
  [[nodiscard]] CError* storeCount(uint32_t& slot, const char* event);
};

}  // namespace bvk
