// The audio half of the processor/editor link's messages (the parameter half and the
// message framing: Audio/Link/CParamLinkMessage.h).
//
// Editor to audio side, each with its payload after the name:
//   "listen-viz"                      u32 export slot (0..47, 0xFFFFFFFF: own source),
//                                     string source name, u32 listener id
//   "unlisten-viz"                    u32 listener id
//   "request-viz-data"                u32 client id, f64 frame rate
//   "request-export-slot-names"       u32 client id
//   "request-internal-channel-count"  u32 client id
//   "request-group-count"             u32 client id
//   "request-io-channel-counts"       u32 client id
//   "request-sample-rate"             u32 client id
//   "import-channel-labels"           nothing
// Audio side to editor:
//   "clear-client", "start-viz", "stop-viz"  nothing
//   "update-internal-channel-count"   u32 count
//   "update-group-count"              u32 count
//   "update-io-channel-counts"        u32 inputs (main and side-chain), u32 outputs,
//                                     u32 side-chain inputs
//   "update-sample-rate"              u32 update number, f64 rate in Hz
//   "viz-data"                        f64 time, sections {u32 count, string source,
//                                     records}, u32 0
//   "export-slot-names"               u32 count N, N x {u32 slot, string name}
#pragma once

namespace bvk {
namespace audioLink {

constexpr const char* listenViz = "listen-viz";
constexpr const char* unlistenViz = "unlisten-viz";
constexpr const char* requestVizData = "request-viz-data";
constexpr const char* requestExportSlotNames = "request-export-slot-names";
constexpr const char* requestInternalChannelCount = "request-internal-channel-count";
constexpr const char* requestGroupCount = "request-group-count";
constexpr const char* requestIOChannelCounts = "request-io-channel-counts";
constexpr const char* requestSampleRate = "request-sample-rate";
constexpr const char* importChannelLabels = "import-channel-labels";

constexpr const char* clearClient = "clear-client";
constexpr const char* startViz = "start-viz";
constexpr const char* stopViz = "stop-viz";
constexpr const char* updateInternalChannelCount = "update-internal-channel-count";
constexpr const char* updateGroupCount = "update-group-count";
constexpr const char* updateIOChannelCounts = "update-io-channel-counts";
constexpr const char* updateSampleRate = "update-sample-rate";
constexpr const char* vizData = "viz-data";
constexpr const char* exportSlotNames = "export-slot-names";

// The export slot index of a source of the listening instance itself.
constexpr unsigned ownSource = 0xFFFFFFFFu;

}  // namespace audioLink
}  // namespace bvk
