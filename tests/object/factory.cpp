// The class factory: table registration, duplicate names, class information and the
// handler maps objects get from it.
#include "ObjectTestSupport.h"

using namespace objtest;
using bvk::CApplication;
using bvk::CObjectClassInfo;
using bvk::CObjectFactoryEntry;

namespace {

class CFactoryBase : public CObject {
 public:
  static std::string last;
  [[nodiscard]] CError* attrOffsetY(CAttrValue& v) {
    last = "base " + str(v.toText());
    return nullptr;
  }
  [[nodiscard]] CError* onPing() {
    last = "ping";
    return nullptr;
  }
  BVK_ATTR_HANDLER(CFactoryBase, attrOffsetY)
  static void regAttrs(CObjectClassInfo& info) {
    CObject::regAttrs(info);
    info.regAttr("offset-y", attrOffsetYHandler);
    BVK_REG_EVENT(info, "ping", CFactoryBase, onPing);
  }
};
std::string CFactoryBase::last;

class CFactoryDerived : public CFactoryBase {
 public:
  [[nodiscard]] CError* attrOwnOffsetY(CAttrValue& v) {
    last = "derived " + str(v.toText());
    return nullptr;
  }
  BVK_ATTR_HANDLER(CFactoryDerived, attrOwnOffsetY)
  static void regAttrs(CObjectClassInfo& info) {
    CFactoryBase::regAttrs(info);
    info.regAttr("offset-y", attrOwnOffsetYHandler);  // replaces the base's entry
  }
};

class CFactoryOther : public CObject {};

const CObjectFactoryEntry emptyTable[] = {{"", nullptr, nullptr}};
const CObjectFactoryEntry firstTable[] = {
    {"fac:base", bvk::createObjectOf<CFactoryBase>, CFactoryBase::regAttrs},
    {"fac:derived", bvk::createObjectOf<CFactoryDerived>, CFactoryDerived::regAttrs},
    {"fac:view", bvk::createObjectOf<CFactoryBase>, CFactoryBase::regAttrs},
    {"fac:view-item", bvk::createObjectOf<CFactoryBase>, CFactoryBase::regAttrs},
    {"", nullptr, nullptr},
};
const CObjectFactoryEntry repeatingTable[] = {
    {"fac:before", bvk::createObjectOf<CFactoryOther>, CObject::regAttrs},
    {"fac:base", bvk::createObjectOf<CFactoryOther>, CObject::regAttrs},
    {"fac:after", bvk::createObjectOf<CFactoryOther>, CObject::regAttrs},
    {"", nullptr, nullptr},
};
const CObjectFactoryEntry nextTable[] = {
    {"fac:next", bvk::createObjectOf<CFactoryOther>, CObject::regAttrs},
    {"", nullptr, nullptr},
};

class FactoryTest : public TreeTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(CApplication::registerFactoryTable(emptyTable), nullptr);
    ASSERT_EQ(CApplication::registerFactoryTable(firstTable), nullptr);
  }
};

}  // namespace

TEST_F(FactoryTest, EmptyTableRegistersNothing) {
  const int32_t rows = CApplication::classInfoList.count;
  const int32_t names = CObject::creatorRegistry.count;
  EXPECT_EQ(CApplication::registerFactoryTable(emptyTable), nullptr);
  EXPECT_EQ(CApplication::classInfoList.count, rows);
  EXPECT_EQ(CObject::creatorRegistry.count, names);
}

TEST_F(FactoryTest, RepeatedNameStopsItsTable) {
  const int32_t rows = CApplication::classInfoList.count;
  ErrorText e(CApplication::registerFactoryTable(repeatingTable));
  ASSERT_TRUE(e.failed());
  ASSERT_EQ(e.count(), 3);
  EXPECT_EQ(e.line(0), "Creator for 'fac:base' has already been registered.");
  EXPECT_EQ(e.line(1).find("Sources/Core/Objects/CObject.cpp( "), 0u);
  EXPECT_EQ(e.line(2).find("Sources/Core/Startup/CApplication.cpp( "), 0u);
  EXPECT_EQ(e.line(2).find("//"), std::string::npos);
  // The row before it is registered, the rows after it are not; the refused row's
  // class information stays in the list.
  EXPECT_NE(CObject::creatorRegistry.get(CString("fac:before")), nullptr);
  EXPECT_EQ(CObject::creatorRegistry.get(CString("fac:after")), nullptr);
  EXPECT_EQ(CApplication::classInfoList.count, rows + 2);
  // The next table registers in full; the first registration stays in force.
  EXPECT_EQ(CApplication::registerFactoryTable(nextTable), nullptr);
  EXPECT_NE(CObject::creatorRegistry.get(CString("fac:next")), nullptr);
  CObject* o = add(root, "fac:base", "o");
  EXPECT_EQ(typeid(*o), typeid(CFactoryBase));
}

TEST_F(FactoryTest, ObjectsGetTheirClassMaps) {
  CObject* base = add(root, "fac:base", "base");
  CObject* derived = add(root, "fac:derived", "derived");
  ASSERT_EQ(base->setAttrInt(CString("offset-y"), 4, true), nullptr);
  EXPECT_EQ(CFactoryBase::last, "base 4");
  ASSERT_EQ(derived->setAttrInt(CString("offset-y"), 5, true), nullptr);
  EXPECT_EQ(CFactoryBase::last, "derived 5");

  const bvk::CEventHandlerDesc* ping = derived->classEventHandlers->get(CString("ping"));
  ASSERT_NE(ping, nullptr);
  EXPECT_EQ(ping->takesParams, 0);
  EXPECT_EQ(ping->paramHandler, nullptr);
  EXPECT_EQ(ping->handler(derived), nullptr);
  EXPECT_EQ(CFactoryBase::last, "ping");
  const bvk::CEventHandlerDesc* release = derived->classEventHandlers->get(CString("release-child-bridged"));
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->takesParams, 1);
  EXPECT_EQ(release->handler, nullptr);

  // One row, one class information: equal content in distinct records.
  CObject* view = add(root, "fac:view", "v");
  CObject* item = add(root, "fac:view-item", "i");
  EXPECT_EQ(typeid(*view), typeid(*item));
  EXPECT_NE(view->classAttrHandlers, item->classAttrHandlers);
  EXPECT_EQ(view->classAttrHandlers->count, item->classAttrHandlers->count);
  EXPECT_NE(view->classAttrHandlers, base->classAttrHandlers);

  // Names match byte for byte.
  CObject* upper = add(root, "FAC:BASE", "x");
  CObject* blank = add(root, "fac:base ", "x");
  EXPECT_EQ(typeid(*upper), typeid(CObject));
  EXPECT_EQ(typeid(*blank), typeid(CObject));
}

TEST_F(FactoryTest, ClassInformationList) {
  bvk::CObjectClassInfoList list;
  CObjectClassInfo* records[20];
  for (auto*& r : records) r = CApplication::addClassInfo(list);
  EXPECT_EQ(list.count, 20);
  EXPECT_EQ(list.capacity, 20);  // 1, 2, 4, 7, 12, 20
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(list[i], records[i]);
    EXPECT_TRUE(records[i]->attrHandlers.empty());
  }
  records[3]->regAttr("x", nullptr);
  records[3]->regEventParams("e", nullptr);
  records[3]->regEvent("e", nullptr);  // a later registration writes all three fields
  EXPECT_EQ(records[3]->eventHandlers.get(CString("e"))->takesParams, 0);
}
