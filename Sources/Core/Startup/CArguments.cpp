// Command-line arguments: definition, checking and help output.
#include "Core/Startup/CArguments.h"

#include <cstdio>

#include "Core/System/CError.h"
#include "Core/System/CSystem.h"
#include "Platform/CMemPool.h"

namespace bvk {

namespace {

// Writes a text as UTF-8 to standard output.
void argumentsPrint(const CString& text) {
  if (text.isEmpty()) return;
  CByteArray utf8;
  CString::toUtf8(utf8, text);
  if (utf8.size > 1) std::fwrite(utf8.data, 1, static_cast<size_t>(utf8.size - 1), stdout);
}

bool argumentsIsLetter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool argumentsIsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

CArguments::~CArguments() {
  for (int32_t i = required.count; i-- > 0;) memDelete(required[i]);
  for (int32_t i = optional.count; i-- > 0;) memDelete(optional[i]);
}

// ---- definition ----------------------------------------------------------------------

CArguments::CRequiredArg* CArguments::addRequired(const CString& name, int32_t type, const CString& description) {
  if (name.isEmpty() || requiredNames.contains(name)) return nullptr;
  auto* node = requiredNames.findOrInsert(name);
  if (!node) return nullptr;
  node->value = required.count;
  CRequiredArg* arg = memNew<CRequiredArg>();
  if (!arg) {
    requiredNames.erase(name);
    return nullptr;
  }
  arg->index = required.count;
  arg->name = &node->key;
  arg->type = type;
  arg->description = description;
  required.append(arg);
  return arg;
}

CArguments::COptionalArg* CArguments::addOptional(uint32_t shortName, const CString& longName, int32_t type,
                                                  const CString& initialValue, const CString& description) {
  CString shortKey;
  shortKey.appendCode(shortName);
  if (shortName == 0 || shortName == '-' || shortName == '=' || shortName == ' ' || options.contains(shortKey))
    return nullptr;
  if (!longName.isEmpty() &&
      (longName.length() < 2 || longName.findChar('=') >= 0 || longName.findChar(' ') >= 0 || options.contains(longName)))
    return nullptr;
  // The initial value must pass its type's check, since check runs it through too.
  {
    CValue probe{};
    CString value(initialValue);
    if (CError* err = parseArgValue(probe, value, type, longName.isEmpty() ? shortKey : longName, -1)) {
      CError::destroy(err);
      return nullptr;
    }
  }
  COptionalArg* arg = memNew<COptionalArg>();
  if (!arg) return nullptr;
  auto* shortNode = options.findOrInsert(shortKey);
  shortNode->value = arg;
  arg->name = &shortNode->key;
  arg->usedName = arg->name;
  if (!longName.isEmpty()) {
    auto* longNode = options.findOrInsert(longName);
    longNode->value = arg;
    arg->longName = &longNode->key;
    arg->usedName = arg->longName;
  }
  arg->type = type;
  arg->description = description;
  arg->value = initialValue;
  optional.append(arg);
  return arg;
}

CArguments::COptionalArg* CArguments::addHelpOption(const CString& description) {
  return addOptional('h', CString("help"), argBool, CString("false"), description);
}

void CArguments::setArgs(int argc, const char* const* argv) {
  args.clear();
  for (int i = 1; i < argc; ++i) {
    if (CString* word = args.add()) word->assignUtf8(argv[i] ? argv[i] : "");
  }
}

// ---- checking ------------------------------------------------------------------------

CError* CArguments::check() {
  if (required.count > 0 && args.count == 0) {
    printHelp(false);
    printWrapped(CString("Please specify --help or -h to get the command line information."), false, false);
    std::fflush(stdout);
    return BVK_ERR(nullptr, emptyString);
  }

  int32_t i = 0;
  int32_t p = 1;
  while (i < args.count) {
    if (!args[i]) args.data[i] = memNew<CString>();  // a null slot reads as an empty word
    CString& slot = *args[i];
    slot = CString::trimmed(slot);
    const CString w(slot);
    const CString position = CString::fromInt(p, 0, 10);

    // Positional word.
    if (w.isEmpty() || w.charAt(0) != '-') {
      if (i >= required.count)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_check_TooManyArguments Too many arguments specified in the command line "
                       "at position %1.",
                       position);
      required[i]->position = p;
      ++i;
      ++p;
      continue;
    }

    // A lone '-' names nothing.
    if (w.length() == 1)
      return BVK_ERR(nullptr,
                     "@bvkstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at "
                     "command line position %2.",
                     w, position);

    COptionalArg* arg = nullptr;
    const CString* key = nullptr;
    if (w.charAt(1) == '-') {
      // Long option: --name or --name=value.
      CStringArray parts;
      w.substring(2).split('=', parts, false, true);
      const CString name = parts.count > 0 && parts[0] ? CString::trimmed(*parts[0]) : CString();
      auto* node = options.find(name);
      if (!node || &node->key == node->value->name || requiredNames.contains(name))
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at "
                       "command line position %2.",
                       w, position);
      arg = node->value;
      key = &node->key;
      if (parts.count > 2 || (parts.count == 1 && arg->type != argBool))
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command "
                       "line position %2.",
                       w, position);
      if (parts.count == 1)
        arg->value = "true";
      else
        arg->value = parts[1] ? CString::trimmed(*parts[1]) : CString();
    } else {
      // Short option: -c, -cvalue or -c value.
      const CString name = w.substring(1, 1);
      auto* node = options.find(name);
      if (!node)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at "
                       "command line position %2.",
                       w, position);
      arg = node->value;
      key = &node->key;
      const CString rest = w.length() > 2 ? CString::trimmed(w.substring(2)) : CString();
      if (arg->type == argBool) {
        if (!rest.isEmpty())
          return BVK_ERR(nullptr,
                         "@bvkstr_CArguments_check_UnexpectedArgValue Unexpected argument value specified in \"%1\" "
                         "at command line position %2.",
                         w, position);
        arg->value = "true";
      } else if (!rest.isEmpty()) {
        arg->value = rest;
      } else {
        if (i + 1 >= args.count)
          return BVK_ERR(nullptr,
                         "@bvkstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command "
                         "line position %2.",
                         w, position);
        arg->value = args[i + 1] ? CString::trimmed(*args[i + 1]) : CString();
        args.removeAt(i + 1);  // the value word takes no position of its own
      }
    }

    if (arg->position != -1)
      return BVK_ERR(nullptr,
                     "@bvkstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at command line "
                     "position %2 is not allowed.",
                     *arg->usedName, position);
    if (*key == "h" || *key == "help") {
      printHelp(true);
      std::fflush(stdout);
      return BVK_ERR(nullptr, emptyString);
    }
    arg->usedName = key;
    arg->position = p;
    args.removeAt(i);
    ++p;
  }

  if (args.count < required.count)
    return BVK_ERR(nullptr,
                   "@bvkstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in the "
                   "command line.");

  for (int32_t k = 0; k < required.count; ++k) {
    CRequiredArg* arg = required[k];
    arg->parsedValue.raw = 0;
    if (CError* err = parseArgValue(arg->parsedValue, *args[arg->index], arg->type, *arg->name, arg->position))
      return BVK_PASS(err);
  }
  for (int32_t k = 0; k < optional.count; ++k) {
    COptionalArg* arg = optional[k];
    arg->parsedValue.raw = 0;
    if (CError* err = parseArgValue(arg->parsedValue, arg->value, arg->type, *arg->usedName, arg->position))
      return BVK_PASS(err);
  }
  return nullptr;
}

