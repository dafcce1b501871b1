// Small operations on framework strings, string-keyed maps and arrays of owned
// objects that the parameter, graph and interface code share: prefix tests,
// fixed-point texts, relative object names and collecting map values. None of them
// keeps state or takes a lock.
#pragma once
#include <cstdint>

#include "Core/Memory/CArray.h"
#include "Core/Memory/CPoolMap.h"
#include "Core/Text/CString.h"

namespace bvk {

class CObject;

// True when the string begins with the NUL-terminated 8-bit prefix (an empty prefix
// matches every string). Characters compare as unsigned code points in either width.
bool startsWith(const CString& s, const char* prefix);
bool startsWith(const CString& s, const CString& prefix);

// The text of n / 10^decimals with exactly `decimals` digits after '.', at least one
// digit before it and a leading '-' for negative n (decimals 1..10; the most negative
// value works). The result is narrow.
CString& formatFixed(CString& out, int64_t n, int32_t decimals);

// Resolves a name relative to a dotted base path: a leading '/' makes the name
// absolute (the rest is the result); each leading '^' drops the last component of the
// base; what remains is joined to the base with '.' (a rest that begins with '.'
// brings its own separator). The object argument is not used.
CString& resolveRelativeName(CString& out, CObject* object, const CString& name, const CString& base);

// Sizes the pointer array to the map's entry count and fills it, in ascending key
// order, with a pointer to each entry's value.
template <class V>
void collectMapValues(const CPoolStringMap<V>& map, CArray<V*>& out) {
  out.clear();
  if (!out.ensure(map.count)) return;
  for (auto* n = map.first(); n; n = map.next(n)) out.append(&n->value);
}

// Deletes every non-null element of an array of owned objects, last first, and
// empties the array (its storage stays until the array goes).
template <class T>
void deleteOwnedElements(CArray<T*>& array) {
  for (int32_t i = array.count; i-- > 0;) {
    T* p = array.data[i];
    array.data[i] = nullptr;
    delete p;
  }
  array.clear();
}

}  // namespace bvk
