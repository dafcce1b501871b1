// The count of live plug-in instances that the module's exit handler consults, and
// whether that handler has run.
#include "Audio/VST/CVst3Module.h"

#include <atomic>

namespace bvk {

namespace {

std::atomic<int32_t> liveInstances{0};
std::atomic<bool> exited{false};

}  // namespace

void vst3ModuleInstanceMade() { liveInstances.fetch_add(1, std::memory_order_relaxed); }

void vst3ModuleInstanceGone() { liveInstances.fetch_sub(1, std::memory_order_relaxed); }

int32_t vst3ModuleInstanceCount() { return liveInstances.load(std::memory_order_relaxed); }

void vst3ModuleMarkExited() { exited.store(true); }

bool vst3ModuleExited() { return exited.load(); }

}  // namespace bvk
