// Basic types, status codes and flags of the FFT library.
// Declarations only: this header is included by every processor variant build.
#pragma once

#include <cstdint>

// Signed 32-bit status of every public or checking operation. 0 is success, negative
// values are errors, positive values are warnings (the operation has done its work).
typedef int32_t DspStatus;

enum : DspStatus {
    dspStsOk = 0,
    dspStsSizeErr = -6,       // a size or count below 1 (or too large to be handled)
    dspStsNullPtrErr = -8,    // a required pointer is null
    dspStsMemAllocErr = -9,   // memory allocation failed
    dspStsOrderErr = -15,     // transform order out of range
    dspStsFlagErr = -16,      // unrecognised scaling flag
    dspStsContextErr = -17,   // the transform set-up record does not carry its tag
    dspStsNotIntelCpu = 20,   // the processor vendor is not Intel
    dspStsUnknownCpuCode = 21, // unrecognised processor-type code
    dspStsCpuNotSupported = 36, // processor (or its identification) not supported
    dspStsNoCacheSize = 37,   // no cache size was found
};

// Processor variant index: 0 SSE2 and 1 SSE3 (both served by the Sse2 members),
// 2 SSSE3, 3 SSE4.1, 4 AVX.
typedef uint32_t DspCpuVariant;
enum : DspCpuVariant {
    dspVariantSse2 = 0,
    dspVariantSse3 = 1,
    dspVariantSsse3 = 2,
    dspVariantSse41 = 3,
    dspVariantAvx = 4,
    dspVariantCount = 5,
};

// Detected processor features (bits 0 to 15).
typedef uint64_t DspCpuFeatures;
enum : DspCpuFeatures {
    dspCpuMmx = 0x1,
    dspCpuSse = 0x2,
    dspCpuSse2 = 0x4,
    dspCpuSse3 = 0x8,
    dspCpuSsse3 = 0x10,
    dspCpuMovbe = 0x20,
    dspCpuSse41 = 0x40,
    dspCpuSse42 = 0x80,
    dspCpuAvx = 0x100,
    dspCpuAvxOsState = 0x200,
    dspCpuAes = 0x400,
    dspCpuClmul = 0x800,
    dspCpuFamilyB = 0x1000,
    dspCpuRdrand = 0x2000,
    dspCpuF16c = 0x4000,
    dspCpuAvx2Group = 0x8000,
};

// Scaling flags of a real transform set-up.
enum : int32_t {
    FftFlagScaleForward = 1,
    FftFlagScaleInverse = 2,
    FftFlagScaleSqrt = 4,
    FftFlagNoScale = 8,
};

// Set-up record of one real transform size (defined by the set-up family).
struct FftRealSpec;

// X(Sse2) X(Ssse3) X(Sse4) X(Avx): declares or lists something once per variant build.
#define BVK_FFT_FOR_EACH_VARIANT(X) X(Sse2) X(Ssse3) X(Sse4) X(Avx)
