// Application start-up: factory tables, resources, the shared tree and new roots.
#include <string>
#include <vector>

#include "Core/Streams/CMemoryReader.h"
#include "object/ObjectTestSupport.h"

namespace bvk {
extern const CResourceTableEntry coreTestResources[];
}

using namespace objtest;
using bvk::CApplication;
using bvk::CObjectFactoryEntry;

namespace {

const CObjectFactoryEntry appTableA[] = {
    {"test:item", bvk::createObjectOf<CTestItem>, CTestItem::regAttrs},
    {"", nullptr, nullptr},
};
// Repeats "test:item": the rows from there on are not registered.
const CObjectFactoryEntry appTableRepeat[] = {
    {"test:first", bvk::createObjectOf<CObject>, CObject::regAttrs},
    {"test:item", bvk::createObjectOf<CObject>, CObject::regAttrs},
    {"test:never", bvk::createObjectOf<CObject>, CObject::regAttrs},
    {"", nullptr, nullptr},
};
const CObjectFactoryEntry appTableB[] = {
    {"test:after", bvk::createObjectOf<CObject>, CObject::regAttrs},
    {"", nullptr, nullptr},
};
const CObjectFactoryEntry* const appTables[] = {appTableA, appTableRepeat, appTableB, nullptr};

bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class ApplicationTest : public ::testing::Test {
 protected:
  static CApplication* app;
  static std::vector<std::string> startLog;

  // One start-up for the whole suite, as in a process.
  static void SetUpTestSuite() {
    CCaptureConsole console;
    bvk::logConsole.store(&console);
    CApplication::factoryTables = appTables;
    CApplication::resourceTable = bvk::coreTestResources;
    app = new CApplication();
    CError* err = app->init();
    bvk::logConsole.store(nullptr);
    EXPECT_EQ(err, nullptr);
    CError::destroy(err);
    startLog = console.lines;
  }
  static void TearDownTestSuite() {
    CObject::destroyTree(CObject::sharedObject);
    CObject::sharedObject = nullptr;
    CApplication::finalize(app);
    app = nullptr;
  }
  void SetUp() override {
    trace().clear();
    CTestItem::failing = false;
  }
};
CApplication* ApplicationTest::app = nullptr;
std::vector<std::string> ApplicationTest::startLog;

}  // namespace

TEST_F(ApplicationTest, StartUpRegistersTablesResourcesAndTheSharedTree) {
  ASSERT_FALSE(startLog.empty());
  EXPECT_EQ(startLog[0], "Initializing application...");
  // The repeated name is logged; the table's earlier rows and the next table count.
  EXPECT_TRUE(hasLine(startLog, "Creator for 'test:item' has already been registered."));
  EXPECT_TRUE(hasLine(startLog, "Sources/Core/Startup/CApplication.cpp( "));
  EXPECT_NE(CObject::creatorRegistry.get(CString("test:first")), nullptr);
  EXPECT_EQ(CObject::creatorRegistry.get(CString("test:never")), nullptr);
  EXPECT_NE(CObject::creatorRegistry.get(CString("test:after")), nullptr);
  EXPECT_TRUE(hasLine(startLog, "loadXMLData \"SharedData.xml\" init time: "));

  const bvk::CEventHandlerDesc* d =
      CObject::defaultClassInfo.eventHandlers.get(CString("release-child-bridged"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->takesParams, 1);

  // Resources: a later row of the same name wins.
  bvk::CResourceRecord record;
  ASSERT_TRUE(bvk::CResourceReader::findResource(CString("note"), record));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data), record.size), "second\n");

  ASSERT_NE(CObject::sharedObject, nullptr);
  CObject* project = CObject::sharedObject->findObject(CString("project"));
  ASSERT_NE(dynamic_cast<CTestItem*>(project), nullptr);
  EXPECT_EQ(str(project->getAttrString("a")), "p");
  EXPECT_EQ(CObject::sharedObject->initState, 4);

  // A second shared tree is refused and the first kept.
  CObject* first = CObject::sharedObject;
  ErrorText again(app->initSharedObject(CString("SharedData.xml")));
  ASSERT_TRUE(again.failed());
  EXPECT_EQ(again.line(0), "Shared object already exists.");
  EXPECT_EQ(CObject::sharedObject, first);
}

TEST_F(ApplicationTest, RootsReachTheSharedTree) {
  CObject* root = nullptr;
  ErrorText made(app->initRootObject(root, CString()));
  ASSERT_FALSE(made.failed());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->initState, 3);  // init, postInit, initChilds
  EXPECT_NE(root->getRootId(), 0u);
  EXPECT_EQ(root->findObject(CString("shared::project")), CObject::sharedObject->findObject(CString("project")));
  CObject* inst = nullptr;
  ErrorText fromShared(root->createChild(inst, CString("shared-thing"), CString("x"), true, nullptr, nullptr));
  ASSERT_FALSE(fromShared.failed()) << str(CError::toString(fromShared.err));
  EXPECT_EQ(str(inst->getAttrString("a")), "from-shared");

  CObject* second = nullptr;
  ErrorText built(app->initRootObject(second, CString("SharedData.xml")));
  ASSERT_FALSE(built.failed());
  EXPECT_NE(second->getRootId(), root->getRootId());
  EXPECT_NE(second->findObject(CString("project")), nullptr);
  CObject::destroyTree(second);
  CObject::destroyTree(root);
}

TEST_F(ApplicationTest, AFailedRootLeavesNothing) {
  CTestItem::failing = true;
  CObject* const sentinel = reinterpret_cast<CObject*>(0x1);
  CObject* root = sentinel;
  ErrorText failed(app->initRootObject(root, CString("RootFail.xml")));
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.line(0), "Handler failed.");
  EXPECT_EQ(root, sentinel);
  EXPECT_NE(std::find(trace().begin(), trace().end(), "delete ok"), trace().end());

  // Without a shared tree nothing is created.
  CObject* shared = CObject::sharedObject;
  CObject::sharedObject = nullptr;
  trace().clear();
  ErrorText none(app->initRootObject(root, CString("RootFail.xml")));
  CObject::sharedObject = shared;
  ASSERT_TRUE(none.failed());
  EXPECT_EQ(none.line(0), "No shared object created.");
  EXPECT_EQ(root, sentinel);
  EXPECT_TRUE(trace().empty());
}

TEST_F(ApplicationTest, FinalizeLogsAndFrees) {
  CCaptureConsole console;
  bvk::logConsole.store(&console);
  CApplication::finalize(nullptr);
  CApplication::finalize(new CApplication());
  bvk::logConsole.store(nullptr);
  EXPECT_EQ(console.lines, (std::vector<std::string>{"Finalizing application...", "Finalizing application..."}));
}
