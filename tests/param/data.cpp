// Data items of string and raw parameters, and the change record's stream form.
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "ParamTestSupport.h"

using bvk::CAudioParamChange;
using bvk::CAudioParamChangeBuffer;
using bvk::CAudioParamData;
using namespace paramtest;

namespace {

Bytes saved(const CAudioParamData& d) {
  return written([&](bvk::COutputStream& out) { return d.save(out); });
}

}  // namespace

TEST(ParamData, IdsCountUpAndTheStoreSavesInIdOrder) {
  CAudioParamData d;
  EXPECT_EQ(d.addString(CString("a")), 1u);
  EXPECT_EQ(d.addEmptyRaw(), 2u);
  EXPECT_EQ(d.addString(CString("b")), 3u);
  Bytes expect;
  u32(expect, 3);
  u32(expect, 1);
  u32(expect, 1);
  text(expect, "a");
  u32(expect, 2);
  u32(expect, 2);
  u32(expect, 0);
  u32(expect, 3);
  u32(expect, 1);
  text(expect, "b");
  EXPECT_EQ(saved(d), expect);

  // Lookups of the other kind, or of missing ids, give the shared empty values.
  EXPECT_EQ(str(d.getString(1)), "a");
  EXPECT_EQ(str(d.getString(2)), "");
  EXPECT_EQ(d.getRaw(1).size, 0);
  EXPECT_EQ(str(d.getString(99)), "");
  EXPECT_EQ(d.copyItem(99, d), 0u);  // nothing to copy: nothing added

  bvk::CByteArray bytes;
  bytes.assign("xyz", 3);
  const uint32_t raw = d.addRaw(bytes);
  EXPECT_EQ(raw, 4u);
  EXPECT_EQ(bytes.size, 0);  // taken over
  EXPECT_EQ(d.getRaw(raw).size, 3);
  d.removeItem(1);
  d.removeItem(1);
  EXPECT_EQ(d.items.count, 3);
  EXPECT_EQ(d.addString(CString("c")), 5u);  // ids are never reused by adding

  CAudioParamData copy;
  copy.addString(CString("old"));
  copy.assign(d);
  EXPECT_EQ(copy.idCounter, 5u);
  EXPECT_EQ(saved(copy), saved(d));
  EXPECT_EQ(str(copy.getString(5)), "c");
}

