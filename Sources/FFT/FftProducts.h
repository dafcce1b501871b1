// Products of packed spectra and complex runs, one member per processor variant.
#pragma once

#include "FFT/FftTypes.h"

#define BVK_FFT_PRODUCT_MEMBERS(S)                                                         \
    /* dst = a times b as packed spectra of n doubles; dst may be a or b. */               \
    DspStatus fftMulPacked##S(const double* a, const double* b, double* dst, int32_t n);    \
    /* srcdst = srcdst times src as packed spectra. */                                     \
    DspStatus fftMulPackedInPlace##S(const double* src, double* srcdst, int32_t n);         \
    /* dst[k] += a[k] * b[k] over n complex values. */                                     \
    DspStatus fftAddProduct##S(const double* a, const double* b, double* dst, int32_t n);   \
    /* Kernels over count >= 1 complex values, no checks. */                               \
    void fftMulComplexKernel##S(const double* a, const double* b, double* dst,              \
                                int32_t count);                                             \
    void fftMulComplexInPlaceKernel##S(const double* src, double* srcdst, int32_t count);   \
    /* dst[k] = a[0][k] b[0][k] + ... + a[terms-1][k] b[terms-1][k] over count complex */  \
    /* values, the terms added in order; dst must not overlap an operand. */               \
    void fftSumProducts##S(const double* const* a, const double* const* b, double* dst,    \
                           int32_t terms, int32_t count);

BVK_FFT_FOR_EACH_VARIANT(BVK_FFT_PRODUCT_MEMBERS)

// dst[k] += a[k] * b[k] (SSE variants; the AVX product takes three prefetch distances
// in bytes and is called through its wrapper).
void fftAddProductKernelSse2(const double* a, const double* b, double* dst, int32_t count);
void fftAddProductKernelSsse3(const double* a, const double* b, double* dst, int32_t count);
void fftAddProductKernelSse4(const double* a, const double* b, double* dst, int32_t count);
void fftAddProductWrapAvx(const double* a, const double* b, double* dst, int32_t count);
void fftAddProductKernelAvx(const double* a, const double* b, double* dst, int32_t count,
                            int32_t distA, int32_t distB, int32_t distDst);

// Single-precision complex product accumulation (SSE variants only).
void fftAddProductFloatKernelSse2(const float* a, const float* b, float* dst, int32_t count);
void fftAddProductFloatKernelSsse3(const float* a, const float* b, float* dst, int32_t count);
void fftAddProductFloatKernelSse4(const float* a, const float* b, float* dst, int32_t count);

// The sum of products of the variant in force (a row like the public operations'); each
// value has the bits of fftMulComplexKernel for the first term followed by fftAddProduct
// for every further one. Nothing happens for terms or count below 1.
typedef void (*DspSumProductsFn)(const double* const* a, const double* const* b, double* dst, int32_t terms,
                                 int32_t count);
extern const DspSumProductsFn dspRowFftSumProducts[dspVariantCount];
void fftSumProducts(const double* const* a, const double* const* b, double* dst, int32_t terms, int32_t count);
