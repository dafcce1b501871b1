// tarno-descdump: prints a compiled description back in its XML text form (see
// README.md beside this file), for debugging. Compiling the printed text again with
// tarno-descc gives the same bytes for any description tarno-descc wrote.
//
//   tarno-descdump [--pool] INPUT
//
// --pool first lists the string pool as XML comments ("index: text").
// Damaged input is reported on standard error with the offset where reading stopped;
// the status is then 1. Nothing is read outside the input.
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DescFormat.h"

namespace {

// Attribute names and tags that may stand as XML names in the text form: ASCII, a
// letter or ':' first, then letters, digits, '-', '.', '_' and ':'. Names starting
// with '_' are reserved by the text form and are never printed as plain names.
bool isPlainName(const std::string& s) {
  if (s.empty()) return false;
  auto first = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':'; };
  auto rest = [&](char c) { return first(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'; };
  if (!first(s[0])) return false;
  for (char c : s)
    if (!rest(c)) return false;
  return true;
}

std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20) out += "&#" + std::to_string(c) + ";";
        else out += static_cast<char>(c);
    }
  }
  return out;
}

class Dumper {
 public:
  Dumper(descfmt::Reader& r, descfmt::Pool& pool, FILE* out) : m_r(r), m_pool(pool), m_out(out) {}

  // The root node as the document element "description".
  bool root() { return node("description", nullptr, nullptr, 0); }

 private:
  descfmt::Reader& m_r;
  descfmt::Pool& m_pool;
  FILE* m_out;
  std::string m_text;
  static constexpr int maxDepth = 1000;

  void indent(int depth) { m_text.append(static_cast<size_t>(2 * depth), ' '); }

  // Prints one node. elem is the element name; tag (for _node) and name are the child
  // entry's strings, null for the root.
  bool node(const std::string& elem, const std::string* tag, const std::string* name, int depth) {
    if (depth > maxDepth) return m_r.fail("nesting deeper than " + std::to_string(maxDepth) + " levels");
    uint8_t kind = 0;
    if (!m_r.u8(kind, "node kind")) return false;
    const std::string* rootTag = nullptr;
    size_t templateEnd = 0;
    if (kind != descfmt::kindObject) {
      uint16_t rootIndex = 0;
      uint32_t length = 0, again = 0;
      if (!m_r.u16(rootIndex, "template root tag") || !m_pool.get(m_r, rootIndex, rootTag, "template root tag"))
        return false;
      if (!m_r.u32(length, "template length") || !m_r.need(length, "template content")) return false;
      templateEnd = m_r.pos + length;
      if (!m_r.u32(again, "template content tag")) return false;
      uint8_t innerKind = 0;
      if (!m_r.u8(innerKind, "template root kind")) return false;
      if (innerKind != descfmt::kindObject) return m_r.fail("template root is not an object node");
    }
    uint16_t attrCount = 0;
    if (!m_r.u16(attrCount, "attribute count")) return false;
    std::vector<std::pair<const std::string*, const std::string*>> attrs;
    for (uint16_t i = 0; i < attrCount; ++i) {
      uint16_t n = 0, v = 0;
      const std::string* ns = nullptr;
      const std::string* vs = nullptr;
      if (!m_r.u16(n, "attribute name") || !m_r.u16(v, "attribute value")) return false;
      if (!m_pool.get(m_r, n, ns, "attribute name") || !m_pool.get(m_r, v, vs, "attribute value")) return false;
      attrs.emplace_back(ns, vs);
    }
    indent(depth);
    m_text += "<" + elem;
    if (tag) m_text += " _tag=\"" + escape(*tag) + "\"";
    if (name && !name->empty()) m_text += " _name=\"" + escape(*name) + "\"";
    if (rootTag) m_text += " _template=\"" + escape(*rootTag) + "\"";
    // Plain attributes while they can stand in the start tag; from the first one that
    // cannot (not a plain name, or a repeated name) on, _attr elements keep the order.
    std::set<std::string> seen;
    size_t plain = 0;
    for (; plain < attrs.size(); ++plain) {
      const std::string& n = *attrs[plain].first;
      if (!isPlainName(n) || !seen.insert(n).second) break;
      m_text += " " + n + "=\"" + escape(*attrs[plain].second) + "\"";
    }
    uint16_t childCount = 0;
    if (!m_r.u16(childCount, "child count")) return false;
    if (plain == attrs.size() && childCount == 0) {
      m_text += "/>\n";
    } else {
      m_text += ">\n";
      for (size_t i = plain; i < attrs.size(); ++i) {
        indent(depth + 1);
        m_text += "<_attr name=\"" + escape(*attrs[i].first) + "\" value=\"" + escape(*attrs[i].second) + "\"/>\n";
      }
      for (uint16_t i = 0; i < childCount; ++i) {
        uint16_t t = 0, n = 0;
        const std::string* ts = nullptr;
        const std::string* ns = nullptr;
        if (!m_r.u16(t, "child tag") || !m_r.u16(n, "child name")) return false;
        if (!m_pool.get(m_r, t, ts, "child tag") || !m_pool.get(m_r, n, ns, "child name")) return false;
        const bool plainTag = isPlainName(*ts);
        if (!node(plainTag ? *ts : std::string("_node"), plainTag ? nullptr : ts, ns, depth + 1)) return false;
      }
      indent(depth);
      m_text += "</" + elem + ">\n";
    }
    if (rootTag && m_r.pos != templateEnd) return m_r.fail("template length does not match its content");
    if (m_text.size() > 65536) flush();
    return true;
  }

 public:
  void flush() {
    std::fwrite(m_text.data(), 1, m_text.size(), m_out);
    m_text.clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool listPool = false;
  const char* input = nullptr;
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pool") == 0) {
      listPool = true;
    } else {
      input = argv[i];
      ++inputs;
    }
  }
  if (inputs != 1) {
    std::fprintf(stderr, "usage: tarno-descdump [--pool] INPUT\n");
    return 2;
  }
  FILE* f = std::fopen(input, "rb");
  if (!f) {
    std::perror(input);
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);

  descfmt::Reader r{bytes.data(), bytes.size(), 0, {}};
  descfmt::Pool pool;
  uint32_t rootTag = 0;
  bool ok = pool.read(r) && r.u32(rootTag, "root tag index");
  if (ok) {
    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (listPool)
      for (size_t i = 0; i < pool.strings.size(); ++i) {
        std::string text = escape(pool.strings[i]);
        // "--" cannot stand inside a comment.
        for (size_t p; (p = text.find("--")) != std::string::npos;) text.replace(p, 2, "-&#45;");
        std::printf("<!-- %zu: %s -->\n", i, text.c_str());
      }
    Dumper d(r, pool, stdout);
    ok = d.root();
    d.flush();
    if (ok && r.pos != r.size) ok = r.fail("trailing bytes after the root node");
  }
  if (!ok) {
    std::fprintf(stderr, "%s: damaged description: %s\n", input, r.error.c_str());
    return 1;
  }
  return 0;
}
