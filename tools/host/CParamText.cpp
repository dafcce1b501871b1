#include "tools/host/CParamText.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Core/System/CError.h"
#include "Core/Text/CString.h"

namespace bvk::host {

namespace {

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A number as texts show it: sign, digits with an optional point and exponent, an
// optional "k" (thousands), then an optional unit after blanks. decimals counts the
// digits after the point; unit is what follows the number, trimmed.
struct CShownNumber {
  double value = 0.0;
  int decimals = 0;
  bool thousands = false;
  std::string unit;
};

bool readNumber(const std::string& text, CShownNumber& out) {
  const std::string t = trimmed(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t digitsFrom = i;
  bool point = false, digits = false;
  int decimals = 0;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) {
      digits = true;
      if (point) ++decimals;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits || i == digitsFrom) return false;
  // An exponent ("1e1", "2.5E-1") when digits follow it.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) {
      while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) ++j;
      i = j;
    }
  }
  char* end = nullptr;
  const std::string number = t.substr(0, i);
  out.value = std::strtod(number.c_str(), &end);
  if (!end || *end != 0 || !std::isfinite(out.value)) return false;
  out.decimals = decimals;
  out.thousands = i < t.size() && t[i] == 'k';
  if (out.thousands) {
    out.value *= 1000.0;
    ++i;
  }
  // A unit must be set off from the number (by a blank, or be "%") or follow a "k".
  const std::string rest = t.substr(i);
  if (!rest.empty() && !out.thousands && !std::isspace(static_cast<unsigned char>(rest[0])) && rest[0] != '%' &&
      !std::isalpha(static_cast<unsigned char>(rest[0])))
    return false;
  out.unit = trimmed(rest);
  return true;
}

bool isInteger(const std::string& text, int64_t& out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (!end || *end != 0) return false;
  out = v;
  return true;
}

bool infoById(const CPluginInstance& p, uint32_t id, CParamInfo& info) {
  for (int32_t i = 0; i < p.paramCount(); ++i)
    if (p.paramInfo(i, info) && info.id == id) return true;
  return false;
}

CString text(const std::string& s) { return CString::fromUtf8(s.c_str()); }

std::string joined(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) out += (out.empty() ? "" : ", ") + e;
  return out;
}

// A number written with a decimal comma ("12,5", "-0,25 dB"): digits, one comma, digits.
bool hasDecimalComma(const std::string& t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t from = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  if (i == from || i >= t.size() || t[i] != ',') return false;
  return i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1]));
}

// Units a number may be written in: kinds of quantity, each unit with its size in the
// kind's base unit. A number in one unit of a kind sets a parameter shown in another.
struct CUnit {
  const char* name;
  int kind;  // 1 time, 2 frequency, 3 level, 4 share, 5 width
  double size;
};
constexpr CUnit units[] = {{"s", 1, 1.0},        {"sec", 1, 1.0},       {"ms", 1, 1e-3},     {"msec", 1, 1e-3},
                           {"us", 1, 1e-6},      {"Hz", 2, 1.0},        {"kHz", 2, 1e3},     {"dB", 3, 1.0},
                           {"%", 4, 1.0},        {"oct", 5, 1.0},       {"octave", 5, 1.0},  {"octaves", 5, 1.0}};

const CUnit* unitNamed(const std::string& name) {
  for (const CUnit& u : units)
    if (sameIgnoringCase(name, u.name)) return &u;
  return nullptr;
}

// A number as a plain text that reads back as the same value.
std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// The text with a leading minus sign (U+2212) as an ASCII one.
std::string asciiMinus(const std::string& t) {
  static const char minus[] = "\xE2\x88\x92";
  return t.compare(0, 3, minus) == 0 ? "-" + t.substr(3) : t;
}

// What a number parameter takes, for messages: "a number from 0.0 to 48.0 dB".
std::string expectedNumber(const CPluginInstance& plugin, const CParamInfo& info) {
  std::string lo, hi;
  plugin.paramText(info.id, 0.0, lo);
  plugin.paramText(info.id, 1.0, hi);
  const std::string unit = trimmed(info.units);
  return "a number from " + trimmed(lo) + " to " + trimmed(hi) + (unit.empty() ? "" : " " + unit);
}

// Samples over the range when a parameter shows names without saying its steps.
constexpr int listProbeSteps = 1024;
constexpr size_t maxListEntries = 64;

}  // namespace

