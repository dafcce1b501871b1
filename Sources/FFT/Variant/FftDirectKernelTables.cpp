// The forward and inverse small-kernel tables of one processor variant. The real and
// complex kernels of 1 and 2 points serve both directions and stand in both tables; slot 6
// of the complex groups (64 points) exists in the AVX build only.
#include "FFT/FftSmallKernels.h"
#include "FFT/Variant/FftVariant.h"

#define BVK_M(name) BVK_FFT_MEMBER(name)
#if BVK_FFT_IS_AVX
#define BVK_FWD64 fftComplexFwd64Avx
#define BVK_FWD64S fftComplexFwd64ScaledAvx
#define BVK_INV64 fftComplexInv64Avx
#define BVK_INV64S fftComplexInv64ScaledAvx
#else
#define BVK_FWD64 nullptr
#define BVK_FWD64S nullptr
#define BVK_INV64 nullptr
#define BVK_INV64S nullptr
#endif

const FftDirectKernelTable BVK_M(fftDirectKernelsFwd) = {
    {BVK_M(fftRealFwdInv1), BVK_M(fftRealFwdInv2), BVK_M(fftRealFwd4), BVK_M(fftRealFwd8),
     BVK_M(fftRealFwd16), BVK_M(fftRealFwd32)},
    {BVK_M(fftRealFwdInv1Scaled), BVK_M(fftRealFwdInv2Scaled), BVK_M(fftRealFwd4Scaled),
     BVK_M(fftRealFwd8Scaled), BVK_M(fftRealFwd16Scaled), BVK_M(fftRealFwd32Scaled)},
    {BVK_M(fftComplexFwdInv1), BVK_M(fftComplexFwdInv2), BVK_M(fftComplexFwd4),
     BVK_M(fftComplexFwd8), BVK_M(fftComplexFwd16), BVK_M(fftComplexFwd32), BVK_FWD64},
    {BVK_M(fftComplexFwdInv1Scaled), BVK_M(fftComplexFwdInv2Scaled), BVK_M(fftComplexFwd4Scaled),
     BVK_M(fftComplexFwd8Scaled), BVK_M(fftComplexFwd16Scaled), BVK_M(fftComplexFwd32Scaled),
     BVK_FWD64S},
};

const FftDirectKernelTable BVK_M(fftDirectKernelsInv) = {
    {BVK_M(fftRealFwdInv1), BVK_M(fftRealFwdInv2), BVK_M(fftRealInv4), BVK_M(fftRealInv8),
     BVK_M(fftRealInv16), BVK_M(fftRealInv32)},
    {BVK_M(fftRealFwdInv1Scaled), BVK_M(fftRealFwdInv2Scaled), BVK_M(fftRealInv4Scaled),
     BVK_M(fftRealInv8Scaled), BVK_M(fftRealInv16Scaled), BVK_M(fftRealInv32Scaled)},
    {BVK_M(fftComplexFwdInv1), BVK_M(fftComplexFwdInv2), BVK_M(fftComplexInv4),
     BVK_M(fftComplexInv8), BVK_M(fftComplexInv16), BVK_M(fftComplexInv32), BVK_INV64},
    {BVK_M(fftComplexFwdInv1Scaled), BVK_M(fftComplexFwdInv2Scaled), BVK_M(fftComplexInv4Scaled),
     BVK_M(fftComplexInv8Scaled), BVK_M(fftComplexInv16Scaled), BVK_M(fftComplexInv32Scaled),
     BVK_INV64S},
};
