// Dispatch rows and stubs of the spectrum products.
#include "FFT/DspCpu.h"
#include "FFT/FftDispatch.h"
#include "FFT/FftProducts.h"

const DspAddProductFn dspRowFftAddProduct[dspVariantCount] = {
    fftAddProductSse2, fftAddProductSse2, fftAddProductSsse3, fftAddProductSse4, fftAddProductAvx};

const DspMulPackedFn dspRowFftMulPacked[dspVariantCount] = {
    fftMulPackedSse2, fftMulPackedSse2, fftMulPackedSsse3, fftMulPackedSse4, fftMulPackedAvx};

const DspSumProductsFn dspRowFftSumProducts[dspVariantCount] = {
    fftSumProductsSse2, fftSumProductsSse2, fftSumProductsSsse3, fftSumProductsSse4, fftSumProductsAvx};

void fftSumProducts(const double* const* a, const double* const* b, double* dst, int32_t terms, int32_t count) {
    dspRowFftSumProducts[dspVariantIndex](a, b, dst, terms, count);
}

DspStatus fftAddProduct(const double* a, const double* b, double* dst, int32_t n) {
    return dspRowFftAddProduct[dspVariantIndex](a, b, dst, n);
}

DspStatus fftMulPacked(const double* a, const double* b, double* dst, int32_t n) {
    return dspRowFftMulPacked[dspVariantIndex](a, b, dst, n);
}
