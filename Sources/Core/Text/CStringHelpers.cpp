#include "Core/Text/CStringHelpers.h"

namespace bvk {

bool startsWith(const CString& s, const char* prefix) {
  if (!prefix) return true;
  const int32_t n = s.length();
  for (int32_t i = 0;; ++i) {
    const uint32_t p = static_cast<uint8_t>(prefix[i]);
    if (p == 0) return true;
    if (i >= n || s.charAt(i) != p) return false;
  }
}

bool startsWith(const CString& s, const CString& prefix) {
  const int32_t n = prefix.length();
  if (n > s.length()) return false;
  for (int32_t i = 0; i < n; ++i)
    if (s.charAt(i) != prefix.charAt(i)) return false;
  return true;
}

CString& formatFixed(CString& out, int64_t n, int32_t decimals) { return CString::setInt(out, n, decimals); }

CString& resolveRelativeName(CString& out, CObject* object, const CString& name, const CString& base) {
  (void)object;
  const int32_t len = name.length();
  if (len > 0 && name.charAt(0) == '/') {
    out = name.substring(1);
    return out;
  }
  CString cur(base);
  int32_t pos = 0;
  while (pos < len && name.charAt(pos) == '^') {
    int32_t dot = -1;
    for (int32_t i = cur.length(); i-- > 0;) {
      if (cur.charAt(i) == '.') {
        dot = i;
        break;
      }
    }
    cur = dot < 0 ? CString() : cur.substring(0, dot);
    ++pos;
  }
  if (pos >= len) {
    out = cur;
    return out;
  }
  const CString rest = name.substring(pos);
  if (rest.charAt(0) != '.') cur.appendChar('.');
  cur.append(rest);
  out = cur;
  return out;
}

}  // namespace bvk
