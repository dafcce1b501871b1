// Dispatch rows and stubs of the spectrum products.
#include "FFT/DspCpu.h"
#include "FFT/FftDispatch.h"
#include "FFT/FftProducts.h"

const DspAddProductFn dspRowFftAddProduct[dspVariantCount] = {
    fftAddProductSse2, fftAddProductSse2, fftAddProductSsse3, fftAddProductSse4, fftAddProductAvx};

const DspMulPackedFn dspRowFftMulPacked[dspVariantCount] = {
    fftMulPackedSse2, fftMulPackedSse2, fftMulPackedSsse3, fftMulPackedSse4, fftMulPackedAvx};

DspStatus fftAddProduct(const double* a, const double* b, double* dst, int32_t n) {
    return dspRowFftAddProduct[dspVariantIndex](a, b, dst, n);
}

DspStatus fftMulPacked(const double* a, const double* b, double* dst, int32_t n) {
    return dspRowFftMulPacked[dspVariantIndex](a, b, dst, n);
}
