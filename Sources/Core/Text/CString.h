// The framework string. Characters are stored either narrow (one byte per character,
// the byte being the code point U+0000..U+00FF) or wide (one 32-bit unit per code
// point); a string becomes wide only when it has to hold a character above U+00FF or
// takes a wide string. UTF-8 is used only at the borders (setUtf8 / assignUtf8 /
// toUtf8). Up to 26 narrow or 5 wide characters live in the inline buffer; longer
// texts get a heap buffer from the pooled allocator. Every copy copies the characters.
//
// Layout (48 bytes): character pointer, capacity, length, 27-byte inline buffer, wide
// flag. The characters are always followed by a zero character of the string's width.
// Arguments are not validated: start positions, counts and radixes outside their
// documented ranges are the caller's responsibility.
#pragma once
#include <cstddef>
#include <cstdint>

namespace bvk {

class CStringArray;
class CByteArray;

class CString {
 public:
  static constexpr int32_t inlineBytes = 27;

  // Empty narrow string in the inline buffer. constexpr so that globals (emptyString)
  // are constant-initialised and usable from any static initialiser.
  constexpr CString() noexcept : m_str(m_inline), m_capacity(0), m_length(0), m_inline{}, m_wide(0) {}
  CString(const char* text);                 // narrow copy of NUL-terminated 8-bit text (null = empty)
  CString(const char* bytes, int32_t count); // narrow copy of count bytes
  CString(const CString& other);
  CString(CString&& other) noexcept;
  ~CString();

  CString& operator=(const CString& other) { return assign(other); }
  CString& operator=(CString&& other) noexcept;
  CString& operator=(const char* text) { return assign(text); }

  // ---- storage ------------------------------------------------------------------
  int32_t length() const { return m_length; }
  bool isEmpty() const { return m_length == 0; }
  bool isWide() const { return m_wide != 0; }
  bool isInline() const { return m_str == m_inline; }
  int32_t capacity() const { return m_capacity; }  // heap buffer bytes (stale while inline)

  // Raw characters: bytes of a narrow string (NUL-terminated, usable as a C string),
  // or the 32-bit units of a wide one (through wideData).
  const char* c_str() const { return m_str; }
  char* data() { return m_str; }
  const char* data() const { return m_str; }
  uint32_t* wideData() { return reinterpret_cast<uint32_t*>(m_str); }
  const uint32_t* wideData() const { return reinterpret_cast<const uint32_t*>(m_str); }

  // Code point at index (0..length; index length reads the terminator).
  uint32_t charAt(int32_t i) const {
    return m_wide ? reinterpret_cast<const uint32_t*>(m_str)[i] : static_cast<uint8_t>(m_str[i]);
  }
  uint32_t operator[](int32_t i) const { return charAt(i); }
  // Stores a code point at index (< length); widens first when c > 255 on narrow text.
  void setCharAt(int32_t i, uint32_t c);

  // Makes room for n characters, sets the length and writes the terminator. With keep
  // the current characters stay; without it they may be lost.
  CString& setLength(int32_t n, bool keep);
  // Converts the first count characters of narrow storage to wide, in place.
  CString& widen(int32_t count);
  CString& widen() { return widen(m_length); }
  // Keeps the low byte of every unit (terminator included); buffer unchanged.
  CString& narrow();
  static CString copyNarrow(const CString& s);
  CString copyNarrow() const { return copyNarrow(*this); }

  // ---- assignment and building --------------------------------------------------
  CString& assign(const CString& other);
  CString& assign(const char* text);
  CString& assign(const char* bytes, int32_t count);
  // Wide text from NUL-terminated 32-bit characters (length from wcslen).
  CString& assignWide(const wchar_t* text);
  CString& assignWide(const uint32_t* units, int32_t count);
  static void assignWide(CString& s, const wchar_t* text) { s.assignWide(text); }

  CString& append(const CString& other);
  CString& append(const char* text);                 // bytes zero-extended into wide text
  CString& append(const char* bytes, int32_t count);
  CString& appendChar(char c);                       // code point 0..255 in either width
  CString& appendCode(uint32_t c);                   // any code point; widens above 255
  CString& operator+=(const CString& other) { return append(other); }
  CString& operator+=(const char* text) { return append(text); }
  CString& operator+=(char c) { return appendChar(c); }

  static CString concat(const CString& a, const char* b);
  static CString concat(const CString& a, const CString& b);

  // count -1: to the end; else clipped to length - start; a count below 1 gives an
  // empty narrow string; otherwise the result has this string's width.
  CString substring(int32_t start, int32_t count = -1) const;
  // Keeps 0..start-1, then the replacement, then the characters from start + count on.
  CString& replaceRange(int32_t start, int32_t count, const CString& replacement);
  CString& replace(int32_t start, int32_t count, const CString& text) {
    return replaceRange(start, count, text);
  }
  // Every occurrence of what, left to right, never rescanning inserted text; an empty
  // what changes nothing.
  CString& replaceAll(const CString& what, const CString& with);
  static void replaceAll(CString& s, const CString& what, const CString& with) { s.replaceAll(what, with); }
  // Copy in which every character equal to from (code point 0..255) becomes to.
  CString replaceChar(char from, char to) const;

  // Copy without leading and trailing blanks (space, tab, line feed, carriage return);
  // empty or all blanks gives an empty narrow string.
  static CString trimmed(const CString& s);
  CString trimmed() const { return trimmed(*this); }
  // Same width and length, each character through the C library's lower-casing.
  static CString toLower(const CString& s);
  static CString& toLower(CString& out, const CString& s);
  CString toLower() const { return toLower(*this); }

