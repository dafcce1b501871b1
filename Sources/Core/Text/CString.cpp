#include "Core/Text/CString.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "Core/Memory/CArray.h"
#include "Platform/CMemPool.h"
#include "Platform/CUtf8.h"

namespace bvk {

const CString emptyString;

namespace {

inline bool isBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Reads characters of either width up to the first zero character.
struct CharReader {
  const char* narrow = nullptr;
  const uint32_t* wide = nullptr;
  uint32_t at(int32_t i) const {
    return wide ? wide[i] : static_cast<uint8_t>(narrow[i]);
  }
};

inline CharReader readerOf(const CString& s) {
  CharReader r;
  if (s.isWide())
    r.wide = s.wideData();
  else
    r.narrow = s.c_str();
  return r;
}

// Digits of a magnitude into a 130-position scratch area, least significant digit at
// position 128, padded and signed; returns the narrow string.
CString numberText(uint64_t magnitude, bool negative, int32_t minDigits, int32_t radix) {
  char scratch[130];
  int32_t pos = 128;
  int32_t digits = 0;
  if (magnitude == 0) {
    scratch[pos--] = '0';
    digits = 1;
  } else {
    const uint64_t r = static_cast<uint64_t>(radix);
    while (magnitude != 0) {
      const uint32_t d = static_cast<uint32_t>(magnitude % r);
      magnitude /= r;
      scratch[pos--] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
      ++digits;
    }
  }
  if (minDigits > 129) minDigits = 129;
  if (negative) --minDigits;
  while (digits < minDigits) {
    scratch[pos--] = '0';
    ++digits;
  }
  if (negative) scratch[pos--] = '-';
  return CString(scratch + pos + 1, 128 - pos);
}

// Number reader shared by the narrow, wide and C-text forms of parseDouble.
double parseNumber(const CharReader& t, bool* ok) {
  int32_t i = 0;
  bool negative = false;
  uint32_t c = t.at(0);
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = t.at(++i);
  }
  double value = 0.0;
  int32_t intDigits = 0;
  while (isDigit(c)) {
    value = value * 10.0 + static_cast<double>(c - '0');
    ++intDigits;
    c = t.at(++i);
  }
  bool matched = intDigits > 0;
  bool point = false;
  int32_t fracDigits = 0;
  bool stop = false;
  if (c == '.' || c == ',') {
    point = true;
    double fraction = 0.0;
    c = t.at(++i);
    while (isDigit(c)) {
      fraction = fraction * 10.0 + static_cast<double>(c - '0');
      ++fracDigits;
      c = t.at(++i);
    }
    if (fracDigits == 0) {
      matched = false;  // decimal point without digits: only the integer part
      stop = true;
    } else if (c != 0 && c != 'e' && c != 'E') {
      matched = false;  // the fraction is followed by something that does not fit
      stop = true;
    } else {
      value += fraction / std::pow(10.0, fracDigits);
      matched = true;
    }
  }
  if (!stop && (c == 'e' || c == 'E')) {
    if ((intDigits > 0 && !point) || fracDigits > 0) {
      c = t.at(++i);
      bool expNegative = false;
      if (c == '+' || c == '-') {
        expNegative = c == '-';
        c = t.at(++i);
      }
      uint32_t e = 0;
      int32_t expDigits = 0;
      while (isDigit(c)) {
        e = e * 10u + (c - '0');
        ++expDigits;
        c = t.at(++i);
      }
      int32_t exponent = static_cast<int32_t>(e);
      if (expNegative) exponent = static_cast<int32_t>(0u - e);
      if (exponent > 0) {
        value *= std::pow(10.0, exponent);
      } else if (exponent < 0) {
        // Divide by exact powers of ten where possible, so that 15e-1 reads as 1.5.
        int64_t n = -static_cast<int64_t>(exponent);
        while (n > 300 && value != 0.0) {
          value /= 1e300;
          n -= 300;
        }
        value /= std::pow(10.0, static_cast<double>(n));
      }
      if (expDigits == 0) matched = false;
    } else {
      matched = false;  // exponent marker without digits before it
      stop = true;
    }
  }
  if (c != 0) matched = false;
  if (negative) value = -value;
  if (ok) *ok = matched;
  return value;
}

}  // namespace

// ---- construction ---------------------------------------------------------------

CString::CString(const char* text) : CString() {
  if (text) assign(text, static_cast<int32_t>(std::strlen(text)));
}

