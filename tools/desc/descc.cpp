// tarno-descc: compiles a description from its XML text form (see README.md beside
// this file) into the compiled description format.
//
//   tarno-descc INPUT.xml OUTPUT
//
// Exit status 0 on success; on failure a message "INPUT:LINE: text" goes to standard
// error, no output file is left behind, and the status is 1.
#include <tinyxml2.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "DescFormat.h"
#include "tools/StandardDescriptors.h"

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

const char* const attrName = "_name";
const char* const attrTemplate = "_template";
const char* const attrTag = "_tag";
const char* const elemAttr = "_attr";
const char* const elemNode = "_node";

class Compiler {
 public:
  explicit Compiler(const char* source) : m_source(source) { intern(""); }

  bool compileDocument(const XMLElement* root, std::vector<uint8_t>& out) {
    for (const XMLAttribute* a = root->FirstAttribute(); a; a = a->Next()) {
      if (isReserved(a->Name()))
        return fail(root, std::string("the document element cannot carry '") + a->Name() + "'");
    }
    std::vector<uint8_t> nodes;
    descfmt::Writer w{nodes};
    w.u32(0);  // tag index of the root node: the empty string
    if (!objectNode(root, w)) return false;
    if (m_pool.size() > descfmt::maxStrings)
      return fail(root, "more than 65,536 distinct strings");
    // String block: offsets, then the texts.
    std::vector<uint8_t> block;
    descfmt::Writer b{block};
    uint32_t offset = static_cast<uint32_t>(4 * m_pool.size());
    for (const std::string& s : m_pool) {
      b.u32(offset);
      offset += static_cast<uint32_t>(s.size() + 1);
    }
    for (const std::string& s : m_pool) {
      block.insert(block.end(), s.begin(), s.end());
      block.push_back(0);
    }
    descfmt::Writer o{out};
    o.u32(static_cast<uint32_t>(m_pool.size()));
    o.u32(static_cast<uint32_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), nodes.begin(), nodes.end());
    return true;
  }

  const std::string& error() const { return m_error; }

 private:
  const char* m_source;
  std::vector<std::string> m_pool;
  std::unordered_map<std::string, uint32_t> m_index;
  std::string m_error;

  static bool isReserved(const char* name) { return name[0] == '_'; }

  bool fail(const XMLNode* at, const std::string& what) {
    if (m_error.empty())
      m_error = std::string(m_source) + ":" + std::to_string(at ? at->GetLineNum() : 0) + ": " + what;
    return false;
  }

  // Index of a string, entered in order of first use.
  uint32_t intern(const std::string& s) {
    auto it = m_index.find(s);
    if (it != m_index.end()) return it->second;
    uint32_t i = static_cast<uint32_t>(m_pool.size());
    m_pool.push_back(s);
    m_index.emplace(s, i);
    return i;
  }

  bool index16(const XMLNode* at, const std::string& s, uint16_t& out) {
    uint32_t i = intern(s);
    if (i > 0xFFFF) return fail(at, "more than 65,536 distinct strings");
    out = static_cast<uint16_t>(i);
    return true;
  }

  // An object node from an element: its plain attributes in document order, then its
  // _attr elements, then its child elements.
  bool objectNode(const XMLElement* e, descfmt::Writer& w) {
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      if (isReserved(a->Name())) continue;  // checked by the caller
      attrs.emplace_back(a->Name(), a->Value());
    }
    std::vector<const XMLElement*> children;
    for (const XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
      if (n->ToComment() || n->ToDeclaration() || n->ToUnknown()) continue;
      if (const tinyxml2::XMLText* t = n->ToText()) {
        for (const char* c = t->Value(); *c; ++c)
          if (!std::strchr(" \t\r\n", *c)) return fail(n, "text content is not allowed");
        continue;
      }
      const XMLElement* c = n->ToElement();
      if (!c) continue;
      if (std::strcmp(c->Name(), elemAttr) == 0) {
        if (!children.empty()) return fail(c, "_attr elements must come before the child elements");
        const char* name = c->Attribute("name");
        const char* value = c->Attribute("value");
        if (!name || !value) return fail(c, "_attr needs the attributes 'name' and 'value'");
        for (const XMLAttribute* a = c->FirstAttribute(); a; a = a->Next())
          if (std::strcmp(a->Name(), "name") && std::strcmp(a->Name(), "value"))
            return fail(c, std::string("_attr takes only 'name' and 'value', not '") + a->Name() + "'");
        if (c->FirstChildElement()) return fail(c, "_attr cannot have child elements");
        attrs.emplace_back(name, value);
        continue;
      }
      children.push_back(c);
    }
    if (attrs.size() > descfmt::maxCount) return fail(e, "more than 65,535 attributes");
    if (children.size() > descfmt::maxCount) return fail(e, "more than 65,535 children");
    w.u8(descfmt::kindObject);
    w.u16(static_cast<uint16_t>(attrs.size()));
    for (const auto& p : attrs) {
      uint16_t n = 0, v = 0;
      if (!index16(e, p.first, n) || !index16(e, p.second, v)) return false;
      w.u16(n);
      w.u16(v);
    }
    w.u16(static_cast<uint16_t>(children.size()));
    for (const XMLElement* c : children)
      if (!childEntry(c, w)) return false;
    return true;
  }

  // A child entry: tag index, name index, then an object node or a template node.
  bool childEntry(const XMLElement* c, descfmt::Writer& w) {
    std::string tag = c->Name();
    const char* tagAttr = c->Attribute(attrTag);
    if (tag == elemNode) {
      if (!tagAttr) return fail(c, "_node needs the attribute '_tag'");
      tag = tagAttr;
    } else if (tagAttr) {
      return fail(c, "'_tag' is allowed on _node elements only");
    } else if (isReserved(tag.c_str())) {
      return fail(c, "unknown reserved element '" + tag + "'");
    }
    for (const XMLAttribute* a = c->FirstAttribute(); a; a = a->Next()) {
      if (!isReserved(a->Name())) continue;
      if (std::strcmp(a->Name(), attrName) && std::strcmp(a->Name(), attrTemplate) && std::strcmp(a->Name(), attrTag))
        return fail(c, std::string("unknown reserved attribute '") + a->Name() + "'");
    }
    const char* name = c->Attribute(attrName);
    uint16_t tagIndex = 0, nameIndex = 0;
    if (!index16(c, tag, tagIndex) || !index16(c, name ? name : "", nameIndex)) return false;
    w.u16(tagIndex);
    w.u16(nameIndex);
    const char* rootTag = c->Attribute(attrTemplate);
    if (!rootTag) return objectNode(c, w);
    uint16_t rootIndex = 0;
    if (!index16(c, rootTag, rootIndex)) return false;
    w.u8(descfmt::kindTemplate);
    w.u16(rootIndex);
    const size_t lengthAt = w.out.size();
    w.u32(0);
    const size_t start = w.out.size();
    w.u32(rootIndex);
    if (!objectNode(c, w)) return false;
    const size_t length = w.out.size() - start;
    if (length > 0xFFFFFFFFu) return fail(c, "template content too large");
    w.patch32(lengthAt, static_cast<uint32_t>(length));
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  tarnotools::openStandardDescriptors();
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarno-descc INPUT.xml OUTPUT\n");
    return 2;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (doc.LoadFile(input) != tinyxml2::XML_SUCCESS) {
    std::fprintf(stderr, "%s:%d: %s\n", input, doc.ErrorLineNum(), doc.ErrorStr());
    return 1;
  }
  const XMLElement* root = doc.RootElement();
  if (!root) {
    std::fprintf(stderr, "%s: no document element\n", input);
    return 1;
  }
  Compiler compiler(input);
  std::vector<uint8_t> bytes;
  if (!compiler.compileDocument(root, bytes)) {
    std::fprintf(stderr, "%s\n", compiler.error().c_str());
    return 1;
  }
  // Written beside the target and renamed, so that a failed run leaves no partial file.
  const std::string temp = std::string(output) + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: cannot create: %s\n", temp.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), output) != 0) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output, std::strerror(errno));
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