CError* CArguments::parseArgValue(CValue& out, CString& value, int32_t type, const CString& name, int32_t position) {
  const CString pos = CString::fromInt(position, 0, 10);
  switch (type) {
    case argFileName:
    case argOptFileName:
    case argFolderName: {
      for (int32_t i = 0; i < value.length(); ++i) {
        if (value.charAt(i) < 31)
          return BVK_ERR(nullptr,
                         "@bvkstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at the command "
                         "line position %2 contains unallowed characters.",
                         name, pos);
      }
      for (int32_t i = 0; i < value.length(); ++i)
        if (value.charAt(i) == '\\') value.setCharAt(i, '/');
      if (type == argFileName && value.isEmpty())
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified at the "
                       "command line position %2 cannot be empty.",
                       name, pos);
      const bool slashEnd = !value.isEmpty() && value.charAt(value.length() - 1) == '/';
      if ((type == argFileName || type == argOptFileName) && slashEnd)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified at the "
                       "command line position %2 cannot end with a slash.",
                       name, pos);
      if (type == argFolderName && !value.isEmpty() && !slashEnd) value.appendChar('/');
      return nullptr;
    }
    case argCIdent: {
      if (value.isEmpty())
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the command line "
                       "position %2 contains an empty C identifier.",
                       name, pos);
      for (int32_t i = 0; i < value.length(); ++i) {
        const uint32_t c = value.charAt(i);
        if (argumentsIsLetter(c) || c == '_' || (i > 0 && argumentsIsDigit(c))) continue;
        if (i == 0)
          return BVK_ERR(nullptr,
                         "@bvkstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the \"%2\" "
                         "argument at the command line position %3 cannot begin with a non-alpha character.",
                         value, name, pos);
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified in the \"%2\" "
                       "argument at the command line position %3 contains unallowed character(s).",
                       value, name, pos);
      }
      return nullptr;
    }
    case argBool: {
      value = CString::toLower(value);
      bool ok = false;
      out.asBool = CString::toBool(value, false, &ok);
      if (!ok)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value \"%2\" "
                       "specified at the command line position %3.",
                       name, value, pos);
      return nullptr;
    }
    case argInt: {
      bool ok = false;
      out.asInt = CString::toInt(value, 0, &ok);
      if (!ok)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value \"%2\" "
                       "specified at the command line position %3.",
                       name, value, pos);
      return nullptr;
    }
    case argDouble: {
      bool ok = false;
      const double d = parseDouble(value, &ok);
      out.asDouble = ok ? d : 0.0;
      if (!ok)
        return BVK_ERR(nullptr,
                       "@bvkstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating point value "
                       "\"%2\" specified at the command line position %3.",
                       name, value, pos);
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// ---- results -------------------------------------------------------------------------

CArguments::COptionalArg* CArguments::findOption(const CString& name) const {
  auto* node = options.find(name);
  return node ? node->value : nullptr;
}

const CString& CArguments::requiredValue(int32_t i) const {
  if (i < 0 || i >= required.count) return emptyString;
  const int32_t index = required[i]->index;
  if (index < 0 || index >= args.count || !args[index]) return emptyString;
  return *args[index];
}

bool CArguments::isQuietError(const CError* err) {
  return err && err->lineCount() > 0 && err->line(0).isEmpty();
}

// ---- help ----------------------------------------------------------------------------

void CArguments::printHelp(bool detailed) {
  CString program(CSystem::bundlePath);
  const int32_t slash = program.findLast(CString("/"));
  if (slash >= 0) program = program.substring(slash + 1);

  int32_t column = 0;
  printWord(program, column, false);
  printWord(CString("(") + dateText + ")", column, false);
  // The notice: the year part of the date text (from its eighth character on).
  const CString year = dateText.length() > 7 ? CString::trimmed(dateText.substring(7)) : CString();
  if (!year.isEmpty()) {
    printWord(CString("Copyright"), column, false);
    printWord(CString("(C)"), column, false);
    printWord(year + ".", column, false);
  }
  std::fputs("\n\n", stdout);

  column = 0;
  printWord(CString("Usage:"), column, true);
  printWord(program, column, true);
  for (int32_t i = 0; i < required.count; ++i) printWord(CString("<") + *required[i]->name + ">", column, true);
  if (optional.count >= 2) printWord(CString("[options]"), column, true);
  std::fputs("\n\n", stdout);

  printWrapped(description, false, true);
  if (detailed) {
    if (required.count > 0) {
      printWrapped(CString(required.count == 1
                               ? "* Required argument:"
                               : "* Required arguments (should be defined in a strict left-to-right order):"),
                   false, false);
      for (int32_t i = 0; i < required.count; ++i) printWrapped(required[i]->description, true, false);
      std::fputs("\n", stdout);
    }
    printWrapped(CString("* Optional arguments (can be defined anywhere in the command line):"), false, false);
    for (int32_t i = 0; i < optional.count; ++i) printWrapped(optional[i]->description, true, false);
  }
  std::fflush(stdout);
}

void CArguments::printWrapped(const CString& text, bool indent, bool extraBlankLine) {
  CStringArray words;
  text.split(' ', words, true, true);
  int32_t column = 0;
  for (int32_t i = 0; i < words.count; ++i)
    if (words[i]) printWord(*words[i], column, indent);
  std::fputs(extraBlankLine ? "\n\n" : "\n", stdout);
}

void CArguments::printWord(const CString& word, int32_t& column, bool indent) {
  const int32_t n = word.length();
  if (n == 0) return;
  int32_t c = column;
  int32_t separator;
  if (c < 0) {
    c = -c;
    separator = 2;  // after the end of a sentence
  } else {
    separator = c > 0 ? 1 : 0;
  }
  if (separator + c + n >= 80) {
    std::fputs(indent ? "\n  " : "\n", stdout);
    argumentsPrint(word);
    c = indent ? (n + 2) % 80 : n % 80;
  } else {
    std::fputs(separator == 2 ? "  " : separator == 1 ? " " : "", stdout);
    argumentsPrint(word);
    c += separator + n;
  }
  if (word.charAt(n - 1) == '.') c = -c;
  column = c;
}

}  // namespace bvk
