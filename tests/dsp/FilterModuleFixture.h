// The filter modules' test base: the generator tree of the fixture description, a test
// factory table, and a module rig whose definition names a generator array and carries
// parameter allocations.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Objects/CObjectFactory.h"
#include "Core/Streams/CMemoryReader.h"
#include "GeneratorFixture.h"
#include "ModuleRig.h"

namespace bvk {
extern const CResourceTableEntry dspTestResources[];
}

namespace flttest {

// A parameter allocation of a module definition: "param-name" and id ("index").
using ParamAlloc = std::pair<std::string, int32_t>;

template <class M>
class FilterModuleTest : public GeneratorTreeTest {
 protected:
  using Rig = dsptest::Rig<M>;

  std::unique_ptr<Rig> rig;
  M* module = nullptr;

  // The embedded fixture descriptions and the test's factory table.
  static void registerTables(const bvk::CObjectFactoryEntry* testTable) {
    bvk::CResourceReader::registerTable(bvk::dspTestResources);
    bvk::CError* err = bvk::CApplication::registerFactoryTable(testTable);
    bvk::CError::destroy(err);  // registered by an earlier suite of this run
  }
  void SetUp() override {
    GeneratorTreeTest::SetUp();
    ErrorLines e(shared->loadXMLData(bvk::CString("FilterGens.xml"), true));
    ASSERT_EQ(e.count(), 0) << e.all();
  }
  void TearDown() override {
    rig.reset();
    GeneratorTreeTest::TearDown();
  }

  // A new rig whose definition names the array ("gen-array" left unset when empty) and
  // has one "audio:param-alloc" child per allocation; the module is not made yet.
  void prepareRig(const std::string& genArray, const std::vector<ParamAlloc>& allocs) {
    rig = std::make_unique<Rig>();
    if (!genArray.empty()) setDefAttr("gen-array", genArray);
    int n = 0;
    for (const ParamAlloc& a : allocs) {
      bvk::CObject* child = nullptr;
      ErrorLines e(rig->def->addChild(child, bvk::CString("audio:param-alloc"),
                                      bvk::CString(("alloc" + std::to_string(n++)).c_str()), false));
      ASSERT_EQ(e.count(), 0) << e.all();
      ErrorLines s1(child->setAttrString(bvk::CString("param-name"), bvk::CString(a.first.c_str()), true));
      ErrorLines s2(child->setAttrString(bvk::CString("index"), bvk::CString(std::to_string(a.second).c_str()), true));
      ASSERT_EQ(s1.count() + s2.count(), 0);
    }
  }
  void setDefAttr(const char* name, const std::string& value) {
    ErrorLines e(rig->def->setAttrString(bvk::CString(name), bvk::CString(value.c_str()), true));
    ASSERT_EQ(e.count(), 0) << e.all();
  }
};

}  // namespace flttest