CString::CString(const char* bytes, int32_t count) : CString() {
  if (count > 0) assign(bytes, count);
}

CString::CString(const CString& other) : CString() {
  const int32_t unit = other.m_wide ? 4 : 1;
  const int32_t needed = (other.m_length + 1) * unit;
  if (needed > inlineBytes) {
    m_str = static_cast<char*>(memAlloc(static_cast<size_t>(needed)));
    m_capacity = needed;
  }
  std::memcpy(m_str, other.m_str, static_cast<size_t>(needed));
  m_length = other.m_length;
  m_wide = other.m_wide;
}

CString::CString(CString&& other) noexcept : CString() { *this = static_cast<CString&&>(other); }

CString& CString::operator=(CString&& other) noexcept {
  if (this == &other) return *this;
  if (!isInline()) memFree(m_str);
  m_str = m_inline;
  m_capacity = 0;
  if (other.isInline()) {
    std::memcpy(m_inline, other.m_inline, inlineBytes);
  } else {
    m_str = other.m_str;
    m_capacity = other.m_capacity;
    other.m_str = other.m_inline;
  }
  m_length = other.m_length;
  m_wide = other.m_wide;
  other.m_capacity = 0;
  other.m_length = 0;
  other.m_wide = 0;
  other.m_inline[0] = 0;
  return *this;
}

CString::~CString() {
  if (!isInline()) memFree(m_str);
}

// ---- storage ----------------------------------------------------------------------

CString& CString::setLength(int32_t n, bool keep) {
  const int32_t needed = m_wide ? 4 * n + 4 : n + 1;
  if (!isInline()) {
    if (needed > m_capacity) {
      const int32_t quarter = m_capacity >> 2;
      const int32_t newCapacity = m_wide ? needed + (quarter & ~3) + 32 : needed + quarter + 8;
      if (keep) {
        m_str = static_cast<char*>(memRealloc(m_str, static_cast<size_t>(newCapacity)));
      } else {
        memFree(m_str);
        m_str = static_cast<char*>(memAlloc(static_cast<size_t>(newCapacity)));
      }
      m_capacity = newCapacity;
    }
  } else if (needed > inlineBytes) {
    char* block = static_cast<char*>(memAlloc(static_cast<size_t>(needed)));
    if (keep) std::memcpy(block, m_inline, static_cast<size_t>((m_length + 1) * (m_wide ? 4 : 1)));
    m_str = block;
    m_capacity = needed;
  }
  m_length = n;
  if (m_wide)
    wideData()[n] = 0;
  else
    m_str[n] = 0;
  return *this;
}

CString& CString::widen(int32_t count) {
  const int32_t needed = 4 * m_length + 4;
  const char* src = m_str;
  if (!isInline()) {
    if (needed > m_capacity) {
      m_str = static_cast<char*>(memRealloc(m_str, static_cast<size_t>(needed)));
      m_capacity = needed;
      src = m_str;
    }
  } else if (needed > inlineBytes) {
    m_str = static_cast<char*>(memAlloc(static_cast<size_t>(needed)));
    m_capacity = needed;
    src = m_inline;
  }
  uint32_t* dst = wideData();
  dst[count] = 0;
  for (int32_t i = count - 1; i >= 0; --i) dst[i] = static_cast<uint8_t>(src[i]);
  m_wide = 1;
  return *this;
}

CString& CString::narrow() {
  if (!m_wide) return *this;
  const uint32_t* src = wideData();
  for (int32_t i = 0; i <= m_length; ++i) m_str[i] = static_cast<char>(src[i]);
  m_wide = 0;
  return *this;
}

CString CString::copyNarrow(const CString& s) {
  CString r(s);
  r.narrow();
  return r;
}

void CString::setCharAt(int32_t i, uint32_t c) {
  if (!m_wide && c > 255) widen(m_length);
  if (m_wide)
    wideData()[i] = c;
  else
    m_str[i] = static_cast<char>(c);
}

// ---- assignment and building --------------------------------------------------------

CString& CString::assign(const CString& other) {
  if (this == &other) return *this;
  if (!m_wide && other.m_wide) {
    setLength(0, false);
    widen(0);
  } else if (m_wide && !other.m_wide) {
    setLength(0, false);
    narrow();
  }
  const int32_t n = other.m_length;
  setLength(n, false);
  std::memcpy(m_str, other.m_str, static_cast<size_t>(n) * (m_wide ? 4 : 1));
  return *this;
}

