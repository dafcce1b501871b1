// tarno-palc: compiles the compiled-in defaults of the editor palette's settings items
// from their sources, written by the framework's own palette code.
//
//   tarno-palc --cache DESCRIPTION OUTPUT    the palette cache ("ui-palette-cache")
//   tarno-palc --scheme DESCRIPTION OUTPUT   the default colour scheme ("uicolor-palette")
//   tarno-palc --name TEXT OUTPUT            the default scheme name ("uicolor-name")
//
// README.md beside this file describes the sources and what is written.
#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "Core/Objects/CAttrValue.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CPaletteData.h"

namespace {

using tinyxml2::XMLElement;

int usage() {
  std::fprintf(stderr,
               "usage: tarno-palc --cache DESCRIPTION OUTPUT\n"
               "       tarno-palc --scheme DESCRIPTION OUTPUT\n"
               "       tarno-palc --name TEXT OUTPUT\n");
  return 2;
}

int failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::string errorText(bvk::CError* err) {
  const std::string text(bvk::CString::copyNarrow(bvk::CError::toString(err)).c_str());
  bvk::CError::destroy(err);
  return text;
}

// One dynamic colour of the description: its element and the colour it answers with
// (itself, or for a copy the first ancestor colour that is none).
struct Color {
  const XMLElement* element = nullptr;
  const XMLElement* source = nullptr;
};

class Reader {
 public:
  explicit Reader(const char* path) : m_path(path) {}

  // Every "ui:dynamic-color" of the description, run-time templates included, by short
  // name (a later colour of the same name replaces the earlier one, as it does in the
  // palette).
  bool load(std::map<std::string, Color>& colors, std::string& error) {
    if (m_doc.LoadFile(m_path.c_str()) != tinyxml2::XML_SUCCESS) {
      error = m_path + ":" + std::to_string(m_doc.ErrorLineNum()) + ": " + m_doc.ErrorStr();
      return false;
    }
    const XMLElement* root = m_doc.RootElement();
    if (!root) return fail(nullptr, "no document element", error);
    return collect(root, colors, error);
  }

  // The attribute as the object model converts it; absent or "false" values read as
  // the defaults. References in braces are not resolved here and are refused.
  bool number(const XMLElement* e, const char* name, double& out, std::string& error) {
    bvk::CAttrValue v;
    if (!value(e, name, v, error)) return false;
    out = v.toDouble();
    return true;
  }
  bool integer(const XMLElement* e, const char* name, int32_t& out, std::string& error) {
    bvk::CAttrValue v;
    if (!value(e, name, v, error)) return false;
    out = v.toInt();
    return true;
  }
  bool flag(const XMLElement* e, const char* name, bool& out, std::string& error) {
    bvk::CAttrValue v;
    if (!value(e, name, v, error)) return false;
    out = v.toBool();
    return true;
  }
  bool tone(const XMLElement* e, const char* name, uint32_t& out, std::string& error) {
    bvk::CAttrValue v;
    if (!value(e, name, v, error)) return false;
    out = static_cast<uint32_t>(bvk::parseHexColor(v.toText()));
    return true;
  }
  bool fail(const XMLElement* at, const std::string& what, std::string& error) const {
    error = m_path + ":" + std::to_string(at ? at->GetLineNum() : 0) + ": " + what;
    return false;
  }

 private:
  static bool isColor(const XMLElement* e) { return std::strcmp(e->Name(), "ui:dynamic-color") == 0; }

  bool value(const XMLElement* e, const char* name, bvk::CAttrValue& out, std::string& error) {
    const char* text = e->Attribute(name);
    if (!text || !*text || std::strcmp(text, "false") == 0) return true;  // the loader leaves these unset
    if (std::strchr(text, '{'))
      return fail(e, std::string("attribute \"") + name + "\" of a dynamic colour must be a plain value", error);
    out.setText(bvk::CString(text));
    return true;
  }

  bool collect(const XMLElement* parent, std::map<std::string, Color>& colors, std::string& error) {
    for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (isColor(e)) {
        const char* name = e->Attribute("_name");
        if (!name || !*name) return fail(e, "a dynamic colour without a name", error);
        Color c;
        c.element = e;
        c.source = e;
        bool copy = false;
        if (!flag(e, "is-copy-parent-color", copy, error)) return false;
        while (copy) {
          const XMLElement* up = c.source->Parent() ? c.source->Parent()->ToElement() : nullptr;
          if (!up || !isColor(up)) return fail(e, "parent dynamic color not found", error);
          c.source = up;
          if (!flag(up, "is-copy-parent-color", copy, error)) return false;
        }
        if (c.source == e) {
          int32_t size = 0;
          if (!integer(e, "gradient-size", size, error)) return false;
          if (size < 1) return fail(e, std::string("gradient size of \"") + name + "\" not defined", error);
        }
        colors[name] = c;
      }
      if (!collect(e, colors, error)) return false;
    }
    return true;
  }

  std::string m_path;
  tinyxml2::XMLDocument m_doc{true, tinyxml2::PRESERVE_WHITESPACE};
};