bool listEntries(const CPluginInstance& plugin, uint32_t id, std::vector<CListEntry>& entries) {
  entries.clear();
  CParamInfo info;
  if (!infoById(plugin, id, info)) return false;
  if (info.stepCount > 0) {
    for (int32_t k = 0; k <= info.stepCount; ++k) {
      const double v = static_cast<double>(k) / info.stepCount;
      std::string shown;
      plugin.paramText(id, v, shown);
      entries.push_back({trimmed(shown), v});
    }
    // Steps all shown as numbers are values, not names.
    CShownNumber n;
    for (const CListEntry& e : entries)
      if (!readNumber(e.name, n)) return true;
    entries.clear();
    return false;
  }
  // Shown by names: every text over the range is a name, not a number. The ends and the
  // middle answer that for most parameters before the whole range is walked.
  CShownNumber n;
  for (double v : {0.0, 0.5, 1.0}) {
    std::string shown;
    if (!plugin.paramText(id, v, shown) || readNumber(shown, n) || trimmed(shown).empty()) return false;
  }
  std::vector<std::pair<int, int>> runs;  // first and last sample of each name
  std::vector<std::string> names;
  for (int i = 0; i <= listProbeSteps; ++i) {
    std::string shown;
    plugin.paramText(id, static_cast<double>(i) / listProbeSteps, shown);
    shown = trimmed(shown);
    if (shown.empty() || readNumber(shown, n)) return false;
    if (!names.empty() && names.back() == shown) {
      runs.back().second = i;
      continue;
    }
    for (const std::string& seen : names)
      if (seen == shown) return false;  // a name that comes back is no list
    if (names.size() == maxListEntries) return false;
    names.push_back(shown);
    runs.emplace_back(i, i);
  }
  // Each name's value: the plug-in's own reading of the name when it shows that name
  // again, else the middle of the name's samples.
  for (size_t k = 0; k < names.size(); ++k) {
    double v = 0.0;
    std::string back;
    if (!plugin.parseParamText(id, names[k].c_str(), v) || !plugin.paramText(id, v, back) || trimmed(back) != names[k])
      v = 0.5 * (runs[k].first + runs[k].second) / listProbeSteps;
    entries.push_back({names[k], v});
  }
  return true;
}

[[nodiscard]] CError* valueFromText(const CPluginInstance& plugin, uint32_t id, const std::string& asked, double& normalised) {
  CParamInfo info;
  if (!infoById(plugin, id, info))
    return BVK_ERR(nullptr, "@bvkstr_CParamText_valueFromText_Id %1 has no parameter with the id %2.",
                   text(plugin.name()), CString::fromInt64(id));
  const std::string given = asciiMinus(trimmed(asked));

  // A list: one of its entries by name, by its number, or by a unique start of a name;
  // then a name that the plug-in reads as one of its entries ("External" for "Ext").
  std::vector<CListEntry> entries;
  if (listEntries(plugin, id, entries) && !entries.empty()) {
    const std::string& t = given;
    std::vector<std::string> started;  // the entries an ambiguous start matches
    for (int pass = 0; pass < 3; ++pass) {
      int32_t found = -1, matches = 0;
      for (size_t k = 0; k < entries.size(); ++k) {
        const std::string& e = entries[k].name;
        const bool match = pass == 0   ? e == t
                           : pass == 1 ? sameIgnoringCase(e, t)
                                       : !t.empty() && e.size() > t.size() && strncasecmp(e.c_str(), t.c_str(), t.size()) == 0;
        if (match && matches++ == 0) found = static_cast<int32_t>(k);
        if (match && pass == 2) started.push_back(e);
      }
      if (matches == 1 || (matches > 1 && pass < 2)) {
        normalised = entries[static_cast<size_t>(found)].value;
        return nullptr;
      }
      int64_t k = 0;
      if (pass == 1 && isInteger(t, k) && k >= 0 && k < static_cast<int64_t>(entries.size())) {
        normalised = entries[static_cast<size_t>(k)].value;
        return nullptr;
      }
    }
    CShownNumber n;
    double v = 0.0;
    std::string shown;
    if (!t.empty() && !readNumber(t, n) && plugin.parseParamText(id, t.c_str(), v) && plugin.paramText(id, v, shown) &&
        (shown = trimmed(shown)).size() < t.size() && strncasecmp(shown.c_str(), t.c_str(), shown.size()) == 0)
      for (const CListEntry& e : entries)
        if (e.name == shown) {
          normalised = e.value;
          return nullptr;
        }
    std::vector<std::string> names;
    for (const CListEntry& e : entries) names.push_back(e.name);
    if (started.size() > 1) {
      const std::string last = started.back();
      started.pop_back();
      return BVK_ERR(nullptr,
                     "@bvkstr_CParamText_valueFromText_Ambiguous %1 does not take \"%2\": it is the start of %3; "
                     "expected one of: %4 (or their numbers, 0 to %5).",
                     text(info.title), text(t), text(joined(started) + " and " + last), text(joined(names)),
                     CString::fromInt64(static_cast<int64_t>(entries.size()) - 1));
    }
    return BVK_ERR(nullptr,
                   "@bvkstr_CParamText_valueFromText_List %1 does not take \"%2\"; expected one of: %3 (or their "
                   "numbers, 0 to %4).",
                   text(info.title), text(t), text(joined(names)),
                   CString::fromInt64(static_cast<int64_t>(entries.size()) - 1));
  }

  const std::string expected = expectedNumber(plugin, info);
  if (hasDecimalComma(given)) {
    std::string point = given;
    point[point.find(',')] = '.';
    return BVK_ERR(nullptr,
                   "@bvkstr_CParamText_valueFromText_Comma %1 does not take \"%2\": write the number with a decimal "
                   "point, as in \"%3\".",
                   text(info.title), text(given), text(point));
  }

  // A number with a unit: in the parameter's own unit or another of its kind ("0.5 s"
  // and "500ms" for a time shown in milliseconds, "2 kHz" for a frequency in hertz, "1.00k
  // Hz" as the parameter shows it), the number in its own unit goes on.
  std::string t = given;
  CShownNumber withUnit;
  if (readNumber(given, withUnit) && !withUnit.unit.empty()) {
    const CUnit* from = unitNamed(withUnit.unit);
    const CUnit* own = unitNamed(trimmed(info.units));
    if (sameIgnoringCase(withUnit.unit, trimmed(info.units))) {
      t = numberText(withUnit.value);
    } else if (from && own && from->kind == own->kind) {
      t = numberText(withUnit.value * from->size / own->size);
    } else if (from && own) {
      return BVK_ERR(nullptr, "@bvkstr_CParamText_valueFromText_Unit %1 does not take \"%2\" (its unit is %3); expected %4.",
                     text(info.title), text(given), text(trimmed(info.units)), text(expected));
    }
  }

  // Through the plug-in, then back.
  double v = 0.0;
  std::string shown;
  if (!plugin.parseParamText(id, t.c_str(), v) || !plugin.paramText(id, v, shown))
    return BVK_ERR(nullptr, "@bvkstr_CParamText_valueFromText_Parse %1 does not take \"%2\"; expected %3.",
                   text(info.title), text(given), text(expected));
  if (sameIgnoringCase(trimmed(shown), t)) {
    normalised = v;
    return nullptr;
  }
  // A value that the plug-in shows by name, given by another of its names: the plug-in
  // took the text when it reads it otherwise than a text that names nothing, or when the
  // name it shows is the start of the text. (Numbers are left to the tests below: the
  // plug-in clamps them.)
  CShownNumber a, s;
  if (!readNumber(shown, s) && !readNumber(t, a)) {
    double nothing = 0.0;
    const bool known = plugin.parseParamText(id, "\x7f", nothing) && nothing != v;
    if (known || (shown.size() < t.size() && strncasecmp(shown.c_str(), t.c_str(), shown.size()) == 0)) {
      normalised = v;
      return nullptr;
    }
  }
  if (readNumber(t, a) && readNumber(shown, s) &&
      (a.unit.empty() || sameIgnoringCase(a.unit, s.unit) || sameIgnoringCase(a.unit, info.units))) {
    const double tolerance = 0.5 * std::pow(10.0, -s.decimals) * (s.thousands ? 1000.0 : 1.0) + 1e-9 * std::fabs(s.value);
    if (std::fabs(a.value - s.value) <= tolerance) {
      normalised = v;
      return nullptr;
    }
    if (v <= 0.0 || v >= 1.0) {
      std::string lo, hi;
      plugin.paramText(id, 0.0, lo);
      plugin.paramText(id, 1.0, hi);
      const std::string unit = info.units.empty() ? "" : " " + info.units;
      return BVK_ERR(nullptr, "@bvkstr_CParamText_valueFromText_Range %1 is outside the range of %2 (%3 to %4).",
                     text(given), text(info.title), text(lo + unit), text(hi + unit));
    }
  }
  return BVK_ERR(nullptr,
                 "@bvkstr_CParamText_valueFromText_Text %1 does not take \"%2\" (it reads it as \"%3\"); expected %4.",
                 text(info.title), text(given), text(trimmed(shown)), text(expected));
}

