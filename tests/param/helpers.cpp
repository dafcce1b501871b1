// Text, number, name and array helpers: the number parser's accept/reject table,
// fixed-point texts, prefixes, trimming and lower-casing, integer texts, relative
// names, short names, array growth and chunk arrays.
#include <cmath>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CChunkArray.h"
#include "Core/Text/CStringHelpers.h"
#include "ParamTestSupport.h"

using bvk::CStringArray;
using namespace paramtest;

TEST(NumberText, ParseDoubleAcceptsAndRejects) {
  struct Case {
    const char* text;
    bool ok;
    double value;  // checked when ok
  };
  const std::vector<Case> cases = {
      {"0", true, 0},          {"42", true, 42},        {"+3", true, 3},          {"-7", true, -7},
      {"1,5", true, 1.5},      {"1.5", true, 1.5},      {".5", true, 0.5},        {",25", true, 0.25},
      {"-2.5e-1", true, -0.25}, {"1e3", true, 1000},    {"1E+2", true, 100},      {"15e-1", true, 1.5},
      {"0.001", true, 0.001},  {"-.5", true, -0.5},     {"12.3e1", true, 123},    {"007", true, 7},
      {"", false, 0},          {"-", false, 0},         {"+", false, 0},          {"5.", false, 0},
      {"5.e3", false, 0},      {".e5", false, 0},       {"e5", false, 0},         {"5e", false, 0},
      {"5e+", false, 0},       {"1.2.3", false, 0},     {"--1", false, 0},        {"+-1", false, 0},
      {"1 ", false, 0},        {" 1", false, 0},        {"1 000", false, 0},      {"1k", false, 0},
      {"0x10", false, 0},      {"1e5.0", false, 0},     {".", false, 0},          {"1,2,3", false, 0},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    const double v = bvk::parseDouble(CString(c.text), &ok);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
    }
    // The wide form reads the same.
    CString wide(c.text);
    wide.widen();
    bool wideOk = !c.ok;
    const double w = bvk::parseDouble(wide, &wideOk);
    EXPECT_EQ(wideOk, c.ok) << "wide '" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(w, v);
    }
  }
  // A leading '-' flips the sign last; a null flag is allowed.
  EXPECT_TRUE(std::signbit(bvk::parseDouble(CString("-0"))));
}

TEST(NumberText, FormatFixed) {
  struct Case {
    int64_t n;
    int32_t d;
    const char* text;
  };
  const std::vector<Case> cases = {{123, 1, "12.3"}, {5, 2, "0.05"},   {0, 1, "0.0"},       {-5, 1, "-0.5"},
                                   {-123456, 3, "-123.456"}, {1, 10, "0.0000000001"},
                                   {INT64_MIN, 2, "-92233720368547758.08"}};
  for (const Case& c : cases) {
    CString out("old");
    EXPECT_EQ(str(bvk::formatFixed(out, c.n, c.d)), c.text);
    EXPECT_FALSE(out.isWide());
  }
}

TEST(NumberText, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const std::vector<Case> cases = {{"#ff", true, 255},  {"-0x10", true, -16}, {"$1A", true, 26},   {"0X1f", true, 31},
                                   {"0123", true, 123}, {"0", true, 0},       {"-0", true, 0},     {"42", true, 42},
                                   {"12a", false, 0},   {"", false, 0},       {"-", false, 0},     {"0x", false, 0},
                                   {"#", false, 0},     {"$", false, 0},      {"+1", false, 0},    {"1 ", false, 0},
                                   {"4294967297", true, 1}};
  for (const Case& c : cases) {
    bool ok = !c.ok;
    const int32_t v = CString::toInt(CString(c.text), -99, &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : -99) << c.text;
  }
}

TEST(StringHelpers, PrefixTrimLowerAppend) {
  EXPECT_TRUE(bvk::startsWith(CString("abc"), ""));
  EXPECT_TRUE(bvk::startsWith(CString("abc"), "ab"));
  EXPECT_FALSE(bvk::startsWith(CString("ab"), "abc"));
  EXPECT_FALSE(bvk::startsWith(CString("abc"), "b"));
  EXPECT_TRUE(bvk::startsWith(CString("\xe9t\xe9"), "\xe9"));  // compared as unsigned
  CString wide("plugin.x");
  wide.widen();
  EXPECT_TRUE(bvk::startsWith(wide, "plugin."));
  EXPECT_TRUE(bvk::startsWith(wide, CString("plugin")));

  EXPECT_EQ(str(CString::trimmed(CString(" \tx y\r\n"))), "x y");
  const CString blanks = CString::trimmed(CString("  "));
  EXPECT_TRUE(blanks.isEmpty());
  EXPECT_FALSE(blanks.isWide());

  // Lower-casing passes bytes above 127 as unsigned characters.
  const CString lower = CString::toLower(CString("HiGain \xc0\xff"));
  EXPECT_EQ(str(lower), "higain \u00c0\u00ff");  // the C locale leaves them as they are

  CString ab("ab");
  CString w;
  w.assignWide(L"\u0101\u0102");
  ab.append(w);
  EXPECT_TRUE(ab.isWide());
  EXPECT_EQ(ab.length(), 4);
  EXPECT_EQ(ab.charAt(0), static_cast<uint32_t>('a'));
  EXPECT_EQ(ab.charAt(3), 0x102u);
}

