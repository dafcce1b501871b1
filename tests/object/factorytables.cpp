// The product's class-factory tables: the libraries' own tables, order, uniqueness, the
// product's vocabulary, registration and the plain object rows.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "App/FactoryTables.h"
#include "App/ProductSetup.h"
#include "Audio/AudioFactoryTable.h"
#include "Audio/Link/LinkFactoryTable.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Objects/CoreFactoryTable.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "UI/UIFactoryTable.h"
#include "core/ChildProcess.h"
#include "support/TestStrings.h"

using bvk::CApplication;
using bvk::CError;
using bvk::CObject;
using bvk::CObjectFactoryEntry;
using bvk::CString;

namespace {

int rowCount(const CObjectFactoryEntry* table) {
  int n = 0;
  while (table[n].create) ++n;
  return n;
}

// The product's class vocabulary, name by name: what the product registered while its
// rows stood in its own tables, before each library took its rows next to its classes.
// A link state is no class of descriptions: a graph definition collects link-state
// children only where code made them.
const std::set<std::string>& productNames() {
  static const std::set<std::string> names = {
    "audio:audio-env", "audio:cctable", "audio:cvt-bw", "audio:cvt-enum", "audio:cvt-freq", "audio:cvt-gain",
    "audio:cvt-percent", "audio:cvt-real", "audio:cvt-text", "audio:cvt-time", "audio:ext-param",
    "audio:ext-param-list", "audio:fltgen-array", "audio:fltgen-array-item", "audio:fltgen-bypass",
    "audio:fltgen-firlp", "audio:fltgen-hbf", "audio:fltgen-lphp1", "audio:fltgen-magnus", "audio:fltgen-rbj",
    "audio:fltgen-serial", "audio:fltgen-serial-item", "audio:interface-base", "audio:interface-client",
    "audio:modAbs", "audio:modBypass", "audio:modDecimator", "audio:modFilterFIR", "audio:modFilterIIR",
    "audio:modGain", "audio:modGrumelAtk", "audio:modGrumelEnv", "audio:modGrumelRls", "audio:modGrumelTR",
    "audio:modInterpolator", "audio:modLatencyUniformer", "audio:modLeveler", "audio:modMSCoder", "audio:modMeter",
    "audio:modMix", "audio:modMult", "audio:modNode", "audio:modOutput", "audio:modProcessSwitch",
    "audio:modResampler", "audio:modRouter", "audio:modSidechain", "audio:modSidechainMute", "audio:modSignalMix",
    "audio:modTubeAmp", "audio:param", "audio:param-alloc", "audio:param-collector",
    "audio:param-filter-bypass-group-solo", "audio:param-filter-bypass-ms", "audio:param-filter-bypass-os",
    "audio:param-registry", "audio:param-remap", "audio:param-shared-storage", "audio:process-bypass-state",
    "audio:process-def", "audio:process-link", "audio:viz-collector", "core:attr-doubler",
    "core:object", "core:shared-attribute", "core:timer", "font", "imageset",
    "other:param-interface-base-connector-uni", "other:param-interface-client-connector-uni", "ui:button-ab",
    "ui:button-base", "ui:button-ok", "ui:caption", "ui:color-fill", "ui:color-picker", "ui:color-swatch",
    "ui:control-array", "ui:dynamic-color", "ui:dynamic-palette", "ui:dynlist-presets", "ui:dynlist-value-list",
    "ui:dynlist-whats-new", "ui:frame-base", "ui:global-settings", "ui:gradient-base", "ui:history",
    "ui:instance-preset-selector", "ui:interval-timer", "ui:knob", "ui:knob-labels", "ui:last-check-date",
    "ui:level-meter", "ui:level-meter-base", "ui:level-meter-listener", "ui:min-max", "ui:mouse-move-notifier",
    "ui:multichange-display", "ui:multichange-display-item", "ui:param-bridge", "ui:param-data",
    "ui:param-group-controller", "ui:param-group-selector", "ui:picture", "ui:plugin-control", "ui:preset-manager",
    "ui:quick-preset-selector", "ui:readout", "ui:readout-alt", "ui:ruler", "ui:ruler-area", "ui:scroller-bar",
    "ui:selector-fps", "ui:selector-group-minimal2", "ui:selector-scale", "ui:selector-shared-attr",
    "ui:settings-notices", "ui:shadow",
    "ui:simple-slider", "ui:spotlight-base", "ui:state-data", "ui:state-switch", "ui:status-line-controller",
    "ui:style", "ui:textview", "ui:textview-br", "ui:textview-p", "ui:ui-event-bridge", "ui:ui-param",
    "ui:ui-param-controller", "ui:update-timer", "ui:update-timer-group", "ui:url-opener", "ui:value-list",
    "ui:value-list-manual", "ui:view", "ui:view-color-slot", "ui:view-command", "ui:view-state", "ui:viz-exchange",
    "ui:win-error-message", "ui:window-closer", "ui:window-drag", "ui:window-opener", "ui:window-renderer",
    "ui:window-shared-data",
  };
  return names;
}

}  // namespace

