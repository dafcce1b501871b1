// Test classes, a captured log and a small tree fixture shared by the object tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "core/CoreTestSupport.h"

namespace objtest {

using bvk::CAttrMap;
using bvk::CAttrValue;
using bvk::CError;
using bvk::CObject;
using bvk::CString;

using coretest::CCaptureConsole;
using coretest::LogCapture;
using coretest::str;

// Everything the test classes do, in order.
inline std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

// Owns an error and gives its lines as text.
struct ErrorText {
  explicit ErrorText(CError* e) : err(e) {}
  ~ErrorText() { CError::destroy(err); }
  ErrorText(const ErrorText&) = delete;
  ErrorText& operator=(const ErrorText&) = delete;
  bool failed() const { return err != nullptr; }
  std::string line(int i) const { return err ? str(err->line(i)) : std::string(); }
  std::string text() const { return err ? str(CError::toString(err)) : std::string(); }
  int count() const { return err ? err->lineCount() : 0; }
  // Every line, location numbers masked (coretest::errorLines).
  std::vector<std::string> lines() const { return coretest::errorLines(err); }
  CError* err;
};

// A class with traced phases and attribute handlers "a", "b", "c", "w", "fail".
class CTestItem : public CObject {
 public:
  static bool failing;         // the "fail" handler reports an error
  static bool failChildAdded;  // onChildAdded reports an error

  ~CTestItem() override { trace().push_back("delete " + str(getFullName())); }

  [[nodiscard]] CError* init() override {
    trace().push_back("init " + str(getFullName()));
    return CObject::init();
  }
  [[nodiscard]] CError* postInit() override {
    trace().push_back("postInit " + str(getFullName()));
    return CObject::postInit();
  }
  [[nodiscard]] CError* initChilds() override {
    trace().push_back("initChilds " + str(getFullName()));
    return CObject::initChilds();
  }
  [[nodiscard]] CError* release() override {
    trace().push_back("release " + str(getFullName()));
    return CObject::release();
  }
  void detachFromParent() override {
    trace().push_back("detach " + str(getFullName()));
    CObject::detachFromParent();
  }
  [[nodiscard]] CError* onChildAdded(CObject* child) override {
    if (failChildAdded) return BVK_ERR(nullptr, "@bvkstr_CTestItem_onChildAdded_Refused Child refused.");
    return nullptr;
  }

  [[nodiscard]] CError* attrA(CAttrValue& v) { return note("a", v); }
  [[nodiscard]] CError* attrB(CAttrValue& v) { return note("b", v); }
  [[nodiscard]] CError* attrC(CAttrValue& v) { return note("c", v); }
  [[nodiscard]] CError* attrW(CAttrValue& v) { return note("w", v); }
  [[nodiscard]] CError* attrFail(CAttrValue& v) {
    if (CError* err = note("fail", v)) return BVK_PASS(err);
    if (failing) return BVK_ERR(nullptr, "@bvkstr_CTestItem_attrFail_Failed Handler failed.");
    return nullptr;
  }
  BVK_ATTR_HANDLER(CTestItem, attrA)
  BVK_ATTR_HANDLER(CTestItem, attrB)
  BVK_ATTR_HANDLER(CTestItem, attrC)
  BVK_ATTR_HANDLER(CTestItem, attrW)
  BVK_ATTR_HANDLER(CTestItem, attrFail)

  static void regAttrs(bvk::CObjectClassInfo& info) {
    CObject::regAttrs(info);
    info.regAttr("a", attrAHandler);
    info.regAttr("b", attrBHandler);
    info.regAttr("c", attrCHandler);
    info.regAttr("w", attrWHandler);
    info.regAttr("fail", attrFailHandler);
  }

 private:
  [[nodiscard]] CError* note(const char* what, CAttrValue& v) {
    trace().push_back(std::string(what) + "=" + str(v.toText()) + " @" + str(getFullName()));
    return nullptr;
  }
};
inline bool CTestItem::failing = false;
inline bool CTestItem::failChildAdded = false;

// Another class, for conversion errors.
class CTestOther : public CObject {};

inline CObject* createNothing() { return nullptr; }

// Adds a child by tag and name (no templates); a failure fails the test.
inline CObject* addObject(CObject* parent, const char* tag, const char* name) {
  CObject* c = nullptr;
  CError* e = parent->addChild(c, CString(tag), CString(name), false);
  EXPECT_EQ(e, nullptr) << str(CError::toString(e));
  CError::destroy(e);
  return c;
}

// Registers the test classes once per process.
inline void registerTestClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:item", bvk::createObjectOf<CTestItem>, CTestItem::regAttrs},
      {"test:other", bvk::createObjectOf<CTestOther>, CObject::regAttrs},
      {"test:null", createNothing, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  CError* err = bvk::CApplication::registerFactoryTable(table);
  EXPECT_EQ(err, nullptr);
  CError::destroy(err);
}

// A run-time template kept in memory: the first pass applies rootAttrs, the second
// builds one child per (tag, name) completely.
class CTestTemplate : public bvk::CRunTimeTemplate {
 public:
  CAttrMap rootAttrs;
  std::vector<std::pair<std::string, std::string>> kids;
  [[nodiscard]] CError* buildPass(CObject* target, bool secondPass) override {
    trace().push_back(std::string(secondPass ? "pass2 " : "pass1 ") + str(target->getFullName()));
    if (!secondPass) return target->applyAttrMap(rootAttrs, false);
    for (auto& k : kids) {
      CObject* c = nullptr;
      if (CError* e = target->addChild(c, CString(k.first.c_str()), CString(k.second.c_str()), false)) return e;
      if (CError* e = c->init()) return e;
      if (CError* e = c->postInit()) return e;
      if (CError* e = c->initChilds()) return e;
    }
    return nullptr;
  }
};

// A shared root with "is.shadow" and an instance root with its own context.
class TreeTest : public ::testing::Test {
 protected:
  CObject* shared = nullptr;
  CObject* root = nullptr;

  void SetUp() override {
    registerTestClasses();
    trace().clear();
    CTestItem::failing = false;
    CTestItem::failChildAdded = false;
    shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::sharedObject = shared;
    CObject* is = add(shared, "core:object", "is");
    add(is, "core:object", "shadow");
    root = new CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
  }
  void TearDown() override {
    CObject::destroyTree(root);
    CObject::destroyTree(shared);
    CObject::sharedObject = nullptr;
  }

  static CObject* add(CObject* parent, const char* tag, const char* name) { return addObject(parent, tag, name); }
  static CTestItem* item(CObject* parent, const char* name) {
    return dynamic_cast<CTestItem*>(add(parent, "test:item", name));
  }
  // A definition object for a template of that name with the root tag, listed in the
  // parent's templates.
  static CTestTemplate* defineTemplate(CObject* parent, const char* name, const char* rootTag) {
    CObject* def = add(parent, "template", name);
    auto* t = new CTestTemplate();
    t->tag = CString(rootTag);
    def->runTimeTemplate = t;
    CError::destroy(def->postInit());
    CError::destroy(def->initChilds());
    def->initState = 4;
    parent->addTemplate(def);
    return t;
  }
};

}  // namespace objtest
