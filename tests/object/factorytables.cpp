// The product's class-factory tables: order, uniqueness, registration and the plain
// object rows.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "App/FactoryTables.h"
#include "App/ProductSetup.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "core/ChildProcess.h"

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

}  // namespace

TEST(FactoryTables, EightTablesInByteOrderWithUniqueNames) {
  int tables = 0;
  while (bvk::factoryTables[tables]) ++tables;
  ASSERT_EQ(tables, 8);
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
}

TEST(FactoryTables, RegisterAndCreateThePlainObjectRows) {
  for (int t = 0; bvk::factoryTables[t]; ++t) {
    CError* err = CApplication::registerFactoryTable(bvk::factoryTables[t]);
    EXPECT_EQ(err, nullptr) << CString::copyNarrow(CError::toString(err)).c_str();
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
  EXPECT_STREQ(CString::copyNarrow(project->getAttrString("app-name")).c_str(), "Tarnovelite");
  EXPECT_STREQ(CString::copyNarrow(project->getAttrString("app-vendor")).c_str(), "Brenvik");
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