TEST(NameHelpers, RelativeNames) {
  const CString base("plugin.modMain.modA");
  struct Case {
    const char* name;
    const char* result;
  };
  const std::vector<Case> cases = {{"^bypass-enable", "plugin.modMain.bypass-enable"},
                                   {"^^hp1", "plugin.hp1"},
                                   {"x", "plugin.modMain.modA.x"},
                                   {"/a.b", "a.b"},
                                   {"^", "plugin.modMain"},
                                   {".x", "plugin.modMain.modA.x"},
                                   {"", "plugin.modMain.modA"},
                                   {"^^^^y", ".y"},
                                   {"^^^", ""}};
  for (const Case& c : cases) {
    CString out;
    EXPECT_EQ(str(bvk::resolveRelativeName(out, nullptr, CString(c.name), base)), c.result) << c.name;
  }
}

TEST(NameHelpers, ShortNames) {
  SharedTree tree(nullptr);
  CObject* plugin = nullptr;
  ASSERT_EQ(tree.root->addChild(plugin, CString("core:object"), CString("plugin"), false), nullptr);
  CObject* child = nullptr;
  ASSERT_EQ(plugin->addChild(child, CString("core:object"), CString("bypass-enable"), false), nullptr);
  EXPECT_EQ(str(child->getShortName()), "bypass-enable");
  EXPECT_EQ(str(plugin->getShortName()), "plugin");
}

TEST(Arrays, GrowthAndCollectedMapValues) {
  bvk::CArray<double> a;
  a.reserve(8);
  for (int i = 0; i < 8; ++i) a.append(static_cast<double>(i));
  EXPECT_TRUE(a.isInline());
  EXPECT_EQ(a.capacity, 8);
  a.append(8.0);
  EXPECT_EQ(a.capacity, 14);
  EXPECT_FALSE(a.isInline());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], i);
  bvk::CArray<int32_t> small;
  small.reserve(4);
  small.reserve(16);
  EXPECT_TRUE(small.isInline());

  CStringArray names;
  names.resize(3);
  *names[0] = "a";
  names.resize(1);
  EXPECT_EQ(names.count, 1);
  EXPECT_EQ(str(*names[0]), "a");

  bvk::CPoolStringMap<int> map;
  map.insert(CString("b"), 2);
  map.insert(CString("a"), 1);
  map.insert(CString("c"), 3);
  bvk::CArray<int*> values;
  bvk::collectMapValues(map, values);
  ASSERT_EQ(values.count, 3);
  EXPECT_EQ(*values[0], 1);
  EXPECT_EQ(*values[2], 3);
  EXPECT_EQ(values[1], map.get(CString("b")));
}

TEST(Arrays, ChunkArrayKeepsRecordsInPlace) {
  struct Record {
    uint64_t a, b, c;
  };
  static_assert(sizeof(Record) == 24, "24-byte records");
  bvk::CChunkArray<Record> chunks;
  ASSERT_TRUE(chunks.resize(33));
  EXPECT_EQ(chunks.chunkCount, 2u);
  EXPECT_EQ(chunks.capacity, 64u);
  chunks[0].a = 7;
  chunks[32].c = 9;
  Record* first = &chunks[0];
  ASSERT_TRUE(chunks.resize(100));
  EXPECT_EQ(&chunks[0], first);  // records never move
  EXPECT_EQ(chunks[32].c, 9u);
  EXPECT_EQ(chunks[99].a, 0u);  // new chunks are zero-filled
  ASSERT_TRUE(chunks.resize(32));
  EXPECT_EQ(chunks.chunkCount, 1u);
  EXPECT_EQ(chunks.capacity, 32u);
  ASSERT_TRUE(chunks.resize(0));
  EXPECT_EQ(chunks.chunkCount, 0u);
}
