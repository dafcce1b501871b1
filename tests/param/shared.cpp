// Shared parameters: one value kept equal across plug-in instances through a settings
// store item, without echoes; stored forms of numeric, string and raw parameters; the
// declaration's errors.
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamShared.h"
#include "Platform/CMainLoop.h"
#include "RuntimeSupport.h"

using bvk::CAppData;
using bvk::CAudioParamSharedStorage;
using namespace paramtest;

namespace {

// Counts the store's notifications of one item.
struct ItemListener : bvk::CAppDataListener<ItemListener> {
  explicit ItemListener(CAppData* store, const char* item) : bvk::CAppDataListener<ItemListener>(this), name(item) {
    listen(store, &name);
  }
  void onUpdate(const bvk::CUpdateInfo*) override { ++saves; }
  CString name;
  int saves = 0;
};

class ParamShared : public ::testing::Test {
 protected:
  ParamShared() { EXPECT_TRUE(pump.attach()); }
  ~ParamShared() override { pump.detach(); }
  bvk::CMainLoopPump pump;  // the collectors' flushes run when the test says so
  StoreFolder stores;       // before the tree: the declarations pick their store when they load
  RuntimeTree tree;

  static double dB(double db) { return std::exp(db / 8.685889638065037); }
  static std::string item(CAppData* store, const char* name) {
    CString text;
    bvk::getAppDataString(text, store, CString(name), CString("<none>"));
    return str(text);
  }
  // An instance whose parameter shares the item.
  void share(Instance& in, const char* param, CAppData* store, const char* itemName) {
    in.param(param);
    in.collector->callSharedParam(CString((std::string("plugin.modMain.") + param).c_str()), store, CString(itemName));
  }
};

}  // namespace

TEST_F(ParamShared, AChangeInOneInstanceReachesTheOtherOnce) {
  auto* decl = tree.find<CAudioParamSharedStorage>("audio.modMain.shared-gain");
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->store, bvk::appDataLocal);
  EXPECT_EQ(str(decl->dataName), "test-gain");
  Instance p1(tree, "p1"), p2(tree, "p2");
  share(p1, "gain", decl->store, "test-gain");
  share(p2, "gain", decl->store, "test-gain");
  CAudioParam* g1 = p1.collector->getParam(CString("plugin.modMain.gain"));
  CAudioParam* g2 = p2.collector->getParam(CString("plugin.modMain.gain"));
  // No item yet: each instance wrote its own initial text back, as one element.
  EXPECT_EQ(row(g1->values, 0), std::vector<double>{1.0});

  ItemListener saves(decl->store, "test-gain");
  ChangeListener seen2(p2.collector, g2);
  g1->setValue(0, nullptr, nullptr, dB(-6));
  EXPECT_EQ(saves.saves, 0) << "saved by the main loop, outside the write";
  EXPECT_TRUE(seen2.seen.empty());
  pump.advance(CAudioParamCollector::flushPeriod);
  EXPECT_EQ(item(decl->store, "test-gain"), "-6.0") << "the converter's text, not the number";
  EXPECT_EQ(saves.saves, 1);
  ASSERT_EQ(seen2.seen.size(), 1u);
  EXPECT_NEAR(g2->values.readValue(0, 0, 0), dB(-6), 1e-12);
  // The other instance's parameter changed under its own sender: it does not write back.
  g2->setValue(0, nullptr, nullptr, dB(-3));
  p2.collector->flushDeferredWrites();
  EXPECT_EQ(saves.saves, 2);
  EXPECT_NEAR(g1->values.readValue(0, 0, 0), dB(-3), 1e-12);

  // A change of group 1 stores group 0's first element; an empty group 0 stores nothing.
  g1->setValue(1, nullptr, nullptr, dB(-20));
  pump.advance(CAudioParamCollector::flushPeriod);
  EXPECT_EQ(saves.saves, 3);
  EXPECT_EQ(item(decl->store, "test-gain"), "-3.0");
  g1->applyChange(Rec(0, 0, {}, true).c, nullptr, CParamUpdateContext());
  g1->setValue(2, nullptr, nullptr, dB(-1));
  pump.advance(CAudioParamCollector::flushPeriod);
  EXPECT_EQ(saves.saves, 3);

  // A text that no longer parses leaves the parameters as they are.
  bvk::setAppDataString(decl->store, CString("test-gain"), CString("loud"), nullptr);
  EXPECT_NEAR(g2->values.readValue(0, 0, 0), dB(-3), 1e-12);
}

