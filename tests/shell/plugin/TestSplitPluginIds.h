// What the split test plug-in and the tests that load it agree on.
#pragma once

#include "pluginterfaces/base/funknown.h"

static const Steinberg::TUID testSplitProcessorClassId = INLINE_UID(0x5B1E2A70, 0x44C94D0E, 0x9A3F61D2, 0x0C7E8B15);
static const Steinberg::TUID testSplitControllerClassId = INLINE_UID(0x5B1E2A71, 0x44C94D0E, 0x9A3F61D2, 0x0C7E8B15);
constexpr const char* testSplitClassName = "Tarno Test Split";
// Samples of delay of the component (its latency).
constexpr unsigned testSplitLatency = 32;
// The ids of the parameters "Gain" (both sides) and "Zoom" (controller only).
constexpr unsigned testSplitGainId = 0;
constexpr unsigned testSplitZoomId = 1;
