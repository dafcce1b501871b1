// Attribute values and attribute maps.
//
// A CAttrValue holds one value of one of six types and, beside it, lazily computed
// copies of that value in the other forms (bool, double, integer, text), so that an
// attribute can be read as whatever the reader needs and each conversion runs at most
// once per value. A CAttrMap is the ordered map from attribute name to value that
// every object carries; it also carries the parameter record of events.
#pragma once
#include <cstdint>

#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CObject;
class CError;
class CAttrValue;

// Attribute handler of a class: runs when the attribute is set on one of its objects.
using CAttrHandler = CError* (*)(CObject* object, CAttrValue& value);

class CAttrValue {
 public:
  enum Type : uint8_t {
    typeBool = 0,
    typeDouble = 1,
    typeInt = 2,
    typeString = 3,
    typePointer = 4,
    typeNone = 5,
  };
  enum Flag : uint8_t {
    flagBool = 1,
    flagDouble = 2,
    flagInt = 4,
    flagString = 8,
    flagPointer = 16,
    flagQueued = 32,   // on its object's pending-handler queue
    flagHandler = 64,  // the handler field has been looked up
    formFlags = 31,
    keepFlags = 96,    // what storing a new value keeps
  };

  // Marker stored in the handler field when the class has no handler for the name.
  static CAttrHandler noHandler() { return reinterpret_cast<CAttrHandler>(static_cast<uintptr_t>(1)); }

  CAttrValue* nextPending = nullptr;  // link of the pending-handler queue (valid with flagQueued)
  CAttrHandler handler = nullptr;     // cached class handler (valid with flagHandler)
  double doubleForm = 0.0;
  void* pointerForm = nullptr;
  int32_t intForm = 0;
  CString stringForm;
  uint8_t boolForm = 0;
  uint8_t type = typeNone;
  uint8_t flags = 0;

  CAttrValue() = default;
  // Copies the type and the valid forms; never the queue mark, the queue link or the
  // handler.
  CAttrValue(const CAttrValue& other);
  // Stores the other value's type and forms; keeps this record's queue mark, queue
  // link and cached handler.
  CAttrValue& operator=(const CAttrValue& other);

  // ---- storing (each replaces the type and every cached form) --------------------
  // Stores a text and infers its type: the canonical decimal form of a signed 32-bit
  // number becomes an integer, the empty text none, exactly "true" / "false" a bool,
  // anything else a string. No text is ever inferred as a double.
  void setText(const CString& text);
  void setBool(bool v);
  void setDouble(double v);
  void setInt(int32_t v);
  void setString(const CString& v);  // type string without inference
  void setPointer(void* v);
  void setNone();
  void assign(int32_t v) { setInt(v); }
  void assign(double v) { setDouble(v); }
  void assign(void* v) { setPointer(v); }

  // ---- reading (converted on first use and cached) -------------------------------
  // Each computes the form when it is missing and returns false (writing nothing to
  // out) when the conversion fails; a failed conversion caches nothing.
  bool readBool(bool& out);
  bool readDouble(double& out);
  bool readInt(int32_t& out);
  // The string form, or null when it cannot be made (a pointer value).
  const CString* readString();

  // Readers with the defaults: false, 0.0, 0 and emptyString.
  bool toBool() {
    bool v = false;
    return readBool(v) ? v : false;
  }
  double toDouble() {
    double v = 0.0;
    return readDouble(v) ? v : 0.0;
  }
  int32_t toInt() {
    int32_t v = 0;
    return readInt(v) ? v : 0;
  }
  const CString& toText() {
    const CString* s = readString();
    return s ? *s : emptyString;
  }

  bool isQueued() const { return (flags & flagQueued) != 0; }

 private:
  void storeType(uint8_t t, uint8_t form) {
    type = t;
    flags = static_cast<uint8_t>((flags & keepFlags) | form);
  }
};

// Attribute map: name to value, ordered by CString::compare. A record keeps its
// address while the map lives (the pending-handler queue links records by address).
class CAttrMap : public CPoolStringMap<CAttrValue> {
 public:
  CAttrMap() = default;
  CAttrMap(const CAttrMap& other) = default;
  CAttrMap& operator=(const CAttrMap& other) = default;

  // The existing record, or a new one of type none. Null only when no memory was
  // obtained.
  CAttrValue* findOrAdd(const CString& name);
  CAttrValue* findOrAdd(const char* name);
  // The record of the name, or null. The text overload compares the 8-bit name with
  // the keys by the rules of CString::compare without building a string.
  CAttrValue* findValue(const CString& name) const;
  CAttrValue* findValue(const char* name) const;

  // Three-way comparison of a key with NUL-terminated 8-bit text, ordered as
  // CString::compare orders the key against a narrow string of that text.
  static int32_t compareKey(const CString& key, const char* text, int32_t textLength);
};

}  // namespace bvk