TEST_F(ParamShared, AStoredItemIsReadWhenTheInstanceStarts) {
  bvk::setAppDataString(bvk::appDataLocal, CString("test-gain"), CString("-12.0"), nullptr);
  Instance p1(tree, "p1");
  share(p1, "gain", bvk::appDataLocal, "test-gain");
  EXPECT_NEAR(p1.collector->getParam(CString("plugin.modMain.gain"))->values.readValue(0, 0, 0), dB(-12), 1e-12);
}

TEST_F(ParamShared, StringsAndBytesAreSharedAsTheyAre) {
  Instance p1(tree, "p1"), p2(tree, "p2");
  for (Instance* in : {&p1, &p2}) {
    share(*in, "names", bvk::appDataGlobal, "test-names");
    share(*in, "blob", bvk::appDataGroup, "test-blob");
  }
  CAudioParam* n1 = p1.collector->getParam(CString("plugin.modMain.names"));
  CAudioParam* n2 = p2.collector->getParam(CString("plugin.modMain.names"));
  EXPECT_EQ(texts(n2->values, 0), (std::vector<std::string>{"L", "R", "C"})) << "initial text: the first entry";
  n1->setString(0, 0, CString("Mid"), nullptr, nullptr, CParamUpdateContext());
  pump.advance(CAudioParamCollector::flushPeriod);
  EXPECT_EQ(item(bvk::appDataGlobal, "test-names"), "Mid");
  EXPECT_EQ(texts(n2->values, 0), (std::vector<std::string>{"Mid", "R", "C"}));

  CAudioParam* b1 = p1.collector->getParam(CString("plugin.modMain.blob"));
  CAudioParam* b2 = p2.collector->getParam(CString("plugin.modMain.blob"));
  bvk::CByteArray none;
  bvk::appDataGroup->loadItem(CString("test-blob"), none, CAppData::tagData, false);
  EXPECT_EQ(none.size, 0) << "a raw parameter has no initial text";
  bvk::CByteArray bytes;
  bytes.assign("\x00\x07\xff", 3);
  b1->setRaw(0, 0, bytes, nullptr, nullptr, CParamUpdateContext());
  pump.advance(CAudioParamCollector::flushPeriod);
  bvk::CByteArray stored;
  bvk::appDataGroup->loadItem(CString("test-blob"), stored, CAppData::tagData, false);
  ASSERT_EQ(stored.size, 3);
  const bvk::CByteArray& other = b2->values.data.getRaw(b2->values.readId(0, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(other.data), static_cast<size_t>(other.size)),
            std::string("\x00\x07\xff", 3));
}

TEST_F(ParamShared, DeclarationErrors) {
  struct Bad {
    const char* templ;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"bad-shared-param", "Invalid parameter name specified."},
      {"bad-shared-data", "Invalid shared data name specified."},
      {"bad-shared-type", "Invalid storage type \"\" specified."},
      {"bad-shared-type-case", "Invalid storage type \"Local\" specified."},
  };
  for (const Bad& k : bad) {
    bvk::CObject* out = nullptr;
    Err err(tree.root->createChild(out, CString(k.templ), CString("bad"), true, nullptr, nullptr));
    EXPECT_EQ(err.first(), k.message) << k.templ;
    EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamShared.cpp", "bad")) << err.all();
    bvk::CObject::destroyTree(out);
  }
}