TEST(ParamData, LoadRaisesTheCounterAndMapsOneBlankToEmpty) {
  Bytes b;
  u32(b, 3);
  u32(b, 7);
  u32(b, 1);
  text(b, " ");
  u32(b, 3);
  u32(b, 1);
  text(b, "  ");
  u32(b, 5);
  u32(b, 2);
  text(b, std::string("\0\1", 2));
  CAudioParamData d;
  d.addString(CString("replaced"));
  Reader r(b);
  Err err(d.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_EQ(d.idCounter, 7u);
  EXPECT_EQ(d.items.count, 3);
  EXPECT_EQ(str(d.getString(7)), "");
  EXPECT_EQ(str(d.getString(3)), "  ");
  EXPECT_EQ(d.getRaw(5).size, 2);
  EXPECT_EQ(d.addString(CString("next")), 8u);
}

TEST(ParamData, DamagedStoresAreRefused) {
  std::vector<Damaged> cases;
  Bytes b;
  u32(b, 1);
  u32(b, 1);
  u32(b, 3);
  u32(b, 0);
  cases.push_back({"type", b, "Unknown data type 3 encountered"});
  b.clear();
  u32(b, 1);
  u32(b, 0xFFFFFFFF);
  u32(b, 1);
  u32(b, 0);
  cases.push_back({"id", b, "Invalid data id 4294967295 encountered."});
  b.clear();
  u32(b, 2);
  u32(b, 1);
  u32(b, 1);
  u32(b, 0);
  cases.push_back({"count", b, "Item count 2 exceeds the data (12 bytes left)."});
  b.clear();
  u32(b, 1);
  u32(b, 1);
  u32(b, 2);
  u32(b, 1000);
  cases.push_back({"raw length", b, "Byte count 1000 exceeds the 0 bytes left in the stream."});
  expectRefused(cases, [](bvk::CInputStream& in) {
    CAudioParamData d;
    return d.load(in);
  });
  // Every prefix of a valid store fails.
  CAudioParamData d;
  d.addString(CString("text"));
  bvk::CByteArray bytes;
  bytes.assign("raw", 3);
  d.addRaw(bytes);
  const Bytes full = saved(d);
  expectOnlyWholeImageLoads(full, [](bvk::CInputStream& in) {
    CAudioParamData back;
    return back.load(in);
  });
}

// ---- change records ------------------------------------------------------------------

TEST(ParamChange, StreamFormByteForByte) {
  CAudioParamData src;
  src.addString(CString("skip"));
  const double second = src.addString(CString("B"));
  const double first = src.addString(CString("A"));
  const std::vector<double> ids{first, second, first};
  CAudioParamChange c;
  c.group = 2;
  c.firstElement = 1;
  c.count = 3;
  c.truncate = 1;
  c.elementSize = 1;
  c.dataType = 1;
  c.singleGroup = 0;
  c.singleElement = 1;
  c.values = ids.data();
  c.data = &src;
  const Bytes image = written([&](bvk::COutputStream& out) { return CAudioParamChange::save(c, out); });
  Bytes expect;
  for (uint32_t v : {2u, 1u, 3u, 1u, 1u, 1u, 0u, 1u}) u32(expect, v);
  for (uint32_t v : {1u, 2u, 3u}) u32(expect, v);  // ids before the data section
  u32(expect, 3);
  for (auto [id, t] : std::vector<std::pair<uint32_t, const char*>>{{1, "A"}, {2, "B"}, {3, "A"}}) {
    u32(expect, id);
    u32(expect, 1);
    text(expect, t);
  }
  EXPECT_EQ(image, expect);

  CAudioParamChangeBuffer buffer;
  CAudioParamChange back;
  int sender = 0;
  Reader r(image);
  Err err(CAudioParamChange::load(buffer, *r.reader, back, &sender));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(back.group, 2u);
  EXPECT_EQ(back.firstElement, 1);
  EXPECT_EQ(back.count, 3);
  EXPECT_EQ(back.truncate, 1);
  EXPECT_EQ(back.singleElement, 1);
  EXPECT_EQ(back.singleGroup, 0);
  EXPECT_EQ(back.sender, &sender);
  EXPECT_EQ(back.data, &buffer.data);
  std::vector<std::string> got;
  for (int i = 0; i < back.count; ++i) got.push_back(str(back.data->getString(bvk::paramDataIdOf(back.values[i]))));
  EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(ParamChange, NumericRecordsRoundTripAndWriteStorages) {
  const std::vector<double> v{1.5, -2, 3, 4};
  CAudioParamChange c;
  c.group = CAudioParamChange::allGroups;
  c.count = 2;
  c.elementSize = 2;
  c.values = v.data();
  const Bytes image = written([&](bvk::COutputStream& out) { return CAudioParamChange::save(c, out); });
  Bytes expect;
  for (uint32_t x : {9999u, 0u, 2u, 0u, 2u, 0u, 0u, 0u}) u32(expect, x);
  for (double d : v) f64(expect, d);
  EXPECT_EQ(image, expect);
  CAudioParamChangeBuffer buffer;
  CAudioParamChange back;
  Reader r(image);
  Err err(CAudioParamChange::load(buffer, *r.reader, back, nullptr));
  ASSERT_FALSE(err.failed()) << err.all();
  bvk::CAudioParamStorage s;
  s.setValues(back);
  EXPECT_EQ(s.elementSize, 2);
  ASSERT_EQ(s.getElementCount(0), 2);
  EXPECT_EQ(std::vector<double>(s.getGroupValues(0), s.getGroupValues(0) + 4), v);

  // An empty record loads with no values.
  c.count = 0;
  c.group = 1;
  const Bytes empty = written([&](bvk::COutputStream& out) { return CAudioParamChange::save(c, out); });
  Reader re(empty);
  Err emptyErr(CAudioParamChange::load(buffer, *re.reader, back, nullptr));
  ASSERT_FALSE(emptyErr.failed());
  EXPECT_EQ(back.values, nullptr);
  EXPECT_EQ(back.count, 0);

  expectOnlyWholeImageLoads(image, [&](bvk::CInputStream& in) {
    return CAudioParamChange::load(buffer, in, back, nullptr);
  });
}

TEST(ParamChange, DamagedRecordsAreRefused) {
  auto head = [](uint32_t first, uint32_t n, uint32_t esize, uint32_t dtype) {
    Bytes b;
    for (uint32_t v : {0u, first, n, 0u, esize, dtype, 0u, 0u}) u32(b, v);
    return b;
  };
  std::vector<Damaged> cases;
  cases.push_back({"element size", head(0, 1, 0, 0), "Invalid change format (esize=0, dtype=0)."});
  cases.push_back({"data type", head(0, 1, 1, 3), "Invalid change format (esize=1, dtype=3)."});
  cases.push_back({"string element size", head(0, 1, 2, 1), "Invalid change format (esize=2, dtype=1)."});
  cases.push_back({"first element", head(0x80000000u, 1, 1, 0), "Invalid element range (first 2147483648, count 1)."});
  cases.push_back({"count", head(0, 0x10000000u, 1, 0), "Element count 268435456 exceeds the data (0 bytes left)."});
  Bytes b = head(0, 1, 1, 1);
  u32(b, 5);
  u32(b, 1);
  u32(b, 4);
  u32(b, 1);
  text(b, "x");
  cases.push_back({"missing id", b, "Data id 5 is missing in the data section."});
  expectRefused(cases, [](bvk::CInputStream& in) {
    CAudioParamChangeBuffer buffer;
    CAudioParamChange back;
    return CAudioParamChange::load(buffer, in, back, nullptr);
  });
}
