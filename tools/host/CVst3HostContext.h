// The host side of the VST 3 interfaces that a plug-in instance talks to: the host
// application (the context given to initialize), the component handler (edits and
// restart requests), the parameter-change lists of the process data and the event
// lists. Each object belongs to one instance of the host library and outlives the
// plug-in's objects; none is reference-counted (addRef and release return 1).
//
// The parameter-change and event lists are filled and read by the host's processing
// thread only and keep their storage between blocks: after reserve, building a block's
// changes and taking what the plug-in reports do not touch the heap.
#pragma once
#include <cstdint>
#include <vector>

#include "Platform/CSpinLock.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tools/host/CPluginInstance.h"

namespace bvk::host {

// The host's name, and the messages and attribute lists that plug-ins ask it to create
// (the SDK's host classes).
class CHostApplicationVST : public Steinberg::Vst::HostApplication {
 public:
  Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
};

// Records every edit the plug-in reports and keeps the changed values for the
// processor's next block; records restart requests and program-list changes. Called
// from any thread.
class CComponentHandlerVST final : public Steinberg::Vst::IComponentHandler,
                                   public Steinberg::Vst::IComponentHandler2,
                                   public Steinberg::Vst::IUnitHandler {
 public:
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
  Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
  Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
  Steinberg::tresult PLUGIN_API startGroupEdit() override;
  Steinberg::tresult PLUGIN_API finishGroupEdit() override;
  Steinberg::tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID unitId) override;
  Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID listId,
                                                        Steinberg::int32 programIndex) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  // Edits kept until taken; later ones are not recorded.
  static constexpr size_t maxEdits = 65536;

  // Hands over and forgets the recorded edits.
  std::vector<CHostEdit> takeEdits();
  // Hands over and forgets the program-list changes the plug-in reported.
  std::vector<CProgramListChange> takeProgramListChanges();
  // Moves the values changed since the last call into out (appended); the latest value
  // of each parameter wins.
  void takeChangedValues(std::vector<CParamEvent>& out);
  // The host's own change of a parameter, from any thread: it takes the place of a
  // value of that parameter not yet taken (the plug-in's reported one too), so that
  // the newer one reaches the processor. The same queue, under the same lock, as the
  // plug-in's edits: a host's user-interface thread may set values while its audio
  // thread takes them.
  void setHostValue(uint32_t id, double value);
  // The restart flags requested since the last call.
  Steinberg::int32 takeRestartFlags();
  // Room for changed values, so that recording them seldom allocates.
  void reserve(size_t count);

 private:
  void record(const CHostEdit& edit);
  void addChange(uint32_t id, double value);

  CSpinLock m_lock;
  std::vector<CHostEdit> m_edits;
  std::vector<CProgramListChange> m_programListChanges;
  std::vector<CParamEvent> m_changed;
  Steinberg::int32 m_restartFlags = 0;
};

// One parameter's points within one block: a range of the owning list's point store.
class CParamQueueVST final : public Steinberg::Vst::IParamValueQueue {
 public:
  Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return m_id; }
  Steinberg::int32 PLUGIN_API getPointCount() override { return m_count; }
  Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                         Steinberg::Vst::ParamValue& value) override;
  Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                         Steinberg::int32& index) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  friend class CParamChangesVST;
  class CParamChangesVST* m_owner = nullptr;
  uint32_t m_id = 0;
  int32_t m_count = 0;
  int32_t m_slot = 0;  // queue index within the owner
};

// The parameter changes of one block, one queue per parameter, points in offset order.
// As the input list it is filled by the host (assign); as the output list the plug-in
// adds to it (addParameterData, addPoint) within the reserved room.
class CParamChangesVST final : public Steinberg::Vst::IParameterChanges {
 public:
  // Room for queues and points in all; the output list refuses what does not fit.
  void reserve(int32_t queues, int32_t points);
  void clear();
  // The block's changes: events in offset order, each parameter's points in the
  // order given. Grows the storage when it is too small.
  void assign(const CParamEvent* events, int32_t count);
  // Every point as an event (queues in order, points in order within each).
  void collect(std::vector<CParamEvent>& out) const;

  Steinberg::int32 PLUGIN_API getParameterCount() override { return m_queueCount; }
  Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
  Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                 Steinberg::int32& index) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

 private:
  friend class CParamQueueVST;
  struct CPoint {
    int32_t offset;
    double value;
  };
  // Points of queue q live at [m_start[q], m_start[q] + m_queues[q].m_count); the
  // output list gives each queue an equal share of the points.
  std::vector<CParamQueueVST> m_queues;
  std::vector<int32_t> m_start;
  std::vector<int32_t> m_room;
  std::vector<CPoint> m_points;
  int32_t m_queueCount = 0;
};

// A list of events: the input list is always empty (the host sends no notes); the
// output list keeps nothing and counts what the plug-in sent.
class CEventListVST final : public Steinberg::Vst::IEventList {
 public:
  Steinberg::int32 PLUGIN_API getEventCount() override { return 0; }
  Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
  Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }

  int32_t dropped() const { return m_dropped; }

 private:
  int32_t m_dropped = 0;
};

}  // namespace bvk::host
