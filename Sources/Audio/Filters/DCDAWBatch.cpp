#include "Audio/Filters/DCDAWBatch.h"

#include <atomic>

#include "FFT/DspCpu.h"

namespace bvk {

namespace {
std::atomic<bool> gBatchKernelsEnabled{true};
}

const CDCDAWBatchKernels& dcdawBatchKernels() {
  return dspCurrentVariant() == dspVariantAvx ? dcdawBatchKernelsAvx : dcdawBatchKernelsSse2;
}

void dcdawSetBatchKernelsEnabled(bool enabled) { gBatchKernelsEnabled.store(enabled, std::memory_order_relaxed); }

bool dcdawBatchKernelsEnabled() { return gBatchKernelsEnabled.load(std::memory_order_relaxed); }

}  // namespace bvk
