// Real forward and inverse transforms: the dispatch rows and stubs of fftRealForward and
// fftRealInverse.
#include "FFT/FftRealTransform.h"

#include "FFT/DspCpu.h"
#include "FFT/FftDispatch.h"

const DspRealTransformFn dspRowFftRealForward[dspVariantCount] = {
    fftRealForwardSse2, fftRealForwardSse2, fftRealForwardSsse3, fftRealForwardSse4,
    fftRealForwardAvx};

const DspRealTransformFn dspRowFftRealInverse[dspVariantCount] = {
    fftRealInverseSse2, fftRealInverseSse2, fftRealInverseSsse3, fftRealInverseSse4,
    fftRealInverseAvx};

DspStatus fftRealForward(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
    return dspRowFftRealForward[dspVariantIndex](src, dst, spec, work);
}

DspStatus fftRealInverse(const double* src, double* dst, const FftRealSpec* spec, uint8_t* work) {
    return dspRowFftRealInverse[dspVariantIndex](src, dst, spec, work);
}
