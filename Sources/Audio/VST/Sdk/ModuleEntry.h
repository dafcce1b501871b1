// The entry points of a VST 3 plug-in module on Linux. A host calls ModuleEntry once
// after loading the module (with the module's handle) and before anything else,
// GetPluginFactory for the module's class factory, and ModuleExit before unloading.
// These three are the only symbols a module exports (see the module's version script).
//
// ModuleEntry and ModuleExit come with every module (Entry/ModuleEntry.cpp, compiled into
// each bundle): the entry sets the framework up (CVst3Module.h), both return true.
// Each plug-in defines its own GetPluginFactory.
#pragma once

#include "pluginterfaces/base/fplatform.h"

namespace Steinberg {
class IPluginFactory;
}

extern "C" {
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
SMTG_EXPORT_SYMBOL bool ModuleExit();
SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
}
