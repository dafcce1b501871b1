// Stream form to text form. Each value is printed readably when its printed text
// encodes back to exactly its bytes, else as a blob.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioPreset.h"
#include "BankText.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/System/CError.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringUtf8.h"

namespace banktext {

namespace {

// Hex digits per printed line of a long hex token (continued with '\').
constexpr size_t hexChunk = 128;

uint32_t u32At(const Bytes& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Long hex tokens of a values text cut into continued lines after every chunk of
// digits (the continuation joins them again); quoted texts are left alone.
std::string wrapHexTokens(const std::string& values, const std::string& indent) {
  std::string out;
  bool inQuote = false;
  for (size_t k = 0; k < values.size();) {
    const char c = values[k];
    if (inQuote) {
      out += c;
      if (c == '\\' && k + 1 < values.size()) out += values[++k];
      else if (c == '"') inQuote = false;
      ++k;
      continue;
    }
    if (c == '"') {
      inQuote = true;
      out += c;
      ++k;
      continue;
    }
    if (values.compare(k, 4, "hex:") != 0) {
      out += c;
      ++k;
      continue;
    }
    out += "hex:";
    k += 4;
    size_t digits = 0;
    while (k < values.size() && std::isxdigit(static_cast<unsigned char>(values[k]))) {
      if (digits > 0 && digits % hexChunk == 0) out += "\\\n" + indent;
      out += values[k++];
      ++digits;
    }
  }
  return out;
}

// One value read back: its definition path and the values in the text form.
struct Readable {
  std::string path;
  ValueType type;
  std::string values;
};

// The value bytes as path + storage image whose values print in the text form.
bool readValue(const Bytes& bytes, Readable& out) {
  bvk::CMemoryReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  bvk::CString path;
  if (bvk::CError* err = reader.readString(path)) {
    bvk::CError::destroy(err);
    return false;
  }
  int64_t at = 0;
  bvk::CError::destroy(reader.getPosition(at));
  const auto header = static_cast<size_t>(at);
  const uint32_t version = u32At(bytes, header);
  const uint32_t esize = u32At(bytes, header + 4);
  const uint32_t dtype = u32At(bytes, header + 8);
  if (header + 12 > bytes.size() || version != bvk::CAudioParamStorage::imageVersion || dtype > 2 || esize < 1 ||
      (dtype != 0 && esize != 1) || !parseValueType(dtype == 1 ? "str" : dtype == 2 ? "raw" : "num" + std::to_string(esize),
                                                    out.type))
    return false;
  bvk::CAudioParamStorage storage;
  storage.setFormat(static_cast<int32_t>(esize), static_cast<int32_t>(dtype), false, false);
  if (bvk::CError* err = storage.load(reader)) {
    bvk::CError::destroy(err);
    return false;
  }
  out.path = bvk::utf8String(path);
  out.values.clear();
  for (int32_t g = 0; g < storage.getGroupCount(); ++g) {
    if (g > 0) out.values += "; ";
    const int32_t n = storage.getElementCount(g);
    if (n == 0) {
      out.values += "-";
      continue;
    }
    const double* v = storage.getGroupValues(g);
    for (int32_t e = 0; e < n; ++e) {
      if (e > 0) out.values += ", ";
      for (int32_t c = 0; c < storage.elementSize; ++c) {
        if (c > 0) out.values += " ";
        const double x = v[static_cast<int64_t>(e) * storage.elementSize + c];
        if (dtype == 0) {
          out.values += formatNumber(x);
          continue;
        }
        const bvk::CAudioParamDataItem* item = storage.data.findItem(bvk::paramDataIdOf(x));
        if (!item || item->getType() != static_cast<uint32_t>(dtype)) return false;
        if (dtype == 1) {
          out.values += quote(bvk::utf8String(static_cast<const bvk::CAudioParamDataItemString*>(item)->text));
        } else {
          const bvk::CByteArray& raw = static_cast<const bvk::CAudioParamDataItemRaw*>(item)->bytes;
          out.values += formatHex(raw.data, static_cast<size_t>(raw.size));
        }
      }
    }
  }
  return true;
}

// The indented key, padded to the key column's width.
std::string keyColumn(const std::string& key, size_t width) {
  std::string line = "  " + tokenText(key);
  line.append(std::max<size_t>(1, width + 4 - std::min(line.size(), width + 4)), ' ');
  return line;
}

class Printer {
 public:
  void preset(const bvk::CAudioPreset& p) {
    using Node = bvk::CAudioPreset::ValueMap::Node;
    // The definition prefix that most entries of this preset share.
    std::map<std::string, int> votes;
    std::string best;
    int bestVotes = 0;
    struct Entry {
      std::string key;
      const Bytes* bytes;
      Readable value;
      bool readable;
    };
    std::vector<Bytes> copies;
    std::vector<Entry> entries;
    copies.reserve(static_cast<size_t>(p.values.count));
    const std::string indent = "      ";
    for (Node* n = p.values.first(); n; n = bvk::CAudioPreset::ValueMap::next(n)) {
      copies.emplace_back(n->value.data, n->value.data + n->value.size);
      Entry e{bvk::utf8String(n->key), &copies.back(), Readable(), false};
      e.readable = readValue(*e.bytes, e.value);
      if (e.readable && e.value.path.size() >= e.key.size() &&
          e.value.path.compare(e.value.path.size() - e.key.size(), e.key.size(), e.key) == 0) {
        const std::string prefix = e.value.path.substr(0, e.value.path.size() - e.key.size());
        const int v = ++votes[prefix];
        if (v > bestVotes) bestVotes = v, best = prefix;
      }
      entries.push_back(std::move(e));
    }
    if (bestVotes > 0 && best != m_prefix) {
      m_prefix = best;
      m_text += "def-prefix " + (m_prefix.empty() ? std::string("\"\"") : tokenText(m_prefix)) + "\n\n";
    }
    m_text += "preset " + quote(bvk::utf8String(p.name)) + "\n";
    size_t width = 0;
    for (const Entry& e : entries) width = std::max(width, tokenText(e.key).size());
    if (width > 40) width = 40;
    for (const Entry& e : entries) {
      std::string line = keyColumn(e.key, width);
      std::string type, values;
      bool printed = false;
      if (e.readable) {
        if (e.value.path != m_prefix + e.key) line += "@" + tokenText(e.value.path) + " ";
        type = valueTypeName(e.value.type);
        values = e.value.values;
        // Only what encodes back to the same bytes is printed this way.
        Bytes back;
        std::string ignored;
        printed = encodeValue(e.value.path, e.value.type, values, back, ignored) && back == *e.bytes;
      }
      if (!printed) {
        line = keyColumn(e.key, width);
        type = "blob";
        values = formatHex(e.bytes->data(), e.bytes->size());
      }
      line += type;
      values = wrapHexTokens(values, indent);
      if (!values.empty()) line += std::string(std::max<size_t>(1, 5 - std::min<size_t>(type.size(), 5)), ' ') + values;
      m_text += line + "\n";
    }
  }

  std::string m_text;
  std::string m_prefix;
};

}  // namespace

bool dumpContent(Kind kind, const Bytes& content, std::string& text, bool& exact, std::string& error) {
  bvk::CMemoryReader reader(content.data(), static_cast<int32_t>(content.size()));
  bvk::CAudioPresetBank bank;
  int32_t flag = 1;
  bvk::CError* err = nullptr;
  if (kind == Kind::preset) {
    bvk::CAudioPreset* p = bvk::CAudioPresetBank::addPreset(bank.presets);
    err = p->load(reader);
  } else if (kind == Kind::list) {
    err = bank.loadList(reader, flag);
  } else {
    err = bank.load(reader);
  }
  if (err) {
    error = takeErrorText(err);
    return false;
  }
  Printer out;
  out.m_text = std::string("kind ") + kindName(kind) + "\n";
  if (kind == Kind::list && flag != 1) out.m_text += "list-flag " + std::to_string(flag) + "\n";
  if (kind != Kind::preset && !bank.name.isEmpty()) out.m_text += "name " + quote(bvk::utf8String(bank.name)) + "\n";
  for (int32_t i = 0; i < bank.getCount(); ++i) {
    out.m_text += "\n";
    out.preset(*bank.getPreset(i));
  }
  // The text must give back the bytes it was printed from.
  Kind backKind = kind;
  Bytes back;
  std::string ignored;
  exact = compileText(out.m_text, "dump", &kind, backKind, back, ignored) && back == content;
  text = exact ? "# Dumped by tarno-bankc; compiles back to the same bytes.\n"
               : "# Dumped by tarno-bankc from input out of the canonical order; compiles to other bytes.\n";
  text += out.m_text;
  return true;
}

}  // namespace banktext
