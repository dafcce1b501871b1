// The module's entry and exit, and the framework's set-up and teardown that they run.
// Compiled into every module (not into a library): the set-up belongs to the module,
// and vst3ModuleSetup is the plug-in's.
#include <cstdlib>

#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/ModuleEntry.h"
#include "Core/Application.h"

namespace bvk {

namespace {

int vst3ModuleEntries = 0;
bool vst3ModuleAtUnload = false;

// Registered with the module's exit handlers once every static object of the module
// is built, so that it runs before their destructors when the module is unloaded.
void vst3ModuleUnload() {
  vst3ModuleEntries = 0;
  loadTimeTeardown();
}

}  // namespace

void vst3ModuleEnsureSetUp() {
  if (isLoadTimeSetUp()) return;
  loadTimeSetup(vst3ModuleSetup());
  if (!vst3ModuleAtUnload) vst3ModuleAtUnload = std::atexit(vst3ModuleUnload) == 0;
}

void vst3ModuleEnter() {
  ++vst3ModuleEntries;
  vst3ModuleEnsureSetUp();
}

void vst3ModuleLeave() {
  if (vst3ModuleEntries < 1) return;
  if (--vst3ModuleEntries == 0) loadTimeTeardown();
}

bool vst3ModuleIsSetUp() { return isLoadTimeSetUp(); }

}  // namespace bvk

bool ModuleEntry(void* /*sharedLibraryHandle*/) {
  bvk::vst3ModuleEnter();
  return true;
}

bool ModuleExit() {
  bvk::vst3ModuleLeave();
  return true;
}
