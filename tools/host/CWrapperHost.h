// The in-process backend of the host library: drives the plug-in's own wrapper
// (bvk::CAudioWrapper) directly, the way a host adapter does, without a plug-in
// module. The caller has set the framework up (factory tables registered, the shared
// tree built, the application object made); the instance is made from that shared
// tree and driven through CPluginInstance like any other backend.
//
// Mapping to the wrapper: setup and activate run the set-up sequence (stopProcessing,
// setSampleRate, setOffline, the channel counts of the bus layout, startProcessing);
// process queues the block's parameter events as host events (host parameter index =
// parameter id), passes the tempo, the offline flag, the channel counts and the sample
// formats, applies a changed channel configuration and rewrites the default routing,
// runs processBlock, and then does the main loop's share (the collector's deferred
// writes) unless told not to. State save and load are the wrapper's writeState and
// readState on the component part. setBusLayout tells the wrapper whether the host
// feeds the side-chain bus (a side-chain in the layout), as a VST 3 host does by
// activating that bus.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tools/host/CPluginInstance.h"

namespace bvk {
class CAudioWrapper;
}

namespace bvk::host {

class CWrapperInstance : public CPluginInstance {
 public:
  // What the wrapper told its host adapter, besides edits.
  struct CNotices {
    int32_t programChanges = 0;
    int32_t resizeRequests = 0;
    int32_t latencyChanges = 0;
    std::vector<int32_t> editorNotices;  // CAudioWrapper::CEditorNotice values, in order
  };

  // The wrapper, for what the interface does not reach (host facts, routing, editor size).
  virtual CAudioWrapper& wrapper() = 0;
  virtual const CNotices& notices() const = 0;
  // The host's channel names (main inputs, then side-chain inputs), as a host reports
  // them; the wrapper rewrites the default routing for them.
  virtual void setChannelNames(const std::vector<std::string>& inputs, const std::vector<std::string>& sidechains) = 0;
  // The name of the host's track.
  virtual void setTrackName(const std::string& name) = 0;
  // Whether process does the main loop's share after each block (on by default). Off,
  // process is the audio thread's work alone and the caller runs the main loop's share
  // with runMainLoop (as a host's main thread would), e.g. to watch the audio thread.
  virtual void setMainLoopAfterProcess(bool on) = 0;
  virtual void runMainLoop() = 0;
};

// Makes, initialises and starts (postInit) one wrapper instance. On error nothing is left.
[[nodiscard]] CError* openWrapperPlugin(std::unique_ptr<CWrapperInstance>& instance);

}  // namespace bvk::host
