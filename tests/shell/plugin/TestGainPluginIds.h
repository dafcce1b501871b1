// What the test plug-in and the tests that load it agree on.
#pragma once

#include "pluginterfaces/base/funknown.h"

// Class id of the test plug-in's one class (text order of the bytes).
static const Steinberg::TUID testGainClassId = INLINE_UID(0x7E3A51C2, 0x9B0D4F6A, 0x8C21D5E4, 0x3F6B1A90);
constexpr const char* testGainClassName = "Tarno Test Gain";
// The id of the "Bypass" parameter.
constexpr unsigned testGainBypassId = 0;
