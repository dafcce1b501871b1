// Value storages: writes of change records with base-row filling and truncation, the
// storage image and the value blob (worked examples byte for byte), damaged images.
#include <cmath>
#include <string>
#include <vector>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "ParamTestSupport.h"

using bvk::CAudioParamChange;
using bvk::CAudioParamData;
using bvk::CAudioParamStorage;
using namespace paramtest;

namespace {

// A record for the group with the values (element size esize).
CAudioParamChange record(uint32_t group, int32_t first, const std::vector<double>& values, int32_t esize = 1,
                         bool truncate = false, uint32_t dtype = 0, const CAudioParamData* data = nullptr) {
  CAudioParamChange c;
  c.group = group;
  c.firstElement = first;
  c.count = static_cast<int32_t>(values.size()) / esize;
  c.truncate = truncate ? 1 : 0;
  c.elementSize = esize;
  c.dataType = dtype;
  c.values = values.empty() ? nullptr : values.data();
  c.data = data;
  return c;
}

std::vector<double> group(const CAudioParamStorage& s, int32_t g) {
  const double* v = s.getGroupValues(g);
  const int32_t n = s.getElementCount(g) * s.elementSize;
  return v ? std::vector<double>(v, v + n) : std::vector<double>();
}

std::vector<std::string> storageTexts(const CAudioParamStorage& s, int32_t g) {
  std::vector<std::string> out;
  for (int32_t e = 0; e < s.getElementCount(g); ++e) out.push_back(str(s.readString(g, e)));
  return out;
}

// A numeric storage of element size 1 whose base row is 1, 2.
void numericWithBaseRow(CAudioParamStorage& s) {
  const std::vector<double> row{1, 2};
  s.setValues(record(CAudioParamChange::allGroups, 0, row, 1, true));
}

// A string storage with the texts as group 0 (and base row).
void strings(CAudioParamStorage& s, const std::vector<std::string>& t) {
  CAudioParamData src;
  std::vector<double> ids;
  for (auto& x : t) ids.push_back(src.addString(CString(x.c_str())));
  s.setValues(record(CAudioParamChange::allGroups, 0, ids, 1, true, 1, &src));
}

}  // namespace

TEST(ParamStorage, SkippedElementsComeFromTheBaseRow) {
  CAudioParamStorage s;
  numericWithBaseRow(s);
  EXPECT_EQ(s.getGroupCount(), 1);
  EXPECT_EQ(group(s, 0), (std::vector<double>{1, 2}));
  // Element 3 of an empty group: 0, 1, 2 from the base row (element 2 takes element 0).
  s.setValues(record(1, 3, {9}));
  EXPECT_EQ(s.getGroupCount(), 2);
  EXPECT_EQ(group(s, 1), (std::vector<double>{1, 2, 1, 9}));
  // A group made by a write to a later group stays empty and reads the base row.
  s.setValues(record(3, 0, {7}));
  EXPECT_EQ(s.getGroupCount(), 4);
  EXPECT_EQ(s.getElementCount(2), 0);
  EXPECT_EQ(s.readValue(2, 1, 0), 2);
  EXPECT_EQ(s.readValue(2, 5, 0), 1);
  EXPECT_EQ(group(s, 3), (std::vector<double>{7}));
}

TEST(ParamStorage, EmptyBaseRowFillsZerosAndEmptyItems) {
  CAudioParamStorage s;
  s.setFormat(2, 0, false, false);
  s.setValues(record(0, 2, {5, 6}, 2));
  EXPECT_EQ(group(s, 0), (std::vector<double>{0, 0, 0, 0, 5, 6}));
  EXPECT_EQ(s.readValue(1, 0, 1), 0.0);

  CAudioParamStorage t;
  t.setFormat(1, 1, false, false);
  CAudioParamData src;
  const std::vector<double> ids{static_cast<double>(src.addString(CString("x")))};
  t.setValues(record(0, 2, ids, 1, false, 1, &src));
  EXPECT_EQ(storageTexts(t, 0), (std::vector<std::string>{"", "", "x"}));
  // Every element owns an item of its own.
  EXPECT_EQ(t.data.items.count, 3);
}

