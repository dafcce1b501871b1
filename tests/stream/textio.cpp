// Text reader and writer: decoding, raw characters with line and column bookkeeping,
// comments and escapes, the tokens with their error messages, and UTF-8 output with
// hand-over and truncation.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CTextReader.h"
#include "Core/Text/CTextWriter.h"
#include "stream_util.h"
#include "support/TestStrings.h"

using bvk::CError;
using bvk::CString;
using bvk::CTextLocation;
using bvk::CTextReader;
using streamtest::Bytes;
using tarnotest::str;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A reader opened on a file holding the given bytes.
template <class Reader = CTextReader>
struct TextFile {
  tarnotest::TempFolder dir;
  bvk::CFileReader file;
  Reader reader;
  std::string path;

  explicit TextFile(const std::string& content, bool noComments = false, int32_t encoding = 0) {
    path = dir.file("text.txt");
    streamtest::writeFile(path, bytesOf(content));
    CError* err = file.open(CString(path.c_str()));
    if (!err) err = reader.open(file, noComments, encoding);
    EXPECT_EQ(err, nullptr) << CError::toString(err).c_str();
    CError::destroy(err);
  }
  // Both newline flags cleared: line feeds are returned.
  TextFile& keepNewlines() {
    reader.swallowNewline = 0;
    reader.newlinesAsBlanks = 0;
    return *this;
  }
};

using Seen = std::tuple<int32_t, int32_t, int32_t>;  // character, line, position

std::vector<Seen> rawAll(CTextReader& r) {
  std::vector<Seen> out;
  for (int32_t c = r.readRawChar(); c != 0; c = r.readRawChar()) out.emplace_back(c, r.line, r.position);
  return out;
}

// Every readChar result up to the end, or the first error's message.
std::vector<Seen> charsAll(CTextReader& r, std::string& error) {
  std::vector<Seen> out;
  for (;;) {
    int32_t c = 0;
    if (CError* err = r.readChar(c)) {
      error = streamtest::message(err);
      return out;
    }
    if (c == 0) return out;
    out.emplace_back(c, r.line, r.position);
  }
}

}  // namespace

