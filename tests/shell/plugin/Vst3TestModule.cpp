// The set-up of the adapter's test bundle: the product's factory tables and hooks, with
// the fixture description "Vst3.xml" as the shared data set and its factory bank.
#include "App/ProductSetup.h"
#include "Audio/VST/CVst3Module.h"

namespace bvk {
extern const CResourceTableEntry vst3TestResources[];
}

const bvk::CAppSetup& bvk::vst3ModuleSetup() {
  static const CAppSetup setup = productSetupWith(vst3TestResources);
  return setup;
}
