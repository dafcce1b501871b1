// The framework's load-time set-up in a VST 3 module.
//
// In a module the set-up cannot run from a static object: the module's own objects
// come first in its link, so such an object would be constructed before the framework
// libraries' own static objects and destroyed after them (the set-up would be undone by
// their initialisers and the teardown would touch destroyed objects). The set-up runs
// instead when the host enters the module (ModuleEntry), or on the first factory
// request of a host that skips the entry, once every static object is built; the
// teardown runs when the host leaves the module (ModuleExit) or, failing that, when
// the module is unloaded, before the static objects are destroyed.
//
// These functions are compiled into each module with its entry points
// (Entry/ModuleEntry.cpp); vst3ModuleSetup is the plug-in's own.
#pragma once

namespace bvk {

struct CAppSetup;

// Defined by each plug-in module: what its set-up is given.
const CAppSetup& vst3ModuleSetup();

// The host enters the module: the set-up runs on the first entry. Entries nest.
void vst3ModuleEnter();
// The host leaves the module: the teardown runs when the last entry is left.
void vst3ModuleLeave();
// The set-up, unless it ran already (for the factory request of a host that did not
// enter the module); the unload then tears it down.
void vst3ModuleEnsureSetUp();
// True while the framework is set up.
bool vst3ModuleIsSetUp();

}  // namespace bvk