TEST(TextReader, RawCharactersCarryLineAndColumn) {
  struct Case {
    const char* what;
    std::string input;
    bool newlines;  // clear both newline flags after open
    std::vector<Seen> expected;
  };
  const std::vector<Case> cases = {
      {"line feeds dropped, indentation dropped", "ab\n  c", false, {{'a', 1, 1}, {'b', 1, 2}, {'c', 2, 3}}},
      {"line feeds returned", "ab\n  c", true, {{'a', 1, 1}, {'b', 1, 2}, {10, 1, 3}, {'c', 2, 3}}},
      {"tab at column 1", "\tx", false, {{'x', 1, 5}}},
      {"tab after text", "a\tb", false, {{'a', 1, 1}, {9, 1, 4}, {'b', 1, 5}}},
      {"spaces after text are kept", "a b", false, {{'a', 1, 1}, {' ', 1, 2}, {'b', 1, 3}}},
      {"carriage returns vanish", "a\r\nb\r\n", true, {{'a', 1, 1}, {10, 1, 3}, {'b', 2, 1}, {10, 2, 3}}},
      {"indentation after an empty line", "a\n\n \tb", true, {{'a', 1, 1}, {10, 1, 2}, {10, 2, 1}, {'b', 3, 5}}},
      {"a zero byte ends the text", std::string("ab\0cd", 5), false, {{'a', 1, 1}, {'b', 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile<> f(c.input);
    if (c.newlines) f.keepNewlines();
    EXPECT_EQ(rawAll(f.reader), c.expected);
    EXPECT_EQ(f.reader.readRawChar(), 0);  // the end stays the end
  }
}

TEST(TextReader, DecodersOfTheFourEncodings) {
  struct Case {
    const char* what;
    std::string input;
    int32_t encoding;
    std::vector<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {"UTF-8 of one to four bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, {'a', 0xE9, 0x20AC, 0x1F600}},
      {"lone continuation byte skipped", "a\x80" "b\xFF" "c", 0, {'a', 'b', 'c'}},
      {"sequence cut off at the end", "ab\xE2\x82", 0, {'a', 'b'}},
      {"16-bit units, high ones positive", std::string("A\0\x00\x80\xFF\xFF", 6), 1, {'A', 0x8000, 0xFFFF}},
      {"unknown encodings read 16-bit units", std::string("B\0", 2), 7, {'B'}},
      {"16-bit odd last byte", std::string("C\0D", 3), 1, {'C'}},
      {"32-bit units", std::string("\x00\xF6\x01\x00Z\0\0\0", 8), 2, {0x1F600, 'Z'}},
      {"single bytes", "\xE9\xC3", 3, {0xE9, 0xC3}},
      {"byte-order mark is a character", "\xEF\xBB\xBFx", 0, {0xFEFF, 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile<> f(c.input, false, c.encoding);
    std::vector<int32_t> got;
    for (const Seen& s : rawAll(f.reader)) got.push_back(std::get<0>(s));
    EXPECT_EQ(got, c.expected);
  }

  // Contents above 64 bytes leave the reader's own area.
  std::string big;
  for (int i = 0; i < 100; ++i) big += static_cast<char>('a' + i % 26);
  TextFile<> f(big);
  EXPECT_NE(f.reader.buffer, f.reader.inlineBuffer);
  EXPECT_EQ(rawAll(f.reader).size(), 100u);
  TextFile<> small("x");
  EXPECT_EQ(small.reader.buffer, small.reader.inlineBuffer);
}

TEST(TextReader, CommentsAndEscapes) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<Seen> expected;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"lone slash keeps its place", "a/b", {{'a', 1, 1}, {'/', 1, 2}, {'b', 1, 3}}, ""},
      {"slash at the end", "a/", {{'a', 1, 1}, {'/', 1, 2}}, ""},
      {"line comment with its line feed", "a// note\n  b", {{'a', 1, 1}, {'b', 2, 3}}, ""},
      {"empty line comment", "a//\nb", {{'a', 1, 1}, {'b', 2, 1}}, ""},
      {"directive skipped by default", "a//$define x\nb", {{'a', 1, 1}, {'b', 2, 1}}, ""},
      {"block comment and following blanks", "a/* x\n y **/   b", {{'a', 1, 1}, {'b', 2, 10}}, ""},
      {"unclosed block comment", "ab\n /* never", {{'a', 1, 1}, {'b', 1, 2}},
       "Unfinished comment (file '%F', line 2, pos 2)."},
      {"hex escapes", "\\x41;\\u0041\\U00000041\\x7e",
       {{'A', 1, 5}, {';', 1, 5}, {'A', 1, 11}, {'A', 1, 21}, {'~', 1, 25}}, ""},
      {"fixed-length escape cut short", "z\\u004\n", {{'z', 1, 1}}, "Invalid hexadecimal value (file '%F', line 1, pos 2)."},
      {"empty hex escape", "\\xg", {}, "Empty hexadecimal value (file '%F', line 1, pos 1)."},
      {"backslash at the end", "ab\\", {{'a', 1, 1}, {'b', 1, 2}}, "Premature end of file (file '%F', line 1, pos 3)."},
      {"letter escapes", "\\n\\t\\b\\r\\\\\\q\\\"\\/",
       {{10, 1, 2}, {9, 1, 4}, {8, 1, 6}, {13, 1, 8}, {'\\', 1, 10}, {'q', 1, 12}, {'"', 1, 14}, {'/', 1, 16}}, ""},
      {"escaped slash starts no comment", "\\//x", {{'/', 1, 2}, {'/', 1, 3}, {'x', 1, 4}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile<> f(c.input);
    std::string error;
    EXPECT_EQ(charsAll(f.reader, error), c.expected);
    std::string expectedError = c.error;
    const size_t at = expectedError.find("%F");
    if (at != std::string::npos) expectedError.replace(at, 2, f.path);
    EXPECT_EQ(error, expectedError);
  }

  // Without comments a slash pair is text, escapes still work.
  TextFile<> plain("a//b\\x41", true);
  std::string error;
  std::vector<int32_t> got;
  for (const Seen& s : charsAll(plain.reader, error)) got.push_back(std::get<0>(s));
  EXPECT_EQ(got, (std::vector<int32_t>{'a', '/', '/', 'b', 'A'}));

  // A line continuation drops the backslash, its line feed and the next line feed.
  TextFile<> cont("a\\\nb\nc\nd");
  cont.keepNewlines();
  got.clear();
  for (const Seen& s : charsAll(cont.reader, error)) got.push_back(std::get<0>(s));
  EXPECT_EQ(got, (std::vector<int32_t>{'a', 'b', 'c', 10, 'd'}));
  EXPECT_TRUE(error.empty());
}

namespace {
// A reader whose directives are identifiers read with the reader's own operations.
class DirectiveReader : public CTextReader {
 public:
  [[nodiscard]] bvk::CError* processDirective() override {
    CString id;
    if (bvk::CError* err = parseId(id, nullptr, 0, 0)) return BVK_PASS(err);
    directives.push_back(str(id));
    return nullptr;
  }
  std::vector<std::string> directives;
};
}  // namespace

TEST(TextReader, DirectivesAreHandedToTheOverride) {
  TextFile<DirectiveReader> f("a //$include rest\nb");
  std::string error;
  std::vector<int32_t> got;
  for (const Seen& s : charsAll(f.reader, error)) got.push_back(std::get<0>(s));
  EXPECT_EQ(f.reader.directives, (std::vector<std::string>{"include"}));
  // What the directive left unread is ordinary text.
  EXPECT_EQ(got, (std::vector<int32_t>{'a', ' ', ' ', 'r', 'e', 's', 't', 'b'}));
}

TEST(TextReader, IdentifiersWordsAndStrings) {
  {
    TextFile<> f("  a-b_1 next\n  x");
    CString id;
    CTextLocation at;
    ASSERT_OK(f.reader.parseId(id, &at, '-', 0));
    EXPECT_EQ(str(id), "a-b_1");
    EXPECT_EQ(at.line, 1);
    EXPECT_EQ(at.position, 3);
    ASSERT_NE(at.fileName, nullptr);
    EXPECT_EQ(str(*at.fileName), f.path);
    EXPECT_EQ(f.reader.readRawChar(), ' ');  // the blank after it was pushed back
    ASSERT_OK(f.reader.parseId(id, &at, 0, 0));
    EXPECT_EQ(str(id), "next");
    ASSERT_OK(f.reader.parseId(id, &at, 0, 0));  // the line feed after "next" went with it
    EXPECT_EQ(str(id), "x");
    EXPECT_EQ(at.line, 2);
    EXPECT_EQ(f.reader.newlinesAsBlanks, 1);
  }
  {
    // Identifiers widen for characters above 255 given as extras.
    TextFile<> f("a\xE2\x82\xAC" "b");
    CString id;
    ASSERT_OK(f.reader.parseId(id, nullptr, 0x20AC, 0));
    EXPECT_TRUE(id.isWide());
    EXPECT_EQ(str(id), "a\xE2\x82\xAC" "b");
  }
  struct Bad {
    std::string input;
    std::string message;
  };
  for (const Bad& b : std::vector<Bad>{
           {" 7up", "Invalid character '55' encountered (file '%F', line 1, pos 2)."},
           {"  ", "Premature end of file (file '%F', line 1, pos 2)."},
           {"ab\n  +", "Premature end of file (file '%F', line 2, pos 3)."},
       }) {
    SCOPED_TRACE(b.input);
    TextFile<> f(b.input);
    CString id;
    std::string expected = b.message;
    expected.replace(expected.find("%F"), 2, f.path);
    if (b.input[0] == 'a') ASSERT_OK(f.reader.parseId(id, nullptr, 0, 0));
    EXPECT_EQ(streamtest::message(f.reader.parseId(id, nullptr, 0, 0)), expected);
  }

  // Bare words: digits, letters, '-' and '_'; a line feed ends and is consumed; a
  // blank first gives an empty word.
  {
    TextFile<> f("-12ab_c;x\ny z");
    CString word;
    CTextLocation at;
    ASSERT_OK(f.reader.parseWord(word, &at));
    EXPECT_EQ(str(word), "-12ab_c");
    EXPECT_EQ(f.reader.readRawChar(), ';');
    ASSERT_OK(f.reader.parseWord(word, &at));
    EXPECT_EQ(str(word), "x");
    ASSERT_OK(f.reader.parseWord(word, &at));
    EXPECT_EQ(str(word), "y");
    ASSERT_OK(f.reader.parseWord(word, &at));
    EXPECT_EQ(str(word), "");
  }
}

TEST(TextReader, QuotedStrings) {
  struct Case {
    const char* what;
    std::string input;
    bool allowUnquoted;
    std::string expected;  // or the error message with %F for the file
    bool fails;
    int32_t next;          // the raw character after the string (0: not checked)
  };
  const std::vector<Case> cases = {
      {"adjacent parts", "  \"ab\" \"cd\";", false, "abcd", false, ';'},
      {"parts across a comment and a line", "\"a\" /* c */ \"b\"\n  // x\n \"c\" end", false, "abc", false, 'e'},
      {"single quotes may hold double quotes", "'say \"hi\"' \"x\"", false, "say \"hi\"", false, '"'},
      {"escapes inside quotes", "\"a\\nb\\\"c\\x41\"", false, "a\nb\"cA", false, 0},
      {"comments are text inside quotes", "\"a//b/*c\"", false, "a//b/*c", false, 0},
      {"escaped quote before a part", "\\\"\"x\"", false, "\"x", false, 0},
      {"unquoted word allowed", "  bare-word_1 rest", true, "bare-word_1", false, ' '},
      {"unquoted value refused", "  bare", false, "String's starting quote expected (file '%F', line 1, pos 3).", true, 0},
      {"line end inside quotes", "\"ab\ncd\"", false, "Unfinished line when reading string (file '%F', line 1, pos 4).",
       true, 0},
      {"end inside quotes", "x \"ab", false, "Premature end of file when reading string (file '%F', line 1, pos 5).",
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile<> f(c.input);
    if (c.input[0] == 'x') f.reader.readRawChar();  // starts after the x
    CString value;
    CTextLocation at;
    CError* err = f.reader.parseStr(value, &at, c.allowUnquoted);
    if (c.fails) {
      std::string expected = c.expected;
      expected.replace(expected.find("%F"), 2, f.path);
      EXPECT_EQ(streamtest::message(err), expected);
      EXPECT_EQ(f.reader.noComments, 0);  // a failure inside quotes gives comments back too
      continue;
    }
    ASSERT_EQ(err, nullptr) << CError::toString(err).c_str();
    EXPECT_EQ(str(value), c.expected);
    if (c.next) {
      EXPECT_EQ(f.reader.readRawChar(), c.next);
    }
    EXPECT_EQ(f.reader.noComments, 0);
    EXPECT_EQ(f.reader.newlinesAsBlanks, 1);
  }
  // The location is the first part's opening quote. An identifier before it takes its
  // closing line feed along (a line feed met before a token would end it).
  TextFile<> f("key\n   'a' 'b'");
  CString value;
  CTextLocation at;
  ASSERT_OK(f.reader.parseId(value, &at, 0, 0));
  ASSERT_OK(f.reader.parseStr(value, &at, false));
  EXPECT_EQ(str(value), "ab");
  EXPECT_EQ(at.line, 2);
  EXPECT_EQ(at.position, 4);
}

TEST(TextWriter, WritesUtf8LinesAndTruncatesInheritedFiles) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("out.txt");
  {
    bvk::CTextWriter w;
    ASSERT_OK(w.open(CString(path.c_str())));
    CString narrow("caf");
    narrow.appendCode(0xE9);  // a narrow character above 127
    ASSERT_OK(w.writeString(narrow, true));
    CString wide("x");
    wide.appendCode(0x1F600);
    ASSERT_OK(w.writeString(wide, false));
    ASSERT_OK(w.writeString(CString(), true));
    // Nothing reaches the file before a flush.
    EXPECT_TRUE(streamtest::readFile(path).empty());
    ASSERT_OK(w.flush());
    EXPECT_EQ(streamtest::readFile(path), bytesOf("caf\xC3\xA9\nx\xF0\x9F\x98\x80\n"));
    ASSERT_OK(w.close(false));
  }

  // An inherited descriptor is written from position 0 and cut after the new content.
  streamtest::writeFile(path, bytesOf("a long old content that must go away\n"));
  bvk::CFileReader source;
  ASSERT_OK(source.open(CString(path.c_str()), true));
  bool locked = false;
  ASSERT_OK(source.lock(locked));
  ASSERT_TRUE(locked);
  {
    bvk::CTextWriter w;
    ASSERT_OK(w.inherit(source));
    EXPECT_FALSE(source.isOpen());
    EXPECT_TRUE(w.file.isLocked());
    ASSERT_OK(w.writeString(CString("new"), true));
    ASSERT_OK(w.close(true));
    EXPECT_FALSE(w.file.isOpen());
    EXPECT_EQ(streamtest::readFile(path), bytesOf("new\n"));

    // Closing and opening again is allowed; destruction flushes what is buffered.
    ASSERT_OK(w.open(CString(path.c_str())));
    ASSERT_OK(w.writeString(CString("again"), false));
  }
  EXPECT_EQ(streamtest::readFile(path), bytesOf("again"));

  // Failures come from the file layer with this writer's location added.
  bvk::CTextWriter w;
  CError* err = w.open(CString(dir.file("missing/x.txt").c_str()));
  const std::vector<std::string> lines = streamtest::lines(err);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines.back().find("Sources/Core/Text/CTextWriter.cpp( "), std::string::npos);
  bvk::CFileReader closed;
  EXPECT_EQ(streamtest::message(w.inherit(closed)), "Unable to inherit file - file not open.");
}