// The editable features of a colour that a scheme holds.
bool hasSchemeFeatures(Reader& reader, const XMLElement* e, bool& out, std::string& error) {
  out = false;
  const char* features = e->Attribute("editable-features");
  bool on = true;
  for (const char* p = features ? features : ""; *p; ++p) {
    switch (*p) {
      case '+': on = true; break;
      case '-': on = false; break;
      case 'b':
      case 'c':
      case 'o':
      case 't': out = out || on; break;
      case 'e': break;
      default: return reader.fail(e, "invalid characters in editable-features", error);
    }
  }
  return true;
}

bool buildCache(Reader& reader, const std::map<std::string, Color>& colors, bvk::CColorDataTable& table,
                std::string& error) {
  for (const auto& entry : colors) {
    const XMLElement* e = entry.second.element;
    if (entry.second.source != e) continue;  // copies have no record
    int32_t size = 0;
    bool hoverable = false;
    uint32_t tones[3] = {0, 0, 0};
    double brightness = 0, contrast = 0, opacity = 0, hoverBrightness = 0;
    if (!reader.integer(e, "gradient-size", size, error) || !reader.flag(e, "is-hoverable", hoverable, error) ||
        !reader.tone(e, "tone", tones[0], error) || !reader.tone(e, "tone2", tones[1], error) ||
        !reader.tone(e, "tone3", tones[2], error) || !reader.number(e, "brightness", brightness, error) ||
        !reader.number(e, "contrast", contrast, error) || !reader.number(e, "opacity", opacity, error) ||
        !reader.number(e, "hover-brightness", hoverBrightness, error))
      return false;
    auto* record = new bvk::CDynamicColorData(size, hoverable);
    if (!record || record->entryCount() != size) {
      delete record;
      return reader.fail(e, "out of memory", error);
    }
    record->compute(tones[0], tones[1], tones[2], brightness, contrast, opacity, hoverBrightness);
    bvk::CColorDataTable::Node* node = table.findOrInsert(bvk::CString(entry.first.c_str()));
    if (!node) {
      delete record;
      return reader.fail(e, "out of memory", error);
    }
    node->value = record;
  }
  return true;
}

bool buildScheme(Reader& reader, const std::map<std::string, Color>& colors, bvk::COutputStream& out,
                 std::string& error) {
  if (bvk::CError* err = out.writeUInt32(bvk::CPaletteSchemeReader::version)) {
    error = errorText(err);
    return false;
  }
  for (const auto& entry : colors) {
    const XMLElement* e = entry.second.source;
    bool editable = false;
    if (!hasSchemeFeatures(reader, e, editable, error)) return false;
    if (!editable) continue;
    bvk::CPaletteSchemeRecord record;
    record.name = bvk::CString(entry.first.c_str());
    if (!reader.number(e, "brightness", record.brightness, error) ||
        !reader.number(e, "contrast", record.contrast, error) || !reader.number(e, "opacity", record.opacity, error) ||
        !reader.tone(e, "tone", record.tone, error) || !reader.tone(e, "tone2", record.tone2, error) ||
        !reader.tone(e, "tone3", record.tone3, error))
      return false;
    if (bvk::CError* err = record.write(out)) {
      error = errorText(err);
      return false;
    }
  }
  if (bvk::CError* err = out.writeString(bvk::CString())) {
    error = errorText(err);
    return false;
  }
  return true;
}

// The first line of the text that is neither empty nor a comment ('#'), without its
// surrounding blanks.
bool readName(const char* path, std::string& name, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string(path) + ": cannot read the file";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(" \t\r");
    name = line.substr(first, last - first + 1);
    return true;
  }
  error = std::string(path) + ":1: no name in the file";
  return false;
}

bool writeItem(const char* output, bvk::CWriteSeqBuffer& content, uint32_t tag, std::string& error) {
  bvk::CByteArray bytes;
  content.moveTo(bytes);
  bvk::CWriteSeqBuffer block;
  if (bvk::CError* err = block.writeCompressedData(bytes.data, static_cast<uint32_t>(bytes.size), tag)) {
    error = std::string(output) + ": " + errorText(err);
    return false;
  }
  bvk::CByteArray item;
  block.moveTo(item);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(item.data), item.size);
  if (!out) {
    error = std::string(output) + ": cannot write the file";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string mode = argv[1];
  const char* source = argv[2];
  const char* output = argv[3];
  if (mode != "--cache" && mode != "--scheme" && mode != "--name") return usage();
  std::remove(output);
  std::string error;
  bvk::CWriteSeqBuffer content;
  if (mode == "--name") {
    std::string name;
    if (!readName(source, name, error)) return failure(error);
    if (bvk::CError* err = content.writeString(bvk::CString(name.c_str()))) return failure(errorText(err));
    if (!writeItem(output, content, bvk::CAppData::tagString, error)) return failure(error);
    return 0;
  }
  Reader reader(source);
  std::map<std::string, Color> colors;
  if (!reader.load(colors, error)) return failure(error);
  if (mode == "--scheme") {
    if (!buildScheme(reader, colors, content, error)) return failure(error);
  } else {
    bvk::CColorDataTable table;
    const bool built = buildCache(reader, colors, table, error);
    if (built) bvk::CPaletteCache::write(content, table);
    bvk::CPaletteCache::clear(table);
    if (!built) return failure(error);
  }
  if (!writeItem(output, content, bvk::CAppData::tagData, error)) return failure(error);
  return 0;
}
