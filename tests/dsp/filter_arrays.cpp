// Generator arrays, serial chains and the bypass generator, built from a compiled
// description the way the shared tree holds them.
#include <cmath>

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Core/Streams/CMemoryReader.h"
#include "GeneratorFixture.h"

namespace bvk {
extern const CResourceTableEntry dspTestResources[];
}

using namespace flttest;
using bvk::CAudioFilterBypassGen;
using bvk::CAudioFilterGen;
using bvk::CAudioFilterGenArray;
using bvk::CAudioFilterGenArrayItem;
using bvk::CAudioFilterSerialGen;
using bvk::CAudioFilterSerialGenItem;
using bvk::CDCDAWContext;
using bvk::CObject;
using bvk::CString;

namespace {

class GenArrayTest : public GeneratorTreeTest {
 protected:
  static void SetUpTestSuite() { bvk::CResourceReader::registerTable(bvk::dspTestResources); }

  void loadTree() {
    ErrorLines e(shared->loadXMLData(CString("FilterGens.xml"), true));
    ASSERT_EQ(e.count(), 0) << e.all();
  }
  CAudioFilterGenArray* array(const char* name) {
    CAudioFilterGenArray* a = nullptr;
    ErrorLines e(root->findObjectChecked(a, CString((std::string("shared::audio.fltarray.") + name).c_str())));
    EXPECT_EQ(e.count(), 0) << e.all();
    return a;
  }
  CAudioFilterGen* gen(const char* name) {
    return dynamic_cast<CAudioFilterGen*>(root->findObject(CString((std::string("shared::audio.flt.") + name).c_str())));
  }
};

TEST_F(GenArrayTest, DescriptionBuildsTheIndexedArrays) {
  ASSERT_NO_FATAL_FAILURE(loadTree());
  CAudioFilterGenArray* std = array("std");
  ASSERT_NE(std, nullptr);
  EXPECT_NE(dynamic_cast<CAudioFilterBypassGen*>(std->getGen(0)), nullptr);
  EXPECT_NE(dynamic_cast<bvk::CAudioFilterMagnusGen*>(std->getGen(1)), nullptr);
  EXPECT_EQ(std->getGen(4), gen("lp"));
  EXPECT_EQ(std->getGen(5), gen("hp"));
  EXPECT_EQ(std->getGen(6), nullptr);
  EXPECT_EQ(std->getGen(-1), nullptr);
  ASSERT_NE(gen("lowshelf"), nullptr);
  EXPECT_EQ(static_cast<bvk::CAudioFilterRBJGen*>(gen("lowshelf"))->type, 7);

  CAudioFilterGenArray* holes = array("holes");
  ASSERT_NE(holes, nullptr);
  EXPECT_EQ(holes->table.count, 3);
  EXPECT_EQ(holes->getGen(0), gen("lp"));
  EXPECT_EQ(holes->getGen(1), nullptr);
  EXPECT_EQ(holes->getGen(2), gen("bypass"));  // the later item with index 2
  EXPECT_EQ(holes->getGen(3), nullptr);
  EXPECT_EQ(holes->getGen(-1), nullptr);

  CAudioFilterGenArray* hbf = array("hbf-oversample");
  ASSERT_NE(hbf, nullptr);
  EXPECT_EQ(static_cast<bvk::CAudioFilterHBFGen*>(hbf->getGen(0))->a.count, 5);
  EXPECT_EQ(static_cast<bvk::CAudioFilterHBFGen*>(hbf->getGen(1))->a.count, 4);
  EXPECT_EQ(array("firlp")->getGen(0), gen("firlp"));  // "index" absent: 0
}

TEST_F(GenArrayTest, SerialChainDesignsEachLinkAtItsAdjustedValues) {
  ASSERT_NO_FATAL_FAILURE(loadTree());
  CAudioFilterGenArray* hp1 = array("hp1");
  ASSERT_NE(hp1, nullptr);
  CAudioFilterGen* single = hp1->getGen(1);
  CAudioFilterGen* chain = hp1->getGen(2);
  ASSERT_NE(dynamic_cast<bvk::CAudioFilterLPHP1Gen*>(single), nullptr);
  ASSERT_NE(dynamic_cast<CAudioFilterSerialGen*>(chain), nullptr);
  EXPECT_EQ(static_cast<CAudioFilterSerialGen*>(chain)->items.count, 2);

  CDCDAWContext* context = new CDCDAWContext();
  // The factor applies to the first value, the frequency; the others pass unchanged.
  Values v{{"freq", 1000.0}, {"gain", 7.0}};
  CAudioFilterDesign d;
  chain->design(d, v.params(), context, 48000.0);
  hp1->getGen(0)->design(d, v.params(), context, 48000.0);  // the bypass adds nothing
  ASSERT_EQ(d.sections.count, 2);
  Values scaled{{"freq", 1000.0 * 0.6435815012}};
  CAudioFilterDesign expected;
  single->design(expected, scaled.params(), nullptr, 48000.0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(KernelRunner::coeffsOf(*d.sections[i]), KernelRunner::coeffsOf(*expected.sections[0]));
    ASSERT_NE(d.sections[i]->kernel, nullptr);
    EXPECT_STREQ(d.sections[i]->kernel->processOp->name, "DCDAW_flthp1");
  }
  EXPECT_EQ(d.sections[0]->kernel, d.sections[1]->kernel);
  d.clear();
  delete context;
}

// A generator that records the values it was asked to design with.
class CRecordingGen : public CAudioFilterGen {
 public:
  mutable std::vector<std::vector<double>> seen;
  void design(CAudioFilterDesign& design, const CAudioFilterGenParams& params, CDCDAWContext*, double) const override {
    seen.emplace_back(params.values->values, params.values->values + params.values->count);
    EXPECT_EQ(params.passThrough, reinterpret_cast<void*>(0x1234));
  }
};

TEST_F(GenArrayTest, SerialItemFactorsAndExponents) {
  static const bvk::CObjectFactoryEntry table[] = {
      {"test:recording-gen", bvk::createObjectOf<CRecordingGen>, CObject::regAttrs},
      {"", nullptr, nullptr},
  };
  static bool registered = false;
  if (!registered) {
    registered = true;
    ErrorLines e(bvk::CApplication::registerFactoryTable(table));
    ASSERT_EQ(e.count(), 0) << e.all();
  }
  auto* rec = makeGen<CRecordingGen>("test:recording-gen", {}, nullptr, "rec");
  ASSERT_NO_FATAL_FAILURE(initGen(rec));
  auto* serial = makeGen<CAudioFilterSerialGen>("audio:fltgen-serial", {}, nullptr, "chain");
  struct Item {
    const char *adjust, *adjustPow;
    std::vector<double> expected;  // from the values 3, 5, 7
  };
  const Item items[] = {
      {"2", "", {6, 5, 7}},
      {"1,,3", "", {3, 15, 7}},            // the empty part is skipped: two factors
      {"x,0.5", "2", {9, 2.5, 7}},         // a part that is not a number counts as 1
      {"", "1,0.5,-1", {3, std::sqrt(5.0), 1.0 / 7}},
  };
  int n = 0;
  for (const Item& item : items) {
    makeGen<CAudioFilterSerialGenItem>("audio:fltgen-serial-item",
                                       {{"fltgen", "/rec"}, {"adjust", item.adjust}, {"adjust-pow", item.adjustPow}},
                                       serial, ("item" + std::to_string(n++)).c_str());
  }
  makeGen<CObject>("core:object", {}, serial, "not-an-item");
  for (CObject* child : serial->children) ASSERT_NO_FATAL_FAILURE(initGen(child));
  ASSERT_NO_FATAL_FAILURE(initGen(serial));
  ASSERT_EQ(serial->items.count, 4);

  Values v{{"freq", 3.0}, {"gain", 5.0}, {"bw", 7.0}};
  CAudioFilterGenParams params = v.params();
  params.passThrough = reinterpret_cast<void*>(0x1234);
  CAudioFilterDesign d;
  serial->design(d, params, nullptr, 48000.0);
  ASSERT_EQ(rec->seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(rec->seen[i].size(), 3u);
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(rec->seen[i][j], items[i].expected[j], 1e-15) << i << " " << j;
  }
}

TEST_F(GenArrayTest, ChainLinksThatLackAValueAppendNothing) {
  ASSERT_NO_FATAL_FAILURE(loadTree());
  auto* chain = makeGen<CAudioFilterSerialGen>("audio:fltgen-serial", {}, nullptr, "chain");
  makeGen<CAudioFilterSerialGenItem>("audio:fltgen-serial-item", {{"fltgen", "shared::audio.flt.peak_magnusB"}}, chain,
                                     "peak");
  makeGen<CAudioFilterSerialGenItem>("audio:fltgen-serial-item", {{"fltgen", "shared::audio.flt.hp1"}}, chain, "hp");
  makeGen<CAudioFilterSerialGenItem>("audio:fltgen-serial-item", {{"fltgen", "shared::audio.fltarray.hp1.hp1"}}, chain,
                                     "hp1");
  for (CObject* child : chain->children) {
    ErrorLines e(child->init());
    if (str(child->getFullName()) == "chain.hp") {
      // No such object: the lookup's error with this file's location line.
      ASSERT_EQ(e.count(), 3) << e.all();
      EXPECT_EQ(e.line(0).rfind("Name attribute 'fltgen' refers to a non-existent object 'shared::audio.flt.hp1'", 0),
                0u)
          << e.line(0);
      EXPECT_EQ(e.line(2).rfind("Sources/Audio/Filters/CAudioFilterSerialGen.cpp( ", 0), 0u) << e.line(2);
      bvk::CObject::destroyTree(child);
      break;
    }
    ASSERT_EQ(e.count(), 0) << e.all();
  }
  CObject* last = chain->findChild(CString("hp1"));
  ASSERT_NE(last, nullptr);
  ASSERT_NO_FATAL_FAILURE(initGen(last));
  ErrorLines e(chain->initChilds());
  ASSERT_EQ(e.count(), 0);
  ASSERT_EQ(chain->items.count, 2);

  // Only "freq": the peak lacks its gain and bandwidth, the high-pass designs.
  Values v{{"freq", 500.0}};
  CAudioFilterDesign d;
  chain->design(d, v.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 1);
  // A chain without items designs nothing.
  auto* empty = makeGen<CAudioFilterSerialGen>("audio:fltgen-serial", {}, nullptr, "empty");
  ASSERT_NO_FATAL_FAILURE(initGen(empty));
  empty->design(d, v.params(), nullptr, 48000.0);
  EXPECT_EQ(d.sections.count, 1);
}

TEST_F(GenArrayTest, ItemErrors) {
  ASSERT_NO_FATAL_FAILURE(loadTree());
  // An array item outside an array.
  auto* loose = makeGen<CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", "shared::audio.flt.lp"}});
  {
    ErrorLines e(loose->init());
    ASSERT_EQ(e.count(), 2) << e.all();
    EXPECT_EQ(e.line(0), "CAudioFilterGenArray class parent expected.");
    expectLocation(e.line(1), loose);
    EXPECT_NE(e.line(1).find("CAudioFilterGenArray.cpp( "), std::string::npos);
  }
  auto* arr = makeGen<CAudioFilterGenArray>("audio:fltgen-array", {}, nullptr, "arr");
  ASSERT_NO_FATAL_FAILURE(initGen(arr));
  struct Case {
    const char* path;
    std::string message;
  };
  const Case cases[] = {
      {"", "Object name attribute 'fltgen' cannot be empty at arr.bad."},
      {"shared::audio.flt.nothing", "Name attribute 'fltgen' refers to a non-existent object"},
      {"shared::audio.fltarray.std", "Name attribute 'fltgen' refers to object 'shared::audio.fltarray.std'"},
  };
  for (const Case& c : cases) {
    auto* item = makeGen<CAudioFilterGenArrayItem>("audio:fltgen-array-item", {{"fltgen", c.path}}, arr, "bad");
    ErrorLines e(item->init());
    ASSERT_GE(e.count(), 2) << c.path;
    EXPECT_EQ(e.line(0).rfind(c.message, 0), 0u) << e.line(0);
    EXPECT_NE(e.all().find("Sources/Audio/Filters/CAudioFilterGenArray.cpp( "), std::string::npos) << e.all();
    bvk::CObject::destroyTree(item);
  }
}

}  // namespace
