// Attribute values: type inference, the conversion table and the attribute map.
#include "Core/Objects/CAttrValue.h"

#include <cmath>
#include <cstring>

namespace bvk {

namespace {

// Rounds half away from zero.
double attrRoundHalfAway(double v) { return v < 0.0 ? -std::floor(0.5 - v) : std::floor(v + 0.5); }

// The conversion table: one function per target form, switching on the source type.
// Each writes the target form of the value and reports success; the form of the
// value's own type is never asked for.
struct CAttrTypeTable {
  static bool toBool(CAttrValue& v) {
    switch (v.type) {
      case CAttrValue::typeDouble:
        v.boolForm = (v.doubleForm <= -0.5 || v.doubleForm >= 0.5) ? 1 : 0;
        return true;
      case CAttrValue::typeInt:
        v.boolForm = v.intForm != 0 ? 1 : 0;
        return true;
      case CAttrValue::typeString: {
        bool ok = false;
        const bool b = CString::toBool(v.stringForm, false, &ok);
        if (!ok) return false;
        v.boolForm = b ? 1 : 0;
        return true;
      }
      case CAttrValue::typeNone:
        v.boolForm = 0;
        return true;
      default:
        return false;
    }
  }

  static bool toDouble(CAttrValue& v) {
    switch (v.type) {
      case CAttrValue::typeBool:
        // A bool reads as 1.0 or 0.0 as a double.
        v.doubleForm = v.boolForm ? 1.0 : 0.0;
        return true;
      case CAttrValue::typeInt:
        v.doubleForm = static_cast<double>(v.intForm);
        return true;
      case CAttrValue::typeString: {
        bool ok = false;
        const double d = parseDouble(v.stringForm, &ok);
        if (!ok) return false;
        v.doubleForm = d;
        return true;
      }
      case CAttrValue::typeNone:
        v.doubleForm = 0.0;
        return true;
      default:
        return false;
    }
  }

