#include "Audio/Filters/DCDAWBatch.h"

#include <atomic>

#include "Audio/Filters/HostCopy.h"
#include "FFT/DspCpu.h"

namespace bvk {

namespace {
std::atomic<bool> gBatchKernelsEnabled{true};
}

void dcdawSetBatchKernelsEnabled(bool enabled) { gBatchKernelsEnabled.store(enabled, std::memory_order_relaxed); }

bool dcdawBatchKernelsEnabled() { return gBatchKernelsEnabled.load(std::memory_order_relaxed); }

void hostFloats(float* dst, const double* src, uint32_t n) {
  if (dspCurrentVariant() == dspVariantAvx)
    bvk_dsp_avx::hostFloats(dst, src, n);
  else
    bvk_dsp_sse2::hostFloats(dst, src, n);
}

void hostImportFloats(double* dst, const float* src, uint32_t n, double bound, CDenormNoise& noise) {
  if (dspCurrentVariant() == dspVariantAvx)
    bvk_dsp_avx::hostImportFloats(dst, src, n, bound, noise);
  else
    bvk_dsp_sse2::hostImportFloats(dst, src, n, bound, noise);
}

}  // namespace bvk