TEST(FactoryTables, EachTableInByteOrderWithUniqueNames) {
  // The libraries' tables from the bottom up, the product's own last.
  const CObjectFactoryEntry* const libraries[] = {bvk::coreFactoryTable, bvk::audioFactoryTable,
                                                  bvk::linkFactoryTable, bvk::uiFactoryTable};
  int tables = 0;
  while (bvk::factoryTables[tables]) ++tables;
  ASSERT_GE(tables, 4);
  EXPECT_EQ(bvk::productSetup().factoryTables, bvk::factoryTables);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(bvk::factoryTables[t], libraries[t]) << t;
  std::set<std::string> names;
  for (int t = 0; t < tables; ++t) {
    const CObjectFactoryEntry* table = bvk::factoryTables[t];
    const int n = rowCount(table);
    // The terminator row: empty name, nothing to call.
    EXPECT_STREQ(table[n].name, "");
    EXPECT_EQ(table[n].regAttrs, nullptr);
    for (int i = 0; i < n; ++i) {
      ASSERT_NE(table[i].name, nullptr);
      ASSERT_NE(table[i].regAttrs, nullptr) << table[i].name;
      EXPECT_TRUE(names.insert(table[i].name).second) << "repeated: " << table[i].name;
      if (i > 0) {
        EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
      }
      // Area ':' name, or one of the two bare names.
      const char* colon = std::strchr(table[i].name, ':');
      if (!colon) {
        EXPECT_TRUE(!std::strcmp(table[i].name, "font") || !std::strcmp(table[i].name, "imageset"));
      }
    }
  }
  // Together the tables hold the product's vocabulary, no name more and none less.
  EXPECT_EQ(names, productNames());
}

// Each library's rows are of its own areas: the core runtime's "core:", the audio core's
// and the link's "audio:" (the link's connectors "other:"), the editor toolkit's "ui:"
// and the font and image-set objects.
TEST(FactoryTables, EachLibraryRegistersItsOwnAreas) {
  struct Case {
    const char* library;
    const CObjectFactoryEntry* table;
    std::vector<std::string> prefixes;
  };
  const Case cases[] = {
      {"core", bvk::coreFactoryTable, {"core:"}},
      {"audio", bvk::audioFactoryTable, {"audio:"}},
      {"link", bvk::linkFactoryTable, {"audio:interface-", "other:"}},
      {"ui", bvk::uiFactoryTable, {"ui:", "font", "imageset"}},
  };
  for (const Case& c : cases) {
    const int n = rowCount(c.table);
    EXPECT_GT(n, 0) << c.library;
    for (int i = 0; i < n; ++i) {
      const std::string name = c.table[i].name;
      bool ok = false;
      for (const std::string& p : c.prefixes) ok = ok || name.rfind(p, 0) == 0;
      EXPECT_TRUE(ok) << c.library << ": " << name;
      if (c.table != bvk::linkFactoryTable) {
        EXPECT_NE(name.rfind("audio:interface-", 0), 0u) << c.library << ": " << name;
      }
    }
  }
}

