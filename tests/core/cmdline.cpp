// Command-line arguments: assignment of words to required and optional arguments,
// value checks and normalisation, the rejection messages, and the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Startup/CArguments.h"
#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "Core/Text/CString.h"

using bvk::CArguments;
using bvk::CError;
using bvk::CString;

namespace {

// One required file name and the options o/out (file, "a.out"), v/verbose (bool,
// "false") and h/help.
struct Model {
  CArguments a;
  Model() {
    a.description = "Converts the input file.";
    a.dateText = "Jan 01 2025";
    EXPECT_NE(a.addRequired(CString("input"), CArguments::argFileName, CString("<input>: the file to read.")), nullptr);
    EXPECT_NE(a.addOptional('o', CString("out"), CArguments::argFileName, CString("a.out"),
                            CString("-o <file>, --out=<file>: the output file.")),
              nullptr);
    EXPECT_NE(a.addOptional('v', CString("verbose"), CArguments::argBool, CString("false"),
                            CString("-v, --verbose: tells more.")),
              nullptr);
    EXPECT_NE(a.addHelpOption(CString("-h, --help: shows this text.")), nullptr);
  }
  [[nodiscard]] CError* run(const std::vector<const char*>& words) {
    std::vector<const char*> argv{"tool"};
    argv.insert(argv.end(), words.begin(), words.end());
    a.setArgs(static_cast<int>(argv.size()), argv.data());
    return a.check();
  }
};

std::string firstLine(CError* err) { return err ? std::string(err->line(0).c_str()) : std::string(); }

std::vector<std::string> argsOf(const CArguments& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.args.count; ++i) out.emplace_back(a.args[i]->c_str());
  return out;
}

}  // namespace

TEST(CommandLine, WordsAreAssignedToTheirArguments) {
  struct Case {
    std::vector<const char*> words;
    int inputPosition;
    const char* out;
    int outPosition;
    const char* outUsed;
    bool verbose;
  };
  const std::vector<Case> cases = {
      {{"in.txt", "-o", "out.txt"}, 1, "out.txt", 2, "o", false},
      {{"-o", "out.txt", "in.txt"}, 2, "out.txt", 1, "o", false},
      {{"-oout.txt", "in.txt"}, 2, "out.txt", 1, "o", false},
      {{"--out=out.txt", "in.txt"}, 2, "out.txt", 1, "out", false},
      {{"  in.txt ", "--out = x.bin "}, 1, "x.bin", 2, "out", false},
      {{"in.txt", "-v"}, 1, "a.out", -1, "out", true},
      {{"--verbose", "in.txt"}, 2, "a.out", -1, "out", true},
      {{"--verbose=0", "in.txt"}, 2, "a.out", -1, "out", false},
      {{"in.txt", "--verbose=TRUE"}, 1, "a.out", -1, "out", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end())));
    Model m;
    CError* err = m.run(c.words);
    ASSERT_EQ(err, nullptr) << CError::toString(err).c_str();
    EXPECT_EQ(argsOf(m.a), (std::vector<std::string>{"in.txt"}));
    EXPECT_STREQ(m.a.requiredValue(0).c_str(), "in.txt");
    EXPECT_EQ(m.a.required[0]->position, c.inputPosition);
    const CArguments::COptionalArg* out = m.a.findOption(CString("out"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out, m.a.findOption(CString("o")));
    EXPECT_STREQ(out->value.c_str(), c.out);
    EXPECT_EQ(out->position, c.outPosition);
    EXPECT_STREQ(out->usedName->c_str(), c.outUsed);
    EXPECT_EQ(m.a.findOption(CString("v"))->parsedValue.asBool, c.verbose);
  }
}

TEST(CommandLine, RejectionsNameTheWordAndItsPosition) {
  struct Case {
    std::vector<const char*> words;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"--out"}, "No argument value specified in \"--out\" at command line position 1."},
      {{"in.txt", "--out=a=b"}, "No argument value specified in \"--out=a=b\" at command line position 2."},
      {{"in.txt", "-o"}, "No argument value specified in \"-o\" at command line position 2."},
      {{"in.txt", "-vq"}, "Unexpected argument value specified in \"-vq\" at command line position 2."},
      {{"in.txt", "--verbose=no"},
       "Invalid argument \"verbose\"'s boolean value \"no\" specified at the command line position 2."},
      {{"--o=x", "in.txt"}, "Invalid argument name in \"--o=x\" specified at command line position 1."},
      {{"in.txt", "-z"}, "Invalid argument name in \"-z\" specified at command line position 2."},
      {{"in.txt", "--"}, "Invalid argument name in \"--\" specified at command line position 2."},
      {{"in.txt", "--input=x"}, "Invalid argument name in \"--input=x\" specified at command line position 2."},
      {{"in.txt", "-"}, "Invalid argument name in \"-\" specified at command line position 2."},
      {{"-o", "a", "-o", "b", "in.txt"},
       "Redefining argument \"o\"'s value at command line position 2 is not allowed."},
      {{"a", "b"}, "Too many arguments specified in the command line at position 2."},
      {{"-v"}, "Not enough required arguments specified in the command line."},
      {{"dir/"}, "File name argument \"input\" specified at the command line position 1 cannot end with a slash."},
      {{"in.txt", "-o", "a\tb"},
       "Argument \"o\" specified at the command line position 2 contains unallowed characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Model m;
    CError* err = m.run(c.words);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(firstLine(err), c.message);
    CError::destroy(err);
  }
}

