// Helpers of the VST 3 adapter tests: a host's component handler that records what the
// plug-in tells it (edits and program list changes) and, when asked to, offers a Linux
// run loop that counts the plug-in's registrations.
#pragma once
#include <cstdint>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace vst3test {

using namespace Steinberg;
using namespace Steinberg::Vst;
namespace SL = Steinberg::Linux;

class CRecordingHost : public IComponentHandler, public IUnitHandler, public SL::IRunLoop {
 public:
  struct Call {
    char kind;  // 'b' 'p' 'e' edits, 'l' program list changed (value: the program index)
    uint32 id;
    double value;
  };
  explicit CRecordingHost(bool offersRunLoop) : runLoop(offersRunLoop) {}

  std::vector<Call> calls;
  bool runLoop;
  int32_t eventHandlers = 0;
  int32_t timers = 0;

  const Call* find(char kind, uint32 id) const {
    for (const Call& c : calls)
      if (c.kind == kind && c.id == id) return &c;
    return nullptr;
  }

  tresult PLUGIN_API beginEdit(ParamID id) override { return add('b', id, 0.0); }
  tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return add('p', id, v); }
  tresult PLUGIN_API endEdit(ParamID id) override { return add('e', id, 0.0); }
  tresult PLUGIN_API restartComponent(int32) override { return kResultOk; }
  tresult PLUGIN_API notifyUnitSelection(UnitID) override { return kResultOk; }
  tresult PLUGIN_API notifyProgramListChange(ProgramListID list, int32 index) override {
    return add('l', static_cast<uint32>(list), index);
  }
  tresult PLUGIN_API registerEventHandler(SL::IEventHandler*, SL::FileDescriptor) override {
    ++eventHandlers;
    return kResultOk;
  }
  tresult PLUGIN_API unregisterEventHandler(SL::IEventHandler*) override {
    --eventHandlers;
    return kResultOk;
  }
  tresult PLUGIN_API registerTimer(SL::ITimerHandler*, SL::TimerInterval) override {
    ++timers;
    return kResultOk;
  }
  tresult PLUGIN_API unregisterTimer(SL::ITimerHandler*) override {
    --timers;
    return kResultOk;
  }
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    QUERY_INTERFACE(iid, obj, IUnitHandler::iid, IUnitHandler)
    if (runLoop) {
      QUERY_INTERFACE(iid, obj, SL::IRunLoop::iid, SL::IRunLoop)
    }
    *obj = nullptr;
    return kNoInterface;
  }
  // Lives on the test's stack: no reference counting.
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }

 private:
  tresult add(char kind, uint32 id, double v) {
    calls.push_back({kind, id, v});
    return kResultOk;
  }
};

}  // namespace vst3test
