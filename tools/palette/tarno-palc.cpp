// tarno-palc: compiles the compiled-in defaults of the editor palette's settings items
// from their sources, written by the framework's own palette code.
//
//   tarno-palc --cache DESCRIPTION OUTPUT    the palette cache ("ui-palette-cache")
//   tarno-palc --scheme DESCRIPTION OUTPUT   the default colour scheme ("uicolor-palette")
//   tarno-palc --name TEXT OUTPUT            the default scheme name ("uicolor-name")
//   tarno-palc --schemes DESCRIPTION SCHEMES OUTPUT
//                                            the colour-scheme presets as preset-list text
//
// README.md beside this file describes the sources and what is written.
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Objects/CAttrValue.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CAppData.h"
#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"
#include "Graphics/CColor.h"
#include "UI/Styles/CDynamicColorData.h"
#include "UI/Styles/CPaletteData.h"
#include "tools/StandardDescriptors.h"

namespace {

using tinyxml2::XMLElement;

int usage() {
  std::fprintf(stderr,
               "usage: tarno-palc --cache DESCRIPTION OUTPUT\n"
               "       tarno-palc --scheme DESCRIPTION OUTPUT\n"
               "       tarno-palc --name TEXT OUTPUT\n"
               "       tarno-palc --schemes DESCRIPTION SCHEMES OUTPUT\n");
  return 2;
}

int failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// The sources' text is UTF-8, as the description compiler takes it: it is decoded where it
// becomes the framework's text and encoded where it is compared with the sources again,
// so that every name reaches the compiled items as the editor reads it from the
// description.
bvk::CString frameworkText(const std::string& text) { return bvk::CString::fromUtf8(text.c_str()); }

std::string errorText(bvk::CError* err) {
  const std::string text = bvk::utf8String(bvk::CError::toString(err));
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
    out.setText(bvk::CString::fromUtf8(text));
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

// The scheme record of a colour (name and its source element): editable tells whether
// the colour has one; false with the error when its features or values are invalid.
bool schemeRecordOf(Reader& reader, const std::string& name, const XMLElement* e, bool& editable,
                    bvk::CPaletteSchemeRecord& record, std::string& error) {
  if (!hasSchemeFeatures(reader, e, editable, error)) return false;
  if (!editable) return true;
  record.name = frameworkText(name);
  return reader.number(e, "brightness", record.brightness, error) &&
         reader.number(e, "contrast", record.contrast, error) && reader.number(e, "opacity", record.opacity, error) &&
         reader.tone(e, "tone", record.tone, error) && reader.tone(e, "tone2", record.tone2, error) &&
         reader.tone(e, "tone3", record.tone3, error);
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
    bvk::CColorDataTable::Node* node = table.findOrInsert(frameworkText(entry.first));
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
    bool editable = false;
    bvk::CPaletteSchemeRecord record;
    if (!schemeRecordOf(reader, entry.first, entry.second.source, editable, record, error)) return false;
    if (!editable) continue;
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

// ---- colour schemes ---------------------------------------------------------------------------

// The schemes text: the colour classes with their base colours, the light column and
// the schemes (README.md).
struct SchemeSpec {
  std::string name;
  bool light = false, soft = false;
  std::map<std::string, uint32_t> classTones;  // class -> the scheme's tone of it
  int line = 0;
};

struct SchemeSource {
  std::map<std::string, std::string> bases;       // class -> base colour
  std::map<std::string, std::string> classOf;     // colour -> class
  std::map<std::string, int> lineOf;              // colour -> line of its class or light entry
  std::map<std::string, std::vector<uint32_t>> light;  // colour -> tones in light schemes
  std::map<std::string, double> lightOpacity;          // colour -> opacity in light schemes
  std::vector<SchemeSpec> schemes;
};

bool parseTone(const std::string& text, uint32_t& out) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
  return true;
}

bool readSchemes(const char* path, SchemeSource& src, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string(path) + ": cannot read the file";
    return false;
  }
  std::string text;
  int number = 0;
  auto bad = [&](const std::string& what) {
    error = std::string(path) + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  std::set<std::string> names;
  while (std::getline(in, text)) {
    ++number;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream ws(text);
    std::vector<std::string> w;
    for (std::string x; ws >> x;) w.push_back(x);
    if (w.empty()) continue;
    if (w[0] == "base") {
      if (w.size() != 3) return bad("base takes a class and a colour");
      src.bases[w[1]] = w[2];
    } else if (w[0] == "class") {
      if (w.size() < 3) return bad("class takes a class and colours");
      for (size_t i = 2; i < w.size(); ++i) {
        if (src.classOf.count(w[i])) return bad("colour \"" + w[i] + "\" is in two classes");
        src.classOf[w[i]] = w[1];
        src.lineOf[w[i]] = number;
      }
    } else if (w[0] == "light") {
      if (w.size() < 3 || w.size() > 6) return bad("light takes a colour, one to three tones and an opacity");
      std::vector<uint32_t> tones;
      for (size_t i = 2; i < w.size(); ++i) {
        if (w[i].compare(0, 8, "opacity=") == 0) {
          char* end = nullptr;
          const double o = std::strtod(w[i].c_str() + 8, &end);
          if (!end || *end || !(o >= 0.0 && o <= 1.0)) return bad("bad opacity '" + w[i] + "'");
          src.lightOpacity[w[1]] = o;
          if (!src.lineOf.count(w[1])) src.lineOf[w[1]] = number;
          continue;
        }
        if (tones.size() == 3) return bad("light takes at most three tones");
        uint32_t t = 0;
        if (!parseTone(w[i], t)) return bad("bad tone '" + w[i] + "'");
        tones.push_back(t);
      }
      src.light[w[1]] = tones;
      if (!src.lineOf.count(w[1])) src.lineOf[w[1]] = number;
    } else if (w[0] == "scheme") {
      SchemeSpec spec;
      spec.line = number;
      size_t i = 1;
      for (; i < w.size() && w[i] != ":"; ++i) {
        const size_t eq = w[i].find('=');
        if (w[i] == "dark") {
          spec.light = false;
        } else if (w[i] == "light") {
          spec.light = true;
        } else if (w[i] == "soft") {
          spec.soft = true;
        } else if (eq != std::string::npos) {
          uint32_t t = 0;
          if (!parseTone(w[i].substr(eq + 1), t)) return bad("bad tone in '" + w[i] + "'");
          spec.classTones[w[i].substr(0, eq)] = t;
        } else {
          return bad("unknown scheme option '" + w[i] + "'");
        }
      }
      for (++i; i < w.size(); ++i) spec.name += (spec.name.empty() ? "" : " ") + w[i];
      if (spec.name.empty()) return bad("a scheme needs ': NAME' at the end");
      if (!names.insert(spec.name).second) return bad("scheme \"" + spec.name + "\" is defined twice");
      src.schemes.push_back(spec);
    } else {
      return bad("unknown command '" + w[0] + "'");
    }
  }
  for (const SchemeSpec& s : src.schemes)
    for (const auto& ct : s.classTones)
      if (!src.bases.count(ct.first)) {
        number = s.line;
        return bad("class \"" + ct.first + "\" has no base colour");
      }
  if (src.schemes.empty()) {
    number = 0;
    return bad("no scheme in the file");
  }
  return true;
}

// The tone with the lightness offset it has from the base, in the hue and chroma of
// the target.
uint32_t shiftTone(uint32_t tone, uint32_t base, uint32_t target) {
  if (tone == 0xFFFFFFFFu) return tone;
  auto lab = [](uint32_t t, bvk::CColorLab& out) {
    const double rgb[3] = {static_cast<double>((t >> 16) & 255), static_cast<double>((t >> 8) & 255),
                           static_cast<double>(t & 255)};
    bvk::CColor::rgbToLab(rgb, out);
  };
  bvk::CColorLab lt, lb, lg;
  lab(tone, lt);
  lab(base, lb);
  lab(target, lg);
  bvk::CColorLab out{lg.L + (lt.L - lb.L), lg.a, lg.b};
  if (out.L < 0) out.L = 0;
  if (out.L > 100) out.L = 100;
  double rgb[3];
  bvk::CColor::labToRgb(out, rgb);
  uint32_t result = 0;
  for (double c : rgb) {
    const long v = std::lround(c);
    result = (result << 8) | static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
  return result;
}

bool buildSchemes(Reader& reader, const std::map<std::string, Color>& colors, const char* schemesPath,
                  std::string& text, std::string& error) {
  SchemeSource src;
  if (!readSchemes(schemesPath, src, error)) return false;
  // The records of the description (the dark column) and of the light column.
  std::vector<bvk::CPaletteSchemeRecord> dark, light;
  for (const auto& entry : colors) {
    bool editable = false;
    bvk::CPaletteSchemeRecord record;
    if (!schemeRecordOf(reader, entry.first, entry.second.source, editable, record, error)) return false;
    if (!editable) continue;
    dark.push_back(record);
    const auto l = src.light.find(entry.first);
    if (l != src.light.end()) {
      uint32_t* tones[3] = {&record.tone, &record.tone2, &record.tone3};
      for (size_t i = 0; i < l->second.size(); ++i) *tones[i] = l->second[i];
    }
    const auto o = src.lightOpacity.find(entry.first);
    if (o != src.lightOpacity.end()) record.opacity = o->second;
    light.push_back(record);
  }
  for (const auto& c : src.lineOf)
    if (!colors.count(c.first)) {
      error = std::string(schemesPath) + ":" + std::to_string(c.second) + ": colour \"" + c.first +
              "\" is not in the description";
      return false;
    }
  auto baseTone = [&](const std::vector<bvk::CPaletteSchemeRecord>& column, const std::string& cls, uint32_t& out) {
    const std::string& name = src.bases[cls];
    for (const auto& r : column)
      if (bvk::utf8String(r.name) == name) {
        out = r.tone;
        return true;
      }
    return false;
  };
  std::ostringstream out;
  out << "# Generated by tarno-palc from the editor's description and " << schemesPath << ".\n"
      << "kind list\n\ndef-prefix audio.modMain.uicolor-params.\n";
  for (const SchemeSpec& spec : src.schemes) {
    const std::vector<bvk::CPaletteSchemeRecord>& column = spec.light ? light : dark;
    std::map<std::string, uint32_t> bases;
    for (const auto& ct : spec.classTones) {
      uint32_t b = 0;
      if (!baseTone(column, ct.first, b)) {
        error = std::string(schemesPath) + ":" + std::to_string(spec.line) + ": base colour of class \"" +
                ct.first + "\" is not an editable colour of the description";
        return false;
      }
      bases[ct.first] = b;
    }
    bvk::CWriteSeqBuffer blob;
    if (bvk::CError* err = blob.writeUInt32(bvk::CPaletteSchemeReader::version)) {
      error = errorText(err);
      return false;
    }
    for (bvk::CPaletteSchemeRecord record : column) {
      const auto cls = src.classOf.find(bvk::utf8String(record.name));
      if (cls != src.classOf.end()) {
        const auto target = spec.classTones.find(cls->second);
        if (target != spec.classTones.end()) {
          const uint32_t b = bases[cls->second];
          record.tone = shiftTone(record.tone, b, target->second);
          record.tone2 = shiftTone(record.tone2, b, target->second);
          record.tone3 = shiftTone(record.tone3, b, target->second);
        }
      }
      if (spec.soft) record.contrast *= 0.8;
      if (bvk::CError* err = record.write(blob)) {
        error = errorText(err);
        return false;
      }
    }
    if (bvk::CError* err = blob.writeString(bvk::CString())) {
      error = errorText(err);
      return false;
    }
    bvk::CByteArray bytes;
    blob.moveTo(bytes);
    out << "\npreset \"BKUS:" << spec.name << "\"\n  mode-name str  \"" << spec.name << "\"\n  palette   raw  hex:";
    static const char digits[] = "0123456789abcdef";
    for (int32_t i = 0; i < bytes.size; ++i) {
      if (i > 0 && i % 48 == 0) out << "\\\n      ";
      out << digits[bytes.data[i] >> 4] << digits[bytes.data[i] & 15];
    }
    out << "\n";
  }
  text = out.str();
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
  tarnotools::openStandardDescriptors();
  if (argc == 5 && std::string(argv[1]) == "--schemes") {
    std::remove(argv[4]);
    Reader reader(argv[2]);
    std::map<std::string, Color> colors;
    std::string error, text;
    if (!reader.load(colors, error) || !buildSchemes(reader, colors, argv[3], text, error)) return failure(error);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return failure(std::string(argv[4]) + ": cannot write the file");
    return 0;
  }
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
    if (bvk::CError* err = content.writeString(frameworkText(name))) return failure(errorText(err));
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