CString& CString::assign(const char* text) {
  return assign(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

CString& CString::assign(const char* bytes, int32_t count) {
  if (count < 0) count = 0;
  if (m_wide) {
    setLength(0, false);
    narrow();
  }
  // The text may be a part of this string's own buffer: keep the buffer's contents
  // then, and let memmove handle the overlap.
  const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(m_str);
  const bool own = at >= lo && at <= lo + static_cast<uintptr_t>(m_length);
  const ptrdiff_t offset = own ? bytes - m_str : 0;
  setLength(count, own);
  if (own) bytes = m_str + offset;
  if (count > 0) std::memmove(m_str, bytes, static_cast<size_t>(count));
  return *this;
}

CString& CString::assignWide(const wchar_t* text) {
  static_assert(sizeof(wchar_t) == 4, "32-bit wchar_t");
  const int32_t n = text ? static_cast<int32_t>(std::wcslen(text)) : 0;
  return assignWide(reinterpret_cast<const uint32_t*>(text), n);
}

CString& CString::assignWide(const uint32_t* units, int32_t count) {
  if (count < 0) count = 0;
  setLength(0, false);
  if (!m_wide) widen(0);
  setLength(count, false);
  if (count > 0) std::memcpy(m_str, units, static_cast<size_t>(count) * 4);
  return *this;
}

CString& CString::append(const CString& other) {
  const int32_t n = other.m_length;  // read first: other may be this string
  const int32_t old = m_length;
  if (!m_wide && other.m_wide) widen(old);
  setLength(old + n, true);
  if (m_wide) {
    uint32_t* dst = wideData() + old;
    if (other.m_wide) {
      std::memcpy(dst, other.m_str, static_cast<size_t>(n) * 4);
    } else {
      for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(other.m_str[i]);
    }
  } else {
    std::memcpy(m_str + old, other.m_str, static_cast<size_t>(n));
  }
  return *this;
}

CString& CString::append(const char* text) {
  return text ? append(text, static_cast<int32_t>(std::strlen(text))) : *this;
}

CString& CString::append(const char* bytes, int32_t count) {
  if (count <= 0) return *this;
  const int32_t old = m_length;
  // Bytes from this string's own buffer stay readable across a reallocation.
  const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(m_str);
  const bool own = !m_wide && at >= lo && at <= lo + static_cast<uintptr_t>(m_length);
  const ptrdiff_t offset = own ? bytes - m_str : 0;
  setLength(old + count, true);
  if (own) bytes = m_str + offset;
  if (m_wide) {
    uint32_t* dst = wideData() + old;
    for (int32_t i = 0; i < count; ++i) dst[i] = static_cast<uint8_t>(bytes[i]);
  } else {
    std::memmove(m_str + old, bytes, static_cast<size_t>(count));
  }
  return *this;
}

CString& CString::appendChar(char c) {
  const int32_t old = m_length;
  setLength(old + 1, true);
  if (m_wide)
    wideData()[old] = static_cast<uint8_t>(c);
  else
    m_str[old] = c;
  return *this;
}

CString& CString::appendCode(uint32_t c) {
  const int32_t old = m_length;
  if (!m_wide && c > 255) widen(old);
  setLength(old + 1, true);
  if (m_wide)
    wideData()[old] = c;
  else
    m_str[old] = static_cast<char>(c);
  return *this;
}

CString CString::concat(const CString& a, const char* b) {
  CString r(a);
  r.append(b);
  return r;
}

CString CString::concat(const CString& a, const CString& b) {
  CString r(a);
  r.append(b);
  return r;
}

CString operator+(const char* a, const CString& b) {
  CString r(a);
  r.append(b);
  return r;
}

CString operator+(const CString& a, const CString& b) { return CString::concat(a, b); }

CString operator+(const CString& a, const char* b) { return CString::concat(a, b); }

CString CString::substring(int32_t start, int32_t count) const {
  const int32_t rest = m_length - start;
  if (count == -1 || count > rest) count = rest;
  CString r;
  if (count < 1) return r;
  if (m_wide) {
    r.widen(0);
    r.setLength(count, false);
    std::memcpy(r.m_str, wideData() + start, static_cast<size_t>(count) * 4);
  } else {
    r.setLength(count, false);
    std::memcpy(r.m_str, m_str + start, static_cast<size_t>(count));
  }
  return r;
}

CString& CString::replaceRange(int32_t start, int32_t count, const CString& replacement) {
  if (&replacement == this) {
    const CString copy(replacement);
    return replaceRange(start, count, copy);
  }
  CString tail;
  if (start + count < m_length) tail = substring(start + count, -1);
  if (start < m_length) setLength(start, true);
  append(replacement);
  append(tail);
  return *this;
}

CString& CString::replaceAll(const CString& what, const CString& with) {
  if (what.m_length == 0) return *this;
  int32_t at = find(what, 0);
  if (at < 0) return *this;
  // Built aside: this string, what and with (either may be this string) are only read
  // until the result takes the place of the contents.
  CString result;
  if (m_wide) result.widen(0);
  auto appendOwn = [&](int32_t start, int32_t count) {
    if (m_wide)
      result.append(substring(start, count));
    else
      result.append(m_str + start, count);
  };
  int32_t pos = 0;
  while (at >= 0) {
    appendOwn(pos, at - pos);
    result.append(with);
    pos = at + what.m_length;
    at = pos < m_length ? find(what, pos) : -1;
  }
  if (pos < m_length) appendOwn(pos, m_length - pos);
  *this = static_cast<CString&&>(result);
  return *this;
}

CString CString::replaceChar(char from, char to) const {
  CString r(*this);
  const uint8_t f = static_cast<uint8_t>(from);
  const uint8_t t = static_cast<uint8_t>(to);
  if (m_wide) {
    uint32_t* p = r.wideData();
    for (int32_t i = 0; i < m_length; ++i)
      if (p[i] == f) p[i] = t;
  } else {
    for (int32_t i = 0; i < m_length; ++i)
      if (static_cast<uint8_t>(r.m_str[i]) == f) r.m_str[i] = static_cast<char>(t);
  }
  return r;
}

CString CString::trimmed(const CString& s) {
  int32_t first = 0;
  int32_t last = s.m_length - 1;
  while (first <= last && isBlank(s.charAt(first))) ++first;
  while (last >= first && isBlank(s.charAt(last))) --last;
  if (first > last) return CString();
  return s.substring(first, last - first + 1);
}

CString CString::toLower(const CString& s) {
  CString r(s);
  if (r.m_wide) {
    uint32_t* p = r.wideData();
    for (int32_t i = 0; i < r.m_length; ++i)
      p[i] = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(p[i])));
  } else {
    for (int32_t i = 0; i < r.m_length; ++i)
      r.m_str[i] = static_cast<char>(std::tolower(static_cast<uint8_t>(r.m_str[i])));
  }
  return r;
}

