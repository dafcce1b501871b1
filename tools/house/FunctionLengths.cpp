#include "FunctionLengths.h"

#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarno::house {

namespace {

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the quote at `at` closes a number's digit group (1'000) rather than opening a
// character literal: the token it ends starts with a digit.
bool isDigitSeparator(const std::string& s, size_t at) {
  size_t start = at;
  while (start > 0 && (isIdentChar(s[start - 1]) || s[start - 1] == '\'' || s[start - 1] == '.')) --start;
  return start < at && std::isdigit(static_cast<unsigned char>(s[start]));
}

// Whether the double quote at `at` opens a raw string: R, LR, uR, UR or u8R before it,
// not as the end of a longer identifier.
bool opensRawString(const std::string& s, size_t at) {
  if (at == 0 || s[at - 1] != 'R') return false;
  size_t start = at - 1;
  while (start > 0 && isIdentChar(s[start - 1])) --start;
  const std::string prefix = s.substr(start, at - 1 - start);
  return prefix.empty() || prefix == "L" || prefix == "u" || prefix == "U" || prefix == "u8";
}

void blank(std::string& s, size_t from, size_t to) {
  for (size_t i = from; i < to && i < s.size(); ++i)
    if (s[i] != '\n') s[i] = ' ';
}

// The name of the preprocessor directive whose '#' is at `at`.
std::string directive(const std::string& s, size_t at) {
  size_t i = at + 1;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  size_t j = i;
  while (j < s.size() && isIdentChar(s[j])) ++j;
  return s.substr(i, j - i);
}

// The start of the #endif line that closes the conditional an #else or #elif at `at`
// belongs to (the end of the text if none).
size_t endOfConditional(const std::string& s, size_t at) {
  int depth = 0;
  size_t line = s.find('\n', at);
  while (line != std::string::npos) {
    size_t i = line + 1;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '#') {
      const std::string d = directive(s, i);
      if (d == "if" || d == "ifdef" || d == "ifndef")
        ++depth;
      else if (d == "endif" && depth-- == 0)
        return i;
    }
    line = s.find('\n', i);
  }
  return s.size();
}

struct Token {
  std::string text;
  int line = 0;
};

