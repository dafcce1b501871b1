// Text form to stream form: lines, tokens, values and the preset structures.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "BankText.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

namespace banktext {

namespace {

const char* const directives[] = {"kind", "name", "list-flag", "def-prefix", "preset"};

// Limits of the text form: element sizes of numeric values.
constexpr int32_t maxElementSize = 4096;

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool isBareChar(unsigned char c) {
  return !isControl(c) && c != ' ' && c != '"' && c != '#' && c != ',' && c != ';' && c != '\\';
}
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bvk::CString fromUtf8(const std::string& s) {
  bvk::CString out;
  out.setUtf8(s.data(), static_cast<uint32_t>(s.size()));
  return out;
}

// Length of the UTF-8 sequence at p (0 when it is not a valid one).
size_t utf8Length(const unsigned char* p, size_t left) {
  const unsigned char c = p[0];
  size_t n = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
  else return 0;
  if (n > left) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return n;
}

// One line of the source after joining continued lines.
struct Line {
  int number;
  std::string text;
};

// Splits the text into lines (line feeds; a carriage return before one is dropped).
// A line ending in '\' continues on the next, whose leading blanks are dropped.
bool splitLines(const std::string& text, std::vector<Line>& lines, int& badLine) {
  std::vector<std::string> physical;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    physical.push_back(l);
    start = end + 1;
  }
  for (size_t i = 0; i < physical.size(); ++i) {
    const std::string& l = physical[i];
    const auto* p = reinterpret_cast<const unsigned char*>(l.data());
    for (size_t k = 0; k < l.size();) {
      const size_t n = utf8Length(p + k, l.size() - k);
      if (n == 0) {
        badLine = static_cast<int>(i + 1);
        return false;
      }
      k += n;
    }
  }
  for (size_t i = 0; i < physical.size(); ++i) {
    Line line{static_cast<int>(i + 1), physical[i]};
    while (!line.text.empty() && line.text.back() == '\\' && i + 1 < physical.size()) {
      line.text.pop_back();
      const std::string& next = physical[++i];
      size_t k = 0;
      while (k < next.size() && isSpace(next[k])) ++k;
      line.text += next.substr(k);
    }
    lines.push_back(line);
  }
  return true;
}

// Tokens of one line. '#' outside a quoted text starts a comment.
class Scanner {
 public:
  explicit Scanner(const std::string& s) : m_s(s) {}

  void skipSpace() {
    while (m_pos < m_s.size() && isSpace(m_s[m_pos])) ++m_pos;
  }
  bool atEnd() {
    skipSpace();
    return m_pos >= m_s.size() || m_s[m_pos] == '#';
  }
  char peek() {
    skipSpace();
    return m_pos < m_s.size() ? m_s[m_pos] : '\0';
  }
  void advance() { ++m_pos; }
  // The character after the current one is the end of a token.
  bool nextEndsToken() const {
    return m_pos + 1 >= m_s.size() || !isBareChar(static_cast<unsigned char>(m_s[m_pos + 1]));
  }
  // The rest of the line from the next token on, with the comment and trailing
  // blanks removed (quoted texts respected).
  std::string rest() {
    skipSpace();
    const size_t begin = m_pos;
    size_t end = begin;
    bool inQuote = false;
    for (size_t k = begin; k < m_s.size(); ++k) {
      const char c = m_s[k];
      if (inQuote) {
        if (c == '\\') ++k;
        else if (c == '"') inQuote = false;
      } else if (c == '"') {
        inQuote = true;
      } else if (c == '#') {
        break;
      }
      end = k + 1;
    }
    std::string r = m_s.substr(begin, end - begin);
    while (!r.empty() && isSpace(r.back())) r.pop_back();
    m_pos = m_s.size();
    return r;
  }