  // ---- searching and comparing --------------------------------------------------
  // First occurrence at or after start; -1 when the needle is empty, start is not
  // below the length, or absent.
  int32_t find(const CString& needle, int32_t start = 0) const;
  int32_t findChar(uint32_t c, int32_t start = 0) const;
  // Last occurrence beginning at or before start; start -1 (or too large) searches
  // from length - sub.length(); -1 when sub is empty or absent.
  int32_t findLast(const CString& sub, int32_t start = -1) const;
  static int32_t findLast(const CString& text, const CString& sub, int32_t start = -1) {
    return text.findLast(sub, start);
  }

  // Three-way comparison (only the sign counts); the key order of string maps.
  static int32_t compare(const CString& a, const CString& b);
  // Three-way comparison of every character up to each string's length (a NUL inside
  // counts like any other character), the shorter of two strings that agree that far
  // first: the order of compare for strings without a NUL inside, and never equal for
  // strings that differ.
  static int32_t compareWhole(const CString& a, const CString& b);
  int32_t compare(const CString& other) const { return compare(*this, other); }
  bool equals(const char* text) const;
  bool equals(const CString& other) const { return compare(*this, other) == 0; }
  bool operator==(const char* text) const { return equals(text); }
  bool operator!=(const char* text) const { return !equals(text); }
  bool operator==(const CString& o) const { return compare(*this, o) == 0; }
  bool operator!=(const CString& o) const { return compare(*this, o) != 0; }
  bool operator<(const CString& o) const { return compare(*this, o) < 0; }
  bool operator>(const CString& o) const { return compare(*this, o) > 0; }
  bool operator<=(const CString& o) const { return compare(*this, o) <= 0; }
  bool operator>=(const CString& o) const { return compare(*this, o) >= 0; }

  // Wildcard match ('*', '?') of the text from start against the whole pattern
  // (defined with the message formatter).
  static bool matchWildcard(const CString& text, const char* pattern, int32_t start = 0);
  static bool matchWildcard(const CString& text, const uint32_t* pattern, int32_t start = 0);

  // Appends the parts between separators to the array (clear: empty it first;
  // skipEmpty: leave empty parts out).
  void split(uint32_t separator, CStringArray& out, bool skipEmpty, bool clear) const;
  static void split(const CString& s, CStringArray& out, uint32_t separator, bool skipEmpty, bool clear) {
    s.split(separator, out, skipEmpty, clear);
  }

  // ---- numbers ------------------------------------------------------------------
  // Digits of the value in radix 2..36 ('A'.. from 10), padded with '0' to minDigits
  // (the sign counts toward it; at most 129 characters).
  static CString fromInt(int32_t value, int32_t minDigits = 0, int32_t radix = 10);
  static CString fromInt64(int64_t value, int32_t minDigits = 0, int32_t radix = 10);
  static CString fromInt16(int16_t value, int32_t minDigits = 0, int32_t radix = 10);

  // Optional '-', then decimal digits, or hexadecimal ones after "0x"/"0X", '#' or
  // '$'; wraps modulo 2^32. The default and a cleared flag when the text is no such
  // number. The flag is written only when given.
  static int32_t toInt(const CString& s, int32_t def, bool* ok = nullptr);
  int32_t toInt(int32_t def, bool* ok = nullptr) const { return toInt(*this, def, ok); }
  // "0"/"false" false, "1"/"true" true, else a number whose magnitude is >= 0.5.
  static bool toBool(const CString& s, bool def, bool* ok = nullptr);
  bool toBool(bool def, bool* ok = nullptr) const { return toBool(*this, def, ok); }
  // Fixed-point text of value with decimals digits after the point (decimals >= 1).
  static CString& setInt(CString& s, int64_t value, int32_t decimals);
  CString& setInt(int64_t value, int32_t decimals) { return setInt(*this, value, decimals); }

  // ---- UTF-8 --------------------------------------------------------------------
  // UTF-8 bytes followed by one zero byte (counted in the array's size).
  static void toUtf8(CByteArray& out, const CString& s);
  CByteArray toUtf8() const;
  // Replaces the contents with the decoded text of count bytes / of a C string.
  CString& setUtf8(const void* bytes, uint32_t count);
  CString& assignUtf8(const char* text);
  static CString fromUtf8(const char* text);

 private:
  char* m_str;           // m_inline or a heap buffer owned by the string
  int32_t m_capacity;    // heap buffer bytes
  int32_t m_length;      // characters, terminator not counted
  char m_inline[inlineBytes];
  uint8_t m_wide;        // 0 narrow, 1 wide
};

static_assert(sizeof(CString) == 48, "CString layout");

CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
inline bool operator==(const char* a, const CString& b) { return b.equals(a); }
inline bool operator!=(const char* a, const CString& b) { return !b.equals(a); }

// The global empty narrow string (never changed).
extern const CString emptyString;

// Decimal number with optional sign, fraction ('.' or ',') and exponent. The flag
// (written only when given) is set when the whole text is such a number; the value
// read so far is returned either way.
double parseDouble(const CString& s, bool* ok = nullptr);
double parseDouble(const char* text, bool* ok = nullptr);
double parseDouble(const uint32_t* text, bool* ok = nullptr);

// The decimal digits of a whole number, with '-' when negative (the form error
// messages give counts, sizes and positions in).
inline CString decimalText(int64_t value) { return CString::fromInt64(value); }

}  // namespace bvk
