// The six-row view of the dispatch table. The rows belong to the families that own the
// operations; they are referred to weakly here so that this view never drags a family
// into a program that does not use it.
#include "FFT/FftDispatch.h"

extern const DspAddProductFn dspRowFftAddProduct[dspVariantCount] __attribute__((weak));
extern const DspRealTransformFn dspRowFftRealForward[dspVariantCount] __attribute__((weak));
extern const DspRealGetSizeFn dspRowFftRealGetSize[dspVariantCount] __attribute__((weak));
extern const DspRealInitFn dspRowFftRealInit[dspVariantCount] __attribute__((weak));
extern const DspRealTransformFn dspRowFftRealInverse[dspVariantCount] __attribute__((weak));
extern const DspMulPackedFn dspRowFftMulPacked[dspVariantCount] __attribute__((weak));

const DspDispatchTable dspDispatchTable = {
    dspRowFftAddProduct, dspRowFftRealForward, dspRowFftRealGetSize,
    dspRowFftRealInit,   dspRowFftRealInverse, dspRowFftMulPacked,
};