  static bool toInt(CAttrValue& v) {
    switch (v.type) {
      case CAttrValue::typeBool:
        v.intForm = v.boolForm ? 1 : 0;
        return true;
      case CAttrValue::typeDouble: {
        // Rounded half away from zero, then cut to 32 bits. Values without a
        // 64-bit integer form (NaN, infinities, huge magnitudes) have no integer form.
        const double r = attrRoundHalfAway(v.doubleForm);
        if (!(r > -9.2e18 && r < 9.2e18)) return false;
        v.intForm = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(r))));
        return true;
      }
      case CAttrValue::typeString: {
        bool ok = false;
        const int32_t i = CString::toInt(v.stringForm, 0, &ok);
        if (!ok) return false;
        v.intForm = i;
        return true;
      }
      case CAttrValue::typeNone:
        v.intForm = 0;
        return true;
      default:
        return false;
    }
  }

  static bool toString(CAttrValue& v) {
    switch (v.type) {
      case CAttrValue::typeBool:
        v.stringForm.assign(v.boolForm ? "true" : "false");
        return true;
      case CAttrValue::typeDouble: {
        // Fixed point with four decimals. NaN, infinities and magnitudes whose
        // ten-thousandths do not fit 64 bits have no text form.
        const double r = attrRoundHalfAway(v.doubleForm * 10000.0);
        if (!(r > -9.2e18 && r < 9.2e18)) return false;
        CString::setInt(v.stringForm, static_cast<int64_t>(r), 4);
        return true;
      }
      case CAttrValue::typeInt:
        v.stringForm = CString::fromInt(v.intForm, 0, 10);
        return true;
      case CAttrValue::typeNone:
        v.stringForm.assign("");
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

CAttrValue::CAttrValue(const CAttrValue& other)
    : doubleForm(other.doubleForm),
      pointerForm(other.pointerForm),
      intForm(other.intForm),
      stringForm(),
      boolForm(other.boolForm),
      type(other.type),
      flags(static_cast<uint8_t>(other.flags & formFlags)) {
  if (other.flags & flagString) stringForm = other.stringForm;
}

CAttrValue& CAttrValue::operator=(const CAttrValue& other) {
  if (this == &other) return *this;
  doubleForm = other.doubleForm;
  pointerForm = other.pointerForm;
  intForm = other.intForm;
  boolForm = other.boolForm;
  if (other.flags & flagString) stringForm = other.stringForm;
  storeType(other.type, static_cast<uint8_t>(other.flags & formFlags));
  return *this;
}

void CAttrValue::setText(const CString& text) {
  bool ok = false;
  const int32_t v = CString::toInt(text, 0, &ok);
  if (ok) {
    const CString canonical = CString::fromInt(v, 0, 10);
    if (canonical.length() == text.length() && CString::compare(canonical, text) == 0) {
      intForm = v;
      storeType(typeInt, flagInt);
      return;
    }
  }
  if (text.isEmpty()) {
    storeType(typeNone, 0);
    return;
  }
  if (text.equals("true")) {
    boolForm = 1;
    storeType(typeBool, flagBool);
    return;
  }
  if (text.equals("false")) {
    boolForm = 0;
    storeType(typeBool, flagBool);
    return;
  }
  if (&text != &stringForm) stringForm = text;
  storeType(typeString, flagString);
}

void CAttrValue::setBool(bool v) {
  boolForm = v ? 1 : 0;
  storeType(typeBool, flagBool);
}

void CAttrValue::setDouble(double v) {
  doubleForm = v;
  storeType(typeDouble, flagDouble);
}

void CAttrValue::setInt(int32_t v) {
  intForm = v;
  storeType(typeInt, flagInt);
}

void CAttrValue::setString(const CString& v) {
  if (&v != &stringForm) stringForm = v;
  storeType(typeString, flagString);
}

void CAttrValue::setPointer(void* v) {
  pointerForm = v;
  storeType(typePointer, flagPointer);
}

void CAttrValue::setNone() { storeType(typeNone, 0); }

bool CAttrValue::readBool(bool& out) {
  if (!(flags & flagBool)) {
    if (!CAttrTypeTable::toBool(*this)) return false;
    flags |= flagBool;
  }
  out = boolForm != 0;
  return true;
}

bool CAttrValue::readDouble(double& out) {
  if (!(flags & flagDouble)) {
    if (!CAttrTypeTable::toDouble(*this)) return false;
    flags |= flagDouble;
  }
  out = doubleForm;
  return true;
}

bool CAttrValue::readInt(int32_t& out) {
  if (!(flags & flagInt)) {
    if (!CAttrTypeTable::toInt(*this)) return false;
    flags |= flagInt;
  }
  out = intForm;
  return true;
}

const CString* CAttrValue::readString() {
  if (!(flags & flagString)) {
    if (!CAttrTypeTable::toString(*this)) return nullptr;
    flags |= flagString;
  }
  return &stringForm;
}

// ---- CAttrMap ------------------------------------------------------------------------

int32_t CAttrMap::compareKey(const CString& key, const char* text, int32_t textLength) {
  if (!key.isWide()) {
    int r;
    if (key.length() == textLength)
      r = std::memcmp(key.c_str(), text, static_cast<size_t>(textLength));
    else
      r = std::strcmp(key.c_str(), text);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  for (int32_t i = 0;; ++i) {
    const uint32_t ca = key.charAt(i);
    const uint32_t cb = static_cast<uint8_t>(text[i]);
    if (ca == 0) return cb == 0 ? 0 : -1;
    if (ca != cb) return (cb == 0 || ca > cb) ? 1 : -1;
  }
}

CAttrValue* CAttrMap::findOrAdd(const CString& name) {
  Node* n = findOrInsert(name);
  return n ? &n->value : nullptr;
}

CAttrValue* CAttrMap::findOrAdd(const char* name) {
  if (CAttrValue* v = findValue(name)) return v;
  return findOrAdd(CString(name));
}

CAttrValue* CAttrMap::findValue(const CString& name) const {
  Node* n = find(name);
  return n ? &n->value : nullptr;
}

CAttrValue* CAttrMap::findValue(const char* name) const {
  if (!name) name = "";
  const int32_t len = static_cast<int32_t>(std::strlen(name));
  CPoolMapLinks* n = root;
  while (n) {
    Node* node = static_cast<Node*>(n);
    const int32_t c = compareKey(node->key, name, len);
    if (c == 0) return &node->value;
    n = c < 0 ? n->right : n->left;
  }
  return nullptr;
}

}  // namespace bvk