std::vector<Token> tokenize(const std::string& code) {
  std::vector<Token> tokens;
  int line = 1;
  for (size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c)))
      ++i;
    else if (isIdentChar(c)) {
      size_t j = i;
      while (j < code.size() && isIdentChar(code[j])) ++j;
      tokens.push_back({code.substr(i, j - i), line});
      i = j;
    } else if ((c == ':' || c == '-') && i + 1 < code.size() && code[i + 1] == (c == ':' ? ':' : '>')) {
      tokens.push_back({code.substr(i, 2), line});
      i += 2;
    } else {
      tokens.push_back({std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

bool isIdentifier(const std::string& t) {
  return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// A declaration's tokens before a brace, read as a function head or as something else.
class Head {
 public:
  explicit Head(std::vector<std::string> tokens) : m_t(std::move(tokens)) { skipTemplatePrefix(); }

  // The function's name when the head declares a function whose body the brace opens;
  // `initBrace` is set instead when the brace is a member's braced initializer in a
  // constructor's initializer list.
  bool function(std::string& name, bool& initBrace) const {
    initBrace = false;
    // The end of the declarator: a constructor's initializer list or a trailing return
    // type follows it.
    size_t end = m_t.size();
    bool afterParens = false;
    int depth = 0;
    for (size_t i = m_first; i < m_t.size(); ++i) {
      const std::string& t = m_t[i];
      if (t == "(" || t == "[") {
        ++depth;
      } else if (t == ")" || t == "]") {
        --depth;
        afterParens = afterParens || (depth == 0 && t == ")");
      } else if (depth == 0 && afterParens && (t == ":" || t == "->")) {
        end = i;
        break;
      }
    }
    size_t open = 0;
    if (!findParameters(end, open, name)) return false;
    if (end < m_t.size() && m_t[end] == ":") {
      // A constructor's initializer list: the brace ends it when it follows a complete
      // initializer, and initializes a member when it follows a name.
      const std::string& last = m_t.back();
      initBrace = isIdentifier(last) || last == ">";
    }
    return true;
  }

  bool has(const char* keyword) const {
    int depth = 0;
    for (size_t i = m_first; i < m_t.size(); ++i) {
      depth += m_t[i] == "(" ? 1 : m_t[i] == ")" ? -1 : 0;
      if (depth == 0 && m_t[i] == keyword) return true;
    }
    return false;
  }

  // The name of the class, struct or union the head opens (empty when anonymous).
  std::string className() const {
    for (size_t i = m_first; i < m_t.size(); ++i) {
      if (m_t[i] != "class" && m_t[i] != "struct" && m_t[i] != "union") continue;
      for (size_t j = i + 1; j < m_t.size(); ++j) {
        const std::string& t = m_t[j];
        if (t == ":" || t == "{" || t == "<") break;
        if (t == "alignas" || t == "__attribute__" || t == "(" || t == "[") {
          // skip the group
          const std::string open = t == "[" ? "[" : "(";
          size_t k = t == "(" || t == "[" ? j : j + 1;
          if (k < m_t.size() && m_t[k] == open) j = closing(k);
          continue;
        }
        if (isIdentifier(t) && t != "final") {
          std::string name = t;
          while (j + 2 < m_t.size() && m_t[j + 1] == "::" && isIdentifier(m_t[j + 2])) {
            name = m_t[j + 2];
            j += 2;
          }
          return name;
        }
      }
      return {};
    }
    return {};
  }

 private:
  void skipTemplatePrefix() {
    while (m_first < m_t.size() && m_t[m_first] == "template") {
      size_t i = m_first + 1;
      if (i >= m_t.size() || m_t[i] != "<") return;
      int depth = 0;
      for (; i < m_t.size(); ++i) {
        if (m_t[i] == "(")
          i = closing(i);
        else if (m_t[i] == "<")
          ++depth;
        else if (m_t[i] == ">" && --depth == 0)
          break;
      }
      m_first = i + 1;
    }
  }

  // The index of the parenthesis that closes the one at `open` (the end if none).
  size_t closing(size_t open) const {
    const std::string& o = m_t[open];
    const std::string c = o == "(" ? ")" : o == "[" ? "]" : "}";
    int depth = 0;
    for (size_t i = open; i < m_t.size(); ++i) {
      if (m_t[i] == o)
        ++depth;
      else if (m_t[i] == c && --depth == 0)
        return i;
    }
    return m_t.size();
  }

  // The index of the bracket that opens the one at `close` (npos if none).
  size_t opening(size_t close) const {
    const std::string& c = m_t[close];
    const std::string o = c == ")" ? "(" : "[";
    int depth = 0;
    for (size_t i = close + 1; i-- > m_first;) {
      if (m_t[i] == c) {
        ++depth;
      } else if (m_t[i] == o && --depth == 0) {
        return i;
      }
    }
    return std::string::npos;
  }

  // The parameter list: the parenthesis before `end` that only specifiers (const,
  // noexcept, override, attributes...) follow, after a name, with no assignment before
  // it (a variable's initializer).
  bool findParameters(size_t end, size_t& open, std::string& name) const {
    size_t i = end;
    while (i > m_first) {
      const std::string& t = m_t[i - 1];
      if (t == ")") {
        const size_t o = opening(i - 1);
        if (o == std::string::npos) return false;
        const std::string& before = o > m_first ? m_t[o - 1] : m_t[o];
        if (o > m_first && (before == "noexcept" || before == "throw" || before == "__attribute__")) {
          i = o - 1;
          continue;
        }
        open = o;
        break;
      }
      if (t == "]" && i - 1 > m_first && m_t[i - 2] == "]") {
        const size_t o = opening(i - 1);
        if (o == std::string::npos) return false;
        i = o;
        continue;
      }
      if (t != "const" && t != "volatile" && t != "noexcept" && t != "override" && t != "final" && t != "&" &&
          t != "&&" && t != "try" && t != "mutable")
        return false;
      --i;
    }
    if (i == m_first) return false;
    int depth = 0;
    for (size_t k = m_first; k < open; ++k) {
      const std::string& t = m_t[k];
      if (t == "operator") break;
      depth += t == "(" ? 1 : t == ")" ? -1 : 0;
      if (depth == 0 && (t == "=" || t == "{")) return false;
    }
    name = nameBefore(open);
    return !name.empty();
  }

  // The function's name before its parameter list at `open`: an identifier, an
  // operator, or a macro that makes the name (NAME(args)).
  std::string nameBefore(size_t open) const {
    if (open == m_first) return {};
    for (size_t k = open, n = 0; k-- > m_first && n < 6; ++n) {
      if (m_t[k] == "operator") return qualifiedName(k, open);
    }
    const std::string& before = m_t[open - 1];
    if (before == ")") {
      const size_t o = opening(open - 1);
      if (o == std::string::npos || o == m_first || !isIdentifier(m_t[o - 1])) return {};
      return qualifiedName(o - 1, open);
    }
    static const char* const notNames[] = {"decltype", "alignas", "alignof", "sizeof", "__declspec", "if",
                                           "while",    "for",     "switch",  "catch",  "return"};
    for (const char* n : notNames) {
      if (before == n) return {};
    }
    if (!isIdentifier(before) && before != ">") return {};
    return qualifiedName(open, open);
  }

  // The qualified name ending before `end`; `from` is where the last part starts when
  // it is known (an operator's name), else the identifier before `end`.
  std::string qualifiedName(size_t from, size_t end) const {
    std::string name;
    size_t start = from;
    if (from == end) {
      size_t i = end;
      if (i > m_first && m_t[i - 1] == ">") {
        int depth = 0;
        while (i > m_first) {
          --i;
          if (m_t[i] == ">")
            ++depth;
          else if (m_t[i] == "<" && --depth == 0)
            break;
        }
      }
      start = i > m_first ? i - 1 : i;
    }
    for (size_t i = start; i < end; ++i)
      name += (i > start && isIdentifier(m_t[i]) && isIdentifier(m_t[i - 1])) ? " " + m_t[i] : m_t[i];
    // Qualifiers: Name:: and Name<Args>:: before it, and a destructor's tilde.
    size_t i = start;
    if (i > m_first && m_t[i - 1] == "~") {
      name = "~" + name;
      --i;
    }
    while (i >= m_first + 2 && m_t[i - 1] == "::") {
      size_t j = i - 2;
      std::string part = m_t[j];
      if (part == ">") {
        int depth = 0;
        size_t k = j;
        for (;; --k) {
          if (m_t[k] == ">")
            ++depth;
          else if (m_t[k] == "<" && --depth == 0)
            break;
          if (k == m_first) break;
        }
        if (k == m_first) break;
        j = k - 1;
        part = m_t[j];
      }
      if (!isIdentifier(part)) break;
      name = part + "::" + name;
      i = j;
    }
    return name;
  }

  std::vector<std::string> m_t;
  size_t m_first = 0;
};

class Measurer {
 public:
  explicit Measurer(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

  std::vector<FunctionLength> run() {
    scope({});
    if (m_at < m_tokens.size())
      throw std::runtime_error("a closing brace without its opening one at line " +
                               std::to_string(m_tokens[m_at].line));
    return std::move(m_found);
  }

 private:
  // Reads declarations up to the closing brace of the scope (or the end of the text).
  void scope(const std::string& prefix) {
    std::vector<std::string> head;
    int parens = 0;
    while (m_at < m_tokens.size()) {
      const Token& tok = m_tokens[m_at];
      const std::string& t = tok.text;
      if (parens == 0 && t == "}") return;
      if (parens == 0 && t == ";") {
        head.clear();
        ++m_at;
        continue;
      }
      if (parens == 0 && (t == "public" || t == "private" || t == "protected") && m_at + 1 < m_tokens.size() &&
          m_tokens[m_at + 1].text == ":") {
        head.clear();
        m_at += 2;
        continue;
      }
      if (t == "(")
        ++parens;
      else if (t == ")")
        parens = parens > 0 ? parens - 1 : 0;
      if (t != "{" || parens > 0) {
        head.push_back(t);
        ++m_at;
        continue;
      }
      brace(head, prefix);
    }
  }

  // The brace at m_at after `head`: a function body, a scope, or an initializer.
  void brace(std::vector<std::string>& head, const std::string& prefix) {
    const Head h(head);
    std::string name;
    bool initBrace = false;
    if (h.function(name, initBrace)) {
      if (initBrace) {
        skipBlock();
        head.push_back("{");
        head.push_back("}");
        return;
      }
      const int first = m_tokens[m_at].line;
      skipBlock();
      const int last = m_tokens[m_at - 1].line;
      m_found.push_back({prefix + name, first, last - first + 1});
      head.clear();
      return;
    }
    const bool isClass = h.has("class") || h.has("struct") || h.has("union");
    if (h.has("namespace") || (head.size() == 1 && head[0] == "extern") || (isClass && !h.has("enum") && !h.has("="))) {
      std::string inner = prefix;
      if (isClass) {
        const std::string cls = h.className();
        if (!cls.empty()) inner += cls + "::";
      }
      ++m_at;
      scope(inner);
      if (m_at >= m_tokens.size()) throw std::runtime_error("a brace left open at the end of the text");
      ++m_at;
      head.clear();
      return;
    }
    // An initializer or an enumeration: the declaration goes on after it.
    skipBlock();
    head.push_back("{");
    head.push_back("}");
  }

  // Past the brace block that starts at m_at.
  void skipBlock() {
    int depth = 0;
    for (; m_at < m_tokens.size(); ++m_at) {
      if (m_tokens[m_at].text == "{")
        ++depth;
      else if (m_tokens[m_at].text == "}" && --depth == 0) {
        ++m_at;
        return;
      }
    }
    throw std::runtime_error("a brace left open at the end of the text");
  }

  std::vector<Token> m_tokens;
  size_t m_at = 0;
  std::vector<FunctionLength> m_found;
};

}  // namespace

std::string blankNonCode(const std::string& source) {
  std::string s = source;
  bool lineStart = true;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && c == '#') {
      const std::string d = directive(s, i);
      // An #else or #elif: the first branch of a conditional is the one read, so the
      // others are blanked up to its #endif (the directive itself included).
      size_t j = d == "else" || d == "elif" ? endOfConditional(s, i) : i;
      // The preprocessor line with its continuations.
      while (j < s.size() && !(s[j] == '\n' && (j == 0 || s[j - 1] != '\\'))) ++j;
      blank(s, i, j);
      i = j;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t j = s.find('\n', i);
      j = j == std::string::npos ? s.size() : j;
      blank(s, i, j);
      i = j;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t j = s.find("*/", i + 2);
      j = j == std::string::npos ? s.size() : j + 2;
      blank(s, i, j);
      i = j;
    } else if (c == '"' && opensRawString(s, i)) {
      const size_t paren = s.find('(', i);
      const std::string delim = paren == std::string::npos ? "" : s.substr(i + 1, paren - i - 1);
      size_t j = paren == std::string::npos ? std::string::npos : s.find(")" + delim + "\"", paren);
      j = j == std::string::npos ? s.size() : j + delim.size() + 2;
      blank(s, i, j);
      i = j;
    } else if (c == '"' || (c == '\'' && !isDigitSeparator(s, i))) {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      j = j < s.size() && s[j] == c ? j + 1 : j;
      blank(s, i, j);
      i = j;
    } else
      ++i;
  }
  return s;
}

std::vector<FunctionLength> measureFunctions(const std::string& source) {
  return Measurer(tokenize(blankNonCode(source))).run();
}

}  // namespace tarno::house