CString& CString::toLower(CString& out, const CString& s) {
  out = toLower(s);
  return out;
}

// ---- searching and comparing -------------------------------------------------------

int32_t CString::find(const CString& needle, int32_t start) const {
  const int32_t n = needle.m_length;
  if (start < 0) start = 0;
  if (n == 0 || start >= m_length || n > m_length - start) return -1;
  if (!m_wide && !needle.m_wide) {
    const char* hay = m_str + start;
    const size_t hayLen = static_cast<size_t>(m_length - start);
    const char first = needle.m_str[0];
    size_t i = 0;
    while (i + static_cast<size_t>(n) <= hayLen) {
      const void* hit = std::memchr(hay + i, first, hayLen - static_cast<size_t>(n) + 1 - i);
      if (!hit) return -1;
      i = static_cast<size_t>(static_cast<const char*>(hit) - hay);
      if (std::memcmp(hay + i, needle.m_str, static_cast<size_t>(n)) == 0)
        return start + static_cast<int32_t>(i);
      ++i;
    }
    return -1;
  }
  for (int32_t i = start; i <= m_length - n; ++i) {
    int32_t k = 0;
    while (k < n && charAt(i + k) == needle.charAt(k)) ++k;
    if (k == n) return i;
  }
  return -1;
}

int32_t CString::findChar(uint32_t c, int32_t start) const {
  if (start < 0) start = 0;
  if (start >= m_length) return -1;
  if (!m_wide) {
    if (c > 255) return -1;
    const void* hit = std::memchr(m_str + start, static_cast<int>(c), static_cast<size_t>(m_length - start));
    return hit ? static_cast<int32_t>(static_cast<const char*>(hit) - m_str) : -1;
  }
  const uint32_t* p = wideData();
  for (int32_t i = start; i < m_length; ++i)
    if (p[i] == c) return i;
  return -1;
}

