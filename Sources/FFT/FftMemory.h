// Vector memory and scaling primitives and the work-buffer helpers, one member per
// processor variant. Members call the members of their own variant directly.
#pragma once

#include "FFT/FftTypes.h"

#define BVK_FFT_MEMORY_MEMBERS(S)                                                          \
    /* Checking entries: -8 for a null pointer, then -6 for a count below 1. */            \
    DspStatus fftZeroBytes##S(uint8_t* p, int32_t n);                                       \
    DspStatus fftZeroDoubles##S(double* p, int32_t n);                                      \
    DspStatus fftCopyBytes##S(const uint8_t* src, uint8_t* dst, int32_t n);                 \
    DspStatus fftScaleInPlace##S(double* p, int32_t n, double factor);                      \
    /* Kernels: n of at least 1 and valid pointers, no checks. */                          \
    uint8_t* fftZeroBytesKernel##S(uint8_t* p, int32_t n);                                  \
    void fftCopyBytesKernel##S(const uint8_t* src, uint8_t* dst, int32_t n);                \
    /* Work buffers: dspMalloc for a size above 0, else null; dspFree. */                  \
    uint8_t* fftAllocWork##S(int32_t size);                                                 \
    void fftFreeWork##S(uint8_t* work);

BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_MEMORY_MEMBERS)

// The SSE scale kernels (the AVX loop is part of fftScaleInPlaceAvx).
void fftScaleKernelSse2(double* p, int32_t n, double factor);
void fftScaleKernelSsse3(double* p, int32_t n, double factor);
void fftScaleKernelSse4(double* p, int32_t n, double factor);

// AVX members of the memory routine: the streaming zero-fill (above 2,097,152 bytes,
// non-temporal when the block exceeds the cache), the string-move copy (from 32,768
// bytes) and a fill of 32-bit words.
uint8_t* fftZeroBytesStreamAvx(uint8_t* p, int32_t n);
void fftCopyBytesRepAvx(const uint8_t* src, uint8_t* dst, int32_t n);
void fftFillInt32Avx(uint32_t value, uint32_t* dst, int32_t count);
