#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

using bvk::CByteArray;
using bvk::CString;
using bvk::CStringArray;

namespace {

CString wide(const std::u32string& s) {
  CString r;
  r.assignWide(reinterpret_cast<const uint32_t*>(s.data()), static_cast<int32_t>(s.size()));
  return r;
}

// Characters of a string as code points, for comparisons independent of the width.
std::u32string chars(const CString& s) {
  std::u32string r;
  for (int32_t i = 0; i < s.length(); ++i) r.push_back(static_cast<char32_t>(s.charAt(i)));
  return r;
}

std::string narrowText(const CString& s) {
  EXPECT_FALSE(s.isWide());
  return std::string(s.c_str(), static_cast<size_t>(s.length()));
}

bool terminated(const CString& s) { return s.charAt(s.length()) == 0; }

std::vector<std::string> parts(const CStringArray& a) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < a.count; ++i) r.push_back(narrowText(*a[i]));
  return r;
}

}  // namespace

TEST(StringTest, LayoutAndEmpty) {
  static_assert(sizeof(CString) == 48, "layout");
  CString s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_FALSE(s.isWide());
  EXPECT_TRUE(s.isInline());
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(bvk::emptyString.length(), 0);
  EXPECT_TRUE(bvk::emptyString.isInline());
  EXPECT_FALSE(bvk::emptyString.isWide());
}

TEST(StringTest, NarrowGrowth) {
  CString s(std::string(26, 'a').c_str());
  EXPECT_TRUE(s.isInline());
  s.appendChar('b');
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s.capacity(), 28);
  s.appendChar('c');
  EXPECT_EQ(s.capacity(), 44);  // 29 + 28/4 + 8
  EXPECT_EQ(narrowText(s), std::string(26, 'a') + "bc");
  EXPECT_TRUE(terminated(s));

  // A shorter length keeps the heap buffer and only moves the terminator.
  s.setLength(3, true);
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s.capacity(), 44);
  EXPECT_STREQ(s.c_str(), "aaa");

  // Construction takes exactly the needed bytes.
  CString t(std::string(27, 'x').c_str());
  EXPECT_FALSE(t.isInline());
  EXPECT_EQ(t.capacity(), 28);
  CString u(t);
  EXPECT_EQ(u.capacity(), 28);
  EXPECT_EQ(narrowText(u), std::string(27, 'x'));
}

TEST(StringTest, WideGrowth) {
  CString s = wide(U"abcde");
  EXPECT_TRUE(s.isWide());
  EXPECT_TRUE(s.isInline());
  s.appendChar('f');
  EXPECT_FALSE(s.isInline());
  EXPECT_EQ(s.capacity(), 28);
  s.appendChar('g');
  EXPECT_EQ(s.capacity(), 68);  // 32 + (28/4 rounded down to 4) + 32
  EXPECT_EQ(chars(s), U"abcdefg");
  EXPECT_TRUE(terminated(s));
  CString big = wide(U"\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac");
  EXPECT_EQ(big.capacity(), 28);
}

TEST(StringTest, WidenAndNarrow) {
  // In place, inline.
  CString s("h\xe9llo");
  s.widen();
  EXPECT_TRUE(s.isWide());
  EXPECT_TRUE(s.isInline());
  EXPECT_EQ(chars(s), U"h\u00e9llo");
  EXPECT_TRUE(terminated(s));
  // Inline to heap: exactly the needed bytes.
  CString t("abcdefgh");
  t.widen();
  EXPECT_FALSE(t.isInline());
  EXPECT_EQ(t.capacity(), 36);
  EXPECT_EQ(chars(t), U"abcdefgh");
  // Heap buffer, reallocated in place.
  CString u(std::string(40, 'q').c_str());
  u.widen();
  EXPECT_EQ(u.capacity(), 164);
  EXPECT_EQ(chars(u), std::u32string(40, U'q'));
  // Narrowing keeps the low byte, buffer unchanged.
  CString w = wide(U"a\u0142b");
  w.narrow();
  EXPECT_FALSE(w.isWide());
  EXPECT_EQ(narrowText(w), "a\x42" "b");
  u.narrow();
  EXPECT_EQ(u.capacity(), 164);
  EXPECT_EQ(narrowText(u), std::string(40, 'q'));
  CString c = CString::copyNarrow(wide(U"xyz"));
  EXPECT_EQ(narrowText(c), "xyz");
}

