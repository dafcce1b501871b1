// Seams of the processor layer: the CPUID/XGETBV reader, the allocation hooks and a reset
// of the process-wide processor facts. The product uses the defaults; tests replace them.
#pragma once

#include "FFT/FftTypes.h"

#include <cstddef>

struct DspCpuReader {
    // Fills EAX, EBX, ECX, EDX of CPUID (leaf, subleaf).
    void (*cpuid)(uint32_t regs[4], uint32_t leaf, uint32_t subleaf);
    // Value of the extended control register (XGETBV with ECX = index).
    uint64_t (*xgetbv)(uint32_t index);
};

// Every processor query of the library goes through this reader. Null restores the
// processor's own instructions. The reader is copied.
void dspSetCpuReader(const DspCpuReader* reader);

// Allocation hooks of dspMalloc/dspFree; null restores the C library's malloc and free.
void dspSetAllocHooks(void* (*allocFn)(size_t), void (*freeFn)(void*));

// Forgets detection and the cache size, sets the variant to 0 and the enabled mask to
// MMX, SSE, SSE2: the state before dspInit.
void dspResetCpuState();
