#include "plugin/TestPluginModule.h"

#include "Audio/VST/CVst3Module.h"
#include "Core/Startup/ProcessGlobals.h"

using namespace Steinberg;

// The framework of a test module has no factory tables or resources of its own.
const bvk::CAppSetup& bvk::vst3ModuleSetup() {
  static const CAppSetup setup{};
  return setup;
}

IPluginFactory* testPluginFactory(const CTestPluginClass* classes, int count) {
  bvk::vst3ModuleEnsureSetUp();
  if (gPluginFactory) {
    gPluginFactory->addRef();
    return gPluginFactory;
  }
  static const PFactoryInfo factoryInfo("Tarnovelite Tests", "https://example.invalid/", "tests@example.invalid",
                                        PFactoryInfo::kUnicode);
  gPluginFactory = new CPluginFactory(factoryInfo);
  for (int i = 0; i < count; ++i) gPluginFactory->registerClass(classes[i].info, classes[i].create);
  return gPluginFactory;
}
