// The module's entry and exit, and the framework's set-up that the entry runs.
// Compiled into every module (not into a library): the set-up belongs to the module,
// and vst3ModuleSetup is the plug-in's.
#include <cstdlib>

#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/ModuleEntry.h"
#include "Audio/VST/Sdk/PluginFactory.h"
#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

namespace {

bool vst3ModuleAtExit = false;

// Registered with the exit handlers once every static object of the module is built,
// so that it runs before their destructors. With an instance or the factory still held
// by the host, the framework's memory and registries stay (the operating system takes
// them back) and only its threads end; instances and views the host releases later are
// left alone (vst3ModuleExited).
void vst3ModuleTeardown() {
  vst3ModuleMarkExited();
  if (vst3ModuleInstanceCount() > 0 || gPluginFactory) {
    loadTimeQuiesce();
    return;
  }
  loadTimeTeardown();
}

}  // namespace

void vst3ModuleEnsureSetUp() {
  if (isLoadTimeSetUp()) return;
  loadTimeSetup(vst3ModuleSetup());
  if (!vst3ModuleAtExit) vst3ModuleAtExit = std::atexit(vst3ModuleTeardown) == 0;
}

}  // namespace bvk

bool ModuleEntry(void* /*sharedLibraryHandle*/) {
  bvk::vst3ModuleEnsureSetUp();
  return true;
}

// The framework stays set up for the module's next entry.
bool ModuleExit() { return true; }
