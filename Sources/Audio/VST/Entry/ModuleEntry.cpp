// The module's entry and exit, and the framework's set-up that the entry runs.
// Compiled into every module (not into a library): the set-up belongs to the module,
// and vst3ModuleSetup is the plug-in's.
#include <cstdlib>

#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/ModuleEntry.h"
#include "Core/Startup/ProcessGlobals.h"

namespace bvk {

namespace {

bool vst3ModuleAtExit = false;

// Registered with the exit handlers once every static object of the module is built,
// so that it runs before their destructors.
void vst3ModuleTeardown() { loadTimeTeardown(); }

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
