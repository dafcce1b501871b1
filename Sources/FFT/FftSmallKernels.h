// Direct kernels of the smallest transforms and their tables, one set per processor
// variant. A kernel computes one whole transform of one fixed size, straight-line, with
// its twiddles as constants: no record, no work buffer, no state, no checks. Source and
// destination may be the same array (never partly overlapping). Transforms are
// unnormalised; a scaled kernel multiplies by the factor it is given.
// Declarations only: this header is included by every processor variant build.
#pragma once

#include "FFT/FftTypes.h"

typedef void (*FftDirectKernel)(const double* src, double* dst);
typedef void (*FftDirectKernelScaled)(const double* src, double* dst, double factor);

// The small-kernel table of one variant and direction, in four groups. The real groups are
// indexed by the real order (slot i: 2^i real samples, packed spectrum on the forward
// side), the complex groups by the complex order (slot i: 2^i interleaved complex values).
// Slots 0 and 1 of every group hold the same kernel in both directions. Slot 6 of the
// complex groups exists only in the AVX tables and is null elsewhere.
struct FftDirectKernelTable {
    FftDirectKernel real[6];
    FftDirectKernelScaled realScaled[6];
    FftDirectKernel complex[7];
    FftDirectKernelScaled complexScaled[7];
};

#define BVK_FFT_SMALL_KERNEL_MEMBERS(S)                                                   \
    /* Real kernels (packed spectrum: X0, X(N/2), then re/im of X1 .. X(N/2-1)). */        \
    void fftRealFwdInv1##S(const double* src, double* dst);                                \
    void fftRealFwdInv1Scaled##S(const double* src, double* dst, double factor);           \
    void fftRealFwdInv2##S(const double* src, double* dst);                                \
    void fftRealFwdInv2Scaled##S(const double* src, double* dst, double factor);           \
    void fftRealFwd4##S(const double* src, double* dst);                                   \
    void fftRealFwd4Scaled##S(const double* src, double* dst, double factor);              \
    void fftRealInv4##S(const double* src, double* dst);                                   \
    void fftRealInv4Scaled##S(const double* src, double* dst, double factor);              \
    void fftRealFwd8##S(const double* src, double* dst);                                   \
    void fftRealFwd8Scaled##S(const double* src, double* dst, double factor);              \
    void fftRealInv8##S(const double* src, double* dst);                                   \
    void fftRealInv8Scaled##S(const double* src, double* dst, double factor);              \
    void fftRealFwd16##S(const double* src, double* dst);                                  \
    void fftRealFwd16Scaled##S(const double* src, double* dst, double factor);             \
    void fftRealInv16##S(const double* src, double* dst);                                  \
    void fftRealInv16Scaled##S(const double* src, double* dst, double factor);             \
    void fftRealFwd32##S(const double* src, double* dst);                                  \
    void fftRealFwd32Scaled##S(const double* src, double* dst, double factor);             \
    void fftRealInv32##S(const double* src, double* dst);                                  \
    void fftRealInv32Scaled##S(const double* src, double* dst, double factor);             \
    /* Complex kernels of 1 to 32 points (interleaved re, im; natural order). */           \
    void fftComplexFwdInv1##S(const double* src, double* dst);                             \
    void fftComplexFwdInv1Scaled##S(const double* src, double* dst, double factor);        \
    void fftComplexFwdInv2##S(const double* src, double* dst);                             \
    void fftComplexFwdInv2Scaled##S(const double* src, double* dst, double factor);        \
    void fftComplexFwd4##S(const double* src, double* dst);                                \
    void fftComplexFwd4Scaled##S(const double* src, double* dst, double factor);           \
    void fftComplexInv4##S(const double* src, double* dst);                                \
    void fftComplexInv4Scaled##S(const double* src, double* dst, double factor);           \
    void fftComplexFwd8##S(const double* src, double* dst);                                \
    void fftComplexFwd8Scaled##S(const double* src, double* dst, double factor);           \
    void fftComplexInv8##S(const double* src, double* dst);                                \
    void fftComplexInv8Scaled##S(const double* src, double* dst, double factor);           \
    void fftComplexFwd16##S(const double* src, double* dst);                               \
    void fftComplexFwd16Scaled##S(const double* src, double* dst, double factor);          \
    void fftComplexInv16##S(const double* src, double* dst);                               \
    void fftComplexInv16Scaled##S(const double* src, double* dst, double factor);          \
    void fftComplexFwd32##S(const double* src, double* dst);                               \
    void fftComplexFwd32Scaled##S(const double* src, double* dst, double factor);          \
    void fftComplexInv32##S(const double* src, double* dst);                               \
    void fftComplexInv32Scaled##S(const double* src, double* dst, double factor);          \
    /* The variant's forward and inverse small-kernel tables. */                           \
    extern const FftDirectKernelTable fftDirectKernelsFwd##S;                              \
    extern const FftDirectKernelTable fftDirectKernelsInv##S;
BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_SMALL_KERNEL_MEMBERS)

// 64-point complex kernels (AVX variant only; real order 7 of its transforms).
void fftComplexFwd64Avx(const double* src, double* dst);
void fftComplexFwd64ScaledAvx(const double* src, double* dst, double factor);
void fftComplexInv64Avx(const double* src, double* dst);
void fftComplexInv64ScaledAvx(const double* src, double* dst, double factor);
