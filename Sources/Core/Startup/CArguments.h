// Command-line arguments of tools built on the framework: typed required (positional)
// and optional (named) arguments, a checking pass that assigns the words of a command
// line to them and validates every value, and a word-wrapped help text on standard
// output.
//
// Use: define the arguments (addRequired, addOptional, addHelpOption), set description
// and dateText, fill args (setArgs), then call check once. After a successful check
// args holds the positional words (normalised by their types), every required
// argument has its position and parsedValue, and every optional argument its value and
// parsedValue, with usedName and position when it was given.
//
// Command-line forms: a positional word; "-c value", "-cvalue"; "--name=value"; a bool
// option alone ("-v", "--verbose") is true. "-h" or "--help" prints the detailed help.
// check fails with an error object on the first rejection; the help request and an
// empty command line (when required arguments exist) fail with an error whose message
// line is empty (isQuietError), after printing the help.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CError;

class CArguments {
 public:
  // Value types.
  enum : int32_t {
    argText = 0,         // anything, not checked
    argFileName = 1,     // no control characters; '\' -> '/'; not empty; no final '/'
    argOptFileName = 2,  // as argFileName, but may be empty
    argFolderName = 3,   // no control characters; '\' -> '/'; a final '/' is added
    argCIdent = 4,       // C identifier
    argBool = 5,         // lower-cased; toBool -> parsedValue.asBool
    argInt = 6,          // toInt -> parsedValue.asInt
    argDouble = 7,       // parseDouble -> parsedValue.asDouble (0.0 when no number)
  };

  // The converted value of bool, integer and double arguments.
  union CValue {
    bool asBool;
    int32_t asInt;
    double asDouble;
    uint64_t raw;
  };
  static_assert(sizeof(CValue) == 8, "8-byte value slot");

  struct CRequiredArg {
    int32_t index = 0;               // order number = index of its word in args after check
    const CString* name = nullptr;   // the key in requiredNames
    int32_t type = argText;
    CString description;
    int32_t position = -1;           // 1-based command-line position, set by check
    CValue parsedValue{};
  };

  struct COptionalArg {
    const CString* name = nullptr;      // key of the single-character entry in options
    const CString* longName = nullptr;  // key of the long entry, null without one
    int32_t type = argText;
    CString description;
    CString value;                      // initial value until given; normalised by check
    const CString* usedName = nullptr;  // name under which it was given (or, until then, its long / short name)
    int32_t position = -1;              // command-line position where it was given, -1 until then
    CValue parsedValue{};
  };

  // The words of the command line after the program name.
  CStringArray args;
  // Printed below the usage line of the help.
  CString description;
  // Shown in parentheses in the help heading (a date written like "Jan 01 2025").
  CString dateText;
  // Names of the required arguments (value unused); such a name may not be given as an option.
  CPoolStringMap<int32_t> requiredNames;
  // The required arguments in their command-line order.
  CArray<CRequiredArg*> required;
  // The optional arguments in help order.
  CArray<COptionalArg*> optional;
  // Option name (single character and long) -> optional argument.
  CPoolStringMap<COptionalArg*> options;

  CArguments() = default;
  ~CArguments();
  CArguments(const CArguments&) = delete;
  CArguments& operator=(const CArguments&) = delete;

  // ---- definition ---------------------------------------------------------------
  // Adds a required argument after the ones already defined. Null when the name is
  // empty or already used by a required argument.
  CRequiredArg* addRequired(const CString& name, int32_t type, const CString& description);
  // Adds an optional argument with a single-character name and optionally a long name
  // (empty for none; at least two characters otherwise). The initial value must pass
  // the type's check. Null when a name is missing, malformed or already taken.
  COptionalArg* addOptional(uint32_t shortName, const CString& longName, int32_t type, const CString& initialValue,
                            const CString& description);
  // The help option: bool 'h' / "help", initially false.
  COptionalArg* addHelpOption(const CString& description);
  // Fills args from a C command line (argv[1] .. argv[argc - 1], UTF-8).
  void setArgs(int argc, const char* const* argv);

  // ---- checking -------------------------------------------------------------------
  // Assigns args to the arguments and checks them (see the header comment).
  [[nodiscard]] CError* check();
  // Checks, normalises (in place) and converts one value of the given type; name and
  // position go into the messages.
  [[nodiscard]] static CError* parseArgValue(CValue& out, CString& value, int32_t type, const CString& name, int32_t position);

  // ---- results --------------------------------------------------------------------
  // The optional argument with that short or long name, or null.
  COptionalArg* findOption(const CString& name) const;
  // The word of required argument i after a successful check.
  const CString& requiredValue(int32_t i) const;
  // True for the errors of check that carry no message (help shown, empty command line).
  static bool isQuietError(const CError* err);

  // ---- help -----------------------------------------------------------------------
  // Prints the help to standard output: the heading, the usage line and description,
  // and with detailed the argument descriptions.
  void printHelp(bool detailed);
  // Prints a text word-wrapped at 80 columns, ending with a line feed (and a second
  // one with extraBlankLine); with indent continuation lines start with two blanks.
  static void printWrapped(const CString& text, bool indent, bool extraBlankLine);
  // Prints one word of a wrapped text at column (updated; negative after a word that
  // ends a sentence, so that the next one follows two blanks).
  static void printWord(const CString& word, int32_t& column, bool indent);
};

}  // namespace bvk
