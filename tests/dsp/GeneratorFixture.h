// A shared root and an instance root with the audio core's factory tables registered,
// and helpers to make generators by factory name.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Objects/CObjectRootContext.h"
#include "Core/Startup/CApplication.h"
#include "FilterTestSupport.h"
#include "support/FactoryTablesOnce.h"

namespace flttest {

// Owns an error and gives its lines as text.
struct ErrorLines {
  explicit ErrorLines(bvk::CError* e) : err(e) {}
  ~ErrorLines() { bvk::CError::destroy(err); }
  ErrorLines(const ErrorLines&) = delete;
  ErrorLines& operator=(const ErrorLines&) = delete;
  int count() const { return err ? err->lineCount() : 0; }
  std::string line(int i) const { return err ? str(err->line(i)) : std::string(); }
  std::string all() const { return err ? str(bvk::CError::toString(err)) : std::string(); }
  bvk::CError* err;
};

// A location line of a filter source with the object's full name as note.
inline void expectLocation(const std::string& line, bvk::CObject* object) {
  EXPECT_EQ(line.rfind("Sources/Audio/Filters/", 0), 0u) << line;
  const std::string tail = " ) // " + str(object->getFullName());
  EXPECT_TRUE(line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) << line;
}

inline void registerAudioTables() {
  bvk::CError* err = tarnotest::registerAudioTablesOnce();
  EXPECT_EQ(err, nullptr) << str(bvk::CError::toString(err));
  bvk::CError::destroy(err);
}

class GeneratorTreeTest : public ::testing::Test {
 protected:
  bvk::CObject* shared = nullptr;
  bvk::CObject* root = nullptr;
  int m_made = 0;

  void SetUp() override {
    registerAudioTables();
    shared = new bvk::CObject();
    shared->initAsRoot(nullptr);
    bvk::CObject::sharedObject = shared;
    root = new bvk::CObject();
    root->initAsRoot(new bvk::CObjectRootContext());
  }
  void TearDown() override {
    bvk::CObject::destroyTree(root);
    bvk::CObject::destroyTree(shared);
    bvk::CObject::sharedObject = nullptr;
  }

  // A new object of the factory name under the parent (the instance root by default),
  // with its attributes set and not yet initialised.
  template <class T>
  T* makeGen(const char* tag, std::vector<std::pair<std::string, std::string>> attrs, bvk::CObject* parent = nullptr,
             const char* name = nullptr) {
    bvk::CObject* child = nullptr;
    const std::string childName = name ? name : "gen" + std::to_string(m_made++);
    ErrorLines e((parent ? parent : root)->addChild(child, bvk::CString(tag), bvk::CString(childName.c_str()), false));
    EXPECT_EQ(e.count(), 0) << e.all();
    for (auto& a : attrs) {
      ErrorLines set(child->setAttrString(bvk::CString(a.first.c_str()), bvk::CString(a.second.c_str()), true));
      EXPECT_EQ(set.count(), 0) << set.all();
    }
    T* typed = dynamic_cast<T*>(child);
    EXPECT_NE(typed, nullptr) << tag;
    return typed;
  }

  // The three initialisation phases; a failure fails the test.
  static void initGen(bvk::CObject* object) {
    ASSERT_NE(object, nullptr);
    ErrorLines a(object->init());
    ASSERT_EQ(a.count(), 0) << a.all();
    ErrorLines b(object->postInit());
    ASSERT_EQ(b.count(), 0) << b.all();
    ErrorLines c(object->initChilds());
    ASSERT_EQ(c.count(), 0) << c.all();
  }
};

}  // namespace flttest