int32_t CString::findLast(const CString& sub, int32_t start) const {
  const int32_t n = sub.m_length;
  if (n == 0 || n > m_length) return -1;
  const int32_t maxStart = m_length - n;
  if (start < 0 || start > maxStart) start = maxStart;
  for (int32_t i = start; i >= 0; --i) {
    int32_t k = 0;
    while (k < n && charAt(i + k) == sub.charAt(k)) ++k;
    if (k == n) return i;
  }
  return -1;
}

int32_t CString::compare(const CString& a, const CString& b) {
  if (!a.m_wide && !b.m_wide) {
    int r;
    if (a.m_length == b.m_length)
      r = std::memcmp(a.m_str, b.m_str, static_cast<size_t>(a.m_length));
    else
      r = std::strcmp(a.m_str, b.m_str);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  if (a.m_wide && b.m_wide) {
    const uint32_t* p = a.wideData();
    const uint32_t* q = b.wideData();
    for (int32_t i = 0;; ++i) {
      if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
      if (p[i] == 0) return 0;
    }
  }
  for (int32_t i = 0;; ++i) {
    const uint32_t ca = a.charAt(i);
    const uint32_t cb = b.charAt(i);
    if (ca == 0) return cb == 0 ? 0 : -1;
    if (ca != cb) return (cb == 0 || ca > cb) ? 1 : -1;
  }
}

int32_t CString::compareWhole(const CString& a, const CString& b) {
  const int32_t n = a.m_length < b.m_length ? a.m_length : b.m_length;
  if (!a.m_wide && !b.m_wide) {
    const int r = std::memcmp(a.m_str, b.m_str, static_cast<size_t>(n));
    if (r != 0) return r < 0 ? -1 : 1;
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t ca = a.charAt(i), cb = b.charAt(i);
      if (ca != cb) return ca < cb ? -1 : 1;
    }
  }
  return a.m_length == b.m_length ? 0 : (a.m_length < b.m_length ? -1 : 1);
}

bool CString::equals(const char* text) const {
  if (!text) return m_length == 0;
  for (int32_t i = 0; i < m_length; ++i) {
    const uint8_t t = static_cast<uint8_t>(text[i]);
    if (t == 0 || charAt(i) != t) return false;
  }
  return text[m_length] == 0;
}

void CString::split(uint32_t separator, CStringArray& out, bool skipEmpty, bool clear) const {
  if (clear) out.clear();
  int32_t pos = 0;
  for (;;) {
    const int32_t i = pos < m_length ? findChar(separator, pos) : -1;
    if (i < 0) {
      if (pos < m_length)
        out.addCopy(substring(pos, -1));
      else if (pos >= 1 && !skipEmpty)
        out.addCopy(emptyString);
      return;
    }
    if (i > pos)
      out.addCopy(substring(pos, i - pos));
    else if (!skipEmpty)
      out.addCopy(emptyString);
    pos = i + 1;
  }
}

// ---- numbers ----------------------------------------------------------------------

CString CString::fromInt(int32_t value, int32_t minDigits, int32_t radix) {
  const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(value))
                                       : static_cast<uint64_t>(value);
  return numberText(magnitude, value < 0, minDigits, radix);
}

CString CString::fromInt64(int64_t value, int32_t minDigits, int32_t radix) {
  const uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return numberText(magnitude, value < 0, minDigits, radix);
}

CString CString::fromInt16(int16_t value, int32_t minDigits, int32_t radix) {
  return fromInt(value, minDigits, radix);
}

