// Error objects: lines built through the macros along a chain of call sites, keyed
// message formatting, text extraction, logging and printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/Text/CString.h"
#include "CoreTestSupport.h"

using bvk::CError;
using bvk::CString;
using coretest::show;

namespace {

std::string loc(int line) { return std::string(__FILE__) + "( " + std::to_string(line) + " )"; }

// A chain of three call sites: the innermost detects the failure, the middle one
// passes it on, the outer one passes it on with a note.
int innerLine = 0, middleLine = 0, outerLine = 0;

[[nodiscard]] CError* innermost() {
  innerLine = __LINE__; return BVK_ERR(nullptr, "@bvkstr_CThread_runThread_AlreadyRunning Thread is already running.");
}
[[nodiscard]] CError* middle() {
  if (CError* err = innermost()) {
    middleLine = __LINE__; return BVK_PASS(err);
  }
  return nullptr;
}
[[nodiscard]] CError* outer(const CString& name) {
  if (CError* err = middle()) {
    outerLine = __LINE__; return BVK_NOTE(err, name);
  }
  return nullptr;
}

}  // namespace

TEST(Error, ChainThroughCallSites) {
  CError* err = outer(CString("shared::audio.modMain"));
  ASSERT_NE(err, nullptr);
  ASSERT_EQ(err->lineCount(), 4);
  EXPECT_EQ(show(err->line(0)), "Thread is already running.");
  EXPECT_EQ(show(err->line(1)), loc(innerLine));
  EXPECT_EQ(show(err->line(2)), loc(middleLine));
  EXPECT_EQ(show(err->line(3)),
            std::string(__FILE__) + "( " + std::to_string(outerLine) + " ) // shared::audio.modMain");
  // The build records paths relative to the repository root.
  EXPECT_EQ(show(err->line(1)).rfind("tests/core/error.cpp( ", 0), 0u) << show(err->line(1));

  EXPECT_EQ(show(err->toString()), "Thread is already running.\n" + loc(innerLine) + "\n" + loc(middleLine) +
                                       "\n" + show(err->line(3)) + "\n");
  CError::destroy(err);
}

TEST(Error, PassingOnWithAMessageOfItsOwn) {
  int l1 = __LINE__; CError* err = BVK_ERR(nullptr, "@bvkstr_CFile_open_Failed Cannot open '%1'.", CString("a.txt"));
  int l2 = __LINE__; err = BVK_ERR(err, "@bvkstr_CApp_load_Settings Settings %1 not loaded.", CString("global"));
  int l3 = __LINE__; err = BVK_PASS(err);
  ASSERT_EQ(err->lineCount(), 5);
  EXPECT_EQ(show(err->line(0)), "Cannot open 'a.txt'.");
  EXPECT_EQ(show(err->line(1)), loc(l1));
  EXPECT_EQ(show(err->line(2)), "Settings global not loaded.");
  EXPECT_EQ(show(err->line(3)), loc(l2));
  EXPECT_EQ(show(err->line(4)), loc(l3));
  bvk::memDelete(err);  // the same as CError::destroy
}

TEST(Error, MessageLines) {
  struct Case {
    const char* message;
    const char* expected;
  };
  const CString a1 = CString::fromInt(10, 0, 10), a2 = CString::fromInt(8, 0, 10),
                a3 = CString::fromInt(16, 0, 10), a4("four"), a5("five");
  const Case cases[] = {
      {"@bvkstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, size %3).",
       "Premature end of memory resource while reading (pos 10, count 8, size 16)."},
      {"No key here %1", "No key here 10"},        // no leading '@': expanded whole
      {"@NoBlank%2", "@NoBlank8"},                 // '@' but no blank: expanded whole
      {"x @bvkstr_A_b_C y", "x @bvkstr_A_b_C y"},  // '@' not first
      {"@bvkstr_A_b_C %5 %4 %%%6%7%9", "five four %"},
      {"@bvkstr_A_b_C ", ""},  // key only: an empty message line
      {"@bvkstr_A_b_C  two blanks", " two blanks"},
  };
  for (const Case& c : cases) {
    int line = __LINE__; CError* err = BVK_ERR(nullptr, CString(c.message), a1, a2, a3, a4, a5);
    ASSERT_EQ(err->lineCount(), 2) << c.message;
    EXPECT_EQ(show(err->line(0)), c.expected) << c.message;
    EXPECT_EQ(show(err->line(1)), loc(line));
    CError::destroy(err);
  }

  // Fewer arguments: the missing places are empty.
  CError* err = BVK_ERR(nullptr, "@bvkstr_A_b_C [%1|%2]", CString("x"));
  EXPECT_EQ(show(err->line(0)), "[x|]");
  CError::destroy(err);
}

