#include "Audio/Filters/DCDAWBatch.h"

#include <atomic>

namespace bvk {

std::atomic<bool> dcdawBatchKernelsOn{true};

void dcdawSetBatchKernelsEnabled(bool enabled) { dcdawBatchKernelsOn.store(enabled, std::memory_order_relaxed); }

}  // namespace bvk
