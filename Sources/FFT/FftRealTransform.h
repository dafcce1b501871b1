// Real forward and inverse transforms and their real passes, one set per processor variant.
// Declarations only: this header is included by every processor variant build.
//
// fftRealForward: N = 2^order real doubles to their packed spectrum (X0, X(N/2), then re
//   and im of X1 .. X(N/2 - 1)); fftRealInverse: a packed spectrum back to N real doubles,
//   y[n] = sum of X[k] exp(+2 pi i k n / N). Unnormalised unless the record asks for a
//   factor. src and dst are the same array or do not overlap; double alignment suffices.
//   work: null, or the record's work size plus 64 bytes (used from its first multiple of
//   64). Status: -8 null record, -17 record without its tag, -8 null src or dst, -9 a work
//   buffer could not be allocated (dst untouched), else 0.
// fftRealSplitFwd: in place on the M complex values of a half-size forward transform
//   (Z1 .. Z(M-1); elements 0 and 1 untouched), giving X1 .. X(M-1) of the real spectrum.
// fftRealMergeInv: bins 1 .. M-1 of a packed spectrum in src to twice the half-size
//   spectrum in dst (src may be dst). The AVX inverse of orders 10 to 13 does not call it:
//   it combines the spectrum in the first pass of its complex transform, for which the
//   set-up lays out those orders' inverse real-pass table (fftComplexInvMergedAvx).
#pragma once

#include "FFT/FftTypes.h"

#define BVK_FFT_REAL_TRANSFORM_MEMBERS(S)                                                      \
    DspStatus fftRealForward##S(const double* src, double* dst, const FftRealSpec* spec,       \
                                uint8_t* work);                                                \
    DspStatus fftRealInverse##S(const double* src, double* dst, const FftRealSpec* spec,       \
                                uint8_t* work);                                                \
    void fftRealSplitFwd##S(double* data, int32_t m, const double* twiddles);                  \
    void fftRealMergeInv##S(const double* src, double* dst, int32_t m, const double* twiddles);
BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_REAL_TRANSFORM_MEMBERS)