  // A bare token or a quoted text; false with an error when neither stands here.
  bool token(std::string& out, bool& quoted, std::string& error) {
    skipSpace();
    out.clear();
    quoted = false;
    if (m_pos >= m_s.size() || m_s[m_pos] == '#') return fail(error, "unexpected end of the line");
    if (m_s[m_pos] == '"') {
      quoted = true;
      return quotedText(out, error);
    }
    const size_t begin = m_pos;
    while (m_pos < m_s.size() && isBareChar(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
    if (m_pos == begin) return fail(error, std::string("unexpected '") + m_s[m_pos] + "'");
    out = m_s.substr(begin, m_pos - begin);
    return true;
  }
  bool token(std::string& out, std::string& error) {
    bool quoted = false;
    return token(out, quoted, error);
  }

 private:
  static bool fail(std::string& error, const std::string& what) {
    error = what;
    return false;
  }
  bool quotedText(std::string& out, std::string& error) {
    ++m_pos;
    while (m_pos < m_s.size()) {
      const char c = m_s[m_pos++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
        return fail(error, "control character in a quoted text (write it as an escape)");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (m_pos >= m_s.size()) break;
      const char e = m_s[m_pos++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          const int h = m_pos + 1 < m_s.size() ? hexDigit(m_s[m_pos]) : -1;
          const int l = h >= 0 ? hexDigit(m_s[m_pos + 1]) : -1;
          if (h < 0 || l < 0 || h >= 8) return fail(error, "\\x needs two hex digits of a value below 80");
          out += static_cast<char>(h * 16 + l);
          m_pos += 2;
          break;
        }
        default:
          return fail(error, std::string("unknown escape '\\") + e + "'");
      }
    }
    return fail(error, "unterminated quoted text");
  }

  const std::string& m_s;
  size_t m_pos = 0;
};

bool parseNumber(const std::string& t, double& v, std::string& error) {
  if (t.compare(0, 5, "bits:") == 0) {
    if (t.size() != 21) {
      error = "'" + t + "': bits: needs 16 hex digits";
      return false;
    }
    uint64_t bits = 0;
    for (size_t k = 5; k < t.size(); ++k) {
      const int d = hexDigit(t[k]);
      if (d < 0) {
        error = "'" + t + "': bits: needs 16 hex digits";
        return false;
      }
      bits = bits << 4 | static_cast<uint64_t>(d);
    }
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  if (t == "nan") {
    const uint64_t bits = 0x7ff8000000000000ull;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  // Only decimal numbers and inf: no hex floats, no other NaN spellings.
  const bool hex = t.find_first_of("xX") != std::string::npos;
  const bool otherNan = t.find_first_of("nN") != std::string::npos && !std::isinf(v);
  const bool overflow = errno == ERANGE && std::isinf(v);
  if (t.empty() || end != t.c_str() + t.size() || hex || otherNan || overflow) {
    error = "'" + t + "' is not a number";
    return false;
  }
  return true;
}

bool parseHex(const std::string& t, Bytes& out, std::string& error) {
  if (t.compare(0, 4, "hex:") != 0) {
    error = "'" + t + "' is not a hex: token";
    return false;
  }
  const size_t n = t.size() - 4;
  if (n % 2 != 0) {
    error = "odd number of hex digits";
    return false;
  }
  out.clear();
  for (size_t k = 4; k < t.size(); k += 2) {
    const int h = hexDigit(t[k]);
    const int l = hexDigit(t[k + 1]);
    if (h < 0 || l < 0) {
      error = "'" + t.substr(k, 2) + "' is not a hex digit pair";
      return false;
    }
    out.push_back(static_cast<uint8_t>(h * 16 + l));
  }
  return true;
}

// One component of an element: a double, or the bytes of a text or raw item.
struct Component {
  double number = 0.0;
  std::string bytes;
};
using Group = std::vector<Component>;  // element count x element size components

bool parseComponent(Scanner& sc, const ValueType& type, Component& c, std::string& error) {
  std::string t;
  bool quoted = false;
  const char p = sc.peek();
  if (p == '\0' || p == '#' || p == ',' || p == ';') {
    error = "missing value";
    return false;
  }
  if (!sc.token(t, quoted, error)) return false;
  if (type.dataType == 1) {
    if (!quoted) {
      error = "'" + t + "': texts are written in double quotes";
      return false;
    }
    c.bytes = t;
    return true;
  }
  if (quoted) {
    error = "quoted text in a " + valueTypeName(type) + " value";
    return false;
  }
  if (type.dataType == 2) {
    Bytes b;
    if (!parseHex(t, b, error)) return false;
    c.bytes.assign(b.begin(), b.end());
    return true;
  }
  return parseNumber(t, c.number, error);
}

// groups ';', elements ',', components blank-separated; '-' is an empty group; an
// empty text is a value without groups.
bool parseValues(const std::string& text, const ValueType& type, std::vector<Group>& groups, std::string& error) {
  Scanner sc(text);
  groups.clear();
  if (sc.atEnd()) return true;
  const int32_t es = type.elementSize;
  for (;;) {
    Group g;
    if (sc.peek() == '-' && sc.nextEndsToken()) {
      sc.advance();
    } else {
      for (;;) {
        for (int32_t c = 0; c < es; ++c) {
          Component comp;
          if (!parseComponent(sc, type, comp, error)) {
            if (c > 0 && error == "missing value")
              error = "an element of " + std::to_string(es) + " components ends after " + std::to_string(c);
            return false;
          }
          g.push_back(comp);
        }
        if (sc.peek() != ',') break;
        sc.advance();
      }
    }
    groups.push_back(std::move(g));
    if (sc.atEnd()) return true;
    if (sc.peek() != ';') {
      error = "expected ',', ';' or the end of the line after an element of " + std::to_string(es) + " component" +
              (es == 1 ? "" : "s");
      return false;
    }
    sc.advance();
  }
}

// ---- the structures -------------------------------------------------------------------

struct Source {
  Kind kind = Kind::bank;
  bool kindSet = false;
  bool nameSet = false;
  bool flagSet = false;
  int32_t flag = 1;
  std::string defPrefix;
  bvk::CAudioPresetBank bank;
  bvk::CAudioPreset* current = nullptr;
  std::set<std::string> currentKeys;  // keys given on the current preset's own lines
  std::map<std::string, int32_t> byName;
};

class Compiler {
 public:
  Compiler(const std::string& source, const Kind* forced) : m_source(source), m_forced(forced) {}

  bool run(const std::string& text, Kind& kind, Bytes& content, std::string& error) {
    std::vector<Line> lines;
    int bad = 0;
    if (!splitLines(text, lines, bad)) return fail(bad, "the text is not UTF-8", error);
    for (const Line& l : lines)
      if (!line(l, error)) return false;
    const int last = lines.empty() ? 0 : lines.back().number;
    if (!m_s.kindSet && m_forced) m_s.kind = *m_forced;
    if (m_s.kind == Kind::preset && (m_s.nameSet || m_s.flagSet))
      return fail(last, "a preset source has no bank name and no list flag", error);
    if (m_s.kind == Kind::bank && m_s.flagSet) return fail(last, "'list-flag' belongs to lists only", error);
    if (m_s.kind == Kind::preset && m_s.bank.getCount() != 1)
      return fail(last, "a preset source holds exactly one preset", error);
    if (m_s.kind == Kind::list && m_s.flag < 1 && (m_s.bank.getCount() > 0 || m_s.nameSet))
      return fail(last, "a list with a flag below 1 holds no name and no presets", error);
    bvk::CWriteSeqBuffer out;
    bvk::CError* err = nullptr;
    if (m_s.kind == Kind::preset)
      err = m_s.bank.getPreset(0)->save(out);
    else if (m_s.kind == Kind::list)
      err = m_s.bank.saveList(out, m_s.flag);
    else
      err = m_s.bank.save(out);
    if (err) return fail(last, takeErrorText(err), error);
    bvk::CByteArray bytes;
    out.moveTo(bytes);
    content.assign(bytes.data, bytes.data + bytes.size);
    kind = m_s.kind;
    return true;
  }

 private:
  bool fail(int line, const std::string& what, std::string& error) {
    error = m_source + ":" + std::to_string(line) + ": " + what;
    return false;
  }

  bool line(const Line& l, std::string& error) {
    Scanner sc(l.text);
    if (sc.atEnd()) return true;
    std::string word, what;
    bool quoted = false;
    if (!sc.token(word, quoted, what)) return fail(l.number, what, error);
    if (!quoted) {
      if (word == "kind") return kindLine(l, sc, error);
      if (word == "name") return nameLine(l, sc, error);
      if (word == "list-flag") return flagLine(l, sc, error);
      if (word == "def-prefix") {
        if (!sc.token(m_s.defPrefix, what) || !endOfLine(sc, what)) return fail(l.number, what, error);
        return true;
      }
      if (word == "preset") return presetLine(l, sc, error);
    }
    return entryLine(l, sc, word, error);
  }

  bool endOfLine(Scanner& sc, std::string& what) {
    if (sc.atEnd()) return true;
    what = "unexpected text at the end of the line";
    return false;
  }

  bool beforePresets(const Line& l, const char* directive, std::string& error) {
    if (m_s.bank.getCount() == 0) return true;
    return fail(l.number, std::string("'") + directive + "' must come before the first preset", error);
  }

  bool kindLine(const Line& l, Scanner& sc, std::string& error) {
    std::string w, what;
    if (!beforePresets(l, "kind", error)) return false;
    if (m_s.kindSet) return fail(l.number, "'kind' given twice", error);
    if (!sc.token(w, what) || !endOfLine(sc, what)) return fail(l.number, what, error);
    if (!kindFromName(w, m_s.kind)) return fail(l.number, "unknown kind '" + w + "' (bank, list or preset)", error);
    if (m_forced && *m_forced != m_s.kind)
      return fail(l.number, std::string("the source is a ") + kindName(m_s.kind) + ", not a " + kindName(*m_forced),
                  error);
    m_s.kindSet = true;
    return true;
  }

  Kind effectiveKind() const { return m_s.kindSet || !m_forced ? m_s.kind : *m_forced; }

  bool nameLine(const Line& l, Scanner& sc, std::string& error) {
    std::string n, what;
    if (!beforePresets(l, "name", error)) return false;
    if (m_s.nameSet) return fail(l.number, "'name' given twice", error);
    if (effectiveKind() == Kind::preset) return fail(l.number, "a preset source has no bank name", error);
    if (!sc.token(n, what) || !endOfLine(sc, what)) return fail(l.number, what, error);
    m_s.bank.name = fromUtf8(n);
    m_s.nameSet = true;
    return true;
  }

  bool flagLine(const Line& l, Scanner& sc, std::string& error) {
    std::string n, what;
    if (!beforePresets(l, "list-flag", error)) return false;
    if (m_s.flagSet) return fail(l.number, "'list-flag' given twice", error);
    if (effectiveKind() != Kind::list) return fail(l.number, "'list-flag' belongs to lists only", error);
    if (!sc.token(n, what) || !endOfLine(sc, what)) return fail(l.number, what, error);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || end != n.c_str() + n.size() || errno || v < INT32_MIN || v > INT32_MAX)
      return fail(l.number, "'" + n + "' is not a 32-bit integer", error);
    m_s.flag = static_cast<int32_t>(v);
    m_s.flagSet = true;
    return true;
  }

  bool presetLine(const Line& l, Scanner& sc, std::string& error) {
    std::string n, what, base;
    bool hasBase = false;
    if (!sc.token(n, what)) return fail(l.number, what, error);
    if (!sc.atEnd()) {
      hasBase = true;
      std::string from;
      if (!sc.token(from, what)) return fail(l.number, what, error);
      if (from != "from") return fail(l.number, "expected 'from' or the end of the line", error);
      if (!sc.token(base, what) || !endOfLine(sc, what)) return fail(l.number, what, error);
      if (!m_s.byName.count(base)) return fail(l.number, "no earlier preset named '" + base + "'", error);
    }
    bvk::CAudioPreset* p = bvk::CAudioPresetBank::addPreset(m_s.bank.presets);
    p->name = fromUtf8(n);
    if (hasBase) {
      const bvk::CAudioPreset* b = m_s.bank.getPreset(m_s.byName[base]);
      bvk::CAudioPreset::copyValueNode(p->values, b->values);
    }
    m_s.byName[n] = m_s.bank.getCount() - 1;
    m_s.current = p;
    m_s.currentKeys.clear();
    return true;
  }

  bool entryLine(const Line& l, Scanner& sc, const std::string& key, std::string& error) {
    std::string what, t, path;
    if (!m_s.current) return fail(l.number, "'" + key + "': unknown directive, or an entry before the first preset", error);
    if (!sc.token(t, what)) return fail(l.number, what, error);
    bool explicitPath = false;
    if (t.size() >= 1 && t[0] == '@') {
      explicitPath = true;
      if (t.size() == 1) {
        bool quoted = false;
        if (sc.peek() != '"' || !sc.token(path, quoted, what))
          return fail(l.number, what.empty() ? "'@' needs a path" : what, error);
      } else {
        path = t.substr(1);
      }
      if (!sc.token(t, what)) return fail(l.number, what, error);
    }
    ValueType type;
    if (!parseValueType(t, type)) return fail(l.number, "unknown value type '" + t + "'", error);
    if (type.blob && explicitPath) return fail(l.number, "a blob value carries its path itself", error);
    if (!explicitPath) path = m_s.defPrefix + key;
    Bytes bytes;
    if (!encodeValue(path, type, sc.rest(), bytes, what)) return fail(l.number, "'" + key + "': " + what, error);
    if (!m_s.currentKeys.insert(key).second)
      return fail(l.number, "'" + key + "' given twice in this preset", error);
    bvk::CByteArray* v = bvk::CAudioPreset::findOrAddValue(m_s.current->values, fromUtf8(key));
    v->assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
  }

  std::string m_source;
  const Kind* m_forced;
  Source m_s;
};

}  // namespace

// ---- shared helpers --------------------------------------------------------------------

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::list: return "list";
    case Kind::preset: return "preset";
    default: return "bank";
  }
}

bool kindFromName(const std::string& name, Kind& kind) {
  if (name == "bank") kind = Kind::bank;
  else if (name == "list") kind = Kind::list;
  else if (name == "preset") kind = Kind::preset;
  else return false;
  return true;
}

uint32_t blockIdOf(Kind kind) {
  switch (kind) {
    case Kind::list: return bvk::CAudioPresetBank::listBlockId;
    case Kind::preset: return bvk::CAudioPreset::blockId;
    default: return bvk::CAudioPresetBank::blockId;
  }
}

bool kindFromBlockId(uint32_t id, Kind& kind) {
  for (Kind k : {Kind::bank, Kind::list, Kind::preset}) {
    if (blockIdOf(k) == id) {
      kind = k;
      return true;
    }
  }
  return false;
}

bool parseValueType(const std::string& word, ValueType& type) {
  type = ValueType();
  if (word == "str") type.dataType = 1;
  else if (word == "raw") type.dataType = 2;
  else if (word == "blob") type.blob = true;
  else if (word.compare(0, 3, "num") == 0) {
    const std::string n = word.substr(3);
    if (n.empty()) return true;
    if (n.size() > 4 || n[0] == '0' || n.find_first_not_of("0123456789") != std::string::npos) return false;
    type.elementSize = std::atoi(n.c_str());
    return type.elementSize >= 1 && type.elementSize <= maxElementSize;
  } else {
    return false;
  }
  return true;
}

std::string valueTypeName(const ValueType& type) {
  if (type.blob) return "blob";
  if (type.dataType == 1) return "str";
  if (type.dataType == 2) return "raw";
  return type.elementSize == 1 ? "num" : "num" + std::to_string(type.elementSize);
}

bool encodeValue(const std::string& path, const ValueType& type, const std::string& valuesText, Bytes& out,
                 std::string& error) {
  if (type.blob) {
    Scanner sc(valuesText);
    std::string t;
    if (!sc.token(t, error) || !parseHex(t, out, error)) return false;
    if (!sc.atEnd()) {
      error = "a blob is one hex: token";
      return false;
    }
    return true;
  }
  std::vector<Group> groups;
  if (!parseValues(valuesText, type, groups, error)) return false;
  bvk::CAudioParamStorage storage;
  storage.setFormat(type.elementSize, type.dataType, false, false);
  if (!groups.empty()) storage.setGroupCount(static_cast<int32_t>(groups.size()));
  bvk::CAudioParamData items;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<double> v;
    for (const Component& c : groups[g]) {
      if (type.dataType == 0) {
        v.push_back(c.number);
      } else if (type.dataType == 1) {
        v.push_back(static_cast<double>(items.addString(fromUtf8(c.bytes))));
      } else {
        bvk::CByteArray b;
        b.assign(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        v.push_back(static_cast<double>(items.addRaw(b)));
      }
    }
    bvk::CAudioParamChange change;
    change.group = static_cast<uint32_t>(g);
    change.count = static_cast<int32_t>(v.size()) / type.elementSize;
    change.elementSize = type.elementSize;
    change.dataType = static_cast<uint32_t>(type.dataType);
    change.values = v.empty() ? nullptr : v.data();
    change.data = &items;
    storage.setValues(change);
  }
  bvk::CWriteSeqBuffer buffer;
  bvk::CError* err = buffer.writeString(fromUtf8(path));
  if (!err) err = storage.save(buffer, -1);
  if (err) {
    error = takeErrorText(err);
    return false;
  }
  bvk::CByteArray bytes;
  buffer.moveTo(bytes);
  out.assign(bytes.data, bytes.data + bytes.size);
  return true;
}

bool compileText(const std::string& text, const std::string& sourceName, const Kind* forcedKind, Kind& kind,
                 Bytes& content, std::string& error) {
  Compiler c(sourceName, forcedKind);
  return c.run(text, kind, content, error);
}

bool isBareToken(const std::string& s) {
  if (s.empty() || s[0] == '@') return false;
  for (unsigned char c : s)
    if (!isBareChar(c)) return false;
  for (const char* d : directives)
    if (s == d) return false;
  return true;
}

std::string quote(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string q = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (isControl(c)) {
          q += "\\x";
          q += digits[c >> 4];
          q += digits[c & 15];
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  return q + "\"";
}

std::string tokenText(const std::string& s) { return isBareToken(s) ? s : quote(s); }

std::string formatNumber(double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);
  if (std::isnan(v)) {
    if (bits == 0x7ff8000000000000ull) return "nan";
    char b[32];
    std::snprintf(b, sizeof b, "bits:%016llx", static_cast<unsigned long long>(bits));
    return b;
  }
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const auto sameBits = [bits](const char* text) {
    const double back = std::strtod(text, nullptr);
    uint64_t backBits = 0;
    std::memcpy(&backBits, &back, sizeof back);
    return backBits == bits;
  };
  // The fewest significant digits that read back exactly, in scientific form.
  char e[40];
  int digits = 1;
  for (; digits <= 17; ++digits) {
    std::snprintf(e, sizeof e, "%.*e", digits - 1, v);
    if (sameBits(e)) break;
  }
  const char* exponent = std::strchr(e, 'e');
  const int power = exponent ? std::atoi(exponent + 1) : 0;
  // Plain decimals where they stay short, with those digits.
  if (power >= -5 && power < 17) {
    char f[64];
    std::snprintf(f, sizeof f, "%.*f", digits - 1 - power > 0 ? digits - 1 - power : 0, v);
    if (sameBits(f)) return f;
  }
  // Scientific: mantissa, 'e', the exponent without '+' and leading zeros.
  std::string out(e, exponent ? static_cast<size_t>(exponent - e) : std::strlen(e));
  return out + "e" + std::to_string(power);
}

std::string formatHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "hex:";
  for (size_t k = 0; k < size; ++k) {
    s += digits[data[k] >> 4];
    s += digits[data[k] & 15];
  }
  return s;
}

std::string takeErrorText(bvk::CError* err) {
  bvk::CString text;
  bvk::CError::takeText(err, text, true);
  std::string s = bvk::utf8String(text);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace banktext
