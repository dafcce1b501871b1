// Small helpers of the host library: the processor's denormal mode around processing,
// the calling thread's CPU clock, and UTF-8 / UTF-16 text for the plug-in interfaces. The
// framework's text as UTF-8 is the framework's own bvk::utf8String, which this header
// includes (Core/Text/CStringUtf8.h) for the host library and the programs on it.
#pragma once
#include <cstdint>
#include <string>

#include "Core/Text/CStringUtf8.h"
#include "Platform/CDenormalGuard.h"

namespace bvk {
class CString;
}  // namespace bvk

namespace bvk::host {

// Flush-to-zero and denormals-are-zero on (MXCSR bits 0x8040) for the guard's life;
// the previous mode is restored when it ends: the plug-in framework's own guard.
using CDenormalGuard = bvk::CDenormalGuard;

// The processor's control and status word (0 where there is none).
inline uint32_t denormalModeWord() { return bvk::CDenormalGuard::modeWord(); }

// CPU time of the calling thread, in nanoseconds.
uint64_t threadCpuNs();

// UTF-16 text (up to its first zero, at most max units) as UTF-8; unpaired surrogates
// become U+FFFD.
std::string utf16ToUtf8(const char16_t* text, int32_t max);
// UTF-8 text as UTF-16 into out (max units including the terminating zero); cut at a
// whole code point. Malformed bytes become U+FFFD.
void utf8ToUtf16(const char* text, char16_t* out, int32_t max);

}  // namespace bvk::host
