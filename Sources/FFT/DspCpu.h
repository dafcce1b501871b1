// Processor detection, variant choice, cache size and 64-byte aligned allocation.
#pragma once

#include "FFT/FftTypes.h"

#include <cstddef>

// Load-time start: chooses the processor variant automatically. Called once by the
// application's set-up before any other thread exists; the status is informational.
DspStatus dspInit();
// Automatic variant choice from the detected features (0, 20 or 36).
DspStatus dspInitCpuDispatch();
// Forces a variant by processor-type code; -1 chooses automatically.
DspStatus dspInitForCpu(int32_t code);
// The variant index the dispatched operations use now (starts at 0; set by dspInit and
// dspInitForCpu only). The stubs read the variable itself.
extern DspCpuVariant dspVariantIndex;
DspCpuVariant dspCurrentVariant();

// Size in bytes of the largest data or unified cache (determined once).
DspStatus dspCacheSize(uint32_t* bytes);

// A block of n bytes at a multiple of 64, or null (n below 1, or out of memory).
void* dspMalloc(int32_t n);
// Releases a block of dspMalloc; null is ignored.
void dspFree(void* p);

// Detected features; regs (optional) receives EAX, EBX, ECX, EDX of CPUID leaf 1, or of
// the leaf regs[0] / subleaf regs[2] when *features held the text "getinfoa" on entry.
DspStatus dspGetCpuFeatures(DspCpuFeatures* features, uint32_t regs[4]);

// Enabled-feature mask (initially MMX, SSE, SSE2).
int32_t dspSetEnabledFeatures(DspCpuFeatures mask);   // returns 1
int32_t dspEnableFeatures(DspCpuFeatures mask);       // returns 0
DspCpuFeatures dspGetEnabledFeatures();
int32_t dspHasEnabledFeatures(DspCpuFeatures mask);   // 1 when every bit is enabled
// Makes the enabled mask the detected one, so that later queries see a forced processor.
void dspPublishEnabledFeatures();

// Processor queries.
void dspCpuid(uint32_t regs[4], int32_t leaf, int32_t subleaf);
uint32_t dspCpuidMaxLeaf();
int32_t dspIsGenuineIntel();
int32_t dspOsSupportsAvx();

// One row of a leaf-2 cache descriptor table: descriptor byte and cache size in bytes.
// A table ends with a row whose descriptor is 0.
struct DspCacheDescriptor {
    uint32_t descriptor;
    int32_t bytes;
};
// Size of the first table row whose descriptor CPUID leaf 2 reports, or -1.
int32_t dspCacheSizeFromDescriptors(const DspCacheDescriptor* table);
// The 55-row table of dspCacheSize (largest caches first).
extern const DspCacheDescriptor dspCacheSizeTable[];

// Table behind the streaming decision of the SSE memory kernels: 43 rows of
// (descriptor byte, size code) and an end row; size = (code >> 4) << ((code & 15) + 18).
struct DspCacheDescriptorTable {
    uint8_t rows[44][2];
};
extern const DspCacheDescriptorTable dspCacheDescriptors;

// Cache size L of the SSE memory kernels' streaming decision, looked up afresh on every
// call (GenuineIntel only, leaf-2 descriptors of 512 KB and more); 0 when there is none.
uint32_t dspKernelCacheSize();
// Cores sharing that cache as the SSE2 copy kernel counts them: 1 + EAX bits 26-31 of
// CPUID leaf 4 subleaf 0 when the highest basic leaf is 4 or more, else 1.
uint32_t dspKernelCacheSharing();
