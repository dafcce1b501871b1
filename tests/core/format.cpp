// Message formatting (placeholders) and wildcard matching in all four width members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Memory/CArray.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"
#include "CoreTestSupport.h"

using bvk::CString;
using bvk::CStringArray;
using bvk::CSystem;
using coretest::show;

namespace {

CString wideOf(const char* text) {
  CString s(text);
  s.widen();
  return s;
}

std::vector<uint32_t> widePattern(const char* p) {
  std::vector<uint32_t> v;
  for (; *p; ++p) v.push_back(static_cast<uint8_t>(*p));
  v.push_back(0);
  return v;
}

void fill(CStringArray& args, std::initializer_list<const char*> items) {
  args.clear();
  for (const char* a : items) args.add(a);
}

}  // namespace

TEST(FormatMessage, PlaceholderTable) {
  struct Case {
    const char* format;
    std::initializer_list<const char*> args;
    const char* expected;
  };
  const Case cases[] = {
      {"Folder '%1' cannot be opened", {"a/"}, "Folder 'a/' cannot be opened"},
      {"%%", {}, "%"},
      {"100%", {}, "100"},
      {"a%xb", {"A"}, "ab"},
      {"a%0b", {"A"}, "ab"},
      {"%10", {"A"}, "A0"},
      {"[%3]", {"A", "B"}, "[]"},
      {"[%3]", {"A", "B", "", "D", "E"}, "[]"},
      {"%2-%1-%2", {"A", "B"}, "B-A-B"},
      {"%9|%1", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "9|1"},
      {"no placeholders", {"A"}, "no placeholders"},
      {"", {"A"}, ""},
      {"%", {"A"}, ""},
      {"50%% of %1%", {"x"}, "50% of x"},
      {"%%1", {"A"}, "%1"},
  };
  CStringArray args;
  for (const Case& c : cases) {
    fill(args, c.args);
    CString out = CSystem::formatMessage(CString(c.format), args);
    EXPECT_EQ(show(out), c.expected) << "format '" << c.format << "'";
    EXPECT_FALSE(out.isWide()) << c.format;
    // The wide form of the same format gives the same (narrow) text.
    CString outWide = CSystem::formatMessage(wideOf(c.format), args);
    EXPECT_EQ(show(outWide), c.expected) << "wide format '" << c.format << "'";
    EXPECT_FALSE(outWide.isWide()) << c.format;
  }
}

TEST(FormatMessage, WidthOfTheResult) {
  CStringArray args;
  CString euro;
  euro.appendCode(0x20AC);
  args.addCopy(euro);
  args.add("e");

  // A narrow format with a wide argument gives a wide result.
  CString out = CSystem::formatMessage(CString("%2=%1!"), args);
  EXPECT_TRUE(out.isWide());
  EXPECT_EQ(show(out), "e=<20AC>!");

  // A wide character in the format widens the result at that point.
  CString fmt("x%2");
  fmt.appendCode(0x263A);
  fmt.append("%%");
  out = CSystem::formatMessage(fmt, args);
  EXPECT_TRUE(out.isWide());
  EXPECT_EQ(show(out), "xe<263A>%");

  // Characters 128..255 stay narrow.
  CString latin("caf");
  latin.appendChar(static_cast<char>(0xE9));
  latin.widen();
  out = CSystem::formatMessage(latin, args);
  EXPECT_FALSE(out.isWide());
  EXPECT_EQ(out.charAt(3), 0xE9u);
}

TEST(FormatMessage, OutMayAliasFormatOrArgument) {
  CStringArray args;
  args.add("long argument text that lives in a heap buffer");
  CString s("<%1><%1>");
  CSystem::formatMessage(s, s, args);
  EXPECT_EQ(show(s), "<long argument text that lives in a heap buffer><long argument text that lives in a heap buffer>");

  CSystem::formatMessage(*args[0], CString("[%1]"), args);
  EXPECT_EQ(show(*args[0]), "[long argument text that lives in a heap buffer]");

  // Start offset and null slots of a plain pointer list.
  const CString a("A");
  const CString* list[3] = {&a, nullptr, &a};
  CString out;
  CSystem::formatMessage(out, CString("@key %1%2%3"), list, 3, 5);
  EXPECT_EQ(show(out), "AA");
}

