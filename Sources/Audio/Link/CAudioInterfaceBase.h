// The audio end of the processor/editor link of one plug-in instance
// ("audio:interface-base"): the parameter, registry, preset and undo handling of
// CParamInterfaceBase plus the audio messages (Audio/Link/CAudioLinkMessages.h). It keeps
// the editors' visualisation listeners as references at the instance's visualisation
// collector ("viz-collector"), answers the requests for visualisation data (to every
// editor that listens: the records an answer carries are taken), export-slot
// names, channel and group counts and the sample rate, and hands channel-label imports
// and the host's edit gestures to the plug-in core through its data provider.
//
// The plug-in core implements CAudioInterfaceDataProvider, calls setDataProvider once
// it has built the instance (and with null before it goes), and calls the senders when
// its state changes:
//   processing starts:  sendStartViz(all); unless "is-viz-always-active",
//                       sendClearClient(); then its pending state, which sends
//                       sendIOChannelCounts(all) when the channels or rate changed;
//   processing stops:   its pending state as above; unless "is-viz-always-active",
//                       sendStopViz(all); the collector's flush; with
//                       "is-viz-always-active", sendClearClient();
//   a new sample rate:  sendSampleRate(all).
// Until a provider is set the replies carry 1 internal channel, 1 group, 1 input,
// 1 output, no side-chain and 44,100 Hz, and edit gestures and imports do nothing.
//
// Threads: handlers run on the transport's thread with the message mutex held; the
// visualisation listener table is guarded by the undo history's mutex. sendSampleRate
// takes the message mutex (its update numbers are unique and ordered across threads);
// sendIOChannelCounts and the other senders take no lock of this class and may be
// called from the audio thread.
#pragma once
#include <cstdint>

#include "Audio/Link/CParamInterfaceBase.h"
#include "Audio/Meters/CAudioVizCollector.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/System/CUpdateNotifier.h"
#include "Core/Text/CString.h"

namespace bvk {

class CAudioParam;

// What the link asks of the plug-in core.
class CAudioInterfaceDataProvider : public CCheckedObject {
 public:
  ~CAudioInterfaceDataProvider() override = default;
  virtual uint32_t getInternalChannelCount() = 0;
  virtual uint32_t getGroupCount() = 0;
  // Main and side-chain inputs together.
  virtual uint32_t getInputChannelCount() = 0;
  virtual uint32_t getOutputChannelCount() = 0;
  virtual uint32_t getSidechainChannelCount() = 0;
  virtual double getSampleRate() = 0;
  // The host's edit gesture of one element of one group of a parameter (edits made in
  // an editor); begin and end come in pairs.
  virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
  virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element) = 0;
  // Copies the host's channel names into the channel labels.
  virtual void importChannelLabels() = 0;
};

class CAudioInterfaceBase : public CParamInterfaceBase {
 public:
  static constexpr double defaultSampleRate = 44100.0;

  // The collector's export-slot names changed: sends them to every client.
  void onExportSlotNamesChanged();
  using CExportSlotNameListener =
      COwnerUpdateListener<CAudioInterfaceBase, &CAudioInterfaceBase::onExportSlotNamesChanged>;
  struct CVizListener {
    uint32_t slot = 0;                              // audioLink::ownSource for the instance's own source
    CString name;                                   // export-slot entries
    CAudioVizCollector::CSource* source = nullptr;  // own-source entries
    uint32_t listenerId = 0;
  };
  using CVizListenerMap = CPoolIntMap<CVizListener>;

  CAudioInterfaceDataProvider* provider = nullptr;
  CAudioVizCollector* viz = nullptr;
  CVizListenerMap vizListeners;  // history mutex
  CExportSlotNameListener* exportSlotNameListener = nullptr;
  uint32_t sampleRateUpdate = 0;  // message mutex

  CAudioInterfaceBase() = default;
  ~CAudioInterfaceBase() override;

  // The parameter interface's init, then "viz-collector"; follows the collector's
  // export-slot names.
  [[nodiscard]] CError* init() override;
  // Stops following the slot names, gives back every visualisation reference and
  // empties the table, then the parameter interface's release.
  [[nodiscard]] CError* release() override;

  void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
  void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;

  void setDataProvider(CAudioInterfaceDataProvider* newProvider) { provider = newProvider; }

  // ---- senders ---------------------------------------------------------------------
  void sendClearClient();
  void sendStartViz(uint32_t clientId);
  void sendStopViz(uint32_t clientId);
  void sendInternalChannelCount(uint32_t clientId);
  void sendGroupCount(uint32_t clientId);
  void sendIOChannelCounts(uint32_t clientId);
  void sendSampleRate(uint32_t clientId);
  void sendExportSlotNames(uint32_t clientId);

  // ---- message handlers --------------------------------------------------------------
  [[nodiscard]] virtual CError* onListenViz();
  [[nodiscard]] virtual CError* onUnlistenViz();
  [[nodiscard]] virtual CError* onRequestVizData();
  [[nodiscard]] virtual CError* onRequestExportSlotNames();
  [[nodiscard]] virtual CError* onRequestInternalChannelCount();
  [[nodiscard]] virtual CError* onRequestGroupCount();
  [[nodiscard]] virtual CError* onRequestIOChannelCounts();
  [[nodiscard]] virtual CError* onRequestSampleRate();
  [[nodiscard]] virtual CError* onImportChannelLabels();

  static void regAttrs(CObjectClassInfo& info);

 private:
  // Reads the client id of a request and answers it with the sender; a client that is
  // not connected gets no answer, allClients is answered to every client.
  [[nodiscard]] CError* answerRequest(void (CAudioInterfaceBase::*answer)(uint32_t clientId));
  // The answer to a "request-viz-data": to the client that asked and to every other
  // client with a visualisation listener (the records it carries are taken).
  void sendVizData(uint32_t clientId, CLinkMessage& message);
  // Gives back the visualisation reference of a table entry.
  void releaseVizListener(const CVizListener& entry);
  void sendName(uint32_t clientId, const char* name);
  void sendCount(uint32_t clientId, const char* name, uint32_t count);
};

}  // namespace bvk