TEST(CommandLine, ValueChecksNormaliseAndConvert) {
  struct Case {
    int32_t type;
    const char* value;
    const char* normalised;  // null: the check fails with this message
    const char* message;
  };
  const std::vector<Case> cases = {
      {CArguments::argFileName, "dir\\file.txt", "dir/file.txt", nullptr},
      {CArguments::argFileName, "", nullptr,
       "File name argument \"x\" specified at the command line position 3 cannot be empty."},
      {CArguments::argOptFileName, "", "", nullptr},
      {CArguments::argOptFileName, "a\\", nullptr,
       "File name argument \"x\" specified at the command line position 3 cannot end with a slash."},
      {CArguments::argFolderName, "dir", "dir/", nullptr},
      {CArguments::argFolderName, "dir\\sub\\", "dir/sub/", nullptr},
      {CArguments::argFolderName, "", "", nullptr},
      {CArguments::argFolderName, "a\x1e", nullptr,
       "Argument \"x\" specified at the command line position 3 contains unallowed characters."},
      {CArguments::argFolderName, "a\x1f", "a\x1f/", nullptr},
      {CArguments::argCIdent, "_a1", "_a1", nullptr},
      {CArguments::argCIdent, "", nullptr,
       "Argument \"x\" specified at the command line position 3 contains an empty C identifier."},
      {CArguments::argCIdent, "1a", nullptr,
       "C identifier \"1a\" specified in the \"x\" argument at the command line position 3 cannot begin with a "
       "non-alpha character."},
      {CArguments::argCIdent, "a-b", nullptr,
       "C identifier \"a-b\" specified in the \"x\" argument at the command line position 3 contains unallowed "
       "character(s)."},
      {CArguments::argBool, "Yes", nullptr,
       "Invalid argument \"x\"'s boolean value \"yes\" specified at the command line position 3."},
      {CArguments::argInt, "12z", nullptr,
       "Invalid argument \"x\"'s integer value \"12z\" specified at the command line position 3."},
      {CArguments::argDouble, "1.5.", nullptr,
       "Invalid argument \"x\"'s floating point value \"1.5.\" specified at the command line position 3."},
      {CArguments::argText, "\t\\any/", "\t\\any/", nullptr},
      {99, "\t", "\t", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CArguments::CValue v{};
    CString value(c.value);
    CError* err = CArguments::parseArgValue(v, value, c.type, CString("x"), 3);
    if (c.normalised) {
      EXPECT_EQ(err, nullptr) << CError::toString(err).c_str();
      EXPECT_STREQ(value.c_str(), c.normalised);
    } else {
      EXPECT_EQ(firstLine(err), c.message);
    }
    CError::destroy(err);
  }

  struct Number {
    int32_t type;
    const char* value;
    bool b;
    int32_t i;
    double d;
  };
  for (const Number& n : std::vector<Number>{{CArguments::argBool, "TRUE", true, 0, 0},
                                             {CArguments::argBool, "0", false, 0, 0},
                                             {CArguments::argInt, "-0x10", false, -16, 0},
                                             {CArguments::argDouble, "2.5e1", false, 0, 25.0},
                                             {CArguments::argDouble, "abc", false, 0, 0.0}}) {
    CArguments::CValue v{};
    v.raw = ~0ull;
    CString value(n.value);
    CError::destroy(CArguments::parseArgValue(v, value, n.type, CString("x"), 1));
    if (n.type == CArguments::argBool) {
      EXPECT_EQ(v.asBool, n.b) << n.value;
    }
    if (n.type == CArguments::argInt) {
      EXPECT_EQ(v.asInt, n.i) << n.value;
    }
    if (n.type == CArguments::argDouble) {
      EXPECT_EQ(v.asDouble, n.d) << n.value;
    }
  }
}

TEST(CommandLine, CheckFillsValuesDefaultsAndLocations) {
  CArguments a;
  ASSERT_NE(a.addRequired(CString("name"), CArguments::argCIdent, CString("identifier")), nullptr);
  ASSERT_NE(a.addRequired(CString("count"), CArguments::argInt, CString("count")), nullptr);
  ASSERT_NE(a.addOptional('g', CString("gain"), CArguments::argDouble, CString("0.5"), CString("gain")), nullptr);
  ASSERT_NE(a.addOptional('d', CString("dir"), CArguments::argFolderName, CString("out"), CString("dir")), nullptr);
  // Definitions that would break the checking pass are refused.
  EXPECT_EQ(a.addRequired(CString("name"), CArguments::argText, CString()), nullptr);
  EXPECT_EQ(a.addOptional('g', CString("other"), CArguments::argText, CString(), CString()), nullptr);
  EXPECT_EQ(a.addOptional('q', CString("gain"), CArguments::argText, CString(), CString()), nullptr);
  EXPECT_EQ(a.addOptional('q', CString("x"), CArguments::argText, CString(), CString()), nullptr);
  EXPECT_EQ(a.addOptional('q', CString("quality"), CArguments::argInt, CString("high"), CString()), nullptr);

  const char* argv[] = {"tool", "my_id", "-g", "1.25", "42"};
  a.setArgs(5, argv);
  CError* err = a.check();
  ASSERT_EQ(err, nullptr) << CError::toString(err).c_str();
  EXPECT_EQ(a.required[0]->position, 1);
  EXPECT_EQ(a.required[1]->position, 3);  // "-g" is position 2, its value word takes none
  EXPECT_EQ(a.required[1]->parsedValue.asInt, 42);
  EXPECT_EQ(a.findOption(CString("gain"))->parsedValue.asDouble, 1.25);
  // An option that was not given keeps its (normalised) initial value.
  EXPECT_STREQ(a.findOption(CString("dir"))->value.c_str(), "out/");
  EXPECT_EQ(a.findOption(CString("dir"))->position, -1);

  // A second check sees the positions of the first.
  a.setArgs(5, argv);
  err = a.check();
  EXPECT_EQ(firstLine(err), "Redefining argument \"g\"'s value at command line position 2 is not allowed.");
  CError::destroy(err);

  // An error from a value check carries the place of the check and of check().
  CArguments b;
  b.addRequired(CString("count"), CArguments::argInt, CString());
  const char* bad[] = {"tool", "many"};
  b.setArgs(2, bad);
  err = b.check();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->lineCount(), 3);
  EXPECT_NE(std::string(err->line(1).c_str()).find("Sources/Core/Startup/CArguments.cpp( "), std::string::npos);
  EXPECT_NE(std::string(err->line(2).c_str()).find("Sources/Core/Startup/CArguments.cpp( "), std::string::npos);
  EXPECT_FALSE(CArguments::isQuietError(err));
  CError::destroy(err);
}

