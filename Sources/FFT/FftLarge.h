// Cache-blocked path of the complex FFT for the largest orders, one member per processor
// variant: bit reversal (by index table, by copy and by blocks through the work buffer),
// block gather and scatter, the column radix passes and the drivers.
// Declarations only: this header is included by every processor variant build.
//
// Complex points are interleaved doubles (real part first); counts are numbers of points.
// Between the row transforms and the last scatter the data are in the split layout: pairs
// of points stored as re, re, im, im (SSE builds), quads as four real then four imaginary
// parts (AVX build). No member checks its arguments or reports a status.
#pragma once

#include "FFT/FftTypes.h"

#define BVK_FFT_LARGE_MEMBERS(S)                                                               \
    /* Bit reversal of n points (8 or a power of two from 16) by the index table. */          \
    void fftBitRevInPlace##S(double* data, int64_t n, const int32_t* table);                  \
    void fftBitRevCopy##S(const double* src, double* dst, int64_t n, const int32_t* table);   \
    /* In-place bit reversal of one contiguous block of n = 2^bits points by its swap list. */ \
    void fftBitRevBlock##S(double* block, int64_t n, const int32_t* swapList);                \
    /* rows x cols points between a strided array (stride in points) and a dense block. */   \
    void fftBlockGather##S(const double* src, double* dst, int64_t stride, int64_t rows,       \
                           int32_t cols);                                                      \
    void fftBlockScatter##S(double* dst, const double* src, int64_t stride, int64_t rows,      \
                            int32_t cols, int32_t interleave);                                 \
    /* One column pass over a gathered block, in place; `same` is not read. */               \
    void fftRadix8PassFwd##S(double* block, const double* same, uint32_t count, int32_t groups,  \
                             const double* twiddles);                                          \
    void fftRadix8PassInv##S(double* block, const double* same, uint32_t count, int32_t groups,  \
                             const double* twiddles);                                          \
    void fftRadix4PassFwd##S(double* block, const double* same, uint32_t count, int32_t groups,  \
                             const double* twiddles);                                          \
    void fftRadix4PassInv##S(double* block, const double* same, uint32_t count, int32_t groups,  \
                             const double* twiddles);                                          \
    /* Drivers: DFT of 2^order points from src into dst (src may equal dst), scaled once    \
       when the record's flag of the direction is set. */                                    \
    void fftComplexFwdLarge##S(const FftRealSpec* spec, const double* src, double* dst,        \
                               int32_t order, uint8_t* work);                                  \
    void fftComplexInvLarge##S(const FftRealSpec* spec, const double* src, double* dst,        \
                               int32_t order, uint8_t* work);                                  \
    /* One level on bit-reversed data, in place: natural order out, interleaved at level 0,  \
       split layout below. */                                                                 \
    void fftComplexFwdLargeBlock##S(const FftRealSpec* spec, double* data, int32_t order,      \
                                    int32_t level, uint8_t* work);                             \
    void fftComplexInvLargeBlock##S(const FftRealSpec* spec, double* data, int32_t order,      \
                                    int32_t level, uint8_t* work);

BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_LARGE_MEMBERS)
