// The framework's load-time set-up in a VST 3 module.
//
// In a module the set-up cannot run from a static object: the module's own objects
// come first in its link, so such an object would be built before the framework
// libraries' static objects and destroyed after them (their initialisers would undo
// the set-up, and the teardown would touch destroyed objects). The set-up runs instead
// when the host enters the module (ModuleEntry), or at the first factory request of a
// host that skips the entry, once every static object is built. It runs once per
// process: the module is never unmapped (it is linked that way), so leaving and
// unloading it keep the framework, and the teardown runs when the process ends, before
// the module's static objects are destroyed.
//
// A host may still hold plug-in instances or the factory when the process ends and
// release them later, from its own static objects (made before it loaded the module,
// so destroyed after the module's exit handler and the module's static objects). The
// instances live in the framework's memory and use its registries: while any instance
// or the factory is alive at that point, the exit handler only ends the framework's
// threads and leaves everything else to the operating system.
//
// Compiled into each module with its entry points (Entry/ModuleEntry.cpp);
// vst3ModuleSetup is the plug-in's own.
#pragma once
#include <cstdint>

namespace bvk {

struct CAppSetup;

// Defined by each plug-in module: what its set-up is given.
const CAppSetup& vst3ModuleSetup();

// The set-up, unless it ran already.
void vst3ModuleEnsureSetUp();

// Plug-in instances of the process that live in the framework's memory: each counts
// itself while it exists.
void vst3ModuleInstanceMade();
void vst3ModuleInstanceGone();
int32_t vst3ModuleInstanceCount();

// The module's exit handler has run: the framework's static objects are being destroyed
// or are gone. An instance or editor view that the host releases from then on (from its
// own exit handlers) is not destroyed: its memory is left to the operating system with
// the rest of the framework's, since tearing it down would touch destroyed objects.
void vst3ModuleMarkExited();
bool vst3ModuleExited();

}  // namespace bvk
