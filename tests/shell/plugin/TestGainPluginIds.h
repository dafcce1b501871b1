// What the test plug-in and the tests that load it agree on.
#pragma once

#include "pluginterfaces/base/funknown.h"

// Class id of the test plug-in's one class (text order of the bytes).
static const Steinberg::TUID testGainClassId = INLINE_UID(0x7E3A51C2, 0x9B0D4F6A, 0x8C21D5E4, 0x3F6B1A90);
constexpr const char* testGainClassName = "Tarno Test Gain";
// The ids of the parameters "Bypass", "Gain" (-24 to +24 dB) and the read-only reports
// "Seen Mode" (process mode / 2), "Seen Tempo" (tempo / 1000) and "Seen Sidechain"
// (the side-chain's peak in the block).
constexpr unsigned testGainBypassId = 0;
constexpr unsigned testGainGainId = 1;
constexpr unsigned testGainSeenModeId = 2;
constexpr unsigned testGainSeenTempoId = 3;
constexpr unsigned testGainSeenSidechainId = 4;