TEST(StringTest, AssignAdoptsWidth) {
  CString s("narrow");
  s.assign(wide(U"w\u20ac"));
  EXPECT_TRUE(s.isWide());
  EXPECT_EQ(chars(s), U"w\u20ac");
  s.assign(CString("back"));
  EXPECT_EQ(narrowText(s), "back");
  s.assign(wide(U"\u20ac"));
  s = "text";
  EXPECT_EQ(narrowText(s), "text");
  // Self assignment and assignment from an own part.
  CString h(std::string(40, 'z').c_str());
  const CString& sameH = h;
  h = sameH;
  EXPECT_EQ(narrowText(h), std::string(40, 'z'));
  h.assign(h.c_str() + 30);
  EXPECT_EQ(narrowText(h), std::string(10, 'z'));
  // Moves leave an empty source.
  CString m(std::move(h));
  EXPECT_EQ(narrowText(m), std::string(10, 'z'));
  EXPECT_EQ(h.length(), 0);
  EXPECT_TRUE(h.isInline());
  CString n;
  n = std::move(m);
  EXPECT_EQ(narrowText(n), std::string(10, 'z'));
}

TEST(StringTest, AppendWidths) {
  CString a("ab");
  a.append(wide(U"\u20ac"));
  EXPECT_TRUE(a.isWide());
  EXPECT_EQ(chars(a), U"ab\u20ac");
  a.append(CString("\xe9"));
  a.append("\xe9");
  EXPECT_EQ(chars(a), U"ab\u20ac\u00e9\u00e9");

  CString n("x");
  n.appendChar('\xe9');
  EXPECT_EQ(n.charAt(1), 0xE9u);
  CString w = wide(U"\u20ac");
  w.appendChar('\xe9');
  EXPECT_EQ(w.charAt(1), 0xE9u);
  n.appendCode(0x1F600);
  EXPECT_TRUE(n.isWide());
  EXPECT_EQ(chars(n), U"x\u00e9\U0001F600");

  CString self("abc");
  self.append(self);
  EXPECT_EQ(narrowText(self), "abcabc");

  EXPECT_EQ(narrowText(CString::concat(CString("a"), "b")), "ab");
  EXPECT_EQ(chars(CString::concat(wide(U"\u20ac"), "\xe9")), U"\u20ac\u00e9");
  EXPECT_EQ(narrowText("pre" + CString("fix")), "prefix");
  EXPECT_EQ(chars("a" + wide(U"\u20ac")), U"a\u20ac");
}

TEST(StringTest, Compare) {
  struct Case {
    CString a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abd", -1},
      {"abc", "abc", 0},
      {"b", "abc", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\xe9", "z", 1},  // unsigned bytes
      {"ab", wide(U"abc"), -1},
      {wide(U"abc"), "ab", 1},
      {wide(U"abc"), "abc", 0},
      {"abc", wide(U"abc"), 0},
      {"abz", wide(U"ab\u20ac"), -1},
      {wide(U"ab\u20ac"), "abz", 1},
      {wide(U"\u20ac"), wide(U"\u20ad"), -1},
      {wide(U"\U0001F600"), wide(U"\u20ac"), 1},
      {wide(U"ab"), wide(U"ab"), 0},
  };
  for (const Case& c : cases) {
    const int32_t r = CString::compare(c.a, c.b);
    const int sign = r < 0 ? -1 : (r > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.sign) << narrowText(CString::copyNarrow(c.a)) << " vs "
                            << narrowText(CString::copyNarrow(c.b));
  }
  // Equal lengths compare a zero byte like any other byte.
  CString z1("a\0b", 3), z2("a\0c", 3);
  EXPECT_LT(CString::compare(z1, z2), 0);
  EXPECT_TRUE(CString("k") < CString("l"));
  EXPECT_TRUE(CString("k") == CString("k"));
  // compareWhole: the same order as compare where no NUL is inside; a NUL inside counts
  // like any character, whatever the lengths and widths.
  for (const Case& c : cases) {
    const int32_t r = CString::compareWhole(c.a, c.b);
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.sign) << narrowText(CString::copyNarrow(c.a));
  }
  const CString k("k"), kz("k\0z", 3), wkz = wide(std::u32string(U"k\0z", 3));
  EXPECT_EQ(CString::compare(k, kz), 0);  // as NUL-terminated texts
  EXPECT_LT(CString::compareWhole(k, kz), 0);
  EXPECT_GT(CString::compareWhole(kz, k), 0);
  EXPECT_EQ(CString::compareWhole(kz, wkz), 0);
  EXPECT_LT(CString::compareWhole(wkz, wide(std::u32string(U"k\0zz", 4))), 0);
  EXPECT_GT(CString::compareWhole(CString("k\0\x01", 3), kz.substring(0, 2)), 0);
}

