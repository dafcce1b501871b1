// The process's window system and the defaults of the window seam.
#include "Platform/CPlatformWindow.h"

#include <atomic>

#include "Platform/CPlatform.h"
#include "Platform/CPlatformWindowOffscreen.h"

namespace bvk {

namespace {

std::atomic<CPlatformWindowSystem*> installedWindowSystem{nullptr};

// The default window system, made at the first call that needs it and destroyed at
// exit. Off-screen until a display backend joins the platform layer.
CPlatformWindowSystem& defaultWindowSystem() {
  static CPlatformWindowSystemOffscreen system;
  return system;
}

}  // namespace

CPlatformWindow::~CPlatformWindow() = default;

CPlatformWindowSystem::~CPlatformWindowSystem() = default;

uint64_t CPlatformWindowSystem::clockNs() { return CPlatform::monotonicRawNs(); }

CPlatformWindowSystem& CPlatformWindowSystem::current() {
  if (CPlatformWindowSystem* s = installedWindowSystem.load(std::memory_order_acquire)) return *s;
  return defaultWindowSystem();
}

CPlatformWindowSystem* CPlatformWindowSystem::setCurrent(CPlatformWindowSystem* system) {
  return installedWindowSystem.exchange(system, std::memory_order_acq_rel);
}

}  // namespace bvk