TEST(CommandLine, HelpAndEmptyCommandLinePrintAndFailQuietly) {
  const CString savedBundle = bvk::CSystem::bundlePath;
  bvk::CSystem::bundlePath = "/opt/tools/convert";

  {
    Model m;
    ::testing::internal::CaptureStdout();
    CError* err = m.run({});
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(CArguments::isQuietError(err));
    EXPECT_EQ(err->lineCount(), 2);  // the empty message line and one location line
    CError::destroy(err);
    EXPECT_EQ(out,
              "convert (Jan 01 2025) Copyright (C) 2025.\n\n"
              "Usage: convert <input> [options]\n\n"
              "Converts the input file.\n\n"
              "Please specify --help or -h to get the command line information.\n");
  }
  for (const char* word : {"-h", "--help"}) {
    Model m;
    ::testing::internal::CaptureStdout();
    CError* err = m.run({"in.txt", word});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(CArguments::isQuietError(err)) << word;
    CError::destroy(err);
    EXPECT_EQ(out,
              "convert (Jan 01 2025) Copyright (C) 2025.\n\n"
              "Usage: convert <input> [options]\n\n"
              "Converts the input file.\n\n"
              "* Required argument:\n"
              "<input>: the file to read.\n"
              "\n"
              "* Optional arguments (can be defined anywhere in the command line):\n"
              "-o <file>, --out=<file>: the output file.\n"
              "-v, --verbose: tells more.\n"
              "-h, --help: shows this text.\n")
        << word;
  }
  // Without required arguments an empty command line is fine.
  {
    CArguments a;
    a.addHelpOption(CString("help"));
    EXPECT_EQ(a.check(), nullptr);
  }
  bvk::CSystem::bundlePath = savedBundle;
}

TEST(CommandLine, WrappedTextKeepsSentencesAndColumns) {
  ::testing::internal::CaptureStdout();
  CArguments::printWrapped(CString("One. Two  three."), false, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "One.  Two three.\n");

  // A word that would reach column 80 starts a new line (indented with indent).
  std::string text;
  for (int i = 0; i < 20; ++i) text += "abcd ";  // 20 words of 4 characters
  ::testing::internal::CaptureStdout();
  CArguments::printWrapped(CString(text.c_str()), true, true);
  const std::string line16 = "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), line16 + "\n  abcd abcd abcd abcd\n\n");

  int32_t column = 77;
  ::testing::internal::CaptureStdout();
  CArguments::printWord(CString("xy"), column, false);  // 1 + 77 + 2 = 80: wraps
  CArguments::printWord(CString("end."), column, false);
  CArguments::printWord(CString(""), column, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nxy end.");
  EXPECT_EQ(column, -7);

  // Non-ASCII words go out as UTF-8 and count as characters.
  CString word;
  word.appendCode(0x20AC);
  word.appendChar('1');
  column = 0;
  ::testing::internal::CaptureStdout();
  CArguments::printWord(word, column, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\xE2\x82\xAC" "1");
  EXPECT_EQ(column, 2);
}