TEST(StringTest, Equals) {
  EXPECT_TRUE(CString("abc").equals("abc"));
  EXPECT_FALSE(CString("abc").equals("ab"));
  EXPECT_FALSE(CString("ab").equals("abc"));
  EXPECT_TRUE(wide(U"ab\u00e9").equals("ab\xe9"));
  EXPECT_FALSE(wide(U"ab\u20ac").equals("ab\xac"));
  EXPECT_TRUE(CString("") == "");
  EXPECT_TRUE(CString("x") != "y");
}

TEST(StringTest, Substring) {
  CString s("hello");
  EXPECT_EQ(narrowText(s.substring(1, 3)), "ell");
  EXPECT_EQ(narrowText(s.substring(2, 100)), "llo");
  EXPECT_EQ(narrowText(s.substring(2, -1)), "llo");
  EXPECT_EQ(narrowText(s.substring(5, -1)), "");
  CString w = wide(U"h\u20acllo");
  EXPECT_EQ(chars(w.substring(1, 2)), U"\u20acl");
  EXPECT_TRUE(w.substring(1, 2).isWide());
  CString none = w.substring(1, 0);
  EXPECT_EQ(none.length(), 0);
  EXPECT_FALSE(none.isWide());
}

TEST(StringTest, ReplaceRangeAndChar) {
  CString s("hello world");
  s.replaceRange(0, 5, CString("bye"));
  EXPECT_EQ(narrowText(s), "bye world");
  s.replaceRange(3, 0, CString(","));
  EXPECT_EQ(narrowText(s), "bye, world");
  s.replaceRange(4, 100, CString("!"));
  EXPECT_EQ(narrowText(s), "bye,!");
  s.replaceRange(50, 2, CString("?"));  // start beyond the end: nothing cut
  EXPECT_EQ(narrowText(s), "bye,!?");
  s.replaceRange(0, 1, wide(U"\u20ac"));
  EXPECT_EQ(chars(s), U"\u20acye,!?");
  CString self("ab");
  self.replaceRange(1, 0, self);
  EXPECT_EQ(narrowText(self), "aabb");

  EXPECT_EQ(narrowText(CString("a.b.c").replaceChar('.', '/')), "a/b/c");
  EXPECT_EQ(chars(wide(U"\u20ac\u00e9\u20ac").replaceChar('\xe9', 'e')), U"\u20ace\u20ac");

  CString r("a%b%%c");
  r.replaceAll(CString("%"), CString("%%"));
  EXPECT_EQ(narrowText(r), "a%%b%%%%c");
  r.replaceAll(CString(""), CString("x"));
  EXPECT_EQ(narrowText(r), "a%%b%%%%c");
  CString rw = wide(U"\u20ac-\u20ac");
  rw.replaceAll(wide(U"\u20ac"), CString("EUR"));
  EXPECT_EQ(chars(rw), U"EUR-EUR");
  CString a("ab-ab");
  a.replaceAll(CString("ab"), a);  // the replacement is the string itself
  EXPECT_EQ(narrowText(a), "ab-ab-ab-ab");
  a.replaceAll(a, CString("x"));  // so is what is replaced
  EXPECT_EQ(narrowText(a), "x");
}