bool programList(const CPluginInstance& plugin, uint32_t& id, std::vector<std::string>& names) {
  names.clear();
  for (int32_t i = 0; i < plugin.paramCount(); ++i) {
    CParamInfo info;
    if (!plugin.paramInfo(i, info) || !info.programChange || info.stepCount < 1) continue;
    id = info.id;
    for (int32_t k = 0; k <= info.stepCount; ++k) {
      std::string name;
      plugin.paramText(id, static_cast<double>(k) / info.stepCount, name);
      names.push_back(name);
    }
    return true;
  }
  return false;
}

[[nodiscard]] CError* programValue(const CPluginInstance& plugin, const std::string& name, uint32_t& id, double& normalised) {
  std::vector<std::string> names;
  if (!programList(plugin, id, names))
    return BVK_ERR(nullptr, "@bvkstr_CParamText_programValue_None %1 has no program list.", text(plugin.name()));
  const std::string t = trimmed(name);
  const double last = static_cast<double>(names.size() - 1);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t k = 0; k < names.size(); ++k)
      if (pass == 0 ? names[k] == t : sameIgnoringCase(names[k], t)) {
        normalised = static_cast<double>(k) / last;
        return nullptr;
      }
  int64_t k = 0;
  if (isInteger(t, k) && k >= 0 && k < static_cast<int64_t>(names.size())) {
    normalised = static_cast<double>(k) / last;
    return nullptr;
  }
  return BVK_ERR(nullptr,
                 "@bvkstr_CParamText_programValue_Name %1 has no program \"%2\" (its programs are 0 to %3: see --list).",
                 text(plugin.name()), text(t), CString::fromInt64(static_cast<int64_t>(names.size()) - 1));
}

}  // namespace bvk::host
