// The six public operations of the FFT library and their dispatch rows.
#pragma once

#include "FFT/FftTypes.h"

typedef DspStatus (*DspAddProductFn)(const double* a, const double* b, double* dst, int32_t n);
typedef DspStatus (*DspMulPackedFn)(const double* a, const double* b, double* dst, int32_t n);
typedef DspStatus (*DspRealTransformFn)(const double* src, double* dst, const FftRealSpec* spec,
                                        uint8_t* work);
typedef DspStatus (*DspRealGetSizeFn)(int32_t order, int32_t flag, int32_t hint, int32_t* specSize,
                                      int32_t* initSize, int32_t* workSize);
typedef DspStatus (*DspRealInitFn)(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint,
                                   uint8_t* specMem, uint8_t* initBuf);

// Public operations: each reads the current variant and hands its arguments unchanged to
// the member in that column of its row.
DspStatus fftAddProduct(const double* a, const double* b, double* dst, int32_t n);
DspStatus fftRealForward(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work);
DspStatus fftRealGetSize(int32_t order, int32_t flag, int32_t hint, int32_t* specSize,
                         int32_t* initSize, int32_t* workSize);
DspStatus fftRealInit(FftRealSpec** spec, int32_t order, int32_t flag, int32_t hint,
                      uint8_t* specMem, uint8_t* initBuf);
DspStatus fftRealInverse(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work);
DspStatus fftMulPacked(const double* a, const double* b, double* dst, int32_t n);

// Rows: one member per DspCpuVariant (columns 0 and 1 hold the Sse2 member). Each row is
// defined with its stub in the common source of the family that owns the operation.
extern const DspAddProductFn dspRowFftAddProduct[dspVariantCount];
extern const DspRealTransformFn dspRowFftRealForward[dspVariantCount];
extern const DspRealGetSizeFn dspRowFftRealGetSize[dspVariantCount];
extern const DspRealInitFn dspRowFftRealInit[dspVariantCount];
extern const DspRealTransformFn dspRowFftRealInverse[dspVariantCount];
extern const DspMulPackedFn dspRowFftMulPacked[dspVariantCount];

// The six rows in their table order. A row whose operation is not linked into the
// program reads as null.
struct DspDispatchTable {
    const DspAddProductFn* fftAddProduct;
    const DspRealTransformFn* fftRealForward;
    const DspRealGetSizeFn* fftRealGetSize;
    const DspRealInitFn* fftRealInit;
    const DspRealTransformFn* fftRealInverse;
    const DspMulPackedFn* fftMulPacked;
};
extern const DspDispatchTable dspDispatchTable;