TEST(ParamStorage, TruncateCutsTheGroup) {
  for (bool truncate : {true, false}) {
    CAudioParamStorage s;
    numericWithBaseRow(s);
    s.setValues(record(0, 0, {1, 2, 3, 4, 5}));
    s.setValues(record(0, 0, {8, 9}, 1, truncate));
    const std::vector<double> expect = truncate ? std::vector<double>{8, 9} : std::vector<double>{8, 9, 3, 4, 5};
    EXPECT_EQ(group(s, 0), expect);
  }
}

TEST(ParamStorage, ResetRecordLeavesOneGroupAndBecomesTheBaseRow) {
  CAudioParamStorage s;
  numericWithBaseRow(s);
  s.setValues(record(2, 0, {4}));
  s.setValues(record(CAudioParamChange::allGroups, 0, {3, 4, 5}));
  EXPECT_EQ(s.getGroupCount(), 1);
  EXPECT_EQ(group(s, 0), (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(std::vector<double>(s.baseRow.begin(), s.baseRow.end()), (std::vector<double>{3, 4, 5}));
  EXPECT_TRUE(s.formatValid);
}

TEST(ParamStorage, RecordsOfAnotherFormatAreIgnored) {
  CAudioParamStorage unset;
  unset.setValues(record(0, 0, {1}));
  EXPECT_EQ(unset.getGroupCount(), 0);

  CAudioParamStorage s;
  numericWithBaseRow(s);
  const std::vector<double> nine{9}, nines{9, 9};
  CAudioParamChange c = record(0, 0, nines, 2);
  s.setValues(c);
  c = record(0, 0, nine);
  c.singleGroup = 1;
  s.setValues(c);
  c = record(0, 0, nine, 1, false, 1);
  s.setValues(c);
  EXPECT_EQ(group(s, 0), (std::vector<double>{1, 2}));
}

TEST(ParamStorage, StringWritesOwnTheirItems) {
  CAudioParamStorage s;
  strings(s, {"a", "b", "c"});
  EXPECT_EQ(storageTexts(s, 0), (std::vector<std::string>{"a", "b", "c"}));
  // Three items of group 0 and three of the base row.
  EXPECT_EQ(s.data.items.count, 6);
  CAudioParamData src;
  const std::vector<double> ids{static_cast<double>(src.addString(CString("B")))};
  s.setValues(record(0, 1, ids, 1, true, 1, &src));
  EXPECT_EQ(storageTexts(s, 0), (std::vector<std::string>{"a", "B"}));
  EXPECT_EQ(s.data.items.count, 5);  // "b" and "c" were deleted, "B" copied in
  // Filling copies the base row's items; the group's ids never name the row's items.
  s.setValues(record(1, 3, ids, 1, false, 1, &src));
  EXPECT_EQ(storageTexts(s, 1), (std::vector<std::string>{"a", "b", "c", "B"}));
  s.setGroupCount(1);
  EXPECT_EQ(s.data.items.count, 5);
  s.clear();
  EXPECT_EQ(s.data.items.count, 0);
  EXPECT_EQ(s.data.idCounter, 0u);
  EXPECT_EQ(s.getBaseRowCount(), 0);
}

TEST(ParamStorage, ClampToRangeTakesEitherBoundOrder) {
  bvk::CAudioParamInfo info;
  info.elementSize = 2;
  info.minValues.append(10.0);
  info.minValues.append(0.0);
  info.maxValues.append(0.0);
  info.maxValues.append(1.0);
  CAudioParamStorage s;
  s.setFormat(2, 0, false, false);
  s.setValues(record(0, 0, {-5, 0.5, 12, 2, NAN, -1}, 2));
  s.clampToRange(info);
  const std::vector<double> v = group(s, 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0.5);
  EXPECT_EQ(v[2], 10);
  EXPECT_EQ(v[3], 1);
  EXPECT_TRUE(std::isnan(v[4]));
  EXPECT_EQ(v[5], 0);
}

// ---- images ---------------------------------------------------------------------------

TEST(ParamStorage, ValueBlobOfChannelNamesByteForByte) {
  const char* path = "audio.modMain.io-params.in-channel-names";
  CAudioParamStorage s;
  strings(s, {"L", "R"});
  const Bytes blob = written([&](bvk::COutputStream& out) -> CError* {
    if (CError* e = out.writeString(CString(path))) return e;
    return s.save(out, -1);
  });
  Bytes expect;
  text(expect, path);
  ASSERT_EQ(expect.size(), 44u);
  for (uint32_t v : {1u, 1u, 1u, 1u, 2u}) u32(expect, v);
  for (uint32_t v : {1u, 1u, 1u}) u32(expect, v);
  expect.push_back(0x4c);
  for (uint32_t v : {2u, 1u, 1u}) u32(expect, v);
  expect.push_back(0x52);
  for (uint32_t v : {2u, 1u, 2u}) u32(expect, v);
  EXPECT_EQ(blob, expect);

  Reader r(blob);
  CString readPath;
  ASSERT_EQ(r.reader->readString(readPath), nullptr);
  EXPECT_EQ(str(readPath), path);
  CAudioParamStorage back;
  back.setFormat(1, 1, false, false);
  Err err(back.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(storageTexts(back, 0), (std::vector<std::string>{"L", "R"}));
}

TEST(ParamStorage, ValueBlobOfBypassByteForByte) {
  const char* path = "audio.modMain.bypass-enable";
  CAudioParamStorage s;
  s.setValues(record(CAudioParamChange::allGroups, 0, {0.0}, 1, true));
  const Bytes blob = written([&](bvk::COutputStream& out) -> CError* {
    if (CError* e = out.writeString(CString(path))) return e;
    return s.save(out, -1);
  });
  Bytes expect;
  text(expect, path);
  for (uint32_t v : {1u, 1u, 0u, 1u, 1u}) u32(expect, v);
  expect.insert(expect.end(), 8, 0);
  EXPECT_EQ(blob, expect);
  EXPECT_EQ(blob.size(), 4u + 27u + 20u + 8u);
}

TEST(ParamStorage, ImageRenumbersAndSavesOneGroup) {
  CAudioParamStorage s;
  strings(s, {"same", "same"});
  CAudioParamData src;
  const std::vector<double> ids{static_cast<double>(src.addString(CString("g1")))};
  s.setValues(record(1, 0, ids, 1, false, 1, &src));
  s.setValues(record(2, 0, ids, 1, false, 1, &src));
  // Two values with one text are two items; memory ids never reach the image.
  const Bytes all = written([&](bvk::COutputStream& out) { return s.save(out, -1); });
  Bytes expect;
  for (uint32_t v : {1u, 1u, 1u, 3u, 4u}) u32(expect, v);
  for (uint32_t id : {1u, 2u}) {
    u32(expect, id);
    u32(expect, 1);
    text(expect, "same");
  }
  for (uint32_t id : {3u, 4u}) {
    u32(expect, id);
    u32(expect, 1);
    text(expect, "g1");
  }
  for (uint32_t v : {2u, 1u, 2u, 1u, 3u, 1u, 4u}) u32(expect, v);
  EXPECT_EQ(all, expect);

  const Bytes one = written([&](bvk::COutputStream& out) { return s.save(out, 1); });
  Bytes expectOne;
  for (uint32_t v : {1u, 1u, 1u, 1u, 1u, 1u, 1u}) u32(expectOne, v);
  text(expectOne, "g1");
  for (uint32_t v : {1u, 1u}) u32(expectOne, v);
  EXPECT_EQ(one, expectOne);

  CAudioParamStorage numeric;
  numeric.setFormat(2, 0, false, false);
  numeric.setValues(record(0, 0, {1, 2}, 2));
  numeric.setValues(record(1, 0, {3, 4, 5, 6}, 2));
  numeric.setValues(record(2, 0, {7, 8}, 2));
  const Bytes g1 = written([&](bvk::COutputStream& out) { return numeric.save(out, 1); });
  Bytes expectG1;
  for (uint32_t v : {1u, 2u, 0u, 1u, 2u}) u32(expectG1, v);
  for (double d : {3.0, 4.0, 5.0, 6.0}) f64(expectG1, d);
  EXPECT_EQ(g1, expectG1);
}

TEST(ParamStorage, ImagesReadBackEqual) {
  CAudioParamStorage numeric;
  numeric.setFormat(2, 0, true, false);
  auto singleGroup = [](CAudioParamChange c) {
    c.singleGroup = 1;
    return c;
  };
  const std::vector<double> g0{1.5, -2}, g3{0.25, 1e300};
  numeric.setValues(singleGroup(record(0, 0, g0, 2)));
  numeric.setValues(singleGroup(record(3, 1, g3, 2)));
  ASSERT_EQ(numeric.getGroupCount(), 4);
  const Bytes image = written([&](bvk::COutputStream& out) { return numeric.save(out, -1); });
  CAudioParamStorage back;
  back.setFormat(2, 0, true, false);
  const std::vector<double> nines{9, 9, 9, 9, 9, 9};
  back.setValues(singleGroup(record(0, 0, nines, 2)));  // replaced by the load
  Reader r(image);
  Err err(back.load(*r.reader));
  ASSERT_FALSE(err.failed()) << err.all();
  ASSERT_EQ(back.getGroupCount(), 4);
  for (int32_t g = 0; g < 4; ++g) EXPECT_EQ(group(back, g), group(numeric, g)) << g;
  EXPECT_TRUE(back.singleGroup);  // the single flags stay

  CAudioParamStorage raw;
  raw.setFormat(1, 2, false, false);
  CAudioParamData src;
  bvk::CByteArray bytes;
  bytes.assign("\x01\x02\x00\x03", 4);
  const std::vector<double> ids{static_cast<double>(src.addRaw(bytes)), static_cast<double>(src.addEmptyRaw())};
  raw.setValues(record(1, 0, ids, 1, false, 2, &src));
  const Bytes rawImage = written([&](bvk::COutputStream& out) { return raw.save(out, -1); });
  CAudioParamStorage rawBack;
  rawBack.setFormat(1, 2, false, false);
  Reader rr(rawImage);
  Err rawErr(rawBack.load(*rr.reader));
  ASSERT_FALSE(rawErr.failed()) << rawErr.all();
  ASSERT_EQ(rawBack.getElementCount(1), 2);
  const bvk::CByteArray& got = rawBack.data.getRaw(rawBack.readId(1, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data), got.size), std::string("\x01\x02\x00\x03", 4));
  EXPECT_EQ(rawBack.data.getRaw(rawBack.readId(1, 1)).size, 0);
  EXPECT_EQ(rawBack.getElementCount(0), 0);
}

TEST(ParamStorage, EveryTruncatedImageIsRefused) {
  CAudioParamStorage numeric;
  numeric.setFormat(2, 0, false, false);
  numeric.setValues(record(0, 0, {1, 2, 3, 4}, 2));
  numeric.setValues(record(1, 0, {5, 6}, 2));
  CAudioParamStorage strs;
  strings(strs, {"Left", "", "R"});
  CAudioParamStorage raw;
  raw.setFormat(1, 2, false, false);
  CAudioParamData src;
  bvk::CByteArray bytes;
  bytes.assign("abc", 3);
  const std::vector<double> ids{static_cast<double>(src.addRaw(bytes))};
  raw.setValues(record(0, 0, ids, 1, false, 2, &src));
  for (CAudioParamStorage* s : {&numeric, &strs, &raw}) {
    const Bytes image = written([&](bvk::COutputStream& out) { return s->save(out, -1); });
    expectOnlyWholeImageLoads(image, [&](bvk::CInputStream& in) {
      CAudioParamStorage back;
      back.setFormat(s->elementSize, s->dataType, false, false);
      return back.load(in);
    });
  }
}

TEST(ParamStorage, DamagedImagesAreRefused) {
  struct Case {
    const char* what;
    int32_t esize, dtype;
    Bytes image;
    const char* message;
  };
  auto head = [](uint32_t version, uint32_t esize, uint32_t dtype) {
    Bytes b;
    for (uint32_t v : {version, esize, dtype}) u32(b, v);
    return b;
  };
  std::vector<Case> cases;
  cases.push_back({"version", 1, 0, head(2, 1, 0), "Unsupported data set version 2."});
  cases.push_back({"element size", 1, 0, head(1, 2, 0),
                   "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."});
  cases.push_back({"data type", 1, 1, head(1, 1, 2),
                   "Unsupported storage format (esize=1, dtype=2; should be: esize=1, dtype=1)."});
  Bytes b = head(1, 1, 0);
  u32(b, 0x7FFFFFFF);  // groups the image cannot hold
  cases.push_back({"group count", 1, 0, b, "Invalid group count 2147483647 (0 bytes left)."});
  b = head(1, 1, 0);
  u32(b, 1);
  u32(b, 1u << 29);  // elements the image cannot hold
  f64(b, 1.0);
  cases.push_back({"element count", 1, 0, b, "Invalid element count 536870912 (8 bytes left)."});
  b = head(1, 1, 1);
  u32(b, 1);
  u32(b, 0xFFFFFFFF);  // items the image cannot hold
  cases.push_back({"item count", 1, 1, b, "Item count 4294967295 exceeds the data (0 bytes left)."});
  b = head(1, 1, 1);
  u32(b, 1);
  u32(b, 1);
  u32(b, 0x80000000u);  // an id of 2^31
  u32(b, 1);
  text(b, "x");
  u32(b, 1);
  u32(b, 0x80000000u);
  cases.push_back({"large id", 1, 1, b, "Invalid data id 2147483648 encountered."});
  b = head(1, 1, 1);
  u32(b, 1);
  u32(b, 1);
  u32(b, 7);
  u32(b, 1);
  text(b, "x");
  u32(b, 1);
  u32(b, 8);  // not in the data section
  cases.push_back({"missing id", 1, 1, b, "Data id 8 is missing in the data section."});
  b = head(1, 1, 2);
  u32(b, 1);
  u32(b, 1);
  u32(b, 1);
  u32(b, 3);
  u32(b, 0);
  cases.push_back({"item type", 1, 2, b, "Unknown data type 3 encountered"});
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    b = head(1, 2, 0);
    u32(b, 2);
    u32(b, 1);
    f64(b, 1.0);
    f64(b, 2.0);
    u32(b, 2);
    f64(b, 3.0);
    f64(b, 4.0);
    f64(b, 5.0);
    f64(b, bad);
    cases.push_back({"not finite", 2, 0, b, "Value 3 of group 1 is not a finite number."});
  }
  for (const Case& c : cases) {
    CAudioParamStorage s;
    s.setFormat(c.esize, c.dtype, false, false);
    Reader r(c.image);
    Err err(s.load(*r.reader));
    EXPECT_EQ(err.first(), c.message) << c.what;
    EXPECT_TRUE(err.hasLocation("Sources/Audio/Params/CAudioParamStorage.cpp", "")) << c.what << "\n" << err.all();
  }
}

TEST(ParamStorage, FailedStringLoadDropsTheValuesButKeepsTheGroups) {
  CAudioParamStorage s;
  strings(s, {"a", "b"});
  s.setValues(record(2, 0, {}, 1, false, 1));
  Bytes b;
  for (uint32_t v : {2u, 1u, 1u}) u32(b, v);
  Reader r(b);
  Err err(s.load(*r.reader));
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(s.getGroupCount(), 3);
  EXPECT_EQ(s.getElementCount(0), 0);
  // Only the base row's items remain.
  EXPECT_EQ(s.data.items.count, 2);
}
