// Attribute values: type inference from text, the conversion table and its caching,
// and the object getters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CObject.h"
#include "core/CoreTestSupport.h"

using bvk::CAttrMap;
using bvk::CAttrValue;
using bvk::CObject;
using bvk::CString;
using coretest::str;

namespace {

struct InferCase {
  const char* input;
  int type;
  const char* asText;  // read back as text
  int32_t asInt;
  double asDouble;
  bool asBool;
};

}  // namespace

TEST(AttrValue, TypeInferenceAndReadBack) {
  const InferCase cases[] = {
      {"42", CAttrValue::typeInt, "42", 42, 42.0, true},
      {"-7", CAttrValue::typeInt, "-7", -7, -7.0, true},
      {"0", CAttrValue::typeInt, "0", 0, 0.0, false},
      {"2147483647", CAttrValue::typeInt, "2147483647", 2147483647, 2147483647.0, true},
      {"-2147483648", CAttrValue::typeInt, "-2147483648", INT32_MIN, -2147483648.0, true},
      // Not the canonical decimal form of a 32-bit number: kept as text.
      {"007", CAttrValue::typeString, "007", 7, 7.0, true},
      {"+5", CAttrValue::typeString, "+5", 0, 5.0, true},
      {"-0", CAttrValue::typeString, "-0", 0, -0.0, false},
      {"0x10", CAttrValue::typeString, "0x10", 16, 0.0, false},
      {"1e3", CAttrValue::typeString, "1e3", 0, 1000.0, true},
      {"2147483648", CAttrValue::typeString, "2147483648", INT32_MIN, 2147483648.0, true},
      {"4294967296", CAttrValue::typeString, "4294967296", 0, 4294967296.0, true},
      {"1.5", CAttrValue::typeString, "1.5", 0, 1.5, true},
      {"", CAttrValue::typeNone, "", 0, 0.0, false},
      {"true", CAttrValue::typeBool, "true", 1, 1.0, true},
      {"false", CAttrValue::typeBool, "false", 0, 0.0, false},
      {"True", CAttrValue::typeString, "True", 0, 0.0, false},
      {"abc", CAttrValue::typeString, "abc", 0, 0.0, false},
  };
  for (const InferCase& c : cases) {
    SCOPED_TRACE(c.input);
    CAttrValue v;
    v.setText(CString(c.input));
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(str(v.toText()), c.asText);
    EXPECT_EQ(v.toInt(), c.asInt);
    EXPECT_DOUBLE_EQ(v.toDouble(), c.asDouble);
    EXPECT_EQ(v.toBool(), c.asBool);
  }
}

TEST(AttrValue, InferenceIsExactInEitherWidth) {
  CString wideTrue;
  wideTrue.assignWide(L"true");
  CAttrValue v;
  v.setText(wideTrue);
  EXPECT_EQ(v.type, CAttrValue::typeBool);
  CString wideNum;
  wideNum.assignWide(L"-15");
  v.setText(wideNum);
  EXPECT_EQ(v.type, CAttrValue::typeInt);
  EXPECT_EQ(v.intForm, -15);
  CString wideText;
  wideText.assignWide(L"\u20ac5");
  v.setText(wideText);
  EXPECT_EQ(v.type, CAttrValue::typeString);
  EXPECT_TRUE(v.stringForm.isWide());
}

