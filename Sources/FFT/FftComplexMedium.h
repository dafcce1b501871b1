// Medium-size complex FFT kernel: one unscaled transform of n complex doubles (n a power
// of two) inside buffers of n points, one set of four entries per processor variant.
// Declarations only: this header is included by every processor variant build.
//
// fftComplexFwd / fftComplexInv: natural order in, natural order out (interleaved re, im).
//   src and dst are the same buffer or do not overlap; neither needs more than double
//   alignment. bitRev and twiddles are the tables the same variant's set-up built for n
//   (twiddles by fftInitFullTwiddles);
//   work holds 2n doubles, aligned to 16 bytes (32 in the AVX build). An out-of-place call
//   whose dst is so aligned works in dst and leaves work alone. Served n: 8 (not AVX) and
//   every power of two from 16 up to the variant's medium limit.
// fftComplexFwdCore / fftComplexInvCore: in place on a block holding the sequence in
//   bit-reversed order; the result is in natural order, interleaved when layout is 1 and
//   in the working lane layout otherwise (the AVX build always leaves the lane layout:
//   four real parts, then four imaginary parts). twiddles: the table of fftInitTwiddles.
//   work is touched only when data is not aligned to the lane width. Served n: powers of
//   two from 16 up.
#pragma once

#include "FFT/FftTypes.h"

#define BVK_FFT_COMPLEX_MEDIUM_MEMBERS(S)                                                    \
    void fftComplexFwd##S(const double* src, double* dst, int64_t n, const double* twiddles, \
                          const uint32_t* bitRev, double* work);                             \
    void fftComplexInv##S(const double* src, double* dst, int64_t n, const double* twiddles, \
                          const uint32_t* bitRev, double* work);                             \
    void fftComplexFwdCore##S(double* data, int64_t n, const double* twiddles, double* work, \
                              int32_t layout);                                               \
    void fftComplexInvCore##S(double* data, int64_t n, const double* twiddles, double* work, \
                              int32_t layout);
BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_COMPLEX_MEDIUM_MEMBERS)

// AVX build only, 512 to 4,096 points: the complex inverse transform of the half-size
// spectrum that a real inverse transform of 2n points combines from its packed input
// spectrum src (the combination fftRealMergeInv makes, with bin 0 formed from X0 and
// X(N/2)), the combination made inside the first pass. realTwiddles: that real order's inverse real-pass table,
// which the set-up lays out for this pass at these sizes. Other arguments as fftComplexInv,
// except that the passes always run in work.
void fftComplexInvMergedAvx(const double* src, double* dst, int64_t n, const double* twiddles,
                            const uint32_t* bitRev, double* work, const double* realTwiddles);
