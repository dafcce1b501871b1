// The product module's set-up: the product's factory tables and its compiled-in
// resources, among them the shared data set "SharedData.xml" with the plug-in's
// identity, graph and factory bank.
#include "App/ProductSetup.h"
#include "Audio/VST/CVst3Module.h"

const bvk::CAppSetup& bvk::vst3ModuleSetup() { return productSetup(); }
