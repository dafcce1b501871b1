// The attribute doubler: forwarding one value to several targets, its errors, and
// targets released before the doubler.
#include "Core/Objects/CAttrDoubler.h"
#include "ObjectTestSupport.h"

using namespace objtest;
using bvk::CAttrDoubler;

namespace {

class Doubler : public TreeTest {
 protected:
  CTestItem* a = nullptr;
  CTestItem* b = nullptr;
  CAttrDoubler* d = nullptr;

  void SetUp() override {
    TreeTest::SetUp();
    static bool done = false;
    if (!done) {
      done = true;
      // Tags of this suite only: the product tables, registered by another suite of this
      // program, hold the product's own.
      static const bvk::CObjectFactoryEntry table[] = {
          {"test:attr-doubler", bvk::createObjectOf<CAttrDoubler>, CAttrDoubler::regAttrs},
          {"", nullptr, nullptr},
      };
      CError* err = bvk::CApplication::registerFactoryTable(table);
      EXPECT_EQ(err, nullptr);
      CError::destroy(err);
    }
    a = item(root, "a");
    b = item(root, "b");
    d = dynamic_cast<CAttrDoubler*>(add(root, "test:attr-doubler", "dbl"));
    trace().clear();
  }
  // Sets the doubler's attributes as a description does (handlers queued), then runs
  // init and postInit; returns the error text.
  std::string build(const char* target, const char* attr, const char* value) {
    if (target) CError::destroy(d->setAttrString(CString("target"), CString(target), false));
    if (attr) CError::destroy(d->setAttrString(CString("attr"), CString(attr), false));
    if (value) CError::destroy(d->setAttrString(CString("value"), CString(value), false));
    ErrorText e(d->init());
    if (e.failed()) return e.line(0);
    ErrorText p(d->postInit());
    return p.failed() ? p.line(0) : std::string();
  }
};

TEST_F(Doubler, ForwardsTheValueAsTextToEveryTargetAtTheEndOfInitAndAtOnceLater) {
  EXPECT_EQ(build("  a   b ", "a", "5"), "");
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=5 @a", "a=5 @b"}));
  EXPECT_EQ(a->findAttr("a")->type, CAttrValue::typeInt);
  trace().clear();
  CError::destroy(d->setAttrDouble(CString("value"), 1.5, true));
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=1.5000 @a", "a=1.5000 @b"}));
  EXPECT_EQ(str(b->getAttrString("a")), "1.5000");
}

TEST_F(Doubler, ReportsMissingTargets) {
  EXPECT_EQ(build(nullptr, "a", "1"), "No target objects specified.");
  EXPECT_EQ(build("   ", "a", "1"), "No target objects specified.");
  EXPECT_EQ(build("a nowhere b", "a", "1"), "Target object 'nowhere' not found.");
  EXPECT_EQ(d->targets.count, 1);  // the targets found before it stay
}

TEST_F(Doubler, WithoutAttrNothingIsForwarded) {
  EXPECT_EQ(build("a b", nullptr, "3"), "");
  EXPECT_TRUE(trace().empty());
  EXPECT_EQ(str(*d->attrName), "");
}

TEST_F(Doubler, ATargetReleasedBeforeTheDoublerIsSkippedAndARebuiltOneIsWritten) {
  EXPECT_EQ(build("a b", "a", "1"), "");
  CObject::destroyTree(a);
  trace().clear();
  ErrorText e(d->setAttrString(CString("value"), CString("2"), true));
  EXPECT_FALSE(e.failed());
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=2 @b"}));
  CTestItem* rebuilt = item(root, "a");
  trace().clear();
  CError::destroy(d->setAttrString(CString("value"), CString("3"), true));
  EXPECT_EQ(trace(), (std::vector<std::string>{"a=3 @a", "a=3 @b"}));
  EXPECT_EQ(str(rebuilt->getAttrString("a")), "3");
}

}  // namespace