TEST(MatchWildcard, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    int32_t start;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "abc", 0, true},    {"abc", "a*", 0, true},     {"abc", "*c", 0, true},
      {"abc", "*", 0, true},      {"abc", "a?c", 0, true},    {"abc", "*b*", 0, true},
      {"abc", "ab", 0, false},    {"abc", "abcd", 0, false},  {"abc", "?", 0, false},
      {"abc", "a*x", 0, false},   {"abc", "ABC", 0, false},   {"", "", 0, true},
      {"", "*", 0, true},         {"", "***", 0, true},       {"", "?", 0, false},
      {"", "a", 0, false},        {"", "*?", 0, false},       {"a", "*?", 0, true},
      {"abc", "", 0, false},      {"abc", "**", 0, true},     {"abc", "a**c", 0, true},
      {"xabc", "abc", 1, true},   {"xabc", "abc", 0, false},  {"xabc", "*", 4, true},
      {"xabc", "", 4, true},      {"xabc", "c", 3, true},     {"abc", "abc", 5, false},
      {"aaab", "*ab", 0, true},   {"abab", "*ab", 0, true},   {"abac", "*ab", 0, false},
      {"a.b.c", "*.c", 0, true},  {"a.b.c", "*.?", 0, true},  {"a.b.c", "*.??", 0, false},
      {"ab", "*?*?*", 0, true},   {"a", "*?*?*", 0, false},   {"file.TXT", "*.txt", 0, false},
      {"mississippi", "m*iss*ppi", 0, true},                  {"mississippi", "m*iss*pi?", 0, false},
  };
  for (const Case& c : cases) {
    const CString narrowText(c.text);
    const CString wideText = wideOf(c.text);
    const std::vector<uint32_t> wp = widePattern(c.pattern);
    const char* what = c.text;
    EXPECT_EQ(CString::matchWildcard(narrowText, c.pattern, c.start), c.expected)
        << "8/8 '" << what << "' '" << c.pattern << "' @" << c.start;
    EXPECT_EQ(CString::matchWildcard(wideText, c.pattern, c.start), c.expected)
        << "32/8 '" << what << "' '" << c.pattern << "' @" << c.start;
    EXPECT_EQ(CString::matchWildcard(narrowText, wp.data(), c.start), c.expected)
        << "8/32 '" << what << "' '" << c.pattern << "' @" << c.start;
    EXPECT_EQ(CString::matchWildcard(wideText, wp.data(), c.start), c.expected)
        << "32/32 '" << what << "' '" << c.pattern << "' @" << c.start;
  }
}

TEST(MatchWildcard, CharactersCompareByCodeValue) {
  // The byte 0xE9 in a narrow text and in an 8-bit pattern is U+00E9, not a negative char.
  CString text("caf");
  text.appendChar(static_cast<char>(0xE9));
  const char pattern[] = {'c', '*', static_cast<char>(0xE9), 0};
  EXPECT_TRUE(CString::matchWildcard(text, pattern));
  const uint32_t widePat[] = {'c', '*', 0xE9, 0};
  EXPECT_TRUE(CString::matchWildcard(text, widePat));

  // A character above 255 never equals its low byte.
  CString wide("x");
  wide.appendCode(0x1E9);
  EXPECT_FALSE(CString::matchWildcard(wide, "x\xE9"));
  const uint32_t exact[] = {'x', 0x1E9, 0};
  EXPECT_TRUE(CString::matchWildcard(wide, exact));
  const uint32_t anyOne[] = {'x', '?', 0};
  EXPECT_TRUE(CString::matchWildcard(wide, anyOne));

  // A zero byte inside the text is a character like any other.
  const CString withZero("a\0b", 3);
  EXPECT_TRUE(CString::matchWildcard(withZero, "a?b"));
  EXPECT_FALSE(CString::matchWildcard(withZero, "a"));
}