TEST(StringTest, FindAndTrim) {
  CString s("abcabc");
  EXPECT_EQ(s.find(CString("bc"), 0), 1);
  EXPECT_EQ(s.find(CString("bc"), 2), 4);
  EXPECT_EQ(s.find(CString("bc"), 5), -1);
  EXPECT_EQ(s.find(CString(""), 0), -1);
  EXPECT_EQ(s.find(CString("a"), 6), -1);
  EXPECT_EQ(s.find(CString("x"), 0), -1);
  EXPECT_EQ(s.find(CString("abcabcd"), 0), -1);
  EXPECT_EQ(wide(U"x\u20acy\u20acy").find(wide(U"\u20acy"), 2), 3);
  EXPECT_EQ(wide(U"xaby").find(CString("ab"), 0), 1);
  EXPECT_EQ(s.find(wide(U"c\u20ac"), 0), -1);
  EXPECT_EQ(s.findChar('c', 3), 5);
  EXPECT_EQ(s.findChar(0x20ac, 0), -1);
  EXPECT_EQ(s.findLast(CString("abc")), 3);
  EXPECT_EQ(s.findLast(CString("abc"), 2), 0);
  EXPECT_EQ(s.findLast(CString("abc"), 100), 3);
  EXPECT_EQ(s.findLast(CString("")), -1);

  EXPECT_EQ(narrowText(CString::trimmed(CString(" \tx y\r\n"))), "x y");
  EXPECT_EQ(narrowText(CString::trimmed(CString("  "))), "");
  CString t = CString::trimmed(wide(U"  \u20ac "));
  EXPECT_EQ(chars(t), U"\u20ac");
  CString blanks = CString::trimmed(wide(U"  \t\u0020\u0020\u0020"));
  EXPECT_EQ(blanks.length(), 0);
  EXPECT_FALSE(blanks.isWide());

  EXPECT_EQ(narrowText(CString::toLower(CString("AbC-1"))), "abc-1");
  CString lw = CString::toLower(wide(U"AB\u20ac"));
  EXPECT_TRUE(lw.isWide());
  EXPECT_EQ(chars(lw).substr(0, 2), U"ab");
}