TEST(FactoryTables, RegisterAndCreateThePlainObjectRows) {
  for (int t = 0; bvk::factoryTables[t]; ++t) {
    CError* err = CApplication::registerFactoryTable(bvk::factoryTables[t]);
    EXPECT_EQ(err, nullptr) << tarnotest::str(CError::toString(err));
    CError::destroy(err);
  }
  CObject* shared = new CObject();
  shared->initAsRoot(nullptr);
  CObject::sharedObject = shared;
  CObject* root = new CObject();
  root->initAsRoot(new bvk::CObjectRootContext());

  std::set<const void*> infos;
  for (const char* name : {"core:object", "ui:state-data", "ui:param-data", "ui:textview-p"}) {
    const bvk::CObjectCreatorEntry* entry = CObject::creatorRegistry.get(CString(name));
    ASSERT_NE(entry, nullptr) << name;
    // Each row has its own class information, holding only the event every object answers.
    EXPECT_TRUE(infos.insert(entry->classInfo).second) << name;
    EXPECT_EQ(entry->classInfo->attrHandlers.count, 0) << name;
    ASSERT_EQ(entry->classInfo->eventHandlers.count, 1) << name;
    const bvk::CEventHandlerDesc* d = entry->classInfo->eventHandlers.get(CString("release-child-bridged"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->takesParams, 1);
    EXPECT_EQ(d->handler, nullptr);
    EXPECT_NE(d->paramHandler, nullptr);

    CObject* child = nullptr;
    CError* err = root->addChild(child, CString(name), CString("c"), false);
    ASSERT_EQ(err, nullptr);
    EXPECT_EQ(typeid(*child), typeid(CObject)) << name;
    EXPECT_EQ(child->classEventHandlers, &entry->classInfo->eventHandlers);
    EXPECT_EQ(child->tag, name);
  }
  // Names match byte for byte.
  EXPECT_EQ(CObject::creatorRegistry.get(CString("Core:object")), nullptr);
  EXPECT_EQ(CObject::creatorRegistry.get(CString("core:object ")), nullptr);

  CObject::destroyTree(root);
  CObject::destroyTree(shared);
  CObject::sharedObject = nullptr;
}

// The plug-in's own start: the product's tables, resources and shared description.
TEST(ProductChildHalf, StartUpAndUnload) {
  if (!coretest::isChild("TARNO_PRODUCT_CHILD")) GTEST_SKIP() << "runs in a child process";
  bvk::loadTimeSetup(bvk::productSetup());
  ASSERT_NE(bvk::application, nullptr);
  ASSERT_NE(CObject::sharedObject, nullptr);
  CObject* project = CObject::sharedObject->findObject(CString("project"));
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(tarnotest::str(project->getAttrString("app-name")), "Tarnovelite");
  EXPECT_EQ(tarnotest::str(project->getAttrString("app-vendor")), "Brenvik");
  uint8_t uuid[16];
  EXPECT_TRUE(bvk::CSystem::parseUuid(project->getAttrString("plugin-uuid"), uuid));
  EXPECT_NE(CObject::creatorRegistry.get(CString("core:shared-attribute")), nullptr);
  CObject* root = nullptr;
  CError* err = bvk::application->initRootObject(root, CString());
  ASSERT_EQ(err, nullptr);
  CObject::destroyTree(root);
  bvk::loadTimeTeardown();
  EXPECT_EQ(bvk::application, nullptr);
}

TEST(FactoryTables, TheProductStartsAndUnloadsInAFreshProcess) {
  const coretest::ChildResult r = coretest::runSelf("ProductChildHalf.*", {{"TARNO_PRODUCT_CHILD", "1"}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}