int32_t CString::toInt(const CString& s, int32_t def, bool* ok) {
  const CharReader t = readerOf(s);
  int32_t i = 0;
  bool negative = false;
  if (t.at(0) == '-') {
    negative = true;
    i = 1;
  }
  uint32_t base = 10;
  const uint32_t c = t.at(i);
  if (c == '0') {
    const uint32_t next = t.at(i + 1);
    if (next == 0) {
      if (ok) *ok = true;
      return 0;
    }
    if (next == 'x' || next == 'X') {
      base = 16;
      i += 2;
    } else {
      i += 1;
    }
  } else if (c == '#' || c == '$') {
    base = 16;
    i += 1;
  }
  bool good = t.at(i) != 0;
  uint32_t value = 0;
  for (uint32_t d = t.at(i); good && d != 0; d = t.at(++i)) {
    uint32_t digit;
    if (d >= '0' && d <= '9')
      digit = d - '0';
    else if (base == 16 && d >= 'A' && d <= 'F')
      digit = d - 'A' + 10;
    else if (base == 16 && d >= 'a' && d <= 'f')
      digit = d - 'a' + 10;
    else {
      good = false;
      break;
    }
    value = value * base + digit;
  }
  if (ok) *ok = good;
  if (!good) return def;
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool CString::toBool(const CString& s, bool def, bool* ok) {
  if ((s.m_length == 1 && s.charAt(0) == '0') || s.equals("false")) {
    if (ok) *ok = true;
    return false;
  }
  if ((s.m_length == 1 && s.charAt(0) == '1') || s.equals("true")) {
    if (ok) *ok = true;
    return true;
  }
  bool parsed = false;
  const double v = parseDouble(s, &parsed);
  if (ok) *ok = parsed;
  if (!parsed) return def;
  return v >= 0.5 || v <= -0.5;
}

CString& CString::setInt(CString& s, int64_t value, int32_t decimals) {
  if (decimals > 40) decimals = 40;  // keeps the text within the scratch area
  char text[72];
  int32_t n = 0;
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (decimals >= 1) {
    for (int32_t k = 0; k < decimals; ++k) {
      text[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
    text[n++] = '.';
  }
  if (magnitude == 0) {
    text[n++] = '0';
  } else {
    while (magnitude != 0) {
      text[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
  }
  if (value < 0) text[n++] = '-';
  for (int32_t a = 0, b = n - 1; a < b; ++a, --b) {
    const char c = text[a];
    text[a] = text[b];
    text[b] = c;
  }
  return s.assign(text, n);
}

double parseDouble(const CString& s, bool* ok) { return parseNumber(readerOf(s), ok); }

double parseDouble(const char* text, bool* ok) {
  CharReader r;
  r.narrow = text ? text : "";
  return parseNumber(r, ok);
}

double parseDouble(const uint32_t* text, bool* ok) {
  static const uint32_t none[1] = {0};
  CharReader r;
  r.wide = text ? text : none;
  return parseNumber(r, ok);
}

// ---- UTF-8 --------------------------------------------------------------------------

void CString::toUtf8(CByteArray& out, const CString& s) {
  int32_t room = s.m_length;
  out.setSize(room);
  int32_t n = 0;
  uint8_t seq[4];
  for (int32_t i = 0;; ++i) {
    const uint32_t c = s.charAt(i);
    if (!utf8Encodable(c)) continue;  // surrogates and values above U+10FFFF are dropped
    const int32_t k = static_cast<int32_t>(utf8Encode(c, seq));
    if (n + k > room) {
      while (n + k > room) room = room + room * 10 / 16 + 1;
      out.setSize(room);
    }
    std::memcpy(out.data + n, seq, static_cast<size_t>(k));
    n += k;
    if (c == 0) break;
  }
  out.setSize(n);
}

CByteArray CString::toUtf8() const {
  CByteArray out;
  toUtf8(out, *this);
  return out;
}

CString& CString::setUtf8(const void* bytes, uint32_t count) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  setLength(0, false);
  if (m_wide) narrow();
  setLength(static_cast<int32_t>(count), false);
  int32_t pos = 0;
  uint32_t i = 0;
  while (i < count) {
    uint32_t c;
    const int32_t n = utf8Decode(b + i, count - i, c);
    if (n == 0) {
      ++i;  // stray continuation byte or 0xF8..0xFF
      continue;
    }
    if (n < 0 || c == 0) break;  // cut short by the end of the bytes, or a zero character
    i += static_cast<uint32_t>(n);
    // At most count characters come out of count bytes: the room was made above.
    if (!m_wide && c > 255) widen(pos);
    if (m_wide)
      wideData()[pos] = c;
    else
      m_str[pos] = static_cast<char>(c);
    ++pos;
  }
  setLength(pos, true);
  return *this;
}

// The terminating zero ends the text like the end of the bytes: a sequence it cuts
// short ends the text there.
CString& CString::assignUtf8(const char* text) {
  return setUtf8(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

CString CString::fromUtf8(const char* text) {
  CString r;
  r.assignUtf8(text);
  return r;
}

}  // namespace bvk