TEST(StringTest, Split) {
  struct Case {
    const char* text;
    char sep;
    bool skip;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"", ',', false, {}},
      {"a,,b,", ',', false, {"a", "", "b", ""}},
      {"a,,b,", ',', true, {"a", "b"}},
      {"abc", ',', false, {"abc"}},
      {",", ',', false, {"", ""}},
      {",a", ',', true, {"a"}},
      {"x y  z", ' ', true, {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    CStringArray a;
    CString(c.text).split(static_cast<uint8_t>(c.sep), a, c.skip, true);
    EXPECT_EQ(parts(a), c.expect) << c.text;
  }
  // Without clearing the parts are appended; with clearing the array starts empty.
  CStringArray a;
  a.add("keep");
  CString("1;2").split(';', a, true, false);
  EXPECT_EQ(parts(a), (std::vector<std::string>{"keep", "1", "2"}));
  CString("3").split(';', a, true, true);
  EXPECT_EQ(parts(a), (std::vector<std::string>{"3"}));
  // A separator above 255 is never found in narrow text; wide text splits by unit.
  CString("a\xac" "b").split(0x20ac, a, false, true);
  EXPECT_EQ(parts(a), (std::vector<std::string>{"a\xac" "b"}));
  wide(U"a\u20acb").split(0x20ac, a, false, true);
  ASSERT_EQ(a.count, 2);
  EXPECT_TRUE(a[0]->isWide());
  EXPECT_EQ(chars(*a[0]), U"a");
  EXPECT_EQ(chars(*a[1]), U"b");
}

TEST(StringTest, FromInt) {
  struct Case {
    int64_t value;
    int32_t digits, radix;
    const char* expect;
  };
  const Case cases[] = {
      {0, 3, 10, "000"},
      {0, 0, 10, "0"},
      {-5, 3, 10, "-05"},
      {-5, 1, 10, "-5"},
      {255, 0, 16, "FF"},
      {35, 0, 36, "Z"},
      {5, 4, 2, "0101"},
      {-2147483648LL, 0, 10, "-2147483648"},
      {2147483647, 0, 10, "2147483647"},
      {-1, 0, 16, "-1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(narrowText(CString::fromInt(static_cast<int32_t>(c.value), c.digits, c.radix)), c.expect)
        << c.value;
  EXPECT_EQ(narrowText(CString::fromInt64(INT64_MIN, 0, 10)), "-9223372036854775808");
  EXPECT_EQ(narrowText(CString::fromInt64(INT64_MAX, 0, 16)), "7FFFFFFFFFFFFFFF");
  EXPECT_EQ(narrowText(CString::fromInt64(-1, 0, 2)), "-1");
  EXPECT_EQ(narrowText(CString::fromInt16(-32768, 0, 10)), "-32768");
  EXPECT_EQ(narrowText(CString::fromInt16(255, 4, 16)), "00FF");

  CString big = CString::fromInt(7, 500, 10);
  EXPECT_EQ(big.length(), 129);
  EXPECT_EQ(big.capacity(), 130);
  EXPECT_EQ(narrowText(big), std::string(128, '0') + "7");
  CString bigNeg = CString::fromInt(-7, 500, 10);
  EXPECT_EQ(narrowText(bigNeg), "-" + std::string(127, '0') + "7");
  EXPECT_TRUE(CString::fromInt(1, 26, 10).isInline());
  EXPECT_FALSE(CString::fromInt(1, 27, 10).isInline());
}

TEST(StringTest, ToInt) {
  struct Case {
    const char* text;
    int32_t expect;
    bool ok;
  };
  const Case cases[] = {
      {"0", 0, true},
      {"-0", 0, true},
      {"42", 42, true},
      {"-42", -42, true},
      {"007", 7, true},
      {"#ff", 255, true},
      {"$FF", 255, true},
      {"0x1f", 31, true},
      {"0XAb", 171, true},
      {"-0x10", -16, true},
      {"4294967295", -1, true},  // wraps modulo 2^32
      {"4294967296", 0, true},
      {"", 99, false},
      {"-", 99, false},
      {"0x", 99, false},
      {"#", 99, false},
      {"$", 99, false},
      {"12a", 99, false},
      {"ff", 99, false},
      {" 1", 99, false},
      {"1 ", 99, false},
      {"+1", 99, false},
      {"0x1g", 99, false},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(CString::toInt(CString(c.text), 99, &ok), c.expect) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    CString w(c.text);
    w.widen();
    EXPECT_EQ(w.toInt(99), c.expect) << c.text;
  }
  EXPECT_EQ(wide(U"1\u20ac").toInt(-3), -3);
  EXPECT_EQ(CString("17").toInt(0), 17);  // no flag given
}

TEST(StringTest, ParseDouble) {
  struct Case {
    const char* text;
    double expect;
    bool ok;
  };
  const Case cases[] = {
      {"0", 0.0, true},
      {"1.5", 1.5, true},
      {"1,5", 1.5, true},
      {"-2.25", -2.25, true},
      {"+3", 3.0, true},
      {".5", 0.5, true},
      {"0.3", 0.3, true},
      {"1e3", 1000.0, true},
      {"1.5E-1", 0.15, true},
      {"2.5e+2", 250.0, true},
      {"12345678901234567890", 12345678901234567890.0, true},
      {"", 0.0, false},
      {"-", 0.0, false},
      {".", 0.0, false},
      {"1.", 1.0, false},       // decimal point without digits: the integer part
      {"1.e5", 1.0, false},     // no exponent after a bare point
      {"e5", 0.0, false},       // exponent marker without digits before it
      {"5e", 5.0, false},
      {"5e+", 5.0, false},
      {"1.5x", 1.0, false},     // the fraction is dropped
      {"12x", 12.0, false},
      {"x", 0.0, false},
      {" 1", 0.0, false},
      {"1 ", 1.0, false},
      {"--1", 0.0, false},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_DOUBLE_EQ(bvk::parseDouble(CString(c.text), &ok), c.expect) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    CString w(c.text);
    w.widen();
    ok = !c.ok;
    EXPECT_DOUBLE_EQ(bvk::parseDouble(w, &ok), c.expect) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  EXPECT_EQ(bvk::parseDouble("0.1"), 0.1);
  EXPECT_EQ(bvk::parseDouble("15e-1"), 1.5);
  EXPECT_TRUE(std::signbit(bvk::parseDouble("-0")));
  EXPECT_EQ(bvk::parseDouble("1e-400"), 0.0);
  bool ok = false;
  EXPECT_TRUE(std::isinf(bvk::parseDouble("1e400", &ok)));
  EXPECT_TRUE(ok);
}

TEST(StringTest, ToBool) {
  struct Case {
    const char* text;
    bool def, expect, ok;
  };
  const Case cases[] = {
      {"0", true, false, true},      {"false", true, false, true},  {"1", false, true, true},
      {"true", false, true, true},   {"0.4", true, false, true},    {"0.5", false, true, true},
      {"-2", false, true, true},     {"-0.5", false, true, true},   {"-0.49", true, false, true},
      {"yes", true, true, false},    {"yes", false, false, false},  {"TRUE", false, false, false},
      {"", true, true, false},       {"00", true, false, true},     {"1e3", false, true, true},
  };
  for (const Case& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(CString::toBool(CString(c.text), c.def, &ok), c.expect) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  CString w("true");
  w.widen();
  EXPECT_TRUE(w.toBool(false));
}

TEST(StringTest, SetInt) {
  struct Case {
    int64_t value;
    int32_t decimals;
    const char* expect;
  };
  const Case cases[] = {
      {5000, 3, "5.000"},
      {250, 3, "0.250"},
      {50, 3, "0.050"},
      {0, 3, "0.000"},
      {-1234, 2, "-12.34"},
      {-1, 2, "-0.01"},
      {10000, 4, "1.0000"},
      {12346, 4, "1.2346"},
      {-31416, 4, "-3.1416"},
      {7, 1, "0.7"},
      {INT64_MIN, 4, "-922337203685477.5808"},
  };
  for (const Case& c : cases) {
    CString s = wide(U"\u20ac old");
    CString::setInt(s, c.value, c.decimals);
    EXPECT_EQ(narrowText(s), c.expect) << c.value;
  }
}

TEST(StringTest, Utf8Encode) {
  struct Case {
    CString s;
    std::vector<uint8_t> bytes;  // without the zero byte
  };
  const Case cases[] = {
      {"", {}},
      {"abc", {'a', 'b', 'c'}},
      {"\xe9", {0xC3, 0xA9}},
      {wide(U"\u20ac"), {0xE2, 0x82, 0xAC}},
      {wide(U"\U0001F600"), {0xF0, 0x9F, 0x98, 0x80}},
      {wide(U"a\u07ffb"), {'a', 0xDF, 0xBF, 'b'}},
      {wide(U"\uffff"), {0xEF, 0xBF, 0xBF}},
      {wide(U"\U0010FFFF"), {0xF4, 0x8F, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    CByteArray a;
    CString::toUtf8(a, c.s);
    std::vector<uint8_t> expect = c.bytes;
    expect.push_back(0);
    ASSERT_EQ(a.size, static_cast<int32_t>(expect.size()));
    EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + a.size), expect);
  }
  // Surrogates and values above U+10FFFF produce nothing.
  CString odd;
  const uint32_t units[] = {'a', 0xD800, 0xDFFF, 0x110000, 'b'};
  odd.assignWide(units, 5);
  CByteArray a = odd.toUtf8();
  EXPECT_EQ(a.size, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data), "ab");
  // Many two-byte characters: the room grows past the inline area.
  CString many(std::string(100, '\xe9').c_str());
  CByteArray m = many.toUtf8();
  EXPECT_EQ(m.size, 201);
  EXPECT_EQ(m.data[198], 0xC3);
  EXPECT_EQ(m.data[199], 0xA9);
  EXPECT_EQ(m.data[200], 0);
}

// The text as a standard string: its UTF-8 bytes without the terminating zero, ending at
// a zero character inside the text, in either width and past the inline area.
TEST(StringTest, Utf8StringIsTheBytesUpToTheFirstZeroCharacter) {
  CString odd;
  const uint32_t units[] = {'a', 0xD800, 0xDFFF, 0x110000, 'b'};
  odd.assignWide(units, 5);
  const uint32_t wideZero[] = {0x20AC, 0, 'b'};
  CString wideWithZero;
  wideWithZero.assignWide(wideZero, 3);
  std::string manyUtf8;
  for (int i = 0; i < 100; ++i) manyUtf8 += "\xc3\xa9";
  struct Case {
    CString s;
    std::string utf8;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {wide(U"a\u20acb"), "a\xe2\x82\xac" "b"},
      {wide(U"\U0001F600"), "\xf0\x9f\x98\x80"},
      {odd, "ab"},                // nothing for surrogates and above U+10FFFF
      {CString("a\0b", 3), "a"},  // a zero character ends the text
      {wideWithZero, "\xe2\x82\xac"},
      {CString(std::string(100, '\xe9').c_str()), manyUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(bvk::utf8String(c.s), c.utf8);
  }
}

TEST(StringTest, Utf8Decode) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u32string expect;
    bool wide;
  };
  const Case cases[] = {
      {{0xC3, 0xA9}, U"\u00e9", false},
      {{0xE2, 0x82, 0xAC}, U"\u20ac", true},
      {{'a', 0x80, 'b'}, U"ab", false},              // stray continuation byte
      {{'a', 0xFF, 0xF8, 'b'}, U"ab", false},
      {{'a', 0xC3}, U"a", false},                    // cut short at the end
      {{'a', 0xE2, 0x82}, U"a", false},
      {{'a', 0, 'b'}, U"a", false},                  // a zero character ends the text
      {{0xF0, 0x9F, 0x98, 0x80, 'x'}, U"\U0001F600x", true},
      {{0xC3, 0x29}, U"\u00e9", false},              // low 6 bits whatever the top bits
      {{'x', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 'y'}, U"x\u00e9\u20acy", true},
      {{}, U"", false},
  };
  for (const Case& c : cases) {
    CString s = wide(U"\u20ac previous");
    s.setUtf8(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(chars(s), c.expect);
    EXPECT_EQ(s.isWide(), c.wide);
    EXPECT_TRUE(terminated(s));

    std::vector<char> text(c.bytes.begin(), c.bytes.end());
    text.push_back(0);
    CString t("previous");
    t.assignUtf8(text.data());
    EXPECT_EQ(chars(t), c.expect);
    EXPECT_EQ(t.isWide(), c.wide);
  }
  // Long text: the widening comes late and the length grows in steps of 32.
  std::string longText(100, 'a');
  longText += "\xe2\x82\xac";
  longText += std::string(50, 'b');
  CString s;
  s.assignUtf8(longText.c_str());
  EXPECT_EQ(s.length(), 151);
  EXPECT_TRUE(s.isWide());
  EXPECT_EQ(s.charAt(100), 0x20ACu);
  EXPECT_EQ(s.charAt(150), static_cast<uint32_t>('b'));
  EXPECT_TRUE(terminated(s));
  CString r;
  r.setUtf8(longText.data(), static_cast<uint32_t>(longText.size()));
  EXPECT_EQ(CString::compare(r, s), 0);
  // A round trip through UTF-8 keeps every character.
  CString all = wide(U"A\u00e9\u07ff\u0800\ud7ff\ue000\U00010000\U0010FFFF");
  CByteArray bytes = all.toUtf8();
  CString back;
  back.setUtf8(bytes.data, static_cast<uint32_t>(bytes.size - 1));
  EXPECT_EQ(chars(back), chars(all));
}