TEST(Error, EmptyMessageAndNotes) {
  int line = __LINE__; CError* err = BVK_PASS(nullptr);
  ASSERT_EQ(err->lineCount(), 2);
  EXPECT_EQ(err->line(0).length(), 0);
  EXPECT_EQ(show(err->line(1)), loc(line));

  line = __LINE__; err = BVK_NOTE(err, CString("while loading"));
  ASSERT_EQ(err->lineCount(), 3);  // no second empty message line
  EXPECT_EQ(show(err->line(2)), std::string(__FILE__) + "( " + std::to_string(line) + " ) // while loading");

  // A note without a message on a fresh error: empty first line, then the noted location.
  CError* fresh = BVK_NOTE(nullptr, CString("n"));
  ASSERT_EQ(fresh->lineCount(), 2);
  EXPECT_EQ(fresh->line(0).length(), 0);
  EXPECT_EQ(show(fresh->line(1)).substr(show(fresh->line(1)).size() - 7), " ) // n");
  CError::destroy(fresh);
  CError::destroy(err);
  CError::destroy(nullptr);
}

TEST(Error, ANewErrorWithANoteHasOneLocationLine) {
  const CString note("ui.a"), name("nope");
  int line = __LINE__; CError* err = BVK_ERR_NOTE(nullptr, note, "@bvkstr_A_b_C Unknown event '%1'.", name);
  ASSERT_EQ(err->lineCount(), 2);
  EXPECT_EQ(show(err->line(0)), "Unknown event 'nope'.");
  EXPECT_EQ(show(err->line(1)), loc(line).substr(0, loc(line).size() - 2) + " ) // ui.a");
  // Extending an error: its message and one noted location line.
  line = __LINE__; err = BVK_ERR_NOTE(err, CString("outer"), "@bvkstr_A_b_C While %1.", CString("loading"));
  ASSERT_EQ(err->lineCount(), 4);
  EXPECT_EQ(show(err->line(2)), "While loading.");
  EXPECT_EQ(show(err->line(3)), loc(line).substr(0, loc(line).size() - 2) + " ) // outer");
  // The tests' whole-text form: location numbers masked, every other line as it is.
  EXPECT_EQ(coretest::errorLines(err),
            (std::vector<std::string>{"Unknown event 'nope'.", "tests/core/error.cpp( # ) // ui.a", "While loading.",
                                      "tests/core/error.cpp( # ) // outer"}));
  CError::destroy(err);
}

TEST(Error, WideTextInLines) {
  CString euro;
  euro.appendCode(0x20AC);
  CError* err = BVK_ERR(nullptr, "@bvkstr_A_b_C Price %1", euro);
  EXPECT_TRUE(err->line(0).isWide());
  EXPECT_EQ(show(err->line(0)), "Price <20AC>");
  err = BVK_NOTE(err, euro);
  EXPECT_TRUE(err->line(2).isWide());
  EXPECT_FALSE(err->line(1).isWide());
  const std::string last = show(err->line(2));
  EXPECT_EQ(last.substr(last.size() - 12), " ) // <20AC>");
  CError::destroy(err);
}

TEST(Error, TakeText) {
  struct Case {
    bool makeError;
    bool allLines;
  };
  const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    CString text("previous contents longer than the inline buffer");
    int line = 0;
    CError* err = nullptr;
    if (c.makeError) {
      line = __LINE__; err = BVK_ERR(nullptr, "@bvkstr_A_b_C First %1", CString("line"));
      err = BVK_NOTE(err, CString("second"));
    }
    EXPECT_EQ(CError::takeText(err, text, c.allLines), c.makeError);
    std::string expected;
    if (c.makeError) {
      expected = "First line\n";
      if (c.allLines) {
        const std::string noted = loc(line + 1);
        expected += loc(line) + "\n" + noted.substr(0, noted.size() - 2) + " ) // second\n";
      }
    }
    EXPECT_EQ(show(text), expected) << c.makeError << c.allLines;
    // err is gone: the leak checker of the sanitizer build reports otherwise.
  }
}

TEST(Error, LogWritesEveryLineCutTo1023Bytes) {
  const std::string path = testing::TempDir() + "error_log_test.txt";
  bvk::setLogFilePath(path.c_str());

  CString longArg;
  for (int i = 0; i < 1500; ++i) longArg.appendChar(static_cast<char>('a' + i % 26));
  CString wide("w");
  wide.appendCode(0x141);  // low byte 0x41 'A'
  CError* err = BVK_ERR(nullptr, "@bvkstr_A_b_C %1", longArg);
  err = BVK_ERR(err, "@bvkstr_A_b_C %1", wide);
  CError::log(err);
  CError::log(nullptr);
  ASSERT_EQ(err->lineCount(), 4);

  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string expected = show(longArg).substr(0, 1023) + "\n" + show(err->line(1)) + "\nwA\n" +
                               show(err->line(3)) + "\n";
  EXPECT_EQ(ss.str(), expected);
  CError::destroy(err);
  bvk::setLogFilePath("");
  std::remove(path.c_str());
}

TEST(Error, PrintWritesUtf8ToStandardOutput) {
  CString text("caf");
  text.appendChar(static_cast<char>(0xE9));
  CError* err = BVK_ERR(nullptr, "@bvkstr_A_b_C %1", text);
  testing::internal::CaptureStdout();
  err->print();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\ncaf\xC3\xA9\n" + show(err->line(1)) + "\n");
  CError::destroy(err);
}
