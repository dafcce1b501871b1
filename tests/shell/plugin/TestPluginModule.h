// What every test plug-in module has alike (TestPluginModule.cpp, compiled into each):
// the framework's set-up with nothing of its own, and the class factory of the tests'
// vendor, built on the first request.
#pragma once

#include "Audio/VST/Sdk/PluginFactory.h"

struct CTestPluginClass {
  const Steinberg::PClassInfo2* info;
  Steinberg::CreateInstanceFunc create;
};

// The module's factory with the given classes (one more reference on every call after
// the first, as GetPluginFactory hands it out).
Steinberg::IPluginFactory* testPluginFactory(const CTestPluginClass* classes, int count);
