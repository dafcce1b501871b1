// Shared attributes: a value stored through one root appears in every root of the
// process, delivered on the event bridge's thread.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Core/Objects/CObjectRootContext.h"
#include "Core/Objects/CSharedAttribute.h"
#include "Core/Objects/CUIEventBridge.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "CoreTestSupport.h"
#include "Platform/CMainLoop.h"
#include "support/Environment.h"
#include "support/TestFolder.h"

namespace bvk {
extern const CResourceTableEntry sharedAttrTestResources[];
}

using bvk::CAttrMap;
using bvk::CError;
using bvk::CObject;
using bvk::CSharedAttribute;
using bvk::CString;
using coretest::str;

namespace {

std::string errorText(CError* err) {
  std::string t = err ? str(CError::toString(err)) : std::string();
  CError::destroy(err);
  return t;
}

const bvk::CObjectFactoryEntry sharedAttrTable[] = {
    {"core:shared-attribute", bvk::createObjectOf<CSharedAttribute>, CSharedAttribute::regAttrs},
    {"ui:ui-event-bridge", bvk::createObjectOf<bvk::CStdEventBridge>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

class SharedAttrTest : public ::testing::Test {
 protected:
  const tarnotest::TempFolder prefsTemp{"tarno-sharedattr"};
  const std::string prefs = prefsTemp.path();
  const tarnotest::Variable configSet{"XDG_CONFIG_HOME", prefs};
  bvk::CMainLoopPump pump;  // this thread is the main thread
  CObject* shared = nullptr;

  static void SetUpTestSuite() {
    CError::destroy(bvk::CApplication::registerFactoryTable(sharedAttrTable));
    bvk::CResourceReader::registerTable(bvk::sharedAttrTestResources);
  }

  void SetUp() override {
    ASSERT_TRUE(prefsTemp.ok());
    bvk::CSystem::bundleFolder = CString();
    ASSERT_TRUE(pump.attach());
    shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::sharedObject = shared;
  }
  void buildStores() {
    bvk::initAppDataStores();
  }
  void TearDown() override {
    CObject::destroyTree(shared);
    CObject::sharedObject = nullptr;
    pump.runPending();
    pump.detach();
    bvk::releaseAppDataStores();
  }

  // An instance root built from the test description.
  static CObject* newRoot() {
    CObject* root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
    CError* err = root->loadXMLData(CString("SharedAttr.xml"), true);
    EXPECT_EQ(err, nullptr) << errorText(err);
    return root;
  }
  static std::string value(CObject* root, const char* path, const char* attr) {
    CObject* o = root->findObject(CString(path));
    return o ? str(o->getAttrString(attr)) : std::string("<missing>");
  }
};

}  // namespace

TEST_F(SharedAttrTest, AValueStoredInOneRootAppearsInAnother) {
  buildStores();
  CObject* a = newRoot();
  CObject* b = newRoot();
  EXPECT_EQ(value(a, "ui.scale", "value"), "100");  // "def-value" while there is no item
  EXPECT_EQ(value(b, "ui.other", "shown"), "a");

  auto* scaleA = dynamic_cast<CSharedAttribute*>(a->findObject(CString("ui.scale")));
  ASSERT_NE(scaleA, nullptr);
  EXPECT_EQ(scaleA->store, bvk::appDataLocal);
  EXPECT_EQ(str(scaleA->dataName), "scale");  // named after the object
  EXPECT_EQ(scaleA->storeValue(CString("150")), nullptr);
  // The attribute follows on the bridge's thread, not at once.
  EXPECT_EQ(value(a, "ui.scale", "value"), "100");
  EXPECT_GE(pump.runPending(), 2);
  EXPECT_EQ(value(a, "ui.scale", "value"), "150");
  EXPECT_EQ(value(b, "ui.scale", "value"), "150");
  EXPECT_EQ(value(b, "ui.other", "shown"), "a");  // another item
  EXPECT_EQ(access((prefs + "/Brenvik/Audio Plug-Ins/Tarnovelite/scale").c_str(), F_OK), 0);

  // The other item lives in the group store under its "data-name".
  auto* otherB = dynamic_cast<CSharedAttribute*>(b->findObject(CString("ui.other")));
  EXPECT_EQ(otherB->storeValue(CString("")), nullptr);
  pump.runPending();
  EXPECT_EQ(value(a, "ui.other", "shown"), "");  // empty is a value, not the default
  EXPECT_EQ(access((prefs + "/Brenvik/Audio Plug-Ins/display").c_str(), F_OK), 0);

  // A root built later reads the stored value.
  CObject* c = newRoot();
  EXPECT_EQ(value(c, "ui.scale", "value"), "150");

  // A shared attribute released before its update runs gets nothing; the others do.
  EXPECT_EQ(scaleA->storeValue(CString("175")), nullptr);
  CObject::destroyTree(b->findObject(CString("ui.scale")));
  pump.runPending();
  EXPECT_EQ(value(a, "ui.scale", "value"), "175");
  EXPECT_EQ(value(c, "ui.scale", "value"), "175");
  EXPECT_EQ(b->findObject(CString("ui.scale")), nullptr);

  for (CObject* r : {a, b, c}) CObject::destroyTree(r);
}

TEST_F(SharedAttrTest, InitRefusesAWrongStorageTypeOrNoAttribute) {
  buildStores();
  CObject* root = newRoot();
  CObject* bridge = root->findObject(CString("ui"));
  struct Case {
    const char* storage;
    const char* attribute;
    std::string message;
    std::string fullName;  // refused children stay in the tree: the name takes an index
  } cases[] = {
      {"Local", "value", "Invalid storage type \"Local\" specified.", "ui.bad"},
      {"", "value", "Invalid storage type \"\" specified.", "ui.bad#1"},
      {"global", "", "No attached attribute name specified.", "ui.bad#2"},
  };
  for (const Case& c : cases) {
    CAttrMap attrs;
    if (*c.storage) attrs.findOrAdd("storage-type")->setText(CString(c.storage));
    if (*c.attribute) attrs.findOrAdd("attribute")->setText(CString(c.attribute));
    CSharedAttribute* made = nullptr;
    CError* err = bridge->createChild(made, CString("core:shared-attribute"), CString("bad"), false, &attrs, nullptr);
    ASSERT_NE(err, nullptr) << c.storage;
    // The failing place, then createChild's init phase.
    EXPECT_EQ(coretest::errorLines(err),
              (std::vector<std::string>{c.message, "Sources/Core/Objects/CSharedAttribute.cpp( # ) // " + c.fullName,
                                        "Sources/Core/Objects/CObject.h( # ) // ui"}));
    CError::destroy(err);
    // Left without a listener.
    if (made) {
      EXPECT_EQ(made->listener.getNotifier(), nullptr);
    }
  }
  CObject::destroyTree(root);
}

TEST_F(SharedAttrTest, AnUnwritableFolderLeavesTheAttributeAlone) {
  const std::string blocker = prefs + "/file";
  std::ofstream(blocker) << "x";
  const tarnotest::Variable blocked("XDG_CONFIG_HOME", blocker);
  buildStores();
  CObject* a = newRoot();
  CObject* b = newRoot();
  auto* scaleA = dynamic_cast<CSharedAttribute*>(a->findObject(CString("ui.scale")));
  EXPECT_EQ(scaleA->storeValue(CString("150")), nullptr);
  EXPECT_EQ(pump.runPending(), 0);
  EXPECT_EQ(value(a, "ui.scale", "value"), "100");
  EXPECT_EQ(value(b, "ui.scale", "value"), "100");
  CObject::destroyTree(a);
  CObject::destroyTree(b);
}
