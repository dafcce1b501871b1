// The visualisation exchange ("ui:viz-exchange", found by receivers at
// "ui.viz-exchange"): the editor-side hub of the visualisation data. It is the
// interface client's visualisation processor, keeps the receivers (CVizListener) by
// source name, delivers each record of a "viz-data" body to the receivers of its
// source (a record stamped after the body's "now" waits in a queue ordered by time
// and goes out, in arrival order, before the records of the first later body whose
// "now" has reached it), tells a receiver once when its source has gone silent for
// "inactive-timeout" seconds (0.5 when absent) of ticks, and drives the polling: its
// update timer (made from "timer-tag" at "fps") asks for data on every tick with the
// rate at which the timer really ticks, smoothed and clamped to 1 ... 144. While the
// editor's window cannot be seen ("window-hidden", sent by its window renderer) it stops
// listening, so that the audio side makes no records for it and the meters' producers
// rest; "window-shown" listens again.
//
// Main thread only; no lock.
#pragma once
#include <cstdint>

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace bvk {

class CAudioVizData;
class CVizListener;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
 public:
  static constexpr uint32_t anyFilter = 0xFFFFFFFF;
  static constexpr int32_t ownSlot = -1;

  struct CListenerInfo {
    uint32_t listenerId = 0;
    int32_t exportSlot = ownSlot;
    uint32_t groupFilter = anyFilter;
    uint32_t channelFilter = anyFilter;
    uint32_t inactiveCount = 0;
    bool timedOut = true;
  };
  struct CPendingRecord {
    CString sourceName;
    CAudioVizData* record = nullptr;  // owned
  };
  using CReceivers = CPoolAddrMap<CListenerInfo>;
  using CPendingList = CArray<CPendingRecord*, 8 * sizeof(CPendingRecord*)>;

  bool active = false;
  bool suspended = false;
  CTarget<CAudioInterfaceClient*> client;
  double fps = 1.0;
  double smoothedPeriod = 1.0;
  double smoothedPeriod2 = 1.0;
  double measuredRate = 1.0;
  uint64_t lastTickTime = 0;
  CObject* timer = nullptr;  // child "timer" (an update timer; its class comes from the template)
  CPoolMap<uint32_t, CString> exportSlotNames;
  CPoolStringMap<CReceivers> sources;
  int32_t inactiveTickLimit = 0;
  CPoolMap<double, CPendingList*> pending;  // lists owned

  CVizExchange();
  ~CVizExchange() override;

  [[nodiscard]] CError* init() override;
  [[nodiscard]] CError* release() override;

  // ---- receivers ----------------------------------------------------------------------
  void addListener(CVizListener* listener, const CString& sourceName, int32_t exportSlot, uint32_t groupFilter,
                   uint32_t channelFilter);
  void removeListener(CVizListener* listener, const CString& sourceName);
  bool isActive() const { return active; }

  // ---- the audio side's messages ------------------------------------------------------
  void startViz() { active = true; }
  void stopViz() { active = false; }
  void clearViz();
  [[nodiscard]] CError* receiveVizData(CInputStream& stream);
  [[nodiscard]] CError* receiveExportSlotNames(CInputStream& stream);
  void vizStarted() override { startViz(); }
  void vizStopped() override { stopViz(); }
  void clientCleared() override { clearViz(); }
  [[nodiscard]] CError* readVizData(CInputStream& stream) override;
  [[nodiscard]] CError* readExportSlotNames(CInputStream& stream) override;

  // "window-hidden" and "window-shown".
  [[nodiscard]] virtual CError* onSuspendViz();
  [[nodiscard]] virtual CError* onResumeViz();

  // ---- timer --------------------------------------------------------------------------
  [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
  [[nodiscard]] virtual CError* onTimer();
  // The smoothed rate as sent with the next request (whole number, at least 1).
  double requestRate() const;
  // The clock the exchange measures ticks with (the window system's), nanoseconds.
  static uint64_t clockNs();

  BVK_ATTR_HANDLER(CVizExchange, attrFps)
  static void regAttrs(CObjectClassInfo& info);

 private:
  void deliver(const CString& sourceName, const CAudioVizData* record);
  void deleteRecord(CAudioVizData* record);
  void dropPending();
};

}  // namespace bvk
