// The product module's set-up: the product's factory tables and its compiled-in
// resources, among them the shared data set "SharedData.xml" with the plug-in's
// identity, graph and factory bank. A build may carry another description instead
// (CMake cache variable TARNO_VST3_SHARED_DATA): its resources then replace the
// product's.
#include "App/ProductSetup.h"
#include "Audio/VST/CVst3Module.h"

#if defined(TARNO_VST3_MODULE_RESOURCES)
namespace bvk {
extern const CResourceTableEntry vst3ModuleResources[];
}

const bvk::CAppSetup& bvk::vst3ModuleSetup() {
  static const CAppSetup setup = productSetupWith(vst3ModuleResources);
  return setup;
}
#else
const bvk::CAppSetup& bvk::vst3ModuleSetup() { return productSetup(); }
#endif