TEST(AttrValue, DoubleConversions) {
  struct Case {
    double v;
    const char* asText;
    int32_t asInt;
    bool asBool;
  };
  const Case cases[] = {
      {1.0, "1.0000", 1, true},        {0.25, "0.2500", 0, false},    {1.23456, "1.2346", 1, true},
      {-3.14159, "-3.1416", -3, true}, {0.00004, "0.0000", 0, false}, {-0.00001, "0.0000", 0, false},
      {12.0, "12.0000", 12, true},     {2.5, "2.5000", 3, true},      {-2.5, "-2.5000", -3, true},
      {0.49, "0.4900", 0, false},      {-0.5, "-0.5000", -1, true},   {0.5, "0.5000", 1, true},
      {-0.49999, "-0.5000", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    CAttrValue v;
    v.setDouble(c.v);
    EXPECT_EQ(str(v.toText()), c.asText);
    EXPECT_EQ(v.toInt(), c.asInt);
    EXPECT_EQ(v.toBool(), c.asBool);
    EXPECT_EQ(v.type, CAttrValue::typeDouble);
  }
  // NaN reads as false; it has neither a text nor an integer form.
  CAttrValue nan;
  nan.setDouble(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(nan.toBool());
  EXPECT_EQ(str(nan.toText()), "");
  EXPECT_EQ(nan.toInt(), 0);
  EXPECT_EQ(nan.flags & (CAttrValue::flagString | CAttrValue::flagInt), 0);
}

TEST(AttrValue, OtherTypesConvert) {
  CAttrValue i;
  i.setInt(0);
  EXPECT_EQ(str(i.toText()), "0");
  EXPECT_FALSE(i.toBool());
  EXPECT_EQ(i.toDouble(), 0.0);

  CAttrValue b;
  b.setBool(true);
  EXPECT_EQ(b.toInt(), 1);
  EXPECT_EQ(str(b.toText()), "true");
  EXPECT_EQ(b.toDouble(), 1.0);
  b.setBool(false);
  EXPECT_EQ(b.toInt(), 0);
  EXPECT_EQ(str(b.toText()), "false");

  CAttrValue none;
  EXPECT_EQ(none.type, CAttrValue::typeNone);
  EXPECT_FALSE(none.toBool());
  EXPECT_EQ(none.toInt(), 0);
  EXPECT_EQ(none.toDouble(), 0.0);
  EXPECT_TRUE(none.toText().isEmpty());

  // A pointer converts to nothing and caches nothing.
  int anchor = 0;
  CAttrValue p;
  p.setPointer(&anchor);
  EXPECT_FALSE(p.toBool());
  EXPECT_EQ(p.toInt(), 0);
  EXPECT_EQ(p.toDouble(), 0.0);
  EXPECT_EQ(p.readString(), nullptr);
  EXPECT_EQ(p.flags & CAttrValue::formFlags, CAttrValue::flagPointer);
  EXPECT_EQ(p.pointerForm, &anchor);
}

TEST(AttrValue, StoringInvalidatesCachedFormsAndKeepsQueueFlags) {
  CAttrValue v;
  v.setText(CString("42"));
  EXPECT_EQ(str(v.toText()), "42");
  EXPECT_EQ(v.toDouble(), 42.0);
  EXPECT_EQ(v.flags, CAttrValue::flagInt | CAttrValue::flagString | CAttrValue::flagDouble);
  v.flags |= CAttrValue::flagQueued | CAttrValue::flagHandler;
  v.setDouble(1.5);
  EXPECT_EQ(v.flags, CAttrValue::flagDouble | CAttrValue::flagQueued | CAttrValue::flagHandler);
  EXPECT_EQ(str(v.toText()), "1.5000");  // not the old cached "42"

  // Copies carry the forms, never the queue mark, the link or the handler.
  CAttrValue other;
  other.nextPending = &v;
  CAttrValue copy(v);
  EXPECT_EQ(copy.flags, CAttrValue::flagDouble | CAttrValue::flagString);
  EXPECT_EQ(copy.nextPending, nullptr);
  EXPECT_EQ(str(copy.stringForm), "1.5000");
  other.flags = CAttrValue::flagQueued;
  other = v;
  EXPECT_EQ(other.flags, CAttrValue::flagQueued | CAttrValue::flagDouble | CAttrValue::flagString);
  EXPECT_EQ(other.nextPending, &v);
}

TEST(AttrValue, ObjectGettersAndMap) {
  CObject* o = new CObject();
  o->initAsRoot(nullptr);
  o->attrs.findOrAdd("n")->setText(CString("60"));
  o->attrs.findOrAdd("s")->setText(CString("1.5"));
  CString wideKey;
  wideKey.assignWide(L"wide-key");
  o->attrs.findOrAdd(wideKey)->setText(CString("7"));

  EXPECT_EQ(o->getAttrInt("n"), 60);
  EXPECT_EQ(o->getAttrDouble("n"), 60.0);
  EXPECT_TRUE(o->getAttrBool("n"));
  EXPECT_EQ(o->getAttrInt("s"), 0);  // integer parsing takes no decimal point
  EXPECT_EQ(o->getAttrDouble("s"), 1.5);
  EXPECT_EQ(o->getAttrInt("wide-key"), 7);  // wide keys are found by 8-bit names

  const int32_t before = o->attrs.count;
  EXPECT_EQ(&o->getAttrString("missing"), &bvk::emptyString);
  EXPECT_EQ(o->getAttrInt("missing"), 0);
  EXPECT_EQ(o->attrs.count, before);  // reading adds no record

  // The reference handed out stays valid: the record and its string form never move.
  const CString& ref = o->getAttrString("n");
  EXPECT_EQ(str(ref), "60");
  bvk::CError::destroy(o->setAttrString(CString("n"), CString("61"), true));
  EXPECT_EQ(&o->getAttrString("n"), &ref);
  EXPECT_EQ(str(ref), "61");

  // Typed setters store type and the one form.
  EXPECT_EQ(o->setAttrDouble(CString("d"), 2.5, true), nullptr);
  EXPECT_EQ(o->findAttr("d")->type, CAttrValue::typeDouble);
  EXPECT_EQ(o->getAttrInt("d"), 3);
  int anchor = 0;
  EXPECT_EQ(o->setAttrPointer(CString("ptr"), &anchor, true), nullptr);
  EXPECT_EQ(o->findAttr("ptr")->pointerForm, &anchor);
  EXPECT_EQ(o->getAttrString("ptr").length(), 0);
  CObject::destroyTree(o);
}
