// The module's factory entry point for the plug-in built on CAudioWrapperVST3: the
// class comes from the "project" object of the shared tree that the module's set-up
// (vst3ModuleSetup, defined next to this file in each module) loads. Compiled into
// each such module, not into a library.
#include "Audio/VST/Adapter/CAudioWrapperVST3.h"
#include "Audio/VST/CVst3Module.h"
#include "Audio/VST/Sdk/ModuleEntry.h"

Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
  bvk::vst3ModuleEnsureSetUp();
  return CAudioWrapperVST3::getPluginFactory();
}
